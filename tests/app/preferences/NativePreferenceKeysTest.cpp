/*
 * Sets one preference at a time through a store whose saves are held, then looks for it through a
 * second store opened on the same file. A table pairs each key's setter with a check of what was
 * read back, and a single loop runs every row. The first store and its hold stay alive during the
 * check, so neither's destruction can be what wrote the value.
 */
#include "app/preferences/NativePreferenceKeys.h"

#include "app/preferences/NativePreferences.h"
#include "app/preferences/UserDefaults.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace lumo::preferences {
namespace {

using Keys = NativePreferenceKeys;

// The debts and the records of where a work writes are on the disk as soon as they are set, also
// while the quit holds the store's saves: a process killed right after sees them at its next
// start, which reads the file afresh.
TEST(NativePreferenceKeys, TheDebtsAndTheRecordedFoldersAreOnTheDiskOnceSet)
{
    // Two paths joined by a newline, one with a space in it: the text checks compare the whole
    // string, so a value cut at either character fails. The lambdas below capture it by reference,
    // so it must outlive the table.
    const QString folder = QStringLiteral("/home/user/Lumo Exports\n/home/user/Copies");
    const struct {
        const char* name;
        std::function<void(Preferences&)> set;
        std::function<bool(const Preferences&)> found;
    } cases[] = {
        {"DatabaseCleanupDue", [](Preferences& p) { Keys::DatabaseCleanupDue.Set(p, true); },
         [](const Preferences& p) { return Keys::DatabaseCleanupDue.Get(p); }},
        {"QuitBackupDue", [](Preferences& p) { Keys::QuitBackupDue.Set(p, true); },
         [](const Preferences& p) { return Keys::QuitBackupDue.Get(p); }},
        {"CopyFolders", [&](Preferences& p) { Keys::CopyFolders.Set(p, folder); },
         [&](const Preferences& p) { return Keys::CopyFolders.Get(p) == folder; }},
        {"RebuildFolders", [&](Preferences& p) { Keys::RebuildFolders.Set(p, folder); },
         [&](const Preferences& p) { return Keys::RebuildFolders.Get(p) == folder; }},
        {"DiagnosticFolders", [&](Preferences& p) { Keys::DiagnosticFolders.Set(p, folder); },
         [&](const Preferences& p) { return Keys::DiagnosticFolders.Get(p) == folder; }},
        {"ExportFoldersBeingFilled", [&](Preferences& p) { Keys::ExportFoldersBeingFilled.Set(p, folder); },
         [&](const Preferences& p) { return Keys::ExportFoldersBeingFilled.Get(p) == folder; }},
        {"ReportFoldersBeingFilled", [&](Preferences& p) { Keys::ReportFoldersBeingFilled.Set(p, folder); },
         [&](const Preferences& p) { return Keys::ReportFoldersBeingFilled.Get(p) == folder; }},
        {"ManualBackupPartialFolder", [&](Preferences& p) { Keys::ManualBackupPartialFolder.Set(p, folder); },
         [&](const Preferences& p) { return Keys::ManualBackupPartialFolder.Get(p) == folder; }},
        {"LastMeterExportFolder", [&](Preferences& p) { Keys::LastMeterExportFolder.Set(p, folder); },
         [&](const Preferences& p) { return Keys::LastMeterExportFolder.Get(p) == folder; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row keeps a value written by an earlier row from being found.
        // Declared first, it is removed last, after both stores are gone.
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("com.vantrel.lumo.json"));
        NativePreferences store(std::make_shared<UserDefaults>(file));
        const Preferences::SaveHold quit(store);
        c.set(store);
        // Built after the set and on its own UserDefaults: sharing the first one could show a
        // value held only in memory.
        const NativePreferences nextStart(std::make_shared<UserDefaults>(file));
        EXPECT_TRUE(c.found(nextStart));
    }
}

} // namespace
} // namespace lumo::preferences
