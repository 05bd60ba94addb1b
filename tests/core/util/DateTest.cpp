/*
 * Checks dates that hold a moment in time together with an offset from GMT in hours, from which
 * wall-clock fields, stored texts and readable forms are worked out. The helper at the top builds
 * a date from fields on a clock with a given offset; the tests then change, convert or print it
 * and compare the result. Tests that need a known computer zone put a scoped one in place before
 * any conversion runs. Dates at the same moment compare equal whatever their offsets, so the
 * offset is checked on its own.
 */
#include "core/trace/LogTracers.h"
#include "core/util/DateExtensions.h"
#include "core/util/RuntimeException.h"

#include "support/TestEnvironment.h"

#include "support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace lumo::core {
namespace {

using namespace DateExtensions;

// Starts from moment 0 with the wanted offset and then sets the fields, so they are read on that
// offset's clock. With offset -5, 14:05:09 is the moment 19:05:09 GMT.
Date At(qint64 y, qint64 mo, qint64 d, qint64 h = 0, qint64 mi = 0, qint64 s = 0, double offset = 0)
{
    Date date(0, offset);
    date.SetFields(y, mo, d, h, mi, s);
    return date;
}

// A picked day and time of day as a moment on the computer's clock, in the zones the program
// runs in: ordinary moments, a skipped midnight, a skipped half past two, a repeated hour.
TEST(DateTest, APickedDayAndTimeBecomeOneMomentInEveryZone)
{
    struct Case {
        const char* zone;
        QDate day;
        QTime time;
        const char* shown;  // local wall clock of the moment
        double offset;      // hours
    };
    // In New York on 8 March 2026 the clock jumps from 2:00 to 3:00, so 2:30 moves on by the
    // missing hour to 3:30, already at offset -4. Beirut skips midnight itself on 31 March 2024,
    // so that day starts at 1:00 at offset 3.
    const Case cases[] = {
        {"UTC", {2024, 3, 31}, {0, 0}, "2024-03-31 00:00:00", 0},
        {"America/New_York", {2026, 3, 7}, {2, 30}, "2026-03-07 02:30:00", -5},
        {"America/New_York", {2026, 3, 8}, {2, 30}, "2026-03-08 03:30:00", -4},
        {"America/New_York", {2026, 3, 8}, {0, 0}, "2026-03-08 00:00:00", -5},
        {"America/New_York", {2026, 11, 1}, {1, 30}, "2026-11-01 01:30:00", -4},  // the first of two
        {"Asia/Kolkata", {2024, 3, 31}, {0, 0}, "2024-03-31 00:00:00", 5.5},
        {"Asia/Beirut", {2024, 3, 31}, {0, 0}, "2024-03-31 01:00:00", 3},
        {"Asia/Beirut", {2024, 3, 31}, {9, 0}, "2024-03-31 09:00:00", 3},
        {"Asia/Beirut", {2024, 3, 30}, {23, 59}, "2024-03-30 23:59:00", 2},
    };
    for (const Case& c : cases) {
        // The zone has to be in place before the calls below, as they work on local time. A new
        // one is set for each case.
        test::ScopedTimeZone zone(c.zone);
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.zone, c.day.toString(Qt::ISODate), c.time.toString()).toStdString());
        const QDateTime local = Date::LocalDateTime(c.day, c.time);
        ASSERT_TRUE(local.isValid());
        EXPECT_EQ(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromLatin1(c.shown));
        const Date date = Date::FromLocalDayAndTime(c.day, c.time);
        EXPECT_EQ(date.SQLDateTime(), QString::fromLatin1(c.shown));
        EXPECT_DOUBLE_EQ(date.GMTOffset(), c.offset);
        // A local date-time built straight from the day and time reads the same.
        const Date built = Date::FromDateTime(QDateTime(c.day, c.time, Qt::LocalTime));
        EXPECT_EQ(built.SQLDateTime(), QString::fromLatin1(c.shown));
        EXPECT_DOUBLE_EQ(built.GMTOffset(), c.offset);
        // The same day and time shown by a date on another clock (a calendar's value).
        const Date picked =
            At(c.day.year(), c.day.month(), c.day.day(), c.time.hour(), c.time.minute(), 0, 7);
        EXPECT_EQ(picked.CalendarDay(), c.day);
        EXPECT_EQ(Date::LocalDateTime(picked), local);
    }
    // A missing day or a missing time gives an invalid date-time, with no default filled in.
    EXPECT_FALSE(Date::LocalDateTime(QDate(), QTime(1, 0)).isValid());
    EXPECT_FALSE(Date::LocalDateTime(QDate(2024, 1, 1), QTime()).isValid());
}

// Whether a clock other than the computer's (a meter's zone) shows a wall-clock moment at all.
TEST(DateTest, AWallClockMomentAZoneSkipsDoesNotExistThere)
{
    const struct {
        const char* zone;
        QDate day;
        QTime time;
        bool exists;
    } cases[] = {
        {"America/New_York", {2026, 3, 8}, {2, 30}, false},
        {"America/New_York", {2026, 3, 8}, {1, 59}, true},
        {"America/New_York", {2026, 3, 8}, {3, 0}, true},
        {"America/New_York", {2026, 11, 1}, {1, 30}, true}, // shown twice
        {"Asia/Beirut", {2024, 3, 31}, {0, 0}, false},
        {"Asia/Beirut", {2024, 3, 31}, {1, 0}, true},
        {"America/Santiago", {2026, 9, 6}, {0, 15}, false},
        {"Europe/London", {2026, 3, 8}, {2, 30}, true},
    };
    for (const auto& c : cases) {
        const QTimeZone zone(c.zone);
        // The check learns about the zone only through this function from a GMT moment to an
        // offset, so it does not depend on the computer's zone. For New York's skipped 2:30,
        // offset -5 leads to 07:30 GMT, which shows as 3:30, and offset -4 to 06:30 GMT, which
        // shows as 1:30; neither gives 2:30 back.
        const auto offsetAt = [&zone](const QDateTime& utc) { return zone.offsetFromUtc(utc); };
        EXPECT_EQ(Date::WallClockExists(c.day, c.time, offsetAt), c.exists)
            << c.zone << " " << c.day.toString(Qt::ISODate).toStdString() << " "
            << c.time.toString().toStdString();
    }
}

TEST(DateTest, FieldsCarryIntoLargerFields)
{
    Date date = At(2023, 1, 31);
    // The day stays 31 when the month changes, and the surplus runs on: 31 February is 3 days past
    // the 28th in 2023, so 3 March, and 2 days past the 29th in 2024, so 2 March.
    date.SetMonth(2);
    EXPECT_EQ(date.SQLDate(), "2023-03-03");
    date = At(2024, 1, 31);
    date.SetMonth(2);
    EXPECT_EQ(date.SQLDate(), "2024-03-02");
    date = At(2024, 3, 1);
    // Day 0 is the day before the first, here the leap day. Month 13 and month 0 likewise move
    // into the next and the previous year.
    date.SetDay(0);
    EXPECT_EQ(date.SQLDate(), "2024-02-29");
    date.SetMonth(13);
    EXPECT_EQ(date.SQLDate(), "2025-01-29");
    date.SetMonth(0);
    EXPECT_EQ(date.SQLDate(), "2024-12-29");
    date.SetSecond(65);
    EXPECT_EQ(date.SQLDateTime(), "2024-12-29 00:01:05");
    // Weekdays count from 1 for Sunday.
    EXPECT_EQ(At(2024, 3, 10).DayOfWeek(), 1);  // a Sunday
}

TEST(DateTest, OffsetKeepsThePointInTimeAndFieldsKeepTheOffset)
{
    Date date = At(2024, 3, 10, 14, 5, 9, -5);
    const qint64 instant = date.UnixMilliseconds();
    // Only the clock changes: 14:05:09 at -5 is 19:05:09 GMT, and 5:30 later that is 00:35:09 on
    // the next day.
    date.SetGMTOffset(5.5);
    EXPECT_EQ(date.UnixMilliseconds(), instant);
    EXPECT_EQ(date.SQLDateTime(), "2024-03-11 00:35:09");
    EXPECT_THROW(date.SetSQLDateTime("10/03/2024"), UnsupportedFormatException);
    // Unlike the field setters, reading a text does not carry. 30 February is refused and does not
    // become 2 March.
    for (const char* impossible : {"2024-13-01 00:00:00", "0000-01-01 00:00:00", "2023-02-30 10:00:00",
                                   "2023-02-29 10:00:00", "2024-04-31", "2024-01-00 00:00:00"})
        EXPECT_THROW(date.SetSQLDateTime(impossible), UnsupportedFormatException) << impossible;
    date.SetSQLDateTime("2024-02-29 23:59:59");  // a leap day is a day
    EXPECT_EQ(date.SQLDateTime(), "2024-02-29 23:59:59");
}

TEST(DateExtensionsTest, OffsetTextsWriteAndReadBack)
{
    struct Case {
        double offset;
        const char* text;
    };
    // The half and quarter hours show that the fraction becomes minutes: 5.75 gives 45. For -0.5
    // the hour part is 0, so the minus sign has to come from the whole offset.
    const Case cases[] = {{0, "+00:00"}, {-5, "-05:00"}, {5.5, "+05:30"}, {5.75, "+05:45"}, {-3.5, "-03:30"}, {-0.5, "-00:30"}};
    for (const Case& c : cases) {
        const Date date = At(2024, 3, 10, 14, 5, 9, c.offset);
        const QString text = SQLDateTimeWithOffset(date);
        EXPECT_EQ(text, QStringLiteral("2024-03-10 14:05:09 ") + c.text);
        Date back(0, 0);
        // This overload goes the other way and reads the text into the date, replacing both its
        // moment and its offset of 0.
        SQLDateTimeWithOffset(back, text);
        // Checked apart from the date, since the equality below would also hold for the same
        // moment at another offset.
        EXPECT_DOUBLE_EQ(back.GMTOffset(), c.offset) << c.text;
        EXPECT_EQ(back, date) << c.text;
    }
    EXPECT_EQ(SQLDateTimeInGMT(At(2024, 3, 10, 14, 5, 9, -5)), "2024-03-10 19:05:09");
}

TEST(DateExtensionsTest, ReadingStoredTexts)
{
    // Chicago is never at offset 0, so the zeros expected below can't come from the computer's
    // zone by chance: a text without an offset is read as GMT.
    test::ScopedTimeZone zone("America/Chicago");
    TextField bare("2024-03-10");
    Date date = DateValueWithOffset(bare);
    EXPECT_EQ(date.GMTOffset(), 0);
    EXPECT_EQ(date.SQLDateTime(), "2024-03-10 00:00:00");

    TextField noOffset("2024-03-10 14:05:09");
    EXPECT_EQ(DateValueWithOffset(noOffset).SQLDateTime(), "2024-03-10 14:05:09");
    EXPECT_EQ(DateValueWithOffset(noOffset).GMTOffset(), 0);

    TextField stored("2024-03-10 14:05:09 -05:00");
    date = DateValueWithOffset(stored);
    EXPECT_EQ(date.GMTOffset(), -5);
    EXPECT_EQ(date.Hour(), 14);

    // An offset may leave out its minutes.
    TextField hoursOnly("2024-03-10 14:05:09 +05");
    EXPECT_EQ(DateValueWithOffset(hoursOnly).GMTOffset(), 5);

    TextField empty;
    // An empty field reads as the current time. The clock is read before and after, so the result
    // can be held between the two; the lower bound allows a second because the fraction may be cut
    // off.
    const Date now = Date::Now();
    date = DateValueWithOffset(empty);
    const Date after = Date::Now();
    // Now, to the second.
    EXPECT_GE(date.UnixMilliseconds(), now.UnixMilliseconds() - 1000);
    EXPECT_LE(date.UnixMilliseconds(), after.UnixMilliseconds());
    EXPECT_EQ(date.GMTOffset(), now.GMTOffset());

    // A good offset does not save a broken date part: the whole text is refused.
    TextField broken("2024-03-xx 14:05:09 +02:00");
    EXPECT_THROW(DateValueWithOffset(broken), UnsupportedFormatException);

    TextField out;
    DateValueInGMT(out, At(2024, 3, 10, 14, 5, 9, -5));
    EXPECT_EQ(out.StringValue(), "2024-03-10 19:05:09");
}

TEST(DateExtensionsTest, ConversionTracesAreWrittenWithTheirTexts)
{
    QStringList lines;
    // The sink keeps a reference to the list above, so it must be taken out again before the list
    // goes away.
    Logog::GroupTracer::SetSink([&](qint64 level, const QString& group, const QString& category, const QString& scope,
                                    const QString& message) {
        lines << QStringLiteral("%1 %2/%3 %4: %5").arg(level).arg(group, category, scope, message);
    });
    TextField field;
    Date date = At(2024, 3, 10, 14, 5, 9, -5);
    DateValueWithOffset(field, date);
    TextField empty;
    DateValueWithOffset(empty);
    // Done before the first assertion, because a failing ASSERT leaves the test at once and the
    // sink would stay behind with a dead reference.
    Logog::GroupTracer::SetSink(nullptr);
    // Has to be an ASSERT: the lines below index into the list.
    ASSERT_EQ(lines.size(), 5);
    // The seconds here count the wall clock as if it were GMT: 1710079509 is 14:05:09 on that day,
    // not the 19:05:09 GMT of the moment itself.
    EXPECT_EQ(lines[0], "80 Data/Date DateExtensions.SQLDateTimeWithOffset: from date [2024-03-10 14:05:09, gmt ofst -5, "
                        "secs 1710079509] toStr 2024-03-10 14:05:09 -05:00, ");
    EXPECT_TRUE(lines[2].endsWith("Set Field 2024-03-10 14:05:09 -05:00, ret date [w/ofst 2024-03-10 14:05:09 -05:00, gmt ofst -5, secs 1710079509]"))
        << lines[2].toStdString();
    // The empty text: no trace of the reading itself, only the nested offset text and the field trace.
    EXPECT_TRUE(lines[4].contains("DateExtensions.DateValueWithOffset: Get Field <?>,")) << lines[4].toStdString();
}

TEST(DateExtensionsTest, UnixSeconds)
{
    const Date epoch = ConvertFrom1970(0);
    EXPECT_EQ(epoch.SQLDateTime(), "1970-01-01 00:00:00");
    EXPECT_EQ(epoch.GMTOffset(), 0);
    EXPECT_EQ(ConvertTo1970(epoch), 0);
    // The fraction of a second is dropped.
    EXPECT_EQ(ConvertTo1970(ConvertFrom1970(1710079509.75)), 1710079509);
    EXPECT_EQ(ConvertFrom1970(-86400).SQLDate(), "1969-12-31");
    Date chicago = epoch;
    chicago.SetGMTOffset(-5);
    // The result follows the wall clock, not the moment: at offset -5 the epoch shows 19:00 on the
    // day before, so it gives -18000 and not 0.
    EXPECT_EQ(ConvertTo1970(chicago), -5 * 3600);

    test::ScopedTimeZone zone("Asia/Kolkata");
    const Date local = ConvertToLocalTimezone(epoch);
    // Same moment, new offset; the conversion returns a new date and leaves its argument as it
    // was, as the last line checks.
    EXPECT_EQ(local, epoch);
    EXPECT_DOUBLE_EQ(local.GMTOffset(), 5.5);
    EXPECT_EQ(epoch.GMTOffset(), 0);
}

TEST(DateExtensionsTest, FormatTimeApart)
{
    struct Case {
        Date a, b;
        const char* text;
    };
    const Date base = At(2024, 5, 1, 8);
    Date halfSecond = base;
    // Half a second later, built from milliseconds because the fields go no finer than seconds. It
    // must not count as a second.
    halfSecond = Date(base.UnixMilliseconds() + 500, 0);
    // Units that are zero are left out, and a count of 1 takes the singular. Every larger unit
    // brings its own blank, so a text without seconds, such as the one for two hours, ends in a
    // blank.
    const Case cases[] = {
        {base, base, "0 Seconds"},
        {base, halfSecond, "0 Seconds"},
        {base, At(2024, 5, 1, 8, 0, 1), "1 Second"},
        {At(2024, 5, 1, 8, 1, 30), base, "1 Minute 30 Seconds"},
        {base, At(2024, 5, 1, 10), "2 Hours "},
        {At(2023, 1, 10, 8), At(2024, 3, 13, 9, 1, 2), "1 Year 2 Months 3 Days 1 Hour 1 Minute 2 Seconds"},
        {At(2023, 1, 31), At(2023, 3, 1), "26 Days "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimeApart(c.a, c.b), c.text);
        // The order of the two dates makes no difference; there is no sign for the past.
        EXPECT_EQ(FormatTimeApart(c.b, c.a), c.text);
    }
}

TEST(DateExtensionsTest, NamesAndCompactForms)
{
    EXPECT_EQ(DaysInMonth(At(2024, 2, 10)), 29);
    EXPECT_EQ(DaysInMonth(At(2023, 2, 10)), 28);
    // A year divisible by 100 is a leap year only if 400 divides it too, so 1900 has 28 days in
    // February and 2000 has 29.
    EXPECT_EQ(DaysInMonth(At(1900, 2, 10)), 28);
    EXPECT_EQ(DaysInMonth(At(2000, 2, 10)), 29);
    EXPECT_EQ(DaysInMonth(At(2023, 12, 31)), 31);

    const QStringList ordinals = {"1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "22nd", "23rd", "31st"};
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21, 22 and 23 follow the last digit
    // again.
    const int days[] = {1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 31};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(EnglishOrdinalDay(At(2024, 1, days[i])), ordinals[i]);

    const QStringList meridiem = {"12am", "1am", "11am", "12pm", "1pm", "11pm"};
    // Hours 0 and 12 are the edge cases: both show as 12, the first as am and the second as pm.
    const int hours[] = {0, 1, 11, 12, 13, 23};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(MeridiemHour(At(2024, 1, 1, hours[i])), meridiem[i]);

    const QStringList abbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(MonthAbbreviation(At(2024, month, 1)), abbreviations[month - 1]);
    EXPECT_EQ(MonthName(At(2024, 9, 1)), "September");
    EXPECT_EQ(DayOfWeekAbbreviation(At(2024, 3, 10)), "Sun");

    const Date stamp = At(2024, 3, 10, 14, 5, 9);
    EXPECT_EQ(DateTimeStampFormatted(stamp), "2024-03-10T14:05:09");
    EXPECT_EQ(YYYYMMDDHHMMSS(stamp), "20240310140509");
    // The digits of the date and time read as one number, so later dates give larger numbers. The
    // date-only form keeps the length and has zeros for the time, which makes all times of a day
    // equal.
    EXPECT_EQ(TotalDateTime(stamp), 20240310140509ULL);
    EXPECT_EQ(TotalDate(stamp), 20240310000000ULL);
    EXPECT_EQ(TotalDate(At(2024, 3, 10, 23, 59, 59)), TotalDate(stamp));
}

TEST(DateExtensionsTest, HumanDateTime)
{
    const Date now = Date::Now();
    // For a moment of today the short form is the time alone; passing true puts the weekday and
    // date in front.
    EXPECT_EQ(HumanDateTime(now, false), now.LongTime());
    const QString full = HumanDateTime(now, true);
    EXPECT_TRUE(full.startsWith(DayOfWeekAbbreviation(now) + " " + now.ShortDate() + " ")) << full.toStdString();
    Date yesterday = now;
    // On the first of a month this sets day 0, which carries back to the last day of the month
    // before.
    yesterday.SetDay(yesterday.Day() - 1);
    EXPECT_NE(HumanDateTime(yesterday, false), yesterday.LongTime());
}

}  // namespace
}  // namespace lumo::core
