#pragma once

#include <QString>

#include <array>
#include <memory>

namespace lumo::meters {

// One calendar month's energy as a meter reports it, in kilowatt-hours already scaled to the
// meter's decimal places: forward and reverse, each as a total and under the four tariffs.
class MonthData final {
public:
    MonthData() = default;
    MonthData(const MonthData& other) = default;
    MonthData& operator=(const MonthData& other) = default;

    double KilowattHourTotal = 0;
    double KilowattTOU1 = 0;
    double KilowattTOU2 = 0;
    double KilowattTOU3 = 0;
    double KilowattTOU4 = 0;
    // The English name of the month ("January" .. "December"), no year.
    QString Name;
    double ReverseKilowattHourTotal = 0;
    double ReverseTOU1 = 0;
    double ReverseTOU2 = 0;
    double ReverseTOU3 = 0;
    double ReverseTOU4 = 0;
};

// A meter's energy for each of the six calendar months before the current one (the month of
// the computer's clock when the reply was decoded). Held in memory only; a copy is deep.
//
// `ValuesAvailable` is false when the meter had no reading yet to tell its kilowatt-hour scale:
// the values are then unknown (NaN), not zero, and are shown as unavailable. Main thread.
class SixMonthData {
public:
    explicit SixMonthData(qint64 meterNumber);
    SixMonthData(const SixMonthData& other);
    SixMonthData& operator=(const SixMonthData& other);
    virtual ~SixMonthData();

    qint64 MeterNumber = 0;
    bool ValuesAvailable = true;
    std::shared_ptr<MonthData> OneMonthAgo;
    std::shared_ptr<MonthData> TwoMonthsAgo;
    std::shared_ptr<MonthData> ThreeMonthsAgo;
    std::shared_ptr<MonthData> FourMonthsAgo;
    std::shared_ptr<MonthData> FiveMonthsAgo;
    std::shared_ptr<MonthData> SixMonthsAgo;

    // The six month slots, one month ago first.
    std::array<std::shared_ptr<MonthData>*, 6> Months();
    std::array<const std::shared_ptr<MonthData>*, 6> Months() const;
};

}  // namespace lumo::meters
