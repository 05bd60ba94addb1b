#include "meters/DatabaseMeterStore.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterGroup.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentObjectIterator.h"
#include "storage/SaveWaits.h"
#include "storage/StorageWorkers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <atomic>
#include <mutex>

namespace lumo::meters {

DatabaseMeterStore::DatabaseMeterStore(storage::LumoDatabase& database, qint64 maximumWaiting)
    : mDatabase(database), mSaves(std::make_unique<ReadingSaveQueue>(database, maximumWaiting))
{
}

DatabaseMeterStore::~DatabaseMeterStore() = default;

void DatabaseMeterStore::Check(const QString& what)
{
    if (mDatabase.Error())
        throw core::DatabaseException(what + QStringLiteral(": ") + mDatabase.ErrorMessage(),
                                      int(mDatabase.ErrorCode()));
}

namespace {
storage::RecordSet AllRows(storage::LumoDatabase& database, const QString& table)
{
    storage::RecordSetPtr rows =
        database.SQLSelect(QStringLiteral("SELECT * FROM ") + storage::PersistentDatabase::QuoteIdentifier(table));
    return rows ? *rows : storage::RecordSet();
}

// The stop of a work that a step before its body (on its lane) also follows: not asked until the
// start has handed the work over (Follow), then as the work is. Any thread.
class StopOfWork final : public core::WorkStop {
public:
    void Follow(const core::WorkHandle& work)
    {
        std::lock_guard lock(mMutex);
        mWork = work;
    }
    bool IsCancelled() const override
    {
        std::lock_guard lock(mMutex);
        return mWork.IsValid() && mWork.IsCancelled();
    }
    // The step has no statement to interrupt: its lock waits ask IsCancelled.
    bool SetInterrupt(std::function<void()>) const override { return !IsCancelled(); }

private:
    mutable std::mutex mMutex;
    core::WorkHandle mWork;
};

// A meter's removal waits for the write lock that another program holds: logged, and told in the
// activity list as a save of readings that waits is. Any thread.
void TellRemovalWaits()
{
    qWarning().noquote() << "Removing a meter waits: another program holds the database's write lock";
    storage::StorageWorkers::PostToMain([] {
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::Meter_RemovalWaits>());
    });
}
}  // namespace

storage::RecordSet DatabaseMeterStore::MeterRows()
{
    storage::ExclusiveAccess access(mDatabase, QStringLiteral("MeterManager.Constructor"));
    storage::RecordSet rows = AllRows(mDatabase, QStringLiteral("Meter"));
    Check(QStringLiteral("Loading the meters"));
    return rows;
}

storage::RecordSet DatabaseMeterStore::GroupRows()
{
    storage::ExclusiveAccess access(mDatabase, QStringLiteral("MeterManager.Constructor"));
    storage::RecordSet rows = AllRows(mDatabase, QStringLiteral("MeterGroup"));
    Check(QStringLiteral("Loading the meter groups"));
    return rows;
}

void DatabaseMeterStore::Save(storage::PersistentObjectInterface& object)
{
    const qint64 idBefore = object.PersistentObjectInterface_Id();
    mDatabase.SavePersistentObject(&object);
    if (mDatabase.Error()) {
        if (idBefore == 0)
            object.SetPersistentObjectInterface_Id(0);
        Check(QStringLiteral("Saving ") + object.PersistentObjectInterface_TableName());
    }
}

namespace {

// An object's row as it is when handed to SaveAsync, taken on the main thread, which the write lane
// saves in the object's place: the columns of an insert, and those an update assigns.
class RowCopy final : public storage::PersistentObjectInterface {
public:
    explicit RowCopy(const storage::PersistentObjectInterface& object)
        : mTable(object.PersistentObjectInterface_TableName()), mId(object.PersistentObjectInterface_Id()),
          mInsert(object.ToDatabaseRecord())
    {
        storage::RecordSet assigned;
        assigned.Edit();
        object.PersistentObjectInterface_UpdateRecordSet(assigned);
        mUpdate = assigned.Changes();
    }

    storage::DatabaseRecord ToDatabaseRecord() const override { return mInsert; }
    void FromRecordSet(const storage::RecordSet&) override {}
    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return mTable; }
    // A column that already holds the value is not assigned: a meter's number is written only when
    // it changes (its readings, triggers and reports refer to it), as the meter's own update does.
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& row) const override
    {
        for (const auto& [name, value] : mUpdate) {
            const QVariant held = row.HasColumn(name) ? row.Field(name) : QVariant();
            if (held.isNull() || value.isNull() || held != value)
                row.SetField(name, value);
        }
    }

private:
    QString mTable;
    qint64 mId;
    storage::DatabaseRecord mInsert;
    std::vector<std::pair<QString, QVariant>> mUpdate;
};

} // namespace

void DatabaseMeterStore::SaveAsync(const std::vector<const storage::PersistentObjectInterface*>& saves,
                                   const std::vector<const storage::PersistentObjectInterface*>& deletions,
                                   std::function<void(RowsOutcome outcome)> done, QObject* context)
{
    std::vector<RowCopy> rows;
    for (const auto* object : saves)
        if (object)
            rows.emplace_back(*object);
    std::vector<RowCopy> gone;
    for (const auto* object : deletions)
        if (object)
            gone.emplace_back(*object);
    storage::LumoDatabase* database = &mDatabase;
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    storage::StorageWorkers::RunInOrder(
        database->WriteLane(), [database, rows = std::move(rows), gone = std::move(gone),
                                done = std::move(done), guard, guarded]() mutable {
            RowsOutcome outcome;
            const auto failed = [&] {
                if (!database->Error())
                    return false;
                outcome.failure = database->ErrorMessage();
                outcome.code = database->ErrorCode();
                return true;
            };
            {
                storage::ExclusiveAccess access(*database, QStringLiteral("DatabaseMeterStore.SaveAsync"));
                storage::TransactionScope transaction(*database, storage::TransactionScope::Kind::Writing);
                bool ok = !failed();
                for (auto& row : rows) {
                    if (!ok)
                        break;
                    database->SavePersistentObject(&row);
                    ok = !failed();
                    outcome.ids.push_back(row.PersistentObjectInterface_Id());
                }
                for (auto& row : gone) {
                    if (!ok)
                        break;
                    database->DeletePersistentObject(row, false);
                    ok = !failed();
                }
                if (ok) {
                    transaction.Commit();
                    ok = !failed();
                } else {
                    transaction.Rollback();
                }
                if (!ok) {
                    outcome.ids.clear();
                    if (outcome.failure.isEmpty())
                        outcome.failure = QStringLiteral("The database refused the change.");
                }
            }
            // Posted even when the context has gone: what `done` holds (meters, with their timers)
            // is let go of on the main thread.
            storage::StorageWorkers::PostToMain(
                [done = std::move(done), outcome = std::move(outcome), guard, guarded] {
                    if (!guarded || guard)
                        done(outcome);
                });
        });
}

bool DatabaseMeterStore::HasReadings(qint64 meterRowId)
{
    const bool has = mDatabase.HasReadsForMeter(meterRowId);
    Check(QStringLiteral("Looking for readings"));
    return has;
}

std::shared_ptr<readings::MeterData> DatabaseMeterStore::ReturnLatestMeterData(const std::shared_ptr<Meter>& meter)
{
    // A reading that waits to be stored is newer than any stored one: the next reading's
    // differences are taken from it.
    if (auto waiting = mSaves->NewestWaiting(meter->PersistentObjectInterface_Id()))
        return waiting;
    storage::RecordSetPtr rows = mDatabase.ReturnLatestMeterData(meter->PersistentObjectInterface_Id());
    if (!rows || rows->RecordCount() == 0)
        return nullptr;
    rows->MoveFirst();
    auto reading = std::make_shared<readings::MeterData>();
    reading->GetFromRecordSet(*rows, meter);
    return reading;
}

void DatabaseMeterStore::SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                                           std::function<void(SaveOutcome outcome)> done, QObject* context)
{
    mSaves->Save(std::move(readings), std::move(done), context);
}

core::WorkHandle
DatabaseMeterStore::SaveWaitingReadingsNow(std::function<void(const QList<ReadingSpan>&)> told)
{
    return mSaves->SaveWaitingNow(std::move(told));
}

core::WorkHandle DatabaseMeterStore::RemoveMeterDataAsync(qint64 meterRowId,
                                                          std::function<void(RemovalOutcome outcome)> done,
                                                          QObject* context)
{
    storage::LumoDatabase* database = &mDatabase;
    // Written on the write lane and by the work before it returns, read on the main thread after
    // it has ended.
    auto outcome = std::make_shared<RemovalOutcome>();
    // The work's stop as the mark sees it: the mark runs before the work's body, so it follows the
    // work once the start has handed it over.
    auto stop = std::make_shared<StopOfWork>();
    // The mark first, on the write lane and whatever becomes of the work (a quit that comes before
    // the work began still lets the lane make it): from then on the meter is gone, at the next
    // start too. Its readings keep their number and go by the row Id. The mark waits for as long
    // as another program holds the write lock, the user told, until a quit ends the wait: the
    // meter then keeps its row unmarked. The rest then runs on the carrier's own threads, beside
    // the lane (the readings go in batches that let the saves of other meters through).
    const core::WorkLane afterTheMark = [lane = database->WriteLane(), database, meterRowId, outcome,
                                         stop](std::function<void()> run) {
        storage::StorageWorkers::RunInOrder(
            lane, [database, meterRowId, outcome, stop, run = std::move(run)]() mutable {
                bool stopped = false;
                outcome->failure = database->MarkMeterDeleted(meterRowId, *stop, TellRemovalWaits, &stopped);
                outcome->marked = outcome->failure.isEmpty() && !stopped;
                core::WorkCarrier::RunOnCarrier(std::move(run));
            });
    };
    const auto work = core::WorkCarrier::StartOn<void>(
        QStringLiteral("Removing a meter"), afterTheMark,
        [database, meterRowId, outcome](core::WorkControl& control) {
            const auto fail = [&outcome](const QString& failure) {
                outcome->failure = failure;
                throw core::DatabaseException(QStringLiteral("Removing the meter: ") + failure);
            };
            if (!outcome->marked) {
                if (outcome->failure.isEmpty())
                    return; // the wait for the lock was ended by a stop: nothing was marked
                fail(outcome->failure);
            }
            if (control.IsCancelled())
                return;
            if (storage::RecordSetPtr report = database->ReturnSMTPReport(meterRowId))
                database->SQLExecute(QStringLiteral("DELETE FROM SMTPReport WHERE Id = ?"),
                                     {report->IntegerValue(QStringLiteral("Id"))});
            QString failure;
            if (!database->DeleteMeterData(meterRowId, control, &failure)) {
                // Stopped, or failed: the rest at the next start.
                if (!failure.isEmpty() && !control.IsCancelled())
                    fail(failure);
                return;
            }
            database->DeleteMeterChartSettings(meterRowId);
            const storage::LumoDatabase::RowUpdate row = database->DeleteMarkedMeterRow(meterRowId, control);
            if (!row.failure.isEmpty())
                fail(row.failure);
            outcome->removed = row.committed;
        });
    stop->Follow(work);
    work.WhenEnded(context, [outcome, done = std::move(done)] {
        if (done)
            done(*outcome);
    });
    return work;
}

core::WorkHandle DatabaseMeterStore::UpdateMeterRowAsync(qint64 meterRowId,
                                                         std::vector<std::pair<QString, QVariant>> changes,
                                                         std::function<void(RowOutcome outcome)> done,
                                                         QObject* context, std::function<void()> beforeMove)
{
    return UpdateRow(meterRowId, std::nullopt, std::move(changes), std::move(done), context, std::move(beforeMove));
}

core::WorkHandle
DatabaseMeterStore::UpdateMeterRowOwedAsync(qint64 meterRowId, qint64 owedNumber,
                                            std::vector<std::pair<QString, QVariant>> changes,
                                            std::function<void(RowOutcome outcome)> done, QObject* context,
                                            std::function<void()> beforeMove)
{
    return UpdateRow(meterRowId, owedNumber, std::move(changes), std::move(done), context, std::move(beforeMove));
}

std::vector<std::pair<qint64, qint64>> DatabaseMeterStore::OwedMeterNumbers()
{
    storage::ExclusiveAccess access(mDatabase, QStringLiteral("MeterManager.Constructor"));
    return mDatabase.OwedMeterNumbers();
}

void DatabaseMeterStore::NoteUnansweredNumberAsync(qint64 meterRowId, qint64 number,
                                                   std::function<void(const QString& failure)> done,
                                                   QObject* context, std::function<void()> waiting)
{
    storage::LumoDatabase* database = &mDatabase;
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    // A work of the carrier on the write lane, so that a quit ends its wait for another program's
    // lock (nothing is then noted, and nothing sent).
    const auto work = core::WorkCarrier::StartOn<QString>(
        QStringLiteral("Noting a meter's new number"), storage::StorageWorkers::InOrder(database->WriteLane()),
        [database, meterRowId, number, guard, guarded, waiting = std::move(waiting)](core::WorkControl& control) {
            return database->MarkMeterNumberUnanswered(meterRowId, number, control, [guard, guarded, waiting] {
                qWarning().noquote()
                    << "Noting a meter's new number waits: another program holds the database's write lock";
                storage::StorageWorkers::PostToMain([guard, guarded, waiting] {
                    if (waiting && (!guarded || guard))
                        waiting();
                });
            });
        });
    work.WhenEnded(guarded ? context : QCoreApplication::instance(), [work, done = std::move(done)] {
        if (!done)
            return;
        if (work.Succeeded())
            done(work.Result());
        else
            done(work.Failure().isEmpty() ? QStringLiteral("Vantrel Lumo quit while the note waited for the database.")
                                          : work.Failure());
    });
}

void DatabaseMeterStore::ForgetUnansweredNumberAsync(qint64 meterRowId, qint64 number)
{
    storage::LumoDatabase* database = &mDatabase;
    storage::StorageWorkers::RunInOrder(database->WriteLane(), [database, meterRowId, number] {
        const QString failure = database->ForgetUnansweredMeterNumber(meterRowId, number);
        if (!failure.isEmpty())
            qWarning().noquote() << QStringLiteral("The note of the meter's number could not be cleared:")
                                 << failure;
    });
}

std::vector<MeterStore::UnansweredNumber> DatabaseMeterStore::UnansweredMeterNumbers()
{
    storage::ExclusiveAccess access(mDatabase, QStringLiteral("MeterManager.Constructor"));
    std::vector<UnansweredNumber> numbers;
    for (const auto& note : mDatabase.UnansweredMeterNumbers())
        numbers.push_back({note.rowId, note.number, note.held});
    return numbers;
}

core::WorkHandle DatabaseMeterStore::UpdateRow(qint64 meterRowId, std::optional<qint64> owedNumber,
                                               std::vector<std::pair<QString, QVariant>> changes,
                                               std::function<void(RowOutcome outcome)> done, QObject* context,
                                               std::function<void()> beforeMove)
{
    storage::LumoDatabase* database = &mDatabase;
    // Written on the write lane and by the work before it returns, read on the main thread after
    // it has ended.
    auto outcome = std::make_shared<RowOutcome>();
    // On the write lane, in order with the saves of readings: those handed in meanwhile are
    // stored after it, under the new number. An owed number is noted first, on the lane and
    // whatever becomes of the work (a quit before the work began still lets the lane note it).
    core::WorkLane lane = storage::StorageWorkers::InOrder(database->WriteLane());
    if (owedNumber) {
        lane = [lane = database->WriteLane(), database, meterRowId, number = *owedNumber,
                outcome](std::function<void()> run) {
            storage::StorageWorkers::RunInOrder(
                lane, [database, meterRowId, number, outcome, run = std::move(run)]() mutable {
                    const QString failure = database->MarkMeterNumberOwed(meterRowId, number);
                    outcome->owed = failure.isEmpty();
                    if (!failure.isEmpty())
                        qWarning().noquote()
                            << QStringLiteral("The meter's new number could not be noted:") << failure;
                    run();
                });
        };
    }
    const auto work = core::WorkCarrier::StartOn<void>(
        QStringLiteral("Renumbering a meter"), lane,
        [database, meterRowId, changes = std::move(changes), outcome,
         beforeMove = std::move(beforeMove)](core::WorkControl& control) {
            control.SetRange(0, 0);
            // The lane is the move's from its first step: while what comes before the row's
            // change (the enabled state's save, which waits for the disk) holds it, the other
            // meters' readings wait as they wait for the move, and their meters are read on.
            const storage::OwnWriteHold hold;
            if (beforeMove)
                beforeMove();
            const storage::LumoDatabase::RowUpdate update = database->UpdateMeterRow(meterRowId, changes, control);
            outcome->committed = update.committed;
            outcome->failure = update.failure;
            if (update.committed)
                outcome->owed = false;
        });
    work.WhenEnded(context, [outcome, done = std::move(done)] {
        if (done)
            done(*outcome);
    });
    return work;
}

}  // namespace lumo::meters
