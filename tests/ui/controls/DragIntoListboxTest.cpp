// The hierarchical list box: level records, tree queries, moves and swaps, row dictionaries,
// painting, and the drag side's hit rectangles, positions, drops and marker.
#include "ui/controls/DragIntoListbox.h"

#include "readings/KeyNotFoundException.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

// Drives real list boxes through their public calls and compares what they report with expected
// rows, levels, pixels and drops. The Tree tests change a two-column list and read it back through
// Texts (column 0) and Levels, which give one entry per visible row, so one comparison settles
// order or depth for the whole list. The Drag tests send pointer positions into a shown list of
// known pixel geometry, while its handlers record who was asked and what was dropped. The closing
// tests build their own lists for painting and for heading clicks.
QStringList Texts(const DragIntoListbox& list)
{
    QStringList texts;
    for (int row = 0; row < list.RowCount(); ++row)
        texts.append(list.Cell(row, 0));
    return texts;
}

// Entry i belongs to the same row as entry i of Texts, so the two lists can be read side by side.
QList<qint64> Levels(const DragIntoListbox& list)
{
    QList<qint64> levels;
    for (int row = 0; row < list.RowCount(); ++row)
        levels.append(list.Indent(row));
    return levels;
}

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        List.SetHierarchical(true);
        List.SetColumnCount(2);
        // From here on Qt's tester checks the model at each change it signals, and Fatal aborts
        // the run on the first inconsistency. Tests that only compare texts therefore also fail on
        // wrong insert, remove or move signals.
        Tester = std::make_unique<QAbstractItemModelTester>(&List.Model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // F (folder, 0), a (1), b (2), c (1), G (0)
    void Fill()
    {
        List.AddFolder(QStringLiteral("F"));
        List.InsertRow(1, QStringLiteral("a"), 1);
        List.InsertRow(2, QStringLiteral("b"), 2);
        List.InsertRow(3, QStringLiteral("c"), 1);
        List.AddRow(QStringList{QStringLiteral("G")});
        // Expanded through the model, because the rows under F are already in place and no
        // ExpandRow handler is set here to supply them.
        List.Model().SetExpanded(0, true);
    }
    void Plain(const QStringList& texts)
    {
        for (const QString& text : texts)
            List.AddRow(QStringList{text});
    }

    DragIntoListbox List;
    // Declared after List so that it is destroyed first, while the model it watches still exists.
    std::unique_ptr<QAbstractItemModelTester> Tester;
};

TEST_F(Tree, QueriesReadTheRecordedLevels)
{
    // Row -1 stands for the invisible root above the top-level rows; in an empty list it has no
    // children.
    EXPECT_TRUE(List.Children(-1).isEmpty());
    Fill();
    EXPECT_EQ(Levels(List), (QList<qint64>{0, 1, 2, 1, 0}));
    // Direct children only: b in row 2 has level 2 and belongs to a, so it is passed over between
    // rows 1 and 3.
    EXPECT_EQ(List.Children(0), (QList<qint64>{1, 3}));
    EXPECT_EQ(List.Children(1), (QList<qint64>{2}));
    EXPECT_EQ(List.Children(-1), (QList<qint64>{0, 4}));
    EXPECT_TRUE(List.Children(-2).isEmpty());
    EXPECT_TRUE(List.Children(4).isEmpty());
    // The parent is the nearest row above with a lower level: b (2) finds a (1), c (1) passes b
    // and a and finds F (0), and G has none, which gives -1.
    EXPECT_EQ(List.ParentRow(2), 1);
    EXPECT_EQ(List.ParentRow(3), 0);
    EXPECT_EQ(List.ParentRow(4), -1);
    // The queries treat rows out of range differently: Indent answers -1 for a negative row but
    // throws at 5, the row count, while IsFolder accepts the root -1 and throws at -2, where
    // Children merely returns an empty list.
    EXPECT_EQ(List.Indent(-7), -1);
    EXPECT_TRUE(List.IsFolder(-1));
    EXPECT_THROW(List.IsFolder(-2), core::OutOfBoundsException);
    EXPECT_THROW(List.Indent(5), core::OutOfBoundsException);
}

TEST_F(Tree, LevelsOfAddedRowsFollowTheExpandNotification)
{
    List.AddFolder(QStringLiteral("F"));
    // While the handler runs, AddRow and AddFolder put rows at the end of the opened folder, not
    // of the list, and CurrentLevel is their level. It is also the lowest level InsertRow gives:
    // "first" asks for 0 and gets 1, "deep" asks for 3 and keeps it.
    List.Events().ExpandRow.Set([this](qint64 row) {
        EXPECT_EQ(List.CurrentLevel(), List.Indent(row) + 1);
        List.AddRow(QStringList{QStringLiteral("child")});
        List.AddFolder(QStringLiteral("sub"));
        List.InsertRow(row + 1, QStringLiteral("first"), 0);
        List.InsertRow(row + 1, QStringLiteral("deep"), 3);
    });
    // Outside a notification the lowest level is 0, so -5 is raised to 0.
    List.InsertRow(1, QStringLiteral("x"), -5);
    EXPECT_EQ(List.Indent(1), 0);
    List.SetExpanded(0, true);
    EXPECT_EQ(List.CurrentLevel(), 0);
    EXPECT_EQ(Texts(List), (QStringList{"F", "deep", "first", "child", "sub", "x"}));
    EXPECT_EQ(Levels(List), (QList<qint64>{0, 3, 1, 1, 1, 0}));
    EXPECT_TRUE(List.IsFolder(4));

    // A number no row can have, so a handler that is not called shows up in the check below.
    qint64 collapsedRow = -9;
    List.Events().CollapseRow.Set([&](qint64 row) { collapsedRow = row; });
    // Collapsing removes the four rows deeper than F, up to x, which is back at F's own level.
    List.SetExpanded(0, false);
    EXPECT_EQ(collapsedRow, 0);
    EXPECT_EQ(Texts(List), (QStringList{"F", "x"}));
    EXPECT_EQ(Levels(List), (QList<qint64>{0, 0}));
}

TEST_F(Tree, RemovingWithAndWithoutChildren)
{
    Fill();
    List.RemoveRow(0, true);
    EXPECT_EQ(Texts(List), QStringList{"G"});
    EXPECT_EQ(Levels(List), QList<qint64>{0});
    // Fill inserts at the fixed rows 1 to 3, so it needs an empty list to build the same tree
    // again.
    List.DeleteAllRows();
    Fill();
    List.RemoveRow(0, false);
    EXPECT_EQ(Texts(List), (QStringList{"a", "b", "c", "G"}));
    // The rows left behind keep their recorded levels although their folder is gone; nothing moves
    // them up to 0.
    EXPECT_EQ(Levels(List), (QList<qint64>{1, 2, 1, 0}));
    List.DeleteAllRows();
    EXPECT_EQ(List.RowCount(), 0);
}

TEST_F(Tree, MovesAndSwaps)
{
    struct Case {
        const char* what;
        std::function<void(DragIntoListbox&)> act;
        QStringList start, result;
    };
    const QStringList abcd{"A", "B", "C", "D"};
    // MoveRow's target is counted before the row is taken out: moving A from 0 to 3 puts it in
    // front of D, so it ends in row 2, and a target equal to the row count, 4, means the end.
    const std::vector<Case> cases = {
        {"MoveRow(0, 3)", [](DragIntoListbox& l) { l.MoveRow(0, 3, 0); }, abcd, {"B", "C", "A", "D"}},
        {"MoveRow(0, 4)", [](DragIntoListbox& l) { l.MoveRow(0, 4, 0); }, abcd, {"B", "C", "D", "A"}},
        {"MoveRow(3, 0)", [](DragIntoListbox& l) { l.MoveRow(3, 0, 0); }, abcd, {"D", "A", "B", "C"}},
        {"SwapRows(2, 2)", [](DragIntoListbox& l) { l.SwapRows(2, 2, 0); }, {"A", "B", "C"}, {"A", "B", "C"}},
        {"SwapRows(2, 1)", [](DragIntoListbox& l) { l.SwapRows(2, 1, 0); }, {"A", "B", "C"}, {"A", "C", "B"}},
        {"SwapRows(0, 3)", [](DragIntoListbox& l) { l.SwapRows(0, 3, 0); }, {"A", "B", "C", "D", "E"},
         {"D", "B", "A", "C", "E"}},
    };
    for (const Case& c : cases) {
        List.DeleteAllRows();
        Plain(c.start);
        // The tag shows that the whole row travels and not just its text. The first text is unique
        // in each case, so its index in the result is the row where the tag must be found.
        List.SetRowTag(0, QStringLiteral("tag of ") + c.start[0]);
        c.act(List);
        EXPECT_EQ(Texts(List), c.result) << c.what;
        EXPECT_EQ(List.RowTag(int(c.result.indexOf(c.start[0]))).toString(), QStringLiteral("tag of ") + c.start[0])
            << c.what;
    }
}

TEST_F(Tree, MovingAnExpandedFolderReopensItThroughExpandRow)
{
    List.AddFolder(QStringLiteral("F"));
    int expansions = 0;
    List.Events().ExpandRow.Set([&](qint64) {
        ++expansions;
        List.AddRow(QStringList{QStringLiteral("one")});
        List.AddRow(QStringList{QStringLiteral("two")});
    });
    List.SetExpanded(0, true);
    List.AddRow(QStringList{QStringLiteral("X")});
    ASSERT_EQ(Texts(List), (QStringList{"F", "one", "two", "X"}));
    // F's children are not carried along: they are dropped and the handler is asked for them again
    // at the new place. That makes two expansions, one from SetExpanded and one from the move; a
    // handler must therefore be able to supply the same rows repeatedly.
    List.MoveRow(0, 4, 0);
    EXPECT_EQ(expansions, 2);
    EXPECT_EQ(Texts(List), (QStringList{"X", "F", "one", "two"}));
    EXPECT_EQ(Levels(List), (QList<qint64>{0, 0, 1, 1}));
}

TEST_F(Tree, RowDictionariesCarryTagsTextsAndStateButNotLevelOrFolder)
{
    Fill();
    List.SetCell(0, 1, QStringLiteral("second"));
    List.SetCellTag(0, 1, 42);
    List.SetRowTag(0, QStringLiteral("folder F"));
    const QVariantMap row = List.RowData(0);
    // Children is empty although a and c lie under F, so a dictionary taken from a row does not
    // save its subtree. CellTags has one entry for each of the two columns, set or not.
    EXPECT_EQ(row.value("Children").toList().size(), 0);
    EXPECT_EQ(row.value("CellTags").toList().size(), 2);
    EXPECT_EQ(row.value("Contents").toString(), QStringLiteral("F\tsecond"));
    EXPECT_TRUE(row.value("Folder").toBool());
    EXPECT_TRUE(row.value("Expanded").toBool());

    List.SetRowData(4, row);
    EXPECT_EQ(List.Cell(4, 1), QStringLiteral("second"));
    EXPECT_EQ(List.CellTag(4, 1).toInt(), 42);
    EXPECT_EQ(List.RowTag(4).toString(), QStringLiteral("folder F"));
    EXPECT_FALSE(List.IsFolder(4));
    EXPECT_EQ(List.Indent(4), 0);

    QVariantMap broken = row;
    broken.remove("Folder");
    // Copied before broken receives its own Children, so the child's list is empty and the nesting
    // ends after one level.
    QVariantMap child = row;
    child.insert("Folder", false);
    child.insert("Expanded", false);
    child.insert("Selected", false);
    broken.insert("Children", QVariantList{child});
    const int before = List.RowCount();
    // The children are inserted before the missing Folder key is noticed. The broken row itself
    // never gets in, but its child stays in row 0 at level 1, one below the level asked for.
    EXPECT_THROW(List.InsertRow(0, broken, 0), readings::KeyNotFoundException);
    EXPECT_EQ(List.RowCount(), before + 1);  // the child's subtree stays inserted
    EXPECT_EQ(List.Indent(0), 1);
}

// A small list to drag over: no heading, no border, rows 20 high, G1 expanded with two
// leaves, G2 collapsed; the owner accepts the top level and both groups.
class Drag : public ::testing::Test {
protected:
    void SetUp() override
    {
        List.SetHierarchical(true);
        List.SetHasHeading(false);
        List.SetHasBorder(false);
        List.SetDefaultRowHeight(20);
        List.resize(W, 200);
        List.AddFolder(QStringLiteral("G1"));
        List.Model().SetExpanded(0, true);
        List.InsertRow(1, QStringLiteral("leaf 1"), 1);
        List.InsertRow(2, QStringLiteral("leaf 2"), 1);
        List.AddFolder(QStringLiteral("G2"));
        // Records each row it is asked about, in order, so that a test can check the questions as
        // well as the answers.
        List.Events().FolderCanContain.Set([this](qint64 row, const QMimeData*) {
            Asked.append(row);
            return row == -1 || row == 0 || row == 3;
        });
        List.Events().DropObject.Set([this](const QMimeData*, Qt::DropAction, qint64 parent, qint64 insert) {
            Drops.append({parent, insert});
        });
        // Qt holds back the resize event of a hidden widget until it is shown, so the geometry the
        // tests rely on settles here.
        List.show();
    }

    static constexpr int W = 300;
    DragIntoListbox List;
    QMimeData Item;
    QList<qint64> Asked;
    QList<QPair<qint64, qint64>> Drops;
};

TEST_F(Drag, TargetsAndRectanglesOfTheExample)
{
    // DragEnter and DragOver return true to refuse, so a false result means the drag may go on.
    ASSERT_FALSE(List.DragEnter(&Item, Qt::MoveAction));
    EXPECT_EQ(List.TargetsForDrop(-1, &Item, 0, 3), (QList<qint64>{-1, 0, 3}));
    // An expanded folder's rectangle covers its subtree, here three rows of 20, while collapsed G2
    // has only its own 20. Each level moves the left edge 12 to the right, 17 to 29, and the right
    // edge stays at W - 5.
    EXPECT_EQ(List.RectForRow(0), QRect(17, 0, W - 22, 60));
    EXPECT_EQ(List.RectForRow(1), QRect(29, 20, W - 34, 20));
    EXPECT_EQ(List.RectForRow(2), QRect(29, 40, W - 34, 20));
    EXPECT_EQ(List.RectForRow(3), QRect(17, 60, W - 22, 20));
}

TEST_F(Drag, PointerPositionsGiveTheExpectedDrops)
{
    using P = DragIntoListbox::DropPosition;
    struct Case {
        int x, y;
        bool refused;
        qint64 row;
        P position;
        qint64 parent, insert;
    };
    // The x position picks the level: at y 25, x 40 lies in leaf 1's rectangle, x 20 is left of 29
    // and so falls to G1, and x 10 is left of both and is refused. Dropping into expanded G1
    // inserts at 3, after its last leaf; into collapsed G2 it gives -1. Below G1 also means row 3,
    // but with the root as parent.
    const std::vector<Case> cases = {
        {40, 25, false, 1, P::Above, 0, 1},   {20, 25, false, 0, P::Into, 0, 3},
        {20, 57, false, 0, P::Below, -1, 3},  {40, 3, false, 0, P::Above, -1, 0},
        {40, 60, false, 3, P::Above, -1, 3},  {40, 77, false, 3, P::Below, -1, 4},
        {40, 70, false, 3, P::Into, 3, -1},   {10, 25, true, -1, P::Into, 0, 0},
    };
    for (const Case& c : cases) {
        Drops.clear();
        ASSERT_FALSE(List.DragEnter(&Item, Qt::MoveAction));
        EXPECT_EQ(List.DragOver(c.x, c.y, &Item, Qt::MoveAction), c.refused) << c.x << "," << c.y;
        EXPECT_EQ(List.DropIndex(), c.row) << c.x << "," << c.y;
        if (c.refused) {
            // Ends the refused drag, as Drop does for the others, so that each case enters afresh.
            List.DragExit();
            continue;
        }
        EXPECT_EQ(List.CurrentDropPosition(), c.position) << c.x << "," << c.y;
        List.Drop(&Item, Qt::MoveAction);
        ASSERT_EQ(Drops.size(), 1);
        EXPECT_EQ(Drops[0], qMakePair(c.parent, c.insert)) << c.x << "," << c.y;
        EXPECT_FALSE(List.DrawOverlay());
        EXPECT_EQ(List.DropIndex(), -1);
    }
}

TEST_F(Drag, TheMarkerIsDrawnOnceAboveTheRowOrAroundTheGroup)
{
    ASSERT_FALSE(List.DragEnter(&Item, Qt::MoveAction));
    List.DragOver(40, 25, &Item, Qt::MoveAction);  // above leaf 1: oval at (26, 17), line at y 19
    const QImage& overlay = List.Overlay();
    ASSERT_GE(overlay.width(), W);
    EXPECT_GT(qAlpha(overlay.pixel(W - 20, 19)), 0);
    EXPECT_GT(qAlpha(overlay.pixel(26, 20)), 0);
    EXPECT_EQ(qAlpha(overlay.pixel(W - 20, 30)), 0);
    const int redraws = List.OverlayRedraws();
    List.DragOver(40, 25, &Item, Qt::MoveAction);
    // The same target again must not repaint the marker; the counter rises only when the target or
    // the overlay's size changes.
    EXPECT_EQ(List.OverlayRedraws(), redraws);
    List.DragOver(20, 25, &Item, Qt::MoveAction);  // into G1: a frame from (17, 0), 60 high
    EXPECT_EQ(List.OverlayRedraws(), redraws + 1);
    EXPECT_GT(qAlpha(List.Overlay().pixel(17, 30)), 0);
    // The earlier line crossed this pixel, which now lies inside the frame, so it is clear only if
    // the old marker was erased first.
    EXPECT_EQ(qAlpha(List.Overlay().pixel(W - 20, 19)), 0);
    List.resize(W + 50, 200);
    List.DragOver(20, 25, &Item, Qt::MoveAction);  // grown: a new overlay, drawn again
    EXPECT_EQ(List.OverlayRedraws(), redraws + 2);
    EXPECT_GE(List.Overlay().width(), W + 50);
    List.DragExit();
}

TEST_F(Drag, RefusalsAndWhoIsAsked)
{
    Asked.clear();
    List.SetScrollPosition(0);
    ASSERT_FALSE(List.DragEnter(&Item, Qt::MoveAction));
    // The root is asked before the folders in view.
    EXPECT_EQ(Asked, (QList<qint64>{-1, 0, 3}));  // leaves are not folders and are not asked

    DragIntoListbox unanswered;
    unanswered.AddFolder(QStringLiteral("G"));
    // With no FolderCanContain handler the drag is refused at once.
    EXPECT_TRUE(unanswered.DragEnter(&Item, Qt::MoveAction));

    DragIntoListbox empty;
    empty.Events().FolderCanContain.Set([](qint64 row, const QMimeData*) { return row == -1; });
    EXPECT_FALSE(empty.DragEnter(&Item, Qt::MoveAction));
    // The root accepts, so entering succeeds, but there is no row to drop beside and moving over
    // the list is refused.
    EXPECT_TRUE(empty.DragOver(10, 10, &Item, Qt::MoveAction));
}

TEST(DragIntoListboxPainting, RowColoursSelectionAndMarkerColour)
{
    QWidget window;
    DragIntoListbox list(&window);
    list.SetHasHeading(false);
    list.SetHasBorder(false);
    list.SetColumnCount(1);
    list.setGeometry(0, 0, 200, 120);
    list.SetPrimaryRowColor(QColor(0xFFFFFF));
    list.SetAlternateRowColor(QColor(0xF5F5F5));
    list.SetActiveSelectionColor(QColor(0x5FC900));
    list.SetInactiveSelectionColor(QColor(0xCACACA));
    list.SetTextColor(QColor(0, 0, 0, 10));  // alpha dropped for text
    for (const char* text : {"zero", "one", "two"})
        list.AddRow(QStringList{QString::fromLatin1(text)});
    window.show();
    list.SetListIndex(2);

    // Grabs the viewport, where an item view paints its rows, and masks off the alpha byte so that
    // plain RGB numbers compare. The samples at x 190 lie to the right of the short texts.
    const auto pixel = [&list](int x, int y) { return list.viewport()->grab().toImage().pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(pixel(190, 10), 0xFFFFFFu);
    EXPECT_EQ(pixel(190, 30), 0xF5F5F5u);
    // The window is not the active one here: the selection shows inactive.
    EXPECT_FALSE(list.IsActive());
    EXPECT_EQ(pixel(190, 50), 0xCACACAu);
    list.setEnabled(false);
    EXPECT_EQ(pixel(190, 50), 0xCACACAu);
    list.setEnabled(true);

    // Text is drawn fully opaque in the text colour.
    const QImage image = list.viewport()->grab().toImage();
    bool darkText = false;
    // Black at alpha 10 over white would give a grey of about 245, so a pixel below 80 proves that
    // the alpha was dropped.
    for (int x = 2; x < 40 && !darkText; ++x)
        for (int y = 2; y < 18 && !darkText; ++y)
            darkText = qGray(image.pixel(x, y)) < 80;
    EXPECT_TRUE(darkText);

    // The drop marker over an unselected row shows in ActiveSelectionColor.
    QMimeData item;
    list.Events().FolderCanContain.Set([](qint64, const QMimeData*) { return true; });
    ASSERT_FALSE(list.DragEnter(&item, Qt::MoveAction));
    list.DragOver(30, 22, &item, Qt::MoveAction);  // above row 1: the line runs at y 19
    ASSERT_EQ(list.DropIndex(), 1);
    const QImage marked = list.viewport()->grab().toImage();
    // The selected row shows its inactive grey here, so this green can come only from the marker.
    bool green = false;
    for (int x = 20; x < 190 && !green; ++x)
        for (int y = 16; y < 24 && !green; ++y)
            green = (marked.pixel(x, y) & 0xFFFFFF) == 0x5FC900u;
    EXPECT_TRUE(green);
    list.DragExit();
}

TEST(DragIntoListboxSorting, AHeadingClickSortsNothing)
{
    DragIntoListbox list;
    list.SetColumnCount(1);
    for (const char* text : {"b", "a", "c"})
        list.AddRow(QStringList{QString::fromLatin1(text)});
    list.HeadingClicked(0);
    // The starting order is neither ascending nor descending, so a sort in either direction would
    // be noticed.
    EXPECT_EQ(Texts(list), (QStringList{"b", "a", "c"}));
}

}  // namespace
}  // namespace lumo::ui::controls
