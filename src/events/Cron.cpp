/*
 * Decides whether a moment matches a five-field pattern by testing the fields one by one and
 * requiring them all to match. TestAt splits the pattern, moves the moment to the wanted offset
 * and gives each field to its tester. A tester first resolves the names and special letters its
 * field allows, then leaves numbers, lists, ranges and steps to TestGenericField. The day-of-week
 * tester also takes the computer's local date, because its L and # items look up a date in the
 * current local month. Nothing is kept between calls.
 */
#include "events/Cron.h"

#include "core/util/Clock.h"
#include "core/util/DateExtensions.h"
#include "core/util/RuntimeException.h"
#include "events/TriggerNumbers.h"

#include <QStringList>

#include <cmath>

namespace lumo::events::Cron {

using events::LeadingNumber;

namespace {

const QString kFieldCountMessage = QStringLiteral("Pattern must have 5 elements. Use Cron formatting.");
const QString kHashWeekdayMessage = QStringLiteral("Weekday must be a value between 1 and 5.");
const QString kHashCountMessage = QStringLiteral("There is never more than 5 of a given weekday in a month");

// Sunday 0 .. Saturday 6.
int SundayFirst(const QDate& date)
{
    // Qt numbers Monday 1 to Sunday 7, so the remainder changes Sunday alone: 7 % 7 is 0.
    return date.dayOfWeek() % 7;
}

// Splits at the first `separator` only.
QStringList SplitOnce(const QString& text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return {text};
    return {text.left(at), text.mid(at + 1)};
}

QString ReplaceNames(QString field, const char* const names[], int count, int first)
{
    // Names are replaced wherever they stand, so they work inside lists and ranges: with `first`
    // 0, MON-FRI becomes 1-5.
    for (int i = 0; i < count; ++i)
        field.replace(QLatin1String(names[i]), QString::number(first + i), Qt::CaseInsensitive);
    return field;
}

bool IsInRange(qint64 value, const QString& field)
{
    const QStringList parts = SplitOnce(field, QLatin1Char('-'));
    const double start = LeadingNumber(parts.value(0).trimmed());
    const double end = LeadingNumber(parts.value(1).trimmed());
    return start <= double(value) && double(value) <= end;
}

bool IsInIncrementsOfRanges(qint64 value, const QString& field)
{
    const QStringList parts = SplitOnce(field, QLatin1Char('/'));
    const QString base = parts.value(0).trimmed();
    const qint64 step = qint64(LeadingNumber(parts.value(1).trimmed()));
    if (base == QLatin1String("*") || base == QLatin1String("0"))
        return step == 0 ? value == 0 : value % step == 0;
    const QStringList bounds = SplitOnce(base, QLatin1Char('-'));
    const qint64 start = qint64(LeadingNumber(bounds.value(0)));
    // A base without an upper bound is open-ended, so the value itself serves as the end: 5/20
    // matches 5, 25 and 45, while 10-40/15 matches 10, 25 and 40.
    const qint64 end = bounds.size() > 1 ? qint64(LeadingNumber(bounds.value(1))) : value;
    if (value < start || value > end)
        return false;
    if (step == 0)  // refused: a step of nothing never reaches past its start
        return value == start;
    for (qint64 i = start; step > 0 ? i <= end : i >= end; i += step)
        if (i == value)
            return true;
    return false;
}

}  // namespace

bool TestGenericField(qint64 value, const QString& field)
{
    // The slash is looked for first because a stepped range such as 10-40/15 holds a hyphen too.
    if (field.contains(QLatin1Char('/')))
        return IsInIncrementsOfRanges(value, field);
    if (field.contains(QLatin1Char('-')))
        return IsInRange(value, field);
    if (field.contains(QLatin1Char(','))) {
        for (const QString& item : field.split(QLatin1Char(',')))
            if (double(value) == LeadingNumber(item))
                return true;
        return false;
    }
    if (field == QLatin1String("*"))
        return true;
    return double(value) == LeadingNumber(field);
}

bool TestMinutesField(const QDateTime& moment, const QString& field)
{
    return TestGenericField(moment.time().minute(), field);
}

bool TestHoursField(const QDateTime& moment, const QString& field)
{
    return TestGenericField(moment.time().hour(), field);
}

bool TestMonthField(const QDateTime& moment, const QString& field)
{
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    return TestGenericField(moment.date().month(), ReplaceNames(field, kMonths, 12, 1));
}

QDate GetNearestWeekday(int year, int month, int day)
{
    const QDate first(year, month, 1);
    if (!first.isValid() || day < 1 || day > first.daysInMonth())
        return {};
    const auto working = [](const QDate& date) { return date.dayOfWeek() <= 5; };
    const QDate target(year, month, day);
    if (working(target))
        return target;
    // The order of the offsets settles the month's edges: Saturday the 1st skips day 0, rejects
    // Sunday the 2nd, skips day -1 and takes Monday the 3rd. Sunday the 31st rejects Saturday,
    // skips day 32 and takes Friday the 29th.
    for (int offset : {-1, 1, -2, 2}) {
        const int candidate = day + offset;
        if (candidate < 1 || candidate > first.daysInMonth())
            continue;
        const QDate date(year, month, candidate);
        if (working(date))
            return date;
    }
    return {};
}

bool TestDayOfMonthField(const QDateTime& moment, const QString& field)
{
    const QDate date = moment.date();
    if (field == QLatin1String("?"))
        return true;
    if (field.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0)
        return date.day() == date.daysInMonth();
    const qsizetype w = field.indexOf(QLatin1Char('W'), 0, Qt::CaseInsensitive);
    // 15W asks whether the moment's date is the working day nearest the 15th: when the 15th is a
    // Saturday, the 14th matches and the 15th does not.
    if (w >= 0) {
        const QDate nearest = GetNearestWeekday(date.year(), date.month(), int(LeadingNumber(field.left(w))));
        return nearest.isValid() && nearest.day() == date.day();
    }
    return TestGenericField(date.day(), field);
}

bool TestDayOfWeekField(const QDateTime& moment, const QDate& localToday, const QString& original)
{
    static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    const QString field = ReplaceNames(original, kDays, 7, 0);
    if (field == QLatin1String("?"))
        return true;
    const QDate monthStart(localToday.year(), localToday.month(), 1);
    // Items are tested one at a time and the first match wins, so a list may mix forms, as in
    // 1-3,5L.
    for (const QString& item : field.split(QLatin1Char(','))) {
        if (item.contains(QLatin1Char('L'), Qt::CaseInsensitive)) {
            QString before = item.left(item.indexOf(QLatin1Char('L'), 0, Qt::CaseInsensitive));
            // Sunday may be written 7 or 0; both become 0 here to agree with SundayFirst, so 7L is
            // the last Sunday.
            const int weekday = int(LeadingNumber(before.replace(QLatin1Char('7'), QLatin1Char('0'))));
            // Seven days back from the month's end meet every weekday once.
            QDate day = monthStart.addDays(monthStart.daysInMonth() - 1);
            for (int i = 0; i < 7; ++i, day = day.addDays(-1)) {
                if (SundayFirst(day) == weekday) {
                    if (day == localToday)
                        return true;
                    break;
                }
            }
            continue;
        }
        if (item.contains(QLatin1Char('#'))) {
            const QStringList parts = item.split(QLatin1Char('#'));
            const qint64 x = qint64(LeadingNumber(parts.value(0)));
            const qint64 n = qint64(LeadingNumber(parts.value(1)));
            if (x < 1 || x > 5)
                throw core::UnsupportedFormatException(kHashWeekdayMessage);
            if (n > 5)
                throw core::UnsupportedFormatException(kHashCountMessage);
            if (SundayFirst(moment.date()) != x)
                continue;
            qint64 seen = 0;
            for (QDate day = monthStart; day.month() == monthStart.month(); day = day.addDays(1)) {
                // Counts the weekday's dates from the 1st: in a month starting on a Monday, 3#2
                // passes Wednesday the 3rd and stops at the 10th. A count below 1 is taken as 1,
                // and when the month has no fifth such day the loop ends without a match.
                if (SundayFirst(day) == x && ++seen >= std::max<qint64>(n, 1)) {
                    if (day == localToday)
                        return true;
                    break;
                }
            }
            continue;
        }
        QString rewritten = item;
        if (item.contains(QLatin1Char('-'))) {
            QStringList parts = item.split(QLatin1Char('-'));
            // Sunday must sort before Monday when it opens a range and after Saturday when it
            // closes one: 7-3 becomes 0-3, and 5-0 becomes 5-7.
            if (parts[0] == QLatin1String("7"))
                parts[0] = QStringLiteral("0");
            else if (parts.size() > 1 && parts[1] == QLatin1String("0"))
                parts[1] = QStringLiteral("7");
            rewritten = parts.join(QLatin1Char('-'));
        }
        // A 7 left in the item means Sunday has to count as 7, so Qt's own numbering is used;
        // otherwise Sunday is 0.
        const int weekday = rewritten.contains(QLatin1Char('7')) ? moment.date().dayOfWeek()
                                                                  : SundayFirst(moment.date());
        if (TestGenericField(weekday, rewritten))
            return true;
    }
    return false;
}

bool TestAt(const QString& pattern, double gmtOffset, const QDateTime& now)
{
    // Every minute of every day, the schedule of most triggers: nothing to weigh.
    if (pattern == QLatin1String("* * * * *"))
        return true;
    // Empty parts are kept, so two spaces in a row give six fields and the pattern is refused.
    const QStringList fields = pattern.split(QLatin1Char(' '));
    if (fields.size() != 5)
        throw core::UnsupportedFormatException(kFieldCountMessage);
    const QDateTime moment = core::DateExtensions::AtGMTOffset(now, gmtOffset);
    const QDate localToday = now.toLocalTime().date();
    // The day-of-week test comes first because it holds the throws for # items: placed later, &&
    // would skip it whenever another field failed, and a refused item would show up only at some
    // times.
    return TestDayOfWeekField(moment, localToday, fields[4]) && TestMonthField(moment, fields[3]) &&
           TestDayOfMonthField(moment, fields[2]) && TestHoursField(moment, fields[1]) &&
           TestMinutesField(moment, fields[0]);
}

bool Test(const QString& pattern, double gmtOffset, const core::Clock& clock)
{
    return TestAt(pattern, gmtOffset, clock.Now());
}

}  // namespace lumo::events::Cron
