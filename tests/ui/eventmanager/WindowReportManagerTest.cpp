/*
 * Exercises the Event Manager window through its public side: the pages' modified flags and
 * closing questions, sizes and scrolling, toolbar, keyboard and accessible names, and also the
 * separate mail warning window. The window tests share a fixture that connects a history store in
 * a temporary folder; each test then calls SharedInstance, which returns the open window or makes
 * a new one. Closing only schedules a window's deletion, so the deferred deletes have to be sent
 * before a test can see that it is gone. Answers to dialogs are queued before the key press that
 * raises them.
 */
#include "ui/eventmanager/WindowReportManager.h"

#include "events/HistoryManager.h"
#include "events/reports/MeterReport.h"
#include "support/AccessibilityProbes.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/eventmanager/EventManagerContainer.h"
#include "ui/eventmanager/EventManagerEmailContainer.h"
#include "ui/eventmanager/EventManagerHistoryContainer.h"
#include "ui/eventmanager/EventManagerReportsContainer.h"
#include "ui/eventmanager/ToolbarReportManager.h"
#include "ui/eventmanager/WindowLumoMailWarning.h"

#include "events/email/EmailSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace lumo;
using ui::eventmanager::EventManagerContainer;
using ui::eventmanager::EventManagerReportsContainer;
using ui::eventmanager::ToolbarReportManager;
using ui::eventmanager::WindowReportManager;

namespace {

// A page whose closing answer the test sets, counting how often it was asked.
class AskingPage final : public EventManagerContainer {
public:
    using EventManagerContainer::EventManagerContainer;
    // CancelClose hands this back as it is: true means the page refuses, so Close raises no
    // ShouldClose and the page stays modified.
    bool Refuse = false;
    int Asked = 0;

protected:
    bool CancelClose() override
    {
        ++Asked;
        return Refuse;
    }
};

TEST(EventManagerContainerTest, ModifiedRaisesOnlyOnChangeAndCloseFollowsTheAnswer)
{
    EventManagerContainer plain;
    QSignalSpy changed(&plain, &EventManagerContainer::ModificationStateChanged);
    QSignalSpy close(&plain, &EventManagerContainer::ShouldClose);
    plain.SetModified(false);
    EXPECT_EQ(changed.count(), 0) << "a new page is unmodified already";
    bool seenInHandler = false;
    // The lambda is connected directly, so it runs inside SetModified and sees the flag just as
    // any listener would at that moment.
    QObject::connect(&plain, &EventManagerContainer::ModificationStateChanged, [&] { seenInHandler = plain.Modified(); });
    plain.SetModified(true);
    plain.SetModified(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(seenInHandler) << "the flag is stored before the event";
    EXPECT_TRUE(plain.CanClose()) << "a page without a closing question agrees";
    // The page is still modified here. The flag alone does not hold a page back; a CancelClose
    // that returns true does.
    plain.Close();
    EXPECT_EQ(close.count(), 1);
    EXPECT_EQ(plain.GetWindow(), nullptr) << "not embedded in any window";

    AskingPage refusing;
    refusing.Refuse = true;
    refusing.SetModified(true);
    QSignalSpy refusedClose(&refusing, &EventManagerContainer::ShouldClose);
    refusing.Close();
    EXPECT_EQ(refusing.Asked, 1);
    EXPECT_EQ(refusedClose.count(), 0);
    EXPECT_TRUE(refusing.Modified());

    // The container's parent is a plain panel inside the host, so GetWindow has to climb past the
    // direct parent to the top-level widget. The host owns the panel and through it the container,
    // which is why nothing deletes embedded.
    QWidget host;
    auto* embedded = new EventManagerContainer(new QWidget(&host));
    EXPECT_EQ(embedded->GetWindow(), &host);
}

// Gives each test a connected store and closes the window afterwards. The open window is shared,
// so one left behind would be handed to the next test with its view and flags as they were.
class EventManagerWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        bool ready = false;
        // The return value alone is not enough: the store counts as ready once the callback has
        // run, hence the wait. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(mStore.Connect(mDir.filePath(QStringLiteral("Events.sqlite")), [&] { ready = true; }));
        ASSERT_TRUE(test::WaitUntil([&] { return ready; }));
    }
    void TearDown() override
    {
        if (mWindow) {
            // Let every page go so the window can close.
            for (EventManagerContainer* page : std::initializer_list<EventManagerContainer*>{
                     mWindow->ReportsContainer(), mWindow->TriggersContainer(), mWindow->EmailContainer()})
                page->SetModified(false);
            mWindow->close();
        }
        // Closing only posts the deletion. Sending it here destroys the window while mStore, on
        // which it was opened, still exists, since the members go after TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The buttons pushed, by name.
    QStringList Pushed() const
    {
        QStringList names;
        for (QAction* item : mWindow->ViewToolbar()->Items())
            if (item->isChecked())
                names << item->objectName();
        return names;
    }

    // Members are destroyed from last to first, so the store goes before the folder that holds its
    // database file.
    QTemporaryDir mDir;
    events::HistoryManager mStore;
    // Becomes null by itself when the window is deleted, so a test can tell a window that is gone
    // from one that is merely hidden.
    QPointer<WindowReportManager> mWindow;
};

// On a screen that holds it the window keeps its designed size and nothing scrolls; on one shorter
// than it (a 1920x1080 screen at scale 2: 960x540 points) it is as tall as the screen and the page
// scrolls at its designed size; Tab goes through the page's controls down to its lowest, each
// scrolled into view as it takes the focus.
TEST_F(EventManagerWindowTest, OnAShortScreenThePagesScrollAndTabBringsEachControlIntoView)
{
    mWindow = WindowReportManager::SharedInstance(mStore);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow));
    QScrollBar* bar = mWindow->PagesArea()->verticalScrollBar();

    mWindow->FitTo(QRect(0, 0, 1920, 1080));
    // Layout changes arrive as posted events; without handling them the sizes read below could
    // still be the old ones.
    QCoreApplication::processEvents();
    EXPECT_EQ(mWindow->PagePanel1()->size(), QSize(980, 610));
    EXPECT_EQ(mWindow->PagesArea()->viewport()->size(), QSize(980, 610)) << "nothing scrolls";
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(mWindow->PagesArea()->horizontalScrollBar()->maximum(), 0);

    // The page needs 980 by 610, so this area is 20 too narrow and at least 70 too low, and both
    // directions have to scroll.
    const QRect available(0, 0, 960, 540);
    mWindow->FitTo(available);
    QCoreApplication::processEvents();
    EXPECT_EQ(mWindow->frameGeometry().height(), available.height());
    EXPECT_EQ(mWindow->frameGeometry().width(), available.width()) << "narrower too: the page scrolls across";
    EXPECT_EQ(mWindow->PagePanel1()->size(), QSize(980, 610)) << "the page scrolls rather than squeezes";
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());

    // QApplication::focusWidget is null unless a window of the application is active, and the walk
    // with Tab depends on it.
    mWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mWindow));
    QWidget* viewport = mWindow->PagesArea()->viewport();
    // A report in the editor, so that its controls take the focus.
    auto* page = static_cast<EventManagerReportsContainer*>(mWindow->ReportsContainer());
    auto report = std::make_shared<events::MeterReport>();
    report->Name = QStringLiteral("Barn");
    report->SetAction(events::MeterReport::File);
    page->SetCurrentReport(report);
    page->CheckControlsEnabled();
    bar->setValue(0);
    // The focus chain is a ring that also holds disabled, hidden and unfocusable widgets, which
    // the walk skips. Coming back to page means that nothing in it can take Tab, and the assertion
    // after the loop catches that.
    QWidget* first = page->nextInFocusChain();
    while (first != page && !(first->focusPolicy() & Qt::TabFocus && first->isEnabled() && first->isVisible()))
        first = first->nextInFocusChain();
    ASSERT_NE(first, page);
    first->setFocus(Qt::TabFocusReason);
    int lowest = 0;
    // The count bounds the walk, as Tab wraps round and never ends by itself. Stops outside the
    // page are passed over without a check.
    for (int stop = 0; stop < 60; ++stop) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (page->isAncestorOf(focused)) {
            // Whole in the view; the reports' list, taller than the view, in it in part.
            const QRect place(focused->mapTo(viewport, QPoint()), focused->size());
            EXPECT_TRUE(place.height() > viewport->height() ? viewport->rect().intersects(place)
                                                            : viewport->rect().contains(place))
                << focused->metaObject()->className() << " " << focused->objectName().toStdString() << " at "
                << testing::PrintToString(place);
            // Measured in the page's own coordinates, which scrolling does not change; in the
            // viewport's, a control already scrolled into view would no longer count as low.
            lowest = std::max(lowest, focused->mapTo(page, QPoint()).y());
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_GT(lowest, viewport->height()) << "Tab reached controls that start below the view";
}

TEST_F(EventManagerWindowTest, OpensOnceOnTheReportsPageAtItsDesignedSize)
{
    mWindow = WindowReportManager::SharedInstance(mStore);
    ASSERT_TRUE(mWindow->isVisible());
    // Qt replaces the [*] placeholder with the unsaved mark only on screen; windowTitle still
    // returns it.
    EXPECT_EQ(mWindow->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Event Manager"));
    EXPECT_EQ(mWindow->CurrentView(), WindowReportManager::Reports);
    EXPECT_EQ(Pushed(), QStringList{QStringLiteral("ReportsButton")});
    EXPECT_EQ(mWindow->PagePanel1()->size(), QSize(980, 610));
    EXPECT_EQ(mWindow->minimumSize(), mWindow->size()) << "never smaller than designed";
    EXPECT_EQ(mWindow->PagePanel1()->indexOf(mWindow->HistoryContainer()), 3);

    const ToolbarReportManager* toolbar = mWindow->ViewToolbar();
    QStringList captions;
    for (QAction* item : toolbar->Items()) {
        captions << item->text();
        if (ToolbarReportManager::IsButton(item)) {
            EXPECT_FALSE(item->icon().isNull()) << item->objectName().toStdString();
        }
    }
    EXPECT_EQ(captions, (QStringList{"Untitled", "Reports", "Triggers", "E-Mail", "History", "Untitled"}));

    mWindow->SetCurrentView(WindowReportManager::Triggers);
    mWindow->TriggersContainer()->SetModified(true);
    EXPECT_EQ(WindowReportManager::SharedInstance(mStore), mWindow.data()) << "the open window, as it was";
    EXPECT_EQ(mWindow->CurrentView(), WindowReportManager::Triggers);
    EXPECT_TRUE(mWindow->TriggersContainer()->Modified());

    mWindow->TriggersContainer()->SetModified(false);
    mWindow->close();
    // Until the deferred delete is sent the old window still exists, and the next SharedInstance
    // would not prove that a new one starts on Reports.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(mWindow.isNull());
    mWindow = WindowReportManager::SharedInstance(mStore);
    EXPECT_EQ(mWindow->CurrentView(), WindowReportManager::Reports) << "nothing is remembered between openings";
}

// The lists of every page carry the caption on their row as their label, for screen readers.
TEST_F(EventManagerWindowTest, EveryPagesListsAreLabelledForScreenReaders)
{
    mWindow = WindowReportManager::SharedInstance(mStore);
    // Guards the next check: an empty list of offenders proves something only if the panel really
    // holds lists to look at.
    EXPECT_GT(mWindow->PagePanel1()->findChildren<QComboBox*>().size(), 5);
    EXPECT_EQ(test::ListsWithoutACaption(*mWindow->PagePanel1()), QStringList());
    // This is the object name Qt itself gives to the button a QToolBar shows when its items do not
    // fit.
    auto* overflow = mWindow->ViewToolbar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->accessibleName(), QStringLiteral("More Toolbar Items")) << "the toolbar's overflow button";
}

// Every page's text fields are named on the accessibility bus, by the caption on their row where
// the page gives them no name of their own (the E-Mail settings, the trigger's name).
TEST_F(EventManagerWindowTest, EveryPagesFieldsAreNamedForScreenReaders)
{
    mWindow = WindowReportManager::SharedInstance(mStore);
    EXPECT_GT(mWindow->PagePanel1()->findChildren<QLineEdit*>().size(), 5);
    EXPECT_EQ(test::FieldsWithoutAName(*mWindow->PagePanel1()).join(QStringLiteral(", ")).toStdString(), "");
    auto* sender = mWindow->PagePanel1()->findChild<QLineEdit*>(QStringLiteral("SenderField"));
    ASSERT_TRUE(sender);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sender)->text(QAccessible::Name).toStdString(),
              "From Address:");
}

// Ctrl+W closes the window as its close button does: a page with unsaved settings asks first, and
// Cancel keeps the window.
TEST_F(EventManagerWindowTest, CtrlWClosesTheWindowAskingFirstForUnsavedSettings)
{
    mWindow = WindowReportManager::SharedInstance(mStore);
    mWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mWindow, lumo::test::kHangGuardMs));
    // The window opens on Reports, so the E-Mail page is not in view; closing has to ask pages in
    // the background as well.
    mWindow->EmailContainer()->SetModified(true);
    // Queued before the key press, because the question is raised and answered while the key is
    // being handled.
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save your SMTP settings?"),
                                  platform::DialogResult::Cancel);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : mWindow.data(), Qt::Key_W,
                    Qt::ControlModifier);
    test::Dialogs().VerifyAllUsed();
    ASSERT_TRUE(mWindow);
    EXPECT_TRUE(mWindow->isVisible());

    // Cancel left the page modified, so the same question comes a second time; this answer lets
    // the window close.
    test::Dialogs().ExpectMessage(QStringLiteral("Would you like to save your SMTP settings?"),
                                  platform::DialogResult::Alternate);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : mWindow.data(), Qt::Key_W,
                    Qt::ControlModifier);
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(test::WaitUntil([this] { return !mWindow || !mWindow->isVisible(); }));
}

TEST_F(EventManagerWindowTest, ToolbarKeepsExactlyOneButtonPushedAndTheMarkFollowsThePageInView)
{
    mWindow = WindowReportManager::SharedInstance(mStore);
    ToolbarReportManager* toolbar = mWindow->ViewToolbar();
    // The rows build on each other, each starting from the page the row before left in view. The
    // third, for example, clicks a space and must still find Triggers pushed from the second.
    const struct {
        QAction* item;
        WindowReportManager::Views view;
        const char* pushed;
    } clicks[] = {
        {toolbar->TriggersButton, WindowReportManager::Triggers, "TriggersButton"},
        {toolbar->TriggersButton, WindowReportManager::Triggers, "TriggersButton"},  // the pushed one again
        {toolbar->ToolItem1, WindowReportManager::Triggers, "TriggersButton"},       // a space: nothing
        {toolbar->ToolItem4, WindowReportManager::Triggers, "TriggersButton"},
        {toolbar->EmailButton, WindowReportManager::Email, "EmailButton"},
        {toolbar->HistoryButton, WindowReportManager::History, "HistoryButton"},
        {toolbar->ReportsButton, WindowReportManager::Reports, "ReportsButton"},
    };
    for (const auto& click : clicks) {
        // Clicking the tool button takes the path a user takes; an item whose widget is not a tool
        // button is triggered through its action instead.
        if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(click.item)))
            button->click();
        else
            click.item->trigger();
        EXPECT_EQ(mWindow->CurrentView(), click.view) << click.pushed;
        EXPECT_EQ(Pushed(), QStringList{QString::fromLatin1(click.pushed)});
    }

    // An accessibility tool toggles the button without a click.
    toolbar->HistoryButton->setChecked(true);
    // On a QAction setChecked emits toggled but not triggered, so the page has to follow the
    // toggle as well as the click.
    EXPECT_EQ(mWindow->CurrentView(), WindowReportManager::History);
    EXPECT_EQ(Pushed(), QStringList{QStringLiteral("HistoryButton")});
    // Unchecking the button of the page in view must not leave the toolbar with nothing pushed.
    toolbar->HistoryButton->setChecked(false);
    EXPECT_EQ(Pushed(), QStringList{QStringLiteral("HistoryButton")}) << "the page in view stays pushed";

    mWindow->SetCurrentView(WindowReportManager::Triggers);
    mWindow->TriggersContainer()->SetModified(true);
    EXPECT_TRUE(mWindow->isWindowModified());
    mWindow->SetCurrentView(WindowReportManager::Reports);
    EXPECT_FALSE(mWindow->isWindowModified()) << "only the page in view counts";
    mWindow->SetCurrentView(WindowReportManager::Triggers);
    EXPECT_TRUE(mWindow->isWindowModified());
    mWindow->ReportsContainer()->SetModified(true);
    mWindow->EmailContainer()->SetModified(true);
    // Triggers, Reports and E-Mail are all modified by now, yet the mark goes off.
    mWindow->SetCurrentView(WindowReportManager::History);
    EXPECT_FALSE(mWindow->isWindowModified()) << "the history page never marks the window";
    mWindow->SetCurrentView(WindowReportManager::Email);
    EXPECT_TRUE(mWindow->isWindowModified());
    mWindow->EmailContainer()->SetModified(false);
    EXPECT_FALSE(mWindow->isWindowModified()) << "a change of the flag in view updates the mark";
}

TEST(LumoMailWarningTest, EveryWarningOpensItsOwnWindowAndOkClosesIt)
{
    events::EmailSupport::InstallLumoMailWarning([] { ui::eventmanager::WindowLumoMailWarning::Display(); });
    events::EmailSupport::DisplayLumoMailWarning();
    events::EmailSupport::DisplayLumoMailWarning();
    QList<QPointer<ui::eventmanager::WindowLumoMailWarning>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* warning = qobject_cast<ui::eventmanager::WindowLumoMailWarning*>(widget); warning && warning->isVisible())
            windows << warning;
    // The installed function would outlive the test, so it is taken out ahead of the first ASSERT,
    // which could otherwise leave the test with it still in place.
    events::EmailSupport::InstallLumoMailWarning({});
    ASSERT_EQ(windows.size(), 2) << "a second warning opens a second window";
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("LumoMail Warning"));
    EXPECT_EQ(windows[0]->size(), QSize(400, 152));
    EXPECT_TRUE(windows[0]->Label1->text().startsWith(QStringLiteral("You are running low on LumoMail messages. \n\n")));
    windows[0]->PushButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(windows[0].isNull());
    EXPECT_FALSE(windows[1].isNull()) << "the other warning stays";
    windows[1]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
