/*
 * Checks leak verdicts by feeding a detector counter readings over one night, with a manual clock
 * in place of the real one. The first reading sets the starting count, later rises become pulses,
 * and LeakDetected weighs those pulses against the end of the period. It returns 0 for no verdict
 * yet, 1 for no leak and 2 for a leak. Detectors are mostly built from a text of fields separated
 * by semicolons, whose reading, writing and sharing between callers are tested as well.
 */
#include "../email/EmailTestSupport.h"

#include "core/notify/NotificationNames.h"
#include "core/util/Clock.h"
#include "events/actions/LeakDetector.h"
#include "readings/MeterData.h"
#include "support/TestApplication.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace lumo;
using events::LeakDetector;
namespace Names = core::NotificationNames;

namespace {

// The character that the leak table uses as filler between its columns.
const QChar kHardSpace(3);

// A local time in March 2024; day 1 and day 2 are the two sides of the night that most tests use.
QDateTime At(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
}

class LeakDetectorTest : public testing::Test {
protected:
    // The detector class holds a pointer to this fixture's clock, so TearDown has to clear it
    // before the clock is destroyed.
    void SetUp() override { LeakDetector::SetClock(&clock); }
    void TearDown() override { LeakDetector::SetClock(nullptr); }

    // A detector over 1 March 22:00 to 2 March 06:00 with the given text form.
    std::shared_ptr<LeakDetector> Detector(const QString& text, int startHour = 22)
    {
        // The text gives the rules, but Initialise sets the actual dates. The period is therefore
        // the one given here, even where the text names other hours.
        auto detector = LeakDetector::Parse(text);
        detector->Initialise(At(1, startHour, 0), At(2, 6, 0));
        return detector;
    }

    // A baseline at `first`, then one single-count event at `first` and every `interval` minutes
    // while not later than `last`.
    void Feed(LeakDetector& detector, const QDateTime& first, const QDateTime& last, int interval)
    {
        // The baseline at 100 records no pulse. The loop then starts at the same moment with 101,
        // so `first` is itself an event.
        double value = 100;
        detector.Accumulate(first, value, 7, true);
        for (QDateTime t = first; t <= last; t = t.addSecs(60 * interval))
            detector.Accumulate(t, ++value, 7, true);
    }

    test::TestApplication application;  // notifications are delivered only with one
    core::ManualClock clock{At(1, 12, 0)};
};

TEST_F(LeakDetectorTest, VerdictsOverAFinishedNight)
{
    // One night of evenly spaced events. `fast` picks the leak rule, `usage` is the usage period
    // in minutes, and the expected verdict is 1 (no leak) or 2 (leak).
    struct Row {
        bool fast;
        double usage;
        QDateTime first, last;
        int interval;
        qint64 verdict;
    };
    // An interval of 1440 minutes gives a single event. 100 minutes is under the slow minimum of
    // 120 and over the fast maximum of 15, so neither rule finds a leak. At 4 minutes the fast
    // rule does, unless the run stops at 01:00, long before the end; the slow rule with a usage
    // period of 5 takes such events for one burst of use.
    const Row rows[] = {
        {false, 5, At(1, 22, 0), At(2, 6, 0), 1440, 1}, {true, 0, At(1, 22, 0), At(2, 6, 0), 1440, 1},
        {false, 5, At(1, 22, 0), At(2, 6, 0), 100, 1},  {true, 0, At(1, 22, 0), At(2, 6, 0), 100, 1},
        {false, 5, At(1, 22, 0), At(2, 6, 0), 4, 1},    {true, 0, At(1, 22, 0), At(2, 6, 0), 4, 2},
        {false, 5, At(2, 3, 0), At(2, 6, 0), 4, 1},     {true, 0, At(2, 3, 0), At(2, 6, 0), 4, 2},
        {false, 5, At(1, 22, 0), At(2, 1, 0), 4, 1},    {true, 0, At(1, 22, 0), At(2, 1, 0), 4, 1},
    };
    // One minute past the end, so that the verdict is final.
    clock.SetNow(At(2, 6, 1));
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 from %2 every %3").arg(row.fast ? "fast" : "slow", row.first.toString(), QString::number(row.interval)).toStdString());
        auto detector = Detector(QStringLiteral("V2.2;22;6;%1;120;15;%2;0;1;0").arg(row.fast ? 1 : 0).arg(row.usage));
        Feed(*detector, row.first, row.last, row.interval);
        EXPECT_EQ(detector->LeakDetected(7, true), row.verdict);
        // The verdict is also remembered, for those who ask without a new evaluation.
        EXPECT_EQ(detector->LastLeakDetected(), row.verdict);
    }
}

TEST_F(LeakDetectorTest, SlowRuleCountsDripsAfterTheUsageFilter)
{
    clock.SetNow(At(2, 7, 0));
    test::NotificationRecorder recorder({Names::leak_slow_leak, Names::leak_no_slow_leak, Names::leak_pulse_detected,
                                         Names::leak_accumulation_started, Names::leak_accumulation_ended});
    // The drips are 130 minutes apart, just over the minimum of 120. All five make a slow leak;
    // without the last one, four are too few.
    const QList<QDateTime> drips{At(1, 20, 0), At(1, 22, 10), At(2, 0, 20), At(2, 2, 30), At(2, 4, 40)};
    for (const bool withLast : {true, false}) {
        auto detector = Detector(QStringLiteral("V2.2;20;6;0;120;15;5;0;1;0"), 20);
        double value = 10;
        // The starting count, taken at the time of the first drip. The last argument is false in
        // the tests that count notifications.
        detector->Accumulate(drips.first(), value, 7, false);
        for (qsizetype i = 0; i < drips.size() - (withLast ? 0 : 1); ++i)
            detector->Accumulate(drips.at(i), ++value, 7, false);
        detector->Accumulate(At(2, 6, 30), value + 5, 7, false);  // closes the period, rise not recorded
        EXPECT_EQ(detector->Pulses().size(), withLast ? 5 : 4);
        EXPECT_EQ(detector->LeakDetected(7, false), withLast ? 2 : 1);
    }
    // The recorder spans both turns of the loop: one ended in a leak, the other in none, and each
    // started and ended one accumulation.
    EXPECT_EQ(recorder.Count(Names::leak_slow_leak), 1);
    EXPECT_EQ(recorder.Count(Names::leak_no_slow_leak), 1);
    EXPECT_EQ(recorder.Count(Names::leak_accumulation_started), 2);
    EXPECT_EQ(recorder.Count(Names::leak_accumulation_ended), 2);
    EXPECT_EQ(recorder.DataOf(Names::leak_slow_leak).value(0), QVariantList{qint64(7)});

    // Exactly the minimum apart, or a rise of 2, is no drip; a burst closer than the usage period
    // leaves its last event only.
    auto detector = Detector(QStringLiteral("V2.2;20;6;0;120;15;5;0;1;0"), 20);
    double value = 0;
    detector->Accumulate(At(1, 20, 0), value, 7, true);
    // Events at 20:00, 22:00, 00:00, 02:00 and 04:00 are exactly 120 minutes apart, and the last
    // rises by 2. A gap has to be longer than the minimum to count.
    for (int i = 0; i < 5; ++i)
        detector->Accumulate(At(1, 20, 0).addSecs(120 * 60 * i), value += (i == 4 ? 2 : 1), 7, true);
    EXPECT_EQ(detector->LeakDetected(7, true), 1);
    detector = Detector(QStringLiteral("V2.2;22;6;0;120;15;5;0;1;0"));
    detector->Accumulate(At(1, 22, 30), 0, 7, true);
    value = 0;
    // 23:00 and 23:02 are dropped, each being followed within 5 minutes. From 23:04 the gaps are
    // 126, 130 and 130 minutes, all long enough, but there are too few of them.
    for (const QDateTime& t : {At(1, 23, 0), At(1, 23, 2), At(1, 23, 4), At(2, 1, 10), At(2, 3, 20), At(2, 5, 30)})
        detector->Accumulate(t, ++value, 7, true);
    EXPECT_EQ(detector->LeakDetected(7, true), 1);  // three drips after the filter: 23:04 is the first event
}

TEST_F(LeakDetectorTest, FastRunMustReachTheEndOfThePeriod)
{
    clock.SetNow(At(2, 6, 1));
    // Feeds `count` single rises, `interval` minutes apart from `first`, after a baseline at
    // 22:00, and returns the verdict.
    auto run = [this](const QDateTime& first, int count, int interval) {
        auto detector = Detector(QStringLiteral("V2.2;22;6;1;120;15;0;0;1;0"));
        detector->Accumulate(At(1, 22, 0), 0, 7, true);
        for (int i = 0; i < count; ++i)
            detector->Accumulate(first.addSecs(qint64(60 * interval * i)), i + 1, 7, true);
        return detector->LeakDetected(7, true);
    };
    EXPECT_EQ(run(At(2, 4, 44), 6, 15), 2);                    // 04:44 .. 05:59
    EXPECT_EQ(run(At(2, 4, 59), 5, 15), 1);                    // five events only
    // The run starts at 04:53:30 and its sixth event falls at 05:43:30. With a maximum gap of 15
    // minutes, an end 16.5 minutes away still counts as reached, and one 17 minutes away does not.
    EXPECT_EQ(run(At(2, 5, 43, 30).addSecs(-50 * 60), 6, 10), 2);  // last 16.5 minutes before the end
    EXPECT_EQ(run(At(2, 5, 43).addSecs(-50 * 60), 6, 10), 1);      // last 17 minutes before the end
}

TEST_F(LeakDetectorTest, ImmediateFastLeakHoldsUntilTheEnd)
{
    // The last field, 1, asks for a fast leak to be reported as soon as it is found instead of at
    // the end of the period.
    auto detector = Detector(QStringLiteral("V2.2;22;6;1;120;15;0;0;1;1"));
    test::NotificationRecorder recorder({Names::leak_fast_leak});
    detector->Accumulate(At(1, 23, 0), 0, 7, false);
    QList<qint64> verdicts;
    for (int i = 1; i <= 7; ++i) {
        clock.SetNow(At(1, 23, 0).addSecs(600 * i));
        detector->Accumulate(clock.Now(), i, 7, false);
        verdicts << detector->LeakDetected(7, false);
    }
    // Six events 10 minutes apart are needed, so the sixth call gives 2. The seventh gives 0
    // again, because a leak is reported once in a period.
    EXPECT_EQ(verdicts, (QList<qint64>{0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(recorder.Count(Names::leak_fast_leak), 1);
    EXPECT_EQ(detector->Pulses().size(), 6);  // the reading after the verdict was ignored
    // Past the end the verdict stays 0: the leak already reported is not followed by a second one,
    // nor by a "no leak".
    clock.SetNow(At(2, 6, 30));
    EXPECT_EQ(detector->LeakDetected(7, false), 0);
    EXPECT_EQ(detector->LeakDetected(7, false), 0);
}

TEST_F(LeakDetectorTest, EndOfPeriodEdges)
{
    auto detector = Detector(QStringLiteral(""));  // defaults: 19:00 to 06:00, slow
    detector->Initialise(At(1, 22, 0), At(2, 6, 0));
    test::NotificationRecorder recorder({Names::leak_no_pulses, Names::leak_pulse_detected});
    // An hour before the end there is nothing to decide yet, hence 0.
    clock.SetNow(At(2, 5, 0));
    EXPECT_EQ(detector->LeakDetected(7, false), 0);
    // Five readings leave two pulses. The fall to 0 records none, and the return to 102 does not
    // count as a rise of 101.
    for (const double value : {100.0, 101.0, 0.0, 1.0, 102.0})
        detector->Accumulate(clock.Now().addSecs(-3600), value, 7, false);
    EXPECT_EQ(detector->Pulses().size(), 2);
    EXPECT_EQ(detector->Pulses().at(1).second, 1);
    // The period counts as over at exactly its end, not only after it. A detector without pulses
    // then answers 1.
    clock.SetNow(At(2, 6, 0));
    auto empty = Detector(QString());
    EXPECT_EQ(empty->LeakDetected(7, false), 1);
    EXPECT_EQ(empty->LeakDetected(0, false), 1);  // meter 0 posts nothing
    EXPECT_EQ(recorder.Count(Names::leak_no_pulses), 1);
    EXPECT_EQ(recorder.Count(Names::leak_pulse_detected), 2);

    // A reading exactly at the end starts an accumulation when none runs.
    auto late = Detector(QString());
    late->Accumulate(At(2, 6, 0), 5, 7, true);
    EXPECT_TRUE(late->AccumulationUnderway());
    // The second reading at the end closes the accumulation that the first one opened, and its
    // rise is not recorded.
    late->Accumulate(At(2, 6, 0), 6, 7, true);
    EXPECT_FALSE(late->AccumulationUnderway());
    EXPECT_TRUE(late->Pulses().isEmpty());
}

TEST_F(LeakDetectorTest, ActivePeriodsFromTheClock)
{
    auto detector = LeakDetector::Parse(QStringLiteral("V2.2;22;6;0;120;15;5;0;1;0"));
    clock.SetNow(At(1, 23, 30));
    // At 23:30 the period from 22:00 is running. With false the answer is the next one to start,
    // on the following evening; with true it is the latest that has started.
    EXPECT_EQ(detector->NextActivePeriod(false), qMakePair(At(2, 22, 0), At(3, 6, 0)));
    EXPECT_EQ(detector->NextActivePeriod(true), qMakePair(At(1, 22, 0), At(2, 6, 0)));
    clock.SetNow(At(1, 10, 0));
    EXPECT_EQ(detector->NextActivePeriod(false), qMakePair(At(1, 22, 0), At(2, 6, 0)));
    // At 10:00 the latest period to have started is last night's, which reaches back to 29
    // February, 2024 being a leap year.
    EXPECT_EQ(detector->NextActivePeriod(true), qMakePair(QDateTime(QDate(2024, 2, 29), QTime(22, 0)), At(1, 6, 0)));
    // Hours may be fractional: 1.5 is 01:30. That time has passed at 10:00, so the date moves on
    // to 2 March.
    detector->SetPeriodStart(1.5);
    EXPECT_EQ(detector->PeriodStartDate(), At(2, 1, 30));
    detector->SetPeriodStart(7.999);
    EXPECT_EQ(detector->PeriodStartDate().time(), QTime(7, 0));
    // Afterwards the verdict is -1, for none given, and the table of pulses reads "None".
    detector->SetupForTest();
    EXPECT_EQ(detector->LastLeakDetected(), -1);
    EXPECT_EQ(detector->LeakData(), QStringLiteral("None"));
}

TEST_F(LeakDetectorTest, TextFormIsWrittenInTheCLocaleAndReadBack)
{
    const QLocale saved;
    // German writes a decimal comma, so a number formatted by the default locale would show up in
    // the text.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto detector = LeakDetector::Parse(QString());
    // The defaults in full: hours carry five decimals and minutes two, whatever the locale.
    EXPECT_EQ(detector->ToText(), QStringLiteral("V2.2;19.00000;6.00000;0;120.00;15.00;5.00;0;1;0"));
    detector->SetPeriodStart(21.25);
    detector->SetLeakType(1);
    detector->SetTriggerFastLeakImmediately(true);
    detector->SetPulseSource(3);
    const QString text = detector->ToText();
    EXPECT_EQ(text, QStringLiteral("V2.2;21.25000;6.00000;1;120.00;15.00;5.00;0;3;1"));
    EXPECT_EQ(LeakDetector::Parse(text)->ToText(), text);
    // A text written by an older release with the user's own separator.
    EXPECT_EQ(LeakDetector::Parse(QStringLiteral("v2.1;21,5;6;2.9;90,25;;;2;abc;1"))->ToText(),
              QStringLiteral("V2.2;21.50000;6.00000;2;90.25;15.00;5.00;2;0;1"));
    QLocale::setDefault(saved);
    // A version that is not known leaves all fields at zero, not at the defaults, and pulse source
    // 0 has no name.
    auto unknown = LeakDetector::Parse(QStringLiteral("V3.0;1;2"));
    EXPECT_EQ(unknown->ToText(), QStringLiteral("V2.2;0.00000;0.00000;0;0.00;0.00;0.00;0;0;0"));
    EXPECT_EQ(unknown->PulseSourceString(), QStringLiteral("???"));
    EXPECT_TRUE(LeakDetector::Parse(QString())->HumanString().endsWith(
        QStringLiteral("; Leak Type: Slow; Minimum period between pulses: 120 mins; Usage indicated period: 5 mins; "
                       "Value: Pulse 1 Count; Trigger at end of active period only if leak detected")));
    detector->SetMaximumPeriodForFastLeak(7.5);
    // This detector was set to the fast type and source 3 above, so the text names the longest gap
    // instead of the shortest and leaves out the usage period.
    EXPECT_TRUE(detector->HumanString().contains(QStringLiteral("Leak Type: Fast; Maximum period between pulses: 7.5 mins; Value: Pulse 3 Count")));
}

TEST_F(LeakDetectorTest, EachTriggerKeepsItsOwnDetector)
{
    const QString text = QStringLiteral("V2.2;22;6;0;120;15;5;0;1;0");
    const QString database = QStringLiteral("/data/One.db");
    // The checks compare pointers. Holding `first` throughout keeps its address from being reused
    // by a later detector.
    auto first = LeakDetector::FromText(text, 41, database);
    EXPECT_EQ(LeakDetector::FromText(text, 41, database), first);
    EXPECT_NE(LeakDetector::FromText(text, 42, database), first);
    // Trigger id 0 is never shared: two calls with the same text give two detectors.
    EXPECT_NE(LeakDetector::FromText(text, 0, database), LeakDetector::FromText(text, 0, database));
    // A changed text gives a new detector, so pulses gathered under the old rules do not count
    // under the new ones.
    EXPECT_NE(LeakDetector::FromText(QStringLiteral("V2.2;21;6;0;120;15;5;0;1;0"), 41, database), first);
    // Another database's trigger 41 is another trigger.
    EXPECT_NE(LeakDetector::FromText(text, 41, QStringLiteral("/data/Two.db")), first);
}

TEST_F(LeakDetectorTest, LeakDataTable)
{
    auto detector = Detector(QString());
    // The first reading is only the baseline, so three readings make two rows under the heading,
    // with rises of 1 and 4.5 - 2 = 2.5.
    detector->Accumulate(At(1, 23, 0), 1, 7, true);
    detector->Accumulate(At(1, 23, 14, 5), 2, 7, true);
    detector->Accumulate(At(1, 23, 20), 4.5, 7, true);
    const QStringList lines = detector->LeakData().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    // "Date/Time" has 9 characters and 12 fillers, the time stamp 19 and 2. Both come to 21, which
    // lines up the second column.
    EXPECT_EQ(lines.at(0), QStringLiteral("Date/Time") + QString(12, kHardSpace) + QStringLiteral("Pulses"));
    EXPECT_EQ(lines.at(1), QStringLiteral("2024-03-01 23:14:05") + QString(2, kHardSpace) + QStringLiteral("1"));
    EXPECT_EQ(lines.at(2), QStringLiteral("2024-03-01 23:20:00") + QString(2, kHardSpace) + QStringLiteral("2.5"));
}

TEST_F(LeakDetectorTest, CounterValueComesFromThePulseSourceOfAReading)
{
    readings::MeterData reading;
    reading.MeterNumber = 7;
    reading.MeterDate = At(1, 23, 0);
    // The reading holds one counter, that of pulse source 2. Source 4 has no value in it and
    // source 9 gives none either, and both read as 0.
    reading.SetValue(QStringLiteral("Pulse 2 Count"), 42.0);
    EXPECT_EQ(LeakDetector::Parse(QStringLiteral("V2.2;22;6;0;120;15;5;0;2;0"))->GetValue(reading), 42.0);
    EXPECT_EQ(LeakDetector::Parse(QStringLiteral("V2.2;22;6;0;120;15;5;0;4;0"))->GetValue(reading), 0.0);
    EXPECT_EQ(LeakDetector::Parse(QStringLiteral("V2.2;22;6;0;120;15;5;0;9;0"))->GetValue(reading), 0.0);
}

}  // namespace
