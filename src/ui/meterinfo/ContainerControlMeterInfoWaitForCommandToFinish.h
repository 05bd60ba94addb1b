#pragma once

#include "ui/meterinfo/MeterInfoContainer.h"

namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformPushButton;
}
class QLabel;

namespace lumo::ui::meterinfo {

// The panel the meter settings window shows while it waits for an exchange with the meter: a
// centred wait message and a Cancel button that gives the window back to the user without
// stopping the exchange. Main thread.
class ContainerControlMeterInfoWaitForCommandToFinish final : public MeterInfoContainer {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoWaitForCommandToFinish(QWidget* parent = nullptr);
    // Showing with a value shows its text; hiding restores the default message.
    void PreVisibleChangeSetup(bool showing, const QVariantList& values) override;
    void SetupWaitMsg(const QString& message);
    void PushButton1_Action();
    QString DefaultMessage() const { return mDefaultMsg; }

    QLabel* WaitMessageLbl;
    controls::CrossPlatformControls::CrossPlatformPushButton* PushButton1;

protected:
    void Event_Opening() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString mDefaultMsg;
};

}  // namespace lumo::ui::meterinfo
