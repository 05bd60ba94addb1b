#pragma once

#include "ui/meterinfo/MeterCommandPanel.h"

#include <array>
#include <memory>

class QStackedWidget;
class QTimer;

namespace lumo::ui::controls {
class LumoTabPanelController;
}

namespace lumo::ui::meterinfo {

class PulseEditor;

// The "Pulse" panel of the meter settings window: the three pulse inputs on three pages, one
// editor each. "Set Now" writes an input's ratio to the meter (after the password prompt);
// "Reset Pulse Count" notes the latest raw count as the input's subtract count; names, units
// and conversions and the subtract counts are stored with the meter when the window saves.
// Cloud meters show the settings with the ratio read-only. Main thread.
class ContainerControlMeterInfoPulse final : public MeterCommandPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoPulse(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoPulse() override;

    // Input 1 to 3: the editor's ratio, whole; a ratio set here is no edit.
    qint64 PulseRatio(int input) const;
    void SetPulseRatio(int input, qint64 ratio);
    qint64 SubtractCount(int input) const { return mSubtractCount[input - 1]; }

    // Shows one result: a Success, or an Error with its kind.
    void HandleSocketEvent(const SocketEvent& event);

    controls::LumoTabPanelController* LumoTabPanelController1;
    QStackedWidget* PagePanel1;
    std::array<PulseEditor*, 3> Editor{};
    std::array<QTimer*, 3> TimerChangePulseRatio{};

protected:
    void Event_Opening() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void Event_SaveMeterInformation(const MeterPtr& meter) override;

private:
    void SetRatio(int index);
    void ResetPulseCount(int index);
    void TimerChangePulseRatio_Action(int index);

    std::array<qint64, 3> mSubtractCount{};
    std::array<std::shared_ptr<meters::MeterProtocol>, 3> mSocketChangePulseRatio;
};

}  // namespace lumo::ui::meterinfo
