#include "meters/SixMonthData.h"

namespace lumo::meters {

SixMonthData::SixMonthData(qint64 meterNumber) : MeterNumber(meterNumber)
{
    for (auto* month : Months())
        *month = std::make_shared<MonthData>();
}

SixMonthData::SixMonthData(const SixMonthData& other)
    : MeterNumber(other.MeterNumber), ValuesAvailable(other.ValuesAvailable)
{
    const auto from = other.Months();
    const auto to = Months();
    for (std::size_t i = 0; i < to.size(); ++i)
        *to[i] = *from[i] ? std::make_shared<MonthData>(**from[i]) : std::make_shared<MonthData>();
}

SixMonthData& SixMonthData::operator=(const SixMonthData& other)
{
    if (this != &other) {
        SixMonthData copy(other);
        MeterNumber = copy.MeterNumber;
        ValuesAvailable = copy.ValuesAvailable;
        const auto from = copy.Months();
        const auto to = Months();
        for (std::size_t i = 0; i < to.size(); ++i)
            *to[i] = *from[i];
    }
    return *this;
}

SixMonthData::~SixMonthData() = default;

std::array<std::shared_ptr<MonthData>*, 6> SixMonthData::Months()
{
    return {&OneMonthAgo, &TwoMonthsAgo, &ThreeMonthsAgo, &FourMonthsAgo, &FiveMonthsAgo, &SixMonthsAgo};
}

std::array<const std::shared_ptr<MonthData>*, 6> SixMonthData::Months() const
{
    return {&OneMonthAgo, &TwoMonthsAgo, &ThreeMonthsAgo, &FourMonthsAgo, &FiveMonthsAgo, &SixMonthsAgo};
}

}  // namespace lumo::meters
