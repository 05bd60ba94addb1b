#include "support/HeldFlushes.h"

#include "core/util/Application.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>

namespace lumo::test {

namespace {

// What the living object holds; guarded by `mutex`.
struct State {
    std::mutex mutex;
    bool active = false;
    bool released = false;
    QByteArray prefix;
    int giveUpMs = 0;
    int held = 0;
    int begun = 0;
    int onMainThread = 0;
};

State& Flushes()
{
    static State* state = new State;
    return *state;
}

// The path of an open descriptor, as the system names it.
QByteArray PathOf(int fd)
{
    char target[PATH_MAX] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

}  // namespace

HeldFlushes::HeldFlushes(const QString& prefix, int giveUpMs)
{
    State& state = Flushes();
    std::lock_guard lock(state.mutex);
    state.active = true;
    state.released = false;
    state.prefix = QFile::encodeName(prefix);
    state.giveUpMs = giveUpMs;
    state.held = state.begun = state.onMainThread = 0;
}

HeldFlushes::~HeldFlushes()
{
    Release();
    State& state = Flushes();
    for (;;) {
        {
            std::lock_guard lock(state.mutex);
            if (state.held == 0) {
                state.active = false;
                return;
            }
        }
        QThread::msleep(1);
    }
}

void HeldFlushes::Release()
{
    State& state = Flushes();
    std::lock_guard lock(state.mutex);
    state.released = true;
}

int HeldFlushes::Held() const
{
    std::lock_guard lock(Flushes().mutex);
    return Flushes().held;
}

int HeldFlushes::Begun() const
{
    std::lock_guard lock(Flushes().mutex);
    return Flushes().begun;
}

int HeldFlushes::BegunOnMainThread() const
{
    std::lock_guard lock(Flushes().mutex);
    return Flushes().onMainThread;
}

void HeldFlushes::Flushing(int fd)
{
    State& state = Flushes();
    const QByteArray path = PathOf(fd);
    int giveUpMs = 0;
    {
        std::lock_guard lock(state.mutex);
        if (!state.active || state.released || !path.startsWith(state.prefix))
            return;
        ++state.begun;
        if (core::IsMainThread())
            ++state.onMainThread;
        ++state.held;
        giveUpMs = state.giveUpMs;
    }
    const QDeadlineTimer giveUp(giveUpMs);
    for (;;) {
        {
            std::lock_guard lock(state.mutex);
            if (state.released || giveUp.hasExpired()) {
                --state.held;
                return;
            }
        }
        QThread::msleep(1);
    }
}

}  // namespace lumo::test

// The process's flushes, the database engine's and Qt's among them, come here first.
extern "C" int fsync(int fd)
{
    static auto* const real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    lumo::test::HeldFlushes::Flushing(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static auto* const real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    lumo::test::HeldFlushes::Flushing(fd);
    return real(fd);
}
