#include "core/util/FileErrors.h"

#include <QFileDevice>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace lumo::core::FileErrors {

namespace {

// True when the file system of `folder` has no block left for this user.
bool DiskFull(const QString& folder)
{
    struct statvfs disk {};
    return !folder.isEmpty() && ::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 &&
           disk.f_bavail == 0;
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

}  // namespace lumo::core::FileErrors
