#include "ui/tools/DatabaseInitStartupTask.h"

#include "storage/LumoDatabase.h"
#include "storage/migrations/MigrationEnvironment.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumo;
using ui::tools::DatabaseInitStartupTask;

namespace {

void MakeReference(const QString& file)
{
    storage::PersistentDatabase database;
    database.SetDatabaseFile(file);
    ASSERT_TRUE(database.CreateDatabaseFile());
    database.SQLExecute(QStringLiteral("CREATE TABLE t(x INTEGER)"));
    database.Close();
}

qint64 RunTask(const QString& databaseFile, const QString& dataFolder)
{
    auto task = core::TaskJVQ::Create<DatabaseInitStartupTask>(databaseFile, dataFolder);
    QSignalSpy done(task.get(), &core::TaskJVQ::PostRun);
    task->Run();
    EXPECT_TRUE(test::WaitUntil([&] { return done.count() == 1; }, 20000));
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

TEST(DatabaseInitStartupTask, AnOlderDatabaseIsUpgradedByTheInstalledMigration)
{
    QTemporaryDir dir;
    MakeReference(dir.path() + "/timezones.sqlite");
    MakeReference(dir.path() + "/carriers.sqlite");
    const QString file = dir.path() + "/Vantrel Metering Database.db";
    {
        auto* database = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(database->Initialize(file));
        database->SQLExecute(QStringLiteral("UPDATE DatabaseVersion SET Version = '2.0.2.13'"));
        database->Close();
    }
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

// A start after a rebuild cut short (the database kept elsewhere than the data folder): the dump
// and the file being loaded beside the database go; the database and its backup copy stay.
TEST(DatabaseInitStartupTask, TheLeftoversOfARebuildCutShortGoAtTheNextStart)
{
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    MakeReference(data.path() + "/timezones.sqlite");
    MakeReference(data.path() + "/carriers.sqlite");
    const QString database = elsewhere.path() + "/Site.db";
    MakeReference(database);
    QFile::copy(database, elsewhere.path() + "/Site (Backup).db");
    for (const QString& leftover : {elsewhere.path() + "/Site.sql", database + ".rebuilding"}) {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE t(x INTEGER);\nINSERT INTO t VALUES(1);\n");
    }
    EXPECT_EQ(RunTask(database, data.path()), DatabaseInitStartupTask::Finished);
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/Site.sql"));
    EXPECT_FALSE(QFile::exists(database + ".rebuilding"));
    EXPECT_TRUE(QFile::exists(elsewhere.path() + "/Site (Backup).db"));
    EXPECT_TRUE(QFile::exists(database));
}
