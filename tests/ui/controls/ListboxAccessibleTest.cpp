// A list box as a screen reader meets it, through the accessibility interface of real widgets:
// it reads as the toolkit reads a plain tree view over the same rows, its selection answers the
// reader's calls as that view's does, and "Toggle" on a cell with a check box switches the box as a
// click and Space do.
#include "ui/controls/ListboxAccessible.h"

#include "support/ListCellRoads.h"
#include "support/QtPrinters.h"
#include "ui/controls/Listbox.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace lumo::ui::controls {
namespace {

// The states a screen reader is told, by name.
QString StateText(const QAccessible::State& state)
{
    const std::pair<const char*, bool> bits[] = {
        {"invisible", state.invisible},         {"disabled", state.disabled},
        {"focusable", state.focusable},         {"focused", state.focused},
        {"selectable", state.selectable},       {"selected", state.selected},
        {"checkable", state.checkable},         {"checked", state.checked},
        {"expandable", state.expandable},       {"expanded", state.expanded},
        {"collapsed", state.collapsed},         {"multiSelectable", state.multiSelectable},
        {"extSelectable", state.extSelectable}, {"readOnly", state.readOnly},
        {"editable", state.editable},           {"active", state.active},
    };
    QStringList names;
    for (const auto& [name, set] : bits)
        if (set)
            names << QString::fromLatin1(name);
    return names.join(u' ');
}

// What a screen reader reads of a list: the list, then each child (headings, then cells row by
// row), then the table's answers. Rectangles are taken from the list's own corner.
QStringList Reading(QWidget* widget)
{
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(widget);
    QStringList lines;
    if (!view || !view->tableInterface())
        return {QStringLiteral("no table")};
    QAccessibleTableInterface* table = view->tableInterface();
    // The toolkit's tree view takes no null child.
    const auto indexOf = [view](QAccessibleInterface* child) {
        return child ? view->indexOfChild(child) : -1;
    };
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const auto place = [&](const QRect& rect) {
        const QRect from = rect.isNull() ? rect : rect.translated(-origin);
        return QStringLiteral("%1,%2 %3x%4").arg(from.x()).arg(from.y()).arg(from.width()).arg(from.height());
    };
    lines << QStringLiteral(
                 "list role %1 name '%2' description '%3' state [%4] children %5 action %6 relations %7")
                 .arg(view->role())
                 .arg(view->text(QAccessible::Name), view->text(QAccessible::Description),
                      StateText(view->state()))
                 .arg(view->childCount())
                 .arg(view->actionInterface() != nullptr)
                 .arg(view->relations().size());
    lines << QStringLiteral("focus child %1").arg(indexOf(view->focusChild()));
    for (int i = 0; i < view->childCount(); ++i) {
        QAccessibleInterface* child = view->child(i);
        if (!child) {
            lines << QStringLiteral("%1: none").arg(i);
            continue;
        }
        QString line =
            QStringLiteral("%1: role %2 name '%3' description '%4' value '%5' help '%6' state [%7] at %8")
                .arg(i)
                .arg(child->role())
                .arg(child->text(QAccessible::Name), child->text(QAccessible::Description),
                     child->text(QAccessible::Value), child->text(QAccessible::Help),
                     StateText(child->state()), place(child->rect()));
        line += QStringLiteral(" index %1 parent %2 children %3")
                    .arg(view->indexOfChild(child))
                    .arg(child->parent() == view)
                    .arg(child->childCount());
        if (QAccessibleActionInterface* action = child->actionInterface())
            line += QStringLiteral(" actions ") + action->actionNames().join(u',');
        if (QAccessibleTableCellInterface* cell = child->tableCellInterface()) {
            QStringList headings;
            for (QAccessibleInterface* heading : cell->columnHeaderCells()) {
                headings << heading->text(QAccessible::Name);
                // The toolkit's cell makes a heading at each ask and leaves it to the one asking.
                if (heading != view->child(cell->columnIndex()))
                    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(heading));
            }
            line +=
                QStringLiteral(" cell %1,%2 extent %3x%4 selected %5 headings '%6' row headings %7 table %8")
                    .arg(cell->rowIndex())
                    .arg(cell->columnIndex())
                    .arg(cell->rowExtent())
                    .arg(cell->columnExtent())
                    .arg(cell->isSelected())
                    .arg(headings.join(u','))
                    .arg(cell->rowHeaderCells().size())
                    .arg(cell->table() == view);
        }
        if (QRect rect = child->rect(); !rect.isEmpty())
            line +=
                QStringLiteral(" found %1").arg(indexOf(view->childAt(rect.center().x(), rect.center().y())));
        lines << line;
    }
    QStringList descriptions;
    for (int column = 0; column < table->columnCount(); ++column)
        descriptions << table->columnDescription(column);
    lines << QStringLiteral("table %1x%2 columns '%3' row '%4' caption %5 summary %6")
                 .arg(table->rowCount())
                 .arg(table->columnCount())
                 .arg(descriptions.join(u','), table->rowDescription(0))
                 .arg(table->caption() != nullptr)
                 .arg(table->summary() != nullptr);
    lines << QStringLiteral("selection: cells %1 rows %2 columns %3 row 1 %4 column 1 %5")
                 .arg(table->selectedCellCount())
                 .arg(QString::number(table->selectedRowCount()))
                 .arg(table->selectedColumnCount())
                 .arg(table->isRowSelected(1))
                 .arg(table->isColumnSelected(1));
    const QRect shown(origin, widget->size());
    lines << QStringLiteral("below the rows %1, on the headings %2")
                 .arg(indexOf(view->childAt(shown.center().x(), shown.bottom() - 2)))
                 .arg(indexOf(view->childAt(shown.left() + 8, shown.top() + 4)));
    return lines;
}

// The lines in which two readings differ, each as both read it; empty when they agree.
QStringList Differences(const QStringList& ours, const QStringList& toolkits)
{
    QStringList differences;
    for (qsizetype i = 0; i < std::max(ours.size(), toolkits.size()); ++i)
        if (ours.value(i) != toolkits.value(i))
            differences << QStringLiteral("ours:    ") + ours.value(i)
                        << QStringLiteral("toolkit: ") + toolkits.value(i);
    return differences;
}

// The toolkit's own rows keep the list's row height.
class RowHeightDelegate final : public QStyledItemDelegate {
public:
    RowHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), mHeight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), mHeight);
    }

private:
    int mHeight;
};

// Rows of the lists' kinds in `window`: a check-box column with the row's name beside the box, a
// box alone in its cell (read as its row), a value with its own box, a help tag; in a hierarchical
// list an open and a closed folder after the first row.
Listbox* RowsOfEveryKind(QWidget& window, bool hierarchical)
{
    auto* list = new Listbox(&window);
    list->setGeometry(0, 0, 300, 180);
    list->SetColumnCount(3);
    list->SetHeadingText(QStringLiteral("Name\t\tValue"));
    list->SetHierarchical(hierarchical);
    list->SetColumnCheckBox(0, true);
    list->AddRow({QStringLiteral("Barn"), QString(), QStringLiteral("12 kWh")});
    list->AddRow({QString(), QStringLiteral("Voltage"), QStringLiteral("230 V")});
    list->AddRow({QStringLiteral("House"), QStringLiteral("Current"), QStringLiteral("5 A")});
    list->SetCellCheck(0, 0, true);
    list->SetCellCheck(2, 2, true);
    list->SetCellHelpTag(2, 1, QStringLiteral("The current drawn"));
    if (hierarchical) {
        list->InsertFolder(1, QStringLiteral("Sheds"));
        list->InsertFolder(2, QStringLiteral("Garages"));
        list->SetExpanded(1, true);
    }
    list->setAccessibleName(QStringLiteral("Meters"));
    return list;
}

struct ListShape {
    const char* what;
    bool heading;
    bool hierarchical;
    QString widths;
};

void PrintTo(const ListShape& shape, std::ostream* out)
{
    *out << shape.what;
}

class ListboxReading : public ::testing::TestWithParam<ListShape> {
protected:
    void SetUp() override
    {
        const ListShape& shape = GetParam();
        List = RowsOfEveryKind(Window, shape.hierarchical);
        List->SetHasHeading(shape.heading);
        List->SetColumnWidths(shape.widths);

        // The toolkit's own tree view, set out as the list is, beside it.
        Plain = new QTreeView(&Window);
        Plain->setGeometry(320, 0, 300, 180);
        Plain->setModel(&List->Model());
        Plain->setItemDelegate(new RowHeightDelegate(List->RowHeight(), Plain));
        Plain->setRootIsDecorated(false);
        Plain->setItemsExpandable(false);
        Plain->setUniformRowHeights(true);
        Plain->setAllColumnsShowFocus(true);
        Plain->setIndentation(0);
        Plain->setSelectionMode(QAbstractItemView::SingleSelection);
        Plain->setSelectionBehavior(QAbstractItemView::SelectRows);
        Plain->setHeaderHidden(!shape.heading);
        Plain->setAccessibleName(QStringLiteral("Meters"));
        Plain->setFrameShape(List->frameShape());
        Plain->header()->setStretchLastSection(false);
        auto* field = new QLineEdit(&Window); // holds the focus while neither list has it
        field->setGeometry(0, 190, 100, 20);
        Window.resize(640, 220);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        QApplication::setActiveWindow(&Window);
        field->setFocus();
        for (int column = 0; column < List->ColumnCount(); ++column) {
            Plain->setColumnHidden(column, List->isColumnHidden(column));
            Plain->setColumnWidth(column, List->columnWidth(column));
        }
        for (int row = 0; row < List->RowCount(); ++row)
            Plain->setExpanded(List->Model().index(row, 0), List->isExpanded(List->Model().index(row, 0)));
        Choose(1);
    }
    // Row `row` chosen and current in both.
    void Choose(int row)
    {
        List->SetListIndex(row);
        Plain->selectionModel()->setCurrentIndex(
            List->Model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }

    QWidget Window;
    Listbox* List = nullptr;
    QTreeView* Plain = nullptr;
};

TEST_P(ListboxReading, ReadsAsTheToolkitsOwnTreeView)
{
    ASSERT_TRUE(dynamic_cast<ListboxAccessible*>(QAccessible::queryAccessibleInterface(List)));
    EXPECT_EQ(Differences(Reading(List), Reading(Plain)), QStringList());
    Choose(2);
    EXPECT_EQ(Differences(Reading(List), Reading(Plain)), QStringList()) << "another row chosen";
    List->setFocus();
    const QStringList focused = Reading(List);
    Plain->setFocus();
    EXPECT_EQ(Differences(focused, Reading(Plain)), QStringList()) << "each focused";

    // Nothing beyond the rows and columns.
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(List)->tableInterface();
    EXPECT_EQ(table->cellAt(table->rowCount(), 0), nullptr);
    EXPECT_EQ(table->cellAt(0, table->columnCount()), nullptr);
    EXPECT_EQ(table->cellAt(-1, 0), nullptr);
}

// A screen reader's selection calls, and "Toggle" on a cell without a check box, select as they do
// in the toolkit's view.
TEST_P(ListboxReading, TheReadersSelectionCallsAnswerAsTheToolkitsDo)
{
    using Call = std::function<bool(QAccessibleInterface&)>;
    const auto toggle = [](int row, int column) {
        return Call([row, column](QAccessibleInterface& view) {
            view.tableInterface()
                ->cellAt(row, column)
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::toggleAction());
            return true;
        });
    };
    const std::pair<const char*, Call> calls[] = {
        {"select row 2", [](QAccessibleInterface& view) { return view.tableInterface()->selectRow(2); }},
        {"unselect row 2", [](QAccessibleInterface& view) { return view.tableInterface()->unselectRow(2); }},
        {"unselect row 0", [](QAccessibleInterface& view) { return view.tableInterface()->unselectRow(0); }},
        {"select column 1",
         [](QAccessibleInterface& view) { return view.tableInterface()->selectColumn(1); }},
        {"unselect column 1",
         [](QAccessibleInterface& view) { return view.tableInterface()->unselectColumn(1); }},
        {"select row 9", [](QAccessibleInterface& view) { return view.tableInterface()->selectRow(9); }},
        {"toggle a cell of row 0 without a box", toggle(0, 1)},
        {"toggle it again", toggle(0, 1)},
        {"toggle a cell of row 2 without a box", toggle(2, 1)},
    };
    const auto outcomes = [&](QWidget* list) {
        QStringList told;
        for (const auto& [what, call] : calls) {
            const bool answer = call(*QAccessible::queryAccessibleInterface(list));
            told << QStringLiteral("%1: %2").arg(QString::fromLatin1(what)).arg(answer);
            for (const QString& line : Reading(list))
                told << QString::fromLatin1(what) + QStringLiteral(" then ") + line;
        }
        return told;
    };
    const QStringList plain = outcomes(Plain);
    EXPECT_EQ(Differences(outcomes(List), plain), QStringList());
}

// "Toggle" on a cell with a check box switches the box as a click and Space do: the box flips, the
// user's change is raised once for the cell, the cell reads as before but for its check, and the
// reader's toggle leaves the chosen row where it was.
TEST(ListboxToggle, SwitchesACheckBoxAsAClickAndSpaceDo)
{
    struct Box {
        const char* what;
        int row;
        int column;
        bool spaceReaches; // Space switches the first box of the current row
    };
    const Box boxes[] = {{"the check-box column beside a name", 0, 0, true},
                         {"a check box alone in its cell", 1, 0, true},
                         {"a value's own check box", 2, 2, false}};
    for (const test::Road road : test::kEveryCellRoad) {
        for (const Box& box : boxes) {
            if (road == test::Road::Space && !box.spaceReaches)
                continue;
            SCOPED_TRACE(std::string(test::RoadName(road)) + " on " + box.what);
            QWidget window;
            Listbox* list = RowsOfEveryKind(window, false);
            list->SetColumnWidths(QStringLiteral("30%, 30%, *"));
            window.resize(320, 200);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            list->SetListIndex(2);
            const bool was = list->CellCheck(box.row, box.column);
            EXPECT_EQ(test::SwitchCellOnce(road, *list, box.row, box.column), !was);
            EXPECT_EQ(test::SwitchCellOnce(road, *list, box.row, box.column), was);
            if (road == test::Road::Toggle) {
                EXPECT_EQ(list->ListIndex(), 2);
            }
        }
    }
}

// A screen reader holds the cells it has read: a cell keeps its interface while its row moves (a
// row added above it, the rows sorted), the row that takes its place reads as itself, and a
// removed row's cell reads as invalid.
TEST(ListboxCells, FollowTheirRowsAndGoWithThem)
{
    QWidget window;
    Listbox* list = RowsOfEveryKind(window, false);
    window.resize(320, 200);
    window.show();
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    QAccessibleTableInterface* table = view->tableInterface();
    QAccessibleInterface* house = table->cellAt(2, 2);
    ASSERT_EQ(house->text(QAccessible::Name), QStringLiteral("5 A"));
    const QAccessible::Id houseId = QAccessible::uniqueId(house);

    list->InsertRow(0, QStringLiteral("Shed"));
    EXPECT_EQ(table->cellAt(3, 2), house);
    EXPECT_EQ(house->tableCellInterface()->rowIndex(), 3);
    EXPECT_EQ(view->indexOfChild(house), (3 + 1) * 3 + 2);
    EXPECT_EQ(table->cellAt(2, 2)->text(QAccessible::Name), QStringLiteral("230 V"));
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("Shed"));

    list->HeadingClicked(0); // sorted by name: the row without one, Barn, House, Shed
    const int row = house->tableCellInterface()->rowIndex();
    EXPECT_EQ(list->Cell(row, 0), QStringLiteral("House"));
    EXPECT_EQ(table->cellAt(row, 2), house);

    list->RemoveRow(row);
    EXPECT_EQ(table->cellAt(row, 2)->text(QAccessible::Name), list->Cell(row, 2));
    QAccessibleInterface* gone = QAccessible::accessibleInterface(houseId);
    EXPECT_TRUE(!gone || !gone->isValid());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ListboxReading,
    ::testing::Values(ListShape{"headings", true, false, QStringLiteral("30%, 30%, *")},
                      ListShape{"no headings", false, false, QStringLiteral("30%, 30%, *")},
                      ListShape{"a hidden column", true, false, QStringLiteral("50%, *, 0")},
                      ListShape{"folders", true, true, QStringLiteral("40%, 30%, *")}),
    [](const ::testing::TestParamInfo<ListShape>& shape) {
        QString name = QString::fromLatin1(shape.param.what);
        name.remove(u' ');
        return name.toStdString();
    });

} // namespace
} // namespace lumo::ui::controls
