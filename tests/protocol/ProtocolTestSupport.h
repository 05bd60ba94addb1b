#pragma once

#include "simulator/SimulatedMeter.h"

#include <QByteArray>

#include <memory>

namespace lumo::meters {
class Meter;
}
namespace lumo::readings {
class MeterData;
}

namespace lumo::protocol::test {

// A meter of the program for a simulated meter's generation and number (no connection).
std::shared_ptr<meters::Meter> MakeMeter(const simulator::SimulatedMeter::Config& config);
// The model value the program uses for a simulated meter.
qint64 ModelOf(const simulator::SimulatedMeter::Config& config);

// Rewrites the check of a 255-byte reply after its fields were changed by hand, the way the
// meter would: v.2 sum byte, or the CRC characters of v.3 and later.
QByteArray Resealed(QByteArray frame, int generation);
// Writes ASCII text into a frame at an offset.
QByteArray WithField(QByteArray frame, int offset, const QByteArray& text);

// Field-by-field comparison of a parsed reading with what the simulator sent.
void ExpectReadingMatches(const readings::MeterData& reading, const simulator::SimulatedReading& sent,
                          int generation, bool withRequestB);

}  // namespace lumo::protocol::test
