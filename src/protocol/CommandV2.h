#pragma once

#include "protocol/Command.h"

namespace lumo::protocol {

// Frames of protocol generation 2 and of meters of no known model: the start frame
// "/?" + 12 digits + "!" CR LF, and SOH-framed password, write and read frames ending in a
// one-byte check (the sum of every byte after SOH through ETX, modulo 128).
class CommandV2 : public Command {
public:
    QByteArray ChangeCTRatio(qint64 ratio) const override;
    QByteArray ChangeDate(const QDateTime& date) const override;
    QByteArray ChangeDemandPeriod(qint64 period) const override;
    QByteArray ChangeMeterNumber(quint64 meterNumber, quint64 newMeterNumber,
                                 quint32 password) const override;
    QByteArray ChangePassword(quint64 meterNumber, qint64 password, qint64 newPassword) const override;
    QByteArray ChangePulseRatio1(qint64 ratio) const override;
    QByteArray ChangePulseRatio2(qint64 ratio) const override;
    QByteArray ChangePulseRatio3(qint64 ratio) const override;
    // Not possible on a v.2 meter: shows "Holiday Command Is Not Possible For This Version"
    // (main thread, through the dialog service) and returns the empty text.
    QByteArray ChangeTimeOfUseHolidays(const HolidayList& holidays) const override;
    QByteArray ChangeTimeOfUseSchedule(qint64 weekendSchedule, qint64 holidaySchedule) const override;
    QByteArray ChangeTimeOfUseSchedule1(const SchedulePtr& schedule) const override;
    QByteArray ChangeTimeOfUseSchedule2(const SchedulePtr& schedule) const override;
    QByteArray ChangeTimeOfUseSchedule3(const SchedulePtr& schedule) const override;
    QByteArray ChangeTimeOfUseSchedule4(const SchedulePtr& schedule) const override;
    QByteArray ChangeTimeOfUseSchedule5(const SchedulePtr& schedule) const override;
    QByteArray ChangeTimeOfUseSchedule6(const SchedulePtr& schedule) const override;
    QByteArray ChangeTimeOfUseSeasons(const SeasonList& seasons) const override;
    QByteArray ReadSixMonthData1() const override;
    QByteArray ReadSixMonthData2() const override;
    QByteArray ReadTimeOfUseScheduleData1() const override;
    QByteArray ReadTimeOfUseScheduleData2() const override;
    QByteArray ReadTimeOfUseScheduleData3() const override;
    QByteArray ResetMaxDemand(qint64 frequency) const override;
    QByteArray StartCommunication(quint64 meterNumber) const override;
    QByteArray VerifyPassword(quint64 meterNumber, qint64 password) const override;

    // The sum of the byte values of `text`.
    static qint64 CheckAdd(const QByteArray& text);
    // SOH, the body, then the one check byte.
    static QByteArray PackageCommand(const QByteArray& body, qint64 check);

private:
    static QByteArray WriteFrame(const char* registerCode, const QByteArray& value);
};

}  // namespace lumo::protocol
