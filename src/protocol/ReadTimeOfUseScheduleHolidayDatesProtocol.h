#pragma once

#include "protocol/ReadTimeOfUseSchedule5Through6Protocol.h"

namespace lumo::protocol {

class ReadTimeOfUseScheduleHolidayDatesBuffer;

// The last stage of the time-of-use read: after schedules 5 and 6, a model of protocol version 2
// gets its set at once (no holidays); any other model gets the read of register 00B0, and its
// reply's twenty holidays and weekend and holiday schedule numbers complete the set delivered as
// TimeOfUseSuccess. Errors: 9 (reply not beginning with STX), 12, 18 (check mismatch), Timeout,
// and those of the earlier stages. The meter's read for protocol version 3 models, and the Rates
// panel's read for every meter. Main thread only.
class ReadTimeOfUseScheduleHolidayDatesProtocol : public ReadTimeOfUseSchedule5Through6Protocol {
    Q_OBJECT
public:
    explicit ReadTimeOfUseScheduleHolidayDatesProtocol(QObject* parent = nullptr);
    explicit ReadTimeOfUseScheduleHolidayDatesProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~ReadTimeOfUseScheduleHolidayDatesProtocol() override;

    using ReadTimeOfUseSchedule5Through6Protocol::SendCommand;
    void SendCommand() override;

protected:
    void OnSchedules56Accepted() override;
    void OnAfterSchedules56(QObject* source) override;

private:
    bool mIsProcessed = false;
    std::unique_ptr<ReadTimeOfUseScheduleHolidayDatesBuffer> mDataBuffer;
};

}  // namespace lumo::protocol
