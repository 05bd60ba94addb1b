#pragma once

#include "storage/RecordSet.h"

#include <QDateTime>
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

// Readings taken between two moments (their computer dates), of one meter or (number 0) of all.
struct ReadingSpan {
    qint64 meterNumber = 0;
    qint64 count = 0;
    QDateTime first;
    QDateTime last;
};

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
    // Whether any reading of the meter with that row Id is stored; one index seek. Main thread.
    virtual bool HasReadings(qint64 meterRowId) = 0;
    // The meter's newest reading, or null.
    virtual std::shared_ptr<readings::MeterData> ReturnLatestMeterData(
        const std::shared_ptr<Meter>& meter) = 0;
    // What became of readings handed to SaveReadingsAsync.
    enum class SaveOutcome {
        Saved,   // stored
        Waiting, // not stored yet: another program holds the database; kept, and saved (or not)
                 // later, when a second answer follows
        NotKept, // not stored: too many readings wait already, these are dropped
        Failed,  // not stored: the database refused them
    };
    // Saves the readings of one read off the main thread, all or none, after those handed in
    // before, then answers `done` on the main thread (unless `context` has gone): Saved, NotKept
    // or Failed once, possibly after one Waiting.
    virtual void SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                                   std::function<void(SaveOutcome outcome)> done, QObject* context) = 0;
    // At quit: readings still waiting for the database get one more try, on the calling thread;
    // returns those that stay unsaved, by meter (none unless the store keeps readings waiting).
    virtual QList<ReadingSpan> SaveWaitingReadingsNow();
    // Removes everything stored for a deleted meter (its legacy e-mail report, its readings, its
    // chart settings, then its row); runs on a worker thread, each step on its own.
    virtual void RemoveMeterDataAsync(qint64 meterRowId) = 0;

    // The store the program installed, or null.
    static std::shared_ptr<MeterStore> Installed();
    static void Install(std::shared_ptr<MeterStore> store);
};

}  // namespace lumo::meters
