#pragma once

#include "core/util/Clock.h"
#include "core/util/Date.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace lumo::core {

// A calendar timer: ticks once a second and raises Action in the scheduled second of a series of
// instants one minute, hour, day, week or month apart (steps of calendar fields with carrying).
// Time comes from the clock given at construction, so tests can step it and call Tick().
//
// Daylight saving: when the computer's GMT offset changes, the series follows it and keeps its
// wall-clock time (a daily 03:00 series stays at 03:00 local time); an instant is never fired
// twice when a wall-clock hour repeats. Main thread.
class RepeatTimer : public QObject {
    Q_OBJECT
public:
    // The values are stored elsewhere, so they are fixed (3 is weekly, 4 daily).
    enum class RepeatFrequency : qint64 { None = 0, Minutely = 1, Hourly = 2, Weekly = 3, Daily = 4, Monthly = 5 };

    explicit RepeatTimer(const Clock& clock = Clock::System(), QObject* parent = nullptr);

    // Raise Action once on the first tick after a missed instant (false: skip missed instants).
    bool ActionUponWaking = false;
    // The next instant of the series (or a pending retry instant); absent without a schedule.
    std::optional<Date> NextActionDate;

    RepeatTimer::RepeatFrequency Frequency() const { return mRepeatFrequency; }

    // No schedule, no ticks.
    virtual void Off();
    // Schedules; no argument is validated (out-of-range values carry). `day` is a day of the month,
    // also for the weekly series. The date forms take those fields of `date` and do nothing without one.
    virtual void RepeatDaily(const std::optional<Date>& date);
    virtual void RepeatDaily(qint64 hour, qint64 minute, qint64 second);
    virtual void RepeatHourly(const std::optional<Date>& date);
    virtual void RepeatHourly(qint64 minute, qint64 second);
    virtual void RepeatMinutely(const std::optional<Date>& date);
    virtual void RepeatMinutely(qint64 second);
    virtual void RepeatMonthly(const std::optional<Date>& date);
    virtual void RepeatMonthly(qint64 day, qint64 hour, qint64 minute, qint64 second);
    virtual void RepeatWeekly(const std::optional<Date>& date);
    virtual void RepeatWeekly(qint64 day, qint64 hour, qint64 minute, qint64 second);

    // The once-a-second timer (what Off and the schedule calls switch).
    bool IsTicking() const { return mTimer.isActive(); }
    // Stops the ticks and keeps the schedule (what a meter without a reset hour does).
    void StopTicking() { mTimer.stop(); }
    // One tick: called by the once-a-second timer.
    void Tick();

signals:
    void Action();

protected:
    // Handles a firing; the default raises Action. TryAgainTimer adds its retry handling.
    virtual void HandleAction();
    Date Now() const;
    void StepDate(Date& date, int direction) const;
    const Clock& mClock;

private:
    void Schedule(RepeatFrequency frequency, qint64 day, qint64 hour, qint64 minute, qint64 second,
                  bool setDay, bool setHour, bool setMinute);
    bool FieldsMatch(const Date& a, const Date& b) const;

    RepeatFrequency mRepeatFrequency = RepeatFrequency::None;
    QString mLastFired;  // wall-clock text of the last instant fired, against repeated hours
    qint64 mLastFiredMs = 0;
    QTimer mTimer;
};

// A RepeatTimer that can fire once more some seconds later, then returns to its series.
class TryAgainTimer : public RepeatTimer {
    Q_OBJECT
public:
    explicit TryAgainTimer(const Clock& clock = Clock::System(), QObject* parent = nullptr);

    bool IsTryingAgain() const { return mOriginalActionDate.has_value(); }
    // Puts a retry instant (now + seconds) in place of the series' next instant; ignored while a
    // retry is pending or without a schedule.
    void TryAgainInSeconds(qint64 seconds);

protected:
    // A firing of the retry restores the series' instant; every firing raises Action.
    void HandleAction() override;

private:
    std::optional<Date> mOriginalActionDate;
};

}  // namespace lumo::core
