/*
 * Holds the shown date, cuts the field into month, day and year hit areas and does the calendar
 * steps. Open must run before a press or MoveSelection can select anything, since the group list
 * is empty until then. A step maps the selected index to a date field and replaces the date.
 */
#include "ui/controls/pickers/DatePickerModel.h"

#include "core/util/Date.h"

#include <cmath>

namespace lumo::ui::controls {

void DatePickerModel::Open(const std::function<double(const QString&)>& textWidth)
{
    Indent = 10;
    constexpr double scale = 0.9;
    const double twoDigits = textWidth(QStringLiteral("00"));
    const double fourDigits = textWidth(QStringLiteral("0000"));
    // Example with "00" 18 and "0000" 36 pixels wide: the gap is 3 + 8.1 = 11.1, so the month
    // covers 9 to 25, the day 36 to 52 and the year 63 to 95. Each edge is cut to a whole pixel
    // before the next is derived from it.
    const double gap = 3 + (scale * twoDigits) / 2;
    const qint64 monthStart = Indent - 1;
    const qint64 monthEnd = qint64(std::trunc(scale * twoDigits + double(monthStart)));
    const qint64 dayStart = qint64(std::trunc(double(monthEnd) + gap));
    const qint64 dayEnd = qint64(std::trunc(scale * twoDigits + double(dayStart)));
    const qint64 yearStart = qint64(std::trunc(double(dayEnd) + gap));
    const qint64 yearEnd = qint64(std::trunc(scale * fourDigits + double(yearStart)));
    mDigitSelectPaintMasks = PickerDigitSelectPaintMask(
        {{monthStart, monthEnd}, {dayStart, dayEnd}, {yearStart, yearEnd}});
}

QString DatePickerModel::createDateDigitsString() const
{
    if (!mDateOnDisplay)
        return {};
    const QDate date = mDateOnDisplay->date();
    return QStringLiteral("%1/%2/%3")
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

DatePickerModel::DateFieldType DatePickerModel::FieldOfGroup(qint64 group)
{
    switch (group) {
    case 0:
        return DateFieldType::Month;
    case 1:
        return DateFieldType::Day;
    default:
        return DateFieldType::Year;
    }
}

bool DatePickerModel::Step(qint64 amount)
{
    if (mDigitSelectPaintMasks.SelectedMaskIdx < 0 || !mDateOnDisplay)
        return false;
    ApplyInterval(FieldOfGroup(mDigitSelectPaintMasks.SelectedMaskIdx), amount);
    return true;
}

void DatePickerModel::ApplyInterval(DateFieldType field, qint64 amount)
{
    if (amount == 0 || !mDateOnDisplay)
        return;
    // Refers into the optional that is overwritten last, so the new value is worked out in full
    // before the assignment.
    const QDateTime& from = *mDateOnDisplay;
    QDate day = from.date();
    switch (field) {
    case DateFieldType::Month:
        // Qt falls back to the month's last day when the day does not exist: 01/31/2024 plus one
        // month is 02/29/2024.
        day = day.addMonths(int(amount));
        break;
    case DateFieldType::Day:
        day = day.addDays(amount);
        break;
    case DateFieldType::Year:
        day = day.addYears(int(amount));
        break;
    }
    // A local value steps through the one conversion of a day and time, valid on a day whose
    // midnight the zone skips.
    mDateOnDisplay = from.timeSpec() == Qt::LocalTime ? core::Date::LocalDateTime(day, from.time())
                                                       : from.addDays(from.date().daysTo(day));
}

bool DatePickerModel::HandleMouseDown(qint64 x)
{
    const qint64 before = mDigitSelectPaintMasks.SelectedMaskIdx;
    mDigitSelectPaintMasks.ToggleSelectedMask(x);
    return before != mDigitSelectPaintMasks.SelectedMaskIdx;
}

void DatePickerModel::MoveSelection(int delta)
{
    const qint64 count = mDigitSelectPaintMasks.Count();
    if (count == 0)
        return;
    qint64& selected = mDigitSelectPaintMasks.SelectedMaskIdx;
    // The added count keeps the remainder from going negative: from group 0 with delta -1 and 3
    // groups, (-1 + 3) % 3 gives 2, the year.
    selected = selected < 0 ? 0 : ((selected + delta) % count + count) % count;
}

}  // namespace lumo::ui::controls
