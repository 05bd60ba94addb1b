#pragma once

#include "protocol/Command.h"
#include "protocol/VerifyPasswordProtocol.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace lumo::protocol {

// Writes one setting into a meter: the password check (VerifyPasswordProtocol), then the one
// write frame the pending value calls for, then the meter's answer (ACK, or a zTower reply with
// response code 0), the stop frame and Success(). A change operation stores its value and starts
// the conversation at once, checked with the password given.
//
// Of several pending values only the first in priority order is written (CT ratio, clock,
// password, demand period, maximum-demand reset, meter number, pulse ratios 1 to 3, pulse output
// ratio, relays 1 and 2, schedules 1 to 6, seasons, holidays, weekend and holiday schedules,
// resettable energy reset, display items); the write and every error unset them all. The
// password and meter-number writes take the current password from the meter object.
//
// A write the meter's generation cannot take (an empty frame from its encoder, a value that does
// not fit its field, nothing pending) ends at once with BadMeterChangeData and a message naming
// it, before anything is sent; encoders never show dialogs. A refused write is
// BadMeterChangeData with "Buffer starts with 15, should be 06" (zTower: "zTower response code =
// 84, should be 00"); an answer that is neither ACK nor NAK ends the same way, and
// ChangeRefused() tells the two apart. Main thread only.
class ChangeProtocol : public VerifyPasswordProtocol {
    Q_OBJECT
public:
    explicit ChangeProtocol(QObject* parent = nullptr);
    explicit ChangeProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~ChangeProtocol() override;

    void ChangeCTRatio(qint64 ratio, qint64 password);
    void ChangeDateAndTime(const QDateTime& moment, qint64 password);
    void ChangeDemandPeriod(qint64 period, qint64 password);
    void ChangeLcdDisplay(const std::vector<qint64>& displayItems, qint64 password);
    void ChangeMeterNumber(qint64 newNumber, qint64 password);
    void ChangePassword(qint64 newPassword, qint64 password);
    void ChangePulseOutputRatio(qint64 ratio, qint64 password);
    void ChangePulseRatio1(qint64 ratio, qint64 password) { ChangePulseRatioNumber(1, ratio, password); }
    void ChangePulseRatio2(qint64 ratio, qint64 password) { ChangePulseRatioNumber(2, ratio, password); }
    void ChangePulseRatio3(qint64 ratio, qint64 password) { ChangePulseRatioNumber(3, ratio, password); }
    // Pulse ratio 1 to 3; another number leaves nothing pending (ends with "No setting ...").
    void ChangePulseRatioNumber(qint64 number, qint64 ratio, qint64 password);
    // `seconds` is how long the relay holds the new state (0 counts); -1 leaves nothing pending.
    void ChangeRelay1(bool on, qint64 seconds, qint64 password);
    void ChangeRelay2(bool on, qint64 seconds, qint64 password);
    void ChangeTimeOfUseHolidays(const HolidayList& holidays, qint64 password);
    void ChangeTimeOfUseSchedule1(const SchedulePtr& s, qint64 p) { ChangeTimeOfUseScheduleNumber(1, s, p); }
    void ChangeTimeOfUseSchedule2(const SchedulePtr& s, qint64 p) { ChangeTimeOfUseScheduleNumber(2, s, p); }
    void ChangeTimeOfUseSchedule3(const SchedulePtr& s, qint64 p) { ChangeTimeOfUseScheduleNumber(3, s, p); }
    void ChangeTimeOfUseSchedule4(const SchedulePtr& s, qint64 p) { ChangeTimeOfUseScheduleNumber(4, s, p); }
    void ChangeTimeOfUseSchedule5(const SchedulePtr& s, qint64 p) { ChangeTimeOfUseScheduleNumber(5, s, p); }
    void ChangeTimeOfUseSchedule6(const SchedulePtr& s, qint64 p) { ChangeTimeOfUseScheduleNumber(6, s, p); }
    // Schedule 1 to 6; another number leaves nothing pending (ends with "No setting ...").
    void ChangeTimeOfUseScheduleNumber(qint64 number, const SchedulePtr& schedule, qint64 password);
    void ChangeTimeOfUseSchedules(qint64 weekendSchedule, qint64 holidaySchedule, qint64 password);
    void ChangeTimeOfUseSeasons(const SeasonList& seasons, qint64 password);
    // 0..4 the meter's automatic reset period (v.4/v.5), 999 reset now.
    void ResetMaxDemand(qint64 frequency, qint64 password);
    void ResetResettableKillowattHour(qint64 password);

    // The meter's change jobs: the change as the meter describes it.
    void SendChange(const meters::MeterChange& change, qint64 password) override;
    // True once the write frame has gone out on an open line (after the password check).
    bool ChangeMayHaveReachedMeter() const override { return mWriteSent; }
    // True once the meter's answer to the write was its refusal; a garbled answer is not one.
    bool ChangeRefused() const override { return mWriteRefused; }

protected:
    void OnPasswordAccepted() override;
    void OnVerifiedDataAvailable(QObject* source) override;

private:
    // The write frame of the first pending value and what it changes ("the CT ratio"); an empty
    // frame when none is pending or the encoder has none. Throws the encoder's refusals.
    QByteArray PendingFrame(QString& what) const;
    // Checks that the pending write can be built, then starts the password check; otherwise
    // ends at once with the reason.
    void Start(qint64 password);
    void ResetProperties();

    qint64 mNewCTRatio = -1;
    std::optional<QDateTime> mNewDateAndTime;
    qint64 mNewDemandPeriod = -1;
    HolidayList mNewHolidays;
    qint64 mNewHolidayScheduleId = -1;
    bool mNewIsRelayOn1 = false;
    bool mNewIsRelayOn2 = false;
    qint64 mNewIsRelayOnSeconds1 = -1;
    qint64 mNewIsRelayOnSeconds2 = -1;
    std::optional<std::vector<qint64>> mNewLcdDisplayKeys;
    qint64 mNewMeterNumber = -1;
    qint64 mNewPassword = -1;
    qint64 mNewPulseOutputRatio = -1;
    qint64 mNewPulseRatio[3] = {-1, -1, -1};
    qint64 mNewResetMaxDemand = -1;
    bool mNewResetResettableKillwattHour = false;
    SchedulePtr mNewSchedule[6];
    SeasonList mNewSeasons;
    qint64 mNewWeekendScheduleId = -1;
    bool mWriteSent = false;
    bool mWriteRefused = false;
};

}  // namespace lumo::protocol
