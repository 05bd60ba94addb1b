#include "platform/FileLocks.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace lumo::platform::FileLocks {

bool LockedByNoProcess(const QStringList& files)
{
    QSet<quint64> inodes;
    for (const QString& file : files) {
        struct stat status {};
        if (::stat(QFile::encodeName(file).constData(), &status) == 0)
            inodes.insert(quint64(status.st_ino));
    }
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

}  // namespace lumo::platform::FileLocks
