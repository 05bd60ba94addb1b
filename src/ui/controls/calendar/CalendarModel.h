#pragma once

#include "core/util/Clock.h"
#include "ui/controls/calendar/DateArray.h"

#include <QSize>
#include <QStringList>

#include <array>

namespace lumo::ui::controls {

// The month calendar's state and rules, without a widget: 49 cells (a heading row and six week
// rows, Sunday or Monday first) with their pixel geometry, the month on display mapped into them
// with the neighbouring months' days, its own month and weekday names (the language tables, never
// the system's), the selected days, and what a pointer move, a click or the keyboard does. Every
// lookup by name compares against the name fields in a fixed order, the first equal one winning.
// Main thread.
class CalendarModel {
public:
    explicit CalendarModel(const core::Clock& clock = core::Clock::System()) : mClock(clock) {}

    bool AllowMultipleSelections = false;
    bool CloseOnDateSelect = false;
    bool drawColumnLines = false;
    bool IncludePrevNextMonthDaysBool = true;
    // The names in use: months January first, full weekday names Sunday first.
    std::array<QString, 12> LocalizedMonths;
    std::array<QString, 7> LocalizedWeekdays;
    QStringList DayOfWeekArray_SS;  // short names, Sunday first
    QStringList DayOfWeek_MS;       // short names, Monday first
    std::vector<CalendarButtonClass> CalendarButtonClassArray;
    QString PreviousMonth;
    QString NextMonth;

    qint64 ButtonHeight() const { return mButtonHeight; }
    qint64 ButtonWidth() const { return mButtonWidth; }
    qint64 BorderX() const { return mBorderX; }
    qint64 BorderY() const { return mBorderY; }
    bool WeekStartsOnMonday() const { return mCalMonFirstDayOfWeek; }
    // Takes effect at the next mapping.
    void SetWeekStartsOnMonday(bool value) { mCalMonFirstDayOfWeek = value; }
    const std::optional<core::Date>& MonthOnDisplayDate() const { return mMonthOnDisplayDate; }
    // Stores the date and its year's leap flag; neither maps nor repaints. None is stored and then
    // throws NilObjectException.
    void SetMonthOnDisplayDate(const std::optional<core::Date>& value);
    const QString& SelectedYear() const { return mSelectedYear; }
    bool LeapYear() const { return mLeapYear; }
    DateArray& SelectedDates() { return mSelectedDates; }
    const DateArray& SelectedDates() const { return mSelectedDates; }
    std::optional<core::Date> FirstSelectedDate() const { return mSelectedDates.GetAt(0); }
    core::Date Today() const { return core::Date::Now(mClock); }

    // Lays out the cells for that cell size (margins 4), shows the current month with nothing
    // selected and builds the English short weekday names. The control's size follows.
    void InitializeCalendar(qint64 buttonHeight, qint64 buttonWidth);
    QSize ControlSize() const { return {int(7 * mButtonWidth + 8), int(7 * mButtonHeight + 8)}; }

    // Fill the names from the language tables; a code outside 0..9 changes nothing.
    void buildLocalizedDayOfWeekList(qint64 languageCode);
    void buildLocalizedDayOfWeek_Arrays(qint64 languageCode);
    void buildLocalizedMonthList(qint64 languageCode);

    // Shows the month of `date` (today when none) and selects that day alone, or nothing.
    void SetSelectedDate(bool highlight, const std::optional<core::Date>& date);
    void UPDATE_MapDaysToCalSlots();
    // Selects the first cell whose date is that same instant (after clearing, when asked).
    void selectDayToHighlight(const core::Date& date, bool deselectFirst);
    // Clears every cell's selection and pointer flag and the selected days; the widget repaints.
    void DeselectAll();

    QString GetSelectedMonthStr() const;
    QString convertMonthIntToMonthString(qint64 monthNumber) const;
    qint64 convertMonthStringToMonthNumber(const QString& monthName) const;
    // The weekday name of the first of the date's month.
    QString calculate1stDayOfMonth(const core::Date& date) const;
    static bool calcLeapYear(qint64 year);
    qint64 numOfDaysInMonth(const QString& monthName) const;
    QString getDayOfWeekString(qint64 weekdayIndex) const;  // 0 Sunday .. 6 Saturday
    qint64 getFirstDayOfWeekCalSlotNumber(bool mondayFirst) const;
    QString getNextMonthString(const QString& monthName) const;
    QString getPrevMonthString(const QString& monthName) const;
    void clearDays();
    void initialAssignmentCalendarButtons(qint64 buttonHeight, qint64 buttonWidth, qint64 borderX, qint64 borderY);
    qint64 calcHowManyCalSlotsAvailable(qint64 firstSlot, qint64 lastSlot, qint64 startCount) const;

    // ---- pointer and keyboard ----
    // The week-row slot whose inside holds the point (edges and margins belong to none); -1.
    qint64 HitSlot(qint64 x, qint64 y) const;
    // Outlines the week-row cell under the pointer.
    void MouseMove(qint64 x, qint64 y);
    void MouseExit();
    struct Release {
        bool ignored = false;  // outside the control: nothing changed, no repaint
        bool hide = false;     // a day was picked and the calendar closes on a pick
        std::vector<core::Date> dates;  // the picked days, ascending; empty: no DateSelection
    };
    // A click released at (x, y) on a control width × height: picks, clears or moves the month.
    Release MouseUp(qint64 x, qint64 y, bool shift, qint64 width, qint64 height);
    // Keyboard: moves the outlined cell by `delta` slots within the week rows (from the selected
    // day, else the displayed day, when none is outlined).
    void MoveKeyboardCursor(qint64 delta);
    // Picks the outlined cell as a click on it would; nothing outlined: nothing.
    Release PickKeyboardCursor(qint64 width, qint64 height);

private:
    core::Date DayOf(const core::Date& base, qint64 year, qint64 month, qint64 day) const;
    void ClickCell(CalendarButtonClass& cell, const std::optional<core::Date>& firstBefore, Release& release);

    const core::Clock& mClock;
    qint64 mButtonHeight = 24;
    qint64 mButtonWidth = 30;
    qint64 mBorderX = 0;
    qint64 mBorderY = 0;
    bool mCalMonFirstDayOfWeek = false;
    std::optional<core::Date> mMonthOnDisplayDate;
    QString mSelectedYear;
    bool mLeapYear = false;
    DateArray mSelectedDates;
};

}  // namespace lumo::ui::controls
