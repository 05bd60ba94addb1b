#pragma once

#include "events/actions/LeakDetector.h"

#include <QDateTime>

#include <memory>

namespace lumo::storage {
class LumoDatabase;
}

namespace lumo::events {

// The historic leak test of the Triggers page: a trigger's leak detector run quietly over the
// readings its meter stored in one detection period (by their meter date, both ends included,
// oldest first), then judged as the trigger judges at the end of a period. Any thread: it reads
// through the database's own lock and works on a detector of its own, so the trigger, its
// working copy and the pulses the trigger engine collects are never touched.
struct HistoricLeakTest {
    enum class Outcome {
        NoAccess,   // the readings could not be read
        NoReadings, // the period holds no reading of the meter
        Tested,
    };
    Outcome outcome = Outcome::NoAccess;
    // The readings fed to the detector.
    qint64 readings = 0;
    // A detector with the settings given, the period, the pulses found and its verdict (Tested).
    std::shared_ptr<LeakDetector> detector;

    static HistoricLeakTest Run(storage::LumoDatabase& database, qint64 meterId, qint64 meterNumber,
                                const LeakDetector& settings, const QDateTime& start, const QDateTime& end);
};

} // namespace lumo::events
