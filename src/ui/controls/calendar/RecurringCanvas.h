#pragma once

#include <QWidget>

namespace lumo::ui::controls {

class Calendar_Container;

// The invisible hot spot of the full calendar container that opens the recurrence menu at the
// pointer (or from the keyboard with Space or Return); the chosen entry's text goes to the
// container as RaiseRecurringEvent, and the entry is ticked the next time. Main thread.
class RecurringCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit RecurringCanvas(Calendar_Container& container);

    // The last choice (its tag + 1): 0 none yet, 1 once only, 2 weekday, 3 day, 4 month and day.
    qint64 RecurringMode = 0;

    // Shows the menu at `where` (global) and acts on the choice; opened `byKeys`, with its first
    // entry highlighted.
    void ShowMenu(const QPoint& where, bool byKeys = false);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Calendar_Container& mContainer;
};

}  // namespace lumo::ui::controls
