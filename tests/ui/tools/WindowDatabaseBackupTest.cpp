#include "ui/tools/WindowDatabaseBackup.h"

#include "core/tasks/WorkCarrier.h"
#include "maintenance/DatabaseBackup.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "storage/BackupState.h"
#include "support/SmallDisk.h"

#include "support/QtPrinters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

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
        return test::WaitUntil([] { return !WindowDatabaseBackup::BackingUp() && !WindowDatabaseBackup::Current(); });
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

// The copy waits while another connection holds the database exclusively, so the window is
// certainly left before the copy ends. Every way out does what Cancel does: the window hides at
// once, the backup counts as running until the copy has stopped, and no file is written. A quit
// (the quit path's stop of the long work) stops the copy, and the window goes when it has.
TEST_F(ManualBackupTest, EveryWayOutCancelsLeavingNoFile)
{
    sqlite3_close(mDb);  // an exclusive hold needs the only connection
    mDb = nullptr;
    enum class Way { CancelButton, ReturnOnCancel, Escape, CtrlW, TitleBarClose, Quit };
    const struct {
        const char* label;
        Way way;
    } cases[] = {{"Cancel", Way::CancelButton},
                 {"Return on the focused Cancel", Way::ReturnOnCancel},
                 {"Escape", Way::Escape},
                 {"Ctrl+W", Way::CtrlW},
                 {"title bar close", Way::TitleBarClose},
                 {"a quit", Way::Quit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(mLive).constData(), &holder), SQLITE_OK);
        Exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");
        const QString chosen = mDir.path() + "/cancelled " + c.label + ".db";
        test::Dialogs().ExpectMessage("About database backups");
        test::Dialogs().ExpectSaveFile(chosen);
        WindowDatabaseBackup::Present(mLive);
        QPointer<WindowDatabaseBackup> window = WindowDatabaseBackup::Current();
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
        // The menu bar takes nothing from the window's content: Cancel shows whole below it.
        const QRect cancel(window->PushButton1->mapTo(window, QPoint()), window->PushButton1->size());
        EXPECT_TRUE(window->rect().contains(cancel)) << window->height();
        EXPECT_GT(cancel.top(), window->menuBar()->geometry().bottom());
        EXPECT_EQ(window->centralWidget()->size(), QSize(492, 117));
        switch (c.way) {
        case Way::CancelButton:
            QTest::mouseClick(window->PushButton1, Qt::LeftButton);
            break;
        case Way::ReturnOnCancel:
            window->PushButton1->setFocus(Qt::TabFocusReason);
            // LUMO_SEE_DIR=<folder> keeps a picture of the window with the focus on Cancel.
            if (const QString see = qEnvironmentVariable("LUMO_SEE_DIR"); !see.isEmpty())
                window->grab().save(see + "/database-backup.png");
            QTest::keyClick(window->PushButton1, Qt::Key_Return);
            break;
        case Way::Escape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case Way::CtrlW:
            QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
            break;
        case Way::TitleBarClose: {
            // What the window manager's close button sends to the window.
            QCloseEvent close;
            QCoreApplication::sendEvent(window->windowHandle(), &close);
            break;
        }
        case Way::Quit:
            EXPECT_TRUE(core::WorkCarrier::StopAll(lumo::test::kHangGuardMs));
            break;
        }
        if (c.way == Way::Quit) {
            // The copy stopped while it waited for the lock: the window ends with it.
            ASSERT_TRUE(WaitForEnd());
        } else {
            // A button's key shortcut presses it as a click would be seen, a moment later.
            EXPECT_TRUE(test::WaitUntil([&] { return !window || !window->isVisible(); }));
            ASSERT_TRUE(window);
            EXPECT_FALSE(window->PushButton1->isEnabled()) << "Cancel asks once";
            EXPECT_TRUE(WindowDatabaseBackup::BackingUp()) << "the backup ends only when the copy has stopped";
        }
        Exec(holder, "COMMIT; PRAGMA locking_mode=NORMAL; SELECT count(*) FROM MeterData;");
        sqlite3_close(holder);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_FALSE(window);
        EXPECT_FALSE(QFileInfo::exists(chosen));
        EXPECT_FALSE(QFileInfo::exists(chosen + ".partial"));
        EXPECT_EQ(QDir(mDir.path()).entryList({"*.partial"}, QDir::Files | QDir::Hidden), QStringList());
        EXPECT_FALSE(storage::BackupState::BackingUp());
        EXPECT_EQ(Rows(mLive), 20000);
    }
}

// The question says what waits while the backup runs (reports: triggers go on), and the backup
// writes nothing to the program's standard error.
TEST_F(ManualBackupTest, TheQuestionNamesWhatWaitsAndNothingGoesToStandardError)
{
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });
    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile(mDir.path() + "/quiet.db");
    WindowDatabaseBackup::Present(mLive);
    const bool ended = WaitForEnd();
    qInstallMessageHandler(previous);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(test::Dialogs().Shown().isEmpty());
    EXPECT_EQ(test::Dialogs().Shown().first(),
              "About database backups\nDatabase backups can take anywhere from a few seconds to a few minutes. "
              "While a backup is running, reports will be paused. Are you sure you want to create a database "
              "backup?");
    EXPECT_EQ(logged, QStringList());
    EXPECT_EQ(Rows(mDir.path() + "/quiet.db"), 20000);
}

// The bar has 10000 steps: each report of the copy sets it to that share of its maximum, and
// the bar follows the copy's work to its end.
TEST_F(ManualBackupTest, ProgressSetsTheBarToItsShareOfTenThousandSteps)
{
    const struct {
        double percent;
        int value;
    } cases[] = {{0, 0}, {50, 5000}, {12.34, 1234}, {99.99, 9999}, {100, 10000}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowDatabaseBackup::ProgressSteps(c.percent), c.value) << c.percent;

    const QString chosen = mDir.path() + "/progress.db";
    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile(chosen);
    WindowDatabaseBackup::Present(mLive);
    QPointer<WindowDatabaseBackup> window = WindowDatabaseBackup::Current();
    ASSERT_TRUE(window);
    int highest = 0;
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, window,
                     [&highest](int value) { highest = std::max(highest, value); });
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(highest, 10000);
    EXPECT_EQ(Rows(chosen), 20000);
}

// Whatever path leads to it, the live database (or one of its companion files) is never the
// chosen file: a copy renamed over it would leave the open connection writing to a file that
// is no longer there.
TEST_F(ManualBackupTest, TheLiveDatabaseIsRefusedThroughAnyLink)
{
    const QString linkedFolder = mDir.path() + "/linked folder";
    ASSERT_TRUE(QFile::link(mDir.path(), linkedFolder));
    const QString hardLink = mDir.path() + "/hard.db";
    ASSERT_EQ(::link(QFile::encodeName(mLive).constData(), QFile::encodeName(hardLink).constData()), 0);
    const QString fileLink = mDir.path() + "/file link.db";
    ASSERT_TRUE(QFile::link(mLive, fileLink));
    const QString wal = mLive + "-wal";
    ASSERT_TRUE(QFileInfo::exists(wal));
    for (const QString& chosen : {mLive, linkedFolder + "/live.db", hardLink, fileLink, mDir.path() + "/./live.db",
                                  linkedFolder + "/live.db-wal"}) {
        test::Dialogs().ExpectMessage("About database backups");
        test::Dialogs().ExpectSaveFile(chosen);
        test::Dialogs().ExpectMessage("A backup cannot replace the database it copies");
        WindowDatabaseBackup::Present(mLive);
        EXPECT_FALSE(WindowDatabaseBackup::Current()) << chosen.toStdString();
        ASSERT_TRUE(WaitForEnd());
    }
    Exec(mDb, "INSERT INTO MeterData VALUES (20001, 'after');");
    EXPECT_EQ(Rows(mLive), 20001);
    EXPECT_EQ(QFileInfo(mLive).size(), QFileInfo(hardLink).size());
    EXPECT_FALSE(QFileInfo::exists(mLive + ".partial"));
}

TEST_F(ManualBackupTest, FailureIsReportedAndANewBackupCanStartAtOnce)
{
    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile(mDir.path() + "/no such folder/backup.db");
    test::Dialogs().ExpectMessage("could not be made: No such file or directory.");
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

// A full disk is told with the system's reason in the window's message, and the copy leaves
// nothing on that disk: copied as a file, and page by page while a reader keeps the live file's
// journal from being written back whole (the file is then not the copy's snapshot).
TEST_F(ManualBackupTest, AFullDiskIsToldWithTheSystemsReason)
{
    for (const bool journalHeld : {false, true}) {
        SCOPED_TRACE(journalHeld ? "page by page" : "as a file");
        sqlite3* reader = nullptr;
        if (journalHeld) {
            ASSERT_EQ(sqlite3_open(QFile::encodeName(mLive).constData(), &reader), SQLITE_OK);
            Exec(reader, "BEGIN; SELECT count(*) FROM MeterData;");
            Exec(mDb, "UPDATE MeterData SET V = 'w' WHERE Id <= 100;");
        }
        const QString folder = mDir.path() + "/small";
        ASSERT_TRUE(QDir().mkpath(folder));
        test::SmallDisk disk(folder, 1);
        if (!disk.Mounted())
            GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
        const qsizetype shownBefore = test::Dialogs().Shown().size();
        test::Dialogs().ExpectMessage("About database backups");
        test::Dialogs().ExpectSaveFile(folder + "/backup.db");
        test::Dialogs().ExpectMessage("could not be made: No space left on device.");
        WindowDatabaseBackup::Present(mLive);
        ASSERT_TRUE(WaitForEnd());
        ASSERT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shownBefore + 2; }, 60000));
        EXPECT_FALSE(test::Dialogs().Shown().last().contains("disconnected")) << test::Dialogs().Shown().last().toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        test::Dialogs().VerifyAllUsed();
        if (reader) {
            Exec(reader, "COMMIT;");
            sqlite3_close(reader);
        }
    }
}

// The copy goes to a hidden file of our own name beside the chosen one; the folder is known to
// the next start until the copy ends. A start after a copy cut short removes exactly that file
// (and its journal), never a user's own files of like names, and forgets the folder.
TEST_F(ManualBackupTest, TheNextStartRemovesOnlyTheTemporaryCopyOfACopyCutShort)
{
    const QString folder = mDir.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ours = maintenance::DatabaseBackup::ManualPartialFileName(folder + "/backup.db");
    EXPECT_EQ(QFileInfo(ours).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_NE(ours, maintenance::DatabaseBackup::ManualPartialFileName(folder + "/backup.db"));
    const QStringList users{"backup.db.partial", "x.partial", ".backup.db.partial", ".backup.db.lumo-xyz.partial",
                            "backup.db"};
    QStringList made = users;
    made << QFileInfo(ours).fileName() << QFileInfo(ours).fileName() + "-journal";
    for (const QString& name : made) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // A copy of this process that ran to its end forgets its folder.
    test::Dialogs().ExpectMessage("About database backups");
    test::Dialogs().ExpectSaveFile(folder + "/whole.db");
    WindowDatabaseBackup::Present(mLive);
    ASSERT_TRUE(WaitForEnd());
    const QString key = preferences::NativePreferenceKeys::ManualBackupPartialFolder.key;
    EXPECT_EQ(preferences::NativeStore().Value(key).toString(), QString());
    maintenance::DatabaseBackup::RemoveLeftoverManualPartials();
    EXPECT_TRUE(QFileInfo::exists(ours)) << "nothing is removed where no copy was cut short";

    // A copy cut short by the end of the process left its folder in the settings.
    preferences::NativeStore().SetValue(key, folder);
    maintenance::DatabaseBackup::RemoveLeftoverManualPartials();
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected = users;
    expected << "whole.db";
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(preferences::NativeStore().Value(key).toString(), QString());
}
