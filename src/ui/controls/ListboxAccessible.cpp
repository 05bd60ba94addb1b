/*
 * Serves the list box to Qt's accessibility layer as one child sequence, headings first and then
 * cells, and as a table over the same cells. Heading and cell interfaces are made on first
 * request, handed to Qt's accessibility registry, and remembered by id in two maps, so that a
 * repeated request gets the same object. A model change of rows, columns or layout only marks the
 * cell map stale; the next cell lookup, or a table change event, refiles it by each cell's
 * persistent index. Selection requests from the table and from a cell's action meet in SwitchLine,
 * except for cells that the list selects one by one.
 */
#include "ui/controls/ListboxAccessible.h"

#include "ui/controls/Listbox.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

namespace lumo::ui::controls {

namespace {

// What a heading and a cell share: a leaf of its list's interface, which owns it, read by its text
// for a screen reader, else by the text it shows.
class ListPartAccessible : public QAccessibleInterface {
public:
    // The table is held by a plain pointer because its destructor deletes each part it has filed.
    // The list is held by a QPointer, which turns null when the widget dies, so a part must pass
    // isValid() before it uses mList.
    ListPartAccessible(ListboxAccessible* table, Listbox* list) : mTable(table), mList(list) {}

    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return mTable; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name) {
            // The accessible text wins when it is not empty; otherwise the displayed text is the
            // name. A check-box cell that shows no text can be named this way.
            const QString read = Data(Qt::AccessibleTextRole).toString();
            return read.isEmpty() ? Data(Qt::DisplayRole).toString() : read;
        }
        return kind == QAccessible::Description ? Data(Qt::AccessibleDescriptionRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // What the part holds in `role`; called while it is valid.
    virtual QVariant Data(int role) const = 0;

    ListboxAccessible* mTable;
    QPointer<Listbox> mList;
};

// A column heading: named by the heading's text, invisible while the list shows no headings.
class HeadingAccessible final : public ListPartAccessible {
public:
    HeadingAccessible(ListboxAccessible* table, Listbox* list, int column)
        : ListPartAccessible(table, list), mColumn(column)
    {
    }

    // A heading is tied to a column number and not to a model index, so it turns invalid when the
    // column count falls to that number or below: heading 3 needs at least four columns.
    bool isValid() const override { return mList && mColumn < mList->Model().columnCount(); }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QHeaderView* header = mList->header();
        // The section's position is relative to the header and already counts horizontal
        // scrolling, so mapping it through the header gives screen coordinates.
        return QRect(header->mapToGlobal(QPoint(header->sectionViewportPosition(mColumn), 0)),
                     QSize(header->sectionSize(mColumn), header->height()));
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.invisible = !mList->header()->isVisible();
        state.disabled = !mList->header()->isEnabled();
        return state;
    }

private:
    QVariant Data(int role) const override
    {
        return mList->Model().headerData(mColumn, Qt::Horizontal, role);
    }

    int mColumn;
};

// A cell: a tree item of its list, following its model cell while rows move.
class CellAccessible final : public ListPartAccessible,
                             public QAccessibleTableCellInterface,
                             public QAccessibleActionInterface {
public:
    CellAccessible(ListboxAccessible* table, Listbox* list, const QModelIndex& index)
        : ListPartAccessible(table, list), mIndex(index)
    {
    }

    QModelIndex Index() const { return mIndex; }

    bool isValid() const override { return mList && mIndex.isValid(); }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect place = mList->visualRect(mIndex);
        // visualRect answers in viewport coordinates, so the offset comes from the viewport and
        // not from the list, whose origin also takes in the border and the headings. A cell that
        // the view gives no place stays a null rectangle.
        return place.isNull() ? QRect() : place.translated(mList->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect shown(mList->mapToGlobal(QPoint(0, 0)), mList->size());
        // A null rectangle intersects nothing, so a cell without a place in the view reads as
        // invisible, as does one scrolled outside the widget.
        state.invisible = !shown.intersects(rect());
        const QItemSelectionModel* selection = mList->selectionModel();
        state.selected = selection->isSelected(mIndex);
        state.focused = selection->currentIndex() == mIndex;
        // A cell without a check box gives an invalid variant here, which converts to 0 and so
        // reads as unchecked; isValid() below is what tells it from a box that is merely empty.
        const QVariant check = mIndex.data(Qt::CheckStateRole);
        state.checked = check.toInt() == Qt::Checked;
        state.checkable = check.isValid() && (mIndex.flags() & Qt::ItemIsUserCheckable);
        if (mIndex.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.multiSelectable = mList->selectionMode() == QAbstractItemView::MultiSelection;
            state.extSelectable = mList->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        state.expandable = mList->Model().hasChildren(mIndex);
        // Taken from the view and not from the model's row, which is why Listbox keeps the view's
        // expanded states in step with its folders.
        state.expanded = mList->isExpanded(mIndex);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && mList->selectionModel()->isSelected(mIndex); }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        // The first children of the table are its headings in column order, so a column number is
        // also the child index of its heading.
        QAccessibleInterface* heading = isValid() ? mTable->child(mIndex.column()) : nullptr;
        return heading ? QList<QAccessibleInterface*>{heading} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return mIndex.column(); }
    int rowIndex() const override { return mIndex.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return mTable; }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        // The order of the tests matters: SwitchCheckByUser changes the model, so it is reached
        // only for the toggle action on a valid cell. When it answers true the action is done, and
        // the selection stays as it was.
        if (name != toggleAction() || !isValid() || mList->Model().SwitchCheckByUser(mIndex))
            return;
        SwitchSelection(!isSelected());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // A cell without a check box toggles its selection as far as the list's selection lets the
    // user: its row, or its column, or the cell alone.
    void SwitchSelection(bool select)
    {
        const int row = mIndex.row();
        const int column = mIndex.column();
        // Whole rows and columns go through the table, where SwitchLine applies the selection
        // mode. The mode checks further down therefore concern only a list that selects single
        // cells.
        switch (mList->selectionBehavior()) {
        case QAbstractItemView::SelectRows:
            select ? mTable->selectRow(row) : mTable->unselectRow(row);
            return;
        case QAbstractItemView::SelectColumns:
            select ? mTable->selectColumn(column) : mTable->unselectColumn(column);
            return;
        case QAbstractItemView::SelectItems:
            break;
        }
        const auto mode = mList->selectionMode();
        if (mode == QAbstractItemView::NoSelection)
            return;
        // The selection model does not enforce the view's mode: selecting with the plain Select
        // flag adds to what is there. Without the clearing, a single-selection list would end up
        // with two selected cells.
        if (select && mode == QAbstractItemView::SingleSelection)
            mList->clearSelection();
        // Where the user cannot clear the last selected cell, neither can a screen reader.
        if (!select && mode != QAbstractItemView::MultiSelection &&
            mode != QAbstractItemView::ExtendedSelection &&
            mList->selectionModel()->selectedIndexes().size() <= 1)
            return;
        mList->selectionModel()->select(mIndex,
                                        select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    }

    QVariant Data(int role) const override { return mIndex.data(role); }

    // A persistent index is adjusted by the model as rows are inserted, removed or moved, and
    // becomes invalid when its own row goes. Both the cell's validity and Refile rest on this.
    QPersistentModelIndex mIndex;
};

} // namespace

ListboxAccessible::ListboxAccessible(Listbox* list) : QAccessibleObject(list), mList(list)
{
    // Only a flag is set here, so a run of many row changes costs one refiling at the next lookup.
    // Changes of cell data are not watched, because they move no cell.
    const auto moved = [this] { mFiled = false; };
    ListboxModel* model = &list->Model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &mWatch, moved);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &mWatch, moved);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &mWatch, moved);
    QObject::connect(model, &QAbstractItemModel::columnsInserted, &mWatch, moved);
    QObject::connect(model, &QAbstractItemModel::columnsRemoved, &mWatch, moved);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &mWatch, moved);
    QObject::connect(model, &QAbstractItemModel::modelReset, &mWatch, moved);
}

// The registry owns the interfaces and would keep them after the table has gone, each with a
// pointer to it, so they are deleted here by id.
ListboxAccessible::~ListboxAccessible()
{
    for (const QAccessible::Id id : std::as_const(mHeadings))
        QAccessible::deleteAccessibleInterface(id);
    for (const QAccessible::Id id : std::as_const(mCells))
        QAccessible::deleteAccessibleInterface(id);
}

// Null once the list box is destroyed; callers test for that directly or through the zero that
// columnCount() then gives.
Listbox* ListboxAccessible::List() const
{
    return mList.data();
}

// A list box without a parent widget is placed directly under the application.
QAccessibleInterface* ListboxAccessible::parent() const
{
    QObject* above = List() && List()->parentWidget() ? static_cast<QObject*>(List()->parentWidget()) : qApp;
    return QAccessible::queryAccessibleInterface(above);
}

int ListboxAccessible::childCount() const
{
    // The heading row counts, shown or not.
    return (rowCount() + 1) * columnCount();
}

// With four columns, children 0 to 3 are headings and child 13 is a cell: 13 / 4 - 1 = row 2, 13 %
// 4 = column 1. Without columns childCount() is 0, so each index is refused before the division.
QAccessibleInterface* ListboxAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    if (index < columns) {
        if (const auto found = mHeadings.constFind(index); found != mHeadings.cend())
            return QAccessible::accessibleInterface(*found);
        auto* heading = new HeadingAccessible(const_cast<ListboxAccessible*>(this), List(), index);
        // Registering hands the interface over to Qt; only its id is kept, and the next request
        // for this column finds the same object through it.
        mHeadings.insert(index, QAccessible::registerAccessibleInterface(heading));
        return heading;
    }
    return cellAt(index / columns - 1, index % columns);
}

// The inverse of child(): with four columns, the cell at row 2, column 1 gives (2 + 1) * 4 + 1 =
// 13. The row and column come from the cell's own persistent index, so the answer holds even while
// the cell map is stale. A cell whose row was removed gives -1.
int ListboxAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    auto* other = const_cast<QAccessibleInterface*>(child);
    if (QAccessibleTableCellInterface* cell = other->tableCellInterface(); cell && cell->table() == this)
        return other->isValid() ? (cell->rowIndex() + 1) * columnCount() + cell->columnIndex() : -1;
    // Headings offer no table cell interface, so they are recognised by comparing pointers with
    // the filed ones. A heading never requested through child() is not in the map.
    for (auto it = mHeadings.cbegin(); it != mHeadings.cend(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface* ListboxAccessible::childAt(int x, int y) const
{
    if (!List())
        return nullptr;
    // indexAt expects viewport coordinates, while the accessibility layer asks in screen
    // coordinates.
    const QModelIndex index = List()->indexAt(List()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* ListboxAccessible::focusChild() const
{
    const QModelIndex current = List() ? List()->currentIndex() : QModelIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

QString ListboxAccessible::text(QAccessible::Text kind) const
{
    if (!List())
        return {};
    if (kind == QAccessible::Name)
        return List()->accessibleName();
    if (kind == QAccessible::Description)
        return List()->accessibleDescription();
    return {};
}

QRect ListboxAccessible::rect() const
{
    if (!List() || !List()->isVisible())
        return {};
    return QRect(List()->mapToGlobal(QPoint(0, 0)), List()->size());
}

QAccessible::Role ListboxAccessible::role() const
{
    return QAccessible::Tree;
}

QAccessible::State ListboxAccessible::state() const
{
    QAccessible::State state;
    const Listbox* list = List();
    if (!list)
        return state;
    state.invisible = !list->isVisible();
    state.focusable = list->focusPolicy() != Qt::NoFocus;
    state.focused = list->hasFocus();
    state.disabled = !list->isEnabled();
    return state;
}

// Qt reaches the table functions only through this cast; without it the list would read as a plain
// tree.
void* ListboxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
}

QAccessibleInterface* ListboxAccessible::cellAt(int row, int column) const
{
    Listbox* list = List();
    if (!list)
        return nullptr;
    const QModelIndex index = list->Model().index(row, column);
    if (!index.isValid())
        return nullptr;
    // Must come before the lookup. If a row is inserted above a cell filed at (2, 0), that cell
    // now sits in row 3, and a stale map would hand it out for row 2.
    if (!mFiled)
        Refile();
    const QPair<int, int> place(row, column);
    if (const auto found = mCells.constFind(place); found != mCells.cend())
        return QAccessible::accessibleInterface(*found);
    auto* cell = new CellAccessible(const_cast<ListboxAccessible*>(this), list, index);
    mCells.insert(place, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// Rebuilds the cell map from where each cell's persistent index points now, and collects the ids
// that no longer have a place. Cells that merely moved keep their id and their object.
void ListboxAccessible::Refile() const
{
    QHash<QPair<int, int>, QAccessible::Id> filed;
    QList<QAccessible::Id> gone;
    for (const QAccessible::Id id : std::as_const(mCells)) {
        // The cast holds because cellAt is the only place that adds to mCells, and it files
        // nothing but CellAccessible objects.
        const auto* cell = static_cast<const CellAccessible*>(QAccessible::accessibleInterface(id));
        const QModelIndex index = cell ? cell->Index() : QModelIndex();
        const QPair<int, int> place(index.row(), index.column());
        // One interface per place: should two cells claim the same one, the first met stays and
        // the other is deleted.
        if (!index.isValid() || filed.contains(place))
            gone << id;
        else
            filed.insert(place, id);
    }
    mCells = std::move(filed);
    const int columns = columnCount();
    for (auto it = mHeadings.begin(); it != mHeadings.end();) {
        // Headings do not follow moved columns; they go only when their number is past the end.
        // Going from four columns to two drops headings 2 and 3.
        if (it.key() < columns) {
            ++it;
            continue;
        }
        gone << it.value();
        it = mHeadings.erase(it);
    }
    mFiled = true;
    // Deletion comes last, after both maps have let go of these ids, so a lookup never meets the
    // id of a deleted interface.
    for (const QAccessible::Id id : std::as_const(gone))
        QAccessible::deleteAccessibleInterface(id);
}

void ListboxAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // Told before a screen reader hears of the change: rows that went take their cells with them
    // now, not at the reader's next question.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
        Refile();
}

// Counts cells, not rows: one selected row of four selectable cells gives 4.
int ListboxAccessible::selectedCellCount() const
{
    return List() ? int(List()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface*> ListboxAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    if (List())
        for (const QModelIndex& index : List()->selectionModel()->selectedIndexes())
            if (QAccessibleInterface* cell = cellAt(index.row(), index.column()))
                cells << cell;
    return cells;
}

// The heading as displayed; the heading's own interface prefers the accessible text.
QString ListboxAccessible::columnDescription(int column) const
{
    return List() ? List()->Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                  : QString();
}

QString ListboxAccessible::rowDescription(int row) const
{
    return List() ? List()->Model().headerData(row, Qt::Vertical, Qt::DisplayRole).toString() : QString();
}

int ListboxAccessible::selectedColumnCount() const
{
    return int(selectedColumns().size());
}

int ListboxAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

int ListboxAccessible::columnCount() const
{
    return List() ? List()->Model().columnCount() : 0;
}

int ListboxAccessible::rowCount() const
{
    return List() ? List()->Model().rowCount() : 0;
}

QList<int> ListboxAccessible::selectedColumns() const
{
    return SelectedLines(Line::Column);
}

QList<int> ListboxAccessible::selectedRows() const
{
    return SelectedLines(Line::Row);
}

QList<int> ListboxAccessible::SelectedLines(Line line) const
{
    QList<int> lines;
    if (!List())
        return lines;
    const QItemSelectionModel* selection = List()->selectionModel();
    const bool row = line == Line::Row;
    // The selection model lists a row here only when all its columns are selected, and a column
    // only when all its rows are, so a partly selected line is left out.
    for (const QModelIndex& index : row ? selection->selectedRows() : selection->selectedColumns())
        lines << (row ? index.row() : index.column());
    return lines;
}

bool ListboxAccessible::isColumnSelected(int column) const
{
    // The empty parent stands for the top level, where the rows of this flat list lie.
    return List() && List()->selectionModel()->isColumnSelected(column, {});
}

bool ListboxAccessible::isRowSelected(int row) const
{
    return List() && List()->selectionModel()->isRowSelected(row, {});
}

// This and the three operations after it differ only in line kind and direction; SwitchLine
// decides whether the list allows the change and answers false if not.
bool ListboxAccessible::selectRow(int row)
{
    return SwitchLine(Line::Row, row, true);
}

bool ListboxAccessible::selectColumn(int column)
{
    return SwitchLine(Line::Column, column, true);
}

bool ListboxAccessible::unselectRow(int row)
{
    return SwitchLine(Line::Row, row, false);
}

bool ListboxAccessible::unselectColumn(int column)
{
    return SwitchLine(Line::Column, column, false);
}

// Checks the range, then the selection behaviour, then the mode, and changes the selection only
// after the last refusal that can apply. The mode has to be applied here because the selection
// model itself would accept any combination.
bool ListboxAccessible::SwitchLine(Line line, int at, bool select)
{
    Listbox* list = List();
    const bool row = line == Line::Row;
    if (!list || at < 0 || at >= (row ? rowCount() : columnCount()))
        return false;
    QItemSelectionModel* selection = list->selectionModel();
    const auto selected = [&](int other) {
        return row ? selection->isRowSelected(other, {}) : selection->isColumnSelected(other, {});
    };
    const auto whole = row ? QAbstractItemView::SelectRows : QAbstractItemView::SelectColumns;
    const auto across = row ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectRows;
    // A list that selects whole columns cannot have a row selected, and the other way round. Only
    // selecting is refused on this ground.
    if (select && list->selectionBehavior() == across)
        return false;
    switch (list->selectionMode()) {
    case QAbstractItemView::NoSelection:
        return false;
    case QAbstractItemView::SingleSelection:
        if (!select) {
            // Where the user cannot clear the selected line, neither can a screen reader.
            if ((row ? selectedRowCount() : selectedColumnCount()) == 1)
                return false;
            break;
        }
        // One cell at a time: a line is one only where the list selects whole lines or has one
        // cell across.
        if (list->selectionBehavior() != whole && (row ? columnCount() : rowCount()) > 1)
            return false;
        list->clearSelection();
        break;
    case QAbstractItemView::ContiguousSelection:
        // The selected lines stay one run: a line apart from it starts a new one, and only a line
        // at an end of it leaves it.
        if (select && !selected(at - 1) && !selected(at + 1))
            list->clearSelection();
        if (!select && selected(at - 1) && selected(at + 1))
            return false;
        break;
    // Multiple and extended selection need no preparation: lines are added or removed one at a
    // time, and the others stay as they are.
    default:
        break;
    }
    // One cell is enough to name the line, since the Rows or Columns flag widens the selection to
    // all of it.
    const QModelIndex first = row ? list->Model().index(at, 0) : list->Model().index(0, at);
    const auto lines = row ? QItemSelectionModel::Rows : QItemSelectionModel::Columns;
    selection->select(first, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | lines);
    return true;
}

} // namespace lumo::ui::controls
