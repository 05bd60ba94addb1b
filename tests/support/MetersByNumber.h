#pragma once

#include "meters/Meter.h"
#include "readings/MeterLookup.h"

#include <memory>
#include <vector>

namespace lumo::test {

// A list of loaded meters that the code under test finds by meter number only (header only: the
// tests that use it link the meters library themselves).
class MetersByNumber final : public readings::MeterLookup {
public:
    std::shared_ptr<meters::Meter> ReturnMeterById(qint64) const override { return nullptr; }
    std::shared_ptr<meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        for (const auto& meter : Meters)
            if (meter->Number() == number)
                return meter;
        return nullptr;
    }
    std::vector<std::shared_ptr<meters::Meter>> Meters;
};

}  // namespace lumo::test
