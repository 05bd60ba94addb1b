#pragma once

#include "meters/MeterProtocol.h"

namespace lumo::protocol {

// The program's maker of meter protocol objects: regular reads (request A alone, or the
// two-request read A then B) bound to the meter. Conversations whose protocols are not built
// (password check, changes, time-of-use and six-month reads) give null, which the meter ends as
// a connection error. Main thread.
class ProtocolFactory final : public meters::MeterProtocolFactory {
public:
    bool Offers(Conversation conversation) const override { return conversation == Conversation::Read; }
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
