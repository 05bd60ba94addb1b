/*
 * Mounts a tmpfs on a folder, uses up its room on request and detaches it at the end. Fill and
 * Empty share no list of files, only the name prefix "filler", so another file so named in that
 * folder goes with Empty too. Fill relies on the mount: without it, the bytes go to the file
 * system the folder lies on.
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumo::test {

SmallDisk::SmallDisk(const QString& folder, int megabytes, int files) : mFolder(folder), mFiles(files)
{
    QDir().mkpath(folder);
    QByteArray options = "size=" + QByteArray::number(megabytes) + "m,mode=0700";
    if (files > 0)
        options += ",nr_inodes=" + QByteArray::number(files);
    if (::mount("lumo-test", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0)
        mMounted = true;
    else
        mError = QString::fromLocal8Bit(std::strerror(errno));
}

SmallDisk::~SmallDisk()
{
    // Lazily: a file the program left open does not keep the mount.
    if (mMounted)
        ::umount2(QFile::encodeName(mFolder).constData(), MNT_DETACH);
}

qint64 SmallDisk::Fill()
{
    const QByteArray path = QFile::encodeName(mFolder + QStringLiteral("/filler"));
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return 0;
    static const QByteArray block(64 * 1024, 'f');
    qint64 written = 0;
    // Large blocks first, then single bytes for the last partial page.
    for (qsizetype size = block.size(); size > 0; size /= 16) {
        // Block sizes run 65536, 4096, 256, 16, 1, each repeated until a write takes nothing; 1 /
        // 16 is 0 and ends the outer loop.
        for (;;) {
            const ssize_t wrote = ::write(descriptor, block.constData(), size_t(size));
            if (wrote <= 0)
                break;
            written += wrote;
        }
    }
    ::fsync(descriptor);
    ::close(descriptor);
    // mFiles is only an upper bound: with 10, the root and "filler" already take two, so the ninth
    // open fails and ends the loop.
    for (int file = 0; mFiles > 0 && file < mFiles; ++file) {
        const QByteArray name = QFile::encodeName(mFolder + QStringLiteral("/filler-%1").arg(file));
        const int empty = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (empty < 0)
            break;
        ::close(empty);
    }
    return written;
}

void SmallDisk::Empty()
{
    const QDir folder(mFolder);
    for (const QString& name : folder.entryList({QStringLiteral("filler*")}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

} // namespace lumo::test
