#include "ui/meterinfo/ZTowerPinList.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace lumo::ui::meterinfo {

ZTowerPinList::ZTowerPinList(QWidget* parent) : controls::AlternatingListBox(parent) {}

bool ZTowerPinList::EditCell(int row, int column)
{
    if (row < 0 || row >= RowCount() || !mEditable.contains(column))
        return false;
    if (mEditor)
        CommitEdit();
    mEditRow = row;
    mEditColumn = column;
    mEditor = new QLineEdit(viewport());
    mEditor->setObjectName(QStringLiteral("CellEditor"));
    mEditor->setAccessibleName(Heading(column));
    mEditor->setText(Cell(row, column));
    mEditor->setGeometry(CellRect(row, column));
    mEditor->selectAll();
    connect(mEditor, &QLineEdit::editingFinished, this, [this] { CommitEdit(); });
    mEditor->installEventFilter(this);
    mEditor->show();
    mEditor->setFocus();
    return true;
}

void ZTowerPinList::CommitEdit()
{
    if (!mEditor)
        return;
    QLineEdit* editor = mEditor;
    mEditor = nullptr;
    const int row = mEditRow, column = mEditColumn;
    editor->hide();
    editor->deleteLater();
    setFocus();
    if (row >= RowCount())
        return;
    SetCell(row, column, editor->text());
    emit CellCommitted(row, column);
}

void ZTowerPinList::mousePressEvent(QMouseEvent* event)
{
    controls::AlternatingListBox::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && mEditable.contains(index.column()))
        EditCell(index.row(), index.column());
}

void ZTowerPinList::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_F2) &&
        ListIndex() >= 0 && !mEditable.isEmpty()) {
        EditCell(ListIndex(), *std::min_element(mEditable.begin(), mEditable.end()));
        return;
    }
    controls::AlternatingListBox::keyPressEvent(event);
}

bool ZTowerPinList::eventFilter(QObject* watched, QEvent* event)
{
    // Return in the editor takes the text into the cell and leaves the list with the keys.
    if (watched == mEditor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CommitEdit();
            return true;
        }
    }
    return controls::AlternatingListBox::eventFilter(watched, event);
}

void ZTowerPinList::CellAction(int row, int column)
{
    emit CellCommitted(row, column);
}

}  // namespace lumo::ui::meterinfo
