#include "ui/controls/calendar/RecurrenceMenu.h"

#include "core/util/DateExtensions.h"
#include "ui/controls/calendar/CalendarModel.h"

namespace lumo::ui::controls::RecurrenceMenu {

Words& ModuleWords()
{
    static Words words;
    return words;
}

QString convertDayOfWeek_Int_to_Str(const CalendarModel& calendar, qint64 dayOfWeek)
{
    return calendar.getDayOfWeekString(dayOfWeek - 1);
}

std::vector<Entry> Entries(const CalendarModel& calendar, qint64 recurringMode)
{
    const auto first = calendar.FirstSelectedDate();
    if (!first)
        return {};
    const Words& words = ModuleWords();
    const QString month = calendar.GetSelectedMonthStr();
    const QString weekday = convertDayOfWeek_Int_to_Str(calendar, first->DayOfWeek());
    const QString day = QString::number(first->Day());
    std::vector<Entry> entries{
        {words.OnceOnly, 0},
        {QStringLiteral("-"), -1},
        {words.Every + weekday, 1},
        {words.Day + day + words.OfEvery + month, 2},
        {words.Every + month + QLatin1Char(' ') + core::DateExtensions::EnglishOrdinalDay(*first), 3},
    };
    if (recurringMode >= 0) {
        const qint64 position = recurringMode == 1 ? 0 : recurringMode;
        if (position < qint64(entries.size()) && entries[std::size_t(position)].Tag >= 0)
            entries[std::size_t(position)].Ticked = true;
    }
    return entries;
}

}  // namespace lumo::ui::controls::RecurrenceMenu
