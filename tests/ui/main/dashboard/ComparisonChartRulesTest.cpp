// The comparison chart's rules as tables: dataset names, bar places of summary keys (across
// daylight-saving changes), the value and category axes, place labels, the unit fields, and the
// plot's areas, its bars and the bar under the pointer.
#include "ui/main/dashboard/ComparisonChartRules.h"

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

namespace ChartRules = ComparisonChartRules;

// Two multi-day units for the tests that need some. Names and Days are parallel lists, so index 0
// is "Weeks" with 7 days and index 1 is "19 Days" with 19; an entry added to one needs its partner
// in the other.
ChartRules::MultiDayUnits Units()
{
    ChartRules::MultiDayUnits units;
    units.Names = {QStringLiteral("Weeks"), QStringLiteral("19 Days")};
    units.Days = {7, 19};
    return units;
}

// Two ways of counting meet here: StartDate takes zero-based month and day indexes and lets them
// run over the ends, while DaysInMonth and DatasetName take the calendar's own numbers. Month
// index 12 of 2024 therefore rolls into January 2025, and day index -1 of March gives the last day
// of February.
TEST(ComparisonChartRules, DatesAndDatasetNames)
{
    EXPECT_EQ(ChartRules::StartDate(2024, 12, 0), QDate(2025, 1, 1));   // month 13
    EXPECT_EQ(ChartRules::StartDate(2024, 2, -1), QDate(2024, 2, 29));  // day 0
    struct Days {
        int year, month, days;
    };
    for (const Days& c : {Days{2016, 2, 29}, Days{2020, 2, 29}, Days{2024, 2, 29}, Days{2023, 2, 28},
                          Days{2024, 4, 30}, Days{2024, 12, 31}})
        EXPECT_EQ(ChartRules::DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;

    // The month and day are one-based in these rows. A 0 stands where the unit has no use for the
    // part: the day for "Days", and both month and day for "Months".
    struct Name {
        const char* unit;
        int year, month, day;
        QString expected;
    };
    const ChartRules::MultiDayUnits units = Units();
    // The expected text is built with the system locale's short date format, since a fixed string
    // would pass on some machines only. Seven days from 26 February 2024 end on 3 March, because
    // the leap day counts: 26, 27, 28, 29, 1, 2, 3.
    const QString run = QDate(2024, 2, 26).toString(QLocale::system().dateFormat(QLocale::ShortFormat)) +
                        QStringLiteral(" - ") +
                        QDate(2024, 3, 3).toString(QLocale::system().dateFormat(QLocale::ShortFormat));
    // The 11th is here beside the 22nd because it ends in 1 yet takes "th". The lower-case "weeks"
    // must still find the unit named "Weeks", so unit names match whatever their case.
    const Name names[] = {
        {"Hours", 2023, 3, 15, "March 15th 2023"}, {"Hours", 2023, 3, 22, "March 22nd 2023"},
        {"Hours", 2023, 3, 11, "March 11th 2023"}, {"Days", 2024, 2, 0, "February 2024"},
        {"Months", 2024, 0, 0, "2024"},           {"weeks", 2024, 2, 26, run},
    };
    for (const Name& c : names)
        EXPECT_EQ(ChartRules::DatasetName(QLatin1String(c.unit), c.year, c.month, c.day, units), c.expected) << c.unit;
}

TEST(ComparisonChartRules, PlacesOfSummaryKeys)
{
    // A summary key becomes a place on the category axis in one of two ways. With a literal
    // prefix, the place is the number that follows it: "2024-03-05 23" after "2024-03-05 " gives
    // 23. With the prefix "*", the key is a whole date and the place is its distance in days from
    // firstDate plus one, so 2024-02-29 in a run from 2024-02-26 gives 3 + 1 = 4.
    struct Case {
        const char* prefix;
        const char* firstDate;
        const char* key;
        double place;
    };
    // In the daylight-saving rows a day is not always 24 hours long. From midnight on 8 March to
    // midnight on 11 March 2024 New York counts 71 hours; whole 24-hour steps would make that 2
    // days and place 3, where 4 is expected.
    const Case cases[] = {
        {"2023-", "2023-01-01", "2023-01", 1},
        {"2023-", "2023-01-01", "2023-12", 12},
        {"2024-03-", "2024-03-01", "2024-03-31", 31},
        {"2024-03-05 ", "2024-03-05", "2024-03-05 00", 0},
        {"2024-03-05 ", "2024-03-05", "2024-03-05 23", 23},
        {"", "", "07", 7},  // the cloud's bare places
        {"*", "2024-02-26", "2024-02-26", 1},
        {"*", "2024-02-26", "2024-02-29", 4},
        {"*", "2024-02-26", "2024-03-03", 7},
        // Runs over the spring and autumn changes of New York and Europe still count whole days.
        {"*", "2024-03-08", "2024-03-10", 3},
        {"*", "2024-03-08", "2024-03-11", 4},
        {"*", "2024-03-08", "2024-03-12", 5},
        {"*", "2024-10-26", "2024-10-28", 3},
        {"*", "2024-11-01", "2024-11-04", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChartRules::PlaceOfKey(QLatin1String(c.prefix), QLatin1String(c.firstDate), QLatin1String(c.key)), c.place)
            << c.key;
}

TEST(ComparisonChartRules, ValueAndCategoryAxes)
{
    // A period without bars is passed as this minimum with a maximum of 0. It must not widen the
    // axis: 0 to 100 beside an empty period stays 0 to 100, and two empty periods give 0 to 1.
    constexpr double kEmptyMin = std::numeric_limits<double>::max();
    struct Case {
        double min1, max1, min2, max2;
        const char* key;
        double min, max;
        qint64 ticks;
        bool reverse;
    };
    // The limits are widened to whole steps and the axis takes in zero. Values from 1 to 7.3 give
    // 0 to 8 in steps of 1, hence 9 ticks; values from -12 to -1 give -12 to 0 in steps of 2,
    // hence 7 ticks. The last two rows differ in the key alone, which shows that Reverse depends
    // on the key and not on the sign of the values.
    const Case cases[] = {
        {kEmptyMin, 0, kEmptyMin, 0, "Total Kilowatt Hour", 0, 1, 11, true},
        {0, 100, kEmptyMin, 0, "Total Kilowatt Hour", 0, 100, 11, true},
        {1, 7.3, 2, 5, "Total Kilowatt Hour", 0, 8, 9, true},
        {-12, -1, kEmptyMin, 0, "Total Kilowatt Hour", -12, 0, 7, true},
        {-3.2, 5.1, 0, 1, "Net Kilowatt Hour", -4, 6, 11, false},
        {-3.2, 5.1, 0, 1, "Pulse 1 Value", -4, 6, 11, true},
    };
    for (const Case& c : cases) {
        const ChartRules::Axis axis = ChartRules::ValueAxis(c.min1, c.max1, c.min2, c.max2, QLatin1String(c.key));
        SCOPED_TRACE(std::to_string(c.max1) + " " + c.key);
        // The limits are compared with a tolerance because they are floating-point results; the
        // tick count is an integer and must match exactly.
        EXPECT_NEAR(axis.Min, c.min, 1e-9);
        EXPECT_NEAR(axis.Max, c.max, 1e-9);
        EXPECT_EQ(axis.Ticks, c.ticks);
        EXPECT_EQ(axis.Reverse, c.reverse);
    }

    struct Category {
        qint64 days;
        qint64 ticks;
    };
    // The lengths sit on both sides of the points where the tick rule changes. Up to 14 days there
    // is a tick for each day, from 15 to 30 half as many (15 / 2 = 7, rounded down), and the rows
    // from 31 on have a tenth (31 / 10 = 3).
    for (const Category& c : {Category{14, 14}, Category{15, 7}, Category{30, 15}, Category{31, 3}, Category{100, 10}}) {
        ChartRules::MultiDayUnits units;
        units.Names = {QStringLiteral("Run")};
        units.Days = {c.days};
        const auto axis = ChartRules::CategoryAxis(QStringLiteral("run"), units);
        // The result is optional, so the test has to stop here when the unit is not found, before
        // the lines below dereference it. The unit is stored as "Run" and asked for as "run",
        // which checks again that case does not matter.
        ASSERT_TRUE(axis);
        EXPECT_EQ(axis->Max, double(c.days));
        EXPECT_EQ(axis->Ticks, c.ticks) << c.days;
    }
    // The built-in units need no multi-day list, so an empty one is passed. An unknown unit gives
    // no axis at all, even when a list is there to search.
    EXPECT_EQ(ChartRules::CategoryAxis(QStringLiteral("Hours"), {})->Ticks, 24);
    EXPECT_EQ(ChartRules::CategoryAxis(QStringLiteral("Hours"), {})->Min, 0);
    EXPECT_EQ(ChartRules::CategoryAxis(QStringLiteral("Months"), {})->Max, 12);
    EXPECT_EQ(ChartRules::CategoryAxis(QStringLiteral("Days"), {})->Ticks, 7);
    EXPECT_FALSE(ChartRules::CategoryAxis(QStringLiteral("Fortnights"), Units()));
}

TEST(ComparisonChartRules, PlaceLabels)
{
    // The month and day indexes are zero-based, and the meaning of the value follows the unit: the
    // month number for "Months", the hour for "Hours", and a one-based place in the run for
    // "Weeks". Day index 3 in March starts a run on the 4th, so place 2 is Tuesday the 5th.
    struct Long {
        const char* unit;
        int year, monthIndex, dayIndex;
        double value;
        const char* text;
    };
    // The "Days" row passes day index -1, whose start is 29 February; four days on from there is 4
    // March, the very day the place names. On 10 March the label must stay 3am, although only two
    // hours have passed since midnight by then.
    const Long longs[] = {
        {"Months", 2024, 0, 0, 3, "March 2024"},
        {"Days", 2024, 2, -1, 4, "Mon March 4th 2024"},
        {"Hours", 2024, 2, 0, 0, "12am Fri March 1st 2024"},
        {"Hours", 2024, 2, 0, 12, "12pm Fri March 1st 2024"},
        {"Hours", 2024, 2, 0, 13, "1pm Fri March 1st 2024"},
        // The hour as counted on the day the clocks go forward in New York.
        {"Hours", 2024, 2, 9, 3, "3am Sun March 10th 2024"},
        {"Weeks", 2024, 2, 3, 2, "Tue March 5th 2024"},
    };
    for (const Long& c : longs)
        EXPECT_EQ(ChartRules::LongPlaceLabel(QLatin1String(c.unit), c.year, c.monthIndex, c.dayIndex, c.value),
                  QLatin1String(c.text))
            << c.unit << " " << c.value;

    // Both start dates are passed because the label depends on how they relate; periodOne says
    // which of them the place is counted from.
    struct Short {
        const char* unit;
        QDate one, two;
        double value;
        bool periodOne;
        const char* text;
    };
    // Starts a week apart get weekday names, and starts on the same day of different years get the
    // date. The two 35-day rows swap the dates: with period two later the bare place is expected,
    // with period two earlier the weekday, so the order of the dates matters.
    const Short shorts[] = {
        {"Hours", QDate(2024, 3, 1), QDate(2024, 3, 2), 13, true, "13"},
        {"Weeks", QDate(2024, 3, 4), QDate(2024, 3, 11), 1, true, "Mon"},
        {"Weeks", QDate(2024, 3, 4), QDate(2024, 3, 11), 2, false, "Tue"},
        {"Weeks", QDate(2024, 3, 1), QDate(2023, 3, 1), 1, true, "1 Mar"},
        {"Weeks", QDate(2024, 3, 1), QDate(2023, 3, 1), 2, false, "2 Mar"},
        {"Weeks", QDate(2024, 3, 4), QDate(2024, 4, 8), 3, true, "3"},   // 35 days later
        {"Weeks", QDate(2024, 4, 8), QDate(2024, 3, 4), 3, true, "Wed"},  // 35 days earlier
    };
    for (const Short& c : shorts)
        EXPECT_EQ(ChartRules::ShortPlaceLabel(QLatin1String(c.unit), c.one, c.two, c.value, c.periodOne),
                  QLatin1String(c.text))
            << c.unit << " " << c.value;
}

TEST(ComparisonChartRules, MultiDayFields)
{
    struct Name {
        const char* text;
        bool wrong;
        bool accepted;
    };
    // The two answers are separate rules and not opposites, which is why each row holds both.
    // "Days" and "Months" are refused in any case, as they name built-in units, and so is a name
    // that is empty or blank.
    for (const Name& c : {Name{"Weeks", false, true}, Name{"   ", true, false}, Name{"days", true, false},
                          Name{"MONTHS", true, false}, Name{" Days", true, true}, Name{"", true, false}}) {
        EXPECT_EQ(ChartRules::NameFieldIsWrong(QLatin1String(c.text)), c.wrong) << c.text;
        EXPECT_EQ(ChartRules::NameIsAccepted(QLatin1String(c.text)), c.accepted) << c.text;
    }
    struct Days {
        const char* text;
        bool wrong;
    };
    // The accepted range is 2 to 300 with both ends included; empty text and text that is no
    // number count as wrong.
    for (const Days& c : {Days{"1", true}, Days{"2", false}, Days{"300", false}, Days{"301", true}, Days{"", true},
                          Days{"x", true}})
        EXPECT_EQ(ChartRules::DaysFieldIsWrong(QLatin1String(c.text)), c.wrong) << c.text;
}

TEST(ComparisonChartRules, LegendInTheTopRightCorner)
{
    struct Case {
        int width, lineHeight;
        double widest;
        QRect box, square1, square2;
        QPoint name1, total1, name2, total2;
    };
    // The first row adds up as follows. A square's side is two lines plus 6, 2 * 15 + 6 = 36. The
    // box is 12 + 36 + 8 + 100 + 12 = 168 wide and ends 12 short of the right edge, so it starts
    // at 800 - 12 - 168 = 620. The name's y is one line below the square's top, 24 + 15 = 39, and
    // the total's is the square's top plus its side, 24 + 36 = 60.
    for (const Case& c : {
             // Texts narrower than 100 get 100.
             Case{800, 15, 80, QRect(620, 12, 168, 104), QRect(632, 24, 36, 36), QRect(632, 68, 36, 36),
                  QPoint(676, 39), QPoint(676, 60), QPoint(676, 83), QPoint(676, 104)},
             Case{800, 15, 151, QRect(569, 12, 219, 104), QRect(581, 24, 36, 36), QRect(581, 68, 36, 36),
                  QPoint(625, 39), QPoint(625, 60), QPoint(625, 83), QPoint(625, 104)},
             Case{500, 20, 0, QRect(310, 12, 178, 124), QRect(322, 24, 46, 46), QRect(322, 78, 46, 46),
                  QPoint(376, 44), QPoint(376, 70), QPoint(376, 98), QPoint(376, 124)},
         }) {
        const ChartRules::Legend legend = ChartRules::LegendLayout(c.width, c.lineHeight, c.widest);
        EXPECT_EQ(legend.Box, c.box) << c.width << ", " << c.widest;
        EXPECT_EQ(legend.Squares[0], c.square1) << c.width << ", " << c.widest;
        EXPECT_EQ(legend.Squares[1], c.square2) << c.width << ", " << c.widest;
        EXPECT_EQ(legend.Names[0], c.name1) << c.width << ", " << c.widest;
        EXPECT_EQ(legend.Totals[0], c.total1) << c.width << ", " << c.widest;
        EXPECT_EQ(legend.Names[1], c.name2) << c.width << ", " << c.widest;
        EXPECT_EQ(legend.Totals[1], c.total2) << c.width << ", " << c.widest;
    }
}

TEST(ComparisonChartRules, PlotAndCategoryAreas)
{
    struct Case {
        int width, height, legendWidth;
        double range;
        QRect plot, categories;
    };
    // The plot's height is the widget's less 40, and its width falls with the legend's. The
    // category area is the plot with the same margin taken off both sides: 9 in the first row
    // leaves 502 - 18 = 484, and 17 in the second leaves 252 - 34 = 218. With one place the margin
    // is half the plot, 126, and no width remains.
    for (const Case& c : {
             Case{800, 400, 200, 24, QRect(75, 14, 502, 360), QRect(84, 14, 484, 360)},  // 9.5 px → 9
             Case{500, 300, 150, 7, QRect(75, 14, 252, 260), QRect(92, 14, 218, 260)},
             Case{500, 300, 150, 1, QRect(75, 14, 252, 260), QRect(201, 14, 0, 260)},  // one place: a point
             Case{500, 300, 150, 0, QRect(75, 14, 252, 260), QRect(75, 14, 252, 260)},  // no places: no margin
         }) {
        const ChartRules::ChartAreas areas = ChartRules::Areas(c.width, c.height, c.legendWidth, c.range);
        EXPECT_EQ(areas.Plot, c.plot) << c.width << " x " << c.height << ", range " << c.range;
        EXPECT_EQ(areas.Categories, c.categories) << c.width << " x " << c.height << ", range " << c.range;
    }
}

TEST(ComparisonChartRules, BarPlacesAndBars)
{
    // The places of both periods are merged in ascending order, and a place that both have, here
    // 2, appears once.
    EXPECT_EQ(ChartRules::BarPlaces({3, 1, 2}, {2, 4}), (QList<double>{1, 2, 3, 4}));
    EXPECT_EQ(ChartRules::BarPlaces({}, {5, 1}), (QList<double>{1, 5}));
    EXPECT_EQ(ChartRules::BarPlaces({}, {}), QList<double>());

    struct Case {
        const char* what;
        int period, previous, centre, next, valueY, zeroY;
        QRect bar;
    };
    // The period is zero-based here. Its bar takes half the gap to the neighbouring place less one
    // pixel: a gap of 40 gives 20 - 1 = 19, left of the centre for the first period and from the
    // centre rightwards for the second. A bar above zero starts at its value and one below zero
    // starts at the zero line, so the height stays positive; a zero value still gets one pixel,
    // just above the line.
    for (const Case& c : {
             Case{"one, up", 0, 100, 140, 180, 50, 200, QRect(121, 50, 19, 150)},
             Case{"two, up", 1, 100, 140, 180, 50, 200, QRect(140, 50, 19, 150)},
             Case{"one, down", 0, 100, 140, 180, 250, 200, QRect(121, 200, 19, 50)},
             Case{"two, down", 1, 100, 140, 180, 250, 200, QRect(140, 200, 19, 50)},
             Case{"one, nothing", 0, 100, 140, 180, 200, 200, QRect(121, 199, 19, 1)},
             Case{"two, nothing", 1, 100, 140, 180, 200, 200, QRect(140, 199, 19, 1)},
             Case{"one, odd gap", 0, 100, 125, 150, 20, 40, QRect(114, 20, 11, 20)},  // half of 25 down
             Case{"two, odd gap", 1, 100, 125, 150, 20, 40, QRect(125, 20, 12, 20)},  // and up
         })
        EXPECT_EQ(ChartRules::BarRect(c.period, c.previous, c.centre, c.next, c.valueY, c.zeroY), c.bar) << c.what;
}

TEST(ComparisonChartRules, BarUnderThePointer)
{
    // The second period's bar begins at x = 15, where the first one's ends by x + width, so a
    // pointer there touches both. QRect::contains would stop at 14, the last pixel, and so would
    // not give the inclusive edges that the rows below expect.
    const std::array<QList<QRect>, 2> bars = {QList<QRect>{QRect(10, 10, 5, 20), QRect(30, 10, 5, 20)},
                                              QList<QRect>{QRect(15, 0, 5, 30)}};
    struct Case {
        QPoint point;
        std::optional<std::pair<int, qsizetype>> hit;
    };
    for (const Case& c : {
             Case{QPoint(12, 15), std::pair{0, 0}},
             Case{QPoint(15, 15), std::pair{0, 0}},  // a shared edge: period one first
             Case{QPoint(16, 5), std::pair{1, 0}},
             Case{QPoint(20, 30), std::pair{1, 0}},  // right and bottom edges included
             Case{QPoint(32, 30), std::pair{0, 1}},
             Case{QPoint(32, 31), std::nullopt},
             Case{QPoint(9, 15), std::nullopt},
             Case{QPoint(25, 15), std::nullopt},
         }) {
        const auto hit = ChartRules::BarAt(bars, c.point);
        // Both sides must agree on whether there is a hit before either is read; past this line, a
        // hit means that c.hit holds a value too.
        ASSERT_EQ(hit.has_value(), c.hit.has_value()) << c.point.x() << "," << c.point.y();
        if (hit) {
            EXPECT_EQ(hit->Period, c.hit->first) << c.point.x() << "," << c.point.y();
            EXPECT_EQ(hit->Index, c.hit->second) << c.point.x() << "," << c.point.y();
        }
    }
    EXPECT_FALSE(ChartRules::BarAt({}, QPoint(0, 0)));
}

}  // namespace
}  // namespace lumo::ui::main
