#pragma once

#include "core/util/Clock.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace lumo::core {

// A point in time together with a GMT offset in hours (fractional offsets such as 5.5 occur;
// west of Greenwich is negative). The calendar fields are those of the date's own clock.
// Setting a field keeps the offset and moves the point in time; a value out of range carries into
// the larger fields (day 0 is the last day of the previous month, month 13 is January of the next
// year, 31 January with month set to 2 is 3 March). Setting the offset keeps the point in time.
// Dates order by point in time. A value type; any thread.
class Date {
public:
    // Now, on the computer's clock (the GMT offset in force at this moment).
    Date();
    // That point in time (UTC milliseconds since 1970) at that offset.
    Date(qint64 unixMilliseconds, double gmtOffsetHours);
    // The same point in time as `dateTime`, at its offset from UTC. A local date-time that names a
    // wall-clock moment the computer's zone skips is read as LocalDateTime reads it.
    static Date FromDateTime(const QDateTime& dateTime);
    // The one way a picked day and time of day become a moment on the computer's clock. A moment
    // the zone skips when daylight saving starts is read at the offset in force before the change,
    // so it lands as far past the gap as it was into it: midnight skipped in Beirut on
    // 31 March 2024 is 01:00 that day, 02:30 skipped in New York on 8 March 2026 is 03:30. A
    // moment the zone repeats is its first occurrence. Invalid only for an invalid day or time.
    static QDateTime LocalDateTime(const QDate& day, const QTime& time);
    // The same for the calendar day and time of day (to the second) that `date` shows on its own
    // clock: a day or time picked in a calendar or field that holds a Date.
    static QDateTime LocalDateTime(const Date& date);
    // The same as a date at the offset in force at that moment.
    static Date FromLocalDayAndTime(const QDate& day, const QTime& time);
    // The offset in seconds at which a clock whose offset at each moment is `offsetAt(utc)` shows
    // `day` at `time`, chosen as LocalDateTime chooses it: the offset that reads back (the larger of
    // two for a repeated moment), else the one in force before a skipped moment. For a clock
    // other than the computer's, such as a meter's zone.
    static int WallClockOffset(const QDate& day, const QTime& time,
                               const std::function<int(const QDateTime& utc)>& offsetAt);
    // Whether that clock shows `day` at `time` at all: false for a moment it skips.
    static bool WallClockExists(const QDate& day, const QTime& time,
                                const std::function<int(const QDateTime& utc)>& offsetAt);

    // Now from `clock`, on the computer's clock; `wholeSeconds` drops the milliseconds.
    static Date Now(const Clock& clock = Clock::System(), bool wholeSeconds = false);
    // The computer's GMT offset, in hours, in force at `utc`.
    static double LocalOffsetAt(const QDateTime& utc);

    qint64 Year() const;
    qint64 Month() const;   // 1..12
    qint64 Day() const;     // 1..31
    qint64 Hour() const;    // 0..23
    qint64 Minute() const;
    qint64 Second() const;
    qint64 DayOfWeek() const;  // 1 Sunday .. 7 Saturday
    qint64 Millisecond() const;
    // The calendar day of this date's own clock.
    QDate CalendarDay() const;

    void SetYear(qint64 value);
    void SetMonth(qint64 value);
    void SetDay(qint64 value);
    void SetHour(qint64 value);
    void SetMinute(qint64 value);
    void SetSecond(qint64 value);
    // Sets all six fields at once, then carries.
    void SetFields(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second);

    double GMTOffset() const { return mOffsetHours; }
    void SetGMTOffset(double hours) { mOffsetHours = hours; }

    // YYYY-MM-DD and YYYY-MM-DD HH:MM:SS of the calendar fields.
    QString SQLDate() const;
    QString SQLDateTime() const;
    // Sets the calendar fields from YYYY-MM-DD HH:MM[:SS] (or a bare YYYY-MM-DD) on the current
    // clock; throws UnsupportedFormatException for anything else. Milliseconds become 0.
    void SetSQLDateTime(const QString& text);
    // The computer's regional short date and long time texts.
    QString ShortDate() const;
    QString LongTime() const;

    qint64 UnixMilliseconds() const { return mUnixMs; }
    // The same point in time as a QDateTime at this date's offset.
    QDateTime ToDateTime() const;

    bool operator==(const Date& other) const { return mUnixMs == other.mUnixMs; }
    bool operator!=(const Date& other) const { return mUnixMs != other.mUnixMs; }
    bool operator<(const Date& other) const { return mUnixMs < other.mUnixMs; }
    bool operator>(const Date& other) const { return mUnixMs > other.mUnixMs; }
    bool operator<=(const Date& other) const { return mUnixMs <= other.mUnixMs; }
    bool operator>=(const Date& other) const { return mUnixMs >= other.mUnixMs; }

    // Milliseconds of the offset, rounded to whole seconds.
    qint64 OffsetMilliseconds() const;

private:
    struct Fields {
        qint64 year, month, day, hour, minute, second, millisecond;
    };
    Fields GetFields() const;
    void Apply(Fields fields);

    qint64 mUnixMs = 0;
    double mOffsetHours = 0;
};

}  // namespace lumo::core
