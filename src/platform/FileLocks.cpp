#include "platform/FileLocks.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::platform::FileLocks {

namespace {

// What the record-lock question asked in a child process answers.
enum ChildAnswer { kNoRecordLock = 0, kRecordLock = 1, kCannotTell = 2 };

// Asks, in a child process of its own, whether any process holds a POSIX or open-file lock on one
// of `paths` (those that exist). The child opens and closes the files, which this process must
// never do for a database its engine may have open: a POSIX lock goes with the first close of any
// descriptor of its file in the process that holds it, whereas the child holds no lock, and this
// process's locks are another process's to it. Unlike the system's list, the answer is the file's
// own and whole at once. Between fork and _exit the child makes only the calls a child of a
// threaded process may make.
bool NoRecordLockOn(const QStringList& files)
{
    std::vector<QByteArray> paths;
    for (const QString& file : files)
        paths.push_back(QFile::encodeName(file));
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        for (const QByteArray& path : paths) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                ::_exit(kCannotTell);
            }
            struct flock probe {};
            probe.l_type = F_WRLCK; // in the way of every lock, shared ones too
            probe.l_whence = SEEK_SET;
            probe.l_start = 0;
            probe.l_len = 0; // to the end and past it, where the engine's lock bytes lie
            if (::fcntl(fd, F_GETLK, &probe) != 0)
                ::_exit(kCannotTell);
            if (probe.l_type != F_UNLCK)
                ::_exit(kRecordLock);
            ::close(fd);
        }
        ::_exit(kNoRecordLock);
    }
    int status = 0;
    pid_t waited = -1;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == kNoRecordLock;
}

// True when the system's list of file locks (/proc/locks) could be read and names none of
// `files`. The list is read a page at a time, so a lock held all along may be left out of it while
// other locks come and go; it serves for the whole-file locks (flock), which the record-lock
// question does not see.
bool ListNamesNone(const QStringList& files)
{
    QSet<quint64> inodes;
    for (const QString& file : files) {
        struct stat status {};
        if (::stat(QFile::encodeName(file).constData(), &status) == 0)
            inodes.insert(quint64(status.st_ino));
    }
    if (inodes.isEmpty())
        return true;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // A line: "1: POSIX  ADVISORY  READ 1234 fe:00:10954264 128 128" (a waiter's has "->" after
    // the number). The file is told by "major:minor:inode"; it is matched by its inode alone, as
    // some file systems (btrfs, overlays) give stat another device than the lock list: a lock on
    // another device's file of the same number at worst gives the careful answer.
    static const QRegularExpression lockedFile(QStringLiteral("\\s[0-9a-f]+:[0-9a-f]+:(\\d+)\\s"));
    const QByteArray list = locks.readAll();
    for (const QByteArray& line : list.split('\n')) {
        const QRegularExpressionMatch match = lockedFile.match(QString::fromLatin1(line));
        if (match.hasMatch() && inodes.contains(match.captured(1).toULongLong()))
            return false;
    }
    return true;
}

}  // namespace

bool LockedByNoProcess(const QStringList& files)
{
    return NoRecordLockOn(files) && ListNamesNone(files);
}

}  // namespace lumo::platform::FileLocks
