#pragma once

#include <QtGlobal>

namespace lumo::meters {
class Meter;
class MeterPulseSettings;
}

namespace lumo::readings {

class MeterData;

// The five values of one pulse input of a reading, in the units the user chose for the input.
struct PulseValues {
    double Amount = 0;            // input unit
    double Converted = 0;         // output unit
    qint64 ResettableCount = 0;   // pulses since the user last reset the input
    double ResettableAmount = 0;  // input unit
    double ResettableConverted = 0;

    // `count` and `ratio` are the reading's; `subtractCount` is the meter's count at the last
    // reset (0 when never reset). Nothing divides: zero factors give 0.
    static PulseValues Compute(double count, qint64 ratio, const meters::MeterPulseSettings& settings,
                               qint64 subtractCount);
    // The values of pulse input `input` (1 to 3) of `reading` by `meter`'s settings of it, which
    // come back in `settings`, with the meter's count at the input's last reset in `subtractCount`.
    static PulseValues OfReading(const MeterData& reading, const meters::Meter& meter, int input,
                                 meters::MeterPulseSettings& settings, qint64& subtractCount);
};

}  // namespace lumo::readings
