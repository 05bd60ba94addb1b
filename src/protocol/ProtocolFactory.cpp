#include "protocol/ProtocolFactory.h"

#include "protocol/ReadRegularData2Protocol.h"
#include "protocol/ReadRegularDataProtocol.h"

namespace lumo::protocol {

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::ReadRegularData(
    const std::shared_ptr<meters::Meter>& meter, std::shared_ptr<readings::MeterData> latest,
    bool secondRequest)
{
    if (secondRequest)
        return std::make_shared<ReadRegularData2Protocol>(meter);
    return std::make_shared<ReadRegularDataProtocol>(meter, std::move(latest));
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::VerifyPassword(const std::shared_ptr<meters::Meter>&)
{
    return nullptr;
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::Change(const std::shared_ptr<meters::Meter>&)
{
    return nullptr;
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::ReadSixMonthData(const std::shared_ptr<meters::Meter>&)
{
    return nullptr;
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::ReadTimeOfUse(const std::shared_ptr<meters::Meter>&, bool)
{
    return nullptr;
}

void ProtocolFactory::InstallDefault()
{
    meters::MeterProtocolFactory::Install(std::make_shared<ProtocolFactory>());
}

}  // namespace lumo::protocol
