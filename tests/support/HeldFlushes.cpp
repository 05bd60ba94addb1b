#include "support/HeldFlushes.h"

#include "core/util/Application.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <dlfcn.h>
#include <sys/stat.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace lumo::test {

namespace {

// What the living object holds; guarded by `mutex`. Never destroyed: a flush may come from a
// thread that outlives the test's statics.
struct State {
    std::mutex mutex;
    bool active = false;
    bool released = false;
    QByteArray prefix;
    int giveUpMs = 0;
    int error = 0;
    int folderError = 0;
    int held = 0;
    int begun = 0;
    int ended = 0;
    int onMainThread = 0;
    QStringList flushed;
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

QString FileName(ino_t inode)
{
    return QStringLiteral("file %1").arg(quint64(inode));
}

// What Flushed holds for a flush of `fd`, whose path is `path`.
QString FlushName(int fd, const QByteArray& path)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
        return QFile::decodeName(path);
    return FileName(status.st_ino) + (status.st_nlink == 0 ? QStringLiteral(" (no name)") : QString());
}

}  // namespace

QString HeldFlushes::OfFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? FileName(status.st_ino) : QString();
}

HeldFlushes::HeldFlushes(const QString& prefix, int giveUpMs)
{
    State& state = Flushes();
    std::lock_guard lock(state.mutex);
    state.active = true;
    state.released = false;
    state.prefix = QFile::encodeName(prefix);
    state.giveUpMs = giveUpMs;
    state.error = 0;
    state.folderError = 0;
    state.held = state.begun = state.ended = state.onMainThread = 0;
    state.flushed.clear();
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
                state.error = 0;
                state.folderError = 0;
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

void HeldFlushes::FailWith(int error)
{
    State& state = Flushes();
    std::lock_guard lock(state.mutex);
    state.error = error;
}

void HeldFlushes::FailFoldersWith(int error)
{
    State& state = Flushes();
    std::lock_guard lock(state.mutex);
    state.folderError = error;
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

int HeldFlushes::Ended() const
{
    std::lock_guard lock(Flushes().mutex);
    return Flushes().ended;
}

int HeldFlushes::BegunOnMainThread() const
{
    std::lock_guard lock(Flushes().mutex);
    return Flushes().onMainThread;
}

bool HeldFlushes::WindowTurnsWhileHeld() const
{
    int turnsWhileHeld = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] { turnsWhileHeld += Held() > 0 ? 1 : 0; });
    probe.start();
    return WaitUntil([&] { return turnsWhileHeld >= 5; });
}

QStringList HeldFlushes::Flushed() const
{
    std::lock_guard lock(Flushes().mutex);
    return Flushes().flushed;
}

int HeldFlushes::Flush(int fd, int (*flush)(int))
{
    State& state = Flushes();
    {
        std::lock_guard lock(state.mutex);
        if (!state.active)
            return flush(fd);
    }
    const QByteArray path = PathOf(fd);
    struct stat status {};
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    int giveUpMs = 0;
    {
        std::lock_guard lock(state.mutex);
        if (!state.active || !path.startsWith(state.prefix))
            return flush(fd);
        ++state.begun;
        if (core::IsMainThread())
            ++state.onMainThread;
        state.flushed.append(FlushName(fd, path));
        ++state.held;
        giveUpMs = state.giveUpMs;
    }
    const QDeadlineTimer giveUp(giveUpMs);
    int error = 0;
    for (;;) {
        {
            std::lock_guard lock(state.mutex);
            if (state.released || giveUp.hasExpired()) {
                error = folder && state.folderError != 0 ? state.folderError : state.error;
                break;
            }
        }
        QThread::msleep(1);
    }
    const int result = error != 0 ? -1 : flush(fd);
    const int left = error != 0 ? error : errno;
    {
        std::lock_guard lock(state.mutex);
        --state.held;
        ++state.ended;
    }
    errno = left;
    return result;
}

}  // namespace lumo::test

// The process's flushes, the database engine's and Qt's among them, come here first.
extern "C" int fsync(int fd)
{
    static auto* const real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return lumo::test::HeldFlushes::Flush(fd, real);
}

extern "C" int fdatasync(int fd)
{
    static auto* const real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return lumo::test::HeldFlushes::Flush(fd, real);
}
