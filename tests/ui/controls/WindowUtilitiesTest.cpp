// The endless list, the splitter, screen fitting, list box extensions and the rename sheet.
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/InfiniteListbox.h"
#include "ui/controls/ListboxExtensions.h"
#include "ui/controls/ScreenUtilities.h"
#include "ui/controls/Splitter.h"
#include "ui/controls/WindowRenameGroup.h"

#include "support/ScriptedDialogService.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

// The watcher is driven by hand through Watcher_Action, so no check waits for a timer. LoadMore
// carries the index of the last row and BatchCount. A request goes out once the rows below the
// view number BatchCount or fewer, and it isn't repeated while the scroll position stays the same.
TEST(InfiniteListbox, AsksForMoreNearTheEndOnlyAfterAScroll)
{
    QWidget window;
    InfiniteListbox list(&window);
    // With heading and border off, the full 400 pixels belong to rows. The counts of rows below
    // the view used further down depend on this.
    list.SetHasHeading(false);
    list.SetHasBorder(false);
    list.SetDefaultRowHeight(20);
    list.setGeometry(0, 0, 200, 400);  // 20 rows show
    list.BatchCount = 250;
    QSignalSpy more(&list, &InfiniteListbox::LoadMore);
    EXPECT_TRUE(list.WatcherActive());
    list.Watcher_Action();  // empty: asks at once, once
    list.Watcher_Action();
    ASSERT_EQ(more.count(), 1);
    // The first argument is the index of the last row present, so an empty list reports -1 and the
    // list of 1000 rows later reports 999.
    EXPECT_EQ(more[0].at(0).toLongLong(), -1);
    EXPECT_EQ(more[0].at(1).toLongLong(), 250);

    for (int i = 0; i < 1000; ++i)
        list.AddRow(QStringList{QString::number(i)});
    window.show();
    // ForceLoadCheck lets the next Watcher_Action judge the position again even though the list
    // hasn't scrolled. Without it, silence here could merely mean that nothing had moved.
    list.ForceLoadCheck();
    list.Watcher_Action();  // 980 below: nothing
    EXPECT_EQ(more.count(), 1);
    // 1000 rows - 729 above - 20 showing leaves 251 below, one more than BatchCount. At 730
    // exactly 250 remain and the request goes out, so the bound is inclusive.
    list.SetScrollPosition(729);  // 251 below
    list.Watcher_Action();
    EXPECT_EQ(more.count(), 1);
    list.SetScrollPosition(730);  // 250 below
    list.Watcher_Action();
    ASSERT_EQ(more.count(), 2);
    EXPECT_EQ(more[1].at(0).toLongLong(), 999);
    list.Watcher_Action();
    EXPECT_EQ(more.count(), 2);
    list.ForceLoadCheck();
    list.Watcher_Action();
    EXPECT_EQ(more.count(), 3);

    list.resize(200, 10);  // lower than a row: never asks
    // The forced check rules out an unchanged position as the reason for silence. What holds the
    // request back is the height: 10 pixels hold no whole row of 20.
    list.ForceLoadCheck();
    list.Watcher_Action();
    EXPECT_EQ(more.count(), 3);
    list.Close();
    EXPECT_FALSE(list.WatcherActive());
}

// The rows go in as "b", "a", the reverse of sorted order, so an ascending sort on the click would
// put "a" on top and show up at once.
TEST(MeterDataListbox, AHeadingClickKeepsTheOrder)
{
    MeterDataListbox list;
    for (const char* text : {"b", "a"})
        list.AddRow(QStringList{QString::fromLatin1(text)});
    list.HeadingClicked(0);
    EXPECT_EQ(list.Cell(0, 0), QStringLiteral("b"));
}

TEST(ListboxExtensions, CheckBoxesTextsAndInsertedRows)
{
    Listbox list;
    list.SetColumnCount(3);
    // With no rows, "all checked" holds and "any checked" doesn't. CheckAll on the empty list must
    // add nothing either, which the row count of 4 at the end confirms.
    EXPECT_TRUE(ListboxExtensions::IsAllChecked(list, 0));
    EXPECT_FALSE(ListboxExtensions::IsAnyChecked(list, 0));
    ListboxExtensions::CheckAll(list, 0);
    for (int i = 0; i < 3; ++i)
        list.AddRow(QStringList{QString::number(i), QStringLiteral("x")});
    // The tag marks this row so that it can be followed: the insertion at index 0 moves it from
    // row 1 to row 2, where the tag is looked for again.
    list.SetRowTag(1, 7);
    ListboxExtensions::CheckAll(list, 0);
    EXPECT_TRUE(ListboxExtensions::IsAllChecked(list, 0));
    // One unchecked row among three is the state in which the two queries must differ.
    list.SetCellCheck(2, 0, false);
    EXPECT_FALSE(ListboxExtensions::IsAllChecked(list, 0));
    EXPECT_TRUE(ListboxExtensions::IsAnyChecked(list, 0));
    ListboxExtensions::UncheckAll(list, 0);
    EXPECT_FALSE(ListboxExtensions::IsAnyChecked(list, 0));
    ListboxExtensions::InsertRow(list, 0, {"a", "b", "c"});
    EXPECT_EQ(list.RowText(0), QStringLiteral("a\tb\tc"));
    EXPECT_EQ(list.Cell(1, 0), QStringLiteral("0"));
    // Clearing blanks the texts but keeps the rows and their tags: 3 added + 1 inserted = 4 rows,
    // and a blank row of three columns reads as two tabs.
    ListboxExtensions::ClearAllRows(list);
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_EQ(list.RowText(2), QStringLiteral("\t\t"));
    EXPECT_EQ(list.RowTag(2).toInt(), 7);
}

// A drag works out a new position along the bar's long-side normal, passes it by reference to the
// owner's Move handler, and then places the bar at whatever values the handler leaves there.
TEST(Splitter, DragsAlongItsAxisThroughTheOwnersMove)
{
    QWidget window;
    window.resize(600, 600);
    auto* bar = new Splitter(&window);
    bar->setGeometry(250, 0, 15, 550);
    window.show();
    EXPECT_FALSE(bar->Horizontal());
    QList<QPair<qint64, qint64>> proposed;
    // This handler records the proposal and changes nothing, so the bar must land exactly on the
    // proposed point.
    bar->Move.Set([&](qint64& left, qint64& top) { proposed.append({left, top}); });
    // The press sets the grab point. The move to x = 37 is 30 to the right of it, so left becomes
    // 250 + 30 = 280, while the 60 pixels downwards are ignored because this bar is upright.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(7, 100));
    // The event is built by hand so that it reports the left button as held during the move.
    QMouseEvent drag(QEvent::MouseMove, QPointF(37, 160), bar->mapToGlobal(QPointF(37, 160)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &drag);
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_EQ(proposed[0], qMakePair(qint64(280), qint64(0)));
    EXPECT_EQ(bar->pos(), QPoint(280, 0));

    auto* across = new Splitter(&window);
    across->setGeometry(0, 365, 250, 15);
    across->show();
    EXPECT_TRUE(across->Horizontal());
    // The drag of 30 would take top from 365 to 395, but the handler writes 200 and the bar goes
    // there. An owner can limit the travel in this way.
    across->Move.Set([](qint64&, qint64& top) { top = 200; });
    QTest::mousePress(across, Qt::LeftButton, {}, QPoint(100, 7));
    QMouseEvent down(QEvent::MouseMove, QPointF(100, 37), across->mapToGlobal(QPointF(100, 37)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(across, &down);
    EXPECT_EQ(across->pos(), QPoint(0, 200));

    // Equal sides count as upright: a bar must be wider than it is high to be horizontal.
    Splitter square;
    square.resize(20, 20);
    EXPECT_FALSE(square.Horizontal());
}

TEST(Splitter, Painting)
{
    // The grip sits around the middle of the bar, and turning the bar swaps the axes: 4 pixels in
    // across the thickness of 15, and 270 along 550 or 120 along 250.
    EXPECT_EQ(Splitter::GripRect(15, 550, false).topLeft(), QPoint(4, 270));
    EXPECT_EQ(Splitter::GripRect(250, 15, true).topLeft(), QPoint(120, 4));
    // A new QImage has undefined contents, so the colours read below have to come from PaintBar.
    // The mask in the checks drops the alpha byte.
    QImage image(250, 15, QImage::Format_RGB32);
    QPainter g(&image);
    Splitter::PaintBar(g, 250, 15, true);
    g.end();
    EXPECT_EQ(image.pixel(10, 0) & 0xFFFFFF, 0xA1A1A1u);
    EXPECT_EQ(image.pixel(10, 14) & 0xFFFFFF, 0xA1A1A1u);
    EXPECT_EQ(image.pixel(10, 13) & 0xFFFFFF, 0xE3E3E3u);  // line n = 13 is exactly 227
    EXPECT_EQ(image.pixel(10, 1) & 0xFFFFFF, 0xF5F5F5u);   // 247 * 12/13 + 227 / 13 = 245.46
    // The grip's corner is at (120, 4), so these two pixels lie inside it: a dark one, and a light
    // one a step right and down.
    EXPECT_EQ(image.pixel(121, 4) & 0xFFFFFF, 0x909090u);
    EXPECT_EQ(image.pixel(122, 5) & 0xFFFFFF, 0xEFEFEFu);
}

TEST(ScreenUtilities, WhichScreenAndFitting)
{
    using ScreenUtilities::ScreenArea;
    // The first screen's second rectangle begins 25 pixels lower than its first one, while the
    // second screen's two rectangles are the same.
    const QList<ScreenArea> two = {{QRect(0, 0, 1000, 800), QRect(0, 25, 1000, 775)},
                                   {QRect(1000, 0, 1000, 800), QRect(1000, 0, 1000, 800)}};
    EXPECT_EQ(ScreenUtilities::Screen(QRect(400, 100, 800, 400), two), 0);  // 600 x 400 on 0, 200 x 400 on 1
    EXPECT_EQ(ScreenUtilities::Screen(QRect(600, 100, 800, 400), two), 0);  // equal: the lower index
    EXPECT_EQ(ScreenUtilities::Screen(QRect(5000, 100, 800, 400), two), -1);
    const QSize noMinimum(0, 0), noMaximum(32000, 32000);
    // Neither -1 nor 2 is an index into the two screens, and both fall back to screen 0. There the
    // right edge limits left to 1000 - 800 = 200, and top 100 already fits.
    EXPECT_EQ(ScreenUtilities::FitToScreen(QRect(5000, 100, 800, 400), QRect(5000, 100, 800, 400), -1, two, noMinimum,
                                           noMaximum),
              QRect(200, 100, 800, 400));
    EXPECT_EQ(ScreenUtilities::FitToScreen(QRect(5000, 100, 800, 400), QRect(5000, 100, 800, 400), 2, two, noMinimum,
                                           noMaximum),
              QRect(200, 100, 800, 400));

    const QRect target(0, 0, 1280, 800);
    struct Case {
        QRect start;
        QSize minimum;
        QRect result;
    };
    // Size is settled before position. A width of 1400 is cut to 1280, but a minimum of 1500
    // outranks the target and the window then sticks out to the right from 0. An overhang is
    // pushed back: 530 + 800 passes 1280, so left becomes 480, and 700 + 400 passes 800, so top
    // becomes 400.
    for (const Case& c : std::vector<Case>{{QRect(-50, 0, 1400, 400), QSize(600, 0), QRect(0, 0, 1280, 400)},
                                           {QRect(-50, 0, 1400, 400), QSize(1500, 0), QRect(0, 0, 1500, 400)},
                                           {QRect(530, 0, 800, 400), QSize(0, 0), QRect(480, 0, 800, 400)},
                                           {QRect(-30, 0, 800, 400), QSize(0, 0), QRect(0, 0, 800, 400)},
                                           {QRect(10, 10, 800, 400), QSize(0, 0), QRect(10, 10, 800, 400)},
                                           {QRect(5, 10, 1280, 400), QSize(0, 0), QRect(0, 10, 1280, 400)},
                                           {QRect(0, 700, 800, 400), QSize(0, 0), QRect(0, 400, 800, 400)}})
        EXPECT_EQ(ScreenUtilities::FitToRect(c.start, target, c.minimum, noMaximum), c.result) << c.start.x();
}

TEST(WindowRenameGroup, OkHandsTheTypedNameBackCancelKeepsIt)
{
    QWidget parent;
    parent.show();
    struct Case {
        const char* typed;
        bool ok;
        const char* result;
    };
    // A null text means the field is left alone, while "" means it is emptied. An empty name is
    // accepted and surrounding spaces are kept.
    for (const Case& c : std::vector<Case>{{nullptr, true, "Barn"},
                                           {"", true, ""},
                                           {"  North  ", true, "  North  "},
                                           {"Edited", false, "Barn"}}) {
        // The handler has to be registered before Present, which returns once the sheet has
        // closed.
        test::Dialogs().ExpectSheet(QStringLiteral("Group"), [&c](QObject* object) {
            auto* sheet = qobject_cast<WindowRenameGroup*>(object);
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->size(), QSize(400, 120));
            EXPECT_EQ(sheet->NameField->Text(), QStringLiteral("Barn"));
            if (c.typed) {
                // Select all and Backspace empty the field first. Typing "" sends no keys, so
                // without this the second case would still hold "Barn".
                sheet->NameField->selectAll();
                QTest::keyClick(sheet->NameField, Qt::Key_Backspace);
                QTest::keyClicks(sheet->NameField, QString::fromLatin1(c.typed));
            }
            if (c.ok)
                QTest::keyClick(sheet->NameField, Qt::Key_Return);
            else
                QTest::keyClick(sheet->NameField, Qt::Key_Escape);
        });
        QString name = QStringLiteral("Barn");
        WindowRenameGroup::Present(&parent, name);
        EXPECT_EQ(name, QString::fromLatin1(c.result)) << (c.typed ? c.typed : "(unedited)");
    }
}

}  // namespace
}  // namespace lumo::ui::controls
