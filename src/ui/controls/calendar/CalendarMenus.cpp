/*
 * Keeps a month row and a year row in step with the month the calendar model shows. A row choice
 * goes through updateCalendarDisplay, which turns the two rows into a date and hands it to the
 * model; the month and year steps end in such a choice. mWaitForYearMonthSelectChanges holds that
 * display back while both rows are moved. Until both lists are loaded and both rows selected, no
 * month is handed over.
 */
#include "ui/controls/calendar/CalendarMenus.h"

#include <QDate>
#include <QTime>

namespace lumo::ui::controls {

// With no end year set, SetStartYear(2000) still lists 1905 to 2060; SetEndYear(2030) after it
// gives 2000 to 2030. The reload drops the selected year and looks for the current one.
void CalendarMenus::SetStartYear(qint64 year)
{
    mStartYear = year;
    LoadYearList(mStartYear, mEndYear, 0);
}

void CalendarMenus::SetEndYear(qint64 year)
{
    mEndYear = year;
    LoadYearList(mStartYear, mEndYear, 0);
}

void CalendarMenus::LoadMonthList()
{
    MonthRows.clear();
    MonthIndex = -1;
    for (const QString& name : mCalendar.LocalizedMonths)
        MonthRows.append(name);
}

void CalendarMenus::LoadYearList(qint64 firstYear, qint64 lastYear, qint64 yearToSelect)
{
    YearRows.clear();
    // Reset first, so that SelectYearRow sees a change even when the new row has the old number.
    YearIndex = -1;
    if (firstYear == 0 || lastYear == 0) {
        firstYear = 1905;
        lastYear = 2060;
    }
    for (qint64 year = firstYear; year <= lastYear; ++year)
        YearRows.append(QString::number(year));
    const qint64 wanted = yearToSelect != 0 ? yearToSelect : mCalendar.Today().Year();
    const int row = FindRow(YearRows, QString::number(wanted));
    if (row >= 0)
        SelectYearRow(row);
}

void CalendarMenus::SelectMonthRow(int row)
{
    // -1 is accepted and means no row. Choosing the current row again ends here, which keeps the
    // selected day: a new display would clear it.
    if (row == MonthIndex || row < -1 || row >= MonthRows.size())
        return;
    MonthIndex = row;
    updateCalendarDisplay(false, 0);
}

void CalendarMenus::SelectYearRow(int row)
{
    if (row == YearIndex || row < -1 || row >= YearRows.size())
        return;
    YearIndex = row;
    updateCalendarDisplay(false, 0);
}

void CalendarMenus::SelectCurrentYear()
{
    const int row = FindRow(YearRows, QString::number(mCalendar.Today().Year()));
    if (row >= 0)
        SelectYearRow(row);
}

qint64 CalendarMenus::SelectedYear() const
{
    return YearIndex < 0 ? 0 : YearRows[YearIndex].toLongLong();
}

void CalendarMenus::updateCalendarDisplay(bool highlight, qint64 day)
{
    if (mWaitForYearMonthSelectChanges || YearIndex < 0 || MonthIndex < 0)
        return;
    // The number is 0 when the row's name is not among the calendar's present month names; the
    // date is then invalid and nothing is shown.
    const qint64 month = mCalendar.convertMonthStringToMonthNumber(MonthRows[MonthIndex]);
    const QDate date(int(SelectedYear()), int(month), int(day == 0 ? 1 : day));
    if (!date.isValid())
        return;
    mCalendar.SetSelectedDate(highlight, core::Date::FromLocalDayAndTime(date, QTime(0, 0)));
}

void CalendarMenus::EnsureYearListed(qint64 year)
{
    if (YearRows.isEmpty() || YearListed(year))
        return;
    // The selection is carried over by its text because rows shift: widening 2000..2010 to hold
    // 1998 moves 2005 from row 5 to row 7. YearIndex is set directly, so no display follows.
    const QString selected = YearIndex < 0 ? QString() : YearRows[YearIndex];
    const qint64 first = YearRows.first().toLongLong();
    const qint64 last = YearRows.last().toLongLong();
    QStringList widened;
    for (qint64 each = std::min(first, year); each <= std::max(last, year); ++each)
        widened.append(QString::number(each));
    YearRows = widened;
    YearIndex = selected.isEmpty() ? -1 : FindRow(YearRows, selected);
}

void CalendarMenus::SetSelectedDate(const core::Date& date, bool highlight)
{
    // Without the flag, going from January 2020 to March 2024 would show March 2020 on the way.
    // The single display at the end is needed even if neither row changed, because the day may
    // differ.
    mWaitForYearMonthSelectChanges = true;
    const int monthRow = FindRow(MonthRows, mCalendar.convertMonthIntToMonthString(date.Month()));
    if (monthRow >= 0)
        SelectMonthRow(monthRow);
    EnsureYearListed(date.Year());
    const int yearRow = FindRow(YearRows, QString::number(date.Year()));
    if (yearRow >= 0)
        SelectYearRow(yearRow);
    mWaitForYearMonthSelectChanges = false;
    updateCalendarDisplay(highlight, date.Day());
}

void CalendarMenus::TakeMeToTodaysDate()
{
    mCalendar.DeselectAll();
    SetSelectedDate(mCalendar.Today(), true);
}

void CalendarMenus::HandleCalendarDateSelection(const std::vector<core::Date>& dates)
{
    if (dates.empty())
        return;
    const core::Date& first = dates.front();
    // A display during these moves would reach the model with highlight false and clear the day
    // just picked.
    mWaitForYearMonthSelectChanges = true;
    EnsureYearListed(first.Year());
    const int yearRow = FindRow(YearRows, QString::number(first.Year()));
    if (yearRow >= 0)
        SelectYearRow(yearRow);
    const int monthRow = FindRow(MonthRows, mCalendar.convertMonthIntToMonthString(first.Month()));
    if (monthRow >= 0)
        SelectMonthRow(monthRow);
    mWaitForYearMonthSelectChanges = false;
}

void CalendarMenus::goNextMonth()
{
    // A following January means December is shown, so the year moves first: December 2024 becomes
    // December 2025, then January 2025.
    if (mCalendar.NextMonth == mCalendar.LocalizedMonths[0]) {
        if (!YearListed(SelectedYear() + 1))
            return;  // December of the last listed year: there is no further month
        goNextYear();
    }
    for (int row = 0; row < MonthRows.size(); ++row) {
        if (MonthRows[row] == mCalendar.NextMonth) {
            SelectMonthRow(row);
            return;
        }
    }
}

void CalendarMenus::goPrevMonth()
{
    // Copied because goPrevYear makes the model work out PreviousMonth again. January 2024 passes
    // through January 2023 to December 2023.
    const QString previous = mCalendar.PreviousMonth;
    if (previous == mCalendar.LocalizedMonths[11]) {
        if (!YearListed(SelectedYear() - 1))
            return;  // January of the first listed year
        goPrevYear();
    }
    const int row = FindRow(MonthRows, previous);
    if (row >= 0)
        SelectMonthRow(row);
}

void CalendarMenus::goNextYear()
{
    if (YearIndex < 0)
        return;
    const int row = FindRow(YearRows, QString::number(SelectedYear() + 1));
    if (row >= 0)
        SelectYearRow(row);
}

void CalendarMenus::goPrevYear()
{
    if (YearIndex < 0)
        return;
    const int row = FindRow(YearRows, QString::number(SelectedYear() - 1));
    if (row >= 0)
        SelectYearRow(row);
}

void CalendarMenus::TakeUsToMonth(const QString& direction)
{
    // The comparison is case-sensitive, so "next" does nothing.
    if (direction == QLatin1String("Next"))
        goNextMonth();
    else if (direction == QLatin1String("Prev"))
        goPrevMonth();
}

void CalendarMenus::NavigationPressed(int segment)
{
    switch (segment) {
    case 0:
        goPrevYear();
        break;
    case 1:
        goPrevMonth();
        break;
    case 2:
        TakeMeToTodaysDate();
        break;
    case 3:
        goNextMonth();
        break;
    case 4:
        goNextYear();
        break;
    default:
        break;
    }
}

}  // namespace lumo::ui::controls
