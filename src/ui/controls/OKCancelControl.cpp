#include "ui/controls/OKCancelControl.h"

#include <QShortcut>

namespace lumo::ui::controls {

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
    // Return and Enter press the action button, Escape the cancel button, anywhere in the window.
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
        if (CancelButton->isEnabled() && CancelButton->isVisible())
            CancelButton->click();
    });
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
