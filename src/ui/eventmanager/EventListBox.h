#pragma once

#include "ui/controls/AlternatingListBox.h"

#include <QPoint>

#include <functional>

namespace lumo::ui::eventmanager {

// The list of the event manager's pages and sheets: it tells its owner when the user ticks or
// unticks a box (OnCellAction) and, before its own handling, of every click on a cell
// (OnCellClick; true keeps the list from handling the click). Main thread.
class EventListBox final : public controls::AlternatingListBox {
public:
    explicit EventListBox(QWidget* parent = nullptr);
    std::function<void(int row, int column)> OnCellAction;
    std::function<bool(int row, int column, const QPoint& position)> OnCellClick;
    // The menu key (or Shift+F10) on the current row: true when the owner showed a menu for it.
    std::function<bool(int row)> OnMenuKey;

protected:
    void CellAction(int row, int column) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace lumo::ui::eventmanager
