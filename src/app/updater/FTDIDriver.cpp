/*
 * Looks for the kernel's ftdi_sio driver by walking down the sysfs tree from a root that can be
 * changed. The root is shared between threads and is read and written under one lock.
 */
#include "app/updater/FTDIDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <mutex>

namespace lumo::app::FTDIDriver {

namespace {

std::mutex gLock;
QString gRoot = QStringLiteral("/");

}  // namespace

void SetRoot(const QString& root)
{
    std::lock_guard<std::mutex> guard(gLock);
    gRoot = root.isEmpty() ? QStringLiteral("/") : root;
}

QString Root()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gRoot;
}

bool IsInstalled()
{
    // One copy of the root serves the whole walk, so a SetRoot meanwhile cannot mix two trees.
    QString folder = Root();
    if (!QFileInfo(folder).isDir())
        return false;
    // Each level must be there before the next is looked at.
    for (const char* level : {"sys", "bus", "usb-serial", "drivers", "ftdi_sio"}) {
        folder = QDir(folder).filePath(QString::fromLatin1(level));
        if (!QFileInfo::exists(folder))
            return false;
    }
    return true;
}

}  // namespace lumo::app::FTDIDriver
