#include "events/DataTriggerManager.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Application.h"
#include "core/util/Date.h"
#include "core/util/RuntimeException.h"
#include "events/DataTrigger.h"
#include "events/ReadingWindows.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QPointer>
#include <QSet>

#include <functional>
#include <mutex>
#include <set>
#include <unordered_map>

namespace lumo::events {

namespace Names = core::NotificationNames;
using storage::LumoDatabase;

namespace {
DataTriggerManager* gInstance = nullptr;

// The triggers of each meter as last loaded for an evaluation, by the meter's row Id: the
// objects themselves go from one evaluation to the next (their run state is what they last
// stored). An entry is used only while the database's own change count of that meter's
// trigger rows (LumoDatabase::TriggerChangeStamp: the connection's opening, the schema's
// version and the count the file's SQL triggers keep) and the meter's number are what they were
// when it was kept, so that any writer's change, a cascade of a meter deleted or renumbered
// included, is seen by the next reading. It is kept only after an evaluation whose statements
// all succeeded and whose transaction committed, with the stamp read at its end (the
// evaluation's own stores counted). Evaluations hold the database's exclusive access while
// they use the objects.
struct LoadedTriggers {
    QString file;
    qint64 meterNumber = 0;
    LumoDatabase::TriggerStamp stamp;
    std::vector<std::shared_ptr<DataTrigger>> triggers;
};
std::mutex gLoadedMutex;
std::unordered_map<qint64, LoadedTriggers> gLoaded;  // by meter row Id

// One evaluation's triggers: those kept, when still current, else loaded now.
struct Evaluated {
    std::vector<std::shared_ptr<DataTrigger>> triggers;
    bool complete = false;  // every statement of the load succeeded
};

Evaluated TriggersOf(LumoDatabase& db, qint64 meterId, qint64 meterNumber)
{
    const QString file = db.DatabaseFile();
    const auto stamp = db.TriggerChangeStamp(meterNumber);
    if (stamp) {
        std::lock_guard lock(gLoadedMutex);
        if (const auto found = gLoaded.find(meterId); found != gLoaded.end() && found->second.stamp == *stamp &&
                                                      found->second.meterNumber == meterNumber &&
                                                      found->second.file == file)
            return {found->second.triggers, true};
    }
    Evaluated loaded;
    loaded.triggers = DataTrigger::LoadForMeter(
        db, meterNumber, {DataTrigger::Rules, DataTrigger::Leak, DataTrigger::CommunicationErrors}, &loaded.complete);
    return loaded;
}

void ForgetLoadedTriggers(qint64 meterId)
{
    std::lock_guard lock(gLoadedMutex);
    gLoaded.erase(meterId);
}

// Ends an evaluation inside `transaction`: commits it, and keeps the triggers for the next one
// only when everything succeeded, the transaction was the outermost (its commit is final) and
// the file still keeps its count; else they are read again from their rows next time.
void EndEvaluation(LumoDatabase& db, storage::TransactionScope& transaction, bool outermost, qint64 meterId,
                   qint64 meterNumber, Evaluated& evaluated)
{
    std::optional<LumoDatabase::TriggerStamp> stamp;
    if (evaluated.complete && outermost && !db.Error())
        stamp = db.TriggerChangeStamp(meterNumber);
    transaction.Commit();
    if (!stamp || db.Error()) {
        ForgetLoadedTriggers(meterId);
        return;
    }
    std::lock_guard lock(gLoadedMutex);
    gLoaded[meterId] = LoadedTriggers{db.DatabaseFile(), meterNumber, *stamp, std::move(evaluated.triggers)};
}

// The meter's number as its row holds it now; none when the row is gone or marks a meter being
// deleted (a negative number).
std::optional<qint64> StoredMeterNumber(LumoDatabase& db, qint64 meterId)
{
    const auto rows = db.SQLSelect(QStringLiteral("SELECT Number FROM Meter WHERE Id = ?;"), {meterId});
    if (!rows)
        throw core::DatabaseException(QStringLiteral("The meter of a trigger evaluation could not be read: ") +
                                          db.ErrorMessage(),
                                      int(db.ErrorCode()));
    if (rows->RecordCount() != 1)
        return std::nullopt;
    const qint64 number = rows->FieldAt(1).toLongLong();
    if (number < 0)
        return std::nullopt;
    return number;
}

// One evaluation of the meter's triggers by `evaluate` (given the number its row holds and its
// triggers), in one transaction under the database's exclusive access held as `holder`: the reads
// share one snapshot and one lock, and each trigger's own transaction nests in it as a savepoint.
// Nothing is evaluated for a row that is gone. On a throw the loaded triggers are forgotten and
// what the triggers before have stored is kept, as when each committed on its own.
void EvaluateInOneTransaction(
    qint64 meterId, const QString& holder,
    const std::function<void(LumoDatabase&, qint64, const std::vector<std::shared_ptr<DataTrigger>>&)>& evaluate)
{
    LumoDatabase& db = *LumoDatabase::GetInstance(true);
    storage::ExclusiveAccess access(db, holder);
    const bool outermost = !db.InTransaction();
    storage::TransactionScope transaction(db);
    const auto number = StoredMeterNumber(db, meterId);
    if (!number) {
        ForgetLoadedTriggers(meterId);
        transaction.Commit();
        return;
    }
    Evaluated evaluated = TriggersOf(db, meterId, *number);
    try {
        evaluate(db, *number, evaluated.triggers);
    } catch (...) {
        ForgetLoadedTriggers(meterId);
        transaction.Commit();
        throw;
    }
    EndEvaluation(db, transaction, outermost, meterId, *number, evaluated);
}

std::shared_ptr<meters::Meter> MeterWithNumber(qint64 number)
{
    const auto lookup = readings::InstalledMeterLookup();
    return lookup ? lookup->ReturnMeterByMeterNumber(number) : nullptr;
}

// Failures inside an evaluation end it (the remaining triggers of that notification are not
// handled) and go to the application's failure handler, as a failing receiver's would.
template <class Work>
void Guarded(Work&& work)
{
    try {
        work();
    } catch (...) {
        core::HandleFailure(std::current_exception());
    }
}
}  // namespace

DataTriggerManager::DataTriggerManager(std::shared_ptr<const TriggerEnvironment> environment)
    : mEnvironment(environment ? std::move(environment) : TriggerEnvironment::Default())
{
    auto& centre = core::NotificationCenterSingleton::NotificationManager();
    centre.AddReceiver<core::Notifications::Meter_SuccessReadRegularData,
                       core::Notifications::CommsProtocolError>(this);
    gInstance = this;
}

DataTriggerManager::~DataTriggerManager()
{
    Stop();
    if (gInstance == this)
        gInstance = nullptr;
}

DataTriggerManager* DataTriggerManager::Instance()
{
    return gInstance;
}

QString DataTriggerManager::Lane()
{
    return QStringLiteral("DataTriggers");
}

void DataTriggerManager::Stop()
{
    if (mStopped.exchange(true))
        return;
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void DataTriggerManager::Notify(const core::Notification& notification)
{
    if (mStopped)
        return;
    // The meter is taken by its row Id here: a meter renumbered, or deleted and its number given
    // to another, before the lane comes to this notification never lends its triggers to another.
    if (const auto* read = notification.As<core::Notifications::Meter_SuccessReadRegularData>()) {
        const auto meter = MeterWithNumber(read->MeterNumber());
        if (!meter)
            return;
        const qint64 meterId = meter->PersistentObjectInterface_Id();
        const auto readings = read->MeterData<readings::MeterData>();
        const double offset = meter->GMTOffset();
        storage::StorageWorkers::RunInOrder(Lane(), [meterId, readings, offset, environment = mEnvironment] {
            Guarded([&] { EvaluateReadings(meterId, readings, offset, environment); });
        });
        return;
    }
    if (const auto* failed = notification.As<core::Notifications::CommsProtocolError>()) {
        const auto meter = MeterWithNumber(failed->MeterNumber());
        if (!meter)
            return;
        const qint64 meterId = meter->PersistentObjectInterface_Id();
        const qint64 error = failed->ErrorKind();
        storage::StorageWorkers::RunInOrder(Lane(), [meterId, error, environment = mEnvironment] {
            Guarded([&] { EvaluateError(meterId, error, environment); });
        });
    }
}

void DataTriggerManager::EvaluateReadings(qint64 meterId, const QList<std::shared_ptr<readings::MeterData>>& readings,
                                          double gmtOffset, const std::shared_ptr<const TriggerEnvironment>& environment)
{
    // One transaction for the whole notification, instead of a hundred triggers taking and
    // releasing the file's locks one after another.
    EvaluateInOneTransaction(
        meterId, QStringLiteral("DataTriggerManager.EvaluateReadings"),
        [&](LumoDatabase& db, qint64 number, const std::vector<std::shared_ptr<DataTrigger>>& triggers) {
            EvaluateReadingsInTransaction(db, meterId, number, triggers, readings, gmtOffset, environment);
        });
}

void DataTriggerManager::EvaluateReadingsInTransaction(storage::LumoDatabase& db, qint64 meterId, qint64 meterNumber,
                                                       const std::vector<std::shared_ptr<DataTrigger>>& triggers,
                                                       const QList<std::shared_ptr<readings::MeterData>>& readings,
                                                       double gmtOffset,
                                                       const std::shared_ptr<const TriggerEnvironment>& environment)
{
    // Every column the rules ask about is read in one pass over each window.
    QSet<QString> columns;
    for (const auto& trigger : triggers)
        if (trigger->Enabled && trigger->TriggerType == DataTrigger::Rules)
            for (const auto& rule : trigger->Criteria)
                if (const QString column = DataTriggerCriteria::ColumnForKey(rule->Key, meterNumber); !column.isEmpty())
                    columns.insert(column);
    ReadingWindows windows(db, meterId, columns);
    // Rules with windows of their own: the widest is read once and the others are cut from it.
    std::vector<ReadingWindows::Window> wanted;
    std::set<ReadingWindows::Window::Key> keys;
    for (const auto& trigger : triggers) {
        if (!trigger->Enabled || trigger->TriggerType != DataTrigger::Rules || trigger->Criteria.empty())
            continue;
        trigger->SetEnvironment(environment);
        if (const auto window = trigger->RulesWindow()) {
            const ReadingWindows::Window each{window->first, window->second};
            keys.insert(each.CacheKey());
            wanted.push_back(each);
        }
    }
    if (keys.size() > 1)
        windows.Prefetch(wanted);
    for (const auto& trigger : triggers) {
        if (!trigger->Enabled)
            continue;
        trigger->SetEnvironment(environment);
        trigger->ProcessNotification(readings, gmtOffset, &windows);
    }
}

void DataTriggerManager::EvaluateError(qint64 meterId, qint64 error,
                                       const std::shared_ptr<const TriggerEnvironment>& environment)
{
    const auto lookup = readings::InstalledMeterLookup();
    const auto meter = lookup ? lookup->ReturnMeterById(meterId) : nullptr;
    if (!meter)
        return;
    // The same objects as the readings' evaluation, so that what one stores the other holds; in
    // one transaction, so that the count read at its end is of the rows the objects hold.
    EvaluateInOneTransaction(
        meterId, QStringLiteral("DataTriggerManager.EvaluateError"),
        [&](LumoDatabase&, qint64, const std::vector<std::shared_ptr<DataTrigger>>& triggers) {
            for (const auto& trigger : triggers) {
                if (!trigger->Enabled || trigger->TriggerType != DataTrigger::CommunicationErrors)
                    continue;
                trigger->SetEnvironment(environment);
                trigger->ProcessError(meter, error);
            }
        });
}

qint64 DataTriggerManager::TriggerCount() const
{
    const auto rows = LumoDatabase::GetInstance(true)->SQLSelect(QStringLiteral("SELECT COUNT(ID) As Num FROM DataTriggers"));
    return rows && rows->RecordCount() == 1 ? rows->IntegerValue(QStringLiteral("Num")) : 0;
}

std::shared_ptr<DataTrigger> DataTriggerManager::LoadTriggerAtIndex(qint64 index) const
{
    if (index < 0)
        return nullptr;
    LumoDatabase& db = *LumoDatabase::GetInstance(true);
    const auto rows = db.SQLSelect(QStringLiteral("SELECT ID FROM DataTriggers LIMIT ?,1;"), {index});
    if (!rows || rows->RecordCount() != 1)
        return nullptr;
    return LoadTriggerByID(rows->IntegerValue(QStringLiteral("ID")));
}

std::shared_ptr<DataTrigger> DataTriggerManager::LoadTriggerByID(qint64 id) const
{
    auto trigger = DataTrigger::Load(*LumoDatabase::GetInstance(true), id);
    if (trigger)
        trigger->SetEnvironment(mEnvironment);
    return trigger;
}

void DataTriggerManager::SaveTriggerAsync(const std::shared_ptr<DataTrigger>& trigger,
                                          std::function<void(bool stored, const QString& failure)> done,
                                          QObject* context) const
{
    if (!trigger)
        return;
    LumoDatabase* db = LumoDatabase::GetInstance(true);
    // The copy is stored; the trigger's own rules and actions, as they are now, take its row Ids.
    std::shared_ptr<DataTrigger> copy = trigger->CopyToSave();
    std::weak_ptr<DataTrigger> original = trigger;
    const std::vector<std::shared_ptr<DataTriggerCriteria>> rules = trigger->Criteria;
    const std::vector<std::shared_ptr<DataTriggerAction>> actions = trigger->Actions();
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    storage::StorageWorkers::RunInOrder(db->WriteLane(), [db, copy, original, rules, actions,
                                                          done = std::move(done), guard, guarded]() mutable {
        QString failure;
        const bool stored = copy->Save(db, &failure);
        // Posted whatever became of the context: the trigger's objects are let go of on the main
        // thread, which alone uses them.
        storage::StorageWorkers::PostToMain([stored, failure, copy = std::move(copy), original,
                                             rules = std::move(rules), actions = std::move(actions),
                                             done = std::move(done), guard, guarded] {
            if (const auto kept = original.lock(); kept && stored)
                kept->AdoptSaved(*copy, rules, actions);
            if (done && (!guarded || guard))
                done(stored, failure);
        });
    });
}

void DataTriggerManager::DeleteTriggerAsync(qint64 id, std::function<void(bool deleted)> done,
                                            QObject* context) const
{
    if (id == 0)
        return;
    LumoDatabase* db = LumoDatabase::GetInstance(true);
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    storage::StorageWorkers::RunInOrder(
        db->WriteLane(), [db, id, done = std::move(done), guard, guarded]() mutable {
            bool deleted = false;
            {
                storage::ExclusiveAccess access(*db, QStringLiteral("DataTriggerManager.DeleteTrigger"));
                storage::TransactionScope transaction(*db, storage::TransactionScope::Kind::Writing);
                db->SQLExecute(QStringLiteral("DELETE FROM DataTriggerCriteria WHERE TriggerID = ?;"), {id});
                if (db->Error()) {
                    transaction.Rollback();
                } else {
                    db->SQLExecute(QStringLiteral("DELETE FROM DataTriggers WHERE ID = ?;"), {id});
                    deleted = !db->Error();
                    transaction.CommitOrRollback();
                    deleted = deleted && !db->Error();
                }
            }
            storage::StorageWorkers::PostToMain([deleted, done = std::move(done), guard, guarded] {
                if (done && (!guarded || guard))
                    done(deleted);
            });
        });
}

}  // namespace lumo::events
