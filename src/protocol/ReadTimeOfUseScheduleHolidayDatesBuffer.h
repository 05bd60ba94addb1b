#pragma once

#include "protocol/CommunicationBuffer.h"

#include <memory>
#include <vector>

namespace lumo::meters {
class HolidayDate;
}

namespace lumo::protocol {

// Decodes the 255-byte reply to the read of register 00B0: twenty holidays (month and day, two
// digits each, back to back from 6), the weekend schedule number at 86 and the holiday schedule
// number at 88. A holiday of 00 00 is an unset holiday, never a missing one. Checked as
// RegisterReplyCheck::Rule::SumOrCrc says. Main thread.
class ReadTimeOfUseScheduleHolidayDatesBuffer : public CommunicationBuffer {
    Q_OBJECT
public:
    using CommunicationBuffer::CommunicationBuffer;
    ~ReadTimeOfUseScheduleHolidayDatesBuffer() override;

    bool Accepted() const { return mAccepted; }
    std::vector<std::shared_ptr<meters::HolidayDate>> Holidays;
    qint64 WeekendScheduleID = 0;
    qint64 HolidayScheduleID = 0;

protected:
    void OnRun() override;

private:
    bool mAccepted = false;
};

}  // namespace lumo::protocol
