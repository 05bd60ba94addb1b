#include "events/DataTriggerManager.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Application.h"
#include "core/util/Date.h"
#include "core/util/StringExtensions.h"
#include "events/DataTrigger.h"
#include "events/ReadingWindows.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QSet>

#include <mutex>
#include <unordered_map>

namespace lumo::events {

namespace Names = core::NotificationNames;
using storage::LumoDatabase;

namespace {
DataTriggerManager* gInstance = nullptr;

// The triggers of each meter as last loaded for an evaluation, kept until a trigger changes: the
// objects themselves go from one evaluation to the next (their run state is what they last
// stored). Evaluations hold the database's exclusive access while they use them.
struct LoadedTriggers {
    QString file;
    quint64 openings = 0;
    quint64 generation = 0;
    std::vector<std::shared_ptr<DataTrigger>> triggers;
};
std::mutex gLoadedMutex;
std::unordered_map<qint64, LoadedTriggers> gLoaded;  // by meter number

std::vector<std::shared_ptr<DataTrigger>> LoadedTriggersOf(LumoDatabase& db, qint64 meterNumber)
{
    // Taken before the load: a change that lands meanwhile makes the next evaluation load again.
    const quint64 generation = DataTrigger::DefinitionsGeneration();
    const QString file = db.DatabaseFile();
    const quint64 openings = db.Openings();
    {
        std::lock_guard lock(gLoadedMutex);
        if (const auto found = gLoaded.find(meterNumber); found != gLoaded.end() &&
                                                          found->second.generation == generation &&
                                                          found->second.openings == openings &&
                                                          found->second.file == file)
            return found->second.triggers;
    }
    bool complete = false;
    auto triggers = DataTrigger::LoadForMeter(db, meterNumber,
                                              {DataTrigger::Rules, DataTrigger::Leak, DataTrigger::CommunicationErrors},
                                              &complete);
    std::lock_guard lock(gLoadedMutex);
    if (complete)
        gLoaded[meterNumber] = LoadedTriggers{file, openings, generation, triggers};
    else
        gLoaded.erase(meterNumber);  // a failed statement: the next evaluation reads them again
    return triggers;
}

// After a failed evaluation the objects may hold a run state their rows do not: they are read
// again from the rows.
void ForgetLoadedTriggers(qint64 meterNumber)
{
    std::lock_guard lock(gLoadedMutex);
    gLoaded.erase(meterNumber);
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
    centre.AddReceiver(this, Names::Notification_Meter_SuccessReadRegularData);
    centre.AddReceiver(this, Names::CommsProtocolError);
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
    if (const auto* read = dynamic_cast<const core::Notifications::Meter_SuccessReadRegularData*>(&notification)) {
        const qint64 number = read->MeterNumber();
        const auto meter = MeterWithNumber(number);
        if (!meter)
            return;
        const auto readings = read->MeterData<readings::MeterData>();
        const double offset = meter->GMTOffset();
        storage::StorageWorkers::RunInOrder(Lane(), [number, readings, offset, environment = mEnvironment] {
            Guarded([&] { EvaluateReadings(number, readings, offset, environment); });
        });
        return;
    }
    if (core::StringExtensions::StringEquals(notification.Name(), Names::CommsProtocolError)) {
        const qint64 number = notification.Data(0).toLongLong();
        const qint64 error = notification.Data(1).toLongLong();
        if (!MeterWithNumber(number))
            return;
        storage::StorageWorkers::RunInOrder(Lane(), [number, error, environment = mEnvironment] {
            Guarded([&] { EvaluateError(number, error, environment); });
        });
    }
}

void DataTriggerManager::EvaluateReadings(qint64 meterNumber,
                                          const QList<std::shared_ptr<readings::MeterData>>& readings,
                                          double gmtOffset, const std::shared_ptr<const TriggerEnvironment>& environment)
{
    LumoDatabase& db = *LumoDatabase::GetInstance(true);
    // One transaction for the whole notification: the reads share one snapshot and one lock, and
    // each trigger's own transaction nests in it as a savepoint, instead of a hundred triggers
    // taking and releasing the file's locks one after another. What the triggers before a failing
    // one have stored is kept, as when each committed on its own.
    storage::ExclusiveAccess access(db, QStringLiteral("DataTriggerManager.EvaluateReadings"));
    storage::TransactionScope transaction(db);
    try {
        EvaluateReadingsInTransaction(db, meterNumber, readings, gmtOffset, environment);
    } catch (...) {
        ForgetLoadedTriggers(meterNumber);
        transaction.Commit();
        throw;
    }
    transaction.Commit();
    if (db.Error())
        ForgetLoadedTriggers(meterNumber);
}

void DataTriggerManager::EvaluateReadingsInTransaction(storage::LumoDatabase& db, qint64 meterNumber,
                                                       const QList<std::shared_ptr<readings::MeterData>>& readings,
                                                       double gmtOffset,
                                                       const std::shared_ptr<const TriggerEnvironment>& environment)
{
    const auto triggers = LoadedTriggersOf(db, meterNumber);
    // Every column the rules ask about is read in one pass over each window.
    QSet<QString> columns;
    for (const auto& trigger : triggers)
        if (trigger->Enabled && trigger->TriggerType == DataTrigger::Rules)
            for (const auto& rule : trigger->Criteria)
                if (const QString column = DataTriggerCriteria::ColumnForKey(rule->Key, meterNumber); !column.isEmpty())
                    columns.insert(column);
    ReadingWindows windows(db, db.LookupMeterIDForNumber(meterNumber), columns);
    // Rules with windows of their own: the widest is read once and the others are cut from it.
    std::vector<ReadingWindows::Window> wanted;
    QSet<QString> keys;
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

void DataTriggerManager::EvaluateError(qint64 meterNumber, qint64 error,
                                       const std::shared_ptr<const TriggerEnvironment>& environment)
{
    const auto meter = MeterWithNumber(meterNumber);
    if (!meter)
        return;
    LumoDatabase& db = *LumoDatabase::GetInstance(true);
    // The same objects as the readings' evaluation, so that what one stores the other holds.
    storage::ExclusiveAccess access(db, QStringLiteral("DataTriggerManager.EvaluateError"));
    try {
        for (const auto& trigger : LoadedTriggersOf(db, meterNumber)) {
            if (!trigger->Enabled || trigger->TriggerType != DataTrigger::CommunicationErrors)
                continue;
            trigger->SetEnvironment(environment);
            trigger->ProcessError(meter, error);
        }
    } catch (...) {
        ForgetLoadedTriggers(meterNumber);
        throw;
    }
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

bool DataTriggerManager::SaveTrigger(DataTrigger& trigger) const
{
    return trigger.Save(LumoDatabase::GetInstance(true));
}

void DataTriggerManager::DeleteTrigger(const DataTrigger& trigger) const
{
    const qint64 id = trigger.PersistentObjectInterface_Id();
    if (id == 0)
        return;
    LumoDatabase& db = *LumoDatabase::GetInstance(true);
    storage::ExclusiveAccess access(db, QStringLiteral("DataTriggerManager.DeleteTrigger"));
    storage::TransactionScope transaction(db);
    db.SQLExecute(QStringLiteral("DELETE FROM DataTriggerCriteria WHERE TriggerID = ?;"), {id});
    if (db.Error()) {
        transaction.Rollback();
        return;
    }
    db.SQLExecute(QStringLiteral("DELETE FROM DataTriggers WHERE ID = ?;"), {id});
    transaction.CommitOrRollback();
    DataTrigger::DefinitionsChanged();
}

}  // namespace lumo::events
