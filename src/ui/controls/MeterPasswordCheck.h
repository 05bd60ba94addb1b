#pragma once

#include "core/data/DataObject.h"

#include <QString>

#include <functional>
#include <memory>

namespace lumo::meters {
class Meter;
}

namespace lumo::ui::controls {

// The rules of the meter password prompt, without a window: checks an entered password with the
// meter (Meter::VerifyPassword) as an observer of the meter, and stores it in the meter only once
// the meter has accepted it and only while the prompt is still open. Held by shared_ptr (the
// meter holds its observers so while a check runs). Main thread.
class MeterPasswordCheck final : public core::ObserverInterface,
                                 public std::enable_shared_from_this<MeterPasswordCheck> {
public:
    enum class Outcome { Accepted, CommunicationFailed, Busy };

    explicit MeterPasswordCheck(std::shared_ptr<meters::Meter> meter);
    ~MeterPasswordCheck() override;

    // Called with each outcome of a check while the prompt is open (not after Cancel).
    std::function<void(Outcome)> OnOutcome;

    // The entry's leading decimal number (none: 0) is checked with the meter.
    void Check(const QString& entry);
    // The prompt closes: the meter's password goes back to what it was; a check still under
    // way may end, but its password is never stored.
    void Cancel();
    bool IsWorking() const { return mWorking; }
    qint64 EnteredPassword() const { return mEnteredPassword; }
    qint64 OriginalPassword() const { return mOriginalPassword; }

    void ObserverInterface_Update(core::SubjectInterface& subject,
                                  const core::Notification& notification) override;

private:
    std::weak_ptr<meters::Meter> mMeter;
    qint64 mEnteredPassword = -1;
    qint64 mOriginalPassword = -1;
    bool mWorking = false;
    bool mCancelled = false;
};

}  // namespace lumo::ui::controls
