/*
 * Finds, adds and removes the application's login item. Whether the application starts at login is
 * decided by EntryOf, which takes a new snapshot of the login items at each call. IsEnabled,
 * Enable and Disable act on the caller's thread; Toggle runs the same helpers as work on the
 * carrier.
 */
#include "app/shell/RestartOnLogin.h"

#include "platform/InstalledLayout.h"
#include "platform/LoginItems.h"

#include <QFileInfo>

namespace lumo::app {

namespace {

// The first entry that starts a program of `program`'s file name; an entry of no file when none does.
platform::LoginItems::Item EntryOf(const QString& program)
{
    const QString name = QFileInfo(program).fileName();
    for (const auto& item : platform::LoginItems::Snapshot()) {
        // Only the file names are compared, so for /opt/new/lumo an entry starting /usr/bin/Lumo
        // matches too. Entries with no resolved program are passed over.
        if (!item.resolvedFile.isEmpty() &&
            QFileInfo(item.resolvedFile).fileName().compare(name, Qt::CaseInsensitive) == 0)
            return item;
    }
    return {};
}

void Insert(const QString& program, const QString& iconName)
{
    platform::LoginItems::Insert(program, QStringLiteral("Launch Vantrel Lumo"), iconName);
}

void RemoveEntryOf(const QString& program)
{
    const platform::LoginItems::Item item = EntryOf(program);
    if (!item.entryFile.isEmpty())
        platform::LoginItems::Remove(item);
}

}  // namespace

QString RestartOnLogin::ExecutableFile()
{
    return platform::InstalledLayout::Running().ProgramToStart();
}

bool RestartOnLogin::IsEnabled()
{
    return !EntryOf(ExecutableFile()).entryFile.isEmpty();
}

void RestartOnLogin::Enable()
{
    Insert(ExecutableFile(), platform::InstalledLayout::IconName());
}

void RestartOnLogin::Disable()
{
    RemoveEntryOf(ExecutableFile());
}

core::Work<bool> RestartOnLogin::Toggle()
{
    // The program's path is taken here, on the main thread; the work has copies.
    const QString program = ExecutableFile();
    const QString iconName = platform::InstalledLayout::IconName();
    return core::WorkCarrier::Start<bool>(QStringLiteral("Restart On Login"),
                                          [program, iconName](core::WorkControl&) {
                                              // The choice is made inside the work, from the
                                              // entries as they are when it runs, not when the
                                              // command was chosen.
                                              if (EntryOf(program).entryFile.isEmpty())
                                                  Insert(program, iconName);
                                              else
                                                  RemoveEntryOf(program);
                                              // Read again rather than inferred: with two matching
                                              // entries one removal leaves the other, and the
                                              // result is still true.
                                              return !EntryOf(program).entryFile.isEmpty();
                                          });
}

}  // namespace lumo::app
