#pragma once

#include "protocol/ReadTimeOfUseSchedule1Through4Protocol.h"

namespace lumo::protocol {

class ReadTimeOfUseSchedule5Through6Buffer;

// The second stage of the time-of-use read: after schedules 1-4 and the seasons, the read of
// register 0071 and its reply with schedules 5 and 6; then the whole set (six schedules, four
// seasons, no holidays, weekend and holiday schedules 0) ends the read as TimeOfUseSuccess.
// Errors: 11 (reply not beginning with STX), 12, 17 (check mismatch), Timeout, and those of the
// first stage. The meter's read for models other than protocol version 3. Main thread only.
class ReadTimeOfUseSchedule5Through6Protocol : public ReadTimeOfUseSchedule1Through4Protocol {
    Q_OBJECT
public:
    explicit ReadTimeOfUseSchedule5Through6Protocol(QObject* parent = nullptr);
    explicit ReadTimeOfUseSchedule5Through6Protocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~ReadTimeOfUseSchedule5Through6Protocol() override;

    using ReadTimeOfUseSchedule1Through4Protocol::SendCommand;
    void SendCommand() override;

protected:
    void OnSchedules14Accepted() override;
    void OnAfterSchedules14(QObject* source) override;
    // Bytes after the schedules 5-6 reply; the default raises DataAvailable(source).
    virtual void OnAfterSchedules56(QObject* source);
    // Schedules 5 and 6 are decoded; the default delivers the set without holidays.
    virtual void OnSchedules56Accepted();
    // The set of this read: schedules 1 to 6 and the seasons.
    std::shared_ptr<meters::TimeOfUseData> NewTimeOfUseData56() const;

    std::shared_ptr<meters::Schedule> mSchedule5;
    std::shared_ptr<meters::Schedule> mSchedule6;

private:
    bool mIsProcessed = false;
    std::unique_ptr<ReadTimeOfUseSchedule5Through6Buffer> mDataBuffer;
};

}  // namespace lumo::protocol
