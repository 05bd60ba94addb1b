/*
 * Runs a private copy of a leak detector over the stored readings of one period and returns it
 * with its verdict and the count of readings.
 */
#include "events/actions/HistoricLeakTest.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

namespace lumo::events {

HistoricLeakTest HistoricLeakTest::Run(storage::LumoDatabase& database, qint64 meterId, qint64 meterNumber,
                                       const LeakDetector& settings, const QDateTime& start,
                                       const QDateTime& end)
{
    HistoricLeakTest test;
    auto rows = database.ReturnReadingsForMeter(meterId, start, end, true, false);
    if (!rows)
        return test;
    test.detector = std::make_shared<LeakDetector>(settings);
    // The copy starts out with the next active period, which would reject the readings of the
    // period tested.
    test.detector->Initialise(start, end);
    if (rows->CurrentItem()) {
        for (const auto& reading : readings::MeterData::ReadingsFromRecordSet(*rows->CurrentItem())) {
            test.detector->Accumulate(*reading, true);
            ++test.readings;
        }
    }
    if (test.readings == 0) {
        test.outcome = Outcome::NoReadings;
        return test;
    }
    // The verdict stays in the detector; the true keeps notifications from being posted.
    test.detector->LeakDetected(meterNumber, true);
    test.outcome = Outcome::Tested;
    return test;
}

} // namespace lumo::events
