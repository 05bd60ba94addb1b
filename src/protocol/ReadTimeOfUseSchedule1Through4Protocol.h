#pragma once

#include "protocol/RegisterReadProtocol.h"

#include <array>
#include <memory>

namespace lumo::meters {
class Schedule;
class Season;
class TimeOfUseData;
}  // namespace lumo::meters

namespace lumo::protocol {

class ReadTimeOfUseSchedule1Through4Buffer;

// The first stage of a meter's time-of-use read: the regular read, then the read of register
// 0070 and its 255-byte reply with schedules 1 to 4 and the four seasons. Errors: 10 (reply not
// beginning with STX), 12 (over-long reply), 16 (check mismatch while the meter's checks are on),
// Timeout, and the regular read's kinds (RegisterReadProtocol: the meter idle first, no such read).
//
// The later stages (ReadTimeOfUseSchedule5Through6Protocol, then the holiday dates) chain from
// OnSchedules14Accepted and receive later bytes in OnAfterSchedules14. One object serves any
// number of reads in turn; each read decodes only its own replies. Main thread only.
class ReadTimeOfUseSchedule1Through4Protocol : public RegisterReadProtocol {
    Q_OBJECT
public:
    explicit ReadTimeOfUseSchedule1Through4Protocol(QObject* parent = nullptr);
    explicit ReadTimeOfUseSchedule1Through4Protocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~ReadTimeOfUseSchedule1Through4Protocol() override;

    using RegisterReadProtocol::SendCommand;
    void SendCommand() override;

protected:
    QByteArray FirstRegisterRead(const Command& command) const override;
    QString NoSuchReadMessage() const override;
    void OnLaterDataAvailable(QObject* source) override;
    // Bytes after the schedules 1-4 reply; the default raises DataAvailable(source).
    virtual void OnAfterSchedules14(QObject* source);
    // Schedules 1-4 and the seasons are decoded; the default delivers them as the read's result.
    virtual void OnSchedules14Accepted();
    // A time-of-use set of this meter with schedules 1 to 4 and the seasons of this read.
    std::shared_ptr<meters::TimeOfUseData> NewTimeOfUseData() const;
    // Ends the read with `data`.
    void Deliver(const std::shared_ptr<meters::TimeOfUseData>& data);

    std::array<std::shared_ptr<meters::Schedule>, 4> mSchedule14;
    std::array<std::shared_ptr<meters::Season>, 4> mSeason;

private:
    bool mIsProcessed = false;
    std::unique_ptr<ReadTimeOfUseSchedule1Through4Buffer> mDataBuffer;
};

}  // namespace lumo::protocol
