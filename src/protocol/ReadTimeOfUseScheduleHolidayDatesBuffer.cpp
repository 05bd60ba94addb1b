#include "protocol/ReadTimeOfUseScheduleHolidayDatesBuffer.h"

#include "meters/Meter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/RegisterReplyCheck.h"

namespace lumo::protocol {

ReadTimeOfUseScheduleHolidayDatesBuffer::~ReadTimeOfUseScheduleHolidayDatesBuffer() = default;

void ReadTimeOfUseScheduleHolidayDatesBuffer::OnRun()
{
    Buffer = ReturnDataAsString();
    mAccepted = false;
    Holidays.clear();
    if (!mMeter || Buffer.size() != 255)
        return;
    for (qsizetype k = 0; k < 20; ++k) {
        auto holiday = std::make_shared<meters::HolidayDate>();
        holiday->Month = IntegerField(6 + 4 * k, 2);
        holiday->Day = IntegerField(8 + 4 * k, 2);
        Holidays.push_back(holiday);
    }
    WeekendScheduleID = IntegerField(86, 2);
    HolidayScheduleID = IntegerField(88, 2);
    mAccepted = RegisterReplyCheck::Passes(Buffer, *mMeter, RegisterReplyCheck::Rule::SumOrCrc);
}

}  // namespace lumo::protocol
