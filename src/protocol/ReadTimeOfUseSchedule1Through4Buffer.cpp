#include "protocol/ReadTimeOfUseSchedule1Through4Buffer.h"

#include "core/util/Clock.h"
#include "meters/Meter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/RegisterReplyCheck.h"

namespace lumo::protocol {

ReadTimeOfUseSchedule1Through4Buffer::~ReadTimeOfUseSchedule1Through4Buffer() = default;

QDate ReadTimeOfUseSchedule1Through4Buffer::DecodingDay() const
{
    return mMeter ? mMeter->ClockSource().Now().toLocalTime().date() : QDate::currentDate();
}

std::shared_ptr<meters::TimeOfUse> ReadTimeOfUseSchedule1Through4Buffer::ReturnTimeOfUse(qsizetype offset) const
{
    const auto hour = static_cast<int>(IntegerField(offset, 2));
    const auto minute = static_cast<int>(IntegerField(offset + 2, 2));
    const qint64 rate = IntegerField(offset + 4, 2);
    return std::make_shared<meters::TimeOfUse>(QTime(hour, minute), rate);
}

QDate ReadTimeOfUseSchedule1Through4Buffer::ReturnDate(qsizetype offset) const
{
    const auto month = static_cast<int>(IntegerField(offset, 2));
    const auto day = static_cast<int>(IntegerField(offset + 2, 2));
    if (month == 0 || day == 0)
        return {};
    return QDate(DecodingDay().year(), month, day);
}

std::shared_ptr<meters::Schedule> ReadTimeOfUseSchedule1Through4Buffer::ReturnSchedule(qsizetype offset) const
{
    auto schedule = std::make_shared<meters::Schedule>();
    for (qsizetype period = 0; period < 4; ++period)
        schedule->TimeOfUse.push_back(ReturnTimeOfUse(offset + 6 * period));
    return schedule;
}

void ReadTimeOfUseSchedule1Through4Buffer::OnRun()
{
    Buffer = ReturnDataAsString();
    mAccepted = false;
    if (!mMeter || Buffer.size() != 255)
        return;
    for (std::size_t i = 0; i < 4; ++i)
        Schedules[i] = ReturnSchedule(6 + 48 * static_cast<qsizetype>(i));
    for (std::size_t i = 0; i < 4; ++i) {
        const qsizetype at = 198 + 6 * static_cast<qsizetype>(i);
        auto season = std::make_shared<meters::Season>();
        season->Date = ReturnDate(at);
        season->ScheduleId = IntegerField(at + 4, 2);
        Seasons[i] = season;
    }
    mAccepted = RegisterReplyCheck::Passes(Buffer, *mMeter, RegisterReplyCheck::Rule::SumOrCrc);
}

}  // namespace lumo::protocol
