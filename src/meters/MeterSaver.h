#pragma once

#include "core/notify/NotificationReceiver.h"

#include <memory>

namespace lumo::meters {

class MeterManager;

// Stores what the meter settings window hands over, whatever window is open: each meter of
// "Notification_Meter_Added", and the edited meter of "Notification_Meter_Edited" (the meter the
// window was opened for, the meter it made of it), which takes the row of the one it replaces,
// under its row Id. A stored meter's new number has reached its row and readings before the window
// hands it over (RenumberUnderSheet), so storing it rewrites no reading. Installed at start-up,
// before any window registers. The rows are stored on the write lane (MeterManager::SaveMeter):
// a new meter is listed once its row is stored, and each store's end is told to the receiver the
// notification carries (the window that handed the meter over), a refusal without one to the user.
// Main thread.
class MeterSaver final : public core::NotificationReceiver {
public:
    explicit MeterSaver(std::weak_ptr<MeterManager> manager);
    ~MeterSaver() override;

    void Notify(const core::Notification& notification) override;

private:
    std::weak_ptr<MeterManager> mManager;
};

}  // namespace lumo::meters
