#include "core/util/FileErrors.h"

#include "core/tasks/WorkCarrier.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace lumo::core::FileErrors {

namespace {

// True when the file system of `folder` has no block left for this user.
bool DiskFull(const QString& folder)
{
    struct statvfs disk {};
    return !folder.isEmpty() && ::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 &&
           disk.f_bavail == 0;
}

// The files written by WriteWholeFileFlushedBeside whose flush is queued or under way.
struct Flushes {
    std::mutex mutex;
    std::set<QString> waiting;
};

Flushes& PendingFlushes()
{
    static Flushes* flushes = new Flushes;
    return *flushes;
}

// Flushes `path` and its name in its folder to the disk beside the window; one flush a file at a
// time, which takes every write before it began.
void FlushBeside(const QString& path)
{
    {
        Flushes& flushes = PendingFlushes();
        std::lock_guard lock(flushes.mutex);
        if (!flushes.waiting.insert(path).second)
            return;
    }
    WorkCarrier::Start<void>(QStringLiteral("Flushing a saved file"), [path](WorkControl&) {
        {
            Flushes& flushes = PendingFlushes();
            std::lock_guard lock(flushes.mutex);
            flushes.waiting.erase(path);
        }
        for (const QString& name : {path, QFileInfo(path).absolutePath()}) {
            const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
    });
}

}  // namespace

QString SystemReason(int error)
{
    if (error == 0)
        return {};
    char text[256] = {};
    // The GNU form answers its own text, which may or may not be the buffer.
    return QString::fromLocal8Bit(strerror_r(error, text, sizeof text));
}

QString Reason(const QFileDevice& file, int error, const QString& folder)
{
    if (error != 0)
        return SystemReason(error);
    const QString own = file.errorString();
    if (!own.isEmpty() && own != QLatin1String("Unknown error"))
        return own;
    if (DiskFull(folder))
        return SystemReason(ENOSPC);
    return QStringLiteral("the system gave no reason");
}

bool WriteWholeFile(const QString& path, const QByteArray& data, QString* failure)
{
    QSaveFile file(path);
    const QString folder = QFileInfo(path).absolutePath();
    const auto fail = [&](int error) {
        if (failure)
            *failure = Reason(file, error, folder);
        file.cancelWriting();
        return false;
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errno);
    errno = 0;
    if (file.write(data) != data.size())
        return fail(errno);
    errno = 0;
    if (!file.commit())
        return fail(errno);
    return true;
}

bool WriteWholeFileFlushedBeside(const QString& path, const QByteArray& data, QString* failure)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](int error) {
        if (failure)
            *failure = error != 0 ? SystemReason(error) : DiskFull(folder) ? SystemReason(ENOSPC)
                                                                              : QStringLiteral("the system gave no reason");
        return false;
    };
    // A file of no name until it is whole, as QSaveFile makes it; where the file system has none,
    // QSaveFile itself (which waits for the disk).
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? WriteWholeFile(path, data, failure)
                                                                          : fail(errno);
    struct stat existing {};
    if (::stat(name.constData(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd, existing.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    for (qint64 done = 0; done < data.size();) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(error);
        }
        done += written;
    }
    // Named beside the file with a random part, then put in its place in one step.
    const QByteArray temporary = name + '.' +
                                 QByteArray::number(QRandomGenerator::system()->generate64(), 36).right(6);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    int error = 0;
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) != 0) {
        error = errno;
    } else if (::rename(temporary.constData(), name.constData()) != 0) {
        error = errno;
        ::unlink(temporary.constData());
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return fail(error);
    FlushBeside(path);
    return true;
}

}  // namespace lumo::core::FileErrors
