/*
 * Turns a stored schedule string into tick lists and back. Parse splits the string on spaces and
 * hands four of its five fields to ParseList, which decides whether a field is "*", a plain set of
 * numbers or a form to be kept verbatim. Build reverses this by the kind stored with each list, so
 * a kept field comes out with its own text. First and Count supply the limits both directions rely
 * on.
 */
#include "ui/eventmanager/SchedulePattern.h"

#include "events/Cron.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace lumo::ui::eventmanager {

int SchedulePattern::First(Field field)
{
    return field == DayOfMonth ? 1 : 0;
}

int SchedulePattern::Count(Field field)
{
    switch (field) {
    case Minutes:
        return 60;
    case Hours:
        return 24;
    case DayOfMonth:
        return 31;
    case DayOfWeek:
        return 7;
    }
    return 0;
}

SchedulePattern::ListField SchedulePattern::ParseList(Field field, const QString& text)
{
    ListField result;
    if (text == QLatin1String("*"))
        return result;
    // Digits and single commas only: "1,,2", "-1" and an empty text do not match and end up as
    // Kept.
    static const QRegularExpression plainNumbers(QStringLiteral("^[0-9]+(,[0-9]+)*$"));
    const int first = First(field);
    const int last = first + Count(field) - 1;
    bool readable = plainNumbers.match(text).hasMatch();
    QList<int> values;
    if (readable) {
        for (const QString& piece : text.split(QLatin1Char(','))) {
            bool ok = false;
            // The pattern puts no limit on digits, so a number too long for an int is caught here
            // by ok. Weekday text "1,7" fails the range test, since last is 0 + 7 - 1 = 6, and the
            // whole field becomes Kept.
            const int value = piece.toInt(&ok);
            if (!ok || value < first || value > last) {
                readable = false;
                break;
            }
            if (!values.contains(value))
                values << value;
        }
    }
    if (readable) {
        std::sort(values.begin(), values.end());
        result.kind = ListField::Values;
        result.values = values;
        return result;
    }
    // A range, a step, a name or an out-of-range number: shown as the values it matches where
    // the plain field test can tell, and written back as it was.
    result.kind = ListField::Kept;
    // The values gathered below are for display; Build writes this text for a Kept field. That is
    // why a throw from the field test can simply clear them without losing the schedule.
    result.text = text;
    for (int value = first; value <= last; ++value) {
        try {
            if (events::Cron::TestGenericField(value, text))
                result.values << value;
        } catch (const std::exception&) {
            result.values.clear();
            break;
        }
    }
    return result;
}

SchedulePattern SchedulePattern::Parse(const QString& pattern)
{
    // Runs of spaces count as one separator, so "0  8 * * 1" still yields five fields.
    const QStringList fields = pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto fieldAt = [&](int index) {
        return index < fields.size() ? fields.at(index) : QStringLiteral("*");
    };
    SchedulePattern result;
    result.lists[Minutes] = ParseList(Minutes, fieldAt(0));
    result.lists[Hours] = ParseList(Hours, fieldAt(1));
    result.lists[DayOfMonth] = ParseList(DayOfMonth, fieldAt(2));
    result.month = fieldAt(3);
    // The weekday is the fifth pattern field but index 3 of lists, because the month has no list
    // of its own.
    result.lists[DayOfWeek] = ParseList(DayOfWeek, fieldAt(4));
    return result;
}

QString SchedulePattern::Build() const
{
    const auto write = [](Field field, const ListField& list) -> QString {
        switch (list.kind) {
        case ListField::All:
            return QStringLiteral("*");
        case ListField::Kept:
            return list.text;
        case ListField::Values:
            break;
        }
        // Seven ticked weekdays reach Count and collapse to "*"; five ticks, say 1 to 5, are
        // written "1,2,3,4,5".
        if (list.values.isEmpty() || list.values.size() >= Count(field))
            return QStringLiteral("*");
        QList<int> values = list.values;
        std::sort(values.begin(), values.end());
        QStringList texts;
        for (int value : values)
            texts << QString::number(value);
        return texts.join(QLatin1Char(','));
    };
    return QStringList{write(Minutes, lists[Minutes]), write(Hours, lists[Hours]),
                       write(DayOfMonth, lists[DayOfMonth]), month.isEmpty() ? QStringLiteral("*") : month,
                       write(DayOfWeek, lists[DayOfWeek])}
        .join(QLatin1Char(' '));
}

} // namespace lumo::ui::eventmanager
