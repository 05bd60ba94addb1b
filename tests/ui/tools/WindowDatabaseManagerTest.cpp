#include "ui/tools/WindowDatabaseManager.h"

#include "app/help/InfoButton.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/Clock.h"
#include "maintenance/DatabaseBackup.h"
#include "maintenance/DatabaseCopyTask.h"
#include "maintenance/DatabaseRebuild.h"
#include "maintenance/FileCopier.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/UserDefaults.h"
#include "storage/RecordedPaths.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/TabPanelController.h"
#include "ui/tools/WindowCopyProgress.h"

#include "platform/OpenDialogs.h"
#include "platform/TerminationSignals.h"
#include "platform/gui/WidgetDialogService.h"

#include "support/ChoiceRoads.h"
#include "support/DatabaseInAShell.h"
#include "support/ScriptedDialogService.h"
#include "support/SqlFiles.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <csignal>
#include <unistd.h>

using namespace lumo;
using lumo::test::ExecOnFile;
using maintenance::DatabaseBackup;
using platform::DialogResult;
using ui::tools::WindowDatabaseManager;

namespace {

// A temporary file of a rebuild in `folder` (its dump: `suffix` ".sql"; its new file: ".rebuilding").
bool HasRebuildFile(const QString& folder, const QString& suffix = QString())
{
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (maintenance::DatabaseRebuild::IsTemporaryName(name) && name.contains(suffix))
            return true;
    return false;
}

class DatabaseManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallPreferences();
        mData = preferences::AppFolders::ApplicationSupport();
        mCurrent = mData + "/Vantrel Metering Database.db";
        ExecOnFile(mCurrent, "CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, Value REAL); INSERT INTO "
                             "MeterData(Value) VALUES (1.5);");
        ExecOnFile(mData + "/A.db", "CREATE TABLE T(V); INSERT INTO T VALUES (1);");
    }
    void TearDown() override
    {
        mWindow.reset();
        DatabaseBackup::Release();
        preferences::InstallApplicationPreferences(nullptr);
    }
    void InstallPreferences()
    {
        // A child process of a test keeps its settings in its parent's file.
        const QString given = qEnvironmentVariable("LUMO_MANAGER_SETTINGS");
        preferences::ApplicationPreferences::Environment environment;
        environment.userDefaults = std::make_shared<preferences::UserDefaults>(
            given.isEmpty() ? mSettings.path() + "/settings.json" : given);
        preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>(environment));
    }
    WindowDatabaseManager& Open()
    {
        mWindow = std::make_unique<WindowDatabaseManager>();
        mWindow->show();
        return *mWindow;
    }
    QStringList Names() const
    {
        QStringList names;
        for (int row = 0; row < mWindow->List->RowCount(); ++row)
            names << mWindow->List->Cell(row, 0);
        return names;
    }
    int RowOf(const QString& name) const { return Names().indexOf(name); }
    void SelectRow(const QString& name) { mWindow->List->SetListIndex(RowOf(name)); }
    // Waits until the running task has ended and its sheet has closed.
    bool WaitForTask() const
    {
        return test::WaitUntil([this] { return !mWindow->Busy() && !mWindow->Progress(); });
    }

    QTemporaryDir mSettings;
    QString mData;
    QString mCurrent;
    std::unique_ptr<WindowDatabaseManager> mWindow;
};

}  // namespace

TEST_F(DatabaseManagerTest, ListsTheDataFolderDatabasesAndTheCurrentOneWithItsButtons)
{
    test::WriteFile(mData + "/Readings.DB", QByteArray(2000, 'r'));
    test::WriteFile(mData + "/Readings.db-journal", "j");
    test::WriteFile(mData + "/notes.txt", "n");
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/Outside.db";
    test::WriteFile(outside, QByteArray(999, 'o'));
    preferences::AppFolders::SetDatabaseFile(outside);

    auto& window = Open();
    EXPECT_EQ(window.windowTitle(), "Database Manager");
    EXPECT_EQ(window.size(), QSize(818, 412));
    EXPECT_EQ(Names(), QStringList({"A.db", "Readings.DB", "Vantrel Metering Database.db", "Outside.db"}));
    // The current database is selected and the five row buttons follow the selection.
    EXPECT_EQ(window.SelectedFile(), outside);
    for (auto* button : {window.ExportButton, window.SelectButton, window.DeleteButton, window.VerifyButton, window.RebuildButton})
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_EQ(window.List->Cell(RowOf("Outside.db"), 1), "999.00 B");
    EXPECT_EQ(window.List->Cell(RowOf("Readings.DB"), 1), "2.00 KB");
    window.List->SetListIndex(-1);
    for (auto* button : {window.ExportButton, window.SelectButton, window.DeleteButton, window.VerifyButton, window.RebuildButton})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    for (auto* button : {window.NewButton, window.RestoreButton, window.QuitButton})
        EXPECT_TRUE(button->isEnabled());

    // Size sorts by bytes, not by its text; a refresh keeps the selected file selected.
    window.List->HeadingClicked(1);
    EXPECT_LT(RowOf("Outside.db"), RowOf("Readings.DB"));
    SelectRow("Readings.DB");
    window.UpdateDatabaseList();
    EXPECT_EQ(QFileInfo(window.SelectedFile()).fileName(), "Readings.DB");
    EXPECT_LT(RowOf("Outside.db"), RowOf("Readings.DB"));
}

// The dump and the file being loaded that a rebuild cut short at the last run left, and the
// temporary copy of an import cut short (each in the folder recorded for it), go when the window
// opens; the database, its backup copy and the user's files named like them stay.
TEST_F(DatabaseManagerTest, OpeningRemovesTheLeftoversOfARebuildOrAnImportCutShort)
{
    const QString copying = maintenance::FileCopier::PartialName(mData + "/Imported.db");
    test::WriteFile(copying, QByteArray(8192, 'c'));
    storage::RecordedPaths(preferences::NativePreferenceKeys::CopyFolders).Add(mData);
    test::WriteFile(mData + "/draft.0123456789abcdef.copying", QByteArray(8192, 'u'));
    const QByteArray live = test::FileBytes(mCurrent);
    ASSERT_TRUE(QFile::copy(mCurrent, mData + "/Vantrel Metering Database (Backup).db"));
    const auto killed = maintenance::DatabaseRebuild::NewTemporaryFiles(mCurrent);
    test::WriteFile(killed.dump, "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE");
    test::WriteFile(killed.loading, QByteArray(8192, 'p'));
    storage::RecordedPaths(preferences::NativePreferenceKeys::RebuildFolders).Add(mData);
    test::WriteFile(mData + "/Vantrel Metering Database.sql", "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE");
    test::WriteFile(mCurrent + ".rebuilding", QByteArray(8192, 'u'));
    auto& window = Open();
    EXPECT_FALSE(QFileInfo::exists(killed.dump));
    EXPECT_FALSE(QFileInfo::exists(killed.loading));
    EXPECT_TRUE(QFileInfo::exists(mData + "/Vantrel Metering Database.sql"));
    EXPECT_EQ(test::FileBytes(mCurrent + ".rebuilding"), QByteArray(8192, 'u'));
    EXPECT_FALSE(QFileInfo::exists(copying));
    EXPECT_EQ(test::FileBytes(mData + "/draft.0123456789abcdef.copying"), QByteArray(8192, 'u'));
    EXPECT_EQ(test::FileBytes(mCurrent), live);
    EXPECT_EQ(test::FileBytes(mData + "/Vantrel Metering Database (Backup).db"), live);
    EXPECT_NE(RowOf("Vantrel Metering Database (Backup).db"), -1);
    EXPECT_EQ(window.SelectedFile(), mCurrent);
}

// The dates show whole in the system's short form, the C locale's "18 Dec 2026 01:28:26" too, and
// the columns still end within the list.
TEST_F(DatabaseManagerTest, TheDatesShowWhole)
{
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    auto& window = Open();
    QLocale::setDefault(saved);
    auto* list = window.List;
    ASSERT_GE(list->RowCount(), 2);
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (int row = 0; row < list->RowCount(); ++row) {
        for (const int column : {2, 3}) {
            const QString text = list->Cell(row, column);
            EXPECT_TRUE(text.contains(QLatin1Char(':'))) << text.toStdString();
            EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(text) + margin, list->columnWidth(column))
                << text.toStdString();
        }
    }
    int total = 0;
    for (int column = 0; column < 4; ++column)
        total += list->columnWidth(column);
    EXPECT_LE(total, list->viewport()->width());
}

// Each help button stands beside its row, over no caption, field or button of its page; the
// keyboard passes them by on both pages.
TEST_F(DatabaseManagerTest, TheHelpButtonsCoverNothingAndTakeNoFocus)
{
    auto& window = Open();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (int page = 0; page < 2; ++page) {
        window.tabs->ChooseHeading(page);
        QWidget* shown = window.PagePanel1->currentWidget();
        for (auto* help : shown->findChildren<app::help::InfoButton*>(Qt::FindDirectChildrenOnly)) {
            for (QWidget* other : shown->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                EXPECT_TRUE(other == help || !help->geometry().intersects(other->geometry()))
                    << help->objectName().toStdString() << " covers " << other->objectName().toStdString();
        }
        QWidget* first = QApplication::focusWidget();
        ASSERT_TRUE(first);
        QWidget* focus = first;
        int stops = 0;
        do {
            EXPECT_FALSE(qobject_cast<app::help::InfoButton*>(focus)) << focus->objectName().toStdString();
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        } while (focus && focus != first && ++stops < 100);
    }
    EXPECT_EQ(window.findChildren<app::help::InfoButton*>().size(), 5);
}

TEST_F(DatabaseManagerTest, SelectAndQuitEndTheWindow)
{
    auto& window = Open();
    SelectRow("A.db");
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(preferences::AppFolders::DatabaseFile(), mData + "/A.db");
    EXPECT_FALSE(window.IsQuitting());

    // Present runs the window modally until Quit (Escape) hides it.
    QTimer::singleShot(100, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* manager = qobject_cast<WindowDatabaseManager*>(widget); manager && manager->isVisible())
                QTest::keyClick(manager, Qt::Key_Escape);
        }
    });
    const auto presented = WindowDatabaseManager::Present();
    EXPECT_TRUE(presented->IsQuitting());
    EXPECT_FALSE(presented->isVisible());
}

// At the start a message may come first (the event history's, from its worker) and the window
// open within that message's loop. Once the message is answered, Select still ends the window:
// the message's loop lies beneath the window's own and can only return after it.
TEST_F(DatabaseManagerTest, SelectEndsTheWindowOpenedWithinAnEarlierMessagesLoop)
{
    platform::WidgetDialogService widgets;
    std::unique_ptr<WindowDatabaseManager> presented;
    bool endedBySelect = false;
    QTimer::singleShot(0, [&] {
        auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(message, nullptr);
        QTimer::singleShot(0, [&, message] {
            auto* manager = qobject_cast<WindowDatabaseManager*>(QApplication::activeModalWidget());
            ASSERT_NE(manager, nullptr);
            QTest::mouseClick(message->buttons().value(0), Qt::LeftButton);
            EXPECT_FALSE(message->isVisible());
            manager->List->SetListIndex(manager->List->RowCount() - 1);
            QTest::mouseClick(manager->SelectButton, Qt::LeftButton);
            endedBySelect = !manager->isVisible();
            manager->hide(); // the loops end either way
        });
        presented = WindowDatabaseManager::Present();
    });
    platform::MessageRequest request;
    request.message = QStringLiteral("The event history cannot be opened");
    request.actionButton = QStringLiteral("OK");
    widgets.ShowMessage(request);
    ASSERT_NE(presented, nullptr);
    EXPECT_TRUE(endedBySelect);
    EXPECT_FALSE(presented->IsQuitting());
    EXPECT_FALSE(preferences::AppFolders::DatabaseFile().isEmpty());
}

// Select pressed while a question of the window is open (assistive technology reaches the button
// under it): the question is ended as Escape ends it, and the window goes only once it has
// returned, whether it was shown as the start-up shows it (its own modal loop, which is not over
// it) or as File > Database Manager... does. The question's Delete is not taken, and Select is.
TEST_F(DatabaseManagerTest, SelectUnderItsOwnQuestionEndsTheWindowOnceTheQuestionHasReturned)
{
    for (const bool atStartup : {true, false}) {
        SCOPED_TRACE(atStartup ? "the start-up's modal window" : "the window of the menu");
        bool visibleUnderTheQuestion = false;
        bool questionEnded = false;
        bool hiddenAfterTheQuestion = false;
        const auto deleteThenSelect = [&](WindowDatabaseManager& manager) {
            manager.List->SetListIndex(manager.Databases().indexOf(mData + "/A.db"));
            ASSERT_EQ(QFileInfo(manager.SelectedFile()).fileName(), "A.db");
            lumo::test::Dialogs().ExpectMessage(
                QStringLiteral("Are you sure you want to delete the database"), DialogResult::Action, [&] {
                    manager.SelectButton->click();
                    QCoreApplication::processEvents();
                    visibleUnderTheQuestion = manager.isVisible();
                    questionEnded = platform::OpenDialogs::IsClosing(&manager);
                });
            manager.DeleteButton->click();
            hiddenAfterTheQuestion = lumo::test::WaitUntil([&] { return !manager.isVisible(); });
            manager.hide(); // the loops end either way
        };
        std::unique_ptr<WindowDatabaseManager> presented;
        if (atStartup) {
            QTimer::singleShot(0, [&] {
                auto* manager = qobject_cast<WindowDatabaseManager*>(QApplication::activeModalWidget());
                ASSERT_NE(manager, nullptr);
                deleteThenSelect(*manager);
            });
            presented = WindowDatabaseManager::Present();
        } else {
            deleteThenSelect(Open());
        }
        WindowDatabaseManager& window = atStartup ? *presented : *mWindow;
        EXPECT_TRUE(visibleUnderTheQuestion) << "the window went under its own question";
        EXPECT_TRUE(questionEnded);
        EXPECT_TRUE(hiddenAfterTheQuestion);
        EXPECT_FALSE(window.IsQuitting());
        EXPECT_TRUE(QFileInfo::exists(mData + "/A.db")) << "the ended question's Delete was taken";
        EXPECT_EQ(preferences::AppFolders::DatabaseFile(), mData + "/A.db");
        preferences::AppFolders::SetDatabaseFile(mCurrent);
    }
}

// Every way out of the window does what Quit does: Escape, Ctrl+W and the title bar's close.
TEST_F(DatabaseManagerTest, EveryWayOutQuitsAsQuitDoes)
{
    enum class Way { Escape, CtrlW, TitleBarClose };
    for (const Way way : {Way::Escape, Way::CtrlW, Way::TitleBarClose}) {
        SCOPED_TRACE(int(way));
        auto& window = Open();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        if (way == Way::Escape) {
            QTest::keyClick(focus, Qt::Key_Escape);
        } else if (way == Way::CtrlW) {
            QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
        } else {
            QCloseEvent close;  // what the window manager's close button sends
            QCoreApplication::sendEvent(window.windowHandle(), &close);
        }
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(window.IsQuitting());
    }
}

TEST_F(DatabaseManagerTest, ExportAndImportCopyBehindTheSheetAndRefuseFilesInUse)
{
    auto& window = Open();
    QTemporaryDir outside;
    const QString exported = outside.path() + "/my \"export\" $x `y`.db";
    test::WriteFile(exported, "old");
    test::WriteFile(exported + "-journal", "old journal");
    SelectRow("A.db");
    test::Dialogs().ExpectSaveFile(exported);
    window.ExportButton->click();
    ASSERT_TRUE(WaitForTask());
    EXPECT_EQ(test::FileBytes(exported), test::FileBytes(mData + "/A.db"));
    EXPECT_FALSE(QFileInfo::exists(exported + "-journal"));
    EXPECT_EQ(QFileInfo(window.SelectedFile()).fileName(), "A.db");
    EXPECT_EQ(RowOf(QFileInfo(exported).fileName()), -1);

    // Import of a file from elsewhere: listed and selected once copied.
    test::Dialogs().ExpectOpenFile(exported);
    window.RestoreButton->click();
    ASSERT_TRUE(WaitForTask());
    EXPECT_EQ(test::FileBytes(mData + "/" + QFileInfo(exported).fileName()), test::FileBytes(exported));
    EXPECT_EQ(QFileInfo(window.SelectedFile()).fileName(), QFileInfo(exported).fileName());

    // A database with its log beside it is not copied: while another program has it open, and
    // once that program has ended without closing it (killed), which is told as such.
    test::DatabaseInAShell shell(mData + "/A.db", "PRAGMA journal_mode=WAL; INSERT INTO T VALUES (2);");
    ASSERT_TRUE(shell.Ran());
    for (const char* told : {"is currently in use by another process",
                             "is not open in any program, but it was not closed the last time it was used"}) {
        SCOPED_TRACE(told);
        SelectRow("A.db");
        test::Dialogs().ExpectSaveFile(outside.path() + "/other.db");
        test::Dialogs().ExpectMessage(told);
        window.ExportButton->click();
        EXPECT_FALSE(window.Busy());
        EXPECT_FALSE(QFileInfo::exists(outside.path() + "/other.db"));
        shell.Kill();
    }
    ASSERT_TRUE(QFileInfo::exists(mData + "/A.db-wal"));

    // An import whose copy is refused leaves no entry behind.
    QTemporaryDir busy;
    test::WriteFile(busy.path() + "/Busy.db", "b");
    test::WriteFile(busy.path() + "/Busy.db-journal", "j");
    test::Dialogs().ExpectOpenFile(busy.path() + "/Busy.db");
    test::Dialogs().ExpectMessage("Database cannot be copied");
    window.RestoreButton->click();
    EXPECT_EQ(RowOf("Busy.db"), -1);
    EXPECT_FALSE(QFileInfo::exists(mData + "/Busy.db"));
}

TEST_F(DatabaseManagerTest, ACopyOntoItsOwnSourceLeavesTheFileUntouched)
{
    auto& window = Open();
    const QByteArray before = test::FileBytes(mData + "/A.db");
    test::Dialogs().ExpectOpenFile(mData + "/A.db");
    test::Dialogs().ExpectMessage("already at that place");
    window.RestoreButton->click();
    EXPECT_FALSE(window.Busy());
    EXPECT_EQ(test::FileBytes(mData + "/A.db"), before);
    EXPECT_EQ(QFileInfo(window.SelectedFile()).fileName(), "A.db");

    SelectRow("A.db");
    test::Dialogs().ExpectSaveFile(mData + "/A.db");
    test::Dialogs().ExpectMessage("already at that place");
    window.ExportButton->click();
    EXPECT_EQ(test::FileBytes(mData + "/A.db"), before);
}

// Import... never replaces the database in use, by whatever path the data folder names it: the
// file goes in beside it under a free name, listed, selected and named in a message, and the
// database in use keeps every byte. A file of another name is imported under its own.
TEST_F(DatabaseManagerTest, ImportNamedLikeTheDatabaseInUseGoesInBesideIt)
{
    QTemporaryDir elsewhere;
    const QString site = elsewhere.path() + "/Site.db";
    ExecOnFile(site, "CREATE TABLE M(V); INSERT INTO M VALUES (7);");
    ASSERT_TRUE(QFile::link(site, mData + "/Linked.db"));
    QTemporaryDir backups;
    struct Case {
        const char* what;
        QString current;
        QString name;
        QString importedAs;
    };
    const Case cases[] = {
        {"by its name", mCurrent, "Vantrel Metering Database.db", "Vantrel Metering Database 2.db"},
        {"through a symbolic link", site, "Linked.db", "Linked 2.db"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        preferences::AppFolders::SetDatabaseFile(item.current);
        const QString backup = backups.path() + "/" + item.name;
        ExecOnFile(backup, "CREATE TABLE MeterData(Id INTEGER PRIMARY KEY, Value REAL);");
        const QByteArray before = test::FileBytes(item.current);
        auto& window = Open();
        test::Dialogs().ExpectOpenFile(backup);
        test::Dialogs().ExpectMessage("\"" + item.name +
                                      "\" is the database in use; it was left as it is and the "
                                      "imported database was added as \"" +
                                      item.importedAs + "\".");
        QTest::mouseClick(window.RestoreButton, Qt::LeftButton);
        ASSERT_TRUE(WaitForTask());
        EXPECT_EQ(test::FileBytes(item.current), before);
        EXPECT_EQ(preferences::AppFolders::DatabaseFile(), item.current);
        EXPECT_EQ(test::FileBytes(mData + "/" + item.importedAs), test::FileBytes(backup));
        EXPECT_EQ(window.SelectedFile(), mData + "/" + item.importedAs);
    }

    // Another file of the data folder is still replaced, without a word.
    preferences::AppFolders::SetDatabaseFile(mCurrent);
    ExecOnFile(backups.path() + "/A.db", "CREATE TABLE Other(V);");
    auto& window = Open();
    test::Dialogs().ExpectOpenFile(backups.path() + "/A.db");
    window.RestoreButton->click();
    ASSERT_TRUE(WaitForTask());
    EXPECT_EQ(test::FileBytes(mData + "/A.db"), test::FileBytes(backups.path() + "/A.db"));
    EXPECT_EQ(window.SelectedFile(), mData + "/A.db");
}

// Every way out of the copy's sheet does what Cancel does: the copy stops, its partial file
// goes, the sheet closes by itself once the copy has stopped, and the list stays as it was.
TEST_F(DatabaseManagerTest, EveryWayOutOfTheCopysSheetCancelsTheCopy)
{
    auto& window = Open();
    const QString big = mData + "/Big.db";
    test::WriteFile(big, QByteArray(1 << 20, 'b'));
    window.UpdateDatabaseList();
    window.AddDatabase(big);
    window.UpdateDatabaseList(big);
    // Each copy is held as it begins until its way out has been taken: under way then, on any
    // machine.
    std::atomic<bool> begun{false};
    std::atomic<bool> release{false};
    window.CopyTask().Copier().CopyBegin = [&](maintenance::FileCopier&) {
        begun = true;
        const QDeadlineTimer guard(test::kHangGuardMs);
        while (!release && !guard.hasExpired())
            QThread::msleep(1);
    };
    struct Way {
        const char* label;
        std::function<void(ui::tools::WindowCopyProgress&)> take;
    } ways[] = {
        {"Cancel", [](ui::tools::WindowCopyProgress& sheet) { QTest::mouseClick(sheet.CancelButton, Qt::LeftButton); }},
        {"Escape", [](ui::tools::WindowCopyProgress& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Ctrl+W", [](ui::tools::WindowCopyProgress& sheet) { QTest::keySequence(&sheet, QKeySequence::Close); }},
        {"close box",
         [](ui::tools::WindowCopyProgress& sheet) {
             QCloseEvent close;
             QCoreApplication::sendEvent(sheet.windowHandle(), &close);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        QTemporaryDir outside;
        begun = false;
        release = false;
        test::Dialogs().ExpectSaveFile(outside.path() + "/Big copy.db");
        window.ExportButton->click();
        QPointer<ui::tools::WindowCopyProgress> sheet = window.Progress();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->Label1->text(), "Copying Big.db...");
        EXPECT_EQ(sheet->ProgressBar1->maximum(), 100);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, lumo::test::kHangGuardMs));
        ASSERT_TRUE(test::WaitUntil([&] { return begun.load(); }));
        way.take(*sheet);
        release = true;
        ASSERT_TRUE(WaitForTask());
        EXPECT_TRUE(!sheet || !sheet->isVisible());
        EXPECT_EQ(QFileInfo(window.SelectedFile()).fileName(), "Big.db");
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
        test::Dialogs().VerifyAllUsed();
    }
}

TEST_F(DatabaseManagerTest, NewAndDeleteGoWithCompanionFiles)
{
    auto& window = Open();
    // New… over an existing file: the old file's companions go too.
    test::WriteFile(mData + "/D.db", "old");
    test::WriteFile(mData + "/D.db-journal", "old journal");
    test::Dialogs().ExpectSaveFile(mData + "/D.db");
    window.NewButton->click();
    EXPECT_EQ(QFileInfo(mData + "/D.db").size(), 0);
    EXPECT_FALSE(QFileInfo::exists(mData + "/D.db-journal"));
    EXPECT_EQ(QFileInfo(window.SelectedFile()).fileName(), "D.db");

    // A creation that fails is reported and lists nothing.
    test::Dialogs().ExpectSaveFile(mData + "/no such folder/E.db");
    test::Dialogs().ExpectMessage("Database cannot be created");
    window.NewButton->click();
    EXPECT_EQ(RowOf("E.db"), -1);

    // Deleting the current database with its companions; another's companion stays.
    test::WriteFile(mCurrent + "-wal", "w");
    test::WriteFile(mCurrent + "-shm", "s");
    test::WriteFile(mData + "/B.db-wal", "other");
    window.UpdateDatabaseList(mCurrent);
    test::Dialogs().ExpectMessage("Are you sure you want to delete the database \"Vantrel Metering Database.db\"?");
    window.DeleteButton->click();
    EXPECT_FALSE(QFileInfo::exists(mCurrent));
    EXPECT_FALSE(QFileInfo::exists(mCurrent + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(mCurrent + "-shm"));
    EXPECT_TRUE(QFileInfo::exists(mData + "/B.db-wal"));
    EXPECT_EQ(RowOf("Vantrel Metering Database.db"), -1);
    EXPECT_EQ(window.List->ListIndex(), -1);
    EXPECT_EQ(preferences::AppFolders::DatabaseFile(), mCurrent);

    // Cancel deletes nothing.
    SelectRow("A.db");
    test::Dialogs().ExpectMessage("Are you sure you want to delete", DialogResult::Cancel);
    window.DeleteButton->click();
    EXPECT_TRUE(QFileInfo::exists(mData + "/A.db"));
}

// New… never empties the database in use, by whatever path the save dialog names it: it says so
// and keeps every byte. Its dialog suggests a name that replaces nothing.
TEST_F(DatabaseManagerTest, NewRefusesTheDatabaseInUseAndSuggestsAFreeName)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(mCurrent, elsewhere.path() + "/Link.db"));
    ASSERT_EQ(::link(QFile::encodeName(mCurrent).constData(),
                     QFile::encodeName(elsewhere.path() + "/Hard.db").constData()),
              0);
    const QString site = mData + "/Site.db";
    ExecOnFile(site, "CREATE TABLE M(V); INSERT INTO M VALUES (7);");
    struct Case {
        const char* what;
        QString current;
        QString chosen;
    };
    const Case cases[] = {
        {"by its name", mCurrent, mCurrent},
        {"by another spelling", mCurrent, mData + "/./../" + QFileInfo(mData).fileName() + "/Vantrel Metering Database.db"},
        {"through a symbolic link", mCurrent, elsewhere.path() + "/Link.db"},
        {"through a hard link", mCurrent, elsewhere.path() + "/Hard.db"},
        {"under another name", site, site},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        preferences::AppFolders::SetDatabaseFile(item.current);
        const QByteArray before = test::FileBytes(item.current);
        auto& window = Open();
        test::Dialogs().ExpectSaveFile(item.chosen);
        test::Dialogs().ExpectMessage("is the database in use");
        QTest::mouseClick(window.NewButton, Qt::LeftButton);
        EXPECT_EQ(test::Dialogs().LastFileRequest().initialFolder, mData);
        EXPECT_EQ(test::Dialogs().LastFileRequest().suggestedName, "Vantrel Metering Database 2.db");
        EXPECT_EQ(test::FileBytes(item.current), before);
        EXPECT_EQ(preferences::AppFolders::DatabaseFile(), item.current);
        EXPECT_EQ(window.SelectedFile(), item.current);
    }

    // The suggestion takes the default name when it is free, then the next free number.
    preferences::AppFolders::SetDatabaseFile(site);
    ASSERT_TRUE(QFile::remove(mCurrent));
    auto& window = Open();
    test::Dialogs().ExpectSaveFile({});
    window.NewButton->click();
    EXPECT_EQ(test::Dialogs().LastFileRequest().suggestedName, "Vantrel Metering Database.db");
    test::WriteFile(mCurrent, "x");
    test::WriteFile(mData + "/Vantrel Metering Database 2.db", "x");
    test::Dialogs().ExpectSaveFile({});
    window.NewButton->click();
    EXPECT_EQ(test::Dialogs().LastFileRequest().suggestedName, "Vantrel Metering Database 3.db");

    // Another existing file is still replaced by an empty database when chosen.
    test::Dialogs().ExpectSaveFile(mCurrent);
    window.NewButton->click();
    EXPECT_EQ(QFileInfo(mCurrent).size(), 0);
    EXPECT_EQ(window.SelectedFile(), mCurrent);
    EXPECT_EQ(test::FileBytes(site).isEmpty(), false);
}

// Deleting the current database, whatever its name and whichever path names it, makes the file
// of the default name current; deleting another file leaves the current one.
TEST_F(DatabaseManagerTest, DeletingTheCurrentDatabaseMakesTheDefaultFileCurrent)
{
    QTemporaryDir elsewhere;
    const QString site = mData + "/Site.db";
    struct Case {
        const char* what;
        QString current;  // set as the current database before the window opens
        QString deleted;  // the row deleted
        QString currentAfter;
    };
    const Case cases[] = {
        {"current by its own name", site, site, mCurrent},
        {"current through a link elsewhere", elsewhere.path() + "/Link.db", site, mCurrent},
        {"another file", site, mData + "/A.db", site},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        ExecOnFile(site, "CREATE TABLE IF NOT EXISTS T(V);");
        ExecOnFile(mData + "/A.db", "CREATE TABLE IF NOT EXISTS T(V);");
        QFile::remove(elsewhere.path() + "/Link.db");
        ASSERT_TRUE(QFile::link(site, elsewhere.path() + "/Link.db"));
        preferences::AppFolders::SetDatabaseFile(item.current);
        auto& window = Open();
        window.UpdateDatabaseList(item.deleted);
        ASSERT_EQ(window.SelectedFile(), item.deleted);
        test::Dialogs().ExpectMessage("Are you sure you want to delete the database");
        QTest::mouseClick(window.DeleteButton, Qt::LeftButton);
        EXPECT_FALSE(QFileInfo::exists(item.deleted));
        EXPECT_EQ(preferences::AppFolders::DatabaseFile(), item.currentAfter);
        // The list selects the current database's row when it is listed.
        EXPECT_EQ(window.SelectedFile(), QFileInfo::exists(item.currentAfter) ? item.currentAfter : QString());
    }
}

TEST_F(DatabaseManagerTest, VerifyReportsAndOffersTheRebuildOfADamagedFile)
{
    auto& window = Open();
    SelectRow("A.db");
    test::Dialogs().ExpectMessage("Database is ok");
    window.VerifyButton->click();
    ASSERT_TRUE(window.Progress());
    EXPECT_EQ(window.Progress()->Label1->text(), "Verifying A.db...");
    EXPECT_FALSE(window.Progress()->CancelButton->isEnabled());
    EXPECT_EQ(window.Progress()->ProgressBar1->maximum(), 0);
    ASSERT_TRUE(WaitForTask());

    // Not a database at all.
    test::WriteFile(mData + "/Notes.db", QByteArray(8192, 'n'));
    window.AddDatabase(mData + "/Notes.db");
    window.UpdateDatabaseList(mData + "/Notes.db");
    test::Dialogs().ExpectMessage("Unable to open database");
    window.VerifyButton->click();
    EXPECT_FALSE(window.Busy());

    // A damaged file: corrupted, then rebuilt from the question with no second question.
    const QString damaged = mData + "/Site.db";
    ExecOnFile(damaged, "PRAGMA page_size=4096; CREATE TABLE R(Id INTEGER PRIMARY KEY, V TEXT);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
                        " INSERT INTO R SELECT i, printf('%.200c', 'x') FROM n;");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(29 * 4096);
        file.write(QByteArray(3 * 4096, '\x5a'));
    }
    window.AddDatabase(damaged);
    window.UpdateDatabaseList(damaged);
    test::Dialogs().ExpectMessage("Database is corrupted");
    test::Dialogs().ExpectMessage("Database rebuild complete");
    window.VerifyButton->click();
    ASSERT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() >= 4; }));
    ASSERT_TRUE(WaitForTask());
    EXPECT_TRUE(test::Dialogs().Shown().last().contains("damaged")) << test::Dialogs().Shown().last().toStdString();
    EXPECT_NE(RowOf("Site (Backup).db"), -1);
    EXPECT_FALSE(HasRebuildFile(mData));
    test::Dialogs().ExpectMessage("Database is ok");
    window.UpdateDatabaseList(damaged);
    window.VerifyButton->click();
    ASSERT_TRUE(WaitForTask());
}

TEST_F(DatabaseManagerTest, RebuildThatFailsIsReportedAndTheSheetCloses)
{
    auto& window = Open();
    const QString checked = mData + "/Checked.db";
    ExecOnFile(checked, "CREATE TABLE T(V INTEGER CHECK (V > 0)); INSERT INTO T VALUES (1);"
                        "PRAGMA ignore_check_constraints=ON; INSERT INTO T VALUES (-1);");
    const QByteArray before = test::FileBytes(checked);
    window.AddDatabase(checked);
    window.UpdateDatabaseList(checked);
    test::Dialogs().ExpectMessage("Are you sure you want to rebuild the database Checked.db?", DialogResult::Cancel);
    window.RebuildButton->click();
    EXPECT_FALSE(window.Busy());
    EXPECT_FALSE(QFileInfo::exists(mData + "/Checked (Backup).db"));

    test::Dialogs().ExpectMessage("Are you sure you want to rebuild the database Checked.db?");
    test::Dialogs().ExpectMessage("Database rebuild failed");
    window.RebuildButton->click();
    ASSERT_TRUE(window.Progress());
    EXPECT_EQ(window.Progress()->Label1->text(), "Rebuilding Checked.db...");
    ASSERT_TRUE(WaitForTask());
    EXPECT_EQ(test::FileBytes(checked), before);
    EXPECT_FALSE(HasRebuildFile(mData));
    EXPECT_NE(RowOf("Checked (Backup).db"), -1);
}

// Whatever a task's outcome, its sheet goes when the work ends and the window takes the next
// click: a sheet left up would hold every button of the window.
TEST_F(DatabaseManagerTest, TheSheetClosesAfterEveryTaskAndTheButtonsActAgain)
{
    auto& window = Open();
    QTemporaryDir outside;
    const QString damaged = mData + "/Damaged.db";
    ExecOnFile(damaged, "PRAGMA page_size=4096; CREATE TABLE R(Id INTEGER PRIMARY KEY, V TEXT);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                        " INSERT INTO R SELECT i, printf('%.200c', 'x') FROM n;");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(20 * 4096);
        file.write(QByteArray(2 * 4096, '\x5a'));
    }
    window.AddDatabase(damaged);
    struct Case {
        const char* what;
        const char* row;
        WindowDatabaseManager::PushButton* button;
        std::function<void()> script;
    };
    const Case cases[] = {
        {"verify, sound", "A.db", window.VerifyButton, [] { test::Dialogs().ExpectMessage("Database is ok"); }},
        {"verify, damaged, not rebuilt", "Damaged.db", window.VerifyButton,
         [] { test::Dialogs().ExpectMessage("Database is corrupted", DialogResult::Cancel); }},
        {"export", "A.db", window.ExportButton,
         [&] { test::Dialogs().ExpectSaveFile(outside.path() + "/Exported Database.db"); }},
        {"export that fails", "A.db", window.ExportButton,
         [&] {
             test::Dialogs().ExpectSaveFile(outside.path() + "/no such folder/E.db");
             test::Dialogs().ExpectMessage("Database copy failed");
         }},
        {"import", "A.db", window.RestoreButton,
         [&] { test::Dialogs().ExpectOpenFile(outside.path() + "/Exported Database.db"); }},
        {"rebuild", "A.db", window.RebuildButton,
         [] {
             test::Dialogs().ExpectMessage("Are you sure you want to rebuild the database A.db?");
             test::Dialogs().ExpectMessage("Database rebuild complete");
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        window.UpdateDatabaseList(mData + "/" + item.row);
        item.script();
        QTest::mouseClick(item.button, Qt::LeftButton);
        ASSERT_TRUE(WaitForTask());
        QCoreApplication::processEvents();
        for (auto* sheet : window.findChildren<ui::tools::WindowCopyProgress*>())
            EXPECT_FALSE(sheet->isVisible()) << sheet->Label1->text().toStdString();
        EXPECT_FALSE(QApplication::activeModalWidget() && QApplication::activeModalWidget() != &window);
        // The next button answers a real click.
        SelectRow("A.db");
        test::Dialogs().ExpectMessage("Are you sure you want to delete the database \"A.db\"?", DialogResult::Cancel);
        QTest::mouseClick(window.DeleteButton, Qt::LeftButton);
        test::Dialogs().VerifyAllUsed();
    }
    EXPECT_TRUE(QFileInfo::exists(mData + "/Exported Database.db"));
}

// A logout (SIGTERM, taken as the program takes it) while the manager shows, whatever it is
// doing: the window ends at once as Quit does. A verify or rebuild in progress is abandoned with
// every file as it was before it began; a question open over the window is answered as Escape
// answers it; nothing more is told or asked.
TEST_F(DatabaseManagerTest, ATerminationSignalEndsTheWindowWhateverItIsDoing)
{
    platform::TerminationSignals termination;
    ASSERT_TRUE(termination.IsActive());
    QObject::connect(&termination, &platform::TerminationSignals::Requested, &termination,
                     [] { WindowDatabaseManager::EndPresented(); });
    const QString big = mData + "/Big.db";
    ExecOnFile(big, "PRAGMA page_size=4096; CREATE TABLE R(Id INTEGER PRIMARY KEY, V TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                    " INSERT INTO R SELECT i, printf('%.200c', 'x') FROM n;");
    const QByteArray bigBytes = test::FileBytes(big);
    const QByteArray aBytes = test::FileBytes(mData + "/A.db");
    platform::WidgetDialogService widgets;
    QTemporaryDir outside;
    // The rebuild's dump of the rows, the verify's check and the copy are each held as they begin
    // until the window's end has stopped their work: under way then, on any machine.
    std::mutex heldMutex;
    core::WorkHandle heldWork;  // the work under way as the signal is sent
    const auto holdUntilStopped = [&] {
        const QDeadlineTimer guard(test::kHangGuardMs);
        for (;;) {
            {
                std::lock_guard lock(heldMutex);
                if (heldWork.IsCancelled())
                    return;
            }
            if (guard.hasExpired())
                return;
            QThread::msleep(1);
        }
    };
    test::StatementSteps steps(big, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
        if (statement.startsWith("SELECT rowid, * FROM") || statement.contains("integrity_check"))
            holdUntilStopped();
    });

    struct Case {
        const char* what;
        std::function<void(WindowDatabaseManager&)> begin;  // inside the window's modal loop
        std::function<bool(WindowDatabaseManager&)> underWay;
    };
    const Case cases[] = {
        {"idle", [](WindowDatabaseManager&) {}, [](WindowDatabaseManager&) { return true; }},
        {"rebuilding",
         [&](WindowDatabaseManager& window) {
             window.UpdateDatabaseList(big);
             test::Dialogs().ExpectMessage("Are you sure you want to rebuild the database Big.db?");
             QTest::mouseClick(window.RebuildButton, Qt::LeftButton);
         },
         [&](WindowDatabaseManager& window) { return window.Busy() && HasRebuildFile(mData, ".sql"); }},
        {"verifying",
         [&](WindowDatabaseManager& window) {
             window.UpdateDatabaseList(big);
             QTest::mouseClick(window.VerifyButton, Qt::LeftButton);
         },
         [&](WindowDatabaseManager& window) { return window.Busy() && window.Progress(); }},
        {"exporting",
         [&](WindowDatabaseManager& window) {
             test::WriteFile(mData + "/Huge.db", QByteArray(1 << 20, 'h'));
             window.CopyTask().Copier().CopyBegin = [&](maintenance::FileCopier&) { holdUntilStopped(); };
             window.AddDatabase(mData + "/Huge.db");
             window.UpdateDatabaseList(mData + "/Huge.db");
             test::Dialogs().ExpectSaveFile(outside.path() + "/Huge copy.db");
             QTest::mouseClick(window.ExportButton, Qt::LeftButton);
         },
         [](WindowDatabaseManager& window) { return window.Busy() && window.Progress(); }},
        {"asking",
         [&](WindowDatabaseManager& window) {
             platform::InstallDialogService(&widgets);
             window.UpdateDatabaseList(mData + "/A.db");
             // The question runs a modal loop of its own: asked from the next turn of this one.
             QTimer::singleShot(0, &window, [&window] { QTest::mouseClick(window.DeleteButton, Qt::LeftButton); });
         },
         [](WindowDatabaseManager&) {
             return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
         }},
        {"choosing a file",
         [&](WindowDatabaseManager& window) {
             platform::InstallDialogService(&widgets);
             QTimer::singleShot(0, &window, [&window] { QTest::mouseClick(window.NewButton, Qt::LeftButton); });
         },
         [](WindowDatabaseManager&) {
             return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        {
            std::lock_guard lock(heldMutex);
            heldWork = {};
        }
        QElapsedTimer sinceBegin;
        bool underWay = false;
        WindowDatabaseManager* shown = nullptr;
        // Polled from whichever modal loop runs (the window's or a question's over it).
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            underWay = item.underWay(*shown);
            if (!underWay && sinceBegin.elapsed() < test::kHangGuardMs)
                return;
            poll.stop();
            if (shown->Progress()) {
                std::lock_guard lock(heldMutex);
                heldWork = shown->Progress()->Work();
            }
            ::kill(::getpid(), SIGTERM);
            // A dialog the termination left open fails the case rather than holding the test.
            QTimer::singleShot(60000, &poll, [&] {
                auto* left = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!left || left == shown)
                    return;
                ADD_FAILURE() << "A dialog outlived the termination: " << left->windowTitle().toStdString();
                left->done(QDialog::Rejected);
            });
        });
        QTimer::singleShot(0, &poll, [&] {
            shown = qobject_cast<WindowDatabaseManager*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            sinceBegin.start();
            poll.start();
            item.begin(*shown);
        });
        auto window = WindowDatabaseManager::Present();
        platform::InstallDialogService(&test::Dialogs());
        EXPECT_TRUE(underWay);
        EXPECT_TRUE(window->IsQuitting());
        EXPECT_FALSE(window->isVisible());
        window.reset();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(test::FileBytes(big), bigBytes);
        EXPECT_EQ(test::FileBytes(mData + "/A.db"), aBytes);
        EXPECT_FALSE(HasRebuildFile(mData));
        // A copy stopped part way leaves neither the copy nor its partial file.
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
        test::Dialogs().VerifyAllUsed();
    }
}

TEST_F(DatabaseManagerTest, BackupSettingsShowTheStoredValuesAndStoreEachChange)
{
    auto& window = Open();
    // The defaults, whatever the design state.
    EXPECT_TRUE(window.AutoBackupSchedule[4]->isChecked());
    EXPECT_TRUE(window.AutoBackupRetain[1]->isChecked());
    EXPECT_EQ(window.AutoBackupRetainTime->Text(), "30");
    EXPECT_EQ(window.AutoBackupRemoveDataTime->Text(), "30");
    EXPECT_TRUE(window.AutoBackupRemoveData->Value());

    window.tabs->ChooseHeading(1);
    // A quit backup owed under the schedule of before is owed no longer once it changes.
    preferences::NativePreferenceKeys::QuitBackupDue.Set(preferences::NativeStore(), true);
    window.AutoBackupSchedule[3]->click();
    EXPECT_FALSE(preferences::NativePreferenceKeys::QuitBackupDue.Get(preferences::NativeStore()));
    window.AutoBackupRetain[2]->click();
    window.AutoBackupRemoveData->click();
    window.AutoBackupRetainTime->selectAll();
    QTest::keyClicks(window.AutoBackupRetainTime, "7");
    // Letters do not get in; an empty field turns red and keeps the stored value.
    QTest::keyClicks(window.AutoBackupRetainTime, "x");
    EXPECT_EQ(window.AutoBackupRetainTime->Text(), "7");
    window.AutoBackupRemoveDataTime->selectAll();
    QTest::keyClick(window.AutoBackupRemoveDataTime, Qt::Key_Backspace);
    EXPECT_EQ(window.AutoBackupRemoveDataTime->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(DatabaseBackup::Instance().AutoBackupRemoveDataTime, 30);
    QTest::keyClicks(window.AutoBackupRemoveDataTime, "0");
    EXPECT_EQ(window.AutoBackupRemoveDataTime->palette().color(QPalette::Text), QColor(0, 0, 0));
    QTemporaryDir folder;
    test::Dialogs().ExpectFolder(folder.path());
    window.ChooseAutoBackupFolderBtn->click();
    EXPECT_EQ(window.AutoBackupFolder->text(), QDir::toNativeSeparators(folder.path()));
    window.tabs->ChooseHeading(0);
    window.tabs->ChooseHeading(1);
    EXPECT_TRUE(window.AutoBackupSchedule[3]->isChecked());

    // Released at quit the settings are written; read back they are the same, 0 days included.
    DatabaseBackup::Release();
    ASSERT_TRUE(test::SettingsSaved());
    InstallPreferences();
    const DatabaseBackup& read = DatabaseBackup::Instance();
    EXPECT_EQ(read.AutoBackupSchedule, DatabaseBackup::Daily);
    EXPECT_EQ(read.AutoBackupRetain, DatabaseBackup::LastDays);
    EXPECT_EQ(read.AutoBackupRetainTime, 7);
    EXPECT_FALSE(read.AutoBackupRemoveData);
    EXPECT_EQ(read.AutoBackupRemoveDataTime, 0);
    EXPECT_EQ(read.AutoBackupFolder, folder.path());

    // A stored value outside the buttons selects none of them; a vanished folder shows the prompt.
    DatabaseBackup::Instance().AutoBackupSchedule = 9;
    DatabaseBackup::Instance().AutoBackupFolder = folder.path() + "/gone";
    mWindow.reset();
    auto& again = Open();
    for (auto* radio : again.AutoBackupSchedule)
        EXPECT_FALSE(radio->isChecked());
    EXPECT_EQ(again.AutoBackupFolder->text(), "<use the Choose... button to select a target folder>");
}

// Started by the next test as a child process: the backup choices made in the window, each as a
// user makes it by the road named in LUMO_MANAGER_ROAD, then nothing until the process is killed.
TEST_F(DatabaseManagerTest, DISABLED_ChildMakesTheBackupChoicesUntilKilled)
{
    auto& window = Open();
    window.tabs->ChooseHeading(1);
    const auto road = test::Road(qEnvironmentVariableIntValue("LUMO_MANAGER_ROAD"));
    // From the defaults (weekly, all kept, data removed): an arrow key moves across the schedule's
    // columns and down the retention's buttons onto the choice.
    test::ChooseBy(road, window.AutoBackupSchedule[DatabaseBackup::AtStartup],
                   window.AutoBackupSchedule[DatabaseBackup::Weekly], Qt::Key_Left);
    test::ChooseBy(road, window.AutoBackupRetain[DatabaseBackup::LastDays],
                   window.AutoBackupRetain[DatabaseBackup::All], Qt::Key_Down);
    // A check box is chosen by Space whichever way the radio buttons were.
    test::ChooseBy(road == test::Road::Arrow ? test::Road::Space : road, window.AutoBackupRemoveData);
    ASSERT_TRUE(window.AutoBackupSchedule[DatabaseBackup::AtStartup]->isChecked());
    ASSERT_TRUE(window.AutoBackupRetain[DatabaseBackup::LastDays]->isChecked());
    ASSERT_FALSE(window.AutoBackupRemoveData->Value());
    window.AutoBackupRetainTime->selectAll();
    QTest::keyClicks(window.AutoBackupRetainTime, "7");
    window.AutoBackupRemoveDataTime->selectAll();
    QTest::keyClicks(window.AutoBackupRemoveDataTime, "45");
    test::Dialogs().ExpectFolder(qEnvironmentVariable("LUMO_MANAGER_FOLDER"));
    window.ChooseAutoBackupFolderBtn->click();
    // What the window handed to the settings' saves is on the disk; nothing else is asked of it.
    ASSERT_TRUE(test::SettingsSaved());
    std::printf("chosen\n");
    std::fflush(stdout);
    ::pause();
}

// Each backup choice reaches the settings when the user makes it, by any road (a click, the keys,
// a screen reader's toggle): a kill right after, before any quit, loses none, and the next start
// shows them and backs up by them (at the start, into the chosen folder, no readings removed).
TEST_F(DatabaseManagerTest, TheBackupChoicesOutliveAKillRightAfterThem)
{
    for (const test::Road road : test::kEveryRoad) {
        SCOPED_TRACE(test::RoadName(road));
        // Each road from the defaults.
        DatabaseBackup::Release();
        preferences::InstallApplicationPreferences(nullptr);
        QFile::remove(mSettings.path() + "/settings.json");
        InstallPreferences();
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMO_MANAGER_SETTINGS"), mSettings.path() + "/settings.json");
        environment.insert(QStringLiteral("LUMO_MANAGER_FOLDER"), folder.path());
        environment.insert(QStringLiteral("LUMO_MANAGER_ROAD"), QString::number(int(road)));
        child.setProcessEnvironment(environment);
        child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral(
                         "--gtest_filter=DatabaseManagerTest.DISABLED_ChildMakesTheBackupChoicesUntilKilled")});
        QByteArray said;
        while (!said.contains("chosen\n")) {
            ASSERT_TRUE(child.waitForReadyRead(test::kHangGuardMs)) << said.constData();
            said += child.readAllStandardOutput();
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(test::kHangGuardMs));

        DatabaseBackup::Release();
        InstallPreferences();
        auto& window = Open();
        EXPECT_TRUE(window.AutoBackupSchedule[DatabaseBackup::AtStartup]->isChecked());
        EXPECT_TRUE(window.AutoBackupRetain[DatabaseBackup::LastDays]->isChecked());
        EXPECT_EQ(window.AutoBackupRetainTime->Text(), "7");
        EXPECT_FALSE(window.AutoBackupRemoveData->Value());
        EXPECT_EQ(window.AutoBackupRemoveDataTime->Text(), "45");
        EXPECT_EQ(window.AutoBackupFolder->text(), QDir::toNativeSeparators(folder.path()));
        mWindow.reset();

        int removals = 0;
        DatabaseBackup backup(
            core::Clock::System(), [this] { return mCurrent; },
            [&removals](const QDateTime&, const core::WorkStop&) { ++removals; });
        ASSERT_TRUE(backup.Backup(DatabaseBackup::Startup));
        const QStringList made = QDir(folder.path()).entryList(QDir::Files);
        ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
        EXPECT_TRUE(DatabaseBackup::IsBackupFileName(made.first())) << made.first().toStdString();
        EXPECT_EQ(removals, 0);
    }
}
