#pragma once

#include <QString>

#include <vector>

namespace lumo::ui::controls {

class CalendarModel;

// The recurrence choices built from a calendar's first selected day and its month on display:
// once only, every such weekday, the day of every such month, and every year on that day
// ("June 15th"). The module texts are the words between the calendar's parts; they start empty.
// Plain rules; main thread.
namespace RecurrenceMenu {

struct Entry {
    QString Text;
    int Tag = -1;  // -1: the separator
    bool Ticked = false;
};

struct Words {
    QString OnceOnly;
    QString Every;
    QString Day;
    QString OfEvery;
};
Words& ModuleWords();

// The five entries (the second a separator "-"), the entry of `recurringMode` ticked (0 and 1
// tick the first, 2..4 their own, a negative mode none). Empty when no day is selected.
std::vector<Entry> Entries(const CalendarModel& calendar, qint64 recurringMode);
// The full weekday name for 1 Sunday .. 7 Saturday; empty for any other number.
QString convertDayOfWeek_Int_to_Str(const CalendarModel& calendar, qint64 dayOfWeek);

}  // namespace RecurrenceMenu
}  // namespace lumo::ui::controls
