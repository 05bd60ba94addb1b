// The alternating list, the group box, the colour dialog, the icon canvas and the Window menu.
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/RetinaExtensions.h"
#include "ui/controls/WindowMenuWindow.h"

#include "app/shell/MenuBars.h"
#include "core/util/RuntimeException.h"
#include "platform/DialogService.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

// One list carries the whole test, so later steps rely on earlier ones: the text "5" left in row 2
// of column 1, for example, takes part in the column fitting further down.
TEST(AlternatingListBox, RowsLineSlotsAndColumnFitting)
{
    QWidget window;
    AlternatingListBox list(&window);
    list.SetColumnCount(4);
    list.SetHasHeading(false);
    list.setGeometry(0, 0, 300, 120);
    for (int i = 0; i < 3; ++i)
        list.AddRow(QStringLiteral("Schedule %1").arg(i + 1));
    window.show();
    const QImage image = list.viewport()->grab().toImage();
    // With rows h pixels high, y = h / 2 is the middle of row 0, h + h / 2 the middle of row 1,
    // and h - 1 the last pixel line of row 0, where the separator is drawn. x = 250 keeps clear of
    // the row text, and the mask drops alpha so that just the colour is compared.
    const int h = list.RowHeight();
    EXPECT_EQ(image.pixel(250, h / 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(250, h + h / 2) & 0xFFFFFF, 0xF7F9FCu);
    EXPECT_EQ(image.pixel(250, h - 1) & 0xFFFFFF, 0xD1D1D1u);

    // A cell that was never written already holds four slots. That makes 3 the highest valid slot,
    // which is why slot 4 throws below even though LinesPerRow is then 2.
    EXPECT_EQ(list.CellTag(0, 3).toList().size(), 4);
    // Before LinesPerRow is raised, text written to slot 1 becomes the text that Cell returns.
    // With two lines per row the same slot is a line of its own: "b" lands in slot 1 and Cell
    // still gives "Schedule 1" from slot 0.
    list.SetCell(2, 1, 1, QStringLiteral("5"));
    EXPECT_EQ(list.Cell(2, 1), QStringLiteral("5"));
    list.LinesPerRow = 2;
    list.SetCell(0, 0, 1, QStringLiteral("b"));
    EXPECT_EQ(list.Cell(0, 0), QStringLiteral("Schedule 1"));
    EXPECT_EQ(list.CellTag(0, 0).toList().at(1).toString(), QStringLiteral("b"));
    EXPECT_THROW(list.SetCell(0, 0, 4, QStringLiteral("b")), core::OutOfBoundsException);

    // A column fits its widest first line plus the 10-pixel offset; later lines, a check box's 20
    // pixels and the maximum width show in the fitted widths.
    list.SetColumnWidths(QStringLiteral("22,*,250"));
    // Writes the text to row 0, fits column 1 with a maximum of 400, and reads the new width back
    // as the middle entry of the comma-separated widths. The "5" in row 2 is narrower than the
    // texts tried here, so it does not decide the result.
    const auto fitted = [&](const QString& text) {
        list.SetCell(0, 1, text);
        list.AdjustColumnsToFit(1, 400);
        return list.ColumnWidths().split(QLatin1Char(',')).at(1).toInt();
    };
    const int abc = fitted(QStringLiteral("abc"));
    EXPECT_EQ(abc - QFontMetrics(list.font()).horizontalAdvance(QStringLiteral("abc")), 10);
    EXPECT_EQ(fitted(QStringLiteral("abc\tdefghijkl")), abc);  // the second line does not count
    EXPECT_GT(fitted(QStringLiteral("abcdefghijkl")), abc);
    // Fitting column 1 replaces its "*" with a number and must leave the fixed widths on both
    // sides as they were.
    EXPECT_EQ(list.ColumnWidths().split(QLatin1Char(',')).at(0), QStringLiteral("22"));
    EXPECT_EQ(list.ColumnWidths().split(QLatin1Char(',')).at(2), QStringLiteral("250"));
    list.SetCell(0, 1, QStringLiteral("abc"));
    list.SetColumnCheckBox(1, true);
    EXPECT_EQ(list.ColumnFitWidth(1, 400), abc + 20);
    // The maximum wins over the content: text, offset and check box together need far more than 5
    // pixels, yet the result is 5.
    EXPECT_EQ(list.ColumnFitWidth(1, 5), 5);
    list.SetColumnCheckBox(1, false);

    // With -1 as the column, the single column of a list without rows keeps its 100 pixels,
    // although the maximum passed is 50.
    AlternatingListBox single;
    single.SetColumnWidths(QStringLiteral("100"));
    single.AdjustColumnsToFit(-1, 50);
    EXPECT_EQ(single.ColumnWidths(), QStringLiteral("100"));
}

TEST(LumoGroupBox, CaptionColourFollowsTheEnabledState)
{
    LumoGroupBox box;
    box.Caption = QStringLiteral("Relay 1");
    box.resize(200, 100);
    const QImage enabled = box.grab().toImage();
    box.setEnabled(false);
    const QImage disabled = box.grab().toImage();
    const int line = QFontMetrics(box.font()).height();
    // Twenty pixels below the height of a caption line lies the body of the box, whose fill has to
    // be the same in both states; the caption colour alone may change.
    EXPECT_EQ(enabled.pixel(100, line + 20) & 0xFFFFFF, 0xDDDDDDu);
    EXPECT_EQ(disabled.pixel(100, line + 20) & 0xFFFFFF, 0xDDDDDDu);
    // Glyph edges may be blended with the background, so the scan of the caption strip does not
    // expect a given pixel to match. One pixel of the exact text colour is enough to set a flag.
    bool black = false, grey = false;
    for (int x = 10; x < 80; ++x)
        for (int y = 0; y < line; ++y) {
            black = black || (enabled.pixel(x, y) & 0xFFFFFF) == 0;
            grey = grey || (disabled.pixel(x, y) & 0xFFFFFF) == 0xAFAFAFu;
        }
    EXPECT_TRUE(black);
    EXPECT_TRUE(grey);
}

TEST(ColourPanel, OnlyAChosenColourCounts)
{
    // act stands in for the user while the dialog is open; result and colour are what SelectColour
    // must return and leave in its argument, which starts as red.
    struct Case {
        std::function<void(QColorDialog&)> act;
        bool result;
        QColor colour;
    };
    const std::vector<Case> cases = {
        {[](QColorDialog& d) { d.reject(); }, false, QColor(Qt::red)},
        {[](QColorDialog& d) { d.accept(); }, false, QColor(Qt::red)},
        {[](QColorDialog& d) {
             d.setCurrentColor(Qt::blue);
             d.accept();
         },
         true, QColor(Qt::blue)},
        {[](QColorDialog& d) {
             // Going to blue and back to red ends on the starting colour and still counts as a
             // choice. Comparing the colour before and after would therefore give the wrong result
             // here.
             d.setCurrentColor(Qt::blue);
             d.setCurrentColor(Qt::red);
             d.accept();
         },
         true, QColor(Qt::red)},
    };
    for (const Case& c : cases) {
        // The script has to be registered before SelectColour is called, because it runs while
        // that call has the dialog open. Capturing c by reference is fine, as the call returns
        // within the same pass of the loop.
        test::Dialogs().ExpectSheet(QStringLiteral("Select Color"), [&c](QObject* object) {
            auto* dialog = qobject_cast<QColorDialog*>(object);
            // A failed assertion here leaves the lambda, not the test, so the null pointer is not
            // dereferenced below.
            ASSERT_NE(dialog, nullptr);
            c.act(*dialog);
        });
        QColor colour(Qt::red);
        EXPECT_EQ(ColourPanel::SelectColour(colour, QStringLiteral("Select Color")), c.result);
        EXPECT_EQ(colour, c.colour);
    }
}

TEST(AppIconCanvas, PairAndSquare)
{
    EXPECT_EQ(AppIconCanvas::IconRect(QSize(64, 64), QSize(64, 64)), QRect(0, 0, 64, 64));
    // Centring halves the space left over: (100 - 64) / 2 = 18 across and (200 - 64) / 2 = 68
    // down.
    EXPECT_EQ(AppIconCanvas::IconRect(QSize(100, 200), QSize(64, 64)), QRect(18, 68, 64, 64));
    EXPECT_EQ(AppIconCanvas::IconRect(QSize(200, 150), QSize(128, 128)), QRect(36, 11, 128, 128));
    // A control smaller than the picture gets a rectangle of its own size, 40 by 40, instead of a
    // negative offset.
    EXPECT_EQ(AppIconCanvas::IconRect(QSize(40, 40), QSize(64, 64)), QRect(0, 0, 40, 40));
    AppIconCanvas canvas;
    // The large picture needs 128 pixels on both sides: 128 by 127 still gets the 64-pixel one.
    canvas.resize(128, 127);
    EXPECT_EQ(canvas.NormalPicture().size(), QSize(64, 64));
    canvas.resize(200, 150);
    EXPECT_EQ(canvas.NormalPicture().size(), QSize(128, 128));
    const QPixmap normal(10, 10), dense(20, 20);
    // The expected width depends on the density of the screen the test runs on: 20 for the dense
    // picture above a ratio of 1, otherwise 10.
    EXPECT_EQ(RetinaExtensions::PictureFor(&canvas, normal, dense).width(), canvas.devicePixelRatioF() > 1 ? 20 : 10);
}

// The states follow the real window: a maximized window minimized and brought back is maximized
// and no longer minimized, and choosing it in the Window menu keeps it maximized.
TEST(WindowMenuWindow, StatesFollowTheWindowAndTheMenuKeepsItMaximized)
{
    WindowMenuWindow window;
    window.setWindowTitle(QStringLiteral("Vantrel Lumo"));
    window.show();
    window.setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(window.IsMaximized());
    // Adding the flag to the current state keeps the maximized bit. Setting Qt::WindowMinimized by
    // itself would drop it, and there would be nothing to come back to.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(window.IsMinimized());
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    EXPECT_FALSE(window.IsMinimized());
    EXPECT_TRUE(window.IsMaximized());
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    WindowMenuItem entry(&window);
    entry.trigger();
    // Qt's state flags and the window's own IsMinimized and IsMaximized are checked side by side,
    // since the two must agree after the menu entry has acted.
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(window.IsMinimized());
    EXPECT_TRUE(window.IsMaximized());
    window.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(window.IsMaximized());
}

// The canvas shows the icon's own pixels, centred, at the screen's density.
TEST(AppIconCanvas, DrawsTheIconCentred)
{
    struct Case {
        QSize control;
        const char* picture;
        QPoint origin;
    };
    for (const Case& c : {Case{QSize(64, 64), "PictureAppIcon64.png", QPoint(0, 0)},
                          Case{QSize(100, 200), "PictureAppIcon64.png", QPoint(18, 68)},
                          Case{QSize(200, 150), "PictureAppIcon128.png", QPoint(36, 11)}}) {
        AppIconCanvas canvas;
        canvas.resize(c.control);
        // Positions are compared one to one below. At a higher density the grabbed image would
        // have more pixels than the control's size, and the origins would no longer fit.
        ASSERT_EQ(canvas.devicePixelRatioF(), 1.0);
        const QImage shown = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage icon = RetinaExtensions::Picture(QLatin1String(c.picture)).toImage().convertToFormat(QImage::Format_ARGB32);
        int compared = 0;
        // Every seventh pixel is enough: a 64-pixel icon gives 10 positions a side, so 100 samples
        // before the see-through ones are skipped.
        for (int y = 0; y < icon.height(); y += 7) {
            for (int x = 0; x < icon.width(); x += 7) {
                if (qAlpha(icon.pixel(x, y)) != 255)
                    continue;  // see-through pixels show whatever lies behind the canvas
                ++compared;
                EXPECT_EQ(QColor(shown.pixel(c.origin + QPoint(x, y))), QColor(icon.pixel(x, y)))
                    << c.picture << " at " << x << "," << y;
            }
        }
        // Guards against an empty pass: a picture that failed to load, or one with hardly an
        // opaque pixel, would otherwise compare nothing and succeed.
        EXPECT_GT(compared, 10) << c.picture;
    }
}

TEST(AppIconCanvas, TheApplicationIconHoldsBothSizes)
{
    const QIcon icon = RetinaExtensions::AppIcon();
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(64, 64)));
    EXPECT_TRUE(sizes.contains(QSize(128, 128)));
}

// A window that asks about its work as it closes: Keep keeps it open.
class AskingWindow final : public WindowMenuWindow {
protected:
    // The title goes into the question so that a scripted answer shows which window asked. Any
    // result other than Action ignores the event, which keeps the window open.
    void closeEvent(QCloseEvent* event) override
    {
        platform::MessageRequest request;
        request.message = QStringLiteral("Close %1?").arg(windowTitle());
        request.actionButton = QStringLiteral("Close");
        request.cancelButton = QStringLiteral("Keep");
        if (platform::Dialogs().ShowMessage(request) == platform::DialogResult::Action)
            event->accept();
        else
            event->ignore();
    }
};

// Ahead of a quit, of two windows that ask the front one asks first, though the other opened
// later; once the user keeps one, the other is not asked.
TEST(WindowMenuWindow, AQuitAsksTheFrontWindowFirstAndStopsAtOneKept)
{
    AskingWindow older;
    older.setWindowTitle(QStringLiteral("Meter Settings"));
    older.show();
    AskingWindow newer;
    newer.setWindowTitle(QStringLiteral("Event Manager"));
    newer.show();
    older.activateWindow();
    // Activation arrives through the event loop. Without the wait, the window opened last could
    // still be in front when the quit starts, and the wrong one would ask first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&older, 60000));

    // A single answer is scripted because the Cancel must end the round before the second window
    // is asked.
    test::Dialogs().ExpectMessage(QStringLiteral("Close Meter Settings?"), platform::DialogResult::Cancel);
    EXPECT_FALSE(WindowMenuWindow::CloseOthersForQuit(nullptr));
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(older.isVisible());
    EXPECT_TRUE(newer.isVisible());

    older.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&older, 60000));
    // In the second round both windows agree, so two answers are scripted, front window first, and
    // CloseOthersForQuit returns true.
    test::Dialogs().ExpectMessage(QStringLiteral("Close Meter Settings?"), platform::DialogResult::Action);
    test::Dialogs().ExpectMessage(QStringLiteral("Close Event Manager?"), platform::DialogResult::Action);
    EXPECT_TRUE(WindowMenuWindow::CloseOthersForQuit(nullptr));
    test::Dialogs().VerifyAllUsed();
    EXPECT_FALSE(older.isVisible());
    EXPECT_FALSE(newer.isVisible());
}

TEST(WindowMenuWindow, StatesAndTheWindowList)
{
    WindowMenuWindow main;
    main.setWindowTitle(QStringLiteral("Vantrel Lumo"));
    main.Event_Maximize();
    EXPECT_TRUE(main.IsMaximized());
    EXPECT_FALSE(main.IsMinimized());
    main.Event_Minimize();
    // Restore undoes one step at a time: the first call brings the minimized window back
    // maximized, the second returns it to its normal size.
    main.Event_Restore();
    EXPECT_FALSE(main.IsMinimized());
    EXPECT_TRUE(main.IsMaximized());
    main.Event_Restore();
    EXPECT_FALSE(main.IsMaximized());

    QMenu* menu = app::CommonMenuBar::Instance().Menu(QStringLiteral("WindowMenu"));
    ASSERT_NE(menu, nullptr);
    main.show();
    WindowMenuWindow manager;
    manager.setWindowTitle(QStringLiteral("Event Manager"));
    manager.show();
    // This window is visible like the other two, but made with 1 as its second argument it must
    // not appear in the list of windows below.
    WindowMenuWindow modal(nullptr, 1);
    modal.setWindowTitle(QStringLiteral("Export"));
    modal.show();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Minimize", "Zoom", "-", "Vantrel Lumo", "Event Manager"}));

    // Index 4 follows from the list just checked: two commands, the separator, then the windows in
    // the order they were shown.
    auto* entry = qobject_cast<WindowMenuItem*>(menu->actions().at(4));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->LinkedWindow(), &manager);
    manager.close();
    texts.clear();
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Minimize", "Zoom", "-", "Vantrel Lumo"}));
    main.close();
    // Once the last listed window has closed, the separator goes too and Minimize and Zoom remain,
    // even though the "Export" window is still open.
    EXPECT_EQ(menu->actions().size(), 2);

    // Minimize and Zoom follow the window's own buttons.
    WindowMenuWindow meterInfo;
    meterInfo.HasMaximizeButton = false;
    // Both actions are switched off by hand first, so an enabled Minimize afterwards can only come
    // from Event_EnableMenuItems.
    menu->actions().at(0)->setEnabled(false);
    menu->actions().at(1)->setEnabled(false);
    meterInfo.Event_EnableMenuItems();
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    modal.close();
}

// Choosing a window in another window's Window menu, by mouse and by keyboard, brings it forward.
TEST(WindowMenuWindow, AWindowChosenInTheWindowMenuComesForward)
{
    WindowMenuWindow main;
    main.setWindowTitle(QStringLiteral("Vantrel Lumo"));
    main.setGeometry(100, 100, 400, 300);
    main.show();
    WindowMenuWindow manager;
    manager.setWindowTitle(QStringLiteral("Event Manager"));
    manager.setGeometry(200, 150, 400, 300);
    manager.show();
    QMenu* menu = app::CommonMenuBar::Instance().Menu(QStringLiteral("WindowMenu"));
    ASSERT_NE(menu, nullptr);

    // The result is returned rather than asserted here, so that ASSERT_TRUE in the test body can
    // stop the whole test.
    auto activate = [](QWidget& window) {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs);
    };
    // Opens `window`'s Window menu with a click on its title in the menu bar.
    auto openMenu = [menu](WindowMenuWindow& window) {
        QMenuBar* bar = window.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        return test::WaitUntil([menu] { return menu->isVisible(); });
    };
    // Looks the entry up by title on each call, so no pointer is held while the list changes. The
    // cast passes over Minimize, Zoom and the separator; an unknown title gives null.
    auto entry = [menu](const QString& title) -> WindowMenuItem* {
        for (QAction* action : menu->actions())
            if (auto* item = qobject_cast<WindowMenuItem*>(action); item && item->text() == title)
                return item;
        return nullptr;
    };

    ASSERT_TRUE(activate(main));
    ASSERT_TRUE(openMenu(main));
    ASSERT_NE(entry(QStringLiteral("Event Manager")), nullptr);
    EXPECT_TRUE(entry(QStringLiteral("Event Manager"))->isEnabled());
    EXPECT_TRUE(entry(QStringLiteral("Vantrel Lumo"))->isChecked());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry(QStringLiteral("Event Manager"))).center());
    EXPECT_TRUE(test::WaitUntil([&] { return QApplication::activeWindow() == &manager; }));

    // By keyboard: up from the bottom reaches the last window listed, Return chooses it.
    ASSERT_TRUE(activate(main));
    // The mouse half left the other window active, so the main window is brought forward again
    // before its menu is opened.
    ASSERT_TRUE(openMenu(main));
    QTest::keyClick(menu, Qt::Key_Up);
    EXPECT_EQ(menu->activeAction(), entry(QStringLiteral("Event Manager")));
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(test::WaitUntil([&] { return QApplication::activeWindow() == &manager; }));
    EXPECT_FALSE(menu->isVisible());
}

}  // namespace
}  // namespace lumo::ui::controls

namespace lumo::ui::controls {
namespace {

// A window that goes on close, closed while a dialog is open (a press that reached it under the
// dialog, a deleteLater of its own): the code that opened the dialog waits beneath it, so the
// window is deleted only once the dialog has returned, also when the event loop runs meanwhile.
TEST(WindowMenuWindow, AWindowClosedUnderADialogIsDeletedOnceTheDialogHasReturned)
{
    for (const bool ownDialog : {true, false}) {
        SCOPED_TRACE(ownDialog ? "its own dialog" : "another window's dialog");
        // The QPointer turns null when the window is destroyed, which lets the test observe the
        // deletion without touching a dead object.
        QPointer<WindowMenuWindow> window = new WindowMenuWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        WindowMenuWindow other;
        other.show();
        bool whileOpen = false;
        test::Dialogs().ExpectMessage(QStringLiteral("Meter Number Changed Successfully"),
                                      platform::DialogResult::Action, [&] {
                                          window->close();
                                          // close has only queued the deletion. Asking for
                                          // DeferredDelete events by name and then running the
                                          // loop gives it every chance to happen too early, while
                                          // ShowMessage is still waiting beneath.
                                          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                          QCoreApplication::processEvents();
                                          // Recorded here and checked after the dialog has
                                          // returned. As the flag starts out false, the check also
                                          // fails if this script never ran.
                                          whileOpen = !window.isNull();
                                      });
        platform::MessageRequest request;
        request.message = QStringLiteral("Meter Number Changed Successfully");
        // The parent separates the two cases: the closed window owns the dialog, or it has no part
        // in it and must still outlive the call.
        request.parent = ownDialog ? static_cast<QWidget*>(window.data()) : &other;
        request.sheet = true;
        platform::Dialogs().ShowMessage(request);
        EXPECT_TRUE(whileOpen) << "deleted under the dialog";
        // The deletion is put off, not dropped: it comes through the event loop after ShowMessage
        // has returned, so the test waits for it.
        EXPECT_TRUE(test::WaitUntil([&] { return window.isNull(); })) << "never deleted";
    }
}

} // namespace
} // namespace lumo::ui::controls
