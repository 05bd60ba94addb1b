#pragma once

#include "core/notify/NotificationReceiver.h"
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

// Counts the stop frames the program writes (it tells every frame it sends), so that a test can
// wait for them to reach the simulated meters: the program writes one as it shows an exchange's
// result, so it may still be on its way. Made before the first exchange, with the application.
class StopFramesSent final : public core::NotificationReceiver {
public:
    StopFramesSent();
    ~StopFramesSent() override;
    StopFramesSent(const StopFramesSent&) = delete;
    StopFramesSent& operator=(const StopFramesSent&) = delete;
    void Notify(const core::Notification& notification) override;
    // Waits until `simulator` has received every stop frame written so far.
    void WaitUntilReceived(const simulator::MeterSimulator& simulator) const;

private:
    int mCount = 0;
};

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
