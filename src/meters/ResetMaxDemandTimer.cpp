#include "meters/ResetMaxDemandTimer.h"

#include "core/notify/NotificationNames.h"
#include "core/util/Clock.h"
#include "meters/Meter.h"
#include "meters/MeterModel.h"

namespace lumo::meters {

ResetMaxDemandTimer::ResetMaxDemandTimer(Meter& meter) : mMeter(meter) {}

void ResetMaxDemandTimer::Plan(qint64 hour)
{
    mHour = hour;
    mRetryDate.reset();
    mRetries = 0;
    // Only a v.2 or v.3 meter takes the daily reset (the others keep their own reset period).
    const auto model = MeterModel::ReturnModel(mMeter.Model());
    const bool takesReset = model && (model->Version() == 2 || mMeter.IsV3());
    if (hour < 0 || hour > 23 || !takesReset) {
        mNextActionDate.reset();
        return;
    }
    const QDateTime now = mMeter.ClockSource().Now().toLocalTime();
    QDateTime next(now.date(), QTime(int(hour), 0, 0), Qt::LocalTime);
    while (next < now)
        next = QDateTime(next.date().addDays(1), QTime(int(hour), 0, 0), Qt::LocalTime);
    mNextActionDate = next;
}

bool ResetMaxDemandTimer::IsDue(const QDateTime& now) const
{
    if (mRetryDate)
        return now >= *mRetryDate;
    return mNextActionDate && now >= *mNextActionDate;
}

void ResetMaxDemandTimer::StartReset(const std::shared_ptr<core::ObserverInterface>& self)
{
    const QDateTime now = mMeter.ClockSource().Now().toLocalTime();
    if (mRetryDate) {
        mRetryDate.reset();
    } else {
        mRetries = 0;
        // The next daily action: the chosen hour of the next day still ahead.
        QDateTime next(now.date(), QTime(int(mHour), 0, 0), Qt::LocalTime);
        while (next <= now)
            next = QDateTime(next.date().addDays(1), QTime(int(mHour), 0, 0), Qt::LocalTime);
        mNextActionDate = next;
    }
    mRegistered = self;
    mMeter.SubjectInterface_RegisterObserver(self);
    mMeter.ChangeResetDemandPeriod(999, mMeter.Password());
}

void ResetMaxDemandTimer::ObserverInterface_Update(core::SubjectInterface&, const QString& message)
{
    namespace Names = core::NotificationNames;
    const bool success = message == Names::Notification_Meter_SuccessChange;
    const bool failure = message == Names::Notification_Meter_ErrorCommunicationProtocol;
    if (!success && !failure)
        return;
    if (mRegistered) {
        const auto registered = mRegistered;
        mRegistered.reset();
        mMeter.SubjectInterface_RemoveObserver(registered);
    }
    if (failure && mRetries < MaxRetries) {
        ++mRetries;
        mRetryDate = mMeter.ClockSource().Now().addSecs(5);
    }
}

}  // namespace lumo::meters
