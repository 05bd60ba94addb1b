#pragma once

#include "simulator/MeterSimulator.h"
#include "simulator/SimulatedMeter.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace lumo::meters {
class Meter;
}
namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class RecordSet;
}

namespace lumo::protocol::test {

// A meter of the program for a simulated meter's generation and number (no connection).
std::shared_ptr<meters::Meter> MakeMeter(const simulator::SimulatedMeter::Config& config);
// The model value the program uses for a simulated meter.
qint64 ModelOf(const simulator::SimulatedMeter::Config& config);

// A request frame as the meters' layouts seal it: SOH, the body (command to ETX), then the v.2
// sum byte or the two CRC characters of v.3 and later.
QByteArray Sealed(int generation, const QByteArray& body);
// Rewrites the check of a 255-byte reply after its fields were changed by hand, the way the
// meter would: v.2 sum byte, or the CRC characters of v.3 and later.
QByteArray Resealed(QByteArray frame, int generation);
// Writes ASCII text into a frame at an offset.
QByteArray WithField(QByteArray frame, int offset, const QByteArray& text);

// The frame that ends a conversation with a meter, the same for every generation.
QByteArray StopFrame();

// Waits until every TCP connection to `simulator` has ended, and so every frame sent over it has
// been received: the program writes an exchange's stop frame as it shows the result, and ends the
// connection after it. Frames over the pseudo-terminal come in order on its one line.
void WaitUntilConversationsEnded(const simulator::MeterSimulator& simulator);
// `frames` without the stop frames at its front: those of an exchange before them that came late.
QList<QByteArray> WithoutLateStops(QList<QByteArray> frames);

// Values that fit every field of the generation's frames, different from field to field and
// from seed to seed (signs, states and scales included), so that two swapped fields never read
// the same.
simulator::SimulatedReading VariedValues(int generation, std::uint32_t seed);

// Compares every field of a reading with what the simulated meter sent: its last reply to
// request A and, with `withRequestB`, its last reply to request B, whose fields win where both
// replies carry one. A field that no reply of the generation carries must hold the value of a
// new reading. Identity (number, model, firmware), the meter clock and the check are compared
// too. For a reading made from the replies alone (no earlier reading given to the parser).
void ExpectReadingMatches(const readings::MeterData& reading, const simulator::SimulatedMeter& sent,
                          bool withRequestB);
// The same comparison over the current row of a SELECT * of table "MeterData": every column
// named by the stored file format, read straight from the file.
void ExpectRowMatches(const storage::RecordSet& row, const simulator::SimulatedMeter& sent,
                      bool withRequestB);

}  // namespace lumo::protocol::test
