#include "ui/controls/OKCancelControl.h"

#include "app/shell/DialogKeys.h"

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
    // Return and Enter press the action button, Escape the cancel button, anywhere in the window
    // where the focused control leaves the key unused.
    auto* keys = app::DialogKeys::InWindowOf(*this, ActionButton, CancelButton);
    keys->EscapeMayCancel = [this] { return !EscapeMayCancel || EscapeMayCancel(); };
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
