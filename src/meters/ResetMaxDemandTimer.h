#pragma once

#include "core/data/DataObject.h"
#include "core/timers/RepeatTimer.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace lumo::meters {

class Meter;

// The daily maximum-demand reset of one meter: a daily series at the chosen hour (computer's
// local time, kept across daylight-saving changes by the core's repeat timer) with a retry 5
// seconds after a failed reset. When the series fires the reset becomes due, and the meter
// manager runs it as a job of its own, so a reset never shares a line with another conversation.
// Planned only for v.2 and v.3 meters with an hour from 0 to 23; at most MaxRetries retries a day.
// Main thread.
class ResetMaxDemandTimer final : public core::ObserverInterface {
public:
    static constexpr int MaxRetries = 120;

    explicit ResetMaxDemandTimer(Meter& meter);

    // Plans the daily action at hour:00:00 (today when still ahead, else tomorrow); -1 (or a
    // meter that takes no reset) switches it off.
    void Plan(qint64 hour);
    bool IsOn() const { return mSeries.NextActionDate.has_value(); }
    // The next instant of the series, or of a pending retry.
    std::optional<QDateTime> NextActionDate() const;
    // True from the series' (or a retry's) firing until the reset starts.
    bool IsDue() const { return mDue; }
    // One tick of the series (its own once-a-second timer calls it; tests step the clock).
    void Tick() { mSeries.Tick(); }
    // Starts the reset on the idle meter: registers as observer and asks for the reset with the
    // meter's password.
    void StartReset(const std::shared_ptr<core::ObserverInterface>& self);
    int RetryCount() const { return mRetries; }

    void ObserverInterface_Update(core::SubjectInterface& subject,
                                  const core::Notification& notification) override;

private:
    void HandleSeriesAction();

    Meter& mMeter;  // the timer lives inside its meter
    core::TryAgainTimer mSeries;
    bool mDue = false;
    bool mRetryPending = false;
    std::shared_ptr<core::ObserverInterface> mRegistered;
    int mRetries = 0;
};

}  // namespace lumo::meters
