#pragma once

#include "protocol/Command.h"
#include "protocol/CommandText.h"

namespace lumo::protocol {

// The register writes and reads that generations 2 and 3 share: the same registers and values,
// each in its generation's own write or read frame (`Framing::WriteFrame`, `Framing::ReadFrame`,
// which differ only in their check).
template <class Framing>
class RegisterWriteCommand : public Command {
public:
    QByteArray ChangeMeterNumber(quint64, quint64 newMeterNumber, quint32) const override
    {
        return Framing::WriteFrame("10", MeterNumberDigits(newMeterNumber));
    }
    QByteArray ChangePassword(quint64, qint64, qint64 newPassword) const override
    {
        return Framing::WriteFrame("20", PadWithZeros(newPassword, 8));
    }
    QByteArray ResetMaxDemand(qint64) const override { return Framing::WriteFrame("40", PadWithZeros(0, 6)); }
    QByteArray ChangeDemandPeriod(qint64 period) const override
    {
        return Framing::WriteFrame("50", CommandText::PlainDigits(period, "demand period"));
    }
    QByteArray ChangeDate(const QDateTime& date) const override
    {
        return Framing::WriteFrame("60", CommandText::MeterClockText(date));
    }
    QByteArray ChangeTimeOfUseSchedule1(const SchedulePtr& s) const override { return ScheduleFrame("70", s); }
    QByteArray ChangeTimeOfUseSchedule2(const SchedulePtr& s) const override { return ScheduleFrame("71", s); }
    QByteArray ChangeTimeOfUseSchedule3(const SchedulePtr& s) const override { return ScheduleFrame("72", s); }
    QByteArray ChangeTimeOfUseSchedule4(const SchedulePtr& s) const override { return ScheduleFrame("73", s); }
    QByteArray ChangeTimeOfUseSchedule5(const SchedulePtr& s) const override { return ScheduleFrame("74", s); }
    QByteArray ChangeTimeOfUseSchedule6(const SchedulePtr& s) const override { return ScheduleFrame("75", s); }
    QByteArray ChangeTimeOfUseSeasons(const SeasonList& seasons) const override
    {
        return Framing::WriteFrame("80", SeasonsToString(seasons));
    }
    QByteArray ChangePulseRatio1(qint64 ratio) const override
    {
        return Framing::WriteFrame("A0", PadWithZeros(ratio, 4));
    }
    QByteArray ChangePulseRatio2(qint64 ratio) const override
    {
        return Framing::WriteFrame("A1", PadWithZeros(ratio, 4));
    }
    QByteArray ChangePulseRatio3(qint64 ratio) const override
    {
        return Framing::WriteFrame("A2", PadWithZeros(ratio, 4));
    }

    QByteArray ReadSixMonthData1() const override { return Framing::ReadFrame("0011"); }
    QByteArray ReadSixMonthData2() const override { return Framing::ReadFrame("0012"); }
    QByteArray ReadTimeOfUseScheduleData1() const override { return Framing::ReadFrame("0070"); }
    QByteArray ReadTimeOfUseScheduleData2() const override { return Framing::ReadFrame("0071"); }

private:
    // A schedule's text padded to its register's width.
    static QByteArray ScheduleFrame(const char* registerCode, const SchedulePtr& schedule)
    {
        return Framing::WriteFrame(registerCode, ScheduleToString(schedule) + PadWithZeros(0, 24));
    }
};

}  // namespace lumo::protocol
