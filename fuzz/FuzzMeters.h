// Meters for the libFuzzer targets of the meter protocols.
#pragma once

#include "meters/LocalMeter.h"

#include <cstdint>
#include <memory>

namespace lumo::fuzz {

// A meter of one of the five generations (v.2 and v.3 to v.5 models) picked by `selector`; its
// top bit turns the reply checks off.
inline std::shared_ptr<meters::Meter> MeterFor(std::uint8_t selector)
{
    static std::shared_ptr<meters::Meter> meters[5];
    static const qint64 models[5] = {1, 10, 11, 12, 13};
    const int index = selector % 5;
    if (!meters[index]) {
        if (index < 2)
            meters[index] = meters::LocalMeterV2::Create(QStringLiteral("Fuzz"), 12345, models[index], QString(), 60);
        else
            meters[index] = meters::LocalMeterV3::Create(QStringLiteral("Fuzz"), 12345, models[index], QString(), 60);
    }
    meters[index]->IsChecksumEnabled = (selector & 0x80) == 0;
    return meters[index];
}

}  // namespace lumo::fuzz
