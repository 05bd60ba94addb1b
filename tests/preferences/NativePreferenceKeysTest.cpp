#include "preferences/NativePreferenceKeys.h"

#include "preferences/NativePreferences.h"
#include "preferences/UserDefaults.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace lumo::preferences {
namespace {

using Keys = NativePreferenceKeys;

// A key set to `value`, and whether a store finds it so.
struct SetKey {
    QString name;
    std::function<void(Preferences&)> set;
    std::function<bool(const Preferences&)> found;
};
template <typename T> SetKey Setting(const NativeSetting<T>& key, T value)
{
    return {key.key, [&key, value](Preferences& store) { key.Set(store, value); },
            [&key, value](const Preferences& store) { return key.Get(store) == value; }};
}

// The debts and the records of where a work writes are on the disk as soon as a work's thread
// (beside the window) has set them, also while the quit holds the store's saves: a process killed
// right after sees them at its next start, which reads the file afresh.
TEST(NativePreferenceKeys, TheDebtsAndTheRecordedFoldersAreOnTheDiskOnceSet)
{
    const QString folders = QStringLiteral("/home/user/Lumo Exports\n/home/user/Copies");
    const SetKey cases[] = {
        Setting(Keys::DatabaseCleanupDue, true),
        Setting(Keys::QuitBackupDue, true),
        Setting(Keys::CopyFolders, folders),
        Setting(Keys::RebuildFolders, folders),
        Setting(Keys::DiagnosticFolders, folders),
        Setting(Keys::ExportFoldersBeingFilled, folders),
        Setting(Keys::ReportFoldersBeingFilled, folders),
        Setting(Keys::ManualBackupPartialFolder, folders),
        Setting(Keys::LastMeterExportFolder, folders),
    };
    for (const SetKey& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("com.vantrel.lumo.json"));
        NativePreferences store(std::make_shared<UserDefaults>(file));
        const Preferences::SaveHold quit(store);
        std::thread work([&] { c.set(store); });
        work.join();
        const NativePreferences nextStart(std::make_shared<UserDefaults>(file));
        EXPECT_TRUE(c.found(nextStart));
    }
}

} // namespace
} // namespace lumo::preferences
