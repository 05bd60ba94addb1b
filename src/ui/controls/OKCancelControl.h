#pragma once

#include "ui/controls/CrossPlatformControls.h"

#include <functional>

namespace lumo::ui::controls {

// The two closing buttons of a dialog, 212 x 54: the action button (the default button, Return)
// on the right and the cancel button (Escape) on its left; the keys work anywhere in the window
// where the focused control leaves them unused (DialogKeys). Presses are raised as OKAction and
// CancelAction; a disabled button raises nothing. Main thread.
class OKCancelControl : public OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit OKCancelControl(QWidget* parent = nullptr);

    bool ActionButtonEnabled() const { return ActionButton->isEnabled(); }
    void SetActionButtonEnabled(bool enabled) { ActionButton->setEnabled(enabled); }
    QString ActionButtonText() const { return ActionButton->text(); }
    void SetActionButtonText(const QString& text) { ActionButton->setText(text); }
    bool CancelButtonEnabled() const { return CancelButton->isEnabled(); }
    void SetCancelButtonEnabled(bool enabled) { CancelButton->setEnabled(enabled); }
    QString CancelButtonText() const { return CancelButton->text(); }
    void SetCancelButtonText(const QString& text) { CancelButton->setText(text); }

    CrossPlatformControls::CrossPlatformPushButton* const ActionButton;
    CrossPlatformControls::CrossPlatformPushButton* const CancelButton;
    // Asked before Escape presses the cancel button; false leaves the window as it is. Unset:
    // Escape always presses it.
    std::function<bool()> EscapeMayCancel;

signals:
    void OKAction();
    void CancelAction();
    void Open();

protected:
    void OnFirstShow() override;
};

}  // namespace lumo::ui::controls
