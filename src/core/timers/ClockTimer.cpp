/*
 * Raises Action by polling the monotonic clock: SetMode records the arming moment and starts the
 * poll, and Check compares the elapsed microseconds with the period.
 */
#include "core/timers/ClockTimer.h"

#include "core/util/Clock.h"

namespace lumo::core {

ClockTimer::ClockTimer(const core::Clock& clock, qint64 periodMs, QObject* parent)
    : QObject(parent), mClock(clock), mPeriodMs(periodMs)
{
    mPoll.setInterval(PollMs);
    connect(&mPoll, &QTimer::timeout, this, &ClockTimer::Check);
}

void ClockTimer::SetMode(Mode mode)
{
    mMode = mode;
    mArmedAt = mClock.MonotonicMicroseconds();
    if (mode == Mode::Off)
        mPoll.stop();
    else
        mPoll.start();
}

void ClockTimer::Check()
{
    if (mMode == Mode::Off)
        return;
    const qint64 now = mClock.MonotonicMicroseconds();
    if (now - mArmedAt < mPeriodMs * 1000)
        return;
    if (mMode == Mode::Single) {
        mMode = Mode::Off;
        mPoll.stop();
    } else {
        // Counts anew from this poll, not from the due moment: with a 250 ms period, Action comes
        // about every 300 ms.
        mArmedAt = now;
    }
    emit Action();
}

}  // namespace lumo::core
