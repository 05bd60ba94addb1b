#include "ui/eventmanager/EventListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace lumo::ui::eventmanager {

EventListBox::EventListBox(QWidget* parent) : AlternatingListBox(parent) {}

void EventListBox::CellAction(int row, int column)
{
    AlternatingListBox::CellAction(row, column);
    if (OnCellAction)
        OnCellAction(row, column);
}

void EventListBox::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (OnCellClick && cell.isValid() &&
        OnCellClick(cell.row(), cell.column(), event->globalPosition().toPoint()))
        return;
    AlternatingListBox::mousePressEvent(event);
}

void EventListBox::keyPressEvent(QKeyEvent* event)
{
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && OnMenuKey && ListIndex() >= 0 && OnMenuKey(ListIndex()))
        return;
    AlternatingListBox::keyPressEvent(event);
}

} // namespace lumo::ui::eventmanager
