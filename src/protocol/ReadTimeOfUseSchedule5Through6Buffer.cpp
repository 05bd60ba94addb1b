#include "protocol/ReadTimeOfUseSchedule5Through6Buffer.h"

#include "meters/Meter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/RegisterReplyCheck.h"

namespace lumo::protocol {

ReadTimeOfUseSchedule5Through6Buffer::~ReadTimeOfUseSchedule5Through6Buffer() = default;

void ReadTimeOfUseSchedule5Through6Buffer::OnRun()
{
    Buffer = ReturnDataAsString();
    mAccepted = false;
    if (!mMeter || Buffer.size() != 255)
        return;
    Schedule5 = ReturnSchedule(6);
    Schedule6 = ReturnSchedule(54);
    mAccepted = RegisterReplyCheck::Passes(Buffer, *mMeter, RegisterReplyCheck::Rule::SumOrCrc);
}

}  // namespace lumo::protocol
