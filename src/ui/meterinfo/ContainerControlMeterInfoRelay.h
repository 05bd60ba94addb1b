#pragma once

#include "app/help/InfoButton.h"

#include "ui/meterinfo/MeterCommandPanel.h"
#include "ui/meterinfo/SocketEvent.h"

#include <array>
#include <memory>

class QRadioButton;
class QTimer;
class QToolButton;

namespace lumo::meters {
class MeterProtocol;
}
namespace lumo::ui::controls {
class LumoGroupBox;
class NumberField;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformPushButton;
class CrossPlatformRadioGroup;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

class NimboGatewayCommand;

// The "Control" panel of the meter settings window: switches the meter's two relays on or off,
// optionally for a number of seconds, and shows their state as the meter last reported it. A
// cloud meter of the gateway's third generation is switched through the gateway without a
// password; any other meter through a change protocol over its own connection, after the
// password prompt. Set stays disabled until On or Off is chosen. Stores nothing on save. Main
// thread.
class ContainerControlMeterInfoRelay final : public MeterCommandPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoRelay(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoRelay() override;

    // Relay 1 or 2: On chosen (false for Off or neither), and the seconds field's value (0 empty).
    bool RelayOn(int relay) const;
    void SetRelayOn(int relay, bool on);
    qint64 RelayOnSeconds(int relay) const;

    // Shows one result: a Success, an Error with its kind or gateway code, or a gateway Timeout.
    void HandleSocketEvent(const SocketEvent& event);

    // Controls by name; members of a control set are indexed relay - 1.
    std::array<controls::LumoGroupBox*, 2> GroupBox{};
    std::array<QRadioButton*, 2> RadioButtonOpen{};
    std::array<QRadioButton*, 2> RadioButtonClosed{};
    // Each relay's choice between RadioButtonOpen (id 1) and RadioButtonClosed (id 0).
    std::array<controls::CrossPlatformControls::CrossPlatformRadioGroup*, 2> RelayStateGroup{};
    std::array<controls::CrossPlatformControls::CrossPlatformCheckBox*, 2> CheckBoxDurationEnabled{};
    std::array<controls::NumberField*, 2> NumberFieldSeconds{};
    std::array<controls::CrossPlatformControls::CrossPlatformPushButton*, 2> PulseSet{};
    std::array<app::help::InfoButton*, 2> info_relay{};
    std::array<QTimer*, 2> TimerChangeRelay{};

protected:
    void Event_Closing() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;

private:
    void BuildRelay(int index);
    void PulseSet_Action(int index);
    void TimerChangeRelay_Action(int index);
    void UpdateSetButton(int index);
    NimboGatewayCommand* CloudCommand();

    std::array<std::shared_ptr<meters::MeterProtocol>, 2> mSocketChangeRelay;
    std::unique_ptr<NimboGatewayCommand> mNimboV3Functionality1;
};

}  // namespace lumo::ui::meterinfo
