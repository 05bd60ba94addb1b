#include "ui/controls/calendar/DateArray.h"

#include "core/util/RuntimeException.h"

#include <algorithm>

namespace lumo::ui::controls {

std::optional<core::Date> DateArray::GetAt(qint64 index) const
{
    if (index < 0)
        throw core::OutOfBoundsException(QStringLiteral("index %1").arg(index));
    if (index >= Count())
        return std::nullopt;
    return mDates[std::size_t(index)];
}

void DateArray::Remove(const std::optional<core::Date>& date)
{
    for (qint64 i = Count() - 1; i >= 0; --i) {
        if (DateCompare(date, mDates[std::size_t(i)]) == 0) {
            mDates.erase(mDates.begin() + i);
            return;
        }
    }
}

void DateArray::Sort()
{
    std::stable_sort(mDates.begin(), mDates.end(),
                     [](const core::Date& a, const core::Date& b) { return DateCompare(a, b) < 0; });
}

qint64 DateArray::DateCompare(const std::optional<core::Date>& value1, const std::optional<core::Date>& value2)
{
    if (!value1 || !value2)
        throw core::InvalidArgumentException(QStringLiteral("value1 or value2 is Nil"));
    const auto order = [](qint64 a, qint64 b) -> qint64 { return a > b ? 1 : (a < b ? -1 : 0); };
    if (const qint64 byYear = order(value1->Year(), value2->Year()))
        return byYear;
    if (const qint64 byMonth = order(value1->Month(), value2->Month()))
        return byMonth;
    return order(value1->Day(), value2->Day());
}

}  // namespace lumo::ui::controls
