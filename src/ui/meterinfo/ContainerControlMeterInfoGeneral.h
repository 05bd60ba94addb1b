#pragma once

#include "core/util/Date.h"
#include "ui/meterinfo/MeterCommandPanel.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QTimer;

namespace lumo::readings {
class MeterData;
}
namespace lumo::ui::controls {
class Calendar_ContMini;
class LumoGroupBox;
class PopupMenuBase;
class TimeDigitPicker_Container;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformPushButton;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

// The General page of the meter settings window: the meter's clock (set to a picked date and
// time, to the computer's time now, or daily by the meter manager), its demand period, its
// maximum-demand resets (now, or on a schedule kept by v.4/v.5 meters themselves and by the
// program for older meters) and the reset of its resettable kWh registers.
//
// Every command runs MeterCommandPanel's cycle: the meter's password (WindowEnterPassword), the
// window's processing state, a 1 ms timer that waits for the meter to be idle, one conversation
// through a protocol of the installed factory, then HandleSocketEvent with the outcome. Nothing
// blocks and the meter is written to the database only when the window is saved. Main thread.
class ContainerControlMeterInfoGeneral final : public MeterCommandPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoGeneral(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoGeneral() override;

    // The meter-clock date and time the calendar and the time field denote (today when no day is
    // picked), seconds 0, at the meter zone's offset then; setting it shows a value in both.
    QDateTime Date() const;
    void SetDate(const QDateTime& value);
    // The demand-period code of the chosen row (1, 2, 4); -1 when no row is chosen.
    qint64 DemandPeriod() const;
    void SetDemandPeriod(qint64 code);
    // The reset row's tag: a frequency code for v.4/v.5 meters, an hour (-1 off) for others.
    qint64 ResetMaxDemandFrequency() const;
    qint64 ResetMaxDemandOnThisHour() const;
    void SetResetMaxDemandOnThisHour(qint64 value);
    // Shows the reading's resettable registers; null keeps the text.
    void SetResettableKillowattHour(const std::shared_ptr<readings::MeterData>& reading);

    void PopulateMaxDemand();
    void SetMeterDateInfo(const core::Date& date, const QString& zoneName, const QString& zoneOffsetText);
    void SetMeterDateInfoCache(const std::optional<core::Date>& date, const QString& zoneName,
                               const QString& zoneOffsetText);
    void HandleSocketEvent(const SocketEvent& event);
    void PreVisibleChangeSetup(bool showing, const QVariantList& values) override;

    const std::optional<core::Date>& LastMeterSetDate() const { return mLastMeterSetDate; }

    controls::LumoGroupBox* GroupBox1;
    controls::LumoGroupBox* GroupBox2;
    controls::LumoGroupBox* GroupBox3;
    controls::LumoGroupBox* grpResetResettableKillowattHour;
    QLabel* lblLatestMeterDate;
    QLabel* lblMeterTimezoneInfo;
    controls::TimeDigitPicker_Container* TimeControl1;
    controls::Calendar_ContMini* DateControl1;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetDateAndTime;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetDateAndTimeToNow;
    controls::CrossPlatformControls::CrossPlatformCheckBox* CheckboxSetClockDaily;
    controls::PopupMenuBase* PopupMenuDemandPeriod;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetDemandPeriod;
    controls::PopupMenuBase* popResetMaxDemand;
    QLabel* LabelResetMaximumDemandTimeRemaining;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonResetMaxDemandNow;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetResetDemandPeriod;
    QLabel* lblResettableKillowattHour;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonSetResetDemandPeriod1;

    QTimer* TimerStartChangeMtrDate;
    QTimer* TimerChangeDemandPeriod;
    QTimer* TimerResetMaxDemandNow;
    QTimer* TimerVerifyPasswordToResetMaxDemandInTheFuture;
    QTimer* TimerResetMaximumDemandTimeRemaining;
    QTimer* TimerResetMaxDemandOnTheHardware;
    QTimer* TimerResetResettableKillowattHour;

protected:
    void Event_Closing() override;
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void Event_SaveMeterInformation(const MeterPtr& meter) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The zone the meter's clock keeps, as the panel shows it, and its offset in seconds at a
    // moment (0 for a zone the computer does not know).
    QString MeterZoneName() const;
    std::function<int(const QDateTime& utc)> MeterZoneOffsetAt() const;
    // The picked day (today when none is) and time of day, seconds 0.
    std::pair<QDate, QTime> PickedWallClock() const;
    void BuildForm();
    // A change command's tick: once the meter is idle, sends `change` and hands the outcome to
    // HandleSocketEvent. A change that succeeded has closed the line itself.
    void SendChange(QTimer* timer, const QString& source, const meters::MeterChange& change);
    // The older meters' scheduled reset: the password check alone, closed with the stop frame.
    void VerifyPassword();
    void UpdateSetButtons();
    void SendClock();
    void TimerResetMaximumDemandTimeRemaining_Action();

    std::shared_ptr<meters::MeterProtocol> mProtocol;
    bool mClockSent = false;  // the clock change in flight has been handed to its protocol

    std::optional<core::Date> mLastMeterSetDate;
    std::optional<core::Date> mCachedMtrClkDate;
    QString mCachedMtrTZ;
    QString mCachedMtrTZUTCoffsetTxt;
    bool mUseCachedMtrClkData = false;
};

}  // namespace lumo::ui::meterinfo
