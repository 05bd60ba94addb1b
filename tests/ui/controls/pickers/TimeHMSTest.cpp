// The time-of-day value: hour checks with their exact messages, the two countings, order, text.
#include "ui/controls/pickers/TimeHMS.h"

#include "core/util/RuntimeException.h"

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

using Mode = TimeHMS::HourMode;

TEST(TimeHMS, HoursOutsideTheModeAreRefusedWithTheFixedMessage)
{
    struct Case {
        qint64 hour;
        Mode mode;
        const char* message;  // null: accepted
    };
    // Both ends of each range are accepted, and the values next to them are refused: 0–23 in
    // 24-hour mode and 0–12 in 12-hour mode, where 0 is allowed beside 12.
    const std::vector<Case> cases{
        {0, Mode::Hr24, nullptr},
        {23, Mode::Hr24, nullptr},
        {24, Mode::Hr24, "value=24: 24hr mode active-valid range is 0-23"},
        {-1, Mode::Hr24, "value=-1: 24hr mode active-valid range is 0-23"},
        {0, Mode::Hr12, nullptr},
        {12, Mode::Hr12, nullptr},
        {13, Mode::Hr12, "value=13: 12hr mode active-valid range is 0-12"},
    };
    for (const Case& c : cases) {
        if (!c.message) {
            EXPECT_EQ(TimeHMS(c.hour, 0, 0, c.mode).Hour(), c.hour);
            continue;
        }
        try {
            // Construction itself must throw; reaching the next line means that a bad hour was
            // accepted.
            TimeHMS(c.hour, 0, 0, c.mode);
            ADD_FAILURE() << c.hour;
        } catch (const core::OutOfBoundsException& error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(c.message));
            EXPECT_EQ(error.ErrorNumber(), 0);
        }
    }
    TimeHMS value(11, 0, 0, Mode::Hr24);
    // A refused hour must leave the object untouched, so the hour, the marker and the mode are all
    // read again afterwards.
    EXPECT_THROW(value.SetHour(24), core::OutOfBoundsException);
    EXPECT_EQ(value.Hour(), 11);
    EXPECT_EQ(value.AMPMStr(), QStringLiteral("AM"));
    EXPECT_EQ(value.TimeHrMode(), Mode::Hr24);
    EXPECT_THROW(TimeHMS(QDateTime(), Mode::Hr24), core::NilObjectException);
}

TEST(TimeHMS, MarkerTextAndUncheckedMinutes)
{
    const TimeHMS noon(12, 30, 0, Mode::Hr24);
    EXPECT_EQ(noon.AMPMStr(), QStringLiteral("PM"));
    EXPECT_EQ(noon.ToString(), QStringLiteral("12:30:00"));
    EXPECT_EQ(TimeHMS(11, 0, 0, Mode::Hr24).AMPMStr(), QStringLiteral("AM"));
    EXPECT_EQ(TimeHMS(0, 0, 0, Mode::Hr24).AMPMStr(), QStringLiteral("AM"));
    EXPECT_EQ(TimeHMS(9, 5, 0, Mode::Hr24).ToString(), QStringLiteral("09:05:00"));
    // Only the hour has a range check. Minutes and seconds are printed as given, padded to two
    // digits but never cut, so 123 keeps its three.
    EXPECT_EQ(TimeHMS(9, 75, 123, Mode::Hr24).ToString(), QStringLiteral("09:75:123"));
    const TimeHMS fresh;
    // A default value counts in 12-hour mode, where the marker becomes part of the text; the
    // 24-hour texts above have none.
    EXPECT_EQ(fresh.TimeHrMode(), Mode::Hr12);
    EXPECT_EQ(fresh.ToString(), QStringLiteral("00:00:00 AM"));
}

TEST(TimeHMS, TwelveHourValuesKeepTheirAfternoonBothWays)
{
    struct Case {
        qint64 hour24;
        qint64 hour12;
        const char* marker;
    };
    // Midnight stays 0 in 12-hour counting and does not become 12. The marker holds the other half
    // of the day: 15 becomes 3 with PM, and the way back adds the 12 again.
    for (const Case& c : std::vector<Case>{{0, 0, "AM"}, {9, 9, "AM"}, {12, 12, "PM"}, {15, 3, "PM"}, {23, 11, "PM"}}) {
        TimeHMS value(c.hour24, 10, 0, Mode::Hr24);
        value.SetTimeHrMode(Mode::Hr12);
        EXPECT_EQ(value.Hour(), c.hour12) << c.hour24;
        EXPECT_EQ(value.AMPMStr(), QString::fromLatin1(c.marker)) << c.hour24;
        // The conversion yields the hour of the day even while the value counts in 12-hour mode,
        // so 3 PM gives 15:10.
        EXPECT_EQ(value.ToDateTime().time(), QTime(int(c.hour24), 10)) << c.hour24;
        value.SetTimeHrMode(Mode::Hr24);
        EXPECT_EQ(value.Hour(), c.hour24) << c.hour24;
    }
    const TimeHMS fromClock(QDateTime(QDate(2024, 7, 1), QTime(18, 45, 30), Qt::LocalTime), Mode::Hr12);
    EXPECT_EQ(fromClock.ToString(), QStringLiteral("06:45:30 PM"));
}

TEST(TimeHMS, OrderAndDateTimeOnTheFirstDayOf1970)
{
    TimeHMS base(10, 15, 0, Mode::Hr24);
    TimeHMS later(10, 15, 30, Mode::Hr24);
    TimeHMS earlier(9, 59, 59, Mode::Hr24);
    TimeHMS same(10, 15, 0, Mode::Hr24);
    EXPECT_EQ(base.Operator_Compare(later), -1);
    EXPECT_EQ(base.Operator_Compare(earlier), 1);
    EXPECT_EQ(base.Operator_Compare(same), 0);
    TimeHMS afternoon(2, 0, 0, Mode::Hr24);
    afternoon.SetTimeHrMode(Mode::Hr12);
    TimeHMS threePm(15, 0, 0, Mode::Hr24);
    threePm.SetTimeHrMode(Mode::Hr12);  // 3 PM is later than 2 AM, also in 12-hour counting
    EXPECT_EQ(threePm.Operator_Compare(afternoon), 1);
    // Comparing has a side effect: threePm was set to 12-hour mode above and is in 24-hour mode
    // after the call.
    EXPECT_EQ(threePm.TimeHrMode(), Mode::Hr24);

    const QDateTime end = TimeHMS(23, 59, 59, Mode::Hr24).ToDateTime();
    EXPECT_EQ(end.date(), QDate(1970, 1, 1));
    EXPECT_EQ(end.time(), QTime(23, 59, 59));
    EXPECT_EQ(end.timeSpec(), Qt::LocalTime);
    // The date part is dropped on reading; the 2031 value gives back the same time on 1 January
    // 1970.
    const TimeHMS read(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::LocalTime), Mode::Hr24);
    EXPECT_EQ(read.ToDateTime().time(), QTime(7, 8, 9));
}

}  // namespace
}  // namespace lumo::ui::controls
