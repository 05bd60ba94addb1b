#pragma once

#include "core/util/DatabaseValue.h"
#include "core/util/Date.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

// Operations on dates: the GMT and offset texts stored in database columns, Unix seconds,
// English names and compact forms, spans and month lengths. Stateless; any thread. The
// conversions of database values trace at debug level through LogTracers::DateGrpTrc.
namespace lumo::core::DateExtensions {

Date Now();
Date UTC();
// The GMT date of a Unix time (fractions kept).
Date ConvertFrom1970(double seconds);
// Seconds from 1970-01-01 00:00:00 to the date's calendar fields, both on its own clock.
qint64 ConvertTo1970(const Date& date);
// A copy at the computer's current GMT offset, same point in time.
Date ConvertToLocalTimezone(const Date& date);

// "YYYY-MM-DD HH:MM:SS" in GMT.
QString SQLDateTimeInGMT(Date& date);
QString SQLDateTimeInGMT(const Date& date);
// "YYYY-MM-DD HH:MM:SS ±hh:mm" on the date's own clock.
QString SQLDateTimeWithOffset(const Date& date);
// Sets `date` from an offset text, a GMT text or a bare date; an empty text changes nothing.
// Throws UnsupportedFormatException for an unreadable date or time part.
void SQLDateTimeWithOffset(Date& date, const QString& text);

// The same stored texts for QDateTime values (the reading record keeps its dates so).
// "YYYY-MM-DD HH:MM:SS ±hh:mm" on the date's own clock ("+" for a zero offset).
QString SQLDateTimeWithOffset(const QDateTime& date);
// "yyyy-MM-dd HH:mm:ss" of the date's own fields (no offset); empty for an invalid date.
QString SQLDateTimeText(const QDateTime& date);
// "YYYY-MM-DD HH:MM:SS" in UTC.
QString SQLDateTimeInGMT(const QDateTime& date);
// Reads a stored date text: an offset text (the offset also as "±hh" or "±h.5"), a GMT text
// (UTC) or a bare date (midnight UTC). The result carries the stored offset
// (Qt::OffsetFromUTC). Empty or malformed text, an impossible date or time, and an offset beyond
// 18 hours give none. The form this program writes is read by position, without a parser.
std::optional<QDateTime> ParseSQLDateTime(const QString& text);
// A stored date text read as ParseSQLDateTime reads it (the same texts give none), without
// making the date: for readers of many rows that make one date of each at another offset.
struct StoredDateTime {
    qint64 SecondsSinceEpoch = 0;  // the instant
    int OffsetSeconds = 0;         // the offset it was stored with
    // The instant on the clock of `offsetSeconds` (Qt::UTC for 0): what `toOffsetFromUtc` of the
    // date ParseSQLDateTime gives answers, and that date itself at its own offset.
    QDateTime AtOffset(int offsetSeconds) const;
    QDateTime AtOwnOffset() const { return AtOffset(OffsetSeconds); }
};
std::optional<StoredDateTime> ParseStoredDateTime(const QString& text);
// The same from the text's UTF-8 bytes (a cell as the engine holds it).
std::optional<StoredDateTime> ParseStoredDateTime(QByteArrayView utf8);
// `date` on the clock of a UTC offset of `hours` (fractions allowed), the same point in time.
QDateTime AtGMTOffset(const QDateTime& date, double hours);

void DateValueInGMT(DatabaseField& field, const Date& date);
Date DateValueWithOffset(const DatabaseField& field);
void DateValueWithOffset(DatabaseField& field, const Date& date);
void DateWithOffsetColumn(DatabaseRecord& record, const QString& columnName, const Date& date);

// The span between the two, "1 Year 2 Months 3 Days 1 Hour 1 Minute 2 Seconds"; "0 Seconds" when equal.
QString FormatTimeApart(const Date& date, const Date& other);
qint64 DaysInMonth(const Date& date);
// The long time alone for a date of today (unless `forceFull`), else weekday, short date and time.
QString HumanDateTime(const Date& date, bool forceFull);
// The same with today's date given (its SQLDate), for many dates at once.
QString HumanDateTime(const Date& date, bool forceFull, const QString& today);
QString DayOfWeekAbbreviation(const Date& date);
QString MonthAbbreviation(const Date& date);
QString MonthName(const Date& date);
QString EnglishOrdinalDay(const Date& date);
QString MeridiemHour(const Date& date);
// 2024-03-10T14:05:09 (no zone designator).
QString DateTimeStampFormatted(const Date& date);
QString YYYYMMDDHHMMSS(const Date& date);
quint64 TotalDateTime(const Date& date);
quint64 TotalDate(const Date& date);

}  // namespace lumo::core::DateExtensions
