#include "protocol/Command.h"

#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/CommandNimbo.h"
#include "protocol/CommandV2.h"
#include "protocol/CommandV3a.h"
#include "protocol/CommandV4.h"
#include "protocol/CommandZTower.h"

namespace lumo::protocol {

using core::InvalidArgumentException;
using core::NilObjectException;
using core::OutOfBoundsException;

Command::~Command() = default;

std::unique_ptr<Command> Command::ForMeter(const meters::Meter& meter)
{
    using Kind = meters::Meter::CommandKind;
    switch (meter.Command()) {
    case Kind::NimboV2:
    case Kind::NimboV3: {
        std::unique_ptr<CommandNimbo> cloud;
        if (meter.Command() == Kind::NimboV2)
            cloud = std::make_unique<CommandNimboV2>();
        else
            cloud = std::make_unique<CommandNimboV3>();
        cloud->IsMeterV3 = meter.IsV3();
        if (const auto* nimbo = dynamic_cast<const meters::NimboMeter*>(&meter))
            cloud->ApiKey = nimbo->ApiKey();
        return cloud;
    }
    case Kind::ZTower:
        return std::make_unique<CommandZTower>();
    case Kind::V3a:
        return std::make_unique<CommandV3a>();
    case Kind::V4:
        return std::make_unique<CommandV4>();
    case Kind::V2:
        break;
    }
    return std::make_unique<CommandV2>();
}

QByteArray Command::ChangeCTRatio(qint64) const { return {}; }
QByteArray Command::ChangeDate(const QDateTime&) const { return {}; }
QByteArray Command::ChangeDemandPeriod(qint64) const { return {}; }
QByteArray Command::ChangeLCDDisplay(const std::vector<qint64>&) const { return {}; }
QByteArray Command::ChangeMeterNumber(quint64, quint64, quint32) const { return {}; }
QByteArray Command::ChangePassword(quint64, qint64, qint64) const { return {}; }
QByteArray Command::ChangePulseOutputRatio(qint64) const { return {}; }
QByteArray Command::ChangePulseRatio1(qint64) const { return {}; }
QByteArray Command::ChangePulseRatio2(qint64) const { return {}; }
QByteArray Command::ChangePulseRatio3(qint64) const { return {}; }
QVariant Command::ChangeRelay1(qint64, bool, qint64) const { return {}; }
QVariant Command::ChangeRelay2(qint64, bool, qint64) const { return {}; }
QByteArray Command::ChangeTimeOfUseHolidays(const HolidayList&) const { return {}; }
QByteArray Command::ChangeTimeOfUseSchedule(qint64, qint64) const { return {}; }
QByteArray Command::ChangeTimeOfUseSchedule1(const SchedulePtr&) const { return {}; }
QByteArray Command::ChangeTimeOfUseSchedule2(const SchedulePtr&) const { return {}; }
QByteArray Command::ChangeTimeOfUseSchedule3(const SchedulePtr&) const { return {}; }
QByteArray Command::ChangeTimeOfUseSchedule4(const SchedulePtr&) const { return {}; }
QByteArray Command::ChangeTimeOfUseSchedule5(const SchedulePtr&) const { return {}; }
QByteArray Command::ChangeTimeOfUseSchedule6(const SchedulePtr&) const { return {}; }
QByteArray Command::ChangeTimeOfUseSeasons(const SeasonList&) const { return {}; }

QByteArray Command::EndCommunication() const
{
    return QByteArray("\x01" "B0" "\x03" "u", 5);
}

QString Command::ReadNimboData(const QString&, quint64, quint64, quint64) const { return {}; }
QByteArray Command::ReadSixMonthData1() const { return {}; }
QByteArray Command::ReadSixMonthData2() const { return {}; }
QByteArray Command::ReadTimeOfUseScheduleData1() const { return {}; }
QByteArray Command::ReadTimeOfUseScheduleData2() const { return {}; }
QByteArray Command::ReadTimeOfUseScheduleData3() const { return {}; }
QByteArray Command::ResetMaxDemand(qint64) const { return {}; }
QByteArray Command::ResetResettableKillowattHour() const { return {}; }
QByteArray Command::SecondRead(quint64) const { return {}; }
QByteArray Command::StartCommunication(quint64) const { return {}; }
QByteArray Command::VerifyPassword(quint64, qint64) const { return {}; }

QByteArray Command::PadWithZeros(qint64 value, qint64 width)
{
    if (width <= 0)
        return {};
    if (value < 0)
        throw InvalidArgumentException(
            QStringLiteral("The value %1 is negative and cannot be sent in a field of %2 digits.")
                .arg(value)
                .arg(width));
    QByteArray digits = QByteArray::number(value);
    if (digits.size() > width)
        throw InvalidArgumentException(
            QStringLiteral("The value %1 does not fit a field of %2 digits.").arg(value).arg(width));
    return QByteArray(width - digits.size(), '0') + digits;
}

QByteArray Command::TwoDigits(qint64 value, const char* field)
{
    if (value < 0 || value > 99)
        throw InvalidArgumentException(
            QStringLiteral("The %1 %2 does not fit its field of two digits.")
                .arg(QLatin1String(field))
                .arg(value));
    return PadWithZeros(value, 2);
}

QByteArray Command::MeterNumberDigits(quint64 meterNumber)
{
    QByteArray digits = QByteArray::number(meterNumber);
    if (digits.size() > 12)
        throw InvalidArgumentException(
            QStringLiteral("The meter number %1 has more than 12 digits.").arg(meterNumber));
    return QByteArray(12 - digits.size(), '0') + digits;
}

QByteArray Command::TimeOfUseToString(const std::shared_ptr<meters::TimeOfUse>& period)
{
    if (!period)
        throw NilObjectException(QStringLiteral("A time-of-use period is missing."));
    if (!period->StartTime.isValid())
        throw NilObjectException(QStringLiteral("A time-of-use period has no start time."));
    const QTime& start = period->StartTime;
    return TwoDigits(start.hour(), "hour") + TwoDigits(start.minute(), "minute") +
           TwoDigits(period->Rate, "rate");
}

QByteArray Command::ScheduleToString(const SchedulePtr& schedule)
{
    if (!schedule)
        throw NilObjectException(QStringLiteral("The schedule is missing."));
    if (schedule->TimeOfUse.size() < 4)
        throw OutOfBoundsException(QStringLiteral("A schedule needs four periods; it has %1.")
                                       .arg(schedule->TimeOfUse.size()));
    QByteArray text;
    for (std::size_t i = 0; i < 4; ++i)
        text += TimeOfUseToString(schedule->TimeOfUse[i]);
    return text;
}

QByteArray Command::SeasonToString(const std::shared_ptr<meters::Season>& season)
{
    if (!season)
        throw NilObjectException(QStringLiteral("A season is missing."));
    if (!season->Date.isValid())  // no start date (a season that is off): month and day 00
        return PadWithZeros(0, 4) + TwoDigits(season->ScheduleId, "schedule number");
    const QDate& date = season->Date;
    return TwoDigits(date.month(), "month") + TwoDigits(date.day(), "day") +
           TwoDigits(season->ScheduleId, "schedule number");
}

QByteArray Command::SeasonsToString(const SeasonList& seasons)
{
    if (seasons.size() < 4)
        throw OutOfBoundsException(
            QStringLiteral("The season table needs four seasons; it has %1.").arg(seasons.size()));
    QByteArray text;
    for (std::size_t i = 0; i < 4; ++i)
        text += SeasonToString(seasons[i]);
    return text + PadWithZeros(0, 24);
}

}  // namespace lumo::protocol
