#pragma once

#include <QDate>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The comparison chart's rules that need no widget: the periods' dates and names, where a
// summary key sits on the category axis, the axes' ranges, the place labels, the checks of the
// multi-day units, and the geometry of the plot, its bars and the bar under the pointer. Dates
// are local calendar dates; geometry is in the canvas's pixels. Any thread.
namespace lumo::ui::main::ComparisonChartRules {

// The user's multi-day units: names as typed and lengths in days, parallel lists.
struct MultiDayUnits {
    QStringList Names;
    QList<qint64> Days;
    // The length of the first unit named `unit` (letter case ignored), none when no such unit.
    std::optional<qint64> LengthOf(const QString& unit) const;
};

// The date from a year and the 0-based month and day menu indexes; out-of-range fields carry
// (month 13 is January of the next year, day 0 the last day of the previous month).
QDate StartDate(qint64 year, qint64 monthIndex, qint64 dayIndex);
// Days of that month (28 to 31).
int DaysInMonth(qint64 year, qint64 month);

// The name of a period's bars: "2024", "February 2024", "March 15th 2023", or the short dates
// of a run's first and last day joined by " - ".
QString DatasetName(const QString& unit, qint64 year, qint64 month, qint64 day, const MultiDayUnits& units);

// The bar place of a summary key: the number after `prefix`, or for a run ("*") the key's day
// counted from `firstDate` (1 for the first day), whole days whatever daylight saving does.
double PlaceOfKey(const QString& prefix, const QString& firstDate, const QString& key);

struct Axis {
    double Min = 0;
    double Max = 1;
    qint64 Ticks = 2;
    bool Reverse = true;
};
// The value axis over the two periods' extremes (an empty period: YMin the largest double, YMax
// 0): always holding 0, on a 1-2-5 step of which ten cover the range; runs downwards only for a
// kilowatt-hour key whose values lie on both sides of 0.
Axis ValueAxis(double yMin1, double yMax1, double yMin2, double yMax2, const QString& selectedKeyTag);
// The category axis of a unit; none for a unit that is not offered.
std::optional<Axis> CategoryAxis(const QString& unit, const MultiDayUnits& units);

// A place's text: long in a hover tag ("1pm Fri March 1st 2024") from the period's year and
// month and day indexes; short under the axis ("13", "Tue", "5 Mar") from both periods' starts.
QString LongPlaceLabel(const QString& unit, qint64 year, qint64 monthIndex, qint64 dayIndex, double value);
QString ShortPlaceLabel(const QString& unit, const QDate& periodOne, const QDate& periodTwo, double value,
                        bool forPeriodOne);

// "Sun" to "Sat".
QString WeekdayAbbreviation(const QDate& date);

// Red name field: empty after trimming, or a fixed unit name. Accepted: not empty after trimming
// and, as typed, no fixed unit name.
bool NameFieldIsWrong(const QString& text);
bool NameIsAccepted(const QString& text);
// Red day-count field: not a number, or outside 2 to 300.
bool DaysFieldIsWrong(const QString& text);

// The legend in the canvas's top right corner, for a canvas `width` wide, text lines
// `lineHeight` high and texts at most `widestText` wide (room for 100 at least): its box, each
// period's colour square, and where the period's name and its total start (text baselines).
struct Legend {
    QRect Box;
    std::array<QRect, 2> Squares;
    std::array<QPoint, 2> Names;
    std::array<QPoint, 2> Totals;
};
Legend LegendLayout(int width, int lineHeight, double widestText);

// The chart's areas in a canvas of width x height beside a legend `legendWidth` wide: the plot
// (axes and bars), and the band of the category axis inside it, narrower by half a place's width
// on each side for `categoryRange` places (no margin for a range of 0 or less).
struct ChartAreas {
    QRect Plot;
    QRect Categories;
};
ChartAreas Areas(int width, int height, int legendWidth, double categoryRange);

// The places that get bars: every place of either period, once, ascending.
QList<double> BarPlaces(const QList<double>& periodOne, const QList<double>& periodTwo);

// A period's bar (0: period one, 1: period two) at a place whose centre lies at x = `centre`,
// its neighbours' centres at `previous` and `next`: period one's bar ends at the centre, period
// two's starts there, each one pixel short of half the gap to the neighbour. It spans from the
// zero line `zeroY` to the value's `valueY`; a bar of no height is one pixel above the zero line.
QRect BarRect(int period, int previous, int centre, int next, int valueY, int zeroY);

// The bar under the pointer: period one's bars before period two's, each list in place order,
// the bars' right and bottom edges included. Index is the bar's place in its list.
struct BarHit {
    int Period = 0;
    qsizetype Index = 0;
};
std::optional<BarHit> BarAt(const std::array<QList<QRect>, 2>& bars, const QPoint& point);

}  // namespace lumo::ui::main::ComparisonChartRules
