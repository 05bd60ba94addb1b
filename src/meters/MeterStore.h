#pragma once

#include "core/tasks/WorkCarrier.h"
#include "storage/RecordSet.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
    // Insert (a new object gets its row Id) or update by Id, on the calling thread. For the start-up
    // steps that must have committed before the next one begins (a row's secret columns cleared
    // before the start-up backup copies the file); the window's saves use SaveAsync.
    virtual void Save(storage::PersistentObjectInterface& object) = 0;
    // What became of a save handed to SaveAsync.
    struct RowsOutcome {
        std::vector<qint64> ids; // each saved object's row Id, in the order handed in (a new row's
                                 // own); empty when nothing was kept
        QString failure;         // why nothing was kept (the engine's reason); empty when committed
        qint64 code = 0;         // the engine's code of the failure
    };
    // Writes the rows of `saves` (insert for an object without a row Id, else update by Id) and
    // then deletes the rows of `deletions`, all in one transaction on the write lane, after what
    // was handed in before and before what comes after; neither a write nor a wait for the lock
    // on the calling thread. The rows are copied before it returns, so the objects may change
    // meanwhile; it changes no object: the caller takes the new Ids from `done`, called on the main
    // thread with the outcome unless `context` has gone. Main thread.
    virtual void SaveAsync(const std::vector<const storage::PersistentObjectInterface*>& saves,
                           const std::vector<const storage::PersistentObjectInterface*>& deletions,
                           std::function<void(RowsOutcome outcome)> done, QObject* context) = 0;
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
    // or Failed once, possibly after one Waiting. The readings of a meter removed meanwhile (its
    // row gone or marked) are not stored, and count as saved.
    virtual void SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                                   std::function<void(SaveOutcome outcome)> done, QObject* context) = 0;
    // At quit: readings still waiting for the database get one more try, beside the window, after
    // what was handed in before; `told` then gets those that stay unsaved, by meter, on the main
    // thread. None: nothing waits (the store keeps no readings waiting), and `told` is not called.
    virtual core::WorkHandle
    SaveWaitingReadingsNow(std::function<void(const QList<ReadingSpan>& unsaved)> told);
    // Removes everything stored for a deleted meter, beside the window on the work carrier: first
    // its row takes the mark of a meter being deleted (number -Id; on the write lane, after what
    // was handed in before), then its legacy e-mail report, its readings (in batches), its chart
    // settings and its row go, each step on its own. A stop (a quit) or a failure leaves the row
    // marked, and the next start removes the rest. `done` on the main thread once it has ended,
    // with what it did, unless `context` has gone. Main thread.
    struct RemovalOutcome {
        bool removed = false; // nothing of the meter is left
        bool marked = false;  // its row carries the mark, so the next start goes on with it
        QString failure;      // why it did not end (the system's reason for a full disk); empty
                              // when removed or stopped
    };
    virtual core::WorkHandle RemoveMeterDataAsync(qint64 meterRowId, std::function<void(RemovalOutcome outcome)> done,
                                                  QObject* context) = 0;
    // What became of a row update.
    struct RowOutcome {
        bool committed = false;
        QString failure; // the engine's reason; empty when committed or stopped
        bool owed = false; // not committed, and the row still owes the number (UpdateMeterRowOwedAsync)
    };
    // Writes `changes` (column, value) to the meter's row in one transaction on the write lane,
    // after what was handed in before and before what comes after (the readings of other meters
    // wait meanwhile), beside the window on the work carrier; a changed number reaches its
    // readings, triggers and reports with it. The work's Cancel (or a quit) before the commit
    // leaves the row as it was. `done` on the main thread once it has ended, with what it did
    // (a commit is told as such even when a Cancel came after it), unless `context` has gone.
    // `beforeMove`, when given, runs beside the window before the transaction begins (not when
    // the work is cancelled before it has begun): what must be on the disk before the row can
    // commit. Main thread.
    virtual core::WorkHandle UpdateMeterRowAsync(qint64 meterRowId, std::vector<std::pair<QString, QVariant>> changes,
                                                 std::function<void(RowOutcome outcome)> done, QObject* context,
                                                 std::function<void()> beforeMove = {}) = 0;
    // As UpdateMeterRowAsync, for a number `owedNumber` that the meter itself has taken already:
    // first, on the write lane and whatever becomes of the work, the row is noted as owing that
    // number (a short commit of its own, kept through a quit or a kill), which the update's commit
    // clears; until then each start finishes the move (OwedMeterNumbers). The outcome's `owed`
    // tells a move left for the next start. This store's default keeps no note.
    virtual core::WorkHandle UpdateMeterRowOwedAsync(qint64 meterRowId, qint64 owedNumber,
                                                     std::vector<std::pair<QString, QVariant>> changes,
                                                     std::function<void(RowOutcome outcome)> done,
                                                     QObject* context, std::function<void()> beforeMove = {});
    // The numbers that meter rows owe (row Id, number), as an earlier run left them. Main thread,
    // at the load; none when the store keeps no notes or cannot read them.
    virtual std::vector<std::pair<qint64, qint64>> OwedMeterNumbers();
    // Before the frame that sets a meter's number `number` is sent: notes, on the write lane after
    // what was handed in before, that the meter may take it though it has not answered (a short
    // commit of its own, kept through a quit or a kill); `done` on the main thread with the
    // engine's reason (empty once committed), unless `context` has gone. The meter's answer makes
    // the note owed (UpdateMeterRowOwedAsync), a refusal clears it (ForgetUnansweredNumberAsync),
    // and one that never came leaves it for the next start (UnansweredMeterNumbers). While
    // another program holds the database's write lock the note waits for it, until a quit ends
    // the wait (a failure of its own); `waiting` (may be empty) on the main thread once the wait
    // has begun, unless `context` has gone. This store's default keeps no note and answers at once.
    virtual void NoteUnansweredNumberAsync(qint64 meterRowId, qint64 number,
                                           std::function<void(const QString& failure)> done,
                                           QObject* context, std::function<void()> waiting = {});
    // Clears that note, on the write lane, while it still waits for the answer.
    virtual void ForgetUnansweredNumberAsync(qint64 meterRowId, qint64 number);
    // The numbers sent to meters whose answer never came, as an earlier run left them (row Id,
    // number sent, number the row holds). Main thread, at the load.
    struct UnansweredNumber {
        qint64 rowId = 0;
        qint64 number = 0;
        qint64 held = 0;
    };
    virtual std::vector<UnansweredNumber> UnansweredMeterNumbers();

    // The store the program installed, or null.
    static std::shared_ptr<MeterStore> Installed();
    static void Install(std::shared_ptr<MeterStore> store);
};

}  // namespace lumo::meters
