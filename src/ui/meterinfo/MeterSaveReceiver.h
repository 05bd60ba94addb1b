#pragma once

#include "core/notify/NotificationReceiver.h"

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
// The program registers one receiver at start-up (ProgramWiring); a main window with receivers
// of its own calls StoreAdded and StoreEdited instead of registering a second one.
class MeterSaveReceiver final : public core::NotificationReceiver {
public:
    explicit MeterSaveReceiver(std::weak_ptr<meters::MeterManager> manager);
    ~MeterSaveReceiver() override;
    void Notify(const core::Notification& notification) override;

    static void StoreAdded(meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter);
    static void StoreEdited(meters::MeterManager& manager, storage::LumoDatabase* database,
                            const std::shared_ptr<meters::Meter>& edited, const std::shared_ptr<meters::Meter>& replacement);

private:
    std::weak_ptr<meters::MeterManager> mManager;
};

}  // namespace lumo::ui::meterinfo
