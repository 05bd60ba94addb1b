/*
 * Drives the dialog with clicks and key presses against a real database file and checks what the
 * database then reports. Present does not return until the dialog closes, so a test queues a
 * single-shot timer before calling it, and the timer works the dialog from inside that wait.
 * Choices accepted with Continue are stored after Present has returned, and the callback, counted
 * in quits, follows the storing. A test therefore waits for the count before it reads stored
 * values, and after a cancel or a refusal checks that the count stays at zero.
 */
#include "ui/tools/OptimizeDatabaseDialog.h"

#include "storage/LumoDatabase.h"
#include "support/HeldStatement.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace lumo;
using ui::tools::OptimizeDatabaseDialog;

namespace {

class OptimizeDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        mDb = storage::LumoDatabase::GetInstance(true);
        {
            // The guard lives only in this block, so it covers Initialize and is gone before the
            // test body runs.
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(mDb->Initialize(QDir::homePath() + "/Vantrel Metering Database.db"));
        }
    }
    void TearDown() override
    {
        // Comes before Close, so that saves still under way end while the database is open.
        lumo::test::WaitForSavedRows(); // no outcome of this test reaches the next one
        mDb->Close();
    }
    storage::LumoDatabase* mDb = nullptr;
};

// Answers the dialog Present opens with Continue, removing readings older than 12 days at every
// start.
void ContinueWithTwelveDays()
{
    // Only queues the work: the timer fires once an event loop runs, which is inside Present, so
    // call this before Present. Should the dialog not be visible after 50 ms, nothing is clicked.
    QTimer::singleShot(50, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<OptimizeDatabaseDialog*>(widget); dialog && dialog->isVisible()) {
                // The removal box goes first because the start-up box is disabled until it is
                // ticked, and click() on a disabled button does nothing.
                dialog->RemoveMeterData->click();
                // Replaces the 30 that ticking the box has just put in the field.
                dialog->RemoveMeterDataDays->SetText("12");
                dialog->RemoveMeterDataAtStartup->click();
                dialog->OKBtn->click();
            }
        }
    });
}

}  // namespace

TEST_F(OptimizeDialogTest, OpensFromTheStoredChoicesAndGuardsTheDays)
{
    OptimizeDatabaseDialog dialog;
    dialog.Fill(*mDb);
    EXPECT_EQ(dialog.windowTitle(), "Optimize Database");
    EXPECT_FALSE(dialog.RemoveMeterData->Value());
    EXPECT_FALSE(dialog.RemoveMeterDataDays->isEnabled());
    EXPECT_EQ(dialog.RemoveMeterDataDays->Text(), "0");
    EXPECT_FALSE(dialog.RemoveMeterDataAtStartup->isEnabled());
    EXPECT_TRUE(dialog.OKBtn->isEnabled());

    // With no days stored, ticking the box turns the shown 0 into the default 30.
    dialog.RemoveMeterData->SetValue(true);
    EXPECT_EQ(dialog.RemoveMeterDataDays->Text(), "30");
    EXPECT_TRUE(dialog.RemoveMeterDataAtStartup->isEnabled());
    // The accepted range is 0 to 10000 with both ends included, so 10000 leaves Continue enabled
    // while 10001 and -1 disable it. An empty field does not block Continue either.
    const std::pair<const char*, bool> days[] = {{"0", true}, {"10000", true}, {"10001", false}, {"-1", false}, {"", true}};
    for (const auto& [text, enabled] : days) {
        dialog.RemoveMeterDataDays->SetText(text);
        EXPECT_EQ(dialog.OKBtn->isEnabled(), enabled) << text;
    }
    dialog.RemoveMeterDataAtStartup->SetValue(true);
    // Unticking removal also clears the start-up tick set just above, so a disabled box cannot
    // keep a choice the user no longer sees as available.
    dialog.RemoveMeterData->SetValue(false);
    EXPECT_FALSE(dialog.RemoveMeterDataAtStartup->Value());
    EXPECT_FALSE(dialog.RemoveMeterDataAtStartup->isEnabled());
    EXPECT_TRUE(dialog.OKBtn->isEnabled());
}

TEST_F(OptimizeDialogTest, ContinueStoresTheChoicesAndQuitsCancelStoresNothing)
{
    int quits = 0;
    QTimer::singleShot(50, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<OptimizeDatabaseDialog*>(widget); dialog && dialog->isVisible())
                QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    // Escape closes the dialog as a cancel: no callback and no stored request, which leaves the
    // database untouched for the second half of the test.
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(mDb->ShouldOptimize());

    ContinueWithTwelveDays();
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    EXPECT_EQ(quits, 0) << "the quit comes once the choices are stored";
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return quits > 0; }));
    // The wait above proves at least one quit; this proves there was no second one.
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(mDb->ShouldOptimize());
    EXPECT_TRUE(mDb->RemoveMeterData());
    EXPECT_EQ(mDb->RemoveMeterDataDays(), 12);
    EXPECT_TRUE(mDb->RemoveMeterDataAtStartup());

    // The stored choices come back the next time, the stored days winning over the default 30.
    OptimizeDatabaseDialog again;
    again.Fill(*mDb);
    EXPECT_TRUE(again.RemoveMeterData->Value());
    EXPECT_EQ(again.RemoveMeterDataDays->Text(), "12");
    EXPECT_TRUE(again.RemoveMeterDataAtStartup->Value());
}

// By the keyboard alone: Tab goes round the dialog's controls and never onto its help button, and
// Return as the dialog opens presses Continue, not the help.
TEST_F(OptimizeDialogTest, TheKeysPassTheHelpButtonByAndReturnContinues)
{
    int quits = 0;
    QStringList focused;
    // The timer lambda copies keys, since the reference parameter is gone by the time the timer
    // fires inside Present.
    const auto onTheDialog = [](const std::function<void(OptimizeDatabaseDialog&)>& keys) {
        QTimer::singleShot(50, [keys] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<OptimizeDatabaseDialog*>(widget); dialog && dialog->isVisible())
                    keys(*dialog);
        });
    };
    onTheDialog([&focused](OptimizeDatabaseDialog& dialog) {
        // QApplication::focusWidget() gives null while no window of the application is active, so
        // the dialog is activated and waited for before any key is sent.
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // Six stops are two rounds of three controls, each name noted before Tab moves on, so the
        // first entry is the focus at opening and the fourth proves the wrap. The days field and
        // the start-up box are absent because they are disabled while removal is unticked.
        for (int stop = 0; stop < 6; ++stop) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            focused << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    EXPECT_EQ(focused,
              QStringList({"RemoveMeterData", "CancelBtn", "OKBtn", "RemoveMeterData", "CancelBtn", "OKBtn"}));
    EXPECT_EQ(quits, 0);

    onTheDialog([](OptimizeDatabaseDialog& dialog) {
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // The key goes to whatever holds the focus at opening, which is the removal box and not a
        // button that Return would press by itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return quits > 0; }));
    EXPECT_TRUE(mDb->ShouldOptimize());
}

// Return answers the button the user moved the focus to: on Cancel, Cancel (nothing stored, no
// quit); moved on from Cancel to a control that is no button, Continue again.
TEST_F(OptimizeDialogTest, ReturnOnAFocusedCancelCancels)
{
    int quits = 0;
    QTimer::singleShot(50, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<OptimizeDatabaseDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                // One Tab from the removal box reaches Cancel, as the disabled controls between
                // them are skipped.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                ASSERT_EQ(QApplication::focusWidget(), dialog->CancelBtn);
                // LUMO_SEE_DIR=<folder> keeps a picture of the box with the focus on Cancel.
                if (const QString see = qEnvironmentVariable("LUMO_SEE_DIR"); !see.isEmpty())
                    dialog->grab().save(see + "/optimize-database.png");
                QTest::keyClick(dialog->CancelBtn, Qt::Key_Return);
            }
    });
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    // Continue would bring its quit only some time after Present returns, so a single check here
    // could pass too early; the count is watched for 200 ms instead.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return quits > 0; }, 200)) << "Return on Cancel pressed Continue";
    EXPECT_FALSE(mDb->ShouldOptimize());

    QTimer::singleShot(50, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<OptimizeDatabaseDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                dialog->CancelBtn->setFocus(Qt::TabFocusReason);
                // Shift+Tab goes back from Cancel to the removal box, so the focus has been on a
                // button and left it before Return is pressed.
                QTest::keyClick(dialog->CancelBtn, Qt::Key_Tab, Qt::ShiftModifier);
                ASSERT_EQ(QApplication::focusWidget(), dialog->RemoveMeterData);
                QTest::keyClick(dialog->RemoveMeterData, Qt::Key_Return);
            }
    });
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return quits > 0; }));
    EXPECT_TRUE(mDb->ShouldOptimize());
}

// The choices are written beside the window, which goes on meanwhile; the quit comes once they are
// stored.
TEST_F(OptimizeDialogTest, TheChoicesAreStoredBesideTheWindowBeforeTheQuit)
{
    int quits = 0;
    {
        lumo::test::HeldStatement hold(mDb->DatabaseFile(), "INSERT OR REPLACE INTO variables");
        mDb->Close(); // the hold reaches the connections opened from now on
        ASSERT_TRUE(mDb->Connect());
        ContinueWithTwelveDays();
        OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
        // Once the hold reports the write as caught, the next checks show that it runs off the
        // window's thread and that the window's loop turns at least three times meanwhile.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        // The write is still held here, so a quit already counted would have come before the
        // choices were stored.
        EXPECT_EQ(quits, 0);
        hold.Release();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return quits > 0; }));
        mDb->Close(); // before the hold goes: its steps are attached to the connection
    }
    // The checks below read through the database object, which was closed inside the block.
    ASSERT_TRUE(mDb->Connect());
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(mDb->ShouldOptimize());
    EXPECT_EQ(mDb->RemoveMeterDataDays(), 12);
}

// A refusal (a trigger of the database's own raises the reason) is told with that reason; nothing
// of the choices is stored and the program does not quit.
TEST_F(OptimizeDialogTest, ARefusedStoreIsToldAndTheProgramGoesOn)
{
    // The trigger refuses only the row named shouldoptimize. RAISE(ABORT) undoes just the failing
    // statement, so the other choices stay out only if the whole transaction is rolled back.
    mDb->SQLExecute(QStringLiteral("CREATE TRIGGER refuse_variables BEFORE INSERT ON variables "
                                   "WHEN NEW.name = 'shouldoptimize' BEGIN "
                                   "SELECT RAISE(ABORT, 'the settings table is read-only'); END;"));
    ASSERT_FALSE(mDb->Error()) << mDb->ErrorMessage().toStdString();
    int quits = 0;
    // Registered before Present, so the message is already expected when the refusal arrives. Its
    // second line is the trigger's own text.
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The database optimisation could not be arranged.\nthe settings table is read-only"));
    ContinueWithTwelveDays();
    OptimizeDatabaseDialog::Present(*mDb, [&] { ++quits; });
    // No quit will come to wait for, so the test waits for the write itself to end before looking
    // at the outcome.
    lumo::test::WaitForSavedRows();
    lumo::test::Dialogs().VerifyAllUsed();
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(mDb->ShouldOptimize());
    EXPECT_FALSE(mDb->RemoveMeterData()) << "the choices go in one transaction";
    EXPECT_EQ(mDb->RemoveMeterDataDays(), 0);
}
