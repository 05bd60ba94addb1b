#include "core/http/CurlLibrary.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QTimer>

// This file defines the functions of libcurl that the program calls, so their declarations must
// not be turned into libcurl's type-checking macros here.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace lumo::core {

namespace {

// libcurl's functions as the loaded library has them.
struct Functions {
    CURLcode (*globalInit)(long);
    void (*globalCleanup)();
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
    curl_mime* (*mimeInit)(CURL*);
    void (*mimeFree)(curl_mime*);
    curl_mimepart* (*mimeAddpart)(curl_mime*);
    CURLcode (*mimeName)(curl_mimepart*, const char*);
    CURLcode (*mimeFilename)(curl_mimepart*, const char*);
    CURLcode (*mimeType)(curl_mimepart*, const char*);
    CURLcode (*mimeEncoder)(curl_mimepart*, const char*);
    CURLcode (*mimeData)(curl_mimepart*, const char*, size_t);
    CURLcode (*mimeDataCb)(curl_mimepart*, curl_off_t, curl_read_callback, curl_seek_callback, curl_free_callback,
                           void*);
    CURLcode (*mimeSubparts)(curl_mimepart*, curl_mime*);
    CURLcode (*mimeHeaders)(curl_mimepart*, curl_slist*, int);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

// Guarded by gMutex. The library is let go only under it, and only while no easy handle lives and
// no call is running; a call counts itself in under the same lock that loads the library, so no
// call can run into a library being let go.
std::mutex gMutex;
void* gLibrary = nullptr;          // dlopen's handle while loaded
Functions gFunctions{};            // valid while gLibrary is
int gEasyHandles = 0;              // alive now
int gCallsInFlight = 0;            // forwarded calls between their start and their return
bool gUnloadPending = false;
QString gLibraryFile = QStringLiteral("libcurl.so.4");
QString gLoadError;
std::map<int, std::string> gErrorTexts; // libcurl's text of each code, kept while it is unloaded
std::atomic<qint64> gIdleMs{2000};
std::atomic<std::chrono::steady_clock::rep> gLastCall{0};

void Touch() { gLastCall.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

template <typename F>
bool Resolve(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function)
        gLoadError = QStringLiteral("%1 has no %2").arg(gLibraryFile, QLatin1String(name));
    return function != nullptr;
}

void UnloadWhenIdle() { CurlLibrary::UnloadIfIdle(); }

void ScheduleUnloadLocked(std::chrono::milliseconds delay)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (gUnloadPending || !app)
        return;
    gUnloadPending = true;
    platform::MainThread::Post([delay] { QTimer::singleShot(delay, QCoreApplication::instance(), &UnloadWhenIdle); });
}

const Functions* LoadLocked()
{
    Touch();
    if (gLibrary)
        return &gFunctions;
    void* library = dlopen(gLibraryFile.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        gLoadError = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    Functions f{};
    const bool resolved =
        Resolve(library, f.globalInit, "curl_global_init") && Resolve(library, f.globalCleanup, "curl_global_cleanup") &&
        Resolve(library, f.easyInit, "curl_easy_init") && Resolve(library, f.easyCleanup, "curl_easy_cleanup") &&
        Resolve(library, f.easySetopt, "curl_easy_setopt") && Resolve(library, f.easyPerform, "curl_easy_perform") &&
        Resolve(library, f.easyGetinfo, "curl_easy_getinfo") && Resolve(library, f.easyStrerror, "curl_easy_strerror") &&
        Resolve(library, f.mimeInit, "curl_mime_init") && Resolve(library, f.mimeFree, "curl_mime_free") &&
        Resolve(library, f.mimeAddpart, "curl_mime_addpart") && Resolve(library, f.mimeName, "curl_mime_name") &&
        Resolve(library, f.mimeFilename, "curl_mime_filename") && Resolve(library, f.mimeType, "curl_mime_type") &&
        Resolve(library, f.mimeEncoder, "curl_mime_encoder") && Resolve(library, f.mimeData, "curl_mime_data") &&
        Resolve(library, f.mimeDataCb, "curl_mime_data_cb") &&
        Resolve(library, f.mimeSubparts, "curl_mime_subparts") && Resolve(library, f.mimeHeaders, "curl_mime_headers") &&
        Resolve(library, f.slistAppend, "curl_slist_append") && Resolve(library, f.slistFreeAll, "curl_slist_free_all");
    if (!resolved) {
        dlclose(library);
        return nullptr;
    }
    if (const CURLcode rc = f.globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        gLoadError = QString::fromUtf8(f.easyStrerror(rc));
        dlclose(library);
        return nullptr;
    }
    if (gErrorTexts.empty())
        for (int code = 0; code < CURL_LAST; ++code)
            gErrorTexts.emplace(code, f.easyStrerror(CURLcode(code)));
    gLibrary = library;
    gFunctions = f;
    gLoadError.clear();
    ScheduleUnloadLocked(std::chrono::milliseconds(gIdleMs.load()));
    return &gFunctions;
}

// One forwarded call: the library loaded and counted in for as long as the call runs, so that it
// cannot be let go under the call, whether or not an easy handle lives.
class Call final {
public:
    Call()
    {
        std::lock_guard lock(gMutex);
        mFunctions = LoadLocked();
        if (mFunctions)
            ++gCallsInFlight;
    }
    ~Call()
    {
        if (!mFunctions)
            return;
        std::lock_guard lock(gMutex);
        Touch();
        if (--gCallsInFlight == 0 && gEasyHandles == 0)
            ScheduleUnloadLocked(std::chrono::milliseconds(gIdleMs.load()));
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The loaded functions; null when the library cannot be loaded.
    const Functions* Get() const { return mFunctions; }
    const Functions* operator->() const { return mFunctions; }
    explicit operator bool() const { return mFunctions != nullptr; }

private:
    const Functions* mFunctions = nullptr;
};

// Calls one of the loaded functions with `arguments`; `failed` when the library cannot be loaded.
template <auto Function, typename Failed, typename... Arguments>
auto Forward(Failed failed, Arguments... arguments)
{
    const Call call;
    const Functions* f = call.Get();
    return f ? (f->*Function)(arguments...) : failed;
}

}  // namespace

bool CurlLibrary::Loaded()
{
    std::lock_guard lock(gMutex);
    return gLibrary != nullptr;
}

QString CurlLibrary::LoadError()
{
    std::lock_guard lock(gMutex);
    return gLoadError;
}

void CurlLibrary::SetUnloadAfterIdle(std::chrono::milliseconds idle) { gIdleMs.store(idle.count()); }

void CurlLibrary::SetLibraryFile(const QString& file)
{
    std::lock_guard lock(gMutex);
    gLibraryFile = file;
}

bool CurlLibrary::UnloadIfIdle()
{
    std::lock_guard lock(gMutex);
    gUnloadPending = false;
    if (!gLibrary)
        return true;
    if (gEasyHandles > 0 || gCallsInFlight > 0)
        return false; // the last handle's cleanup or the last call's return schedules the next try
    const auto idle = std::chrono::milliseconds(gIdleMs.load());
    const auto since = std::chrono::steady_clock::now() -
                       std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(gLastCall.load()));
    if (since < idle) {
        ScheduleUnloadLocked(std::chrono::ceil<std::chrono::milliseconds>(idle - since));
        return false;
    }
    gFunctions.globalCleanup();
    dlclose(gLibrary);
    gLibrary = nullptr;
    return true;
}

}  // namespace lumo::core

using lumo::core::Call;

extern "C" {

CURL* curl_easy_init()
{
    std::lock_guard lock(lumo::core::gMutex);
    const auto* f = lumo::core::LoadLocked();
    CURL* handle = f ? f->easyInit() : nullptr;
    if (handle)
        ++lumo::core::gEasyHandles;
    return handle;
}

void curl_easy_cleanup(CURL* handle)
{
    if (!handle)
        return;
    std::lock_guard lock(lumo::core::gMutex);
    lumo::core::Touch();
    lumo::core::gFunctions.easyCleanup(handle);
    if (--lumo::core::gEasyHandles == 0)
        lumo::core::ScheduleUnloadLocked(std::chrono::milliseconds(lumo::core::gIdleMs.load()));
}

// Each option takes one argument, whose type the option's number range gives (as in libcurl).
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    const Call f;
    if (!f)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = f->easySetopt(handle, option, va_arg(arguments, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        rc = f->easySetopt(handle, option, va_arg(arguments, curl_off_t));
    else // objects, function pointers and blobs, all passed as pointers
        rc = f->easySetopt(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return rc;
}

CURLcode curl_easy_perform(CURL* handle)
{
    return lumo::core::Forward<&lumo::core::Functions::easyPerform>(CURLE_FAILED_INIT, handle);
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    const Call f;
    if (!f)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void* result = va_arg(arguments, void*);
    va_end(arguments);
    return f->easyGetinfo(handle, info, result);
}

// The texts are copies, so that they outlive the library.
const char* curl_easy_strerror(CURLcode code)
{
    std::lock_guard lock(lumo::core::gMutex);
    if (lumo::core::gErrorTexts.empty())
        lumo::core::LoadLocked();
    if (code == CURLE_FAILED_INIT && !lumo::core::gLoadError.isEmpty()) {
        // Kept, as the code texts are: a caller on another thread may still be reading an earlier one.
        static std::set<std::string> failures;
        return failures.insert("libcurl could not be loaded: " + lumo::core::gLoadError.toStdString()).first->c_str();
    }
    auto it = lumo::core::gErrorTexts.find(int(code));
    if (it == lumo::core::gErrorTexts.end())
        it = lumo::core::gErrorTexts.emplace(int(code), "libcurl code " + std::to_string(int(code))).first;
    return it->second.c_str();
}

curl_mime* curl_mime_init(CURL* handle)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeInit>(nullptr, handle);
}

void curl_mime_free(curl_mime* mime)
{
    if (const Call f; f)
        f->mimeFree(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeAddpart>(nullptr, mime);
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeName>(CURLE_FAILED_INIT, part, name);
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeFilename>(CURLE_FAILED_INIT, part, filename);
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeType>(CURLE_FAILED_INIT, part, type);
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeEncoder>(CURLE_FAILED_INIT, part, encoding);
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeData>(CURLE_FAILED_INIT, part, data, size);
}

CURLcode curl_mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read, curl_seek_callback seek,
                           curl_free_callback release, void* argument)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeDataCb>(CURLE_FAILED_INIT, part, size, read, seek, release,
                                                                  argument);
}

CURLcode curl_mime_subparts(curl_mimepart* part, curl_mime* subparts)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeSubparts>(CURLE_FAILED_INIT, part, subparts);
}

CURLcode curl_mime_headers(curl_mimepart* part, curl_slist* headers, int takeOwnership)
{
    return lumo::core::Forward<&lumo::core::Functions::mimeHeaders>(CURLE_FAILED_INIT, part, headers, takeOwnership);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return lumo::core::Forward<&lumo::core::Functions::slistAppend>(nullptr, list, text);
}

void curl_slist_free_all(curl_slist* list)
{
    if (const Call f; f)
        f->slistFreeAll(list);
}

}  // extern "C"
