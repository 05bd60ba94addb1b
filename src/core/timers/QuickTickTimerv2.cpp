#include "core/timers/QuickTickTimerv2.h"

#include "core/util/Application.h"

namespace lumo::core {

QuickTickTimerv2::QuickTickTimerv2(QObject* parent) : QObject(parent), mTimer(this)
{
    connect(&mTimer, &QTimer::timeout, this, &QuickTickTimerv2::HandleTick);
    mTimer.stop();
    SetPeriod(0);
}

qint64 QuickTickTimerv2::Period() const
{
    return mFrameworkPeriod;
}

void QuickTickTimerv2::SetPeriod(qint64 milliseconds)
{
    LongTermPeriod = milliseconds;
    mFrameworkPeriod = 1;
    Start();
}

void QuickTickTimerv2::Pause()
{
    mTimer.stop();
}

void QuickTickTimerv2::Start()
{
    if (mFrameworkPeriod <= 0)
        return;  // a long-term period of 0 or less would spin: the timer stays paused
    mTimer.start(int(mFrameworkPeriod));
}

void QuickTickTimerv2::HandleTick()
{
    if (mFrameworkPeriod == 1) {
        mFrameworkPeriod = LongTermPeriod;
        if (mFrameworkPeriod > 0)
            mTimer.setInterval(int(mFrameworkPeriod));
        else
            mTimer.stop();
    }
    try {
        emit Action();
    } catch (...) {
        HandleFailure(std::current_exception());  // no failure crosses the event loop
    }
}

}  // namespace lumo::core
