#pragma once

#include "protocol/ReadTimeOfUseSchedule1Through4Buffer.h"

namespace lumo::protocol {

// Decodes the 255-byte reply to the read of register 0071: schedules 5 and 6 (four periods
// HHMMRR each, at 6 and 54), with the fields and check of the schedules 1-4 reply. Main thread.
class ReadTimeOfUseSchedule5Through6Buffer : public ReadTimeOfUseSchedule1Through4Buffer {
    Q_OBJECT
public:
    using ReadTimeOfUseSchedule1Through4Buffer::ReadTimeOfUseSchedule1Through4Buffer;
    ~ReadTimeOfUseSchedule5Through6Buffer() override;

    std::shared_ptr<meters::Schedule> Schedule5;
    std::shared_ptr<meters::Schedule> Schedule6;

protected:
    void OnRun() override;
};

}  // namespace lumo::protocol
