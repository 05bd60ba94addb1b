#pragma once

#include "core/notify/NotificationReceiver.h"

#include <QtGlobal>

#include <memory>

namespace lumo::meters {
class Meter;
class MeterManager;
}
namespace lumo::storage {
class LumoDatabase;
}

namespace lumo::ui::meterinfo {

// Stores what the meter settings window hands over: each meter of "Notification_Meter_Added",
// and the new meter of "Notification_Meter_Edited" (edited meter, new meter) in place of the
// edited one. A changed number keeps the meter's row and its readings: the row is updated under
// its Id and the readings are moved to the new number in one transaction. Main thread.
//
// Where the main window stores the meters itself (its own receivers), the program registers this
// receiver with storeMeters false: it then only moves a renumbered meter's readings to the new
// number (the main window keeps the row under its Id).
class MeterSaveReceiver final : public core::NotificationReceiver {
public:
    explicit MeterSaveReceiver(std::weak_ptr<meters::MeterManager> manager, bool storeMeters = true);
    ~MeterSaveReceiver() override;
    void Notify(const core::Notification& notification) override;

    static void StoreAdded(meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter);
    static void StoreEdited(meters::MeterManager& manager, storage::LumoDatabase* database,
                            const std::shared_ptr<meters::Meter>& edited, const std::shared_ptr<meters::Meter>& replacement);

    // Stores a meter whose number changed under its row Id, its readings following the new
    // number, all or nothing (nothing is deleted). Throws when the readings could not follow.
    static void StoreWithReadings(meters::MeterManager& manager, storage::LumoDatabase* database,
                                  const std::shared_ptr<meters::Meter>& meter);

private:
    // Moves the readings of the meter with that row Id to its new number.
    static void MoveReadings(storage::LumoDatabase& database, qint64 rowId, qint64 newNumber);
    std::weak_ptr<meters::MeterManager> mManager;
    bool mStoreMeters;
};

}  // namespace lumo::ui::meterinfo
