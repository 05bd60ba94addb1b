/*
 * Keeps files and folders to their owner through POSIX modes. Create ends in Restrict for new and
 * existing files alike, and Restrict applies RestrictOne to the main file and then to its
 * companions.
 */
#include "core/util/PrivateFiles.h"

#include "core/util/FileErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumo::core::PrivateFiles {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// Clears the group's and others' bits of an existing file; 0 or the errno.
int RestrictOne(const QByteArray& path)
{
    struct stat info {};
    // lstat looks at a link itself, so a link is seen as not regular and skipped.
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(info.st_mode) || (info.st_mode & 0077) == 0)
        return 0;
    // Keeps the owner's read and write bits as they were: 0644 and 0755 become 0600, 0444 becomes
    // 0400.
    return ::chmod(path.constData(), info.st_mode & 0700 & ~mode_t(S_IXUSR)) == 0 ? 0 : errno;
}

bool Failed(int error, QString* failure)
{
    if (failure)
        *failure = FileErrors::SystemReason(error);
    return false;
}

}  // namespace

bool Restrict(const QString& file, QString* failure)
{
    const QByteArray path = QFile::encodeName(file);
    if (const int error = RestrictOne(path))
        return Failed(error, failure);
    // Results are ignored here: the outcome rests on the main file.
    for (const char* companion : kCompanions)
        RestrictOne(path + companion);
    return true;
}

bool Create(const QString& file, QString* failure)
{
    const QByteArray path = QFile::encodeName(file);
    // O_EXCL makes an existing file fail with EEXIST, which tells the two cases apart.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
    if (fd >= 0) {
        ::close(fd);
        return Restrict(file, failure);
    }
    if (errno != EEXIST)
        return Failed(errno, failure);
    return Restrict(file, failure);
}

bool MakeFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    QDir().mkpath(info.absolutePath());
    // EEXIST is accepted because the folder may have appeared since the check; the last line
    // confirms that it is one.
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(folder).isDir();
}

}  // namespace lumo::core::PrivateFiles
