#include "protocol/ReadSixMonthDataBuffer1.h"

#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "meters/Meter.h"
#include "meters/SixMonthData.h"
#include "protocol/ReadSixMonthDataBuffer2.h"
#include "protocol/RegisterReplyCheck.h"

#include <limits>

namespace lumo::protocol {

ReadSixMonthDataBuffer1::~ReadSixMonthDataBuffer1() = default;
ReadSixMonthDataBuffer2::~ReadSixMonthDataBuffer2() = default;

void ReadSixMonthDataBuffer1::Fill(meters::MonthData& month, const double values[5]) const
{
    month.KilowattHourTotal = values[0];
    month.KilowattTOU1 = values[1];
    month.KilowattTOU2 = values[2];
    month.KilowattTOU3 = values[3];
    month.KilowattTOU4 = values[4];
}

void ReadSixMonthDataBuffer2::Fill(meters::MonthData& month, const double values[5]) const
{
    month.ReverseKilowattHourTotal = values[0];
    month.ReverseTOU1 = values[1];
    month.ReverseTOU2 = values[2];
    month.ReverseTOU3 = values[3];
    month.ReverseTOU4 = values[4];
}

void ReadSixMonthDataBuffer1::OnRun()
{
    Buffer = ReturnDataAsString();
    mRecord.reset();
    if (!mMeter || Buffer.size() != 255)
        return;
    auto record = std::make_shared<meters::SixMonthData>(mMeter->Number());
    const double scale = mMeter->ReturnKillowattDecimalPlaceShiftConstant();
    // Without a reading the meter's scale is unknown: unknown values, not zeros.
    record->ValuesAvailable = scale != 0;
    // The computer's local date at decoding; each block one calendar month further back.
    QDateTime date = mMeter->ClockSource().Now().toLocalTime();
    date.setTime(QTime(12, 0));
    const auto months = record->Months();
    for (std::size_t block = 0; block < months.size(); ++block) {
        const qsizetype offset = 6 + 40 * static_cast<qsizetype>(block);
        double values[5];
        for (qsizetype field = 0; field < 5; ++field)
            values[field] = record->ValuesAvailable ? NumberField(offset + 8 * field, 8, scale)
                                                    : std::numeric_limits<double>::quiet_NaN();
        auto month = std::make_shared<meters::MonthData>();
        Fill(*month, values);
        date = date.addMonths(-1);
        month->Name = core::DateExtensions::MonthName(core::Date::FromDateTime(date));
        *months[block] = month;
    }
    if (RegisterReplyCheck::Passes(Buffer, *mMeter, RegisterReplyCheck::Rule::SumOrCrcForVersion3))
        mRecord = record;
}

}  // namespace lumo::protocol
