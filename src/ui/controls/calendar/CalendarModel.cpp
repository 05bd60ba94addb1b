/*
 * Lays one month out on a grid of cells and turns pointer and keyboard input into selected dates.
 * A change of month sets mMonthOnDisplayDate and then runs UPDATE_MapDaysToCalSlots, which gives
 * the cells their days; highlighting comes last because it searches the cells by date. The
 * selection is held twice, as flags in the cells and as dates in mSelectedDates, so a change has
 * to reach both. Month names double as lookup keys and must come from LocalizedMonths.
 */
#include "ui/controls/calendar/CalendarModel.h"

#include "core/util/RuntimeException.h"
#include "ui/controls/calendar/CalendarLanguageTables.h"

#include <algorithm>

namespace lumo::ui::controls {

namespace {

// Seven rows of seven: slots 0 to 6 are the heading row, 7 to 48 hold six weeks. A 31-day month
// starting in the last column needs the sixth, as 6 + 31 = 37 cells exceed five weeks.
constexpr int kCells = 49;
constexpr int kFirstWeekSlot = 7;

}  // namespace

// numOfDaysInMonth depends on the leap flag set here, so this has to run before the days are
// mapped.
void CalendarModel::SetMonthOnDisplayDate(const std::optional<core::Date>& value)
{
    mMonthOnDisplayDate = value;
    if (!value)
        throw core::NilObjectException(QStringLiteral("no date to display"));
    mSelectedYear = QString::number(value->Year());
    mLeapYear = calcLeapYear(mSelectedYear.toLongLong());
}

void CalendarModel::InitializeCalendar(qint64 buttonHeight, qint64 buttonWidth)
{
    // The cells come first, because the mapping started by SetSelectedDate does nothing unless all
    // 49 exist.
    initialAssignmentCalendarButtons(buttonHeight, buttonWidth, 4, 4);
    SetSelectedDate(false, std::nullopt);
    buildLocalizedDayOfWeek_Arrays(0);
}

void CalendarModel::buildLocalizedDayOfWeekList(qint64 languageCode)
{
    if (CalendarLanguageTables::IsLanguage(languageCode))
        LocalizedWeekdays = CalendarLanguageTables::WeekdayNames(languageCode);
}

void CalendarModel::buildLocalizedDayOfWeek_Arrays(qint64 languageCode)
{
    if (!CalendarLanguageTables::IsLanguage(languageCode))
        return;
    const auto names = CalendarLanguageTables::ShortWeekdayNames(languageCode);
    DayOfWeekArray_SS.clear();
    DayOfWeek_MS.clear();
    for (int i = 0; i < 7; ++i) {
        DayOfWeekArray_SS.append(names[std::size_t(i)]);
        // The Monday-first list is the same one turned by a place: i = 0 takes index 1, Monday,
        // and i = 6 takes index 0, Sunday.
        DayOfWeek_MS.append(names[std::size_t((i + 1) % 7)]);
    }
}

void CalendarModel::buildLocalizedMonthList(qint64 languageCode)
{
    // An unknown code keeps the present names. After a change, names held from the previous
    // language may no longer match in convertMonthStringToMonthNumber.
    if (CalendarLanguageTables::IsLanguage(languageCode))
        LocalizedMonths = CalendarLanguageTables::MonthNames(languageCode);
}

// Without a date the present month is shown. With highlight false the selection is cleared, so a
// selected day is not carried into the new month.
void CalendarModel::SetSelectedDate(bool highlight, const std::optional<core::Date>& date)
{
    SetMonthOnDisplayDate(date ? *date : core::Date::Now(mClock, true));
    UPDATE_MapDaysToCalSlots();
    if (highlight)
        selectDayToHighlight(*mMonthOnDisplayDate, true);
    else
        DeselectAll();
}

// Keeps the time of day and offset of `base`, adding the milliseconds because SetFields is not
// given them. selectDayToHighlight compares whole dates, so a cell with another time would not
// match the shown date.
core::Date CalendarModel::DayOf(const core::Date& base, qint64 year, qint64 month, qint64 day) const
{
    core::Date date = base;
    date.SetFields(year, month, day, base.Hour(), base.Minute(), base.Second());
    return core::Date(date.UnixMilliseconds() + base.Millisecond(), base.GMTOffset());
}

// May 2024 with Sunday first starts on a Wednesday: slots 10 to 40 take its 31 days, slots 9 down
// to 0 take 30 to 21 April, and slots 41 to 48 take 1 to 8 June. With neighbouring days turned
// off, those other cells keep Day 0.
void CalendarModel::UPDATE_MapDaysToCalSlots()
{
    if (!mMonthOnDisplayDate || CalendarButtonClassArray.size() != kCells)
        return;
    const core::Date& shown = *mMonthOnDisplayDate;
    const QString name = convertMonthIntToMonthString(shown.Month());
    const qint64 days = numOfDaysInMonth(name);
    const qint64 first = getFirstDayOfWeekCalSlotNumber(mCalMonFirstDayOfWeek);
    clearDays();
    for (qint64 day = 1; day <= days && first + day - 1 < kCells; ++day) {
        CalendarButtonClass& cell = CalendarButtonClassArray[std::size_t(first + day - 1)];
        cell.PrevMonthMark = false;
        cell.NextMonthMark = false;
        cell.Day = day;
        cell.MyDate = DayOf(shown, shown.Year(), shown.Month(), day);
    }
    PreviousMonth = getPrevMonthString(name);
    NextMonth = getNextMonthString(name);
    // The leap flag of the shown year is enough here: February precedes only March, in the same
    // year, and the December before a January has 31 days regardless.
    const qint64 previousDays = numOfDaysInMonth(PreviousMonth);
    if (!IncludePrevNextMonthDaysBool)
        return;
    const qint64 previousMonth = convertMonthStringToMonthNumber(PreviousMonth);
    const qint64 previousYear = shown.Month() == 1 ? shown.Year() - 1 : shown.Year();
    qint64 day = previousDays;
    for (qint64 slot = first - 1; slot >= 0; --slot, --day) {
        CalendarButtonClass& cell = CalendarButtonClassArray[std::size_t(slot)];
        cell.Day = day;
        cell.MyDate = DayOf(shown, previousYear, previousMonth, day);
        cell.PrevMonthMark = true;
    }
    const qint64 nextMonth = convertMonthStringToMonthNumber(NextMonth);
    const qint64 nextYear = shown.Month() == 12 ? shown.Year() + 1 : shown.Year();
    day = 1;
    for (qint64 slot = first + days; slot < kCells; ++slot, ++day) {
        CalendarButtonClass& cell = CalendarButtonClassArray[std::size_t(slot)];
        cell.Day = day;
        cell.MyDate = DayOf(shown, nextYear, nextMonth, day);
        cell.NextMonthMark = true;
    }
}

void CalendarModel::selectDayToHighlight(const core::Date& date, bool deselectFirst)
{
    if (deselectFirst)
        DeselectAll();
    for (CalendarButtonClass& cell : CalendarButtonClassArray) {
        if (cell.MyDate && *cell.MyDate == date) {
            cell.SelectedDate = date;
            cell.Selected = true;
            mSelectedDates.Add(date);
            return;
        }
    }
}

// Also drops mouseOver, which doubles as the keyboard cursor, so MoveKeyboardCursor has to find
// its starting cell again.
void CalendarModel::DeselectAll()
{
    for (CalendarButtonClass& cell : CalendarButtonClassArray) {
        cell.Selected = false;
        cell.SelectedDate.reset();
        cell.mouseOver = false;
    }
    mSelectedDates.RemoveAll();
}

QString CalendarModel::GetSelectedMonthStr() const
{
    return mMonthOnDisplayDate ? convertMonthIntToMonthString(mMonthOnDisplayDate->Month()) : QString();
}

QString CalendarModel::convertMonthIntToMonthString(qint64 monthNumber) const
{
    if (monthNumber < 1 || monthNumber > 12)
        return {};
    return LocalizedMonths[std::size_t(monthNumber - 1)];
}

// Returns 0 for an unknown name, which numOfDaysInMonth tests so as not to index its table with
// -1.
qint64 CalendarModel::convertMonthStringToMonthNumber(const QString& monthName) const
{
    for (std::size_t i = 0; i < 12; ++i) {
        if (monthName == LocalizedMonths[i])
            return qint64(i) + 1;
    }
    return 0;
}

QString CalendarModel::calculate1stDayOfMonth(const core::Date& date) const
{
    static constexpr qint64 kMonthOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    qint64 year = date.Year();
    const qint64 month = date.Month();
    // January and February count with the year before, so a leap day falls at the end of the
    // counted year. For May 2024: 2024 + 506 - 20 + 5 + 0 + 1 = 2516, and 2516 % 7 = 3, Wednesday.
    if (month < 3)
        year -= 1;
    const qint64 weekday = (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + 1) % 7;
    return getDayOfWeekString(weekday);
}

bool CalendarModel::calcLeapYear(qint64 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

qint64 CalendarModel::numOfDaysInMonth(const QString& monthName) const
{
    const qint64 lengths[12] = {31, mLeapYear ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const qint64 month = convertMonthStringToMonthNumber(monthName);
    return month == 0 ? 0 : lengths[month - 1];
}

QString CalendarModel::getDayOfWeekString(qint64 weekdayIndex) const
{
    if (weekdayIndex < 0 || weekdayIndex > 6)
        return {};
    return LocalizedWeekdays[std::size_t(weekdayIndex)];
}

qint64 CalendarModel::getFirstDayOfWeekCalSlotNumber(bool mondayFirst) const
{
    if (!mMonthOnDisplayDate)
        return 0;
    // Wednesday is column 3 with Sunday first, giving slot 10, and column 2 with Monday first,
    // giving slot 9.
    const QString firstDay = calculate1stDayOfMonth(*mMonthOnDisplayDate);
    for (qint64 column = 0; column < 7; ++column) {
        const qint64 weekday = mondayFirst ? (column + 1) % 7 : column;
        if (firstDay == LocalizedWeekdays[std::size_t(weekday)])
            return kFirstWeekSlot + column;
    }
    return 0;
}

QString CalendarModel::getNextMonthString(const QString& monthName) const
{
    // December is handled before the loop, so i + 1 stays within the twelve names.
    if (monthName == LocalizedMonths[11])
        return LocalizedMonths[0];
    for (std::size_t i = 0; i < 11; ++i) {
        if (monthName == LocalizedMonths[i])
            return LocalizedMonths[i + 1];
    }
    return {};
}

QString CalendarModel::getPrevMonthString(const QString& monthName) const
{
    if (monthName == LocalizedMonths[0])
        return LocalizedMonths[11];
    for (std::size_t i = 1; i < 12; ++i) {
        if (monthName == LocalizedMonths[i])
            return LocalizedMonths[i - 1];
    }
    return {};
}

// Only the number is reset; MyDate keeps its old value, which is why ClickCell and MouseUp also
// check Day before accepting a cell's date.
void CalendarModel::clearDays()
{
    for (CalendarButtonClass& cell : CalendarButtonClassArray)
        cell.Day = 0;
}

void CalendarModel::initialAssignmentCalendarButtons(qint64 buttonHeight, qint64 buttonWidth, qint64 borderX,
                                                     qint64 borderY)
{
    mButtonHeight = buttonHeight;
    mButtonWidth = buttonWidth;
    mBorderX = borderX;
    mBorderY = borderY;
    CalendarButtonClassArray.clear();
    for (qint64 i = 0; i < kCells; ++i) {
        CalendarButtonClass cell(buttonHeight, buttonWidth);
        // IDs start at 1, so slots from 7 on have an ID above kFirstWeekSlot; PickKeyboardCursor
        // relies on this.
        cell.ID = i + 1;
        cell.Row = i / 7 + 1;
        const qint64 left = borderX + buttonWidth * (i % 7);
        const qint64 top = borderY + buttonHeight * (i / 7);
        cell.SetLeftX(left);
        cell.SetTopY(top);
        // HitSlot compares strictly, so the extra 1 closes the gaps between cells. With a border
        // of 4 and a width of 20 the first column takes x 5 to 24 and the second 25 to 44.
        cell.RightX = left + buttonWidth + 1;
        cell.BottomY = top + buttonHeight + 1;
        CalendarButtonClassArray.push_back(cell);
    }
}

qint64 CalendarModel::calcHowManyCalSlotsAvailable(qint64 firstSlot, qint64 lastSlot, qint64 startCount) const
{
    // Counting goes on from startCount; a negative firstSlot is raised to 0 and the end is cut at
    // the last cell.
    qint64 count = startCount;
    for (qint64 slot = std::max<qint64>(firstSlot, 0); slot <= lastSlot && slot < qint64(CalendarButtonClassArray.size());
         ++slot) {
        if (CalendarButtonClassArray[std::size_t(slot)].Day == 0)
            ++count;
    }
    return count;
}

// ---- pointer and keyboard ---------------------------------------------------------------------

qint64 CalendarModel::HitSlot(qint64 x, qint64 y) const
{
    for (qint64 slot = kFirstWeekSlot; slot < qint64(CalendarButtonClassArray.size()); ++slot) {
        const CalendarButtonClass& cell = CalendarButtonClassArray[std::size_t(slot)];
        if (cell.LeftX() < x && x < cell.RightX && cell.TopY() < y && y < cell.BottomY)
            return slot;
    }
    return -1;
}

void CalendarModel::MouseMove(qint64 x, qint64 y)
{
    const qint64 hit = HitSlot(x, y);
    // A hit of -1 equals no slot, so a pointer outside the day cells clears the mark from all of
    // them.
    for (qint64 slot = kFirstWeekSlot; slot < qint64(CalendarButtonClassArray.size()); ++slot)
        CalendarButtonClassArray[std::size_t(slot)].mouseOver = slot == hit;
}

void CalendarModel::MouseExit()
{
    for (CalendarButtonClass& cell : CalendarButtonClassArray)
        cell.mouseOver = false;
}

void CalendarModel::ClickCell(CalendarButtonClass& cell, const std::optional<core::Date>& firstBefore, Release& release)
{
    const std::optional<core::Date> picked = cell.MyDate;
    DeselectAll();
    if (!picked || cell.Day == 0)
        return;  // a cell left without a day picks nothing
    // In this mode a neighbouring month's day is reported without turning the page.
    if (CloseOnDateSelect) {
        cell.SelectedDate = picked;
        cell.Selected = true;
        release.dates.push_back(*picked);
        return;
    }
    if (firstBefore && DateArray::DateCompare(firstBefore, picked) == 0)
        return;  // a second click on the selected day clears the selection
    SetMonthOnDisplayDate(picked);
    // A neighbour's day turns the page. After the remap this cell holds another day, so the pick
    // is found again by its date instead of marking `cell`.
    if (cell.PrevMonthMark || cell.NextMonthMark) {
        UPDATE_MapDaysToCalSlots();
        selectDayToHighlight(*mMonthOnDisplayDate, true);
        release.dates.push_back(*mMonthOnDisplayDate);
    } else {
        cell.SelectedDate = picked;
        cell.Selected = true;
        release.dates.push_back(*picked);
    }
}

CalendarModel::Release CalendarModel::MouseUp(qint64 x, qint64 y, bool shift, qint64 width, qint64 height)
{
    Release release;
    if (x < 0 || x > width || y < 0 || y > height) {
        release.ignored = true;
        return release;
    }
    // Read before ClickCell clears the selection, or a second click on the same day could not be
    // recognised.
    const std::optional<core::Date> firstBefore = FirstSelectedDate();
    const qint64 hit = HitSlot(x, y);
    if (hit >= 0) {
        CalendarButtonClass& cell = CalendarButtonClassArray[std::size_t(hit)];
        if (!shift) {
            ClickCell(cell, firstBefore, release);
        } else if (AllowMultipleSelections && cell.MyDate && cell.Day != 0) {
            // Shift adds the day to the selection, or takes it out again; the month stays.
            cell.Selected = !cell.Selected;
            cell.SelectedDate = cell.Selected ? cell.MyDate : std::nullopt;
            // The list is rebuilt from the cells: with the 3rd and 5th selected, shift on the 3rd
            // leaves the 5th.
            for (const CalendarButtonClass& other : CalendarButtonClassArray) {
                if (other.Selected && other.SelectedDate)
                    release.dates.push_back(*other.SelectedDate);
            }
            // The block below skips an empty list, so the stored date of the last day taken out is
            // removed here.
            if (release.dates.empty())
                mSelectedDates.RemoveAll();
        }
    }
    if (!release.dates.empty()) {
        // The stored selection is refilled from the sorted list, so it holds the dates the caller
        // receives.
        DateArray sorted;
        for (const core::Date& date : release.dates)
            sorted.Add(date);
        sorted.Sort();
        release.dates = sorted.Dates();
        mSelectedDates.RemoveAll();
        for (const core::Date& date : release.dates)
            mSelectedDates.Add(date);
        release.hide = CloseOnDateSelect;
    }
    return release;
}

void CalendarModel::MoveKeyboardCursor(qint64 delta)
{
    const qint64 count = qint64(CalendarButtonClassArray.size());
    if (count != kCells)
        return;
    qint64 from = -1;
    // mouseOver serves as the cursor, so keys go on from the cell under the pointer.
    for (qint64 slot = kFirstWeekSlot; slot < count && from < 0; ++slot) {
        if (CalendarButtonClassArray[std::size_t(slot)].mouseOver)
            from = slot;
    }
    for (qint64 slot = kFirstWeekSlot; slot < count && from < 0; ++slot) {
        const CalendarButtonClass& cell = CalendarButtonClassArray[std::size_t(slot)];
        if (cell.Selected || (mMonthOnDisplayDate && !cell.PrevMonthMark && !cell.NextMonthMark &&
                              cell.Day == mMonthOnDisplayDate->Day())) {
            // With no cursor yet, the first key just marks the selected or shown day instead of
            // moving away from it.
            from = slot;
            delta = 0;
        }
    }
    if (from < 0)
        from = kFirstWeekSlot;
    qint64 to = std::clamp<qint64>(from + delta, kFirstWeekSlot, count - 1);
    // Empty cells are left towards where the cursor came from. In May 2024 without neighbouring
    // days, 7 on from the 29th in slot 38 gives 45, and the loop steps back to 40, the 31st.
    while (to > kFirstWeekSlot && to < count - 1 && CalendarButtonClassArray[std::size_t(to)].Day == 0)
        to += delta < 0 ? 1 : -1;
    for (qint64 slot = 0; slot < count; ++slot)
        CalendarButtonClassArray[std::size_t(slot)].mouseOver = slot == to;
}

CalendarModel::Release CalendarModel::PickKeyboardCursor(qint64 width, qint64 height)
{
    // Releasing at the middle of the cell makes a key follow the rules of a plain click, including
    // the bounds check. Without a cursor the result is a default Release.
    for (const CalendarButtonClass& cell : CalendarButtonClassArray) {
        if (cell.mouseOver && cell.ID > kFirstWeekSlot)
            return MouseUp(cell.LeftX() + cell.Width / 2, cell.TopY() + cell.Height / 2, false, width, height);
    }
    return {};
}

}  // namespace lumo::ui::controls
