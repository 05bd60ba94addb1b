#include "app/shell/RestartOnLogin.h"

#include "platform/InstalledLayout.h"
#include "platform/LoginItems.h"

#include <QFileInfo>

namespace lumo::app {

namespace {

bool Belongs(const platform::LoginItems::Item& item, const QString& executableName)
{
    return !item.resolvedFile.isEmpty() &&
           QFileInfo(item.resolvedFile).fileName().compare(executableName, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString RestartOnLogin::ExecutableFile()
{
    return platform::InstalledLayout::Running().ProgramToStart();
}

bool RestartOnLogin::IsEnabled()
{
    const QString name = QFileInfo(ExecutableFile()).fileName();
    for (const auto& item : platform::LoginItems::Snapshot()) {
        if (Belongs(item, name))
            return true;
    }
    return false;
}

void RestartOnLogin::Enable()
{
    platform::LoginItems::Insert(ExecutableFile(), QStringLiteral("Launch Vantrel Lumo"),
                                 platform::InstalledLayout::IconName());
}

void RestartOnLogin::Disable()
{
    const QString name = QFileInfo(ExecutableFile()).fileName();
    for (const auto& item : platform::LoginItems::Snapshot()) {
        if (Belongs(item, name)) {
            platform::LoginItems::Remove(item);
            return;
        }
    }
}

}  // namespace lumo::app
