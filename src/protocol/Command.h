#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace lumo::meters {
class Meter;
class Schedule;
class Season;
class HolidayDate;
class TimeOfUse;
}  // namespace lumo::meters

namespace lumo::protocol {

using SchedulePtr = std::shared_ptr<meters::Schedule>;
using SeasonList = std::vector<std::shared_ptr<meters::Season>>;
using HolidayList = std::vector<std::shared_ptr<meters::HolidayDate>>;

// The command encoder of one kind of meter: builds the frames a protocol sends (start, second
// request, password, write, read and stop frames) or, for cloud meters, the read URL. Encoders
// build text only; an empty result (an invalid QVariant for the relays) means the kind has no
// such request.
//
// A value that does not fit its field (a CT ratio of 12345 in four digits, a meter number of 13
// digits, a password of nine digits, a negative number) is refused with
// core::InvalidArgumentException naming the value and the field; nothing is ever cut. Missing
// schedule, season or holiday objects raise core::NilObjectException, too few of them
// core::OutOfBoundsException. Stateless apart from the cloud fields; any thread.
class Command {
public:
    // The argument of ResetMaxDemand: the automatic reset (0 to 4) or a reset now (999).
    enum MaxDemandResetFrequency : qint64 {
        Off = 0,
        Monthly = 1,
        Weekly = 2,
        Daily = 3,
        Hourly = 4,
        Now = 999,
    };

    virtual ~Command();

    // The encoder of the meter's kind (Meter::Command()); cloud encoders get the meter's key.
    static std::unique_ptr<Command> ForMeter(const meters::Meter& meter);

    virtual QByteArray ChangeCTRatio(qint64 ratio) const;
    virtual QByteArray ChangeDate(const QDateTime& date) const;
    virtual QByteArray ChangeDemandPeriod(qint64 period) const;
    virtual QByteArray ChangeLCDDisplay(const std::vector<qint64>& items) const;
    virtual QByteArray ChangeMeterNumber(quint64 meterNumber, quint64 newMeterNumber,
                                         quint32 password) const;
    virtual QByteArray ChangePassword(quint64 meterNumber, qint64 password, qint64 newPassword) const;
    virtual QByteArray ChangePulseOutputRatio(qint64 ratio) const;
    virtual QByteArray ChangePulseRatio1(qint64 ratio) const;
    virtual QByteArray ChangePulseRatio2(qint64 ratio) const;
    virtual QByteArray ChangePulseRatio3(qint64 ratio) const;
    // A QVariant holding the frame (QByteArray), or an invalid QVariant.
    virtual QVariant ChangeRelay1(qint64 meterNumber, bool on, qint64 seconds) const;
    virtual QVariant ChangeRelay2(qint64 meterNumber, bool on, qint64 seconds) const;
    virtual QByteArray ChangeTimeOfUseHolidays(const HolidayList& holidays) const;
    virtual QByteArray ChangeTimeOfUseSchedule(qint64 weekendSchedule, qint64 holidaySchedule) const;
    virtual QByteArray ChangeTimeOfUseSchedule1(const SchedulePtr& schedule) const;
    virtual QByteArray ChangeTimeOfUseSchedule2(const SchedulePtr& schedule) const;
    virtual QByteArray ChangeTimeOfUseSchedule3(const SchedulePtr& schedule) const;
    virtual QByteArray ChangeTimeOfUseSchedule4(const SchedulePtr& schedule) const;
    virtual QByteArray ChangeTimeOfUseSchedule5(const SchedulePtr& schedule) const;
    virtual QByteArray ChangeTimeOfUseSchedule6(const SchedulePtr& schedule) const;
    virtual QByteArray ChangeTimeOfUseSeasons(const SeasonList& seasons) const;
    // The stop frame SOH "B0" ETX "u", the same for every kind.
    virtual QByteArray EndCommunication() const;
    // A cloud read URL; empty for the meter kinds.
    virtual QString ReadNimboData(const QString& server, quint64 meterNumber, quint64 since,
                                  quint64 count) const;
    virtual QByteArray ReadSixMonthData1() const;
    virtual QByteArray ReadSixMonthData2() const;
    virtual QByteArray ReadTimeOfUseScheduleData1() const;
    virtual QByteArray ReadTimeOfUseScheduleData2() const;
    virtual QByteArray ReadTimeOfUseScheduleData3() const;
    virtual QByteArray ResetMaxDemand(qint64 frequency) const;
    virtual QByteArray ResetResettableKillowattHour() const;
    virtual QByteArray SecondRead(quint64 meterNumber) const;
    virtual QByteArray StartCommunication(quint64 meterNumber) const;
    virtual QByteArray VerifyPassword(quint64 meterNumber, qint64 password) const;

    // `value` in decimal, zero-filled on the left to exactly `width` digits. Throws
    // InvalidArgumentException for a negative value or one with more than `width` digits.
    static QByteArray PadWithZeros(qint64 value, qint64 width);

protected:
    // hhmmrr of a period (hour, minute, rate; two digits each).
    static QByteArray TimeOfUseToString(const std::shared_ptr<meters::TimeOfUse>& period);
    // The first four periods' texts: 24 characters.
    static QByteArray ScheduleToString(const SchedulePtr& schedule);
    // mmddss of a season (month, day, schedule; two digits each); month and day 00 without a date.
    static QByteArray SeasonToString(const std::shared_ptr<meters::Season>& season);
    // The first four seasons' texts and 24 "0": 48 characters.
    static QByteArray SeasonsToString(const SeasonList& seasons);
    // A number of 0 to 99 in two digits; anything else is refused (the meters' two-digit fields).
    static QByteArray TwoDigits(qint64 value, const char* field);
    // The meter number's 12 digits; a longer number is refused.
    static QByteArray MeterNumberDigits(quint64 meterNumber);
};

}  // namespace lumo::protocol
