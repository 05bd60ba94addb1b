#include "ui/tools/DatabaseInitStartupTask.h"

#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"

#include "maintenance/DatabaseBackup.h"
#include "maintenance/DatabaseRebuild.h"
#include "platform/MemoryTuning.h"
#include "preferences/UserDefaults.h"
#include "storage/BackupState.h"
#include "storage/LumoDatabase.h"
#include "storage/RecordedPaths.h"
#include "storage/migrations/MigrationEnvironment.h"
#include "support/MainThreadPlans.h"
#include "support/ScriptedDialogService.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestStop.h"
#include "ui/tools/DatabaseStartupWindows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace lumo;
using ui::tools::DatabaseInitStartupTask;

namespace {

// The process's resident memory that no file backs: its heap, stacks and anonymous maps.
qint64 AnonymousResidentBytes()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Anonymous:"))
            return line.mid(10).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

void MakeReference(const QString& file)
{
    storage::PersistentDatabase database;
    database.SetDatabaseFile(file);
    ASSERT_TRUE(database.CreateDatabaseFile());
    database.SQLExecute(QStringLiteral("CREATE TABLE t(x INTEGER)"));
    database.Close();
}

// The application database `file`, made as the program makes it, with `readings` readings spread
// over `meters` meter Ids that have no row, in rollback-journal mode, then `more` run on it;
// closed. False when a statement failed.
bool DatabaseWithReadings(const QString& file, int readings, int meters, const QStringList& more = {})
{
    auto* database = storage::LumoDatabase::GetInstance(true);
    const lumo::test::TestsOwnStatements own;
    if (!database->Initialize(file))
        return false;
    const QStringList statements =
        QStringList{
            QStringLiteral("PRAGMA foreign_keys = OFF"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO MeterData (MeterID, MeterNumber, Date, ComputerDate, Firmware) "
                           "SELECT i % %2, i % %2, datetime(1700000000 - i * 60, 'unixepoch'), "
                           "datetime(1700000000 - i * 60, 'unixepoch'), hex(randomblob(16)) FROM n")
                .arg(readings)
                .arg(meters),
            QStringLiteral("PRAGMA journal_mode = DELETE")} +
        more;
    bool ok = true;
    for (const QString& statement : statements) {
        database->SQLExecute(statement);
        ok = ok && !database->Error();
    }
    const auto stored = database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
    ok = ok && stored && stored->FieldAt(1).toLongLong() == readings;
    database->Close();
    return ok;
}

// Overwrites with noise the first page of each b-tree of `file` (not open) that `roots` lists by
// its rootpage column (a query of sqlite_master); false when it lists none.
bool OverwriteRootPages(const QString& file, const char* roots)
{
    QList<qint64> pages;
    qint64 pageSize = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, roots, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        pages << sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    QFile damaged(file);
    if (pages.isEmpty() || pageSize <= 0 || !damaged.open(QIODevice::ReadWrite))
        return false;
    for (const qint64 page : pages) {
        if (page < 2 || !damaged.seek((page - 1) * pageSize) ||
            damaged.write(QByteArray(int(pageSize), '\x5a')) != pageSize)
            return false;
    }
    return true;
}

// Holds the first statement that begins with `prefix` (the optimisation's rebuild of the indexes,
// the clean-up's deletion) on every connection to `file` opened while it lives: it is under way
// (UnderWay) and goes on only once `task` has been cancelled, and then so slowly that it cannot end
// before an interrupt reaches it. So an interrupt that follows the cancel always finds the
// statement running, however busy the machine. Bounded: after two minutes it lets the statement
// run freely.
class HeldStatement final {
public:
    HeldStatement(const QString& file, QByteArray prefix, const core::TaskJVQ& task)
        : mPrefix(std::move(prefix)), mSteps(file, [this, &task](const QByteArray& statement) {
              if (!statement.startsWith(mPrefix) || mGiveUp.hasExpired())
                  return;
              mUnderWay = true;
              while (!task.IsCancelled() && !mGiveUp.hasExpired())
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          })
    {
    }
    bool UnderWay() const { return mUnderWay; }

private:
    const QByteArray mPrefix;
    std::atomic<bool> mUnderWay{false};
    const QDeadlineTimer mGiveUp{120000};
    test::StatementSteps mSteps;  // last: its steps use the fields above
};

// The database of an older release (2.0.2.13) in `folder`, beside the shipped references, with
// what the statements `fill` add; its file.
QString OlderDatabase(const QString& folder, const QStringList& fill = {})
{
    MakeReference(folder + "/timezones.sqlite");
    MakeReference(folder + "/carriers.sqlite");
    const QString file = folder + "/Vantrel Metering Database.db";
    auto* database = storage::LumoDatabase::GetInstance(true);
    const lumo::test::TestsOwnStatements own;
    EXPECT_TRUE(database->Initialize(file));
    for (const QString& statement : fill + QStringList{"UPDATE DatabaseVersion SET Version = '2.0.2.13'"}) {
        database->SQLExecute(statement);
        EXPECT_FALSE(database->Error())
            << statement.toStdString() << ": " << database->ErrorMessage().toStdString();
    }
    database->Close();
    return file;
}

// While it lives, the engine refuses every ATTACH on each connection to `file` opened meanwhile
// ("not authorized"), as it would refuse a file it cannot attach; the connection stays usable.
class RefusedAttaches final {
public:
    explicit RefusedAttaches(const QString& file) : mFile(QFileInfo(file).absoluteFilePath())
    {
        Current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RefusedAttaches::Opened));
    }
    ~RefusedAttaches()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&RefusedAttaches::Opened));
        Current() = nullptr;
    }
    RefusedAttaches(const RefusedAttaches&) = delete;
    RefusedAttaches& operator=(const RefusedAttaches&) = delete;
    // The attaches refused so far.
    int Count() const { return mRefused; }

private:
    static std::atomic<RefusedAttaches*>& Current()
    {
        static std::atomic<RefusedAttaches*> current{nullptr};
        return current;
    }
    static int Opened(sqlite3* db, const char**, const void*)
    {
        RefusedAttaches* self = Current();
        const char* name = sqlite3_db_filename(db, "main");
        if (self && name && QFileInfo(QString::fromUtf8(name)).absoluteFilePath() == self->mFile)
            sqlite3_set_authorizer(db, &RefusedAttaches::Authorize, nullptr);
        return SQLITE_OK;
    }
    // A connection may outlive this object: from then on it refuses nothing.
    static int Authorize(void*, int action, const char*, const char*, const char*, const char*)
    {
        RefusedAttaches* self = Current();
        if (!self || action != SQLITE_ATTACH)
            return SQLITE_OK;
        ++self->mRefused;
        return SQLITE_DENY;
    }

    const QString mFile;
    std::atomic<int> mRefused{0};
};

qint64 RunTask(const QString& databaseFile, const QString& dataFolder)
{
    auto task = core::TaskJVQ::Create<DatabaseInitStartupTask>(databaseFile, dataFolder);
    QSignalSpy done(task.get(), &core::TaskJVQ::PostRun);
    task->Run();
    EXPECT_TRUE(test::WaitUntil([&] { return done.count() == 1; }));
    return task->Status();
}

}  // namespace

TEST(DatabaseInitStartupTask, NewDatabaseWithBothReferencesFinishes)
{
    QTemporaryDir dir;
    MakeReference(dir.path() + "/timezones.sqlite");
    MakeReference(dir.path() + "/carriers.sqlite");
    EXPECT_EQ(RunTask(dir.path() + "/Vantrel Metering Database.db", dir.path()), DatabaseInitStartupTask::Finished);
    EXPECT_TRUE(QFile::exists(dir.path() + "/Vantrel Metering Database.db"));
    EXPECT_FALSE(storage::LumoDatabase::DatabaseIdStr().isEmpty());
}

TEST(DatabaseInitStartupTask, MissingCarrierDatabaseEndsWithItsMessage)
{
    QTemporaryDir dir;
    MakeReference(dir.path() + "/timezones.sqlite");
    test::Dialogs().ExpectMessage("static database for cell carriers");
    EXPECT_EQ(RunTask(dir.path() + "/Vantrel Metering Database.db", dir.path()),
              DatabaseInitStartupTask::CarriersNotAttached);
    EXPECT_FALSE(QFile::exists(dir.path() + "/carriers.sqlite"));  // no empty file made by the attach
}

// A reference copy that cannot be attached is made again from the shipped file and attached once
// more; one that still cannot be (the engine refuses every attach on the connection) ends the
// start with its message, never told as attached.
TEST(DatabaseInitStartupTask, ARemadeReferenceCopyThatStillCannotBeAttachedEndsTheStart)
{
    QTemporaryDir dir;
    const QString copy = dir.path() + "/timezones.sqlite";
    MakeReference(copy);
    MakeReference(dir.path() + "/carriers.sqlite");
    const QString file = dir.path() + "/Vantrel Metering Database.db";
    const RefusedAttaches refused(file);
    test::Dialogs().ExpectMessage("static database for time zones");
    EXPECT_EQ(RunTask(file, dir.path()), DatabaseInitStartupTask::TimezonesNotAttached);
    EXPECT_EQ(refused.Count(), 2) << "attached once more after it was made again";
    EXPECT_TRUE(test::FileBytes(copy) ==
                test::FileBytes(preferences::AppFolders::ShippedFile(QStringLiteral("Timezone/timezones.sqlite"))))
        << "the copy was not made again from the shipped file";
    test::Dialogs().VerifyAllUsed();
}

TEST(DatabaseInitStartupTask, AnOlderDatabaseIsUpgradedByTheInstalledMigration)
{
    QTemporaryDir dir;
    const QString file = OlderDatabase(dir.path());
    std::vector<std::pair<int, int>> progress;
    DatabaseInitStartupTask::SetMigration(
        [&progress](storage::LumoDatabase& database, const DatabaseInitStartupTask::Progress& report) {
            storage::MigrationEnvironment environment;
            environment.progress = [&](int done, int total, const QString& version) {
                progress.emplace_back(done, total);
                report(done, total, version);
            };
            return database.UpdateDatabase(environment);
        });
    EXPECT_EQ(RunTask(file, dir.path()), DatabaseInitStartupTask::Finished);
    DatabaseInitStartupTask::SetMigration({});
    EXPECT_FALSE(storage::LumoDatabase::GetInstance(true)->NeedsUpdate());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, 7));  // 2.0.2.14 to 2.1.0.3
    EXPECT_EQ(progress.back(), std::make_pair(7, 7));
}

// What the start stores on its way (a new file's id, the answer to optimise after an update) is
// written on the task's thread: the window's thread waits for no commit.
TEST(DatabaseInitStartupTask, TheStartWritesNothingOnTheWindowsThread)
{
    QTemporaryDir dir;
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older file, optimised after its update" : "a new file");
        const QString folder = dir.path() + (older ? "/older" : "/new");
        ASSERT_TRUE(QDir().mkpath(folder));
        QString file = folder + "/Vantrel Metering Database.db";
        if (older) {
            file = OlderDatabase(folder);
            DatabaseInitStartupTask::SetMigration(
                [](storage::LumoDatabase& database, const DatabaseInitStartupTask::Progress&) {
                    if (!database.UpdateDatabase(storage::MigrationEnvironment{}))
                        return false;
                    database.SQLExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS schemaChanged(x)"));
                    return !database.Error();
                });
            test::Dialogs().ExpectMessage("optimized after each update");
        } else {
            MakeReference(folder + "/timezones.sqlite");
            MakeReference(folder + "/carriers.sqlite");
        }
        QStringList writesOnTheWindowsThread;
        const test::StatementSteps steps(
            file, [](const QByteArray&) {}, 100,
            [&](const QByteArray& statement) {
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    return;
                const QByteArray verb = statement.trimmed().left(7).toUpper();
                if (verb.startsWith("INSERT") || verb.startsWith("UPDATE") || verb.startsWith("DELETE") ||
                    verb.startsWith("REPLACE") || verb.startsWith("COMMIT"))
                    writesOnTheWindowsThread << QString::fromUtf8(statement);
            });
        storage::LumoDatabase::SetDatabaseIdStr({});
        EXPECT_EQ(RunTask(file, folder), DatabaseInitStartupTask::Finished);
        DatabaseInitStartupTask::SetMigration({});
        EXPECT_TRUE(writesOnTheWindowsThread.isEmpty()) << writesOnTheWindowsThread.join('\n').toStdString();

        auto* database = storage::LumoDatabase::GetInstance(true);
        const test::TestsOwnStatements own;
        const QString id = storage::LumoDatabase::DatabaseIdStr();
        EXPECT_EQ(id.size(), 36);
        EXPECT_EQ(database->PropertyValue(QStringLiteral("database_id")), id) << "the id is kept in the file";
        if (older) {
            EXPECT_TRUE(database->PropertyValue(QStringLiteral("lastoptimized")).has_value())
                << "the answer was taken and the file optimised";
        }
        database->Close();
    }
}

// An upgrade reads every reading on the database's connection, whose cache then holds pages of
// the whole file: they are given back before the window's use, not kept for the rest of the run,
// neither by the database nor by the C library that the program tells to keep freed memory.
TEST(DatabaseInitStartupTask, AnUpgradeLeavesNoCacheOfTheWholeFileBehind)
{
    platform::KeepFreedMemoryForReuse();
    QTemporaryDir dir;
    const QString file = OlderDatabase(
        dir.path(),
        {QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 17, 12)"),
         QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
             "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour) "
             "SELECT 1, 17, 4, datetime('2026-01-01', '+' || i || ' minutes') || ' +00:00', "
             "datetime('2026-01-01', '+' || i || ' minutes') || ' +00:00', i FROM n")});
    qint64 cachedByTheUpgrade = 0;
    qint64 residentAfterTheUpgrade = 0;
    DatabaseInitStartupTask::SetMigration(
        [&](storage::LumoDatabase& database, const DatabaseInitStartupTask::Progress&) {
            const bool upgraded = database.UpdateDatabase(storage::MigrationEnvironment{});
            cachedByTheUpgrade = database.CacheBytes();
            residentAfterTheUpgrade = AnonymousResidentBytes();
            return upgraded;
        });
    EXPECT_EQ(RunTask(file, dir.path()), DatabaseInitStartupTask::Finished);
    DatabaseInitStartupTask::SetMigration({});
    EXPECT_GT(cachedByTheUpgrade, 1024 * 1024);
    EXPECT_LT(storage::LumoDatabase::GetInstance(true)->CacheBytes(), cachedByTheUpgrade / 8);
#if !defined(__SANITIZE_ADDRESS__) // whose own allocator holds freed memory back on purpose
    // At least half of the cache's memory has left the process.
    ASSERT_GT(residentAfterTheUpgrade, 0);
    EXPECT_LT(AnonymousResidentBytes(), residentAfterTheUpgrade - cachedByTheUpgrade / 2);
#endif
}

// A start after a rebuild cut short (the database kept elsewhere than the data folder, its folder
// recorded while the rebuild ran): the dump and the file being loaded beside the database go; the
// database, its backup copy and the user's files named like them stay.
TEST(DatabaseInitStartupTask, TheLeftoversOfARebuildCutShortGoAtTheNextStart)
{
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    MakeReference(data.path() + "/timezones.sqlite");
    MakeReference(data.path() + "/carriers.sqlite");
    const QString database = elsewhere.path() + "/Site.db";
    MakeReference(database);
    QFile::copy(database, elsewhere.path() + "/Site (Backup).db");
    const auto ours = maintenance::DatabaseRebuild::NewTemporaryFiles(database);
    const QStringList users{elsewhere.path() + "/Site.sql", database + ".rebuilding"};
    for (const QString& leftover : QStringList{ours.dump, ours.loading} + users) {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(x INTEGER);\nINSERT INTO t VALUES(1);\n");
    }
    storage::RecordedPaths(preferences::NativePreferenceKeys::RebuildFolders).Add(elsewhere.path());
    EXPECT_EQ(RunTask(database, data.path()), DatabaseInitStartupTask::Finished);
    EXPECT_FALSE(QFile::exists(ours.dump));
    EXPECT_FALSE(QFile::exists(ours.loading));
    for (const QString& user : users)
        EXPECT_TRUE(QFile::exists(user)) << user.toStdString();
    EXPECT_TRUE(QFile::exists(elsewhere.path() + "/Site (Backup).db"));
    EXPECT_TRUE(QFile::exists(database));
    EXPECT_EQ(storage::RecordedPaths(preferences::NativePreferenceKeys::RebuildFolders).All(),
              QStringList());
}

// A start after a single-meter export was killed: its temporary file and journal in the folder of
// the last export go; a file of the user's there stays.
TEST(DatabaseInitStartupTask, TheLeftoversOfAKilledMeterExportGoAtTheNextStart)
{
    QTemporaryDir data;
    QTemporaryDir chosen;
    MakeReference(data.path() + "/timezones.sqlite");
    MakeReference(data.path() + "/carriers.sqlite");
    const QString ours = chosen.path() + "/.Meter 7.mtr.lumo-00112233445566ff.part";
    const QStringList kept{chosen.path() + "/.Meter 7.mtr-k3j2.part", chosen.path() + "/Meter 7.mtr"};
    for (const QString& name : QStringList{ours, ours + "-journal"} + kept) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    preferences::NativePreferenceKeys::LastMeterExportFolder.Set(preferences::NativeStore(), chosen.path());
    EXPECT_EQ(RunTask(data.path() + "/Site.db", data.path()), DatabaseInitStartupTask::Finished);
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_FALSE(QFile::exists(ours + "-journal"));
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    preferences::NativePreferenceKeys::LastMeterExportFolder.Set(preferences::NativeStore(), QString());
}

// A start after a save of the settings was ended before its new contents took the file's name: they
// go from beside the settings file; the user's files named like them there stay.
TEST(DatabaseInitStartupTask, TheLeftoverOfASettingsSaveCutShortGoesAtTheNextStart)
{
    QTemporaryDir data;
    MakeReference(data.path() + "/timezones.sqlite");
    MakeReference(data.path() + "/carriers.sqlite");
    const QString settings = preferences::UserDefaults::StandardFile();
    EXPECT_EQ(DatabaseInitStartupTask::KnownLeftoverPlaces().settingsFile, settings);
    const QString folder = QFileInfo(settings).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ours = folder + "/.com.vantrel.lumo.json.lumo-0123456789abcdef.saving";
    const QStringList kept{folder + "/x.saving", folder + "/com.vantrel.lumo.json.0123456789abcdef.saving",
                           folder + "/.foo.lumo-zzzz", folder + "/.com.vantrel.lumo.json.lumo-zzzz.saving"};
    for (const QString& name : QStringList{ours} + kept) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    EXPECT_EQ(RunTask(data.path() + "/Site.db", data.path()), DatabaseInitStartupTask::Finished);
    EXPECT_FALSE(QFile::exists(ours));
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
}

// The optimisation asked for after an upgrade, and the clean-up that a quit ended by a termination
// left owed, may take minutes on a large file. When the program must end (a termination signal),
// the statement under way is interrupted and rolled back: the task ends at once without going on
// to the next step, and the file stays whole with every reading, and with the request to optimise
// or the clean-up owed, for the next start.
TEST(DatabaseInitStartupTask, EndingForAQuitInterruptsTheLongStepsAndKeepsTheFileWhole)
{
    const struct {
        const char* what;
        std::function<void(storage::LumoDatabase&)> ask;
        QByteArray held;
        qint64 status;
        std::function<bool(storage::LumoDatabase&)> stillAsked;
    } cases[] = {
        {"the optimisation", [](storage::LumoDatabase& database) { database.SetShouldOptimize(true); },
         "REINDEX", DatabaseInitStartupTask::Optimizing,
         [](storage::LumoDatabase& database) {
             return database.ShouldOptimize() &&
                    !database.PropertyValue(QStringLiteral("lastoptimized")).has_value();
         }},
        {"the clean-up", [](storage::LumoDatabase&) { ui::tools::DatabaseCleanupDue::Defer(); },
         "DELETE FROM MeterData WHERE MeterID NOT IN", DatabaseInitStartupTask::CleaningUp,
         [](storage::LumoDatabase& database) {
             return ui::tools::DatabaseCleanupDue::Owed() && database.NeedsCleanup();
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        QTemporaryDir dir;
        MakeReference(dir.path() + "/timezones.sqlite");
        MakeReference(dir.path() + "/carriers.sqlite");
        const QString file = dir.path() + "/Vantrel Metering Database.db";
        constexpr qint64 kReadings = 20'000; // the statement is held: its length does not matter
        auto* database = storage::LumoDatabase::GetInstance(true);
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(database->Initialize(file));
        }
        database->SQLExecute(QStringLiteral("PRAGMA foreign_keys = OFF")); // readings without their meters
        database->SQLExecute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO MeterData (MeterID, MeterNumber, Date, ComputerDate, Firmware) "
                           "SELECT i % 20, i % 20, datetime(1700000000 - i * 60, 'unixepoch'), "
                           "datetime(1700000000 - i * 60, "
                           "'unixepoch'), hex(randomblob(16)) FROM n")
                .arg(kReadings));
        ASSERT_FALSE(database->Error()) << database->ErrorMessage().toStdString();
        item.ask(*database);
        database->Close();

        // The database's error log says which statement was cut short.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& line) { logged << line; });
        auto task = core::TaskJVQ::Create<DatabaseInitStartupTask>(file, dir.path());
        QSignalSpy cancelled(task.get(), &core::TaskJVQ::Cancelled);
        QSignalSpy finished(task.get(), &core::TaskJVQ::PostRun);
        // The quit comes while a statement of the step runs (a quit between two of them ends it
        // on the work's stop check, with nothing to interrupt).
        HeldStatement held(file, item.held, *task);
        task->Run();
        ASSERT_TRUE(test::WaitUntil([&] { return held.UnderWay(); }, 60000));
        EXPECT_EQ(task->Status(), item.status);
        task->EndForQuit();
        EXPECT_TRUE(task->WaitForWork(0)) << "the work has ended when EndForQuit returns";
        ASSERT_TRUE(test::WaitUntil([&] { return cancelled.count() == 1; }));
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(task->Status(), item.status) << "no step after it ran";
        qInstallMessageHandler(previous);
        EXPECT_EQ(logged.filter(QStringLiteral("Database Error #9: interrupted")).size(), 1)
            << "the statement under way was interrupted, not run to its end: "
            << logged.join('\n').toStdString();

        const lumo::test::TestsOwnStatements own; // what the test reads of the file after the work
        const auto check = database->SQLSelect(QStringLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(check && check->RecordCount() > 0);
        EXPECT_EQ(check->FieldAt(1).toString(), QStringLiteral("ok"));
        const auto count = database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
        ASSERT_TRUE(count && count->RecordCount() > 0);
        EXPECT_EQ(count->FieldAt(1).toLongLong(), kReadings);
        EXPECT_TRUE(item.stillAsked(*database));
        database->Close();
        preferences::NativePreferenceKeys::DatabaseCleanupDue.Set(preferences::NativeStore(), false);
    }
}

// A termination during the start-up backup stops it through the task's EndForQuit: the work ends
// while the copy still waits for a database that another program holds, the task reports its
// cancel, and the backup folder holds nothing, whole or partial; no reading is removed.
TEST(DatabaseBackupStartupTask, EndForQuitStopsTheBackupUnderWay)
{
    using maintenance::DatabaseBackup;
    QTemporaryDir dir;
    const QString live = dir.path() + "/live.db";
    const QString folder = dir.path() + "/backups";
    ASSERT_TRUE(QDir().mkpath(folder));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(live.toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  holder,
                  "PRAGMA journal_mode=WAL; CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, Value);"
                  "INSERT INTO MeterData(Value) VALUES (1);"
                  "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO MeterData(Value) VALUES (2);",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::atomic<bool> removed{false};
    DatabaseBackup::SetDefaults(
        [live] { return live; },
        [&removed](const QDateTime&, const core::WorkStop&) { removed = true; });
    auto& backup = DatabaseBackup::Instance();
    backup.AutoBackupSchedule = DatabaseBackup::AtStartup;
    backup.AutoBackupFolder = folder;
    backup.AutoBackupRemoveData = true;
    std::atomic<bool> copying{false};
    backup.SetStepObserver(
        [&copying](DatabaseBackup::Step step) { copying = copying || step == DatabaseBackup::Step::Copy; });

    auto task = core::TaskJVQ::Create<ui::tools::DatabaseBackupStartupTask>();
    QSignalSpy cancelled(task.get(), &core::TaskJVQ::Cancelled);
    QSignalSpy finished(task.get(), &core::TaskJVQ::PostRun);
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return copying && storage::BackupState::BackingUp(); }));
    task->EndForQuit();
    EXPECT_TRUE(test::WaitUntil([&] { return task->WaitForWork(0); }))
        << "the backup goes on while the database is held";
    EXPECT_TRUE(test::WaitUntil([&] { return cancelled.count() == 1; }));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "");
    EXPECT_FALSE(removed);

    sqlite3_close(holder);
    backup.SetStepObserver({});
    DatabaseBackup::Release();
    DatabaseBackup::SetDefaults({}, {});
}

// An owed clean-up on a database known to be damaged (a statement has met the damage) is not run,
// neither at the start nor at the quit, though the file's check reads as a clean-up needed (it is
// not yet in full auto-vacuum mode): no rebuild of the file the user was told is kept as it is.
// It stays owed.
TEST(DatabaseCleanupDue, ADatabaseKnownToBeDamagedGetsNoCleanUpAndKeepsItOwed)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Vantrel Metering Database.db";
    auto* database = storage::LumoDatabase::GetInstance(true);
    ASSERT_TRUE(DatabaseWithReadings(file, 20000, 20,
                                     {QStringLiteral("PRAGMA auto_vacuum = 0"), QStringLiteral("VACUUM")}));
    // Pages in the middle of the file, among the readings, overwritten.
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damaged.seek((damaged.size() / 2) & ~qint64(4095)));
        damaged.write(QByteArray(16 * 4096, '\x5a'));
    }
    // The clean-up's writes: its removal of readings without their meter, its rebuild; and every
    // statement of the clean-up's run.
    QStringList rebuilds;
    QStringList duringRun;
    std::atomic<bool> running{false};
    std::mutex rebuildsMutex;
    const test::StatementSteps steps(
        file, [](const QByteArray&) {}, 100,
        [&](const QByteArray& statement) {
            std::lock_guard lock(rebuildsMutex);
            if (running)
                duringRun << QString::fromUtf8(statement);
            if (statement.startsWith("VACUUM") || statement.startsWith("PRAGMA auto_vacuum = 1") ||
                statement.startsWith("DELETE FROM MeterData"))
                rebuilds << QString::fromUtf8(statement);
        });
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(database->Initialize(file));
        // The integrity check finds the damage, as a statement that meets it would.
        database->Corrupted(true);
    }
    ASSERT_TRUE(database->Corrupted(false)) << "the damage was not found";
    {
        std::lock_guard lock(rebuildsMutex);
        rebuilds.clear(); // the opening's own settings
    }
    ui::tools::DatabaseCleanupDue::Defer();
    bool clean = true;
    running = true;
    std::thread beside(
        [&] { clean = ui::tools::DatabaseCleanupDue::Run(*database, test::TestStop([] { return false; })); });
    beside.join();
    running = false;
    EXPECT_FALSE(clean);
    {
        std::lock_guard lock(rebuildsMutex);
        EXPECT_EQ(rebuilds, QStringList()) << "the damaged file was written to";
        // Not even its check: what is known to be damaged is not read again.
        EXPECT_EQ(duringRun, QStringList()) << "the damaged file was read";
    }
    EXPECT_TRUE(ui::tools::DatabaseCleanupDue::Owed());
    database->Close();
    preferences::NativePreferenceKeys::DatabaseCleanupDue.Set(preferences::NativeStore(), false);
}

// The damage is met by the owed clean-up's own check (the index of the readings by their meter),
// not known before: no clean-up runs, and it stays owed.
TEST(DatabaseCleanupDue, DamageTheCheckMeetsKeepsTheCleanUpOwed)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Vantrel Metering Database.db";
    auto* database = storage::LumoDatabase::GetInstance(true);
    ASSERT_TRUE(DatabaseWithReadings(file, 20, 3));
    // The first page of every index of the readings that begins with their meter, overwritten.
    ASSERT_TRUE(OverwriteRootPages(file, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND "
                                         "lower(tbl_name) = 'meterdata' AND "
                                         "lower(replace(sql, '\"', '')) LIKE '%(meterid%'"));
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(database->Initialize(file));
        database->SetHasCleanedOrphans(false);
    }
    ASSERT_FALSE(database->Corrupted(false)) << "the opening met the damage";
    ui::tools::DatabaseCleanupDue::Defer();
    bool clean = true;
    std::thread beside(
        [&] { clean = ui::tools::DatabaseCleanupDue::Run(*database, test::TestStop([] { return false; })); });
    beside.join();
    EXPECT_TRUE(database->Corrupted(false)) << "the check did not meet the damage";
    EXPECT_FALSE(clean);
    EXPECT_TRUE(ui::tools::DatabaseCleanupDue::Owed());
    database->Close();
    preferences::NativePreferenceKeys::DatabaseCleanupDue.Set(preferences::NativeStore(), false);
}

// The start finds the database damaged (the opening's own build of an index meets the damage, and
// the start goes on): it does not enter the owed clean-up, and the clean-up stays owed.
TEST(DatabaseCleanupDue, TheStartGivesADatabaseItFoundDamagedNoCleanUpStep)
{
    QTemporaryDir dir;
    MakeReference(dir.path() + "/timezones.sqlite");
    MakeReference(dir.path() + "/carriers.sqlite");
    const QString file = dir.path() + "/Vantrel Metering Database.db";
    auto* database = storage::LumoDatabase::GetInstance(true);
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(database->Initialize(file));
        database->SQLExecute(
            QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Kitchen', 4711, 11)"));
        database->SQLExecute(QStringLiteral("DROP INDEX Meter_Number_UIDX"));
        database->SQLExecute(QStringLiteral("PRAGMA journal_mode = DELETE"));
        ASSERT_FALSE(database->Error()) << database->ErrorMessage().toStdString();
        database->Close();
    }
    // The meters' table overwritten: the opening's build of their number index reads it.
    ASSERT_TRUE(OverwriteRootPages(
        file, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND lower(name) = 'meter'"));
    ui::tools::DatabaseCleanupDue::Defer();
    auto task = core::TaskJVQ::Create<DatabaseInitStartupTask>(file, dir.path());
    // The start's step as each of its statements begins.
    std::mutex mutex;
    QList<qint64> steps;
    const test::StatementSteps statements(
        file, [](const QByteArray&) {}, 100,
        [&](const QByteArray&) {
            std::lock_guard lock(mutex);
            steps << task->Status();
        });
    QSignalSpy done(task.get(), &core::TaskJVQ::PostRun);
    task->Run();
    ASSERT_TRUE(test::WaitUntil([&] { return done.count() == 1; }));
    EXPECT_TRUE(database->Corrupted(false)) << "the start did not meet the damage";
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(steps.contains(DatabaseInitStartupTask::CleaningUp)) << "the start entered the clean-up";
    }
    EXPECT_TRUE(ui::tools::DatabaseCleanupDue::Owed());
    database->Close();
    preferences::NativePreferenceKeys::DatabaseCleanupDue.Set(preferences::NativeStore(), false);
}
