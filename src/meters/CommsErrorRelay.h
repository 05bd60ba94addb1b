#pragma once

#include "core/notify/NotificationReceiver.h"

#include <QHash>

#include <memory>
#include <optional>

namespace lumo::readings {
class MeterLookup;
}

namespace lumo::meters {

// Takes every "Notification_Meter_ErrorCommunicationProtocol" of the running program, whatever
// window is open: relays it to the triggers as "CommsProtocolError" (the meter's number and the
// error kind) and, after a time-out of a cloud meter, lowers the number of readings its next
// cloud read asks for (1000, 500, 200, 100, 50, then 1). Installed at start-up, before any window
// registers, so it runs first; the activity log words the error afterwards and reads the count
// the read had asked for from AttemptedReads. Main thread.
class CommsErrorRelay final : public core::NotificationReceiver {
public:
    explicit CommsErrorRelay(std::weak_ptr<readings::MeterLookup> meters);
    ~CommsErrorRelay() override;

    void Notify(const core::Notification& notification) override;

    // The value after one cloud time-out of a read that asked for `before` readings.
    static qint64 LowerReadsToPull(qint64 before);
    // The readings the last timed-out cloud read of that meter asked for, before lowering.
    static std::optional<qint64> AttemptedReads(qint64 meterNumber);

private:
    std::weak_ptr<readings::MeterLookup> mMeters;
};

}  // namespace lumo::meters
