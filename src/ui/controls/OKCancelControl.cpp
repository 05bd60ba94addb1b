#include "ui/controls/OKCancelControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>

namespace lumo::ui::controls {

namespace {
// While a popup (an open drop-down list, a menu) has the keyboard, Return, Enter and Escape are
// its own: the window's shortcuts for them do not fire.
class PopupKeysFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !QApplication::activePopupWidget())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape)
            return false;
        key->accept();
        return true;
    }
};
}  // namespace

void OKCancelControl::KeepListKeys()
{
    if (qApp)
        qApp->installEventFilter(new PopupKeysFilter(this));
}

OKCancelControl::OKCancelControl(QWidget* parent)
    : OpensOnce(parent),
      ActionButton(new CrossPlatformControls::CrossPlatformPushButton(QStringLiteral("OK"), this)),
      CancelButton(new CrossPlatformControls::CrossPlatformPushButton(QStringLiteral("Cancel"), this))
{
    setFixedSize(212, 54);
    setFocusPolicy(Qt::NoFocus);
    ActionButton->setGeometry(20, 14, 80, 20);
    ActionButton->setDefault(true);
    CancelButton->setGeometry(112, 14, 80, 20);
    setTabOrder(ActionButton, CancelButton);
    connect(ActionButton, &CrossPlatformControls::CrossPlatformPushButton::Action, this, [this] { emit OKAction(); });
    connect(CancelButton, &CrossPlatformControls::CrossPlatformPushButton::Action, this,
            [this] { emit CancelAction(); });
    // Return and Enter press the action button, Escape the cancel button, anywhere in the window;
    // while a drop-down list (a popup of its own) has the keyboard, the keys are the list's.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (ActionButton->isEnabled() && ActionButton->isVisible())
                ActionButton->click();
        });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (CancelButton->isEnabled() && CancelButton->isVisible() && (!EscapeMayCancel || EscapeMayCancel()))
            CancelButton->click();
    });
    KeepListKeys();
}

void OKCancelControl::OnFirstShow()
{
    const int actionLeft = ActionButton->x();
    const int cancelLeft = CancelButton->x();
    ActionButton->move(cancelLeft, ActionButton->y());
    CancelButton->move(actionLeft, CancelButton->y());
    emit Open();
}

}  // namespace lumo::ui::controls
