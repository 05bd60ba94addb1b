#pragma once

#include <QtGlobal>

#include <memory>

namespace lumo::meters {
class Meter;
}

namespace lumo::readings {

// How a reading finds the loaded meters: the application's meter manager implements this and
// installs itself at start-up (InstallMeterLookup). Until then no meter manager exists.
// Called from the main thread and from worker threads (queries, exports); an implementation
// guards its own list.
class MeterLookup {
public:
    virtual ~MeterLookup();
    // The loaded meter with that row Id in table "Meter", or null.
    virtual std::shared_ptr<meters::Meter> ReturnMeterById(qint64 rowId) const = 0;
    // The first loaded meter with that number, or null.
    virtual std::shared_ptr<meters::Meter> ReturnMeterByMeterNumber(qint64 number) const = 0;
};

// Installs (or, with null, removes) the application's meter lookup. Thread-safe.
void InstallMeterLookup(std::shared_ptr<MeterLookup> lookup);
// The installed lookup, or null while no meter manager exists. Thread-safe.
std::shared_ptr<MeterLookup> InstalledMeterLookup();

}  // namespace lumo::readings
