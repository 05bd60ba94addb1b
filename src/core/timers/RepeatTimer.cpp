/*
 * Keeps one next instant and, once a second, moves it to the first instant of the series at or
 * after now, firing when its fields equal the present ones. The Repeat calls fill that instant
 * through Schedule, Off drops it, and a firing passes through the virtual HandleAction.
 * TryAgainTimer lends the same NextActionDate to a retry and puts the series' instant back when
 * the retry fires. With ActionUponWaking set, an instant already past is what fires instead.
 */
#include "core/timers/RepeatTimer.h"

#include "core/util/Application.h"

namespace lumo::core {

RepeatTimer::RepeatTimer(const Clock& clock, QObject* parent) : QObject(parent), mClock(clock), mTimer(this)
{
    mTimer.setInterval(1000);
    connect(&mTimer, &QTimer::timeout, this, [this] {
        try {
            Tick();
        } catch (...) {
            // Stops what a slot of Action throws from reaching the event loop; a direct call of
            // Tick() passes it on to its caller.
            HandleFailure(std::current_exception());
        }
    });
}

Date RepeatTimer::Now() const
{
    return Date::Now(mClock, true);
}

void RepeatTimer::Off()
{
    mRepeatFrequency = RepeatFrequency::None;
    NextActionDate.reset();
    mTimer.stop();
}

void RepeatTimer::StepDate(Date& date, int direction) const
{
    // Fields are pushed out of range and left to carry: a weekly step from day 29 sets day 36.
    switch (mRepeatFrequency) {
    case RepeatFrequency::Minutely:
        date.SetMinute(date.Minute() + direction);
        break;
    case RepeatFrequency::Hourly:
        date.SetHour(date.Hour() + direction);
        break;
    case RepeatFrequency::Weekly:
        date.SetDay(date.Day() + 7 * direction);
        break;
    case RepeatFrequency::Daily:
        date.SetDay(date.Day() + direction);
        break;
    case RepeatFrequency::Monthly:
        date.SetMonth(date.Month() + direction);
        break;
    case RepeatFrequency::None:
        break;
    }
}

void RepeatTimer::Schedule(RepeatFrequency frequency, qint64 day, qint64 hour, qint64 minute, qint64 second,
                           bool setDay, bool setHour, bool setMinute)
{
    mRepeatFrequency = frequency;
    const Date now = Now();
    Date next = now;
    if (setDay)
        next.SetDay(day);
    if (setHour)
        next.SetHour(hour);
    if (setMinute)
        next.SetMinute(minute);
    next.SetSecond(second);
    // The chosen fields may lie in the past: a weekly series for day 3, set on the 15th, steps 3,
    // 10, 17. An instant equal to now stays.
    while (next < now)
        StepDate(next, 1);
    NextActionDate = next;
    // Otherwise the old schedule's last wall-clock text could hold back a firing of the new one.
    mLastFired.clear();
    mTimer.start(1000);
}

void RepeatTimer::RepeatMinutely(qint64 second)
{
    Schedule(RepeatFrequency::Minutely, 0, 0, 0, second, false, false, false);
}

void RepeatTimer::RepeatHourly(qint64 minute, qint64 second)
{
    Schedule(RepeatFrequency::Hourly, 0, 0, minute, second, false, false, true);
}

void RepeatTimer::RepeatDaily(qint64 hour, qint64 minute, qint64 second)
{
    Schedule(RepeatFrequency::Daily, 0, hour, minute, second, false, true, true);
}

void RepeatTimer::RepeatWeekly(qint64 day, qint64 hour, qint64 minute, qint64 second)
{
    Schedule(RepeatFrequency::Weekly, day, hour, minute, second, true, true, true);
}

void RepeatTimer::RepeatMonthly(qint64 day, qint64 hour, qint64 minute, qint64 second)
{
    Schedule(RepeatFrequency::Monthly, day, hour, minute, second, true, true, true);
}

void RepeatTimer::RepeatMinutely(const std::optional<Date>& date)
{
    if (date)
        RepeatMinutely(date->Second());
}

void RepeatTimer::RepeatHourly(const std::optional<Date>& date)
{
    if (date)
        RepeatHourly(date->Minute(), date->Second());
}

void RepeatTimer::RepeatDaily(const std::optional<Date>& date)
{
    if (date)
        RepeatDaily(date->Hour(), date->Minute(), date->Second());
}

void RepeatTimer::RepeatWeekly(const std::optional<Date>& date)
{
    if (date)
        RepeatWeekly(date->Day(), date->Hour(), date->Minute(), date->Second());
}

void RepeatTimer::RepeatMonthly(const std::optional<Date>& date)
{
    if (date)
        RepeatMonthly(date->Day(), date->Hour(), date->Minute(), date->Second());
}

bool RepeatTimer::FieldsMatch(const Date& a, const Date& b) const
{
    // Larger fields are left out because Tick has already brought the instant within one step of
    // now.
    switch (mRepeatFrequency) {
    case RepeatFrequency::Minutely:
        return a.Second() == b.Second();
    case RepeatFrequency::Hourly:
        return a.Minute() == b.Minute() && a.Second() == b.Second();
    case RepeatFrequency::Daily:
        return a.Hour() == b.Hour() && a.Minute() == b.Minute() && a.Second() == b.Second();
    case RepeatFrequency::Weekly:
    case RepeatFrequency::Monthly:
        return a.Day() == b.Day() && a.Hour() == b.Hour() && a.Minute() == b.Minute() && a.Second() == b.Second();
    case RepeatFrequency::None:
        break;
    }
    return false;
}

void RepeatTimer::Tick()
{
    const Date now = Now();
    // Several missed instants give one Action, since the loops below then step past all of them.
    if (mRepeatFrequency != RepeatFrequency::None && ActionUponWaking && NextActionDate && *NextActionDate < now) {
        HandleAction();
    }
    // Checked again because a slot of Action may have called Off.
    if (mRepeatFrequency == RepeatFrequency::None || !NextActionDate)
        return;
    Date& next = *NextActionDate;
    // The series follows the computer's clock across a change of its GMT offset, keeping its
    // wall-clock fields.
    if (next.GMTOffset() != now.GMTOffset()) {
        const qint64 y = next.Year(), mo = next.Month(), d = next.Day(), h = next.Hour(), mi = next.Minute(),
                     s = next.Second();
        next.SetGMTOffset(now.GMTOffset());
        next.SetFields(y, mo, d, h, mi, s);
    }
    // Stepping back first keeps the instant near after the clock is set back. A weekly instant on
    // the 28th, seen on the 15th, goes 28, 21, 14, then up to 21.
    while (next > now)
        StepDate(next, -1);
    while (next < now)
        StepDate(next, 1);
    // In this mode the check at the top does the firing, once the instant is past; a match here
    // would fire it a second time.
    if (ActionUponWaking)
        return;
    if (FieldsMatch(next, now)) {
        // A repeated wall-clock hour (clocks set back) must not fire the same instant twice.
        const QString wallClock = next.SQLDateTime();
        if (wallClock == mLastFired && next.UnixMilliseconds() != mLastFiredMs)
            return;
        mLastFired = wallClock;
        mLastFiredMs = next.UnixMilliseconds();
        HandleAction();
    }
}

void RepeatTimer::HandleAction()
{
    emit Action();
}

TryAgainTimer::TryAgainTimer(const Clock& clock, QObject* parent) : RepeatTimer(clock, parent) {}

void TryAgainTimer::TryAgainInSeconds(qint64 seconds)
{
    if (mOriginalActionDate || !NextActionDate)
        return;
    // Also marks the retry as pending. The saved instant may be the one just fired; Tick steps it
    // onward after it is restored.
    mOriginalActionDate = NextActionDate;
    Date retry = Now();
    retry.SetSecond(retry.Second() + seconds);
    NextActionDate = retry;
}

void TryAgainTimer::HandleAction()
{
    if (mOriginalActionDate) {
        // Restored before Action is raised, so a slot can ask for another retry at once.
        NextActionDate = mOriginalActionDate;
        mOriginalActionDate.reset();
    }
    emit Action();
}

}  // namespace lumo::core
