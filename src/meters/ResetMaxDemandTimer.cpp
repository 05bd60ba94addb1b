#include "meters/ResetMaxDemandTimer.h"

#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "meters/Meter.h"
#include "meters/MeterModel.h"

namespace lumo::meters {

ResetMaxDemandTimer::ResetMaxDemandTimer(Meter& meter) : mMeter(meter), mSeries(meter.ClockSource())
{
    QObject::connect(&mSeries, &core::RepeatTimer::Action, &mSeries, [this] { HandleSeriesAction(); });
}

void ResetMaxDemandTimer::Plan(qint64 hour)
{
    mSeries.Off();
    mDue = false;
    mRetryPending = false;
    mRetries = 0;
    // Only a v.2 or v.3 meter takes the daily reset (the others keep their own reset period).
    const auto model = MeterModel::ReturnModel(mMeter.Model());
    const bool takesReset = model && (model->Version() == 2 || mMeter.IsV3());
    if (hour < 0 || hour > 23 || !takesReset)
        return;
    mSeries.RepeatDaily(hour, 0, 0);
}

std::optional<QDateTime> ResetMaxDemandTimer::NextActionDate() const
{
    if (!mSeries.NextActionDate)
        return std::nullopt;
    return mSeries.NextActionDate->ToDateTime();
}

void ResetMaxDemandTimer::HandleSeriesAction()
{
    // A firing of the daily instant (not of a retry) starts a new day's count of retries.
    if (!mRetryPending)
        mRetries = 0;
    mRetryPending = false;
    mDue = true;
}

void ResetMaxDemandTimer::StartReset(const std::shared_ptr<core::ObserverInterface>& self)
{
    mDue = false;
    mRegistered = self;
    mMeter.SubjectInterface_RegisterObserver(self);
    mMeter.ChangeResetDemandPeriod(999, mMeter.Password());
}

void ResetMaxDemandTimer::ObserverInterface_Update(core::SubjectInterface&,
                                                   const core::Notification& notification)
{
    const bool success = notification.Is<core::Notifications::Meter_SuccessChange>();
    const bool failure = notification.Is<core::Notifications::Meter_ErrorCommunicationProtocol>();
    if (!success && !failure)
        return;
    if (mRegistered) {
        const auto registered = mRegistered;
        mRegistered.reset();
        mMeter.SubjectInterface_RemoveObserver(registered);
    }
    if (failure && mRetries < MaxRetries) {
        ++mRetries;
        mRetryPending = true;
        mSeries.TryAgainInSeconds(5);
    }
}

}  // namespace lumo::meters
