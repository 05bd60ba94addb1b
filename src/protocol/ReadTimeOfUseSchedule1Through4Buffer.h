#pragma once

#include "protocol/CommunicationBuffer.h"

#include <QDate>

#include <array>
#include <memory>

namespace lumo::meters {
class Schedule;
class Season;
class TimeOfUse;
}  // namespace lumo::meters

namespace lumo::protocol {

// Decodes a meter's 255-byte reply to the read of register 0070: schedules 1 to 4 (four periods
// HHMMRR each, at 6, 54, 102 and 150; each schedule block is 48 bytes of which the first 24 are
// read) and the four seasons (MMDDSS at 198, 204, 210, 216; a month or day of 0 gives a season
// without a date). Every two-digit field reads its leading number (no digit: 0). Checked as
// RegisterReplyCheck::Rule::SumOrCrc says. Main thread.
class ReadTimeOfUseSchedule1Through4Buffer : public CommunicationBuffer {
    Q_OBJECT
public:
    using CommunicationBuffer::CommunicationBuffer;
    ~ReadTimeOfUseSchedule1Through4Buffer() override;

    // After Run: whether the reply was accepted (check sound, or checks off).
    bool Accepted() const { return mAccepted; }
    std::array<std::shared_ptr<meters::Schedule>, 4> Schedules;
    std::array<std::shared_ptr<meters::Season>, 4> Seasons;

    // One period at `offset`: hour, minute and rate, the start a time of day.
    std::shared_ptr<meters::TimeOfUse> ReturnTimeOfUse(qsizetype offset) const;
    // A season start (month and day at `offset`), a day of the current year; null for a month or
    // day 0.
    QDate ReturnDate(qsizetype offset) const;
    // A schedule of the four periods from `offset`.
    std::shared_ptr<meters::Schedule> ReturnSchedule(qsizetype offset) const;

protected:
    void OnRun() override;
    // The computer's day of decoding.
    QDate DecodingDay() const;

    bool mAccepted = false;
};

}  // namespace lumo::protocol
