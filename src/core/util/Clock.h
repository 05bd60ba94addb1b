#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <atomic>
#include <mutex>

namespace lumo::core {

// The one source of time. Classes that need the time take a Clock so that tests can step it.
// Safe to call from any thread.
class Clock {
public:
    virtual ~Clock();
    // The wall time, in UTC.
    virtual QDateTime Now() const = 0;
    // A steady count of microseconds since an arbitrary start; never goes back.
    virtual qint64 MonotonicMicroseconds() const = 0;

    // The clock of the real world.
    static Clock& System();
};

// A clock that moves only when told: for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));

    QDateTime Now() const override;
    qint64 MonotonicMicroseconds() const override;

    void Advance(qint64 microseconds);
    void AdvanceSeconds(double seconds) { Advance(qint64(seconds * 1'000'000)); }
    void SetNow(const QDateTime& now);  // moves wall time only

private:
    mutable std::mutex mMutex;
    QDateTime mStart;
    qint64 mWallOffset = 0;
    qint64 mMonotonic = 0;
};

}  // namespace lumo::core
