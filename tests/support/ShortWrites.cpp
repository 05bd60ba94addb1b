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

// The files one of the classes cuts the writes of. Never destroyed: a write may come from a
// thread that outlives the test's statics.
struct State {
    std::atomic<bool> active{false};
    std::mutex mutex; // guards prefix
    QByteArray prefix;
    std::atomic<int> cut{0};
    std::atomic<bool> takeNothing{false};

    void Begin(const QString& path)
    {
        {
            std::lock_guard lock(mutex);
            prefix = QFile::encodeName(path);
        }
        cut = 0;
        // Switched on last, so that a thread which sees it on finds the new prefix and a count
        // started from zero.
        active = true;
    }
    // A write of `count` bytes to `fd` is one to cut.
    bool Cuts(int fd, size_t count)
    {
        if (!active || count == 0)
            return false;
        char target[PATH_MAX] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0)
            return false;
        std::lock_guard lock(mutex);
        // readlink adds no terminator, so the length bounds the text. The comparison is by bytes:
        // a prefix "/tmp/a.db" also covers "/tmp/a.db-wal".
        return QByteArray(target, int(length)).startsWith(prefix);
    }
};

State& Writes()
{
    static State* state = new State;
    return *state;
}

State& PWrites()
{
    static State* state = new State;
    return *state;
}

} // namespace

ShortWrites::ShortWrites(const QString& prefix)
{
    Writes().Begin(prefix);
}

ShortWrites::~ShortWrites()
{
    Writes().active = false;
}

int ShortWrites::Shortened() const
{
    return Writes().cut;
}

ssize_t ShortWrites::Write(int fd, const void* data, size_t count, ssize_t (*write)(int, const void*, size_t))
{
    State& state = Writes();
    if (!state.Cuts(fd, count))
        return write(fd, data, count);
    // The last byte is dropped but the full count is reported: of 10 bytes 9 are written and 10
    // returned, and of 1 byte none is written and 1 returned. A real error or a shorter real write
    // is passed on and not counted.
    const ssize_t written = count > 1 ? write(fd, data, count - 1) : 0;
    if (written < 0 || size_t(written) != count - 1)
        return written;
    ++state.cut;
    return ssize_t(count);
}

HalfWrites::HalfWrites(const QString& prefix, Taken taken)
{
    // Set before Begin, which switches the cutting on, so that no write is cut in the former mode.
    PWrites().takeNothing = taken == Taken::Nothing;
    PWrites().Begin(prefix);
}

HalfWrites::~HalfWrites()
{
    PWrites().active = false;
}

int HalfWrites::Halved() const
{
    return PWrites().cut;
}

ssize_t HalfWrites::PWrite(int fd, const void* data, size_t count, off_t offset,
                           ssize_t (*pwrite)(int, const void*, size_t, off_t))
{
    State& state = PWrites();
    // Halving needs at least 2 bytes, as half of 1 would be 0. Of 9 bytes, 4 are written and 4
    // returned, so the caller can see that the rest is missing.
    if (count < (state.takeNothing ? 1u : 2u) || !state.Cuts(fd, count))
        return pwrite(fd, data, count, offset);
    if (state.takeNothing) {
        ++state.cut;
        return 0;
    }
    const ssize_t written = pwrite(fd, data, count / 2, offset);
    if (written > 0)
        ++state.cut;
    return written;
}

} // namespace lumo::test

// The process's writes come here first while the library's object is linked in.
extern "C" ssize_t write(int fd, const void* data, size_t count)
{
    // RTLD_NEXT looks past this object for the next definition; a plain call to write would come
    // back here without end.
    static auto* const real =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    return lumo::test::ShortWrites::Write(fd, data, count, real);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    static auto* const real =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pwrite"));
    return lumo::test::HalfWrites::PWrite(fd, data, count, offset, real);
}
