// The files the program keeps for itself are its user's alone whatever the umask, and so are the
// engine's files beside them; what the user chose to export follows the umask.
#include "../../events/export/ExportTestSupport.h"

#include "core/util/PrivateFiles.h"
#include "events/HistoryManager.h"
#include "events/export/CSVMeterDataExporter.h"
#include "maintenance/DatabaseBackup.h"
#include "preferences/AppFolders.h"
#include "storage/LumoDatabase.h"
#include "support/MainThreadPlans.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace lumo;

namespace {

// The permission bits of `path`; -1 when it does not exist.
int Mode(const QString& path)
{
    // The mask drops the file type bits, so a regular file's 0100600 becomes 0600. The -1 for a
    // missing file matches no expected mode, so a comparison also fails when the file was never
    // made.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Sets the process-wide umask to 022 and puts the old one back on destruction, also when a failed
// ASSERT leaves the test early. Under 022 a file requested with 0666 gets 0644 and a folder
// requested with 0777 gets 0755.
struct UsualUmask {
    UsualUmask() : previous(::umask(022)) {}
    ~UsualUmask() { ::umask(previous); }
    mode_t previous;
};

// Leaves the shared database instance open on return, so the caller must close it. Each call
// inserts another Barn row, also into an existing file. EXPECT is used because ASSERT cannot stand
// in a function that returns a value.
QString MakeDatabase(const QString& file)
{
    auto* db = storage::LumoDatabase::GetInstance(true);
    const test::TestsOwnStatements own;
    EXPECT_TRUE(db->Initialize(file));
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 17, 12)"));
    return file;
}

}  // namespace

TEST(PrivateFileModes, TheProgramsOwnFilesAreTheUsersAloneExportsFollowTheUmask)
{
    // Set before any file is made, because the umask acts at creation.
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString database = MakeDatabase(dir.path() + QStringLiteral("/Vantrel Metering Database.db"));
    // Open: the log and its index are there.
    ASSERT_TRUE(QFileInfo::exists(database + QStringLiteral("-wal")));

    events::HistoryManager history;
    bool ready = false;
    ASSERT_TRUE(history.Connect(dir.path() + QStringLiteral("/Events.sqlite"), [&ready] { ready = true; }));
    // Connect reports through its callback that the history is ready, so the event is added only
    // after that.
    ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
    history.AddTextEvent(QStringLiteral("Trigger email to a@b.example for trigger High"), QStringLiteral("body"));

    QString failure;
    ASSERT_TRUE(maintenance::DatabaseBackup::CopyDatabaseSafely(database, dir.path() + QStringLiteral("/file copy.db"),
                                                                &failure, {}, maintenance::DatabaseBackup::kPagesPerStep))
        << failure.toStdString();
    ASSERT_TRUE(maintenance::DatabaseBackup::CopyDatabaseSafely(database, dir.path() + QStringLiteral("/page copy.db"),
                                                                &failure, {}, -1))
        << failure.toStdString();

    ASSERT_TRUE(core::PrivateFiles::MakeFolder(dir.path() + QStringLiteral("/Documents/Lumo Backups")));
    // The data folder as the program makes it when there is none (the test's own home).
    ASSERT_TRUE(QDir(preferences::AppFolders::ApplicationSupport()).removeRecursively());
    // The folder was removed just above, so this call has to make it anew, and the table below
    // checks the mode it was given.
    const QString dataFolder = preferences::AppFolders::ApplicationSupport();

    auto meters = std::make_shared<test::ExportMeters>();
    meters->Add(1, QStringLiteral("Barn"), 17, QStringLiteral("UTC"));
    // The lookup is installed for the whole program, not for this exporter, so it is taken out
    // again once the export is complete.
    readings::InstallMeterLookup(meters);
    std::vector<std::shared_ptr<readings::MeterData>> list{std::make_shared<readings::MeterData>()};
    list[0]->MeterNumber = 17;
    events::CSVMeterDataExporter exporter;
    const QStringList keys = readings::MeterData::AllKeysTravex();
    exporter.Setup(QStringLiteral("out"), list, keys, keys);
    // The spy is attached before the run starts, so the completion signal cannot be missed.
    QSignalSpy complete(&exporter, &events::MeterDataExporter::Complete);
    exporter.RunToFile(dir.path() + QStringLiteral("/Chosen/Lumo Export 20260310100000/Barn.csv"), true);
    ASSERT_TRUE(test::WaitUntil([&] { return complete.size() > 0; }));
    readings::InstallMeterLookup(nullptr);

    // Private files must be 0600 and private folders 0700, while the export and its folder show
    // plain umask results, 0644 and 0755. Documents, made only on the way to the backup folder, is
    // 0755 too. The modes are read before anything is closed, since SQLite normally deletes the
    // -wal and -shm files when the last connection closes.
    const struct {
        QString path;
        int mode;
    } files[] = {
        {database, 0600},
        {database + QStringLiteral("-wal"), 0600},
        {database + QStringLiteral("-shm"), 0600},
        {dir.path() + QStringLiteral("/Events.sqlite"), 0600},
        {dir.path() + QStringLiteral("/file copy.db"), 0600},
        {dir.path() + QStringLiteral("/page copy.db"), 0600},
        {dir.path() + QStringLiteral("/Documents/Lumo Backups"), 0700},
        {dir.path() + QStringLiteral("/Documents"), 0755},
        {dataFolder, 0700},
        {dir.path() + QStringLiteral("/Chosen/Lumo Export 20260310100000/Barn.csv"), 0644},
        {dir.path() + QStringLiteral("/Chosen/Lumo Export 20260310100000"), 0755},
    };
    for (const auto& file : files)
        EXPECT_EQ(Mode(file.path), file.mode) << file.path.toStdString();
    history.Close();
    storage::LumoDatabase::GetInstance(true)->Close();
}

// A file an earlier release left readable to others is restricted as the program opens it, its
// log and index beside it too; the contents stay.
TEST(PrivateFileModes, AnEarlierReleasesFilesAreRestrictedOnOpening)
{
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString database = MakeDatabase(dir.path() + QStringLiteral("/Vantrel Metering Database.db"));
    // Closing normally removes the log and its index, which is why the loop below changes only the
    // files that exist.
    storage::LumoDatabase::GetInstance(true)->Close();
    for (const QString& file : {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")})
        if (QFileInfo::exists(file))
            ::chmod(QFile::encodeName(file).constData(), 0644);
    // Opens the file again now that it is 0644; this opening has to restrict it, and it brings the
    // log and index back.
    MakeDatabase(database);
    auto rows = storage::LumoDatabase::GetInstance(true)->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM Meter"));
    ASSERT_TRUE(rows);
    EXPECT_GE(rows->FieldAt(1).toLongLong(), 1);  // the first meter is still there
    // With the database open all three files must exist, as a missing one would give -1 instead of
    // 0600.
    for (const QString& file : {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")})
        EXPECT_EQ(Mode(file), 0600) << file.toStdString();
    storage::LumoDatabase::GetInstance(true)->Close();
}
