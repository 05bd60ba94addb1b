/*
 * Checks the functions of ui::eventmanager::TriggerRules by calling them directly, without a
 * window, a database or a fixture. Most tests walk a table of local structs that pair inputs with
 * expected results, and name the inputs when a row fails. Expected dates and times are formatted
 * through QLocale or MomentText, so they follow the machine's locale and only the fixed words are
 * spelled out. The tests share no variables; the last part of the detection period test switches
 * the time zone, after the rows that rely on the starting one.
 */
#include "ui/eventmanager/TriggerRules.h"

#include "support/TestEnvironment.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace lumo {
namespace {

namespace TriggerRule = ui::eventmanager::TriggerRules;
using TriggerRule::MeterLink;

// QList compares element by element, so the order of the codes is part of the expectation. None
// gives the same five codes as Serial. Keeping a choice follows the choice and not the usable
// list: Other offers {2, 1}, yet {1, 12, 4, 2} is kept as {1, 2}.
TEST(TriggerRulesTest, ErrorCodesFollowHowTheMeterIsReached)
{
    struct Case {
        MeterLink link;
        QList<qint64> codes;
    };
    for (const Case& c :
         {Case{MeterLink::None, {12, 13, 4, 2, 1}}, Case{MeterLink::Serial, {12, 13, 4, 2, 1}},
          Case{MeterLink::Cloud, {20, 24, 23, 22, 25, 2, 1}}, Case{MeterLink::Other, {2, 1}}})
        EXPECT_EQ(TriggerRule::UsableErrorCodes(c.link), c.codes) << int(c.link);

    // A meter that changes from serial to a Tessio server keeps only the errors it can raise, in
    // the order they were chosen.
    EXPECT_EQ(TriggerRule::KeptErrorCodes({1, 12, 4, 2}, TriggerRule::UsableErrorCodes(MeterLink::Other)),
              (QList<qint64>{1, 2}));
    // Cloud offers 20 but not 13, so only 20 survives.
    EXPECT_EQ(TriggerRule::KeptErrorCodes({13, 20}, TriggerRule::UsableErrorCodes(MeterLink::Cloud)),
              (QList<qint64>{20}));
    // An empty choice stays empty; it is not filled up with the usable codes.
    EXPECT_TRUE(TriggerRule::KeptErrorCodes({}, TriggerRule::UsableErrorCodes(MeterLink::None)).isEmpty());
}

TEST(TriggerRulesTest, TabsAndRelayActionsTheMeterAllows)
{
    struct TabCase {
        qint64 tab;
        bool hasMeter;
        bool pulses;
        const char* refusal; // empty: allowed
    };
    // Only tab 1 has conditions here: 0 and 2 pass with neither a meter nor pulses. The missing
    // meter is reported first, so both rows without a meter expect the same text whatever the
    // pulse flag says.
    for (const TabCase& c :
         {TabCase{0, false, false, ""}, TabCase{2, false, false, ""}, TabCase{1, true, true, ""},
          TabCase{1, false, false, "Please select a meter first!"},
          TabCase{1, false, true, "Please select a meter first!"},
          TabCase{1, true, false,
                  "The selected meter does not support pulse counts, and cannot be used to detect leaks!"}}) {
        const auto refusal = TriggerRule::RulesTabRefusal(c.tab, c.hasMeter, c.pulses);
        // value_or turns "no refusal" into a plain QString, so allowed and refused rows go through
        // one comparison.
        EXPECT_EQ(refusal.value_or(QString()), QLatin1String(c.refusal)) << c.tab << c.hasMeter << c.pulses;
    }

    struct RelayCase {
        bool serialOrTessio;
        bool v4OrV5;
        bool zTower;
        bool offered;
    };
    // The first row is the one combination that offers the action; each later row flips a single
    // input of it, which shows that all three conditions count.
    for (const RelayCase& c : {RelayCase{true, true, false, true}, RelayCase{false, true, false, false},
                               RelayCase{true, false, false, false}, RelayCase{true, true, true, false}})
        EXPECT_EQ(TriggerRule::RelayActionOffered(c.serialOrTessio, c.v4OrV5, c.zTower), c.offered)
            << c.serialOrTessio << c.v4OrV5 << c.zTower;
}

TEST(TriggerRulesTest, MinuteFieldsAcceptTheirRanges)
{
    struct Case {
        double minutes;
        bool leak;
        bool error;
    };
    // Leak minutes run from 1 to 1440, both included; error minutes from just above 0 to 10000
    // included. Fractions are fine within the range: 1.5 passes both, while 0.99 passes only as
    // error minutes.
    for (const Case& c :
         {Case{0, false, false}, Case{0.01, false, true}, Case{0.99, false, true}, Case{1, true, true},
          Case{1.5, true, true}, Case{1440, true, true}, Case{1440.01, false, true}, Case{10000, false, true},
          Case{10000.5, false, false}, Case{-3, false, false}}) {
        EXPECT_EQ(TriggerRule::LeakMinutesValid(c.minutes), c.leak) << c.minutes;
        EXPECT_EQ(TriggerRule::ErrorMinutesValid(c.minutes), c.error) << c.minutes;
    }
}

// The usage separation must end below the minimum period, with values the fields accept.
TEST(TriggerRulesTest, LeakPeriodsAreCorrectedToValuesTheFieldsAccept)
{
    struct Case {
        bool minimumLeft;
        double minimum;
        double usage;
        // No value here means that the field keeps what it held.
        std::optional<double> newMinimum;
        std::optional<double> newUsage;
    };
    // In every row the usage is at least the minimum, which is what calls for a correction. The
    // last row takes the longest way: half of 1 is below the least allowed value, twice 1000 is
    // above 1440, so the pair becomes 1440 and 720.
    const Case cases[] = {
        {true, 1, 1, 2.0, {}},           // half of 1 is no whole minute: the minimum rises
        {false, 1, 3, 6.0, {}},          // the usage field left, but a minimum of 1 cannot be halved
        {false, 10, 10, {}, 5.0},        // usage left: halved minimum
        {false, 11, 20, {}, 5.0},        // whole minutes: 5.5 becomes 5
        {true, 10, 12, 24.0, {}},        // minimum left: twice the usage
        {true, 5, 720, 1440.0, {}},      // twice the usage is still in range
        {true, 800, 900, 1440.0, 720.0}, // twice the usage is not: both at their largest pair
        {false, 1, 1000, 1440.0, 720.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimumLeft << " " << c.minimum << " " << c.usage);
        const auto corrected = TriggerRule::CorrectedLeakPeriods(c.minimumLeft, c.minimum, c.usage);
        // Stops here when there is no correction, because the lines below dereference the
        // optional.
        ASSERT_TRUE(corrected);
        EXPECT_EQ(corrected->minimum, c.newMinimum);
        EXPECT_EQ(corrected->usage, c.newUsage);
        // Rebuilds the pair as the fields would hold it afterwards: for 11 and 20 the minimum
        // stays 11 and the usage becomes 5.
        const double minimum = corrected->minimum.value_or(c.minimum);
        const double usage = corrected->usage.value_or(c.usage);
        EXPECT_LT(usage, minimum);
        EXPECT_TRUE(TriggerRule::LeakMinutesValid(minimum) && TriggerRule::LeakMinutesValid(usage));
    }
    for (bool minimumLeft : {true, false})
        EXPECT_FALSE(TriggerRule::CorrectedLeakPeriods(minimumLeft, 10, 9)) << "usage below the minimum stays";
}

TEST(TriggerRulesTest, HoldOffNoteInTheMetersZoneOrTheComputers)
{
    const QLocale locale;
    const QDateTime until(QDate(2026, 12, 18), QTime(10, 30), Qt::UTC);
    struct Case {
        double offsetHours;
        const char* zone;
        QDate day;
        QTime time;
    };
    // The offset can move the date as well as the time: 10:30 UTC less 11 hours is 23:30 on the
    // 17th. The half hour of 5.5 must survive too, giving 16:00.
    for (const Case& c :
         {Case{2, "GMT+02:00", {2026, 12, 18}, {12, 30}}, Case{5.5, "GMT+05:30", {2026, 12, 18}, {16, 0}},
          Case{-11, "GMT-11:00", {2026, 12, 17}, {23, 30}}}) {
        const QString text =
            TriggerRule::HoldOffText(until, TriggerRule::MeterZone{c.offsetHours, QLatin1String(c.zone)});
        EXPECT_TRUE(text.startsWith(QStringLiteral("Will not activate again until ") +
                                    locale.toString(c.day, QLocale::ShortFormat) + QLatin1Char(' ')))
            << text.toStdString();
        EXPECT_TRUE(text.contains(locale.toString(c.time, QLocale::LongFormat))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1Char(' ') + QLatin1String(c.zone))) << text.toStdString();
    }

    // Without a meter: the computer's own time and zone.
    const QDateTime local = until.toLocalTime();
    const QString text = TriggerRule::HoldOffText(until, std::nullopt);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Will not activate again until ") +
                                locale.toString(local.date(), QLocale::ShortFormat)))
        << text.toStdString();
    // The abbreviation is taken for this moment because it can differ between standard and
    // daylight time.
    EXPECT_TRUE(text.endsWith(QLatin1Char(' ') + QTimeZone::systemTimeZone().abbreviation(local)))
        << text.toStdString();

    // For ever: beyond the year 3000 as the meter reads it, whatever the UTC year.
    const QDateTime lateInYear(QDate(3000, 12, 31), QTime(23, 0), Qt::UTC);
    // Two hours ahead, 23:00 UTC on the last day of 3000 is already 01:00 in 3001, so no date is
    // shown. Two hours behind it is 21:00, still in 3000, and the date stays.
    EXPECT_EQ(TriggerRule::HoldOffText(lateInYear, TriggerRule::MeterZone{2, QStringLiteral("GMT+02:00")}),
              QStringLiteral("Will not activate again"));
    EXPECT_TRUE(TriggerRule::HoldOffText(lateInYear, TriggerRule::MeterZone{-2, QStringLiteral("GMT-02:00")})
                    .startsWith(QStringLiteral("Will not activate again until ")));
}

// The detection period of a day, and the range the historic test shows, in the computer's zone;
// also on the day its midnight is skipped.
TEST(TriggerRulesTest, LeakTestPeriodAndHistoricRangeOfADay)
{
    struct Case {
        QDate day;
        double start;
        double end;
        QDateTime from;
        QDateTime to;
    };
    // An end before the start falls on the next day, so 22.5 to 6.25 runs from 22:30 to 06:15.
    // Equal hours give an empty period, not a full day.
    const Case cases[] = {
        {{2026, 3, 8}, 22.5, 6.25, QDateTime({2026, 3, 8}, {22, 30}), QDateTime({2026, 3, 9}, {6, 15})},
        {{2026, 3, 8}, 1, 4, QDateTime({2026, 3, 8}, {1, 0}), QDateTime({2026, 3, 8}, {4, 0})},
        {{2026, 7, 1}, 6, 6, QDateTime({2026, 7, 1}, {6, 0}), QDateTime({2026, 7, 1}, {6, 0})},
        {{2026, 7, 1}, 23.99, 0.5, QDateTime({2026, 7, 1}, {23, 59}), QDateTime({2026, 7, 2}, {0, 30})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.day.toString().toStdString() << " " << c.start << " " << c.end);
        const auto [from, to] = TriggerRule::LeakTestPeriod(c.day, c.start, c.end);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
        // Cuts to whole minutes like the expected values: 0.99 of an hour is 59.4 minutes, so
        // 23.99 becomes 23:59.
        const QTime start(int(c.start), int((c.start - int(c.start)) * 60));
        const QTime end(int(c.end), int((c.end - int(c.end)) * 60));
        const auto range = TriggerRule::HistoricRange(c.day, start, end);
        EXPECT_EQ(range.first, c.from);
        EXPECT_EQ(range.second, c.to);
        EXPECT_EQ(TriggerRule::HistoricRangeText(range),
                  TriggerRule::MomentText(c.from) + QStringLiteral(" to ") + TriggerRule::MomentText(c.to));
    }

    // Beirut skips its midnight on 2024-03-31: a period that starts then starts at the first hour
    // that exists, on that day.
    test::ScopedTimeZone beirut("Asia/Beirut");
    // The zone changes only after the loop, since the table's local times were built in the zone
    // the test started with.
    const auto [from, to] = TriggerRule::LeakTestPeriod(QDate(2024, 3, 31), 0, 6);
    ASSERT_TRUE(from.isValid());
    EXPECT_EQ(from.date(), QDate(2024, 3, 31));
    EXPECT_EQ(from.time(), QTime(1, 0));
    EXPECT_EQ(to, QDateTime(QDate(2024, 3, 31), QTime(6, 0)));
    // Hours 0 and 6 were asked for, but one of them does not exist that night, so five hours
    // really pass.
    EXPECT_EQ(from.secsTo(to), 5 * 3600);
}

TEST(TriggerRulesTest, TextsOfTheLeakPanel)
{
    struct HoursCase {
        double hours;
        const char* text;
    };
    // Six decimals are kept, not six significant digits: 1.1234567 rounds to 1.123457. Trailing
    // zeros go only after the decimal point, so 10 stays "10".
    for (const HoursCase& c :
         {HoursCase{2, "2"}, HoursCase{10, "10"}, HoursCase{1.25, "1.25"}, HoursCase{0, "0"},
          HoursCase{0.5, "0.5"}, HoursCase{1.1234567, "1.123457"}, HoursCase{100.05, "100.05"}})
        EXPECT_EQ(TriggerRule::HoursText(c.hours), QLatin1String(c.text)) << c.hours;

    struct CaptionCase {
        const char* caption;
        int leakType;
        const char* text;
    };
    // Type 1 reads "Maximum" and type 0 "Minimum". Only the first such word changes, and a caption
    // that already fits stays as it is, so the current text can be passed in again.
    for (const CaptionCase& c :
         {CaptionCase{"Minimum period between pulses", 1, "Maximum period between pulses"},
          CaptionCase{"Maximum period between pulses", 0, "Minimum period between pulses"},
          CaptionCase{"Minimum period between pulses", 0, "Minimum period between pulses"},
          CaptionCase{"Maximum or Maximum", 0, "Minimum or Maximum"}})
        EXPECT_EQ(TriggerRule::LeakPeriodCaption(QLatin1String(c.caption), c.leakType), QLatin1String(c.text))
            << c.caption;

    // The number goes into the key unshifted: 3 gives Din[3].
    EXPECT_EQ(TriggerRule::PulseSourceKey(3), QStringLiteral("Din[3] Lifetime count"));
    const QDateTime start(QDate(2026, 1, 2), QTime(22, 0));
    const QDateTime end(QDate(2026, 1, 3), QTime(6, 0));
    // The two moments are joined by "through" here, where the historic range uses "to".
    EXPECT_EQ(TriggerRule::NextPeriodText({start, end}), QStringLiteral("Next detection period: ") +
                                                       TriggerRule::MomentText(start) +
                                                       QStringLiteral(" through ") + TriggerRule::MomentText(end));
}

} // namespace
} // namespace lumo
