/*
 * Converts between a point in time (UTC milliseconds with an offset in hours) and calendar fields.
 * Reads go through GetFields, which adds the offset and splits the sum; a field setter changes one
 * field of that split and hands it to Apply, which carries and takes the offset off again, so both
 * must use the same rounded offset. Local wall-clock times take another path: WallClockOffset
 * picks an offset by probing the zone, and LocalDateTime builds the moment from it.
 */
#include "core/util/Date.h"

#include "core/util/RuntimeException.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace lumo::core {

namespace {
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kJulianDayOf1970 = 2440588;

// Division that rounds down, where C++ rounds toward zero: -1 by 86,400,000 gives -1, not 0, so
// moments before 1970 fall on the earlier day with a time of day that is not negative.
qint64 FloorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
}  // namespace

Date::Date() : Date(Now()) {}

Date::Date(qint64 unixMilliseconds, double gmtOffsetHours) : mUnixMs(unixMilliseconds), mOffsetHours(gmtOffsetHours) {}

Date Date::FromDateTime(const QDateTime& dateTime)
{
    // Qt can mark a local date-time in a skipped hour as invalid while its date and time parts
    // stay readable, so those parts are resolved again by the rule of LocalDateTime.
    if (!dateTime.isValid() && dateTime.timeSpec() == Qt::LocalTime)
        return FromLocalDayAndTime(dateTime.date(), dateTime.time());
    return Date(dateTime.toMSecsSinceEpoch(), dateTime.offsetFromUtc() / 3600.0);
}

QDateTime Date::LocalDateTime(const QDate& day, const QTime& time)
{
    if (!day.isValid() || !time.isValid())
        return {};
    const int offset = WallClockOffset(day, time, [](const QDateTime& utc) { return utc.toLocalTime().offsetFromUtc(); });
    // The wall clock read as UTC, less the offset, is the true UTC moment: 12:00 at 7200 seconds
    // is 10:00 UTC. Going through UTC keeps Qt's own choice for skipped and repeated times out of
    // the result.
    return QDateTime(day, time, Qt::UTC).addSecs(-offset).toLocalTime();
}

QDateTime Date::LocalDateTime(const Date& date)
{
    const Fields f = date.GetFields();
    return LocalDateTime(QDate(int(f.year), int(f.month), int(f.day)),
                         QTime(int(f.hour), int(f.minute), int(f.second)));
}

int Date::WallClockOffset(const QDate& day, const QTime& time, const std::function<int(const QDateTime& utc)>& offsetAt)
{
    const QDateTime wallClockAsUtc(day, time, Qt::UTC);
    // The offsets in force a day either side of the wall-clock moment (a zone changes its offset
    // at most once in a day); the larger one first, as it names the earlier moment.
    const int before = offsetAt(wallClockAsUtc.addDays(-1));
    const int after = offsetAt(wallClockAsUtc.addDays(1));
    // Take a zone that goes from -18000 to -14400 at 07:00 UTC, and 02:30 on that day. With -14400
    // the candidate is 06:30 UTC, where -18000 still holds; with -18000 it is 07:30 UTC, where
    // -14400 already holds. Neither reads back, so the loop ends and the offset before the change
    // is returned.
    for (const int offset : {std::max(before, after), std::min(before, after)}) {
        if (offsetAt(wallClockAsUtc.addSecs(-offset)) == offset)
            return offset;
    }
    return before;
}

bool Date::WallClockExists(const QDate& day, const QTime& time,
                           const std::function<int(const QDateTime& utc)>& offsetAt)
{
    const int offset = WallClockOffset(day, time, offsetAt);
    // An offset that does not read back comes from WallClockOffset only as its fallback for a
    // skipped moment, so repeating the test tells the cases apart.
    return offsetAt(QDateTime(day, time, Qt::UTC).addSecs(-offset)) == offset;
}

Date Date::FromLocalDayAndTime(const QDate& day, const QTime& time)
{
    const QDateTime local = LocalDateTime(day, time);
    return Date(local.toMSecsSinceEpoch(), local.offsetFromUtc() / 3600.0);
}

double Date::LocalOffsetAt(const QDateTime& utc)
{
    return utc.toLocalTime().offsetFromUtc() / 3600.0;
}

Date Date::Now(const Clock& clock, bool wholeSeconds)
{
    // One reading of the clock serves both the milliseconds and the offset, so the two cannot come
    // from either side of a zone change.
    const QDateTime utc = clock.Now().toUTC();
    qint64 ms = utc.toMSecsSinceEpoch();
    if (wholeSeconds)
        ms = FloorDiv(ms, 1000) * 1000;
    return Date(ms, LocalOffsetAt(utc));
}

qint64 Date::OffsetMilliseconds() const
{
    // Rounding keeps a fraction lost in the double from shifting the fields: 5.75 hours is exactly
    // 20,700,000 ms.
    return std::llround(mOffsetHours * 3600.0) * 1000;
}

Date::Fields Date::GetFields() const
{
    const qint64 local = mUnixMs + OffsetMilliseconds();
    // At offset 0, -1 ms is day -1 with 86,399,999 ms of it gone, which reads as 1969-12-31
    // 23:59:59.999.
    const qint64 days = FloorDiv(local, kDayMs);
    const qint64 msOfDay = local - days * kDayMs;
    const QDate date = QDate::fromJulianDay(kJulianDayOf1970 + days);
    return Fields{date.year(), date.month(), date.day(), msOfDay / 3'600'000, (msOfDay / 60'000) % 60,
                  (msOfDay / 1000) % 60, msOfDay % 1000};
}

void Date::Apply(Fields f)
{
    // Year and month carry first, then the day counts from the first of that month, and the
    // time of day carries into the days through plain arithmetic.
    const qint64 totalMonths = f.year * 12 + (f.month - 1);
    // Month 13 of 2025 makes 24312 months, so year 2026 and month 1; month 0 makes 24299, so year
    // 2024 and month 12.
    const qint64 year = FloorDiv(totalMonths, 12);
    const qint64 month = totalMonths - year * 12 + 1;
    const qint64 firstOfMonth = QDate(int(year), int(month), 1).toJulianDay();
    const qint64 days = firstOfMonth + (f.day - 1) - kJulianDayOf1970;
    const qint64 local = days * kDayMs + f.hour * 3'600'000 + f.minute * 60'000 + f.second * 1000 + f.millisecond;
    mUnixMs = local - OffsetMilliseconds();
}

qint64 Date::Year() const { return GetFields().year; }
qint64 Date::Month() const { return GetFields().month; }
qint64 Date::Day() const { return GetFields().day; }
qint64 Date::Hour() const { return GetFields().hour; }
qint64 Date::Minute() const { return GetFields().minute; }
qint64 Date::Second() const { return GetFields().second; }
qint64 Date::Millisecond() const { return GetFields().millisecond; }

QDate Date::CalendarDay() const
{
    const Fields f = GetFields();
    return QDate(int(f.year), int(f.month), int(f.day));
}

qint64 Date::DayOfWeek() const
{
    const Fields f = GetFields();
    // Sunday becomes 7 % 7 + 1 = 1 and Saturday 6 + 1 = 7.
    return QDate(int(f.year), int(f.month), int(f.day)).dayOfWeek() % 7 + 1;  // Qt: Monday 1 .. Sunday 7
}

// Every setter carries at once, so setting fields in turn can differ from SetFields: from 31
// January, SetMonth(2) and then SetDay(1) ends on 1 March.
void Date::SetYear(qint64 value) { Fields f = GetFields(); f.year = value; Apply(f); }
void Date::SetMonth(qint64 value) { Fields f = GetFields(); f.month = value; Apply(f); }
void Date::SetDay(qint64 value) { Fields f = GetFields(); f.day = value; Apply(f); }
void Date::SetHour(qint64 value) { Fields f = GetFields(); f.hour = value; Apply(f); }
void Date::SetMinute(qint64 value) { Fields f = GetFields(); f.minute = value; Apply(f); }
void Date::SetSecond(qint64 value) { Fields f = GetFields(); f.second = value; Apply(f); }

void Date::SetFields(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second)
{
    // The milliseconds go to 0 here, while the single setters keep them.
    Apply(Fields{year, month, day, hour, minute, second, 0});
}

QString Date::SQLDate() const
{
    const Fields f = GetFields();
    return QStringLiteral("%1-%2-%3").arg(f.year, 4, 10, QLatin1Char('0')).arg(f.month, 2, 10, QLatin1Char('0')).arg(f.day, 2, 10, QLatin1Char('0'));
}

QString Date::SQLDateTime() const
{
    const Fields f = GetFields();
    return SQLDate() + QStringLiteral(" %1:%2:%3")
                           .arg(f.hour, 2, 10, QLatin1Char('0'))
                           .arg(f.minute, 2, 10, QLatin1Char('0'))
                           .arg(f.second, 2, 10, QLatin1Char('0'));
}

void Date::SetSQLDateTime(const QString& text)
{
    // The time, or just its seconds, may be absent. A group that took no part captures an empty
    // text, which reads as 0, so a bare day means midnight.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?: (\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        throw UnsupportedFormatException(QStringLiteral("Not a date and time: \"%1\"").arg(text));
    const qint64 year = match.captured(1).toLongLong();
    const qint64 month = match.captured(2).toLongLong();
    const qint64 day = match.captured(3).toLongLong();
    const qint64 hour = match.captured(4).toLongLong();
    const qint64 minute = match.captured(5).toLongLong();
    const qint64 second = match.captured(6).toLongLong();
    // A day the calendar does not have (February 30, year 0) is refused, not carried over.
    if (!QDate::isValid(int(year), int(month), int(day)) || hour > 23 || minute > 59 || second > 59)
        throw UnsupportedFormatException(QStringLiteral("Not a date and time: \"%1\"").arg(text));
    Apply(Fields{year, month, day, hour, minute, second, 0});
}

QString Date::ShortDate() const
{
    const Fields f = GetFields();
    return QLocale().toString(QDate(int(f.year), int(f.month), int(f.day)), QLocale::ShortFormat);
}

QString Date::LongTime() const
{
    const Fields f = GetFields();
    // The long format without its zone part: a time of this date's own clock has no zone name.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    // Taking out the zone letters can leave the space that stood beside them, hence the trim.
    return QLocale().toString(QTime(int(f.hour), int(f.minute), int(f.second)), format.trimmed());
}

QDateTime Date::ToDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(mUnixMs, Qt::OffsetFromUTC, int(OffsetMilliseconds() / 1000));
}

}  // namespace lumo::core
