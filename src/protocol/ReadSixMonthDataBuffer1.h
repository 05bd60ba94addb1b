#pragma once

#include "protocol/CommunicationBuffer.h"

#include <memory>

namespace lumo::meters {
class MonthData;
class SixMonthData;
}  // namespace lumo::meters

namespace lumo::protocol {

// Decodes a meter's 255-byte six-month reply (the read of register 0011): six month blocks of
// 40 bytes from offset 6, one month ago first, each five 8-digit fields (total, tariffs 1 to 4)
// times the meter's kilowatt-hour scale. The months are named backwards from the month before
// the computer's current one. Checked as RegisterReplyCheck::Rule::SumOrCrcForVersion3 says.
//
// A meter with no reading yet has no known scale: the record then says its values are not
// available (NaN), never zeros. This parser fills the forward fields; ReadSixMonthDataBuffer2
// the reverse ones. Main thread.
class ReadSixMonthDataBuffer1 : public CommunicationBuffer {
    Q_OBJECT
public:
    using CommunicationBuffer::CommunicationBuffer;
    ~ReadSixMonthDataBuffer1() override;

    // After Run: the decoded record, or null when the check failed with checks on.
    std::shared_ptr<meters::SixMonthData> Record() const { return mRecord; }

protected:
    void OnRun() override;
    // Stores the five field values of one block (total, tariffs 1 to 4) in the month.
    virtual void Fill(meters::MonthData& month, const double values[5]) const;

private:
    std::shared_ptr<meters::SixMonthData> mRecord;
};

}  // namespace lumo::protocol
