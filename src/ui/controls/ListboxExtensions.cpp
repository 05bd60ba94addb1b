/*
 * Walks a list box's rows with plain loops over its own calls; nothing is stored here, and the
 * qint64 row and column arguments are narrowed to int before use.
 */
#include "ui/controls/ListboxExtensions.h"

#include "ui/controls/Listbox.h"

namespace lumo::ui::controls::ListboxExtensions {

void CheckAll(Listbox& list, qint64 column)
{
    for (int row = 0; row < list.RowCount(); ++row)
        list.SetCellCheck(row, int(column), true);
}

void UncheckAll(Listbox& list, qint64 column)
{
    for (int row = 0; row < list.RowCount(); ++row)
        list.SetCellCheck(row, int(column), false);
}

bool IsAllChecked(const Listbox& list, qint64 column)
{
    // The first unchecked row settles the answer, so later rows are not read.
    for (int row = 0; row < list.RowCount(); ++row)
        if (!list.CellCheck(row, int(column)))
            return false;
    return true;
}

bool IsAnyChecked(const Listbox& list, qint64 column)
{
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.CellCheck(row, int(column)))
            return true;
    return false;
}

void ClearAllRows(Listbox& list)
{
    for (int row = 0; row < list.RowCount(); ++row)
        for (int column = 0; column < list.ColumnCount(); ++column)
            list.SetCell(row, column, QString());
}

void InsertRow(Listbox& list, qint64 row, const QStringList& texts)
{
    // The row comes first because the loop below addresses its cells: row 2 with texts "A" and "B"
    // writes cells (2, 0) and (2, 1).
    list.InsertRow(int(row), QString());
    for (int column = 0; column < texts.size(); ++column)
        list.SetCell(int(row), column, texts[column]);
}

}  // namespace lumo::ui::controls::ListboxExtensions
