#pragma once

#include <QDialog>

#include <memory>

class QProgressBar;

namespace lumo::meters {
class Meter;
}

namespace lumo::ui::controls {

class MeterPasswordCheck;
class OKCancelControl;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformLabel;
class CrossPlatformTextField;
}  // namespace CrossPlatformControls

// "Enter Password": asks for a meter's password before a setting is written, checks it with the
// meter and stores it in the meter (Meter::Password) only when the meter accepts it. A sheet of
// 474 x 170 over the caller's window, run through the dialog service.
//
// Callers: WindowEnterPassword::Confirm(window, meter), then read meter->Password(); -1 means no
// password was verified and nothing may be sent. A refused password, silence or a bad reply keep
// the prompt open with the message "Vantrel Lumo is not able to communicate with your meter."; a
// busy meter keeps it open without one. Cancel closes it at once, and a check still under way
// then stores nothing. Main thread.
class WindowEnterPassword final : public QDialog {
    Q_OBJECT
public:
    // Shows the prompt for a meter that holds no password (-1) and returns when it closes; does
    // nothing for no meter or a meter with a password.
    static void Confirm(QWidget* window, const std::shared_ptr<meters::Meter>& meter);
    // The label's text: why the password is needed, and the meters' factory default.
    static QString MessagePasswordRequired(const QString& language = {});

    // Working: a check is under way (spinner shown; OK and the field disabled).
    bool Working() const;
    void SetWorking(bool working);

    CrossPlatformControls::CrossPlatformLabel* Label1;
    CrossPlatformControls::CrossPlatformTextField* TextFieldPassword;
    CrossPlatformControls::CrossPlatformCheckBox* CheckBoxShowPassword;
    OKCancelControl* OKCancelControl1;
    QProgressBar* Spinner;

private:
    WindowEnterPassword(QWidget* parent, const std::shared_ptr<meters::Meter>& meter);
    void OKAction();
    void CancelAction();

    std::shared_ptr<MeterPasswordCheck> mCheck;
};

}  // namespace lumo::ui::controls
