#include "ui/controls/MeterPasswordCheck.h"

#include "core/notify/Notifications.h"
#include "meters/Meter.h"

namespace lumo::ui::controls {

namespace Kinds = core::Notifications;

MeterPasswordCheck::MeterPasswordCheck(std::shared_ptr<meters::Meter> meter)
    : mMeter(meter), mOriginalPassword(meter ? meter->Password() : -1)
{
}

MeterPasswordCheck::~MeterPasswordCheck() = default;

void MeterPasswordCheck::Check(const QString& entry)
{
    auto meter = mMeter.lock();
    if (!meter || mWorking || mCancelled)
        return;
    // The leading decimal number of the entry; none gives 0. The field takes eight digits.
    qint64 value = 0;
    for (const QChar c : entry.trimmed()) {
        if (!c.isDigit() || value > 99999999)
            break;
        value = value * 10 + c.digitValue();
    }
    mEnteredPassword = value;
    mWorking = true;
    meter->SubjectInterface_RegisterObserver(shared_from_this());
    meter->VerifyPassword(mEnteredPassword);
}

void MeterPasswordCheck::Cancel()
{
    mCancelled = true;
    if (auto meter = mMeter.lock())
        meter->SetPassword(mOriginalPassword);
}

void MeterPasswordCheck::ObserverInterface_Update(core::SubjectInterface& subject,
                                                  const core::Notification& notification)
{
    // Keep this object alive until the end of the call: the meter may hold its last reference.
    const auto self = shared_from_this();
    subject.SubjectInterface_RemoveObserver(self);
    mWorking = false;
    Outcome outcome;
    if (notification.Is<Kinds::Meter_ErrorCommunicationProtocol>())
        outcome = Outcome::CommunicationFailed;
    else if (notification.Is<Kinds::Meter_Verify_Success>())
        outcome = Outcome::Accepted;
    else
        outcome = Outcome::Busy;
    if (mCancelled)
        return;  // the prompt is gone: a late success stores nothing, a late failure says nothing
    if (outcome == Outcome::Accepted) {
        if (auto meter = mMeter.lock())
            meter->SetPassword(mEnteredPassword);
    }
    if (OnOutcome)
        OnOutcome(outcome);
}

}  // namespace lumo::ui::controls
