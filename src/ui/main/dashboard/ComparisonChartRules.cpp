/*
 * Turns units, dates and values into the names, axis places and pixel rectangles of a two-period
 * bar chart. The functions keep no state; what ties them together is the place number, which
 * PlaceOfKey reads from a summary key, BarPlaces merges over both periods, CategoryAxis ranges
 * over and the label functions turn back into a date or hour. Places of days and months count from
 * 1, those of hours from 0. StartDate takes 0-based month and day indexes, while DatasetName and
 * DaysInMonth take months counted from 1 and step them back themselves.
 */
#include "ui/main/dashboard/ComparisonChartRules.h"

#include "core/util/Date.h"
#include "core/util/DateExtensions.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::ui::main::ComparisonChartRules {

namespace {

bool IsFixedUnit(const QString& text)
{
    for (const char* unit : {"Days", "Hours", "Months"})
        if (text.compare(QLatin1String(unit), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A local calendar date at the given hour, as the name helpers take it.
core::Date AtHour(const QDate& date, int hour)
{
    return core::Date::FromDateTime(QDateTime(date, QTime(hour, 0)));
}

QString Year4(qint64 year)
{
    return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

QString DayWords(const QDate& date)
{
    const core::Date d = AtHour(date, 0);
    return core::DateExtensions::DayOfWeekAbbreviation(d) + QLatin1Char(' ') + core::DateExtensions::MonthName(d) +
           QLatin1Char(' ') + core::DateExtensions::EnglishOrdinalDay(d) + QLatin1Char(' ') + Year4(date.year());
}

// The value of the number a text begins with; 0 when it begins with none.
double LeadingNumber(const QString& text)
{
    // Anchored at the start but not at the end, so "13:00:00" gives 13 and "07" gives 7.
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

qint64 Whole(double value)
{
    return qint64(std::trunc(value));
}

}  // namespace

// The first matching name decides, even when a later duplicate has a length; a name without an
// entry in Days counts as not found.
std::optional<qint64> MultiDayUnits::LengthOf(const QString& unit) const
{
    for (qsizetype i = 0; i < Names.size(); ++i)
        if (Names.at(i).compare(unit, Qt::CaseInsensitive) == 0)
            return i < Days.size() ? std::optional<qint64>(Days.at(i)) : std::nullopt;
    return std::nullopt;
}

QDate StartDate(qint64 year, qint64 monthIndex, qint64 dayIndex)
{
    // Months are added to 1 January before the days, so no month end is clamped: 2023 with indexes
    // 1 and 30 is 1 February plus 30 days, 3 March.
    const QDate first = QDate(int(year), 1, 1).addMonths(int(monthIndex));
    return first.addDays(dayIndex);
}

int DaysInMonth(qint64 year, qint64 month)
{
    return StartDate(year, month - 1, 0).daysInMonth();
}

QString DatasetName(const QString& unit, qint64 year, qint64 month, qint64 day, const MultiDayUnits& units)
{
    if (unit.compare(QLatin1String("Months"), Qt::CaseInsensitive) == 0)
        return Year4(StartDate(year, 0, 0).year());
    if (unit.compare(QLatin1String("Days"), Qt::CaseInsensitive) == 0) {
        const QDate first = StartDate(year, month - 1, 0);
        return core::DateExtensions::MonthName(AtHour(first, 0)) + QLatin1Char(' ') + Year4(first.year());
    }
    const QDate first = StartDate(year, month - 1, day - 1);
    if (unit.compare(QLatin1String("Hours"), Qt::CaseInsensitive) == 0) {
        const core::Date d = AtHour(first, 0);
        return core::DateExtensions::MonthName(d) + QLatin1Char(' ') + core::DateExtensions::EnglishOrdinalDay(d) +
               QLatin1Char(' ') + Year4(first.year());
    }
    // A run of N days ends on its N-th calendar day (across a daylight-saving change too).
    const qint64 days = units.LengthOf(unit).value_or(1);
    // Seven days from 28 February 2024 end on 5 March; an unknown unit counts as one day and gives
    // the same date twice.
    const QDate last = first.addDays(days - 1);
    return AtHour(first, 0).ShortDate() + QStringLiteral(" - ") + AtHour(last, 0).ShortDate();
}

double PlaceOfKey(const QString& prefix, const QString& firstDate, const QString& key)
{
    // With the prefix "2024-02-" the key "2024-02-05" leaves "05" and gives 5. An empty prefix
    // removes nothing, which suits keys that are bare numbers.
    if (prefix != QLatin1String("*")) {
        QString rest = key;
        const qsizetype at = prefix.isEmpty() ? -1 : rest.indexOf(prefix);
        if (at >= 0)
            rest.remove(at, prefix.size());
        return LeadingNumber(rest);
    }
    const QDate reference = QDate::fromString(firstDate, QStringLiteral("yyyy-MM-dd"));
    const QDate day = QDate::fromString(key.left(10), QStringLiteral("yyyy-MM-dd"));
    const double seconds = double(QDateTime(reference, QTime(0, 0)).secsTo(QDateTime(day, QTime(0, 0))));
    // Round halves away from zero: the 23- and 25-hour days of a change of time still count as one.
    return std::round(seconds / 86400.0) + 1;
}

Axis ValueAxis(double yMin1, double yMax1, double yMin2, double yMax2, const QString& selectedKeyTag)
{
    // The largest-double minimum of an empty period loses to the other period's or, with both
    // empty, is pulled down to 0 by the next test.
    double lo = std::min(yMin1, yMin2);
    if (lo >= 0)
        lo = 0;
    double hi = std::max(yMax1, yMax2);
    if (hi <= 0)
        hi = 0;
    if (lo == 0 && hi == 0)
        hi = 1;
    const double range = hi - lo;
    // The factors 2, 2.5 and 2 repeat, so the step goes 1, 2, 5, 10 times a millionth and on until
    // ten steps hold the range. Values from 0 to 37 stop at 5, since ten steps of 2 hold only 20:
    // Max becomes 40, with 9 ticks.
    double step = 0.000001;
    for (qint64 k = 0; range > 10 * step && k <= 10000; ++k)
        step *= (k % 3 == 1) ? 2.5 : 2.0;
    Axis axis;
    axis.Min = std::floor(lo / step) * step;
    axis.Max = std::ceil(hi / step) * step;
    axis.Ticks = std::max<qint64>(2, qint64(std::llround((axis.Max - axis.Min) / step)) + 1);
    axis.Reverse = !(selectedKeyTag.contains(QLatin1String("kilowatt"), Qt::CaseInsensitive) && axis.Min < 0 &&
                     axis.Max > 0);
    return axis;
}

std::optional<Axis> CategoryAxis(const QString& unit, const MultiDayUnits& units)
{
    if (unit.compare(QLatin1String("Days"), Qt::CaseInsensitive) == 0)
        return Axis{1, 31, 7, false};
    if (unit.compare(QLatin1String("Hours"), Qt::CaseInsensitive) == 0)
        return Axis{0, 23, 24, false};
    if (unit.compare(QLatin1String("Months"), Qt::CaseInsensitive) == 0)
        return Axis{1, 12, 12, false};
    const auto days = units.LengthOf(unit);
    if (!days)
        return std::nullopt;
    const qint64 n = *days;
    // Up to 14 days there is a tick for each, up to 30 one for two days and beyond that one for
    // ten, in whole numbers: 21 days get 10 ticks, 90 get 9.
    const qint64 ticks = n <= 14 ? n : (n <= 30 ? n / 2 : n / 10);
    return Axis{1, double(n), ticks, false};
}

QString LongPlaceLabel(const QString& unit, qint64 year, qint64 monthIndex, qint64 dayIndex, double value)
{
    // Places count from 1 except for hours, hence the steps back by one below; a fraction is cut
    // off.
    const qint64 whole = Whole(value);
    if (unit.compare(QLatin1String("Months"), Qt::CaseInsensitive) == 0) {
        const QDate date = StartDate(year, whole - 1, 0);
        return core::DateExtensions::MonthName(AtHour(date, 0)) + QLatin1Char(' ') + Year4(date.year());
    }
    if (unit.compare(QLatin1String("Days"), Qt::CaseInsensitive) == 0)
        return DayWords(StartDate(year, monthIndex, whole - 1));
    const QDate start = StartDate(year, monthIndex, dayIndex);
    if (unit.compare(QLatin1String("Hours"), Qt::CaseInsensitive) == 0) {
        // The hour is named as counted, also on a day whose clock skips or repeats one.
        core::Date at = AtHour(start, 0);
        at.SetHour(whole);
        return core::DateExtensions::MeridiemHour(at) + QLatin1Char(' ') + DayWords(start);
    }
    return DayWords(start.addDays(whole - 1));
}

QString ShortPlaceLabel(const QString& unit, const QDate& periodOne, const QDate& periodTwo, double value,
                        bool forPeriodOne)
{
    if (IsFixedUnit(unit))
        return QString::number(std::llround(value));
    const qint64 gap = std::llround(double(QDateTime(periodOne, QTime(0, 0)).secsTo(QDateTime(periodTwo, QTime(0, 0)))) /
                                    86400.0) +
                       1;
    const QDate day = (forPeriodOne ? periodOne : periodTwo).addDays(Whole(value) - 1);
    // Starts on Monday 4 and Monday 11 March 2024 give a gap of 8, so one weekday name fits both
    // periods; the same date in two different years gets day and month from the next test instead.
    // This test runs first, so equal starts get weekdays.
    if (periodOne.dayOfWeek() == periodTwo.dayOfWeek() && gap <= 14)
        return core::DateExtensions::DayOfWeekAbbreviation(AtHour(day, 0));
    if (periodOne.month() == periodTwo.month() && periodOne.day() == periodTwo.day())
        return QString::number(day.day()) + QLatin1Char(' ') + core::DateExtensions::MonthAbbreviation(AtHour(day, 0));
    return QString::number(std::llround(value));
}

QString WeekdayAbbreviation(const QDate& date)
{
    return core::DateExtensions::DayOfWeekAbbreviation(AtHour(date, 0));
}

bool NameFieldIsWrong(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || IsFixedUnit(trimmed);
}

bool NameIsAccepted(const QString& text)
{
    return !text.trimmed().isEmpty() && !IsFixedUnit(text);
}

bool DaysFieldIsWrong(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return !ok || value < 2 || value > 300;
}

Legend LegendLayout(int width, int lineHeight, double widestText)
{
    const int square = 2 * lineHeight + 6;
    const int textRoom = int(std::trunc(std::max(100.0, widestText)));
    // The 32 is 12 pixels of padding on each side and 8 between square and text; the 32 in the
    // height is split the same way around the two squares. A line height of 16 gives squares of 38
    // and, with the least text room, a box of 170 by 108.
    const int boxWidth = square + textRoom + 32;
    const int left = int(std::trunc(width - (boxWidth + 12)));
    Legend legend;
    legend.Box = QRect(left, 12, boxWidth, 2 * square + 32);
    for (int period = 0; period < 2; ++period) {
        const int top = 24 + period * (square + 8);
        legend.Squares[size_t(period)] = QRect(left + 12, top, square, square);
        legend.Names[size_t(period)] = QPoint(left + square + 20, top + lineHeight);
        legend.Totals[size_t(period)] = QPoint(left + square + 20, top + square);
    }
    return legend;
}

ChartAreas Areas(int width, int height, int legendWidth, double categoryRange)
{
    const auto whole = [](double value) { return int(std::trunc(value)); };
    ChartAreas areas;
    areas.Plot = QRect(75, 14, whole(width - (legendWidth + 98)), whole(height - 40));
    // Half the width of one place after taking 2 pixels between neighbours: a plot 600 wide with
    // 12 places gives (600 - 22) / 12 / 2, cut to 24. Keeping this off both ends leaves room for
    // the outer bars, which reach beyond their centres.
    const int margin = categoryRange > 0
                           ? whole(std::floor((areas.Plot.width() - 2 * (categoryRange - 1)) / categoryRange / 2))
                           : 0;
    areas.Categories =
        QRect(areas.Plot.left() + margin, areas.Plot.top(), areas.Plot.width() - 2 * margin, areas.Plot.height());
    return areas;
}

QList<double> BarPlaces(const QList<double>& periodOne, const QList<double>& periodTwo)
{
    QList<double> places = periodOne;
    for (double place : periodTwo)
        if (!places.contains(place))
            places << place;
    // Places found in period two alone were appended at the end; BarRect needs the true neighbours
    // of a place.
    std::sort(places.begin(), places.end());
    return places;
}

QRect BarRect(int period, int previous, int centre, int next, int valueY, int zeroY)
{
    // For centres at 100, 121 and 142 half the gap is 10.5: floor makes the left bar 9 pixels wide
    // and ceil the right one 10, so the odd pixel goes to the right.
    const int leftWidth = int(std::trunc(std::floor((centre - previous) / 2.0) - 1));
    const int rightWidth = int(std::trunc(std::ceil((next - centre) / 2.0) - 1));
    const int left = period == 0 ? centre - leftWidth : centre;
    const int width = period == 0 ? leftWidth : rightWidth;
    QRect bar = valueY < zeroY ? QRect(left, valueY, width, zeroY - valueY) : QRect(left, zeroY, width, valueY - zeroY);
    if (bar.height() == 0)
        bar = QRect(bar.left(), bar.top() - 1, bar.width(), 1);
    return bar;
}

std::optional<BarHit> BarAt(const std::array<QList<QRect>, 2>& bars, const QPoint& point)
{
    for (int period = 0; period < 2; ++period) {
        for (qsizetype i = 0; i < bars[period].size(); ++i) {
            const QRect& bar = bars[period].at(i);
            // QRect::right() is one less than left() + width(), so the sum is what includes the
            // edge. A point on the centre line that both bars share goes to period one, which is
            // searched first.
            if (point.x() >= bar.left() && point.x() <= bar.left() + bar.width() && point.y() >= bar.top() &&
                point.y() <= bar.top() + bar.height())
                return BarHit{period, i};
        }
    }
    return std::nullopt;
}

}  // namespace lumo::ui::main::ComparisonChartRules
