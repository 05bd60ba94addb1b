#pragma once

#include "core/data/DataObject.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace lumo::meters {

class Meter;

// The daily maximum-demand reset of one meter. It plans the next action (the chosen hour,
// computer's local time) and a retry 5 seconds after a failed reset; the meter manager runs the
// reset as a job of its own when IsDue, so a reset never shares a line with another conversation.
// Planned only for v.2 and v.3 meters with an hour from 0 to 23; at most MaxRetries retries a day.
// Main thread.
class ResetMaxDemandTimer final : public core::ObserverInterface {
public:
    static constexpr int MaxRetries = 120;

    explicit ResetMaxDemandTimer(Meter& meter);

    // Plans the daily action at hour:00:00 (today when still ahead, else tomorrow); -1 (or a
    // meter that takes no reset) switches it off.
    void Plan(qint64 hour);
    bool IsOn() const { return mNextActionDate.has_value(); }
    std::optional<QDateTime> NextActionDate() const { return mNextActionDate; }
    // True when the next action (or a retry) is due at `now`.
    bool IsDue(const QDateTime& now) const;
    // Starts the reset on the idle meter: registers as observer and asks for the reset with the
    // meter's password. The daily plan moves on to the next day.
    void StartReset(const std::shared_ptr<core::ObserverInterface>& self);
    int RetryCount() const { return mRetries; }

    void ObserverInterface_Update(core::SubjectInterface& subject, const QString& message) override;

private:
    Meter& mMeter;  // the timer lives inside its meter
    qint64 mHour = -1;
    std::optional<QDateTime> mNextActionDate;
    std::optional<QDateTime> mRetryDate;
    std::shared_ptr<core::ObserverInterface> mRegistered;
    int mRetries = 0;
};

}  // namespace lumo::meters
