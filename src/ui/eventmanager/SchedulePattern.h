#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace lumo::ui::eventmanager {

// The five-field schedule pattern (minute, hour, day of month, month, day of week) as the
// schedule editor reads and writes it. The editor shows four fields as check lists; a field it
// cannot show as ticks ("*" or a comma list of in-range numbers) is kept as stored until the
// user changes that list, and the month field, which has no list, is always kept. No state
// beyond the values; any thread.
class SchedulePattern {
public:
    // The fields the editor shows, in pattern order.
    enum Field { Minutes = 0, Hours = 1, DayOfMonth = 2, DayOfWeek = 3 };
    static constexpr int kListCount = 4;

    // One list field: every value ("*"), the ticked values, or a form kept as stored.
    struct ListField {
        enum Kind { All, Values, Kept };
        Kind kind = All;
        QList<int> values; // Values: ascending, no repeats; Kept: the values it matches, for show
        QString text;      // Kept: the stored field
    };

    // The lowest value and the count of values of a list (minutes 0-59, hours 0-23, days 1-31,
    // weekdays 0-6, 0 being Sunday).
    static int First(Field field);
    static int Count(Field field);

    // Reads a pattern; missing fields read as "*", fields after the fifth are ignored.
    static SchedulePattern Parse(const QString& pattern);
    // Writes the pattern: a Values field naming every value becomes "*"; an empty Values field
    // is written "*" too (the editor does not allow OK in that state).
    QString Build() const;

    std::array<ListField, kListCount> lists;
    QString month = QStringLiteral("*");

private:
    static ListField ParseList(Field field, const QString& text);
};

} // namespace lumo::ui::eventmanager
