#include "support/UnnamedFilesRefused.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>

namespace lumo::test {

namespace {

// What the living object holds; guarded by `mutex`. Never destroyed: an open may come from a
// thread that outlives the test's statics.
struct State {
    std::mutex mutex;
    bool active = false;
    QByteArray prefix;
    int error = 0;
    int refused = 0;
};

State& Refusals()
{
    static State* state = new State;
    return *state;
}

// The folder an open names: `path` itself when absolute, else below `folder` (a descriptor's path
// as the system names it, or the working folder).
QByteArray FolderOf(int folder, const char* path)
{
    if (path && path[0] == '/')
        return path;
    QByteArray base;
    if (folder == AT_FDCWD) {
        base = QFile::encodeName(QDir::currentPath());
    } else {
        char target[PATH_MAX] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0)
            return QByteArray();
        base = QByteArray(target, int(length));
    }
    return path && QByteArray(path) != "." ? base + '/' + path : base;
}

} // namespace

UnnamedFilesRefused::UnnamedFilesRefused(const QString& prefix, int error)
{
    State& state = Refusals();
    std::lock_guard lock(state.mutex);
    state.active = true;
    state.prefix = QFile::encodeName(prefix);
    state.error = error;
    state.refused = 0;
}

UnnamedFilesRefused::~UnnamedFilesRefused()
{
    State& state = Refusals();
    std::lock_guard lock(state.mutex);
    state.active = false;
}

int UnnamedFilesRefused::Refused() const
{
    std::lock_guard lock(Refusals().mutex);
    return Refusals().refused;
}

int UnnamedFilesRefused::Refusal(int folder, const char* path)
{
    State& state = Refusals();
    {
        std::lock_guard lock(state.mutex);
        if (!state.active)
            return 0;
    }
    const QByteArray named = FolderOf(folder, path);
    std::lock_guard lock(state.mutex);
    if (!state.active || !named.startsWith(state.prefix))
        return 0;
    ++state.refused;
    return state.error;
}

} // namespace lumo::test

// The process's opens relative to a folder come here first; only a file of no name may be refused.
extern "C" int openat(int folder, const char* path, int flags, ...)
{
    static auto* const real =
        reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (const int error = lumo::test::UnnamedFilesRefused::Refusal(folder, path); error != 0) {
            errno = error;
            return -1;
        }
    }
    return real(folder, path, flags, mode);
}
