// Schedule patterns against fixed moments (UTC) and offsets; the "L" and "#" day-of-week items
// use the computer's calendar, so those cases sit at noon UTC, the same day in every test zone.
#include "events/Cron.h"

#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"

#include <gtest/gtest.h>

using lumo::events::Cron::GetNearestWeekday;
using lumo::events::Cron::TestAt;

namespace {

// The parsed text is first taken as local time. setTimeSpec then relabels the same clock reading
// as UTC without converting it, so 17:43:12 stays 17:43:12 whatever the computer's zone; toUTC()
// would shift it.
QDateTime Utc(const char* text)
{
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    moment.setTimeSpec(Qt::UTC);
    return moment;
}

// One pattern tested at one moment. Seconds do not count: "0 8 * * 1-5" still matches at 08:00:59
// and stops at 08:01:00.
struct CronCase {
    // Minute, hour, day of month, month and day of week, in that order. Names and the letters L
    // and W are accepted in either case.
    const char* pattern;
    // Hours added to the UTC moment before the pattern is compared, fractions included: 13:00 with
    // -5 and 02:30 with 5.5 both become 08:00.
    double offset;
    const char* utc;
    bool matches;
};

const CronCase kCases[] = {
    {"* * * * *", 0, "2026-03-11 17:43:12", true},
    // weekdays at 08:00 in the given zone, the whole minute
    {"0 8 * * 1-5", 0, "2026-03-09 08:00:59", true},
    {"0 8 * * 1-5", 0, "2026-03-09 08:01:00", false},
    {"0 8 * * 1-5", 0, "2026-03-14 08:00:00", false},
    {"0 8 * * 1-5", -5, "2026-03-09 13:00:00", true},
    {"0 8 * * *", 5.5, "2026-03-09 02:30:00", true},
    {"30 8 * * *", 5.5, "2026-03-09 03:00:00", true},
    // steps and ranges
    {"*/15 * * * *", 0, "2026-03-11 10:45:00", true},
    {"*/15 * * * *", 0, "2026-03-11 10:05:00", false},
    {"5/15 * * * *", 0, "2026-03-11 10:50:00", true},
    {"5/15 * * * *", 0, "2026-03-11 10:00:00", false},
    {"10-40/15 * * * *", 0, "2026-03-11 10:40:00", true},
    {"10-40/15 * * * *", 0, "2026-03-11 10:55:00", false},
    {"*/0 * * * *", 0, "2026-03-11 10:00:00", true},
    {"*/0 * * * *", 0, "2026-03-11 10:05:00", false},
    {"5/0 * * * *", 0, "2026-03-11 10:05:00", true},   // a step of 0 is refused past its start
    {"5/0 * * * *", 0, "2026-03-11 10:10:00", false},
    {"* * */5 * *", 0, "2026-03-10 10:00:00", true},
    {"* * */5 * *", 0, "2026-03-06 10:00:00", false},
    {"* 1-5,10 * * *", 0, "2026-03-11 03:00:00", true},
    {"* 1-5,10 * * *", 0, "2026-03-11 10:00:00", false},
    {"0,30 * * * *", 0, "2026-03-11 10:30:00", true},
    {"50-10 * * * *", 0, "2026-03-11 10:50:00", false},
    {"? * * * *", 0, "2026-03-11 10:00:00", true},
    {"? * * * *", 0, "2026-03-11 10:01:00", false},
    {"* * ? * ?", 0, "2026-03-11 10:01:00", true},
    // month ends and leap years
    {"* * 31 * *", 0, "2026-04-30 10:00:00", false},
    {"* * L * *", 0, "2026-04-30 10:00:00", true},
    {"* * L * *", 0, "2026-02-28 10:00:00", true},
    {"* * L * *", 0, "2028-02-28 10:00:00", false},
    {"* * l * *", 0, "2028-02-29 10:00:00", true},
    {"0 0 29 2 *", 0, "2028-02-29 00:00:00", true},
    // nearest weekday (Monday to Friday)
    {"* * 15W * *", 0, "2026-03-16 12:00:00", true},   // the 15th is a Sunday: Monday the 16th
    {"* * 15W * *", 0, "2026-03-15 12:00:00", false},
    {"* * 15W * *", 0, "2025-11-14 12:00:00", true},   // the 15th is a Saturday: Friday the 14th
    {"* * 15w * *", 0, "2026-05-15 12:00:00", true},   // a Friday stays
    {"* * 1W * *", 0, "2025-11-03 12:00:00", true},    // Saturday the 1st: Monday the 3rd
    {"* * 1W * *", 0, "2026-05-01 12:00:00", true},
    {"* * 30W * *", 0, "2023-09-29 12:00:00", true},   // Saturday the 30th, the last day: Friday
    {"* * 31W * *", 0, "2026-04-30 12:00:00", false},  // no 31st in April
    // day of week: Sunday as 0 or 7, names, ranges
    {"* * * * 0", 0, "2026-03-15 12:00:00", true},
    {"* * * * 7", 0, "2026-03-15 12:00:00", true},
    {"* * * * sun", 0, "2026-03-15 12:00:00", true},
    {"* * * * 1-7", 0, "2026-03-14 12:00:00", true},
    {"* * * * 0-6", 0, "2026-03-15 12:00:00", true},
    {"* * * * 5-7", 0, "2026-03-15 12:00:00", true},
    {"* * * * 5-7", 0, "2026-03-12 12:00:00", false},
    {"* * * * 7-3", 0, "2026-03-15 12:00:00", true},
    {"* * * * 7-3", 0, "2026-03-11 12:00:00", true},
    {"* * * * 7-3", 0, "2026-03-12 12:00:00", false},
    {"* * * * 6-0", 0, "2026-03-14 12:00:00", true},
    {"* * * * 6-0", 0, "2026-03-13 12:00:00", false},
    {"* * * * 1,7", 0, "2026-03-15 12:00:00", true},
    {"* * * * 1,7", 0, "2026-03-10 12:00:00", false},
    {"* * * * MON-FRI", 0, "2026-03-13 12:00:00", true},
    {"* * * * mon-fri", 0, "2026-03-14 12:00:00", false},
    {"* * * JAN-MAR *", 0, "2026-03-14 12:00:00", true},
    {"* * * JAN-MAR *", 0, "2026-04-14 12:00:00", false},
    {"0 0 13 * 5", 0, "2026-03-13 00:00:00", true},
    {"0 0 13 * 5", 0, "2026-04-13 00:00:00", false},
    // last and n-th weekday of the month
    {"* * * * 5L", 0, "2026-03-27 12:00:00", true},
    {"* * * * 5L", 0, "2026-03-20 12:00:00", false},
    {"* * * * 1#1", 0, "2026-03-02 12:00:00", true},
    {"* * * * 1#1", 0, "2026-03-09 12:00:00", false},
    {"* * * * 2#5", 0, "2026-03-31 12:00:00", true},
    {"* * * * 2#5", 0, "2026-02-24 12:00:00", false},
};

}  // namespace

TEST(CronTest, PatternsMatchTheirMinutes)
{
    // The pattern, moment and offset go into the message because the rows have no names and many
    // share a pattern.
    for (const CronCase& c : kCases)
        EXPECT_EQ(TestAt(QString::fromLatin1(c.pattern), c.offset, Utc(c.utc)), c.matches)
            << c.pattern << " at " << c.utc << " offset " << c.offset;
}

TEST(CronTest, MalformedPatternsAreRefusedWithTheirMessages)
{
    // Elements are split at single spaces. A doubled or trailing space therefore adds an empty
    // sixth element, and a tab separates nothing, which leaves "0\t8 * * *" with four. In a "#"
    // item the weekday must be 1 to 5 and so must the number after it.
    const struct {
        const char* pattern;
        const char* utc;
        const char* message;
    } cases[] = {
        {"0 8 * *", "2026-03-11 08:00:00", "Pattern must have 5 elements. Use Cron formatting."},
        {"0 8 * * * *", "2026-03-11 08:00:00", "Pattern must have 5 elements. Use Cron formatting."},
        {"0  8 * * *", "2026-03-11 08:00:00", "Pattern must have 5 elements. Use Cron formatting."},
        {"0 8 * * * ", "2026-03-11 08:00:00", "Pattern must have 5 elements. Use Cron formatting."},
        {"0\t8 * * *", "2026-03-11 08:00:00", "Pattern must have 5 elements. Use Cron formatting."},
        {"* * * * 0#1", "2026-03-11 08:00:00", "Weekday must be a value between 1 and 5."},
        {"* * * * 6#2", "2026-03-11 08:00:00", "Weekday must be a value between 1 and 5."},
        {"* * * * 1#6", "2026-03-15 08:00:00", "There is never more than 5 of a given weekday in a month"},
    };
    for (const auto& c : cases) {
        // A plain try block is used because the message has to be compared, not just the exception
        // type. ADD_FAILURE records the failure without throwing, so the loop goes on to the next
        // pattern; an exception of another type is not caught here.
        try {
            TestAt(QString::fromLatin1(c.pattern), 0, Utc(c.utc));
            ADD_FAILURE() << c.pattern << " was accepted";
        } catch (const lumo::core::UnsupportedFormatException& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message)) << c.pattern;
        }
    }
}

TEST(CronTest, NearestWeekdayIsMondayToFriday)
{
    // March 2026: the 1st is a Sunday, the 31st a Tuesday.
    EXPECT_EQ(GetNearestWeekday(2026, 3, 1), QDate(2026, 3, 2));
    // A Saturday moves back to Friday and a Sunday forward to Monday, unless that would leave the
    // month: Sunday the 31st of May goes back two days to Friday the 29th.
    EXPECT_EQ(GetNearestWeekday(2026, 3, 14), QDate(2026, 3, 13));
    EXPECT_EQ(GetNearestWeekday(2026, 3, 15), QDate(2026, 3, 16));
    EXPECT_EQ(GetNearestWeekday(2026, 3, 12), QDate(2026, 3, 12));
    EXPECT_EQ(GetNearestWeekday(2026, 5, 31), QDate(2026, 5, 29));  // Sunday, the last day
    // A day the month does not have gives an invalid date and is not rolled into a neighbouring
    // month.
    EXPECT_FALSE(GetNearestWeekday(2026, 4, 31).isValid());
    EXPECT_FALSE(GetNearestWeekday(2026, 4, 0).isValid());
}

TEST(CronTest, ReadsTheGivenClock)
{
    // 9 March 2026 is a Monday, so both the time and the weekday of the pattern fit at the start.
    lumo::core::ManualClock clock(Utc("2026-03-09 08:00:00"));
    EXPECT_TRUE(lumo::events::Cron::Test(QStringLiteral("0 8 * * 1"), 0, clock));
    // The clock is read again on each call: one minute later it is 08:01 and the same pattern no
    // longer matches.
    clock.AdvanceSeconds(60);
    EXPECT_FALSE(lumo::events::Cron::Test(QStringLiteral("0 8 * * 1"), 0, clock));
}
