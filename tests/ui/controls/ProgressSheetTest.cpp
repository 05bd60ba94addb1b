/*
 * Runs ProgressSheet against works started on WorkCarrier and checks what it shows, when it closes
 * and what it reports. Most tests start a work, hand it to Follow, show the sheet, and then take a
 * way out or let the work end. Atomic flags hold the work on its own thread until the checks on
 * the running state are done. A QSignalSpy counts WorkEnded, and the tests wait for that count
 * before they look at the state after the end. The test of accessible names follows no work.
 */
#include "ui/controls/ProgressSheet.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/RuntimeException.h"

#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace lumo::ui::controls {
namespace {

// A work that runs until cancelled and then holds until the test lets it return, so the test
// sees the sheet wait for the work's end. Gives up by itself when the test is done with it.
struct HeldWork {
    // Written on the work's thread and read on the test's, hence atomic. It is stored once, when
    // the first loop ends, and stays false if the work was released without a cancel.
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> release{false};
    core::Work<void> work;

    void Start()
    {
        // The lambda captures this, so the struct must stay in place for as long as the work runs;
        // the destructor waits for the work for that reason.
        work = core::WorkCarrier::Start<void>(QStringLiteral("Held"), [this](core::WorkControl& control) {
            control.SetRange(0, 4);
            control.SetProgress(3, QStringLiteral("Copying the database..."));
            // Release ends this loop too. A test that stops early may never cancel, and the
            // destructor's wait would then run to its limit.
            while (!control.IsCancelled() && !release)
                QThread::msleep(1);
            sawCancel = control.IsCancelled();
            while (!release)
                QThread::msleep(1);
        });
    }
    ~HeldWork()
    {
        // Release comes before Wait, since the work spins until it sees the flag.
        release = true;
        work.Wait(lumo::test::kHangGuardMs);
    }
};

TEST(ProgressSheet, EveryWayOutCancelsTheWorkAndTheSheetClosesItselfWhenTheWorkEnds)
{
    test::TestApplication app;
    struct Way {
        const char* label;
        std::function<void(ProgressSheet&)> take;
    } ways[] = {
        {"Cancel", [](ProgressSheet& sheet) { sheet.CancelButton->click(); }},
        {"Escape", [](ProgressSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Ctrl+W", [](ProgressSheet& sheet) { QTest::keySequence(&sheet, QKeySequence::Close); }},
        {"close box", [](ProgressSheet& sheet) { sheet.close(); }},
        {"quit", [](ProgressSheet&) { core::WorkCarrier::StopAll(0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        HeldWork held;
        held.Start();
        // Declared after held, so the sheet is destroyed first, and only then is the work released
        // and waited for.
        ProgressSheet sheet(QStringLiteral("Sheet"), QStringLiteral("Working..."), nullptr);
        QSignalSpy ended(&sheet, &ProgressSheet::WorkEnded);
        sheet.Follow(held.work);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, lumo::test::kHangGuardMs));
        // The work reports from its own thread, so the bar catches up a little later. The value 3
        // of 4 is neither end of the range and cannot be mistaken for an empty or full bar.
        EXPECT_TRUE(test::WaitUntil([&] { return sheet.ProgressBar1->value() == 3; }));
        EXPECT_EQ(sheet.ProgressBar1->maximum(), 4);
        EXPECT_EQ(sheet.Label1->text(), QStringLiteral("Copying the database..."));
        // In the quit case the work cannot return before release, so StopAll(0) has to come back
        // while the work is still running.
        way.take(sheet);
        ASSERT_TRUE(test::WaitUntil([&] { return held.sawCancel.load(); }));
        // The work has not returned yet: the sheet stays, and asks nothing twice.
        EXPECT_TRUE(test::StaysFalse([&] { return !sheet.isVisible() || ended.count() > 0; }, 20));
        EXPECT_TRUE(sheet.isVisible());
        // Each way out, not just a click on the button, leaves Cancel disabled while the work
        // winds down.
        EXPECT_FALSE(sheet.CancelButton->isEnabled());
        EXPECT_EQ(ended.count(), 0);
        held.release = true;
        EXPECT_TRUE(test::WaitUntil([&] { return ended.count() == 1; }));
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_TRUE(held.work.IsCancelled());
        // The held function returns normally after the cancel, yet a cancelled work does not count
        // as succeeded.
        EXPECT_FALSE(held.work.Succeeded());
    }
}

// A screen reader names a sheet as it comes: by its title, or, where it has none of its own (the
// renumbering's, the database manager's verify: the title bar shows the program's name), by its
// message.
TEST(ProgressSheet, TheSheetIsNamedByItsTitleElseItsMessage)
{
    test::TestApplication app;
    const struct Case {
        QString title;
        QString message;
        QString name;
    } cases[] = {
        {QString(), QStringLiteral("Moving the readings to the new meter number..."),
         QStringLiteral("Moving the readings to the new meter number...")},
        {QString(), QStringLiteral("Verifying A.db..."), QStringLiteral("Verifying A.db...")},
        {QStringLiteral("Import Meter Settings"), QStringLiteral("Reading the meter file..."),
         QStringLiteral("Import Meter Settings")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name.toStdString());
        ProgressSheet sheet(QStringLiteral("Sheet"), QStringLiteral("Working..."), nullptr);
        // Title and message are set after construction, so the name must follow the current texts.
        // With no title, "Verifying A.db..." is the name; with both present, "Import Meter
        // Settings" wins over the message.
        sheet.setWindowTitle(each.title);
        sheet.Label1->setText(each.message);
        sheet.show();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&sheet);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), each.name);
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(sheet.ProgressBar1);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Progress"));
        sheet.hide();
    }
}

TEST(ProgressSheet, AWorkThatEndsByItselfClosesTheSheetWithItsOutcome)
{
    test::TestApplication app;
    struct Case {
        const char* label;
        bool fail;
    };
    for (const Case c : {Case{"done", false}, Case{"failed", true}}) {
        SCOPED_TRACE(c.label);
        std::atomic<bool> go{false};
        auto work = core::WorkCarrier::Start<int>(QStringLiteral("Copy"), [&](core::WorkControl&) {
            while (!go)
                QThread::msleep(1);
            // The exception ends the function on the work's thread. The work keeps its text for
            // Failure, and the sheet closes just as it does after a normal return.
            if (c.fail)
                throw core::IOException(QStringLiteral("No space left on device"));
            return 9;
        });
        ProgressSheet sheet(QStringLiteral("Sheet"), QStringLiteral("Working..."), nullptr);
        QSignalSpy ended(&sheet, &ProgressSheet::WorkEnded);
        sheet.Follow(work);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, lumo::test::kHangGuardMs));
        // The work is let go only once the sheet is on screen, so its end has an open sheet to
        // close.
        go = true;
        ASSERT_TRUE(test::WaitUntil([&] { return ended.count() == 1; }));
        EXPECT_FALSE(sheet.isVisible());
        sheet.open();  // too late: the work has ended, nothing would close it
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(work.Succeeded(), !c.fail);
        EXPECT_EQ(work.Failure(), c.fail ? QStringLiteral("No space left on device") : QString());
    }
}

TEST(ProgressSheet, WithCancelDisabledNoWayOutEndsTheWorkButAQuitDoes)
{
    test::TestApplication app;
    HeldWork held;
    held.Start();
    ProgressSheet sheet(QStringLiteral("Sheet"), QStringLiteral("Verifying..."), nullptr);
    QSignalSpy ended(&sheet, &ProgressSheet::WorkEnded);
    sheet.Follow(held.work);
    // The disabled button also governs Escape, the close shortcut and close(): none of them may
    // cancel the work or hide the sheet.
    sheet.CancelButton->setEnabled(false);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, lumo::test::kHangGuardMs));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::keySequence(&sheet, QKeySequence::Close);
    sheet.close();
    EXPECT_TRUE(test::StaysFalse([&] { return !sheet.isVisible() || held.work.IsCancelled(); }, 20));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(held.work.IsCancelled());
    // StopAll reaches the work without going through the sheet, so the disabled button does not
    // hold it back.
    core::WorkCarrier::StopAll(0);
    ASSERT_TRUE(test::WaitUntil([&] { return held.sawCancel.load(); }));
    held.release = true;
    EXPECT_TRUE(test::WaitUntil([&] { return ended.count() == 1; }));
    EXPECT_FALSE(sheet.isVisible());
}

// A sheet whose job goes on after the work (StayOpen) stays when the work ends, telling the end
// all the same; its progress texts go where the sheet says, also one given with a busy range.
TEST(ProgressSheet, AStayOpenSheetTellsTheWorksEndAndStays)
{
    test::TestApplication app;
    struct TextSheet final : ProgressSheet {
        // The label gets the sheet as its Qt parent, which deletes it, and exists before the
        // constructor body passes it on.
        TextSheet() : ProgressSheet(QStringLiteral("Sheet"), QStringLiteral("Working..."), nullptr), Status(new QLabel(this))
        {
            SetProgressTextLabel(Status);
        }
        QLabel* Status;
    } sheet;
    std::atomic<bool> go{false};
    auto work = core::WorkCarrier::Start<void>(QStringLiteral("Making"), [&](core::WorkControl& control) {
        // A range from 0 to 0 is Qt's busy indicator and has no value to report, so the text comes
        // with SetRange instead of SetProgress.
        control.SetRange(0, 0, QStringLiteral("Removing passwords and keys from the copy..."));
        while (!go)
            QThread::msleep(1);
    });
    QSignalSpy ended(&sheet, &ProgressSheet::WorkEnded);
    sheet.Follow(work, ProgressSheet::AtEnd::StayOpen);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_TRUE(test::WaitUntil(
        [&] { return sheet.Status->text() == QStringLiteral("Removing passwords and keys from the copy..."); }));
    // The redirected text must not also land in the sheet's own message, which keeps the
    // constructor's words.
    EXPECT_EQ(sheet.Label1->text(), QStringLiteral("Working..."));
    go = true;
    ASSERT_TRUE(test::WaitUntil([&] { return ended.count() == 1; }));
    EXPECT_TRUE(sheet.isVisible());
    // Cancel remains usable because the sheet is still open for the rest of its job.
    EXPECT_TRUE(sheet.CancelButton->isEnabled());
}

}  // namespace
}  // namespace lumo::ui::controls
