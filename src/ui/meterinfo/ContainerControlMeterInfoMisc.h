#pragma once

#include "app/help/InfoButton.h"
#include "ui/meterinfo/ZTowerPanel.h"

class QLabel;
class QTimer;
class QToolButton;

namespace lumo::ztower {
class AutoDetectBitRate;
class CommandDateTimeAdjust;
class CommandGetDateTime;
class CommandGetStatus;
class ReadZTowerDataProtocol;
class WriteZTowerDataProtocol;
}  // namespace lumo::ztower

namespace lumo::ui::controls {
class NumberField;
namespace CrossPlatformControls {
class CrossPlatformPopupMenu;
class CrossPlatformPushButton;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

// The zTower's "Other" panel: device status, real-time clock with its difference from local
// time, clock adjustment, and the serial bit rate (change on the device, or search for it).
// Choosing the panel reads status, clock and adjustment in one chain. A bit-rate change or a
// search moves the live meter's port at once; the new rate reaches the stored meter only when
// the window saves. Main thread.
class ContainerControlMeterInfoMisc final : public ZTowerPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoMisc(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoMisc() override;

    void Startup() override;
    void HandleSocketEvent(const SocketEvent& event) override;

    void GetCurrentStatus();
    void GetCurrentDateTime();
    void GetCurrentDateTimeAdjustment();
    void SetLocalDateTime();
    void SetDateTimeAdjust();
    void SetBitRate();
    void DetectBitRate();
    void CheckValues();
    void LoadStatus(const ztower::CommandGetStatus& reply);
    void LoadDateTime(const ztower::CommandGetDateTime& reply);
    void LoadDateTimeAdjust(const ztower::CommandDateTimeAdjust& reply);
    void DisplayBitRate(qint64 speedIndex);
    void ChangeMeterBaudRateTo(qint64 speedIndex);

    // Serial speed index last shown, and the one the meter was moved to in this window (0: none).
    qint64 mBaudRate = 0;
    qint64 newBaudRate = 0;

    app::help::InfoButton* info_misc;
    QLabel* status;
    QLabel* datetime;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetDateTimeBtn;
    QLabel* adjust;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* adjustSign;
    controls::NumberField* adjustAmount;
    controls::NumberField* adjustPeriod;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetDateTimeAdjustBtn;
    QLabel* bitrate;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetBitRateBtn;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* bitrates;
    controls::CrossPlatformControls::CrossPlatformPushButton* DetectBitRateBtn;
    QLabel* tryLabel;
    QLabel* baudAdjust;

    ztower::ReadZTowerDataProtocol* SocketReadCurrentValues;
    ztower::WriteZTowerDataProtocol* SocketWriteValues;
    ztower::AutoDetectBitRate* BitRateSearch;
    QTimer* TimerReadStatus;
    QTimer* TimerReadDateTime;
    QTimer* TimerSetLocalDateTime;
    QTimer* TimerReadDateTimeAdjust;
    QTimer* TimerSetDateTimeAdjust;
    QTimer* TimerSetBitRate;

protected:
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void Event_SaveMeterInformation(const MeterPtr& meter) override;

private:
    void TimerReadStatus_Action();
    void TimerReadDateTime_Action();
    void TimerSetLocalDateTime_Action();
    void TimerReadDateTimeAdjust_Action();
    void TimerSetDateTimeAdjust_Action();
    void TimerSetBitRate_Action();
    void BitRateSearchFinished(bool found, qint64 rate);
};

}  // namespace lumo::ui::meterinfo
