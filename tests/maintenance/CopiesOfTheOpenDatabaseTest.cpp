// The copies of a database that the program holds open (the backups, the diagnostic bundle's
// copy, the database manager's copy) leave the program's locks on it as they were: another
// program that opens, reads and closes the database then takes none of the program's readings
// away, also when the program is killed afterwards.
#include "maintenance/DatabaseBackup.h"
#include "maintenance/DatabaseCopyTask.h"
#include "maintenance/FormData.h"

#include "core/util/Clock.h"
#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/UserDefaults.h"

#include "support/SpawnedProgram.h"
#include "support/SqlFiles.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace lumo;
using maintenance::DatabaseBackup;

namespace {

// Commits `rows` readings, one transaction each.
void Save(sqlite3* db, int rows)
{
    for (int i = 0; i < rows; ++i)
        ASSERT_EQ(
            sqlite3_exec(db, "INSERT INTO MeterData(Value) VALUES (random());", nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(db);
}

// The process that holds the engine's shared lock on `file` (the range a connection keeps
// while its database is in WAL mode), as another process sees it; 0 when none does.
pid_t SharedLockHolder(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000002; // the engine's shared range, past its pending byte
    lock.l_len = 510;
    const bool asked = ::fcntl(fd, F_GETLK, &lock) == 0;
    ::close(fd);
    return asked && lock.l_type != F_UNLCK ? lock.l_pid : 0;
}

// The readings the child saves before its copy and after it.
constexpr int kBefore = 25;
constexpr int kAfter = 30;

} // namespace

// Started by the next test as a child process: the program's database open in WAL mode,
// readings saved, one copy of it made (LUMO_HELD_KIND), more readings saved when the parent
// says so, then nothing until the process is killed.
TEST(CopiesOfTheOpenDatabase, DISABLED_Child)
{
    const QString folder = qEnvironmentVariable("LUMO_HELD_FOLDER");
    const QString kind = qEnvironmentVariable("LUMO_HELD_KIND");
    ASSERT_FALSE(folder.isEmpty());
    preferences::ApplicationPreferences::Environment environment;
    environment.userDefaults = std::make_shared<preferences::UserDefaults>(folder + "/settings.json");
    preferences::InstallApplicationPreferences(
        std::make_shared<preferences::ApplicationPreferences>(environment));
    const QString live = folder + "/live.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(live).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, Value);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Save(db, kBefore);

    const QString copies = folder + "/copies";
    ASSERT_TRUE(QDir().mkpath(copies));
    QString error;
    if (kind == "scheduled") {
        DatabaseBackup backup(core::Clock::System(), [&live] { return live; }, {});
        backup.AutoBackupFolder = copies;
        backup.AutoBackupSchedule = DatabaseBackup::AtStartup;
        ASSERT_TRUE(backup.Backup(DatabaseBackup::Startup));
    } else if (kind == "manual") {
        int code = 0;
        ASSERT_TRUE(DatabaseBackup::CopyManualBackup(live, copies + "/manual.db", &error, {}, &code))
            << error.toStdString();
    } else if (kind == "bundle") {
        QByteArray body;
        QBuffer out(&body);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(maintenance::FormDataValue::Database("database", live, {}).Write(out, copies, {}));
        ASSERT_GT(body.size(), 0);
    } else {
        ASSERT_EQ(kind, "manager");
        maintenance::DatabaseCopyTask task;
        const auto work = task.Start(live, copies + "/exported.db");
        ASSERT_TRUE(work.Wait(test::kHangGuardMs));
        ASSERT_TRUE(work.Succeeded()) << work.Failure().toStdString();
    }
    std::printf("copied\n");
    std::fflush(stdout);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
    Save(db, kAfter);
    std::printf("saved\n");
    std::fflush(stdout);
    ::pause();
}

TEST(CopiesOfTheOpenDatabase, AnotherProgramsReadAfterACopyAndAKillLoseNoReading)
{
    for (const char* kind : {"scheduled", "manual", "bundle", "manager"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir folder;
        const QString live = folder.path() + "/live.db";
        // Started as the other children of the tests are, so that ThreadSanitizer keeps
        // checking this thread after it.
        test::SpawnedProgram child(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                                   {QStringLiteral("--gtest_also_run_disabled_tests"),
                                    QStringLiteral("--gtest_filter=CopiesOfTheOpenDatabase.DISABLED_Child")},
                                   test::SpawnedProgram::Errors::Forwarded,
                                   {QStringLiteral("LUMO_HELD_FOLDER=") + folder.path(),
                                    QStringLiteral("LUMO_HELD_KIND=") + QString::fromLatin1(kind)});
        ASSERT_TRUE(child.Started());
        const pid_t pid = child.Pid();
        QByteArray said;
        auto waitFor = [&](const char* word) {
            return test::WaitUntil([&] {
                said += child.ReadAvailable();
                return said.contains(word) || !child.Running();
            }) && said.contains(word);
        };
        ASSERT_TRUE(waitFor("copied\n")) << said.constData();
        EXPECT_EQ(SharedLockHolder(live), pid) << "the copy ended the program's lock";

        // Another program opens the database, reads it and closes it.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(live).constData(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "SELECT count(*) FROM MeterData;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_close(other), SQLITE_OK);
        EXPECT_EQ(SharedLockHolder(live), pid);
        EXPECT_TRUE(QFileInfo::exists(live + "-wal")) << "the other program's close took the program's log";

        ASSERT_TRUE(child.Write("save\n"));
        ASSERT_TRUE(waitFor("saved\n")) << said.constData();
        EXPECT_EQ(SharedLockHolder(live), pid);
        child.Kill();
        ASSERT_TRUE(child.WaitForExit(test::kHangGuardMs));
        EXPECT_EQ(test::NumberOnFile(live, "SELECT count(*) FROM MeterData"), kBefore + kAfter);
    }
}
