#pragma once

#include "core/util/Date.h"

#include <optional>
#include <vector>

namespace lumo::ui::controls {

// The selected days of a calendar: dates in the order added (ascending once sorted). Main thread.
class DateArray {
public:
    void Add(const core::Date& date) { mDates.push_back(date); }
    // The entry at index, or none at or past the end; a negative index throws OutOfBoundsException.
    std::optional<core::Date> GetAt(qint64 index) const;
    // Removes the last entry on the same calendar day as `date`; none there: nothing.
    void Remove(const std::optional<core::Date>& date);
    void RemoveAll() { mDates.clear(); }
    // Ascending by calendar day.
    void Sort();
    qint64 Count() const { return qint64(mDates.size()); }
    const std::vector<core::Date>& Dates() const { return mDates; }

    // Order of the calendar days (year, month, day; the time of day does not count): 1, 0 or -1.
    // Throws InvalidArgumentException "value1 or value2 is Nil" when either is none.
    static qint64 DateCompare(const std::optional<core::Date>& value1, const std::optional<core::Date>& value2);

private:
    std::vector<core::Date> mDates;
};

// One cell of the month grid. LeftX and TopY read one pixel inside the edges they were placed at
// (RightX − Width, BottomY − Height). Main thread.
class CalendarButtonClass {
public:
    CalendarButtonClass(qint64 height, qint64 width) : Height(height), Width(width) {}

    qint64 LeftX() const { return RightX - Width; }
    void SetLeftX(qint64 value) { mLeftX = value; }
    qint64 TopY() const { return BottomY - Height; }
    void SetTopY(qint64 value) { mTopY = value; }

    qint64 ID = 0;
    qint64 Row = 0;
    qint64 Day = 0;
    qint64 RightX = 0;
    qint64 BottomY = 0;
    qint64 Height = 24;
    qint64 Width = 30;
    std::optional<core::Date> MyDate;
    std::optional<core::Date> SelectedDate;
    bool Selected = false;
    bool mouseOver = false;
    bool PrevMonthMark = false;
    bool NextMonthMark = false;

private:
    qint64 mLeftX = 0;
    qint64 mTopY = 0;
};

}  // namespace lumo::ui::controls
