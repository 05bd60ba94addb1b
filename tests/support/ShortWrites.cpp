#include "support/ShortWrites.h"

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace lumo::test {

namespace {

// Never destroyed: a write may come from a thread that outlives the test's statics.
struct State {
    std::atomic<bool> active{false};
    std::mutex mutex; // guards prefix
    QByteArray prefix;
    std::atomic<int> shortened{0};
};

State& Writes()
{
    static State* state = new State;
    return *state;
}

bool Watched(int fd)
{
    char target[PATH_MAX] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    State& state = Writes();
    std::lock_guard lock(state.mutex);
    return QByteArray(target, int(length)).startsWith(state.prefix);
}

} // namespace

ShortWrites::ShortWrites(const QString& prefix)
{
    State& state = Writes();
    {
        std::lock_guard lock(state.mutex);
        state.prefix = QFile::encodeName(prefix);
    }
    state.shortened = 0;
    state.active = true;
}

ShortWrites::~ShortWrites()
{
    Writes().active = false;
}

int ShortWrites::Shortened() const
{
    return Writes().shortened;
}

ssize_t ShortWrites::Write(int fd, const void* data, size_t count, ssize_t (*write)(int, const void*, size_t))
{
    State& state = Writes();
    if (!state.active || count == 0 || !Watched(fd))
        return write(fd, data, count);
    const ssize_t written = count > 1 ? write(fd, data, count - 1) : 0;
    if (written < 0 || size_t(written) != count - 1)
        return written;
    ++state.shortened;
    return ssize_t(count);
}

} // namespace lumo::test

// The process's writes come here first while the library's object is linked in.
extern "C" ssize_t write(int fd, const void* data, size_t count)
{
    static auto* const real =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    return lumo::test::ShortWrites::Write(fd, data, count, real);
}
