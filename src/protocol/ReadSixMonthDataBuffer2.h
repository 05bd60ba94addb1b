#pragma once

#include "protocol/ReadSixMonthDataBuffer1.h"

namespace lumo::protocol {

// The six-month reply to the read of register 0012: the same layout as ReadSixMonthDataBuffer1,
// filling the reverse-energy fields. Main thread.
class ReadSixMonthDataBuffer2 : public ReadSixMonthDataBuffer1 {
    Q_OBJECT
public:
    using ReadSixMonthDataBuffer1::ReadSixMonthDataBuffer1;
    ~ReadSixMonthDataBuffer2() override;

protected:
    void Fill(meters::MonthData& month, const double values[5]) const override;
};

}  // namespace lumo::protocol
