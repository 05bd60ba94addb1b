#pragma once

#include <QObject>
#include <QTimer>

namespace lumo::core {

class Clock;

// A timer measured on the program's clock, so that tests can step it: armed with a period, it
// raises Action once (single-shot) or every period (repeating) once that much monotonic time has
// passed on the clock. A framework timer looks at the clock every PollMs. Main thread.
class ClockTimer final : public QObject {
    Q_OBJECT
public:
    enum class Mode { Off, Single, Multiple };
    static constexpr int PollMs = 100;

    explicit ClockTimer(const core::Clock& clock, qint64 periodMs, QObject* parent = nullptr);

    qint64 Period() const { return mPeriodMs; }
    // Changes the period; an armed timer keeps the moment it was armed.
    void SetPeriod(qint64 milliseconds) { mPeriodMs = milliseconds; }
    Mode RunMode() const { return mMode; }
    // Arms (restarting the count) or switches off.
    void SetMode(Mode mode);
    // One look at the clock, as the poll does it.
    void Check();

signals:
    void Action();

private:
    const core::Clock& mClock;
    qint64 mPeriodMs;
    Mode mMode = Mode::Off;
    qint64 mArmedAt = 0;
    QTimer mPoll;
};

}  // namespace lumo::core
