#pragma once

#include "app/help/InfoButton.h"
#include "ui/meterinfo/ZTowerPanel.h"

#include <array>
#include <memory>

class QRadioButton;

namespace lumo::readings {
class MeterData;
}
namespace lumo::ztower {
class ReadZTowerWaveformDataProtocol;
class WriteZTowerDoutDataProtocol;
struct WaveformData;
}  // namespace lumo::ztower
namespace lumo::ui::controls {
class LumoGroupBox;
namespace CrossPlatformControls {
class CrossPlatformRadioGroup;
}
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

// The zTower's digital outputs: their levels and waveforms read in one chain (a regular read,
// then one waveform read per output), an output switched Off or On, a waveform set, an output
// released from its owner. Every successful write is followed by the whole read again. Takes
// the pin names from the meter and from "zTowerTranslationChange". Main thread.
class ContainerControlMeterInfoDout final : public ZTowerNamedPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoDout(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoDout() override;

    void Startup() override;
    void HandleSocketEvent(const SocketEvent& event) override;

    void GetCurrentValues(bool showProcessing);
    void GetCurrentWaveform();
    void SetBit(qint64 pin, qint64 level, bool clear);
    void SetWaveform(qint64 pin);
    void LoadDoutValues(const readings::MeterData& reading);
    void LoadCurrentDoutValue();
    void LoadDoutWaveform(const std::shared_ptr<const ztower::WaveformData>& waveform);
    void LoadCurrentDoutWaveform();
    void CheckWaveformButtons();
    // The name of an output (0-3): the user's, else its key; empty for any other pin.
    QString NameForPin(qint64 pin) const;

    // The pending write and the read chain.
    bool clearWatch = false;
    quint8 finalLevel = 0;
    quint32 hiSec = 0;
    bool loading = false;
    quint32 loSec = 0;
    qint64 nextWaveformPin = 0;
    qint64 pin = 0;
    qint64 pinValue = 0;
    bool setWaveform = false;
    quint16 waveCycles = 0;

    controls::LumoGroupBox* DoutValueGroupBox;
    app::help::InfoButton* info_dout_1;
    std::array<QRadioButton*, 2> DoutValue{};
    // Off and On by their levels; choosing the level shown again sends it again.
    controls::CrossPlatformControls::CrossPlatformRadioGroup* DoutValueGroup;
    controls::AlternatingListBox* pinsList;
    controls::LumoGroupBox* DoutWaveformGroupBox;
    controls::NumberField* DoutHigh;
    controls::NumberField* DoutLow;
    controls::CrossPlatformControls::CrossPlatformCheckBox* DoutFinalValue;
    controls::CrossPlatformControls::CrossPlatformPushButton* DoutSetWaveformBtn;
    controls::CrossPlatformControls::CrossPlatformPushButton* DoutClearWaveformBtn;
    app::help::InfoButton* info_dout_2;
    controls::NumberField* DoutCycles;
    controls::CrossPlatformControls::CrossPlatformPushButton* DoutReadCurrentValuesBtn;
    controls::AlternatingListBox* currentWaveform;
    QLabel* doutPin;

    QTimer* TimerReadCurrentValues;
    QTimer* TimerReadCurrentWaveform;
    QTimer* TimerSetDout;
    ztower::ReadZTowerWaveformDataProtocol* SocketReadCurrentWaveform;
    ztower::WriteZTowerDoutDataProtocol* SocketWriteDataValue;
    // The regular read of the last levels read (made for each read; null before the first).
    std::shared_ptr<meters::MeterProtocol> SocketReadCurrentValues;
    std::shared_ptr<readings::MeterData> LatestReading;

protected:

private:
    void TimerReadCurrentValues_Action();
    void TimerReadCurrentWaveform_Action();
    void TimerSetDout_Action();
    void DoutValue_Action(int index);
    void pinsList_Change();
    // The outputs a read walks: those the meter's latest reading lists, four at most.
    qint64 LastOutput() const;
};

}  // namespace lumo::ui::meterinfo
