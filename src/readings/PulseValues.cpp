#include "readings/PulseValues.h"

#include "meters/MeterPulseSettings.h"
#include "readings/MeterData.h"
#include "readings/MeterFacts.h"

#include <algorithm>
#include <cmath>

namespace lumo::readings {

PulseValues PulseValues::Compute(double count, qint64 ratio, const meters::MeterPulseSettings& settings,
                                 qint64 subtractCount)
{
    PulseValues values;
    values.Amount = settings.InputAmount(count, ratio);
    values.Converted = settings.OutputAmount(count, ratio);
    // Within 0 .. count for counts of 0 or more; worked in doubles, then cut toward zero.
    const double resettable = std::min(std::max(count - double(subtractCount), 0.0), count);
    values.ResettableCount = std::isfinite(resettable) ? qint64(std::trunc(resettable)) : 0;
    values.ResettableAmount = settings.InputAmount(double(values.ResettableCount), ratio);
    values.ResettableConverted = settings.OutputAmount(double(values.ResettableCount), ratio);
    return values;
}

PulseValues PulseValues::OfReading(const MeterData& reading, const meters::Meter& meter, int input,
                                   meters::MeterPulseSettings& settings, qint64& subtractCount)
{
    settings = MeterFacts::PulseSettings(meter, input);
    subtractCount = MeterFacts::PulseSubtractCount(meter, input);
    const double counts[] = {reading.Pulse1Count, reading.Pulse2Count, reading.Pulse3Count};
    const qint64 ratios[] = {reading.Pulse1Ratio, reading.Pulse2Ratio, reading.Pulse3Ratio};
    return Compute(counts[input - 1], ratios[input - 1], settings, subtractCount);
}

}  // namespace lumo::readings
