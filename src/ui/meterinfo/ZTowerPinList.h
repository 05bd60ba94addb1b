#pragma once

#include "ui/controls/AlternatingListBox.h"

#include <QSet>

class QLineEdit;

namespace lumo::ui::meterinfo {

// A pin list of the zTower translation panel: an alternating list whose editable text columns
// are edited in place (a single click, or Return on the selected row, opens the first editable
// cell; Return in the editor takes its text), and whose check-box column toggles by itself. Each committed
// edit and each toggle is one CellCommitted(row, column); the list has then already taken the text or the
// state. Main thread.
class ZTowerPinList final : public controls::AlternatingListBox {
    Q_OBJECT
public:
    explicit ZTowerPinList(QWidget* parent = nullptr);

    void SetEditableColumns(const QSet<int>& columns) { mEditable = columns; }
    bool IsEditableColumn(int column) const { return mEditable.contains(column); }
    // Opens the cell's in-place editor with its text (an editable cell of an existing row only).
    bool EditCell(int row, int column);
    // The open editor (null when none).
    QLineEdit* ActiveEditor() const { return mEditor; }
    // Takes the open editor's text into its cell and raises CellCommitted.
    void CommitEdit();

signals:
    void CellCommitted(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void CellAction(int row, int column) override;

private:
    QSet<int> mEditable;
    QLineEdit* mEditor = nullptr;
    int mEditRow = -1, mEditColumn = -1;
};

}  // namespace lumo::ui::meterinfo
