#pragma once

#include "ui/controls/calendar/CalendarModel.h"

#include <QStringList>

namespace lumo::ui::controls {

// The month and year menus of a calendar container and the navigation between them, without
// widgets. Choosing a row (by the user or by code) shows that month, unless the menus are being
// moved together; the navigation steps only choose rows. Rules the containers add: stepping past
// the first or last listed year does nothing, and a date whose year is not listed widens the
// list to hold it, so a date is always shown in its own year. Main thread.
class CalendarMenus {
public:
    explicit CalendarMenus(CalendarModel& calendar) : mCalendar(calendar) {}

    QStringList MonthRows;
    QStringList YearRows;
    int MonthIndex = -1;
    int YearIndex = -1;
    bool mWaitForYearMonthSelectChanges = false;

    qint64 StartYear() const { return mStartYear; }
    void SetStartYear(qint64 year);
    qint64 EndYear() const { return mEndYear; }
    void SetEndYear(qint64 year);

    // The calendar's twelve month names; no row selected.
    void LoadMonthList();
    // The years first..last (1905..2060 when either is 0); selects `yearToSelect`, or the current
    // year when it is 0; no such row: none selected.
    void LoadYearList(qint64 firstYear, qint64 lastYear, qint64 yearToSelect);
    // A row chosen; the row already selected changes nothing.
    void SelectMonthRow(int row);
    void SelectYearRow(int row);
    // The year menu's opening: selects the current year when it is listed.
    void SelectCurrentYear();

    // Shows the selected month and year with `day` (1 when 0) selected or nothing selected.
    void updateCalendarDisplay(bool highlight, qint64 day);
    void SetSelectedDate(const core::Date& date, bool highlight);
    void TakeMeToTodaysDate();
    // Moves the menus to the first date without redrawing the calendar (it shows the pick).
    void HandleCalendarDateSelection(const std::vector<core::Date>& dates);
    std::optional<core::Date> GetSelectedDate() const { return mCalendar.FirstSelectedDate(); }

    void goNextMonth();
    void goPrevMonth();
    void goNextYear();
    void goPrevYear();
    // "Next" or "Prev" as the month steps; anything else does nothing.
    void TakeUsToMonth(const QString& direction);
    // The five navigation segments "<<", "<", today, ">", ">>".
    void NavigationPressed(int segment);

private:
    int FindRow(const QStringList& rows, const QString& text) const { return int(rows.indexOf(text)); }
    qint64 SelectedYear() const;
    // Widens a filled year list so that it holds `year`; the selected year stays selected.
    void EnsureYearListed(qint64 year);
    bool YearListed(qint64 year) const { return FindRow(YearRows, QString::number(year)) >= 0; }

    CalendarModel& mCalendar;
    qint64 mStartYear = 0;
    qint64 mEndYear = 0;
};

}  // namespace lumo::ui::controls
