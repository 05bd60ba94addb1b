#pragma once

#include "core/notify/NotificationReceiver.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class LumoDatabase;
}
class QObject;

namespace lumo::events {

class DataTrigger;
struct TriggerEnvironment;

// The one way into trigger evaluation. Receives, on the main thread, every
// "Notification_Meter_SuccessReadRegularData" (readings saved by a meter) and every
// "CommsProtocolError" (relayed by meters::CommsErrorRelay whether or not a window is open), and
// hands each to the enabled triggers of that meter: the meter as its row, whatever its number
// is by the time the evaluation runs. The triggers of a meter are kept, objects and all, from one
// evaluation to the next while the database's own change count of that meter's trigger rows
// stays the same (LumoDatabase::TriggerChangeStamp), so that every writer's change is seen by
// the next reading: the Events window, an import, a meter deleted or renumbered, another file.
//
// Threads: Notify only takes a snapshot (meter row Id, the saved readings, the meter's present
// GMT offset) and queues the evaluation on the engine's own ordered lane of the storage workers,
// so the window never waits for rules, queries or actions, and notifications are handled one
// after another in the order they came. The editor's reads run on the caller's thread, its saves
// and removals on the application database's write lane.
class DataTriggerManager final : public core::NotificationReceiver {
public:
    // Registers with the notification centre. `environment` null: the application's clock,
    // history store and notification centre.
    explicit DataTriggerManager(std::shared_ptr<const TriggerEnvironment> environment = {});
    ~DataTriggerManager() override;
    DataTriggerManager(const DataTriggerManager&) = delete;
    DataTriggerManager& operator=(const DataTriggerManager&) = delete;

    // The running manager (made by start-up), or null.
    static DataTriggerManager* Instance();

    void Notify(const core::Notification& notification) override;
    // Stops taking notifications (quit); work already queued still ends.
    void Stop();

    // ---- the editor's operations ----
    qint64 TriggerCount() const;
    std::shared_ptr<DataTrigger> LoadTriggerAtIndex(qint64 index) const;
    std::shared_ptr<DataTrigger> LoadTriggerByID(qint64 id) const;
    // Stores the trigger with its rules and actions (the rows of removed ones deleted) beside the
    // window: a copy of it (DataTrigger::CopyToSave) is saved in one transaction on the
    // application database's write lane, after what was handed in before; the calling thread
    // neither writes nor waits for the lock. `done`, on the main thread unless `context` has gone,
    // tells whether it was stored (nothing of the save stays stored otherwise), and why not (the
    // engine's reason); when stored, the trigger (while it lives) has taken the row Ids the save gave
    // first (DataTrigger::AdoptSaved). Main thread.
    void SaveTriggerAsync(const std::shared_ptr<DataTrigger>& trigger,
                          std::function<void(bool stored, const QString& failure)> done = {},
                          QObject* context = nullptr) const;
    // Deletes the rows of the trigger with that row Id (its rules and actions with it) on the write
    // lane in the same way; `done` tells whether it was deleted. Main thread.
    void DeleteTriggerAsync(qint64 id, std::function<void(bool deleted)> done = {},
                            QObject* context = nullptr) const;

    // The evaluation of one notification for the meter with that row Id, as the lane runs it
    // (any thread): the triggers its rows hold now, under its number now; nothing when the row is
    // gone or being deleted.
    static void EvaluateReadings(qint64 meterId, const QList<std::shared_ptr<readings::MeterData>>& readings,
                                 double gmtOffset, const std::shared_ptr<const TriggerEnvironment>& environment);
    static void EvaluateError(qint64 meterId, qint64 error,
                              const std::shared_ptr<const TriggerEnvironment>& environment);
    // The lane of the storage workers that evaluations run on.
    static QString Lane();

private:
    static void EvaluateReadingsInTransaction(storage::LumoDatabase& db, qint64 meterId, qint64 meterNumber,
                                              const std::vector<std::shared_ptr<DataTrigger>>& triggers,
                                              const QList<std::shared_ptr<readings::MeterData>>& readings,
                                              double gmtOffset,
                                              const std::shared_ptr<const TriggerEnvironment>& environment);

    std::shared_ptr<const TriggerEnvironment> mEnvironment;
    std::atomic<bool> mStopped = false;
};

}  // namespace lumo::events
