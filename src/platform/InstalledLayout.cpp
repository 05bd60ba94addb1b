#include "platform/InstalledLayout.h"

#include "platform/LoginItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumo::platform {

QString InstalledLayout::DesktopId()
{
    return QStringLiteral("com.vantrel.lumo");
}

QString InstalledLayout::IconName()
{
    return DesktopId();
}

InstalledLayout::InstalledLayout(const QString& executable)
    : mExecutable(QFileInfo(executable).absoluteFilePath()),
      mDesktopEntryFile(QDir::cleanPath(QFileInfo(executable).absolutePath() +
                                        QStringLiteral("/../share/applications/") + DesktopId() +
                                        QStringLiteral(".desktop")))
{
    if (!QFileInfo(mDesktopEntryFile).isFile())
        return;
    const QString exec = LoginItems::ReadEntry(mDesktopEntryFile).value(QStringLiteral("Exec"));
    const QString started = LoginItems::ResolvedProgram(exec);
    const QString self = QFileInfo(mExecutable).canonicalFilePath();
    if (!started.isEmpty() && !self.isEmpty() && QFileInfo(started).canonicalFilePath() == self)
        mInstalledProgram = LoginItems::FirstExecArgument(exec);
}

InstalledLayout InstalledLayout::Running()
{
    return InstalledLayout(QCoreApplication::applicationFilePath());
}

} // namespace lumo::platform
