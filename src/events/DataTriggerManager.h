#pragma once

#include "core/notify/NotificationReceiver.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class LumoDatabase;
}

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
// after another in the order they came. The editor's table operations run on the caller's thread.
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
    // False when a row could not be written (nothing of the save stays stored then).
    bool SaveTrigger(DataTrigger& trigger) const;
    void DeleteTrigger(const DataTrigger& trigger) const;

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
