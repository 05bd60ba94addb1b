// libFuzzer target for the register replies of the meter settings: time-of-use schedules 1 to 4
// and 5 to 6, the holidays, and the six-month history (forward and reverse). The first input
// byte picks the meter's generation and whether checks are on, the second the parser; the rest
// is the reply as it came off the wire, in two parts.
#include "FuzzMeters.h"
#include "FuzzSupport.h"
#include "protocol/ReadSixMonthDataBuffer1.h"
#include "protocol/ReadSixMonthDataBuffer2.h"
#include "protocol/ReadTimeOfUseSchedule1Through4Buffer.h"
#include "protocol/ReadTimeOfUseSchedule5Through6Buffer.h"
#include "protocol/ReadTimeOfUseScheduleHolidayDatesBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    fuzz::EnsureApplication();
    const auto meter = fuzz::MeterFor(data[0]);
    const QByteArray reply(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    std::unique_ptr<protocol::CommunicationBuffer> buffer;
    switch (data[1] % 5) {
    case 0:
        buffer = std::make_unique<protocol::ReadTimeOfUseSchedule1Through4Buffer>(meter);
        break;
    case 1:
        buffer = std::make_unique<protocol::ReadTimeOfUseSchedule5Through6Buffer>(meter);
        break;
    case 2:
        buffer = std::make_unique<protocol::ReadTimeOfUseScheduleHolidayDatesBuffer>(meter);
        break;
    case 3:
        buffer = std::make_unique<protocol::ReadSixMonthDataBuffer1>(meter);
        break;
    default:
        buffer = std::make_unique<protocol::ReadSixMonthDataBuffer2>(meter);
        break;
    }
    buffer->Add(reply.left(reply.size() / 2));
    buffer->Add(reply.mid(reply.size() / 2));
    buffer->Run();
    return 0;
}
