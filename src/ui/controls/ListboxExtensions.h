#pragma once

#include <QStringList>

namespace lumo::ui::controls {

class Listbox;

// Operations on the check boxes of one column, or the texts, of every row of a list box, and a
// whole row of texts inserted at once. They work on the rows present at the call. Main thread.
namespace ListboxExtensions {

void CheckAll(Listbox& list, qint64 column);
void UncheckAll(Listbox& list, qint64 column);
// True for a list without rows.
bool IsAllChecked(const Listbox& list, qint64 column);
// False for a list without rows.
bool IsAnyChecked(const Listbox& list, qint64 column);
// Empties every cell's text; rows, check boxes and tags stay.
void ClearAllRows(Listbox& list);
// Inserts an empty row at `row` (later rows move down) and sets its cells from column 0 on.
void InsertRow(Listbox& list, qint64 row, const QStringList& texts);

}  // namespace ListboxExtensions

}  // namespace lumo::ui::controls
