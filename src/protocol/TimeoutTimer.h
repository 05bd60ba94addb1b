#pragma once

#include <QObject>
#include <QTimer>

namespace lumo::protocol {

class ITimeoutable;

// The single-shot time-out of one protocol. Created off; Start arms it for the full period (a
// second Start restarts the period), Stop disarms it. Main thread only. A timer that is destroyed
// never fires.
class TimeoutTimer final : public QObject {
    Q_OBJECT
public:
    TimeoutTimer(ITimeoutable* subject, double seconds, QObject* parent = nullptr);
    ~TimeoutTimer() override;

    void Start();
    void Stop();
    bool IsActive() const { return mTimer.isActive(); }
    int PeriodMilliseconds() const { return mTimer.interval(); }

private:
    void Action();

    ITimeoutable* mSubject;
    QTimer mTimer;
};

}  // namespace lumo::protocol
