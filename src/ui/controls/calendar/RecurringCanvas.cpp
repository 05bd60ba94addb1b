#include "ui/controls/calendar/RecurringCanvas.h"

#include "ui/controls/KeyboardMenus.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/Calendar_Container.h"
#include "ui/controls/calendar/RecurrenceMenu.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace lumo::ui::controls {

RecurringCanvas::RecurringCanvas(Calendar_Container& container) : QWidget(&container), mContainer(container)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Repeat"));
}

void RecurringCanvas::ShowMenu(const QPoint& where, bool byKeys)
{
    const auto entries = RecurrenceMenu::Entries(mContainer.Calendar1()->Model(), RecurringMode);
    if (entries.empty())
        return;
    QMenu menu(this);
    for (const RecurrenceMenu::Entry& entry : entries) {
        if (entry.Tag < 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(entry.Text);
        action->setData(entry.Tag);
        action->setCheckable(true);
        action->setChecked(entry.Ticked);
    }
    const QAction* chosen = KeyboardMenus::Run(menu, where, byKeys);
    if (!chosen)
        return;
    RecurringMode = chosen->data().toLongLong() + 1;
    mContainer.RaiseRecurringEvent(chosen->text());
}

void RecurringCanvas::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void RecurringCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    ShowMenu(event->globalPosition().toPoint());
}

void RecurringCanvas::enterEvent(QEnterEvent*)
{
    setCursor(Qt::PointingHandCursor);
}

void RecurringCanvas::leaveEvent(QEvent*)
{
    setCursor(Qt::ArrowCursor);
}

void RecurringCanvas::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return)
        ShowMenu(mapToGlobal(rect().bottomLeft()), true);
    else
        event->ignore();
}

}  // namespace lumo::ui::controls
