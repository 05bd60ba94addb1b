#pragma once

#include <QObject>
#include <QTimer>

namespace lumo::core {

// A repeating timer whose first tick comes 1 ms after its period is set and whose later ticks
// come at that period (the meter's read timer). Main thread.
class QuickTickTimerv2 final : public QObject {
    Q_OBJECT
public:
    explicit QuickTickTimerv2(QObject* parent = nullptr);

    // The framework period in force: 1 from a set until the first tick, then the long-term period.
    qint64 Period() const;
    // Stores the long-term period (ms), brings the next tick to 1 ms from now and starts the timer,
    // also a paused one. A long-term period of 0 or less pauses the timer after its first tick.
    void SetPeriod(qint64 milliseconds);
    void Pause();
    void Start();
    bool IsRunning() const { return mTimer.isActive(); }
    // Milliseconds until the next Action; -1 while paused. Periods above 24.8 days (the
    // framework timer's limit) are served whole.
    qint64 RemainingMilliseconds() const;

signals:
    void Action();

private:
    void Arm(qint64 milliseconds);
    void HandleTick();

    qint64 LongTermPeriod = 0;
    qint64 mFrameworkPeriod = 1;
    qint64 mLeftAfterPiece = 0;  // of a period longer than one framework timer run
    QTimer mTimer;
};

}  // namespace lumo::core
