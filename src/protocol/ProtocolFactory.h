#pragma once

#include "meters/MeterProtocol.h"

namespace lumo::protocol {

// The program's maker of meter protocol objects, each bound to the meter: regular reads
// (request A alone, or the two-request read A then B), the password check, the setting change,
// the time-of-use read (schedules 1-6, with the holiday dates for protocol version 3 models)
// and the six-month read. Main thread.
class ProtocolFactory final : public meters::MeterProtocolFactory {
public:
    std::shared_ptr<meters::MeterProtocol> ReadRegularData(
        const std::shared_ptr<meters::Meter>& meter, std::shared_ptr<readings::MeterData> latest,
        bool secondRequest) override;
    std::shared_ptr<meters::MeterProtocol> VerifyPassword(const std::shared_ptr<meters::Meter>& meter) override;
    std::shared_ptr<meters::MeterProtocol> Change(const std::shared_ptr<meters::Meter>& meter) override;
    std::shared_ptr<meters::MeterProtocol> ReadSixMonthData(const std::shared_ptr<meters::Meter>& meter) override;
    std::shared_ptr<meters::MeterProtocol> ReadTimeOfUse(const std::shared_ptr<meters::Meter>& meter,
                                                         bool withHolidays) override;

    // Installs a ProtocolFactory as the program's factory (start-up, main thread).
    static void InstallDefault();
};

}  // namespace lumo::protocol
