#include "maintenance/DatabaseBackup.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/NotificationReceiver.h"
#include "core/util/Clock.h"
#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/UserDefaults.h"
#include "storage/BackupState.h"

#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/SpawnedProgram.h"
#include "support/StatementSteps.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestStop.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace lumo;
using maintenance::DatabaseBackup;

namespace {

class BackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        preferences::ApplicationPreferences::Environment environment;
        environment.userDefaults = std::make_shared<preferences::UserDefaults>(mDir.path() + "/settings.json");
        preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>(environment));
        QDir().mkpath(Folder());
        mLive = mDir.path() + "/live.db";
        Exec(mLive, "PRAGMA journal_mode=WAL; CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, Value REAL);"
                    "INSERT INTO MeterData(Value) VALUES (1.5), (2.5), (3.5);");
    }
    QString Folder() const { return mDir.path() + "/backups"; }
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
        file.flush();
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    std::unique_ptr<DatabaseBackup> Make(qint32 schedule, qint32 retain = DatabaseBackup::All)
    {
        auto backup = std::make_unique<DatabaseBackup>(
            mClock, [this] { return mLive; },
            [this](const QDateTime& cutoff, const core::WorkStop&) { mRemovedBefore = cutoff; });
        backup->AutoBackupFolder = Folder();
        backup->AutoBackupSchedule = schedule;
        backup->AutoBackupRetain = retain;
        return backup;
    }
    QStringList Files() const { return QDir(Folder()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir mDir;
    QString mLive;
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
    DatabaseBackup again(mClock, {}, {});
    EXPECT_EQ(again.AutoBackupSchedule, DatabaseBackup::Monthly);
    EXPECT_EQ(again.AutoBackupFolder, Folder());
}

TEST_F(BackupTest, OnlineCopyHoldsUncheckpointedWalDataAndOnlyTheDueCallerBacksUp)
{
    sqlite3* writer = nullptr;  // keeps the WAL un-checkpointed while the backup runs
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
    EXPECT_EQ(mRemovedBefore, mClock.Now().toUTC().addSecs(-30 * 86400));
    // The same second again: the name is taken, nothing is overwritten.
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
    backup->AutoBackupSchedule = DatabaseBackup::Never;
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
    ASSERT_TRUE(liveFile.open(QIODevice::ReadWrite));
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
    QFile::remove(mLive + "-wal");
    QFile::remove(mLive + "-shm");
    auto backup = Make(DatabaseBackup::AtStartup, DatabaseBackup::NewestOnly);
    test::Dialogs().ExpectMessage("Database backup failed");
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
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
    DatabaseBackup backup(mClock, [this] { return mLive; }, {});
    const QString folder = documents + "/Lumo Backups";
    EXPECT_EQ(backup.AutoBackupFolder, folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    QDir(documents).removeRecursively();
    backup.AutoBackupSchedule = DatabaseBackup::AtStartup;
    ASSERT_TRUE(backup.Backup(DatabaseBackup::Startup));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

namespace {

// Records the notifications of one name posted while it lives.
class NotificationRecorder final : public core::NotificationReceiver {
public:
    explicit NotificationRecorder(const QString& name) { core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, name); }
    ~NotificationRecorder() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        mPosted.push_back(notification.Name());
        mLast = std::make_shared<core::Notification>(notification);
    }
    std::vector<QString> mPosted;
    std::shared_ptr<core::Notification> mLast;
};

// Files may grow no larger than `bytes` while it lives, as on a disk that is full: a longer
// write fails (EFBIG) instead of ending the process.
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &mPrevious);
        rlimit limit = mPrevious;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &mPrevious);
        std::signal(SIGXFSZ, mPreviousHandler);
    }

private:
    rlimit mPrevious{};
    void (*mPreviousHandler)(int) = nullptr;
};

// Fills MeterData with `rows` readings of about 200 bytes each.
void Fill(const QString& file, int rows)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           QByteArray::number(rows) +
                           ") INSERT INTO MeterData(Value) SELECT i FROM n;"
                           "CREATE TABLE IF NOT EXISTS Pad(Id INTEGER PRIMARY KEY, Text TEXT);"
                           "INSERT INTO Pad(Text) SELECT printf('%.200c', 'p') FROM MeterData;";
    ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

QString Text(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    QString text;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

}  // namespace

// A full disk during the hourly backup: the user is told once (a line in the activity log and a
// message), no reading leaves the live database, no older backup is deleted and no partial file
// stays behind.
TEST_F(BackupTest, AFailedBackgroundBackupIsToldOnceAndRemovesNothing)
{
    test::TestApplication app;
    Fill(mLive, 20000);
    Touch("Lumo Backup 20240101-000000.db", QDateTime::currentDateTime().addDays(-8));
    auto backup = Make(DatabaseBackup::Weekly, DatabaseBackup::NewestOnly);
    NotificationRecorder activity(core::NotificationNames::Notification_DatabaseBackup_Failed);
    test::Dialogs().ExpectMessage("No readings were removed from the database");
    std::optional<DatabaseBackup::Outcome> outcome;
    QObject context;
    const auto ended = [&](const core::Work<DatabaseBackup::Outcome>& work) {
        ASSERT_TRUE(work.IsValid());
        work.WhenEnded(&context, [&outcome, work] {
            if (work.Succeeded())
                outcome = work.Result();
        });
    };
    {
        const FileSizeLimit full(256 * 1024);
        ended(backup->Start(DatabaseBackup::Timer));
        ASSERT_TRUE(test::WaitUntil([&] { return outcome.has_value(); }));
    }
    EXPECT_EQ(outcome->kind, DatabaseBackup::Outcome::Failed);
    EXPECT_EQ(test::Dialogs().Shown().size(), 1);
    EXPECT_TRUE(test::Dialogs().Shown().value(0).startsWith("Database backup failed\n"));
    EXPECT_TRUE(test::Dialogs().Shown().value(0).contains(outcome->file));
    ASSERT_EQ(activity.mPosted.size(), 1u);
    // The activity log's line for it is in the activity log's own table of messages.
    ASSERT_TRUE(activity.mLast->Data());
    EXPECT_EQ(*activity.mLast->Data(), (QVariantList{outcome->file, outcome->error}));
    EXPECT_FALSE(mRemovedBefore.isValid());
    EXPECT_EQ(Files(), QStringList{"Lumo Backup 20240101-000000.db"});
    EXPECT_FALSE(storage::BackupState::BackingUp());

    // With room again, the next check makes the backup.
    outcome.reset();
    ended(backup->Start(DatabaseBackup::Timer));
    ASSERT_TRUE(test::WaitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->kind, DatabaseBackup::Outcome::Made);
    EXPECT_EQ(Rows(outcome->file), 20003);
    EXPECT_EQ(activity.mPosted.size(), 1u);
}

// Quitting while the hourly backup waits for the database: the backup stops, leaves no file
// (whole or partial) and removes nothing; the live database is untouched. The quit path's stop of
// the long work stops it as StopBackup does: it is a work of the carrier.
TEST_F(BackupTest, StoppingABackgroundBackupLeavesNoFileAndTheLiveDatabaseWhole)
{
    test::TestApplication app;
    Touch("Lumo Backup 20240101-000000.db", QDateTime::currentDateTime().addDays(-8));
    sqlite3* holder = nullptr;
    Exec(mLive, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO MeterData(Value) VALUES (9);", &holder);
    auto backup = Make(DatabaseBackup::Weekly, DatabaseBackup::NewestOnly);
    for (const bool quitPath : {false, true}) {
        SCOPED_TRACE(quitPath ? "the quit path's stop of the long work" : "StopBackup");
        const auto work = backup->Start(DatabaseBackup::Timer);
        ASSERT_TRUE(work.IsValid());
        EXPECT_TRUE(backup->BackgroundBackupRunning());
        EXPECT_FALSE(backup->Start(DatabaseBackup::Timer).IsValid()) << "one backup at a time";
        ASSERT_TRUE(test::WaitUntil([] { return storage::BackupState::BackingUp(); }));
        if (quitPath)
            EXPECT_TRUE(core::WorkCarrier::StopAll(60000));
        else
            backup->StopBackup();
        EXPECT_FALSE(backup->BackgroundBackupRunning());
        EXPECT_FALSE(work.IsRunning());
        EXPECT_TRUE(work.IsCancelled());
        EXPECT_FALSE(storage::BackupState::BackingUp());
        EXPECT_EQ(Files(), QStringList{"Lumo Backup 20240101-000000.db"});
    }
    EXPECT_FALSE(mRemovedBefore.isValid());
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_EQ(Rows(mLive), 4);
    EXPECT_EQ(Text(mLive, "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(test::Dialogs().Shown().isEmpty());
}

// A quit (or SIGTERM, which quits the same way) while the hourly backup removes old readings
// stops that removal rather than waiting for all of it: the removal is asked to stop, and the
// quit's own backup goes on at once.
TEST_F(BackupTest, AQuitDuringTheHourlyBackupsRemovalStopsIt)
{
    test::TestApplication app;
    Touch("Lumo Backup 20240101-000000.db", QDateTime::currentDateTime().addDays(-8));
    std::mutex mutex;
    std::condition_variable changed;
    bool removing = false;
    bool askedToStop = false;
    bool released = false;  // the test's own way out, should the stop never come
    auto backup = std::make_unique<DatabaseBackup>(
        mClock, [this] { return mLive; },
        [&](const QDateTime&, const core::WorkStop& stop) {
            std::unique_lock lock(mutex);
            removing = true;
            changed.notify_all();
            // A removal of many steps, each asking whether to stop, that ends only when told.
            while (!released && !(askedToStop = stop.IsCancelled()))
                changed.wait_for(lock, std::chrono::milliseconds(1));
        });
    backup->AutoBackupFolder = Folder();
    backup->AutoBackupSchedule = DatabaseBackup::Weekly;
    const auto hourly = backup->Start(DatabaseBackup::Timer);
    ASSERT_TRUE(hourly.IsValid());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return removing; }));
    }
    auto quit = std::async(std::launch::async, [&] { return backup->Backup(DatabaseBackup::Quit); });
    const bool quitGoesOn = quit.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    EXPECT_FALSE(quit.get()) << "no backup is due at quit";
    EXPECT_TRUE(quitGoesOn) << "the quit waited for the whole removal";
    EXPECT_TRUE(askedToStop);
    EXPECT_FALSE(backup->BackgroundBackupRunning());
    EXPECT_TRUE(hourly.IsCancelled());
    // The copy was made before the stop came: it stays, whole.
    QStringList made = Files().filter(QRegularExpression("^Lumo Backup \\d{8}-\\d{6}\\.db$"));
    made.removeAll("Lumo Backup 20240101-000000.db");
    ASSERT_EQ(made.size(), 1) << Files().join(", ").toStdString();
    EXPECT_EQ(Rows(Folder() + "/" + made.first()), 3);
    EXPECT_TRUE(test::Dialogs().Shown().isEmpty());
}

// With the log written into the file the copy is the file's bytes, marked as a database with a
// rollback journal: a self-contained file that opens without a log beside it and holds every
// reading, while the live file keeps its log.
TEST_F(BackupTest, ALiveFileWithItsLogWrittenBackIsCopiedAsOneSelfContainedFile)
{
    sqlite3* live = nullptr;  // the program's connection stays open, as while it runs
    Exec(mLive, "INSERT INTO MeterData(Value) VALUES (4.5); PRAGMA wal_checkpoint(TRUNCATE);", &live);
    const QString copy = Folder() + "/copy.db";
    QString error;
    ASSERT_TRUE(DatabaseBackup::CopyDatabaseSafely(mLive, copy, &error)) << error.toStdString();
    sqlite3_close(live);
    auto formatBytes = [](const QString& file) {
        QFile database(file);
        return database.open(QIODevice::ReadOnly) ? database.read(20).mid(18, 2) : QByteArray();
    };
    EXPECT_EQ(formatBytes(copy), QByteArray("\x01\x01", 2)) << "a rollback journal";
    EXPECT_EQ(formatBytes(mLive), QByteArray("\x02\x02", 2)) << "the live file keeps its log";
    EXPECT_EQ(Text(copy, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(Text(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Rows(copy), 4);
    EXPECT_FALSE(QFileInfo::exists(copy + "-wal"));
    EXPECT_EQ(QDir(Folder()).entryList({".copy.db.lumo-*"}, QDir::Files | QDir::Hidden), QStringList())
        << "no temporary copy left";
    EXPECT_EQ(Rows(mLive), 4);
}

// The copy makes its file once, for its owner alone whatever the umask, and writes it as it was
// made: a file opened again (and cut to nothing) after it was made has its writeback forced at
// its close, and the copy then waits for the disk. Both ways of copying: the file's bytes (the
// log all written back) and page by page.
TEST_F(BackupTest, TheCopyMakesItsFileOnceForItsOwnerAloneAndWritesItAsItWasMade)
{
    const mode_t umask = ::umask(0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes are watched too: two opens in a row with nothing between are told as one.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(Folder()).constData(), IN_OPEN | IN_CREATE | IN_CLOSE), 0);
    // The events of the folder so far: each file's opens and creations.
    const auto events = [watch] {
        std::map<QString, std::pair<int, int>> seen;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                auto& counts = seen[QString::fromUtf8(event->len > 0 ? event->name : "")];
                counts.first += (event->mask & IN_OPEN) ? 1 : 0;
                counts.second += (event->mask & IN_CREATE) ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    };
    const struct {
        const char* name;
        int pagesPerStep;
        int opens;  // of the temporary copy: the copy's own, and the engine's for a page copy
    } cases[] = {{"bytes.db", DatabaseBackup::kPagesPerStep, 1}, {"pages.db", -1, 2}};
    for (const auto& copy : cases) {
        SCOPED_TRACE(copy.name);
        Exec(mLive, "INSERT INTO MeterData(Value) VALUES (4.5); PRAGMA wal_checkpoint(TRUNCATE);");
        const QString target = Folder() + "/" + copy.name;
        // The copy's temporary file has a random part in its name: the one there while it copies.
        QString partial;
        int modeWhileWritten = -1;
        QString error;
        ASSERT_TRUE(DatabaseBackup::CopyDatabaseSafely(
            mLive, target, &error,
            {core::WorkStop::Never(),
             [&](double) {
                 struct stat info {};
                 const QStringList made =
                     QDir(Folder()).entryList({QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden);
                 if (modeWhileWritten < 0 && made.size() == 1) {
                     partial = Folder() + "/" + made.first();
                     if (::stat(QFile::encodeName(partial).constData(), &info) == 0)
                         modeWhileWritten = int(info.st_mode & 07777);
                 }
             }},
            copy.pagesPerStep))
            << error.toStdString();
        EXPECT_EQ(modeWhileWritten, 0600);
        EXPECT_EQ(QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner |
                                                     QFile::WriteOwner),
                  QFileDevice::Permissions());
        const auto seen = events();
        const QString partialName = QFileInfo(partial).fileName();
        ASSERT_TRUE(seen.count(partialName));
        EXPECT_EQ(seen.at(partialName).second, 1) << "made once";
        EXPECT_EQ(seen.at(partialName).first, copy.opens) << "opened once by the copy";
        EXPECT_EQ(Rows(target), Rows(mLive));
        EXPECT_EQ(Text(target, "PRAGMA integrity_check"), "ok");
    }
    ::close(watch);
    ::umask(umask);
}

// A copy's file that its caller made beforehand is taken as made by the copy: a file open to the
// group and others is its owner's alone once copied into, and a link in its place (to a user's
// file) is refused and never followed, the user's file left as it was. Both ways of copying.
TEST_F(BackupTest, ACopyTargetMadeBeforehandIsTheOwnersAloneAndALinkIsNotFollowed)
{
    for (const int pagesPerStep : {DatabaseBackup::kPagesPerStep, -1}) {
        SCOPED_TRACE(pagesPerStep);
        const QString made = Folder() + "/made.db";
        QFile::remove(made);
        {
            QFile file(made);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("made beforehand");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0644), 0);
        QString error;
        ASSERT_TRUE(DatabaseBackup::CopyDatabase(mLive, made, &error, {}, pagesPerStep)) << error.toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(int(info.st_mode & 07777), 0600);
        EXPECT_EQ(Rows(made), Rows(mLive));

        const QString users = mDir.path() + "/users.txt";
        const QString link = Folder() + "/link.db";
        QFile::remove(link);
        {
            QFile file(users);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("the user's");
        }
        ASSERT_TRUE(QFile::link(users, link));
        error.clear();
        EXPECT_FALSE(DatabaseBackup::CopyDatabase(mLive, link, &error, {}, pagesPerStep));
        EXPECT_FALSE(error.isEmpty());
        QFile file(users);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "the user's");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

// A write that the disk takes only in part sets no errno of its own: the copy tells the full disk,
// never what an earlier call left in errno (the kernel copy's "Invalid cross-device link" from a
// database on another file system). The copy's file goes.
TEST_F(BackupTest, AShortWriteOfTheCopyIsToldAsTheFullDisk)
{
    Exec(mLive, "CREATE TABLE Filler(Bytes BLOB); INSERT INTO Filler VALUES (randomblob(3000000));"
                "PRAGMA wal_checkpoint(TRUNCATE);");
    const QString folder = mDir.path() + "/small";
    test::SmallDisk disk(folder, 2);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    // Room that is no whole number of the copy's writes: the write that meets the end is short.
    {
        QFile filler(folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_EQ(filler.write(QByteArray(300 * 1024 + 512, 'f')), 300 * 1024 + 512);
    }
    QString error;
    EXPECT_FALSE(DatabaseBackup::CopyDatabaseSafely(mLive, folder + "/backup.db", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("cross-device"))) << error.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
}

// Readings saved by another connection during the copy, each written back into the file at once:
// the copy ends (it does not start over at each write), holds exactly the readings committed when
// it began, passes the integrity check and is a file of its own (no write-ahead log). Both ways of
// copying: the file's bytes (the log was all written back when the copy began) and page by page
// (a reader of an older snapshot kept part of the log from the file).
TEST_F(BackupTest, CopyHoldsExactlyTheReadingsOfItsStartWhileReadingsAreSaved)
{
    // Rows of about 220 bytes: the table fills the file, so its last pages are copied last.
    Exec(mLive, "ALTER TABLE MeterData ADD COLUMN Note TEXT;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
                " INSERT INTO MeterData(Value, Note) SELECT i, printf('%.200c', 'n') FROM n;"
                "PRAGMA wal_checkpoint(TRUNCATE);");
    for (const bool olderReader : {false, true}) {
        SCOPED_TRACE(olderReader ? "page by page" : "the file's bytes");
        sqlite3* reader = nullptr;
        if (olderReader) {
            Exec(mLive, "BEGIN; SELECT count(*) FROM MeterData;", &reader);
            Exec(mLive, "INSERT INTO MeterData(Value) VALUES (-2);");
        }
        std::atomic<bool> copying{true};
        std::atomic<bool> saving{false};
        std::atomic<int> savedDuring{0};
        std::thread writer([&] {
            sqlite3* db = nullptr;
            sqlite3_open(mLive.toUtf8().constData(), &db);
            sqlite3_busy_timeout(db, 5000);
            sqlite3_exec(db, "PRAGMA wal_autocheckpoint=1;", nullptr, nullptr, nullptr);
            while (copying) {
                if (!saving) {
                    std::this_thread::yield();
                    continue;
                }
                if (sqlite3_exec(db, "INSERT INTO MeterData(Value, Note) VALUES (-1, printf('%.200c', 'w'));",
                                 nullptr, nullptr, nullptr) == SQLITE_OK)
                    ++savedDuring;
            }
            sqlite3_close(db);
        });
        const int committedAtStart = Rows(mLive);
        const QString copy = Folder() + "/copy.db";
        QString error;
        int steps = 0;
        bool stalled = false;
        // A copy that starts over at each write never ends.
        const test::TestStop stop([&] { return steps > 1000 || stalled; });
        const bool ok = DatabaseBackup::CopyDatabaseSafely(
            mLive, copy, &error,
            {stop,
             [&](double) {
                 if (++steps > 1000)
                     return;
                 saving = true;
                 const int goal = savedDuring + 20; // readings are saved between the steps
                 stalled = !test::WaitUntil([&] { return savedDuring >= goal; });
             }},
            256);
        copying = false;
        writer.join();
        sqlite3_close(reader);
        ASSERT_TRUE(ok) << error.toStdString();
        EXPECT_GE(steps, 10);
        EXPECT_EQ(Rows(copy), committedAtStart);
        EXPECT_GE(Rows(mLive), committedAtStart + 20 * (steps - 1));
        EXPECT_EQ(Text(copy, "PRAGMA integrity_check").toStdString(), "ok");
        EXPECT_EQ(Text(copy, "PRAGMA journal_mode").toStdString(), "delete");
        EXPECT_FALSE(QFileInfo::exists(copy + "-wal"));
        QFile::remove(copy);
        Exec(mLive, "PRAGMA wal_checkpoint(TRUNCATE);");
    }
}

// A commit from another connection in the gap between the copy's write-back of the log and the
// begin of its read transaction: the file no longer is the snapshot the transaction reads, so the
// copy goes page by page and holds exactly the readings of that snapshot, the gap's commit too.
TEST_F(BackupTest, ACommitBetweenTheWriteBackAndTheCopysTransactionIsInTheCopy)
{
    sqlite3* live = nullptr;  // the program's connection stays open, as while it runs
    Exec(mLive, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
                " INSERT INTO MeterData(Value) SELECT i FROM n; PRAGMA wal_checkpoint(TRUNCATE);",
                &live);
    std::atomic<bool> committed{false};
    std::atomic<bool> inHook{false};
    int rowsAtTheCopysStart = -1;
    {
        const test::StatementSteps gap(
            mLive, [](const QByteArray&) {}, 1000000,
            [&](const QByteArray& statement) {
                if (!statement.startsWith("BEGIN") || committed || inHook.exchange(true))
                    return;
                sqlite3* other = nullptr;
                sqlite3_open(mLive.toUtf8().constData(), &other);
                sqlite3_exec(other, "INSERT INTO MeterData(Value) VALUES (-7), (-8);", nullptr, nullptr, nullptr);
                sqlite3_close(other);
                committed = true;
                inHook = false;
            });
        const QString copy = Folder() + "/gap.db";
        QString error;
        ASSERT_TRUE(DatabaseBackup::CopyDatabaseSafely(mLive, copy, &error)) << error.toStdString();
        ASSERT_TRUE(committed) << "the hook ran in the gap";
        rowsAtTheCopysStart = Rows(copy);
        EXPECT_EQ(Text(copy, "PRAGMA integrity_check"), "ok");
    }
    sqlite3_close(live);
    EXPECT_EQ(rowsAtTheCopysStart, 3 + 5000 + 2);
    EXPECT_EQ(Rows(mLive), 3 + 5000 + 2);
}

// The copy is on the disk before anything that only it then holds goes: the flush of the new
// backup comes before the removal of old readings and of older backups, and a backup that removes
// nothing needs none. A failed flush removes nothing and is told.
TEST_F(BackupTest, TheCopyIsFlushedBeforeReadingsOrOlderBackupsAreRemoved)
{
    struct Case {
        bool removeData;
        qint32 retain;
        QString flushError;
        QStringList expected;
    };
    const QString made = DatabaseBackup::BackupFileName(mClock.Now().toLocalTime());
    const QString flushed = "flush " + made + " of 3 readings (older backup there)";
    const Case cases[] = {
        {true, DatabaseBackup::All, {}, {flushed, "remove readings (older backup there)"}},
        {false, DatabaseBackup::NewestOnly, {}, {flushed}},
        {true, DatabaseBackup::NewestOnly, {}, {flushed, "remove readings (older backup there)"}},
        {false, DatabaseBackup::All, {}, {}},
        {true, DatabaseBackup::NewestOnly, "Input/output error", {flushed}},
    };
    const QString older = "Lumo Backup 20240101-000000.db";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.removeData << " " << c.retain << " " << c.flushError.toStdString());
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        Touch(older, QDateTime::currentDateTime().addDays(-3));
        QStringList events;
        const auto olderThere = [&] {
            return QFileInfo::exists(Folder() + "/" + older) ? QString(" (older backup there)") : QString();
        };
        auto backup = std::make_unique<DatabaseBackup>(
            mClock, [this] { return mLive; },
            [&](const QDateTime&, const core::WorkStop&) {
                events << "remove readings" + olderThere();
            });
        backup->AutoBackupFolder = Folder();
        backup->AutoBackupSchedule = DatabaseBackup::AtQuit;
        backup->AutoBackupRetain = c.retain;
        backup->AutoBackupRemoveData = c.removeData;
        backup->SetFlush([&](const QString& file) {
            events << QString("flush %1 of %2 readings").arg(QFileInfo(file).fileName()).arg(Rows(file)) +
                          olderThere();
            return c.flushError;
        });
        if (!c.flushError.isEmpty())
            test::Dialogs().ExpectMessage("Database backup failed");
        EXPECT_EQ(backup->Backup(DatabaseBackup::Quit), c.flushError.isEmpty());
        EXPECT_EQ(events.join('\n').toStdString(), c.expected.join('\n').toStdString());
        const bool olderGoes = c.retain == DatabaseBackup::NewestOnly && c.flushError.isEmpty();
        EXPECT_EQ(QFileInfo::exists(Folder() + "/" + older), !olderGoes);
    }
}

// Every backup of the object stops at a quit: the start-up backup, a step of its task's work on
// the carrier, when the quit path stops the long work (the work's stop is the backup's), and the
// quit backup when its own stop is asked for. A stopped copy leaves no file, whole or partial, removes nothing and
// is not told as a failure.
TEST_F(BackupTest, AQuitStopsTheStartupAndTheQuitBackup)
{
    for (const qint64 from : {DatabaseBackup::Startup, DatabaseBackup::Quit}) {
        SCOPED_TRACE(from);
        QDir(Folder()).removeRecursively();
        QDir().mkpath(Folder());
        Touch("Lumo Backup 20240101-000000.db", QDateTime::currentDateTime().addDays(-8));
        mRemovedBefore = {};
        sqlite3* holder = nullptr; // the copy waits for the database meanwhile
        Exec(mLive,
             "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO MeterData(Value) VALUES (9);",
             &holder);
        auto backup =
            Make(from == DatabaseBackup::Startup ? DatabaseBackup::AtStartup : DatabaseBackup::AtQuit,
                 DatabaseBackup::NewestOnly);
        std::atomic<bool> made{true};
        QStringList filesAtStop;
        if (from == DatabaseBackup::Startup) {
            const auto startupTask = core::WorkCarrier::Start<void>(
                QStringLiteral("Start-up task"), [&](core::WorkControl& control) { made = backup->Backup(from, control); });
            ASSERT_TRUE(test::WaitUntil([] { return storage::BackupState::BackingUp(); }));
            EXPECT_TRUE(core::WorkCarrier::StopAll(60000));
            // The copy still waits for the holder's lock unless the stop ended it.
            const bool copyingAtStop = storage::BackupState::BackingUp();
            filesAtStop = Files();
            sqlite3_close(holder); // its exclusive lock goes with it
            holder = nullptr;
            EXPECT_FALSE(startupTask.IsRunning());
            EXPECT_FALSE(copyingAtStop) << "the quit path goes on only once the start-up backup has ended";
        } else {
            made = backup->Backup(from, test::TestStop([] { return storage::BackupState::BackingUp(); }));
            filesAtStop = Files();
        }
        sqlite3_close(holder);
        EXPECT_FALSE(made);
        EXPECT_EQ(filesAtStop.join(", ").toStdString(), "Lumo Backup 20240101-000000.db");
        EXPECT_FALSE(mRemovedBefore.isValid());
        EXPECT_TRUE(test::Dialogs().Shown().isEmpty());
    }
}

// The backup "at quit" that a quit ended by a termination did not make, or that was stopped, is
// owed: the next check, from the start or the hour, makes it, once. A schedule of another kind owes
// nothing, and a quit backup that fails is told and not tried again.
TEST_F(BackupTest, AnOwedQuitBackupIsMadeOnceByTheNextCheck)
{
    auto& store = preferences::NativeStore();
    const auto& owed = preferences::NativePreferenceKeys::QuitBackupDue;
    auto backup = Make(DatabaseBackup::AtQuit);
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Timer));
    EXPECT_FALSE(owed.Get(store));
    for (const qint64 from : {DatabaseBackup::Startup, DatabaseBackup::Timer}) {
        SCOPED_TRACE(from);
        backup->DeferQuitBackup();
        EXPECT_TRUE(owed.Get(store));
        const int before = int(Files().size());
        EXPECT_TRUE(backup->Backup(from));
        EXPECT_EQ(Files().size(), before + 1);
        EXPECT_FALSE(owed.Get(store));
        mClock.AdvanceSeconds(5);
        EXPECT_FALSE(backup->Backup(from)) << "made once";
    }
    // Stopped as it begins: still owed.
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Quit, test::TestStop([] { return true; })));
    EXPECT_TRUE(owed.Get(store));
    // Failed (the live file is no database): told, and no longer owed.
    mLive = mDir.path() + "/notes.db";
    QFile notes(mLive);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray(8192, 'n'));
    notes.close();
    test::Dialogs().ExpectMessage("Database backup failed");
    mClock.AdvanceSeconds(5);
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup));
    EXPECT_FALSE(owed.Get(store));
    // Another schedule owes nothing.
    backup->AutoBackupSchedule = DatabaseBackup::Weekly;
    backup->DeferQuitBackup();
    EXPECT_FALSE(owed.Get(store));
}

// A change of the schedule forgets a quit backup owed under the one before, so that a later return
// to "at quit" makes no extra backup; the same schedule chosen again keeps it owed.
TEST_F(BackupTest, AChangeOfTheScheduleForgetsAnOwedQuitBackup)
{
    auto& store = preferences::NativeStore();
    const auto& owed = preferences::NativePreferenceKeys::QuitBackupDue;
    auto backup = Make(DatabaseBackup::AtQuit);
    backup->DeferQuitBackup();
    ASSERT_TRUE(owed.Get(store));
    backup->SetSchedule(DatabaseBackup::AtQuit);
    EXPECT_TRUE(owed.Get(store)) << "the same schedule";
    backup->SetSchedule(DatabaseBackup::Weekly);
    EXPECT_EQ(backup->AutoBackupSchedule, DatabaseBackup::Weekly);
    EXPECT_FALSE(owed.Get(store));
    backup->SetSchedule(DatabaseBackup::AtQuit);
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Startup)) << "an extra backup";
    EXPECT_EQ(Files(), QStringList());
}

// A temporary copy left by a backup that the end of the process cut short is removed at the next
// check, with its journal; nothing else is: not a backup, not another program's or the manual
// backup's temporary file, not a folder or a link, and nothing while another copy runs.
TEST_F(BackupTest, ALeftoverTemporaryCopyIsRemovedAtTheNextCheck)
{
    QTemporaryDir outside;
    const QString target = outside.path() + "/kept.db.partial";
    Touch("Lumo Backup 20240101-000000.db", QDateTime::currentDateTime().addDays(-1));
    const QString copy = QFileInfo(DatabaseBackup::PartialFileName(Folder() + "/Lumo Backup 20240102-000000.db"))
                             .fileName();
    const QStringList ours = {copy, copy + "-journal",
                              ".Lumo Backup 20240103-000000.db.lumo-0123456789abcdef.partial"};
    // Named like a backup's copy without the random part: the user's.
    const QStringList others = {"Lumo Backup 20240102-000000.db.partial",
                                "Lumo Backup 20240102-000000.db.partial-journal",
                                ".Lumo Backup 20240103-000000.db.lumo-0123.partial",
                                "Vantrel Metering Database.db.partial", "Lumo Backup 2024.db.partial",
                                "lumo backup 20240104-000000.DB.partial",
                                "Lumo Backup 20240104-000000.db.partial.old",
                                "Lumo Backup 20240104-000000.partial"};
    for (const QString& name : ours + others)
        Touch(name, QDateTime::currentDateTime().addDays(-1));
    ASSERT_TRUE(QDir(Folder()).mkdir(".Lumo Backup 20240105-000000.db.lumo-00000000000000aa.partial"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(target, Folder() + "/.Lumo Backup 20240106-000000.db.lumo-00000000000000bb.partial"));
    const auto entries = [this] {
        return QDir(Folder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)
            .join(", ")
            .toStdString();
    };
    const std::string before = entries();

    auto backup = Make(DatabaseBackup::Weekly); // not due: the last backup is a day old
    {
        const storage::BackupState::Running manualCopy;
        EXPECT_FALSE(backup->Backup(DatabaseBackup::Timer));
        EXPECT_EQ(entries(), before);
    }
    EXPECT_FALSE(backup->Backup(DatabaseBackup::Timer));
    QStringList left = QString::fromStdString(before).split(", ");
    for (const QString& name : ours)
        left.removeAll(name);
    EXPECT_EQ(entries(), left.join(", ").toStdString());
    EXPECT_TRUE(QFileInfo::exists(target));
}

// The child of the test below: a manual backup's copy that waits at its first step until the
// test kills it. Runs only when the test starts it.
TEST(ManualBackupChild, CopiesUntilKilled)
{
    const QString folder = qEnvironmentVariable("LUMO_TEST_KILLED_BACKUP");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by ManualBackupKill only";
    preferences::ApplicationPreferences::Environment environment;
    environment.userDefaults = std::make_shared<preferences::UserDefaults>(folder + "/settings.json");
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>(environment));
    // Beside the window, as the program runs it.
    std::thread copy([&folder] {
        QString error;
        int code = 0;
        DatabaseBackup::CopyManualBackup(folder + "/live.db", folder + "/chosen/backup.db", &error,
                                         {core::WorkStop::Never(),
                                          [&](double) {
                                              QFile marker(folder + "/copying");
                                              marker.open(QIODevice::WriteOnly);
                                              marker.close();
                                              for (;;)
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                          }},
                                         &code);
    });
    copy.join();
}

// A manual backup killed as it copies leaves its hidden temporary copy in the chosen folder; the
// next start removes it (and only it: the user's files of like names stay) and forgets the folder.
TEST_F(BackupTest, AManualBackupKilledMidCopyLeavesNothingAfterTheNextStart)
{
    QDir().mkpath(mDir.path() + "/chosen");
    Exec(mLive, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                " INSERT INTO MeterData(Value) SELECT i FROM n;");
    const QStringList users{"backup.db.partial", "x.partial", ".backup.db.partial"};
    for (const QString& name : users) {
        QFile file(mDir.path() + "/chosen/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's");
    }
    // Started as the other children of the tests are, so that ThreadSanitizer keeps checking
    // this thread after it.
    test::SpawnedProgram child(QFileInfo("/proc/self/exe").symLinkTarget(),
                               {"--gtest_filter=ManualBackupChild.CopiesUntilKilled"},
                               test::SpawnedProgram::Errors::Forwarded,
                               {"LUMO_TEST_KILLED_BACKUP=" + mDir.path()});
    ASSERT_TRUE(child.Started());
    const bool copying = test::WaitUntil([&] { return QFileInfo::exists(mDir.path() + "/copying"); });
    child.Kill();
    child.WaitForExit(lumo::test::kHangGuardMs);
    ASSERT_TRUE(copying);
    const QStringList hidden = QDir(mDir.path() + "/chosen").entryList(QDir::Files | QDir::Hidden);
    QStringList ours;
    for (const QString& name : hidden) {
        if (DatabaseBackup::IsManualPartialFileName(name))
            ours << name;
    }
    ASSERT_EQ(ours.size(), 1) << hidden.join(' ').toStdString();

    // The next start reads the settings the killed run left.
    preferences::ApplicationPreferences::Environment next;
    next.userDefaults = std::make_shared<preferences::UserDefaults>(mDir.path() + "/settings.json");
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>(next));
    // While a manual copy of this process runs (the backup flag held), its clean-up leaves the
    // folder as it is and keeps it recorded: the temporary copy there may be that copy's.
    {
        const storage::BackupState::Running manualCopy;
        DatabaseBackup::RemoveLeftoverManualPartials();
        EXPECT_EQ(QDir(mDir.path() + "/chosen").entryList(QDir::Files | QDir::Hidden), hidden);
        EXPECT_EQ(preferences::NativeStore()
                      .Value(preferences::NativePreferenceKeys::ManualBackupPartialFolder.key)
                      .toString(),
                  mDir.path() + "/chosen");
    }
    DatabaseBackup::RemoveLeftoverManualPartials();
    QStringList left = QDir(mDir.path() + "/chosen").entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected = users;
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(preferences::NativeStore().Value(preferences::NativePreferenceKeys::ManualBackupPartialFolder.key).toString(),
              QString());
}

// A file named like our temporary copy that another user owns is theirs: neither clean-up of the
// backup folders (the scheduled backup's at its check, the manual backup's at the next start)
// takes it, while our own of the same form beside it goes.
TEST_F(BackupTest, TheCleanUpsOfTheBackupFoldersLeaveAnotherOwnersFile)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    const uid_t other = 54321;
    const QString chosen = mDir.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(chosen));
    const std::pair<QString, std::function<void()>> cleanUps[] = {
        {Folder(), [this] { EXPECT_FALSE(Make(DatabaseBackup::Weekly)->Backup(DatabaseBackup::Timer)); }},
        {chosen,
         [&chosen] {
             preferences::NativePreferenceKeys::ManualBackupPartialFolder.Set(preferences::NativeStore(),
                                                                              chosen);
             DatabaseBackup::RemoveLeftoverManualPartials();
         }},
    };
    for (const auto& [folder, cleanUp] : cleanUps) {
        SCOPED_TRACE(folder.toStdString());
        const QString theirs = folder + "/.other.db.lumo-0123456789abcdef.partial";
        const QString ours = folder + "/.mine.db.lumo-fedcba9876543210.partial";
        for (const QString& file : {theirs, ours})
            test::WriteFile(file, "a copy");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), other, other), 0) << std::strerror(errno);
        cleanUp();
        EXPECT_TRUE(QFileInfo::exists(theirs));
        EXPECT_EQ(QFileInfo(theirs).ownerId(), uint(other));
        EXPECT_FALSE(QFileInfo::exists(ours));
    }
}
