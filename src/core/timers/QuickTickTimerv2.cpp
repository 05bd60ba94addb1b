#include "core/timers/QuickTickTimerv2.h"

#include "core/util/Application.h"

#include <algorithm>

namespace lumo::core {

namespace {
// The framework timer takes an int of milliseconds (24.8 days at most): longer periods run as a
// chain of pieces of a day.
constexpr qint64 kLongestPiece = 86'400'000;
}  // namespace

QuickTickTimerv2::QuickTickTimerv2(QObject* parent) : QObject(parent), mTimer(this)
{
    mTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% of its interval early or late: on a day-long piece that
    // is over an hour, so read intervals are kept precisely.
    mTimer.setTimerType(Qt::PreciseTimer);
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
    mLeftAfterPiece = 0;
}

void QuickTickTimerv2::Start()
{
    if (mFrameworkPeriod <= 0)
        return;  // a long-term period of 0 or less would spin: the timer stays paused
    Arm(mFrameworkPeriod);
}

qint64 QuickTickTimerv2::RemainingMilliseconds() const
{
    if (!mTimer.isActive())
        return -1;
    return std::max(0, mTimer.remainingTime()) + mLeftAfterPiece;
}

void QuickTickTimerv2::Arm(qint64 milliseconds)
{
    const qint64 piece = std::min(milliseconds, kLongestPiece);
    mLeftAfterPiece = milliseconds - piece;
    mTimer.start(int(piece));
}

void QuickTickTimerv2::HandleTick()
{
    if (mLeftAfterPiece > 0) {
        Arm(mLeftAfterPiece);  // a piece of a long period has passed, not the period
        return;
    }
    if (mFrameworkPeriod == 1)
        mFrameworkPeriod = LongTermPeriod;
    if (mFrameworkPeriod > 0)
        Arm(mFrameworkPeriod);
    try {
        emit Action();
    } catch (...) {
        HandleFailure(std::current_exception());  // no failure crosses the event loop
    }
}

}  // namespace lumo::core
