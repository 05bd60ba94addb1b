#include "readings/MeterFacts.h"

#include "meters/Meter.h"
#include "meters/MeterPulseSettings.h"

namespace lumo::readings::MeterFacts {

double ZoneOffsetHours(const meters::Meter& meter)
{
    return meter.GMTOffset();
}

meters::MeterPulseSettings PulseSettings(const meters::Meter& meter, int input)
{
    switch (input) {
    case 1:
        return meter.Pulse1Settings;
    case 2:
        return meter.Pulse2Settings;
    default:
        return meter.Pulse3Settings;
    }
}

qint64 PulseSubtractCount(const meters::Meter& meter, int input)
{
    switch (input) {
    case 1:
        return meter.Pulse1SubtractCount;
    case 2:
        return meter.Pulse2SubtractCount;
    default:
        return meter.Pulse3SubtractCount;
    }
}

}  // namespace lumo::readings::MeterFacts
