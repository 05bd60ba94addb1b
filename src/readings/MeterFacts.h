#pragma once

#include <QtGlobal>

namespace lumo::meters {
class Meter;
class MeterPulseSettings;
}  // namespace lumo::meters

namespace lumo::readings {

// What a reading reads of its meter: the zone of the meter's clock and the settings of its
// pulse inputs 1 to 3. Called on the reading's thread; reads the meter without a lock.
namespace MeterFacts {

// The meter's offset from UTC now, in hours, daylight saving included.
double ZoneOffsetHours(const meters::Meter& meter);
// Input 1, 2 or 3.
meters::MeterPulseSettings PulseSettings(const meters::Meter& meter, int input);
qint64 PulseSubtractCount(const meters::Meter& meter, int input);

}  // namespace MeterFacts
}  // namespace lumo::readings
