/*
 * Implements the real clock over Qt's system time and an elapsed timer, and a hand-stepped clock
 * whose wall and monotonic readings are kept apart under one mutex.
 */
#include "core/util/Clock.h"

#include <QElapsedTimer>

namespace lumo::core {

namespace {
class SystemClock final : public Clock {
public:
    SystemClock() { mTimer.start(); }
    QDateTime Now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 MonotonicMicroseconds() const override { return mTimer.nsecsElapsed() / 1000; }

private:
    QElapsedTimer mTimer;
};
}  // namespace

Clock::~Clock() = default;

Clock& Clock::System()
{
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(QDateTime start) : mStart(start.toUTC()) {}

QDateTime ManualClock::Now() const
{
    std::lock_guard lock(mMutex);
    // The offset is in microseconds but only whole milliseconds are added, so an advance of 1500
    // shows as 1 ms; the rest stays in mWallOffset and counts towards later advances.
    return mStart.addMSecs(mWallOffset / 1000);
}

qint64 ManualClock::MonotonicMicroseconds() const
{
    std::lock_guard lock(mMutex);
    return mMonotonic;
}

void ManualClock::Advance(qint64 microseconds)
{
    std::lock_guard lock(mMutex);
    mWallOffset += microseconds;
    mMonotonic += microseconds;
}

void ManualClock::SetNow(const QDateTime& now)
{
    std::lock_guard lock(mMutex);
    mStart = now.toUTC();
    mWallOffset = 0;
}

}  // namespace lumo::core
