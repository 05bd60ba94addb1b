#include "protocol/TimeoutTimer.h"

#include "protocol/ITimeoutable.h"

#include <cmath>

namespace lumo::protocol {

TimeoutTimer::TimeoutTimer(ITimeoutable* subject, double seconds, QObject* parent)
    : QObject(parent), mSubject(subject)
{
    mTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; a time-out runs its full period.
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(static_cast<int>(std::lround(seconds * 1000.0)));
    connect(&mTimer, &QTimer::timeout, this, &TimeoutTimer::Action);
}

TimeoutTimer::~TimeoutTimer() = default;

void TimeoutTimer::Start()
{
    mTimer.start();
}

void TimeoutTimer::Stop()
{
    mTimer.stop();
}

void TimeoutTimer::Action()
{
    if (mSubject)
        mSubject->iTimeoutable_Timeout();
}

}  // namespace lumo::protocol
