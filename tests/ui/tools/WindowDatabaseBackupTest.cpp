#include "ui/tools/WindowDatabaseBackup.h"

#include "storage/BackupState.h"

#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

using namespace lumo;
using platform::DialogResult;
using ui::tools::WindowDatabaseBackup;

namespace {

void Exec(sqlite3* db, const char* sql)
{
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

int Rows(const QString& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    int rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM MeterData", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        rows = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

class ManualBackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        mLive = mDir.path() + "/live.db";
        // The live database stays open in WAL mode, as the running program keeps it.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(mLive).constData(), &mDb), SQLITE_OK);
        Exec(mDb, "PRAGMA journal_mode=WAL; CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, V TEXT);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                  " INSERT INTO MeterData SELECT i, printf('%.100c', 'v') FROM n;");
    }
    void TearDown() override { sqlite3_close(mDb); }
    bool WaitForEnd() const
    {
        return test::WaitUntil([] { return !WindowDatabaseBackup::BackingUp() && !WindowDatabaseBackup::Current(); }, 20000);
    }

    QTemporaryDir mDir;
    QString mLive;
    sqlite3* mDb = nullptr;
};

}  // namespace

TEST_F(ManualBackupTest, BacksTheLiveDatabaseUpIntoTheChosenFile)
{
    const QString chosen = mDir.path() + "/my \"backup\" $1.db";
    QFile old(chosen);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    test::Dialogs().ExpectMessage("Database backups can take anywhere");
    test::Dialogs().ExpectSaveFile(chosen);
    WindowDatabaseBackup::Present(mLive);
    auto* window = WindowDatabaseBackup::Current();
    ASSERT_TRUE(window);
    EXPECT_TRUE(WindowDatabaseBackup::BackingUp());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Database Backup");
    EXPECT_EQ(window->ProgressBar1->maximum(), 10000);
    // While it runs, a second request shows nothing at all.
    WindowDatabaseBackup::Present(mLive);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Rows(chosen), 20000);
    EXPECT_FALSE(QFileInfo::exists(chosen + ".partial"));
    EXPECT_FALSE(storage::BackupState::BackingUp());
}

TEST_F(ManualBackupTest, AnsweringCancelOrNoFileStartsNothing)
{
    test::Dialogs().ExpectMessage("About database backups", DialogResult::Cancel);
    WindowDatabaseBackup::Present(mLive);
    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile({});
    WindowDatabaseBackup::Present(mLive);
    EXPECT_FALSE(WindowDatabaseBackup::Current());
    EXPECT_FALSE(WindowDatabaseBackup::BackingUp());
    EXPECT_EQ(QDir(mDir.path()).entryList({"*.db", "*.partial"}, QDir::Files), QStringList{"live.db"});
}

TEST_F(ManualBackupTest, CancelHidesTheWindowAndLeavesNoFile)
{
    const QString chosen = mDir.path() + "/cancelled.db";
    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile(chosen);
    WindowDatabaseBackup::Present(mLive);
    auto* window = WindowDatabaseBackup::Current();
    ASSERT_TRUE(window);
    window->PushButton1->click();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(QFileInfo::exists(chosen + ".partial"));
    // The copy may have finished before the cancel was seen; then the file is complete.
    EXPECT_TRUE(!QFileInfo::exists(chosen) || Rows(chosen) == 20000);
}

TEST_F(ManualBackupTest, FailureIsReportedAndANewBackupCanStartAtOnce)
{
    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile(mDir.path() + "/no such folder/backup.db");
    test::Dialogs().ExpectMessage("Destination database disconnected.");
    WindowDatabaseBackup::Present(mLive);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_TRUE(test::WaitUntil([] { return test::Dialogs().Shown().size() == 2; }));
    EXPECT_TRUE(test::Dialogs().Shown().last().startsWith("Database backup failed"));

    EXPECT_EQ(WindowDatabaseBackup::ErrorExplanation(1), "Source database disconnected.");
    EXPECT_EQ(WindowDatabaseBackup::ErrorExplanation(3), "Unknown error #3");
    EXPECT_EQ(WindowDatabaseBackup::ErrorExplanation(-12), "Unknown error #-12");

    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile(mDir.path() + "/second.db");
    WindowDatabaseBackup::Present(mLive);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Rows(mDir.path() + "/second.db"), 20000);
}
