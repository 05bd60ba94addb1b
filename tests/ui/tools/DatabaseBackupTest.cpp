/*
 * Drives DatabaseBackup against real SQLite files and checks when a backup is due, what the copy
 * holds and which older files go. The fixture gives each test a new settings store, live database
 * and settable clock, and Make joins them to the object under test. The removal callback only
 * records its cutoff, so an invalid date there means that no removal of readings was asked for.
 * Tests plant files of a chosen age, call Backup as one kind of caller, and compare its result
 * with the folder's listing.
 */
#include "ui/tools/DatabaseBackup.h"

#include "app/preferences/ApplicationPreferences.h"
#include "app/preferences/UserDefaults.h"
#include "app/shell/AppPreferences.h"
#include "core/util/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace lumo;
using ui::tools::DatabaseBackup;

namespace {

class BackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings live in the test's own folder, so a schedule or folder stored by one test
        // is not found by the next.
        preferences::ApplicationPreferences::Environment environment;
        environment.userDefaults = std::make_shared<preferences::UserDefaults>(mDir.path() + "/settings.json");
        app::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>(environment));
        QDir().mkpath(Folder());
        mLive = mDir.path() + "/live.db";
        // WAL mode is kept in the file itself, so connections opened later use it too.
        Exec(mLive, "PRAGMA journal_mode=WAL; CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, Value REAL);"
                    "INSERT INTO MeterData(Value) VALUES (1.5), (2.5), (3.5);");
    }
    QString Folder() const { return mDir.path() + "/backups"; }
    // ASSERT needs a void function, so an open connection comes back through keepOpen, and the
    // caller then owns it and must close it. Without keepOpen it is closed here, which for the
    // last connection to a WAL database also moves the WAL into the main file.
    static void Exec(const QString& file, const char* sql, sqlite3** keepOpen = nullptr)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        if (keepOpen)
            *keepOpen = db;
        else
            sqlite3_close(db);
    }
    // Gives -1 when the file cannot be read or has no MeterData table, so a broken copy is not
    // mistaken for an empty one. Opening read-only also keeps a missing file from being created.
    static int Rows(const QString& file)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        int rows = -1;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM MeterData", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }
    void Touch(const QString& name, const QDateTime& modified)
    {
        QFile file(Folder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        // The buffered bytes must be written before the time is set; written at close, they would
        // stamp the file with the present time.
        file.flush();
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The fields are set after construction and so replace what the stored settings gave. Both
    // callbacks capture the fixture: the live path is read at each call, and the object must not
    // outlive the test.
    std::unique_ptr<DatabaseBackup> Make(qint32 schedule, qint32 retain = DatabaseBackup::All)
    {
        auto backup = std::make_unique<DatabaseBackup>(mClock, [this] { return mLive; },
                                                       [this](const QDateTime& cutoff) { mRemovedBefore = cutoff; });
        backup->AutoBackupFolder = Folder();
        backup->AutoBackupSchedule = schedule;
        backup->AutoBackupRetain = retain;
        return backup;
    }
    // Sorted by name with case respected, so expected lists put "notes.txt" after the capitalised
    // names.
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir mDir;
    QString mLive;
    // Starts at the real time, because files written during a test carry real modification times.
    core::ManualClock mClock{QDateTime::currentDateTimeUtc()};
    QDateTime mRemovedBefore;
};

}  // namespace

TEST_F(BackupTest, FirstRunDefaultsAndSettingsRoundTrip)
{
    {
        DatabaseBackup backup(mClock, {}, {});
        EXPECT_EQ(backup.AutoBackupSchedule, DatabaseBackup::Weekly);
        EXPECT_EQ(backup.AutoBackupRetain, DatabaseBackup::All);
        EXPECT_EQ(backup.AutoBackupRetainTime, 30);
        EXPECT_TRUE(backup.AutoBackupRemoveData);
        EXPECT_EQ(backup.AutoBackupRemoveDataTime, 30);
        EXPECT_TRUE(backup.AutoBackupFolder.endsWith("/Lumo Backups"));
        EXPECT_TRUE(QFileInfo(backup.AutoBackupFolder).isDir());
        backup.AutoBackupSchedule = DatabaseBackup::Monthly;
        backup.AutoBackupFolder = Folder();
    }
    // The first object is gone by now, so the changed values can only come from the stored
    // settings.
    DatabaseBackup again(mClock, {}, {});
    EXPECT_EQ(again.AutoBackupSchedule, DatabaseBackup::Monthly);
    EXPECT_EQ(again.AutoBackupFolder, Folder());
}

TEST_F(BackupTest, OnlineCopyHoldsUncheckpointedWalDataAndOnlyTheDueCallerBacksUp)
{
    sqlite3* writer = nullptr;  // keeps the WAL un-checkpointed while the backup runs
    // SetUp's three rows are in the main file, while this fourth stays in the WAL as long as the
    // writer is open. A plain copy of the main file would count 3; the backup must count 4.
    Exec(mLive, "PRAGMA wal_autocheckpoint=0; INSERT INTO MeterData(Value) VALUES (4.5);", &writer);
    auto backup = Make(DatabaseBackup::AtStartup);
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Quit));
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Timer));
    ASSERT_TRUE(backup->Backup(DatabaseBackup::Startup));
    sqlite3_close(writer);
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0], DatabaseBackup::BackupFileName(mClock.Now().toLocalTime()));
    EXPECT_EQ(Rows(Folder() + "/" + files[0]), 4);
    // Make leaves the removal settings at their defaults, so the cutoff is 30 days, or 2,592,000
    // seconds, before the clock's time.
    EXPECT_EQ(mRemovedBefore, mClock.Now().toUTC().addSecs(-30 * 86400));
    // The same second again: the name is taken, nothing is overwritten.
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
    backup->AutoBackupSchedule = DatabaseBackup::Never;
    // Five seconds on, the file name is free again, so only the Never schedule can cause the
    // refusal.
    mClock.AdvanceSeconds(5);
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
}

TEST_F(BackupTest, TimedSchedulesFollowTheNewestBackupsAge)
{
    struct Case {
        qint32 schedule;
        QDateTime last;
        qint64 ageSeconds;
        bool due;
    };
    const QDateTime feb10(QDate(2025, 2, 10), QTime(12, 0));
    const QDateTime jan10(QDate(2025, 1, 10), QTime(12, 0));
    // Weekly and Daily turn due at exactly 7 and 1 times 86,400 seconds. Monthly follows the
    // calendar: 28 days after 10 February 2025 is 10 March, due; 30 days after 10 January is 9
    // February, not due; one day more is.
    const Case cases[] = {
        {DatabaseBackup::Weekly, {}, 604'799, false},      {DatabaseBackup::Weekly, {}, 604'800, true},
        {DatabaseBackup::Daily, {}, 86'399, false},        {DatabaseBackup::Daily, {}, 86'400, true},
        {DatabaseBackup::Monthly, feb10, 28 * 86'400, true}, {DatabaseBackup::Monthly, jan10, 30 * 86'400, false},
        {DatabaseBackup::Monthly, jan10, 31 * 86'400, true},
    };
    for (const Case& c : cases) {
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        const QDateTime last = c.last.isValid() ? c.last : QDateTime(QDate(2025, 6, 1), QTime(8, 0));
        // The date in the name differs from the modification time, and the age is counted from the
        // latter: by its name this file would be due in every row that uses the June default.
        Touch("Lumo Backup 20250101-000000.db", last);
        mClock.SetNow(last.toUTC().addSecs(c.ageSeconds));
        auto backup = Make(c.schedule);
        EXPECT_EQ(backup->Backup(DatabaseBackup::Timer), c.due) << c.schedule << " " << c.ageSeconds;
        EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
    }
}

TEST_F(BackupTest, NewestOnlyDeletesOnlyOlderBackupsNeverOtherDatabases)
{
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    Touch("Lumo Backup 20240101-000000.db", old);
    Touch("Lumo Backup 20240102-000000.db", old);
    Touch("Exported Database.db", old);
    Touch("notes.txt", old);
    mLive = Folder() + "/Vantrel Metering Database.db";  // the live database inside the backup folder
    Exec(mLive, "CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, Value REAL); INSERT INTO MeterData(Value) VALUES (1);");
    QFile liveFile(mLive);
    // ReadWrite keeps the contents; WriteOnly alone would empty the database.
    ASSERT_TRUE(liveFile.open(QIODevice::ReadWrite));
    // As old as the planted backups, so a fresh date cannot be what saves the live database from
    // deletion.
    ASSERT_TRUE(liveFile.setFileTime(old, QFileDevice::FileModificationTime));
    liveFile.close();
    auto backup = Make(DatabaseBackup::AtQuit, DatabaseBackup::NewestOnly);
    ASSERT_TRUE(backup->Backup(DatabaseBackup::Quit));
    EXPECT_EQ(Files(), (QStringList{"Exported Database.db", DatabaseBackup::BackupFileName(mClock.Now().toLocalTime()),
                                    "Vantrel Metering Database.db", "notes.txt"}));
}

TEST_F(BackupTest, LastDaysKeepsRecentBackups)
{
    const QDateTime now = mClock.Now().toLocalTime();
    // The limit is the default 30 days, so 40 days goes and 10 stays. Both names are dated 2024,
    // so judging by name would delete both.
    Touch("Lumo Backup 20240101-000000.db", now.addDays(-40));
    Touch("Lumo Backup 20240102-000000.db", now.addDays(-10));
    auto backup = Make(DatabaseBackup::AtStartup, DatabaseBackup::LastDays);
    ASSERT_TRUE(backup->Backup(DatabaseBackup::Startup));
    EXPECT_EQ(Files(), (QStringList{"Lumo Backup 20240102-000000.db", DatabaseBackup::BackupFileName(now)}));
}

TEST_F(BackupTest, FailedCopyDeletesNothingAndRemovesNoReadings)
{
    Touch("Lumo Backup 20240101-000000.db", QDateTime::currentDateTime().addDays(-3));
    QFile garbage(mLive);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write(QByteArray(8192, 'x'));  // not a database
    garbage.close();
    // A WAL left beside the file could still supply valid pages and let the copy succeed.
    QFile::remove(mLive + "-wal");
    QFile::remove(mLive + "-shm");
    auto backup = Make(DatabaseBackup::AtStartup, DatabaseBackup::NewestOnly);
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
    // The listing also shows that no partial copy stays behind.
    EXPECT_EQ(Files(), QStringList{"Lumo Backup 20240101-000000.db"});
    EXPECT_FALSE(mRemovedBefore.isValid());
}

// With no backup yet, the timed schedule waits one full period from its first check before the
// first backup (which also removes old readings from the live database), not one hour.
TEST_F(BackupTest, FirstTimedBackupComesOneFullPeriodAfterTheFirstCheck)
{
    mClock.SetNow(QDateTime(QDate(2025, 6, 2), QTime(9, 0), Qt::UTC));
    {
        auto backup = Make(DatabaseBackup::Weekly);
        EXPECT_FALSE(backup->Backup(DatabaseBackup::Timer));  // the first start's hourly check
        mClock.AdvanceSeconds(3600);
        EXPECT_FALSE(backup->Backup(DatabaseBackup::Timer));
    }
    // The first check is remembered across a restart.
    mClock.AdvanceSeconds(604'800 - 3600 - 1);
    // The clock stands 3,600 + 601,199 = 604,799 seconds after the first check, one second short
    // of a week. This new object can know of that check only from what was stored.
    auto backup = Make(DatabaseBackup::Weekly);
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Timer));
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_FALSE(mRemovedBefore.isValid()) << "no reading leaves the live database before a backup is due";
    mClock.AdvanceSeconds(1);
    ASSERT_TRUE(backup->Backup(DatabaseBackup::Timer));
    EXPECT_EQ(Files().size(), 1);
    EXPECT_TRUE(mRemovedBefore.isValid());
}

// The default backup folder is made when it (or the Documents folder) is missing, also when it
// was removed after the start.
TEST_F(BackupTest, DefaultFolderIsMadeWhenMissing)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir(documents).removeRecursively();
    // Built directly, since Make would replace the default folder. The removal callback is empty,
    // and the backup below must still succeed.
    DatabaseBackup backup(mClock, [this] { return mLive; }, {});
    const QString folder = documents + "/Lumo Backups";
    EXPECT_EQ(backup.AutoBackupFolder, folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    QDir(documents).removeRecursively();
    backup.AutoBackupSchedule = DatabaseBackup::AtStartup;
    ASSERT_TRUE(backup.Backup(DatabaseBackup::Startup));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}
