#pragma once

#include "core/notify/NotificationReceiver.h"

#include <memory>

namespace lumo::meters {
class Meter;
class MeterManager;
}

namespace lumo::ui::meterinfo {

// Stores what the meter settings window hands over: each meter of "Notification_Meter_Added",
// and the new meter of "Notification_Meter_Edited" (edited meter, new meter) in place of the
// edited one, under its row Id. A stored meter's new number has reached its row and readings
// before the window hands it over (RenumberUnderSheet), so storing it rewrites no reading. Main
// thread.
class MeterSaveReceiver final : public core::NotificationReceiver {
public:
    explicit MeterSaveReceiver(std::weak_ptr<meters::MeterManager> manager);
    ~MeterSaveReceiver() override;
    void Notify(const core::Notification& notification) override;

    static void StoreAdded(meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& meter);
    static void StoreEdited(meters::MeterManager& manager, const std::shared_ptr<meters::Meter>& edited,
                            const std::shared_ptr<meters::Meter>& replacement);

private:
    std::weak_ptr<meters::MeterManager> mManager;
};

}  // namespace lumo::ui::meterinfo
