#include "core/http/CurlLibrary.h"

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
    CURLcode (*mimeSubparts)(curl_mimepart*, curl_mime*);
    CURLcode (*mimeHeaders)(curl_mimepart*, curl_slist*, int);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

std::mutex gMutex;
void* gLibrary = nullptr;          // dlopen's handle while loaded
Functions gFunctions{};            // valid while gLibrary is
std::atomic<const Functions*> gLoaded{nullptr};
int gEasyHandles = 0;              // alive now
bool gUnloadPending = false;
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
        gLoadError = QStringLiteral("%1 has no %2").arg(QStringLiteral("libcurl.so.4"), QLatin1String(name));
    return function != nullptr;
}

void UnloadIfIdle();

void ScheduleUnloadLocked(std::chrono::milliseconds delay)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (gUnloadPending || !app)
        return;
    gUnloadPending = true;
    QMetaObject::invokeMethod(
        app, [delay] { QTimer::singleShot(delay, QCoreApplication::instance(), &UnloadIfIdle); }, Qt::QueuedConnection);
}

const Functions* LoadLocked()
{
    Touch();
    if (gLibrary)
        return &gFunctions;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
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
    gLoaded.store(&gFunctions, std::memory_order_release);
    ScheduleUnloadLocked(std::chrono::milliseconds(gIdleMs.load()));
    return &gFunctions;
}

const Functions* Load()
{
    std::lock_guard lock(gMutex);
    return LoadLocked();
}

// The loaded functions for a call on a handle, list or part of a live transfer (which keeps the
// library loaded).
const Functions* Loaded()
{
    Touch();
    if (const Functions* f = gLoaded.load(std::memory_order_acquire))
        return f;
    return Load();
}

// Calls one of the loaded functions with `arguments`; `failed` when the library cannot be loaded.
template <auto Function, typename Failed, typename... Arguments>
auto Forward(Failed failed, Arguments... arguments)
{
    const Functions* f = Loaded();
    return f ? (f->*Function)(arguments...) : failed;
}

void UnloadIfIdle()
{
    std::lock_guard lock(gMutex);
    gUnloadPending = false;
    if (!gLibrary || gEasyHandles > 0)
        return;
    const auto idle = std::chrono::milliseconds(gIdleMs.load());
    const auto since = std::chrono::steady_clock::now() -
                       std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(gLastCall.load()));
    if (since < idle) {
        ScheduleUnloadLocked(std::chrono::ceil<std::chrono::milliseconds>(idle - since));
        return;
    }
    gLoaded.store(nullptr, std::memory_order_release);
    gFunctions.globalCleanup();
    dlclose(gLibrary);
    gLibrary = nullptr;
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

}  // namespace lumo::core

using lumo::core::Loaded;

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
    const auto* f = Loaded();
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
    const auto* f = Loaded();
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
    if (const auto* f = Loaded())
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
    if (const auto* f = Loaded())
        f->slistFreeAll(list);
}

}  // extern "C"
