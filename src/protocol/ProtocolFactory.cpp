#include "protocol/ProtocolFactory.h"

#include "protocol/ChangeProtocol.h"
#include "protocol/ReadRegularData2Protocol.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "protocol/ReadSixMonthDataProtocol2.h"
#include "protocol/ReadTimeOfUseScheduleHolidayDatesProtocol.h"
#include "protocol/VerifyPasswordProtocol.h"

namespace lumo::protocol {

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::ReadRegularData(
    const std::shared_ptr<meters::Meter>& meter, std::shared_ptr<readings::MeterData> latest,
    bool secondRequest)
{
    if (secondRequest)
        return std::make_shared<ReadRegularData2Protocol>(meter);
    return std::make_shared<ReadRegularDataProtocol>(meter, std::move(latest));
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::VerifyPassword(const std::shared_ptr<meters::Meter>& meter)
{
    return std::make_shared<VerifyPasswordProtocol>(meter);
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::Change(const std::shared_ptr<meters::Meter>& meter)
{
    return std::make_shared<ChangeProtocol>(meter);
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::ReadSixMonthData(const std::shared_ptr<meters::Meter>& meter)
{
    return std::make_shared<ReadSixMonthDataProtocol2>(meter);
}

std::shared_ptr<meters::MeterProtocol> ProtocolFactory::ReadTimeOfUse(const std::shared_ptr<meters::Meter>& meter,
                                                                      bool withHolidays)
{
    if (withHolidays)
        return std::make_shared<ReadTimeOfUseScheduleHolidayDatesProtocol>(meter);
    return std::make_shared<ReadTimeOfUseSchedule5Through6Protocol>(meter);
}

void ProtocolFactory::InstallDefault()
{
    meters::MeterProtocolFactory::Install(std::make_shared<ProtocolFactory>());
}

}  // namespace lumo::protocol
