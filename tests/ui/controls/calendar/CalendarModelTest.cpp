// The month calendar's rules: language tables, leap years, the day mapping for Sunday and Monday
// starts, cell geometry, the selected-days list and what a click does.
#include "ui/controls/calendar/CalendarLanguageTables.h"
#include "ui/controls/calendar/CalendarModel.h"
#include "ui/controls/calendar/DateArray.h"

#include "core/util/RuntimeException.h"

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

// Builds the value from local wall-clock time; leaving out hour and minute gives midnight. Nothing
// is checked here, so callers must pass a day that exists: QDate(2023, 2, 30), for example, would
// be invalid.
core::Date LocalDate(int year, int month, int day, int hour = 0, int minute = 0)
{
    return core::Date::FromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime));
}

// A calendar with English names, cells 20 × 25, showing `shown` with it selected.
struct EnglishCalendar {
    // Height comes before width, as in InitializeCalendar. The tests read cells straight after
    // construction, so the cell sizes, the English names and the shown date all have to be in
    // place when this returns.
    explicit EnglishCalendar(const core::Date& shown, qint64 cellHeight = 20, qint64 cellWidth = 25)
    {
        // With 20 × 25 cells the first cell covers x 5–30 and y 5–25 and the whole control
        // measures 183 × 148, the size that the clicks below pass on.
        model.InitializeCalendar(cellHeight, cellWidth);
        model.buildLocalizedMonthList(0);
        model.buildLocalizedDayOfWeekList(0);
        model.SetSelectedDate(true, shown);
    }
    // The slot showing that day of that month.
    qint64 SlotOf(int month, int day) const
    {
        // Slots 0 to 6 form the heading row, and slot 0 at least carries a date of its own, so the
        // search begins at 7, the first slot of the six weeks.
        for (qint64 slot = 7; slot < 49; ++slot) {
            const auto& cell = model.CalendarButtonClassArray[std::size_t(slot)];
            // The month has to match too, because the grid also shows days of the neighbouring
            // months: with February 2024 shown from Sunday, slot 48 is 9 March, so the number 9
            // appears twice.
            if (cell.MyDate && cell.MyDate->Month() == month && cell.Day == day)
                return slot;
        }
        // Callers use the result as an array index without testing it, so the day asked for must
        // be visible in the grid as it stands at that moment.
        return -1;
    }
    // Releases the button 10 pixels inside the cell's top left corner, well away from edges, which
    // belong to no cell. Slot 8 spans x 30–55 and y 25–45, so its click lands on (40, 35). The
    // last two arguments are the control's width and height.
    CalendarModel::Release Click(qint64 slot, bool shift = false)
    {
        const auto& cell = model.CalendarButtonClassArray[std::size_t(slot)];
        return model.MouseUp(cell.LeftX() + 10, cell.TopY() + 10, shift, 183, 148);
    }
    // Declared before the model because members are initialised in declaration order and the
    // model's initialiser takes the clock. Noon UTC keeps the local date at 10 March in zones from
    // UTC−12 to just short of UTC+12.
    core::ManualClock clock{QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC)};
    CalendarModel model{clock};
};

TEST(CalendarLanguageTables, TenLanguagesIndependentOfEachOther)
{
    CalendarModel model;
    model.buildLocalizedMonthList(1);
    model.buildLocalizedDayOfWeekList(6);
    EXPECT_EQ(model.LocalizedMonths[7], QStringLiteral("Août"));
    // QString counts UTF-16 units, so a "û" stored as a letter plus a combining accent would make
    // the length 5.
    EXPECT_EQ(model.LocalizedMonths[7].size(), 4);  // precomposed letters
    EXPECT_EQ(model.LocalizedWeekdays[1], QStringLiteral("Montag"));
    // Codes run from 0 to 9, so 10 and −1 have no table. The month list keeps the French names
    // from the earlier call instead of being emptied.
    model.buildLocalizedMonthList(10);
    model.buildLocalizedDayOfWeekList(-1);
    EXPECT_EQ(model.LocalizedMonths[0], QStringLiteral("Janvier"));

    model.buildLocalizedDayOfWeek_Arrays(0);
    // A second build replaces the lists rather than appending: after codes 0 and 3 they hold
    // exactly the seven Italian names. The _SS list starts on Sunday and the _MS list holds the
    // same names moved round by one, with Sunday last.
    model.buildLocalizedDayOfWeek_Arrays(3);
    EXPECT_EQ(model.DayOfWeekArray_SS, (QStringList{"Dom", "Lun", "Mar", "Mer", "Gio", "Ven", "Sab"}));
    EXPECT_EQ(model.DayOfWeek_MS, (QStringList{"Lun", "Mar", "Mer", "Gio", "Ven", "Sab", "Dom"}));
    model.buildLocalizedDayOfWeek_Arrays(8);
    EXPECT_EQ(model.DayOfWeek_MS, (QStringList{"Pn", "Wt", "Śr", "Czw", "Pt", "Sob", "Ni"}));
    // With no table for the code, the list must still have seven entries, one for each column of
    // the grid.
    model.buildLocalizedDayOfWeek_Arrays(42);
    EXPECT_EQ(model.DayOfWeek_MS.size(), 7);

    for (qint64 code = 0; code < CalendarLanguageTables::kLanguageCount; ++code) {
        const auto months = CalendarLanguageTables::MonthNames(code);
        const auto days = CalendarLanguageTables::WeekdayNames(code);
        // A set drops duplicates, so a name entered twice in one language's table would leave
        // fewer than 12 months or 7 weekdays.
        EXPECT_EQ(QSet<QString>(months.begin(), months.end()).size(), 12) << code;
        EXPECT_EQ(QSet<QString>(days.begin(), days.end()).size(), 7) << code;
    }
    // Weekday tables start on Sunday at index 0, which puts Friday at 5. The short names are not
    // simply the first three letters of the long ones: "Vrijdag" goes with "Vry", and "Sábado"
    // with the unaccented "Sab".
    EXPECT_EQ(CalendarLanguageTables::WeekdayNames(5)[5], QStringLiteral("Vrijdag"));
    EXPECT_EQ(CalendarLanguageTables::ShortWeekdayNames(5)[5], QStringLiteral("Vry"));
    EXPECT_EQ(CalendarLanguageTables::WeekdayNames(9)[6], QStringLiteral("Sábado"));
    EXPECT_EQ(CalendarLanguageTables::ShortWeekdayNames(9)[6], QStringLiteral("Sab"));
}

TEST(CalendarModel, LeapYearsAndMonthLengthsFollowTheDisplayedYear)
{
    // The century rows matter most: 1900 and 2100 divide by 4 and by 100 but not by 400, so they
    // are common years, while 2000 divides by 400 and is a leap year.
    for (const auto& [year, leap] : std::vector<std::pair<qint64, bool>>{
             {2024, true}, {2000, true}, {2023, false}, {1900, false}, {2100, false}})
        EXPECT_EQ(CalendarModel::calcLeapYear(year), leap) << year;
    EnglishCalendar calendar(LocalDate(2024, 7, 1));
    EXPECT_EQ(calendar.model.numOfDaysInMonth(QStringLiteral("February")), 29);
    // Passing false selects nothing but still moves the displayed year, and February's length
    // follows it from 29 to 28 days.
    calendar.model.SetSelectedDate(false, LocalDate(2023, 7, 1));
    EXPECT_EQ(calendar.model.numOfDaysInMonth(QStringLiteral("February")), 28);
    // A name missing from the localized month list yields 0 instead of an exception, so a caller
    // has to treat 0 as not found.
    EXPECT_EQ(calendar.model.numOfDaysInMonth(QStringLiteral("Smarch")), 0);
    calendar.model.SetMonthOnDisplayDate(LocalDate(2000, 6, 15));
    EXPECT_TRUE(calendar.model.LeapYear());
    EXPECT_EQ(calendar.model.SelectedYear(), QStringLiteral("2000"));
    // An empty date is refused here, whereas SetSelectedDate accepts one and falls back to the
    // clock's today.
    EXPECT_THROW(calendar.model.SetMonthOnDisplayDate(std::nullopt), core::NilObjectException);

    // Month numbers run from 1 to 12. A number on either side gives an empty string, and the
    // reverse lookup gives 0 unless the full name matches, so the shortened "Sept" is not found.
    EXPECT_EQ(calendar.model.convertMonthIntToMonthString(0), QString());
    EXPECT_EQ(calendar.model.convertMonthIntToMonthString(13), QString());
    EXPECT_EQ(calendar.model.convertMonthStringToMonthNumber(QStringLiteral("Sept")), 0);
    EXPECT_EQ(calendar.model.getPrevMonthString(QStringLiteral("January")), QStringLiteral("December"));
    EXPECT_EQ(calendar.model.getNextMonthString(QStringLiteral("December")), QStringLiteral("January"));
    // The day inside the argument plays no part: 20 October 2023 is taken back to 1 October, a
    // Sunday.
    EXPECT_EQ(calendar.model.calculate1stDayOfMonth(LocalDate(2023, 10, 20)), QStringLiteral("Sunday"));
    EXPECT_EQ(calendar.model.calculate1stDayOfMonth(LocalDate(2000, 1, 9)), QStringLiteral("Saturday"));
}

// The first day's slot is 7 plus its weekday offset. 1 February 2024 is a Thursday, offset 4 from
// Sunday and 3 from Monday, giving slots 11 and 10. The month's 29 days then end at 11 + 28 = 39,
// and slot 48 shows 48 − 39 = 9 March.
TEST(CalendarModel, DaysMapIntoTheGridForSundayAndMondayStarts)
{
    struct Case {
        int year, month;
        bool monday;
        qint64 firstSlot, lastSlot;
        int prevMonth, prevYear;  // of slot 0
        int nextMonth, nextYear;  // of slot 48
        qint64 slot48Day;
    };
    // October 2023 begins on a Sunday, so its first week has no earlier days, though slot 0 still
    // holds a September date. February 2015 fills exactly four weeks and leaves 14 slots for
    // March. January 2000 and December 2023 cross a year boundary on either side.
    const std::vector<Case> cases{
        {2024, 2, false, 11, 39, 1, 2024, 3, 2024, 9},
        {2024, 2, true, 10, 38, 1, 2024, 3, 2024, 10},
        {2023, 10, false, 7, 37, 9, 2023, 11, 2023, 11},
        {2015, 2, false, 7, 34, 1, 2015, 3, 2015, 14},
        {2000, 1, false, 13, 43, 12, 1999, 2, 2000, 5},
        {2023, 12, false, 12, 42, 11, 2023, 1, 2024, 6},
    };
    for (const Case& c : cases) {
        EnglishCalendar calendar(LocalDate(c.year, c.month, 1, 10, 30));
        calendar.model.SetWeekStartsOnMonday(c.monday);
        // The constructor filled the grid before this week start was set, so the mapping has to
        // run again before the cells are read.
        calendar.model.UPDATE_MapDaysToCalSlots();
        const auto& cells = calendar.model.CalendarButtonClassArray;
        const std::string name = std::to_string(c.year) + "-" + std::to_string(c.month) + (c.monday ? " Mo" : " Su");
        EXPECT_EQ(cells[std::size_t(c.firstSlot)].Day, 1) << name;
        EXPECT_FALSE(cells[std::size_t(c.firstSlot)].PrevMonthMark) << name;
        // When the month starts in slot 7, the slot before it is a heading cell, which need not
        // carry the mark; the second condition lets that case through.
        EXPECT_TRUE(cells[std::size_t(c.firstSlot - 1)].PrevMonthMark || c.firstSlot == 7) << name;
        EXPECT_FALSE(cells[std::size_t(c.lastSlot)].NextMonthMark) << name;
        EXPECT_TRUE(cells[std::size_t(c.lastSlot + 1)].NextMonthMark) << name;
        EXPECT_EQ(cells[std::size_t(c.lastSlot + 1)].Day, 1) << name;
        EXPECT_EQ(cells[0].MyDate->Month(), c.prevMonth) << name;
        EXPECT_EQ(cells[0].MyDate->Year(), c.prevYear) << name;
        EXPECT_EQ(cells[48].MyDate->Month(), c.nextMonth) << name;
        EXPECT_EQ(cells[48].MyDate->Year(), c.nextYear) << name;
        EXPECT_EQ(cells[48].Day, c.slot48Day) << name;
        EXPECT_EQ(cells[48].MyDate->Hour(), 10) << name;  // every cell keeps the displayed time of day
        EXPECT_EQ(cells[48].MyDate->Minute(), 30) << name;
    }
    // The month before 31 March is February (29 days in 2024), not a March date.
    EnglishCalendar march(LocalDate(2024, 3, 31));
    // 1 March 2024 is a Friday in slot 12, so slot 11 is read. February has no 31st, so a month
    // step that kept the day number would run over into March and show the wrong days.
    const auto& cell = march.model.CalendarButtonClassArray[std::size_t(march.SlotOf(3, 1) - 1)];
    EXPECT_EQ(cell.Day, 29);
    EXPECT_EQ(cell.MyDate->Month(), 2);
}

TEST(CalendarModel, CellGeometryAndTheFrozenSizeProperties)
{
    CalendarModel model;
    // These are the values before InitializeCalendar has run; afterwards the width is that of the
    // cells and the border is 4.
    EXPECT_EQ(model.ButtonWidth(), 30);
    EXPECT_EQ(model.BorderX(), 0);
    // Seven cells plus 8 pixels of border make the size: 7 × 30 + 8 = 218 wide and 7 × 24 + 8 =
    // 176 high. The last cell starts six cells after the 5-pixel origin, at x 5 + 6 × 30 = 185 and
    // y 5 + 6 × 24 = 149.
    model.InitializeCalendar(24, 30);
    EXPECT_EQ(model.ControlSize(), QSize(218, 176));
    const auto& last = model.CalendarButtonClassArray[48];
    EXPECT_EQ(last.LeftX(), 185);
    EXPECT_EQ(last.TopY(), 149);
    EXPECT_EQ(last.RightX, 215);
    EXPECT_EQ(last.BottomY, 173);
    // ID and Row count from 1 while the array index counts from 0, so index 48 has ID 49 in row 7.
    EXPECT_EQ(last.ID, 49);
    EXPECT_EQ(last.Row, 7);
    // Initialising a second time recomputes the cells from the new size instead of adding to the
    // old positions.
    model.InitializeCalendar(20, 25);
    EXPECT_EQ(model.ControlSize(), QSize(183, 148));
    const auto& first = model.CalendarButtonClassArray[0];
    EXPECT_EQ(std::vector<qint64>({first.LeftX(), first.TopY(), first.RightX, first.BottomY}),
              (std::vector<qint64>{5, 5, 30, 25}));
    // Index 8 is the second cell of the second row, one cell width and one cell height from the
    // origin: x 5 + 25 = 30, y 5 + 20 = 25.
    const auto& nine = model.CalendarButtonClassArray[8];
    EXPECT_EQ(std::vector<qint64>({nine.LeftX(), nine.TopY(), nine.RightX, nine.BottomY}),
              (std::vector<qint64>{30, 25, 55, 45}));
    EXPECT_EQ(model.ButtonWidth(), 25);
    EXPECT_EQ(model.BorderY(), 4);
    // No language list was built on this model, so the English headings are there without a
    // separate call.
    EXPECT_EQ(model.DayOfWeekArray_SS.first(), QStringLiteral("Su"));
}

TEST(DateArray, ComparesCalendarDaysAndKeepsOrder)
{
    // Only the calendar day counts, so 23:59 and midnight of one day are equal. The year outranks
    // the month and the month outranks the day, as the next three comparisons show with day
    // numbers that point the other way.
    EXPECT_EQ(DateArray::DateCompare(LocalDate(2024, 3, 5, 23, 59), LocalDate(2024, 3, 5)), 0);
    EXPECT_EQ(DateArray::DateCompare(LocalDate(2023, 12, 31), LocalDate(2024, 1, 1)), -1);
    EXPECT_EQ(DateArray::DateCompare(LocalDate(2024, 1, 1), LocalDate(2023, 12, 31)), 1);
    EXPECT_EQ(DateArray::DateCompare(LocalDate(2024, 2, 1), LocalDate(2024, 1, 31)), 1);
    try {
        DateArray::DateCompare(std::nullopt, LocalDate(2024, 1, 1));
        // Reached only if nothing was thrown; without it a silent return would pass the test.
        ADD_FAILURE();
    } catch (const core::InvalidArgumentException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("value1 or value2 is Nil"));
    }
    EXPECT_THROW(DateArray::DateCompare(LocalDate(2024, 1, 1), std::nullopt), core::InvalidArgumentException);

    DateArray dates;
    dates.Add(LocalDate(2024, 3, 10));
    dates.Add(LocalDate(2024, 3, 2, 8));
    dates.Add(LocalDate(2024, 3, 7));
    dates.Add(LocalDate(2024, 3, 2, 20));
    // Both entries for 2 March compare as equal, and Sort keeps them both instead of merging them.
    dates.Sort();
    EXPECT_EQ(dates.GetAt(0)->Day(), 2);
    EXPECT_EQ(dates.GetAt(1)->Day(), 2);
    EXPECT_EQ(dates.GetAt(2)->Day(), 7);
    EXPECT_EQ(dates.GetAt(3)->Day(), 10);
    // The two ends differ: an index past the last entry gives an empty result, while a negative
    // index throws.
    EXPECT_FALSE(dates.GetAt(4));
    EXPECT_THROW(dates.GetAt(-1), core::OutOfBoundsException);
    dates.Remove(LocalDate(2024, 3, 2, 12));  // the later of the two entries of that day
    ASSERT_EQ(dates.Count(), 3);
    EXPECT_EQ(dates.GetAt(0)->Hour(), 8);
    // April has the same day number but is another date, so nothing matches and the list stays as
    // it was.
    dates.Remove(LocalDate(2024, 4, 2));
    EXPECT_EQ(dates.Count(), 3);
    EXPECT_THROW(dates.Remove(std::nullopt), core::InvalidArgumentException);
    dates.RemoveAll();
    EXPECT_FALSE(dates.GetAt(0));
    dates.Remove(std::nullopt);  // an empty list compares nothing
}

TEST(CalendarModel, SelectingShowingAndClearing)
{
    EnglishCalendar calendar(LocalDate(2024, 3, 15, 10, 30));
    EXPECT_EQ(calendar.model.SelectedDates().Count(), 1);
    EXPECT_EQ(*calendar.model.FirstSelectedDate(), LocalDate(2024, 3, 15, 10, 30));
    EXPECT_TRUE(calendar.model.CalendarButtonClassArray[std::size_t(calendar.SlotOf(3, 15))].Selected);
    // Highlighting matches the full moment, unlike DateArray::DateCompare. The cells carry 10:30,
    // so 11:00 finds none, and the day selected before is dropped as well.
    calendar.model.selectDayToHighlight(LocalDate(2024, 3, 16, 11, 0), true);  // another time of day: no cell
    EXPECT_FALSE(calendar.model.FirstSelectedDate());
    calendar.model.SetSelectedDate(false, std::nullopt);  // today, nothing selected
    // Today comes from the injected clock, 10 March 2024, not from the computer's own date.
    EXPECT_EQ(calendar.model.MonthOnDisplayDate()->Month(), 3);
    EXPECT_EQ(calendar.model.MonthOnDisplayDate()->Day(), 10);
    EXPECT_FALSE(calendar.model.FirstSelectedDate());
}

TEST(CalendarModel, ClicksPickClearAndMoveToTheNeighbouringMonth)
{
    EnglishCalendar calendar(LocalDate(2024, 3, 15, 10, 30));
    // Edges and margins belong to no cell: (30, 30) lies between slots 7 and 8.
    EXPECT_EQ(calendar.model.HitSlot(30, 30), -1);
    // One pixel right of the shared edge is enough to belong to slot 8, whose x range starts at
    // 30.
    EXPECT_EQ(calendar.model.HitSlot(31, 30), 8);
    // A release outside the control is ignored altogether. One on its far corner (183, 148) still
    // counts as inside but meets no cell, so it is handled and returns no dates.
    EXPECT_TRUE(calendar.model.MouseUp(-1, 5, false, 183, 148).ignored);
    const auto margin = calendar.model.MouseUp(183, 148, false, 183, 148);
    EXPECT_FALSE(margin.ignored);
    EXPECT_TRUE(margin.dates.empty());

    auto picked = calendar.Click(calendar.SlotOf(3, 20));
    ASSERT_EQ(picked.dates.size(), 1u);
    EXPECT_EQ(picked.dates[0].Day(), 20);
    // A pick moves the displayed date to the picked day and replaces the earlier selection, so the
    // count stays at 1.
    EXPECT_EQ(calendar.model.MonthOnDisplayDate()->Day(), 20);
    EXPECT_EQ(calendar.model.SelectedDates().Count(), 1);
    EXPECT_FALSE(picked.hide);

    const auto again = calendar.Click(calendar.SlotOf(3, 20));  // the picked day again clears it
    EXPECT_TRUE(again.dates.empty());
    EXPECT_FALSE(calendar.model.FirstSelectedDate());

    // 27 February sits in slot 9 of the March grid. Picking it switches the grid to February, and
    // the date keeps the 10:30 that the displayed date had.
    const auto previous = calendar.Click(calendar.SlotOf(2, 27));
    ASSERT_EQ(previous.dates.size(), 1u);
    EXPECT_EQ(previous.dates[0].SQLDateTime(), QStringLiteral("2024-02-27 10:30:00"));
    EXPECT_EQ(calendar.model.GetSelectedMonthStr(), QStringLiteral("February"));
    // The slot must be looked up again because the grid has been remapped: 27 February is now in
    // slot 37.
    EXPECT_TRUE(calendar.model.CalendarButtonClassArray[std::size_t(calendar.SlotOf(2, 27))].Selected);

    // Shift without multiple selection picks nothing; with it, days add up in order.
    EXPECT_TRUE(calendar.Click(calendar.SlotOf(2, 5), true).dates.empty());
    calendar.model.AllowMultipleSelections = true;
    // The result has two dates because 27 February stayed selected through the refused Shift
    // click. The 5th was clicked later but comes first, since the selection is kept in date order.
    const auto several = calendar.Click(calendar.SlotOf(2, 5), true);
    ASSERT_EQ(several.dates.size(), 2u);
    EXPECT_EQ(several.dates[0].Day(), 5);
    EXPECT_EQ(calendar.model.FirstSelectedDate()->Day(), 5);
    EXPECT_EQ(calendar.model.GetSelectedMonthStr(), QStringLiteral("February"));
}

TEST(CalendarModel, ClosingOnAPickHidesOnlyWhenADayWasPicked)
{
    EnglishCalendar calendar(LocalDate(2024, 3, 15));
    calendar.model.CloseOnDateSelect = true;
    // The point (40, 10) lies in the heading row, which spans y 5–25. No day is picked there, so
    // the calendar must not close.
    const auto heading = calendar.model.MouseUp(40, 10, false, 183, 148);
    EXPECT_FALSE(heading.hide);
    const auto next = calendar.Click(calendar.SlotOf(4, 2));
    EXPECT_TRUE(next.hide);
    ASSERT_EQ(next.dates.size(), 1u);
    EXPECT_EQ(next.dates[0].Month(), 4);
    // Without CloseOnDateSelect, a click on a neighbouring month's day would have turned the grid
    // to that month.
    EXPECT_EQ(calendar.model.GetSelectedMonthStr(), QStringLiteral("March"));  // the grid stays
}

TEST(CalendarModel, PointerAndKeyboardOutline)
{
    EnglishCalendar calendar(LocalDate(2024, 3, 15));
    calendar.model.MouseMove(31, 30);
    EXPECT_TRUE(calendar.model.CalendarButtonClassArray[8].mouseOver);
    calendar.model.MouseMove(40, 10);  // the heading row outlines nothing
    EXPECT_FALSE(calendar.model.CalendarButtonClassArray[8].mouseOver);
    // The first key only places the cursor on the selected 15th; its step of 1 is not applied. The
    // next adds a week, giving 22. Had both moved, the pick would be 23.
    calendar.model.MoveKeyboardCursor(1);  // starts on the selected day
    calendar.model.MoveKeyboardCursor(7);
    const auto picked = calendar.model.PickKeyboardCursor(183, 148);
    ASSERT_EQ(picked.dates.size(), 1u);
    EXPECT_EQ(picked.dates[0].Day(), 22);
}

}  // namespace
}  // namespace lumo::ui::controls
