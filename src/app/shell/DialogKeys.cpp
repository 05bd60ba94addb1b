/*
 * Turns Return, Enter and Escape into button clicks through an event filter on the scope widget.
 * Only key presses delivered to the scope itself are looked at, which gives a focused child the
 * first chance to use a key. A true result from KeyPressed() consumes the event, a false one lets
 * it travel on.
 */
#include "app/shell/DialogKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace lumo::app {

DialogKeys::DialogKeys(QObject* owner, QAbstractButton* confirm, QAbstractButton* cancel)
    : QObject(owner), mConfirm(confirm), mCancel(cancel)
{
}

DialogKeys::DialogKeys(QWidget& scope, QAbstractButton* confirm, QAbstractButton* cancel)
    : DialogKeys(static_cast<QObject*>(&scope), confirm, cancel)
{
    mScope = &scope;
    scope.installEventFilter(this);
}

DialogKeys* DialogKeys::InWindowOf(QWidget& part, QAbstractButton* confirm, QAbstractButton* cancel)
{
    auto* keys = new DialogKeys(static_cast<QObject*>(&part), confirm, cancel);
    keys->mPart = &part;
    part.installEventFilter(keys);
    return keys;
}

void DialogKeys::SetButtons(QAbstractButton* confirm, QAbstractButton* cancel)
{
    mConfirm = confirm;
    mCancel = cancel;
}

bool DialogKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The part may be put into its window after construction, so window() is asked only at the
    // first Show; the filter then moves from the part to the window.
    if (mPart && watched == mPart && event->type() == QEvent::Show) {
        mPart->removeEventFilter(this);
        mScope = mPart->window();
        mPart = nullptr;
        mScope->installEventFilter(this);
        return false;
    }
    if (watched != mScope || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the keypad carries KeypadModifier and passes; Shift+Return does not.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    return KeyPressed(key->key());
}

bool DialogKeys::Usable(const QAbstractButton* button) const
{
    return button && button->isEnabled() && button->isVisibleTo(mScope);
}

bool DialogKeys::KeyPressed(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QAbstractButton* button = mConfirm;
        if (button && FocusedButtonConfirms) {
            auto* focused = qobject_cast<QPushButton*>(mScope->focusWidget());
            if (focused && mScope->isAncestorOf(focused))
                button = focused;
        }
        if (!Usable(button))
            return false;
        button->click();
        return true;
    }
    if (key == Qt::Key_Escape) {
        // Applies only without a cancelling button; with one that is disabled or hidden, Escape
        // goes unused instead of closing the scope.
        if (!mCancel && EscapeCloses) {
            mScope->close();
            return true;
        }
        if (!Usable(mCancel))
            return false;
        if (!EscapeMayCancel || EscapeMayCancel())
            mCancel->click();
        return true;
    }
    return false;
}

} // namespace lumo::app
