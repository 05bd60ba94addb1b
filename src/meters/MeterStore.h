#pragma once

#include "storage/RecordSet.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace lumo::storage {
class PersistentDatabase;
class PersistentObjectInterface;
}
namespace lumo::readings {
class MeterData;
}

namespace lumo::meters {

class Meter;
class MeterGroup;

// What meters and the meter manager need of the application database. DatabaseMeterStore is the
// program's implementation; the application installs it once the database is open.
// Failures throw core::DatabaseException unless an operation says otherwise.
class MeterStore {
public:
    virtual ~MeterStore();

    // All rows of table "Meter" / "MeterGroup", in the order the query returns them.
    virtual storage::RecordSet MeterRows() = 0;
    virtual storage::RecordSet GroupRows() = 0;
    // Insert (a new object gets its row Id) or update by Id. Main thread.
    virtual void Save(storage::PersistentObjectInterface& object) = 0;
    // Deletes the object's row by Id.
    virtual void Delete(storage::PersistentObjectInterface& object) = 0;
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Number of stored readings of the meter with that row Id. Main thread.
    virtual qint64 NumberOfReadsForMeter(qint64 meterRowId) = 0;
    // The meter's newest reading, or null.
    virtual std::shared_ptr<readings::MeterData> ReturnLatestMeterData(
        const std::shared_ptr<Meter>& meter) = 0;
    // Saves the readings off the main thread, each in its own transaction, then calls `done` once
    // on the main thread (unless `context` has gone) with ok false when any save failed.
    virtual void SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                                   std::function<void(bool ok)> done, QObject* context) = 0;
    // Removes everything stored for a deleted meter (its legacy e-mail report, its readings, its
    // chart settings, then its row); runs on a worker thread, each step on its own.
    virtual void RemoveMeterDataAsync(qint64 meterRowId) = 0;

    // The store the program installed, or null.
    static std::shared_ptr<MeterStore> Installed();
    static void Install(std::shared_ptr<MeterStore> store);
};

}  // namespace lumo::meters
