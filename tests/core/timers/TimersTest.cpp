/*
 * Checks two timers in two ways. The first runs in real time: the tests wait for its Action signal
 * and compare period, remaining time and running state between ticks. The second is driven by
 * hand: a shared manual clock is moved, Tick is called, and the timer compares the clock with
 * NextActionDate to fire, skip or reschedule. No real time passes there, so days, clock jumps and
 * daylight saving changes run in an instant, and a timer notices a clock change only at its next
 * Tick.
 */
#include "core/timers/QuickTickTimerv2.h"
#include "core/timers/RepeatTimer.h"

#include "support/TestEnvironment.h"

#include <QList>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

TEST(QuickTickTimerv2Test, FirstTickAfterOneMillisecondThenThePeriod)
{
    QuickTickTimerv2 timer;
    int actions = 0;
    // What the timer has set up for the tick after each Action, as the Action is told.
    QList<qint64> remaining;
    QObject::connect(&timer, &QuickTickTimerv2::Action, [&] {
        ++actions;
        remaining << timer.RemainingMilliseconds();
    });
    // Until the first tick the timer reports a period of 1 ms; the 300 given here shows from the
    // first Action on.
    timer.SetPeriod(300);
    EXPECT_EQ(timer.Period(), 1);
    EXPECT_LE(timer.RemainingMilliseconds(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return actions == 1; }));
    EXPECT_EQ(timer.Period(), 300);
    ASSERT_TRUE(test::WaitUntil([&] { return actions == 2; }));
    ASSERT_EQ(remaining.size(), 2);
    // More than 1 ms left inside every Action means the switch to 300 ms was made before the
    // signal went out, not after it.
    for (const qint64 left : remaining) {
        EXPECT_GT(left, 1);
        EXPECT_LE(left, 300);
    }

    timer.Pause();
    // The 400 ms watched exceed the 300 ms period, so a tick that survived Pause would be seen.
    EXPECT_TRUE(test::StaysFalse([&] { return actions > 2; }, 400));
    timer.SetPeriod(60000);  // also starts a paused timer, 1 ms later
    ASSERT_TRUE(test::WaitUntil([&] { return actions == 3; }));
    EXPECT_EQ(timer.Period(), 60000);
    timer.Pause();
    timer.Start();
    EXPECT_TRUE(timer.IsRunning());
}

TEST(QuickTickTimerv2Test, PeriodsBeyondTheFrameworkLimitKeepRunning)
{
    QuickTickTimerv2 timer;
    int actions = 0;
    QObject::connect(&timer, &QuickTickTimerv2::Action, [&] { ++actions; });
    // The LL suffix makes the product 64-bit: 2,592,000,000 does not fit a 32-bit int, whose top
    // is 2,147,483,647.
    const qint64 thirtyDays = 30LL * 24 * 3600 * 1000;  // above 2^31 ms
    timer.SetPeriod(thirtyDays);
    ASSERT_TRUE(test::WaitUntil([&] { return actions == 1; }));
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.Period(), thirtyDays);
    // After the first tick nearly the whole thirty days must be left; a wait cut to what 32 bits
    // hold would report about five days less.
    EXPECT_GT(timer.RemainingMilliseconds(), thirtyDays - 60'000);
    EXPECT_LE(timer.RemainingMilliseconds(), thirtyDays);
    timer.Pause();
    // A paused timer has no tick ahead and says so with -1, not 0.
    EXPECT_EQ(timer.RemainingMilliseconds(), -1);

    timer.SetPeriod(0);  // no long-term period: one tick, then paused (never a spin)
    ASSERT_TRUE(test::WaitUntil([&] { return actions == 2; }));
    EXPECT_TRUE(test::StaysFalse([&] { return actions > 2; }, 50));
    EXPECT_FALSE(timer.IsRunning());
}

class RepeatTimerTest : public testing::Test {
protected:
    // Sets the clock to a local wall-clock time of the process's zone.
    void SetLocal(int y, int mo, int d, int h, int mi, int s)
    {
        clock.SetNow(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toUTC());
    }
    // Ticks once a second for `seconds` seconds; counts actions.
    void Run(RepeatTimer& timer, int seconds)
    {
        // The clock moves before each Tick, so the starting second itself is never ticked: from
        // 02:59:59, one round ticks at 03:00:00.
        for (int i = 0; i < seconds; ++i) {
            clock.AdvanceSeconds(1);
            timer.Tick();
        }
    }
    // The timers take this clock at construction and follow its later changes, so one clock can
    // drive several timers in a test.
    ManualClock clock;
};

TEST_F(RepeatTimerTest, SchedulesTheNextInstantOfEachKind)
{
    RepeatTimer timer(clock);
    SetLocal(2024, 4, 20, 10, 45, 20);
    // At 10:45:20 this hour's 10:30:00 has passed, so 11:30:00 is next; likewise second 15 of this
    // minute is over and the minutely series starts at 10:46:15.
    timer.RepeatHourly(30, 0);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-20 11:30:00");
    timer.RepeatMinutely(15);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-20 10:46:15");
    // 20 April 2024 is a Saturday; weekday 10 is accepted and comes out as Wednesday the 24th.
    timer.RepeatWeekly(10, 8, 0, 0);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-24 08:00:00");
    // April has 30 days, so day 31 runs over into 1 May instead of being cut to the 30th.
    timer.RepeatMonthly(31, 0, 0, 0);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-05-01 00:00:00");
    EXPECT_TRUE(timer.IsTicking());
    timer.RepeatDaily(std::nullopt);  // no date: nothing changes
    EXPECT_EQ(timer.Frequency(), RepeatTimer::RepeatFrequency::Monthly);
    timer.Off();
    EXPECT_FALSE(timer.NextActionDate);
    EXPECT_FALSE(timer.IsTicking());
}

TEST_F(RepeatTimerTest, DailyFiresInItsSecondAndSkipsMissedInstants)
{
    RepeatTimer timer(clock);
    int actions = 0;
    QObject::connect(&timer, &RepeatTimer::Action, [&] { ++actions; });
    SetLocal(2024, 4, 20, 2, 59, 59);
    timer.RepeatDaily(3, 0, 0);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-20 03:00:00");
    Run(timer, 1);
    EXPECT_EQ(actions, 1);
    // The next day's date is read one tick after the action, once the fired second is over.
    Run(timer, 1);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-21 03:00:00");

    // Slept over three days: no action on waking, the series goes on.
    clock.AdvanceSeconds(3 * 86400 + 3600);
    // The clock now reads 23 April 04:00:01, past that day's 03:00:00, so the next instant is on
    // the 24th.
    timer.Tick();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-24 03:00:00");

    // The clock set back two days: the series keeps its time of day, nothing fires.
    clock.AdvanceSeconds(-2 * 86400);
    // Now it is 21 April 04:00:01. The date planned for the 24th would be too far off, so it is
    // pulled back to the 22nd.
    timer.Tick();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-22 03:00:00");

    // Set exactly at the instant on a timer that was off: only the next day fires.
    RepeatTimer second(clock);
    int secondActions = 0;
    QObject::connect(&second, &RepeatTimer::Action, [&] { ++secondActions; });
    SetLocal(2024, 4, 20, 3, 0, 0);
    second.RepeatDaily(3, 0, 0);
    EXPECT_EQ(second.NextActionDate->SQLDateTime(), "2024-04-20 03:00:00");
    // The first Tick comes at 03:00:01, a second after the planned instant, which therefore counts
    // as missed.
    Run(second, 1);
    EXPECT_EQ(secondActions, 0);
    EXPECT_EQ(second.NextActionDate->SQLDateTime(), "2024-04-21 03:00:00");
}

TEST_F(RepeatTimerTest, ActionUponWakingFiresOnceForMissedInstants)
{
    RepeatTimer timer(clock);
    timer.ActionUponWaking = true;
    int actions = 0;
    QObject::connect(&timer, &RepeatTimer::Action, [&] { ++actions; });
    SetLocal(2024, 4, 20, 12, 0, 0);
    timer.RepeatDaily(3, 0, 0);
    // Noon on the 20th becomes noon on the 23rd, so the instants of the 21st, 22nd and 23rd were
    // missed; together they give one action, and a second Tick at the same time adds none.
    clock.AdvanceSeconds(3 * 86400);
    timer.Tick();
    EXPECT_EQ(actions, 1);
    timer.Tick();
    EXPECT_EQ(actions, 1);
}

TEST_F(RepeatTimerTest, DailySeriesKeepsFiringAcrossDaylightSavingChanges)
{
    // Must come before SetLocal and the timer, since both work in the process's zone.
    test::ScopedTimeZone zone("Europe/Berlin");
    RepeatTimer timer(clock);
    QStringList fired;
    QObject::connect(&timer, &RepeatTimer::Action, [&] { fired << Date::Now(clock).SQLDateTime(); });
    SetLocal(2024, 3, 29, 12, 0, 0);  // offset +1; clocks go forward on 31 March
    timer.RepeatDaily(3, 0, 0);
    for (int day = 0; day < 4; ++day) {
        const Date next = *timer.NextActionDate;
        // Each round starts two hours before the next instant, counted in UTC so that a change of
        // offset cannot shift it, and runs three hours, one past it. On 31 March it starts at
        // 00:00 local time and crosses the jump from 02:00 to 03:00.
        clock.SetNow(QDateTime::fromMSecsSinceEpoch(next.UnixMilliseconds() - 7200 * 1000, Qt::UTC));
        Run(timer, 3 * 3600);
    }
    EXPECT_EQ(fired, QStringList({"2024-03-30 03:00:00", "2024-03-31 03:00:00", "2024-04-01 03:00:00", "2024-04-02 03:00:00"}));

    // Autumn: the hour from 02:00 to 03:00 repeats; a 02:30 series fires once that night.
    RepeatTimer autumn(clock);
    int actions = 0;
    QObject::connect(&autumn, &RepeatTimer::Action, [&] { ++actions; });
    SetLocal(2024, 10, 26, 12, 0, 0);
    autumn.RepeatDaily(2, 30, 0);
    clock.SetNow(QDateTime(QDate(2024, 10, 27), QTime(0, 29, 0), Qt::UTC));  // 02:29 at +2
    // The two hours cover 02:30 at +2 (00:30 UTC) and again at +1 (01:30 UTC).
    for (int i = 0; i < 2 * 3600; ++i) {
        clock.AdvanceSeconds(1);
        autumn.Tick();
    }
    EXPECT_EQ(actions, 1);
}

TEST_F(RepeatTimerTest, TryAgainFiresOnceMoreThenReturnsToTheSeries)
{
    TryAgainTimer timer(clock);
    int actions = 0;
    QObject::connect(&timer, &RepeatTimer::Action, [&] { ++actions; });
    SetLocal(2024, 4, 20, 2, 59, 59);
    timer.RepeatDaily(3, 0, 0);
    Run(timer, 1);
    ASSERT_EQ(actions, 1);
    // Asked at 03:00:00, the retry is due at 03:00:05. The second request at 03:00:02 would move
    // it to 03:00:07, but the action still comes at 03:00:05.
    timer.TryAgainInSeconds(5);
    EXPECT_TRUE(timer.IsTryingAgain());
    Run(timer, 2);
    timer.TryAgainInSeconds(5);  // ignored: the first retry stands
    Run(timer, 2);
    EXPECT_EQ(actions, 1);
    Run(timer, 1);
    EXPECT_EQ(actions, 2);
    EXPECT_FALSE(timer.IsTryingAgain());
    Run(timer, 2);
    EXPECT_EQ(timer.NextActionDate->SQLDateTime(), "2024-04-21 03:00:00");

    TryAgainTimer minutely(clock);
    QStringList fired;
    QObject::connect(&minutely, &RepeatTimer::Action, [&] { fired << Date::Now(clock).SQLDateTime(); });
    SetLocal(2024, 4, 20, 10, 0, 10);
    minutely.RepeatMinutely(30);
    minutely.TryAgainInSeconds(120);  // longer than a period: shortened to 60 s, same second
    // The retry takes the place of the pending 10:00:30, so the first action comes at 10:01:10,
    // and 61 ticks from 10:00:10 just pass it.
    Run(minutely, 61);
    ASSERT_FALSE(fired.isEmpty());
    EXPECT_EQ(fired.first(), "2024-04-20 10:01:10");
}

}  // namespace
}  // namespace lumo::core
