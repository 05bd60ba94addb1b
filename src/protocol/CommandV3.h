#pragma once

#include "protocol/Command.h"

namespace lumo::protocol {

// Frames shared by protocol generations 3, 4 and 5 (never handed out itself): the v.2 envelope
// ending in two check characters, the CRC-16 of every byte after SOH through ETX, low byte first,
// each with bit 7 cleared. Adds the holiday and weekend/holiday schedule writes.
class CommandV3 : public Command {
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
    QByteArray VerifyPassword(quint64 meterNumber, qint64 password) const override;

    // SOH, the body (command letters through ETX) and its two check characters.
    static QByteArray PackageCommand(const QByteArray& body);

protected:
    // The 80-character text of the first twenty holidays (month and day, two digits each).
    virtual QByteArray HolidaysToString(const HolidayList& holidays) const;
    static QByteArray WriteFrame(const char* registerCode, const QByteArray& value);
};

}  // namespace lumo::protocol
