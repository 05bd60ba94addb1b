/*
 * Keeps the rows in one flat vector and serves them to views through Qt's table model interface.
 * Writes by code go through the setters, where MutableCell checks the row and grows its cells on
 * demand and Changed announces what is shown. The user's check box switch takes its own path
 * through setData, which also emits CellCheckedByUser. Inserting, removing and reordering rows are
 * bracketed by Qt's begin and end notifications, so views and persistent indexes follow the rows.
 */
#include "ui/controls/ListboxModel.h"

#include "core/util/RuntimeException.h"

namespace lumo::ui::controls {

ListboxModel::ListboxModel(QObject* parent) : QAbstractTableModel(parent) {}

int ListboxModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and it gets 0 even when hasChildren calls it a folder: the
    // rows of a folder are siblings in the same flat vector.
    return parent.isValid() ? 0 : int(mRows.size());
}

int ListboxModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : mColumns;
}

QVariant ListboxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= mRows.size() || index.column() >= mColumns)
        return {};
    const ListboxRow& row = mRows[index.row()];
    const int column = index.column();
    // A row holds only as many cells as were written, so a shown column past them reads as this
    // default cell: no text, no tag, unchecked. In a check box column that still yields an empty
    // box.
    const ListboxCell empty;
    const ListboxCell& cell = column < row.cells.size() ? row.cells[column] : empty;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell.text;
    case Qt::CheckStateRole:
        // The box can come from the cell or from its column. Without either, the empty variant
        // tells the view to draw no box, whereas Unchecked would draw an empty one.
        if (cell.hasCheckBox || ColumnCheckBox(column))
            return cell.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::AccessibleTextRole:
        return mAccessibleText ? mAccessibleText(index.row(), column) : QString();
    case Qt::ToolTipRole:
        return cell.helpTag.isEmpty() ? QVariant() : QVariant(cell.helpTag);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ColumnAlignment(column) | Qt::AlignVCenter);
    case TagRole:
        return cell.tag;
    case FolderRole:
        return row.folder;
    case IndentRole:
        return row.indent;
    case ExpandedRole:
        return row.expanded;
    default:
        return {};
    }
}

bool ListboxModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the view's check box toggling writes through here: that is the user's change.
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= mRows.size())
        return false;
    // Only Qt::Checked counts as checked; a partial state is stored as unchecked. The value is
    // stored before both signals, so a slot that reads the cell sees the new state.
    MutableCell(index.row(), index.column()).checked = value.toInt() == Qt::Checked;
    Changed(index.row(), index.column());
    emit CellCheckedByUser(index.row(), index.column());
    return true;
}

bool ListboxModel::SwitchCheckByUser(const QModelIndex& index)
{
    if (!(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    // The shown state is read through data(), so a cell never written in a check box column counts
    // as unchecked and its first switch checks it. The signal comes from setData, not from here.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QVariant ListboxModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section < mHeadings.size() ? mHeadings[section] : QString();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(section) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ListboxModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const ListboxRow& row = mRows[index.row()];
    const bool box = ColumnCheckBox(index.column()) ||
                     (index.column() < row.cells.size() && row.cells[index.column()].hasCheckBox);
    // SwitchCheckByUser tests this flag, so a cell without it cannot be switched by that road.
    if (box)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

bool ListboxModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !mRows.isEmpty();
    return parent.model() == this && parent.column() == 0 && parent.row() < mRows.size() && mRows[parent.row()].folder;
}

void ListboxModel::SetColumnCount(int count)
{
    // At least one column remains: 0 or -3 becomes 1. This also keeps mColumns - 1, the last
    // section announced by SetHeadings, from going below 0.
    count = std::max(count, 1);
    if (count == mColumns)
        return;
    // A reset makes views drop their selection and current cell, which is why an unchanged count
    // returns before it. Cells beyond a smaller count stay stored in their rows and show again if
    // the count grows.
    beginResetModel();
    mColumns = count;
    endResetModel();
}

void ListboxModel::SetHeadings(const QStringList& headings)
{
    mHeadings = headings;
    emit headerDataChanged(Qt::Horizontal, 0, mColumns - 1);
}

void ListboxModel::SetColumnCheckBox(int column, bool checkBox)
{
    // Growing fills the skipped columns with false: setting column 2 first gives three entries, of
    // which only the last can be true.
    if (mCheckBoxColumns.size() <= column)
        mCheckBoxColumns.resize(column + 1);
    mCheckBoxColumns[column] = checkBox;
    // Without rows the last row would be -1, and there is no cell to announce.
    if (!mRows.isEmpty())
        emit dataChanged(index(0, column), index(int(mRows.size()) - 1, column));
}

bool ListboxModel::ColumnCheckBox(int column) const
{
    return column >= 0 && column < mCheckBoxColumns.size() && mCheckBoxColumns[column];
}

void ListboxModel::SetColumnAlignment(int column, Qt::Alignment alignment)
{
    // Columns skipped by the growth get left alignment, the same answer ColumnAlignment gives for
    // a column that was never set.
    if (mAlignments.size() <= column)
        mAlignments.resize(column + 1, Qt::AlignLeft);
    mAlignments[column] = alignment;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

Qt::Alignment ListboxModel::ColumnAlignment(int column) const
{
    return column >= 0 && column < mAlignments.size() ? mAlignments[column] : Qt::Alignment(Qt::AlignLeft);
}

void ListboxModel::InsertRow(int row, ListboxRow data)
{
    // A row equal to the size is allowed and appends, so a list of 3 rows takes 0 to 3. The check
    // stands before beginInsertRows because a throw after it would leave the views waiting for the
    // end call.
    if (row < 0 || row > mRows.size())
        throw core::OutOfBoundsException(QStringLiteral("Row %1 is outside the list").arg(row));
    beginInsertRows({}, row, row);
    mRows.insert(row, std::move(data));
    endInsertRows();
}

void ListboxModel::RemoveRow(int row)
{
    CheckRow(row);
    beginRemoveRows({}, row, row);
    mRows.remove(row);
    endRemoveRows();
}

void ListboxModel::RemoveAllRows()
{
    // An empty list would announce the range 0 to -1, which beginRemoveRows does not accept.
    if (mRows.isEmpty())
        return;
    beginRemoveRows({}, 0, int(mRows.size()) - 1);
    mRows.clear();
    endRemoveRows();
}

void ListboxModel::Reorder(const QVector<int>& order)
{
    // `order` must name every row exactly once, since a row left out would be lost. With rows A,
    // B, C and order {2, 0, 1} the result is C, A, B and newPlace is {1, 2, 0}, so an index that
    // pointed at A in row 0 moves to row 1.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after layoutAboutToBeChanged, because views may create persistent indexes in answer to
    // that signal; those hold the selection and must move along.
    const QModelIndexList before = persistentIndexList();
    QVector<int> newPlace(mRows.size());
    QVector<ListboxRow> sorted;
    sorted.reserve(mRows.size());
    for (int i = 0; i < order.size(); ++i) {
        sorted.append(mRows[order[i]]);
        newPlace[order[i]] = i;
    }
    mRows = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex& index : before)
        after.append(this->index(newPlace[index.row()], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

const ListboxRow& ListboxModel::Row(int row) const
{
    CheckRow(row);
    return mRows[row];
}

const ListboxCell& ListboxModel::Cell(int row, int column) const
{
    // Static, so that the returned reference stays valid after the call. A reference into a row's
    // own cells holds only until the rows or cells change.
    static const ListboxCell empty;
    CheckRow(row);
    const ListboxRow& data = mRows[row];
    return column >= 0 && column < data.cells.size() ? data.cells[column] : empty;
}

void ListboxModel::SetCellText(int row, int column, const QString& text)
{
    MutableCell(row, column).text = text;
    Changed(row, column);
}

void ListboxModel::SetCellTag(int row, int column, const QVariant& tag)
{
    MutableCell(row, column).tag = tag;
}

void ListboxModel::SetCellChecked(int row, int column, bool checked)
{
    ListboxCell& cell = MutableCell(row, column);
    cell.checked = checked;
    // Writing a state gives the cell its own box even in a column without boxes, so passing false
    // shows an empty box and does not remove it.
    cell.hasCheckBox = true;
    Changed(row, column);
}

void ListboxModel::SetCellHelpTag(int row, int column, const QString& text)
{
    MutableCell(row, column).helpTag = text;
}

void ListboxModel::SetRowTag(int row, const QVariant& tag)
{
    CheckRow(row);
    mRows[row].tag = tag;
}

void ListboxModel::SetFolder(int row, bool folder)
{
    CheckRow(row);
    mRows[row].folder = folder;
    Changed(row, 0);
}

void ListboxModel::SetIndent(int row, qint64 indent)
{
    CheckRow(row);
    mRows[row].indent = indent;
    Changed(row, 0);
}

void ListboxModel::SetExpanded(int row, bool expanded)
{
    CheckRow(row);
    mRows[row].expanded = expanded;
    Changed(row, 0);
}

ListboxCell& ListboxModel::MutableCell(int row, int column)
{
    CheckRow(row);
    if (column < 0)
        throw core::OutOfBoundsException(QStringLiteral("Column %1 is outside the list").arg(column));
    ListboxRow& data = mRows[row];
    // Writing column 5 of a row with 2 cells grows it to 6, with default cells between. Columns
    // past the shown count are accepted too. The growth may move the cells, so the returned
    // reference is for immediate use only.
    if (data.cells.size() <= column)
        data.cells.resize(column + 1);
    return data.cells[column];
}

void ListboxModel::CheckRow(int row) const
{
    if (row < 0 || row >= mRows.size())
        throw core::OutOfBoundsException(QStringLiteral("Row %1 is outside the list").arg(row));
}

void ListboxModel::Changed(int row, int column)
{
    // A cell beyond the shown columns has no valid index, and no view displays it, so its change
    // is kept silently.
    if (column < mColumns) {
        const QModelIndex at = index(row, column);
        emit dataChanged(at, at);
    }
}

}  // namespace lumo::ui::controls
