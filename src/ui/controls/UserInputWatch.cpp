/*
 * Sees each key and mouse press in the application, sets a flag at the first one inside the area
 * that counts as input, and lets every event pass on.
 */
#include "ui/controls/UserInputWatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace lumo::ui::controls {

namespace {
bool EditsSomething(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false;
    default:
        return true;
    }
}
}  // namespace

UserInputWatch::UserInputWatch(QWidget& area) : QObject(&area), mArea(area)
{
    // A filter on the area alone would miss events sent to its child widgets.
    qApp->installEventFilter(this);
}

bool UserInputWatch::eventFilter(QObject* watched, QEvent* event)
{
    // Once set, the flag is never cleared, so later events need no test.
    if (mTouched || (event->type() != QEvent::KeyPress && event->type() != QEvent::MouseButtonPress))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // isAncestorOf stops at window borders: a dialog opened from the area does not count.
    if (!widget || !(widget == &mArea || mArea.isAncestorOf(widget)))
        return false;
    if (event->type() == QEvent::KeyPress)
        mTouched = EditsSomething(*static_cast<QKeyEvent*>(event));
    else
        mTouched = (widget->focusPolicy() & Qt::ClickFocus) || qobject_cast<QAbstractButton*>(widget);
    return false;
}

}  // namespace lumo::ui::controls
