/*
 * Turns dates into the text kept in database fields and back, and into the words and stamps shown
 * to people. Parsing tries two fixed layouts by character position and then a regular expression;
 * both fill the same Fields, which are range-checked before a QDateTime or an epoch count is made
 * from them. A Date is written from its calendar fields, while a QDateTime has its own digit
 * writer. Showing a date in GMT changes its offset and leaves the point in time alone. Several
 * conversions also trace their input and result.
 */
#include "core/util/DateExtensions.h"

#include "core/trace/LogTracers.h"
#include "core/util/RuntimeException.h"

#include <QRegularExpression>
#include <QDate>
#include <QStringList>
#include <QTime>

#include <cmath>

namespace lumo::core::DateExtensions {

namespace {
Logog::GroupTracer& Trace()
{
    return LogTracers::DateGrpTrc();
}

QString TwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
}  // namespace

Date Now()
{
    return Date::Now();
}

Date UTC()
{
    Date date = Date::Now();
    // The point in time is still the present one; only the fields now read in GMT.
    date.SetGMTOffset(0);
    return date;
}

Date ConvertFrom1970(double seconds)
{
    // The result is at offset 0, so ConvertTo1970 gives a whole number of seconds back unchanged.
    return Date(std::llround(seconds * 1000.0), 0);
}

// Equal to the usual epoch count only at offset 0: the first moment of 1970 in UTC, held at offset
// 2, gives 7200. InstantOf, in contrast, takes the offset off.
qint64 ConvertTo1970(const Date& date)
{
    // Truncated toward zero, counted on the date's own clock.
    return (date.UnixMilliseconds() + date.OffsetMilliseconds()) / 1000;
}

Date ConvertToLocalTimezone(const Date& date)
{
    Date copy = date;
    // This is the offset in force at the present moment, whatever the date; the point in time
    // stays and the fields shift.
    copy.SetGMTOffset(Date::Now().GMTOffset());
    Trace().Debug(QStringLiteral("DateExtensions.ConvertToLocalTimezone"),
                  QStringLiteral("in date [w/ofst {0}, gmt ofst {1}, secs {2}], ret date [w/ofst {3}, gmt ofst {4}, secs {5}]"),
                  date.SQLDateTime(), date.GMTOffset(), ConvertTo1970(date), copy.SQLDateTime(), copy.GMTOffset(),
                  ConvertTo1970(copy));
    return copy;
}

QString SQLDateTimeInGMT(Date& date)
{
    // The caller's date is switched to GMT for the reading and then put back, so it ends as it
    // was.
    const double offset = date.GMTOffset();
    date.SetGMTOffset(0);
    const QString text = date.SQLDateTime();
    date.SetGMTOffset(offset);
    return text;
}

QString SQLDateTimeInGMT(const Date& date)
{
    Date copy = date;
    // The copy is not const, so this picks the overload above; a const argument would make the
    // function call itself.
    return SQLDateTimeInGMT(copy);
}

QString SQLDateTimeWithOffset(const Date& date)
{
    const double offset = date.GMTOffset();
    // Sign and size are handled apart, so that -0.5, whose whole hours are 0, still ends in
    // "-00:30".
    const double magnitude = std::fabs(offset);
    const qint64 hours = qint64(magnitude);
    // The small addend lifts a product that floating point left just under a whole minute: 5.1
    // hours leaves about 5.99999999999998, which would be cut to 5 instead of 6.
    const qint64 minutes = qint64((magnitude - double(hours)) * 60.0 + 1e-9);
    const QString text = date.SQLDateTime() + QLatin1Char(' ') + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                         + TwoDigits(hours) + QLatin1Char(':') + TwoDigits(minutes);
    Trace().Debug(QStringLiteral("DateExtensions.SQLDateTimeWithOffset"),
                  QStringLiteral("from date [{0}, gmt ofst {1}, secs {2}] toStr {3}, "), date.SQLDateTime(), offset,
                  ConvertTo1970(date), text);
    return text;
}

void SQLDateTimeWithOffset(Date& date, const QString& text)
{
    // An empty text leaves the date as it was, and DateValueWithOffset depends on that.
    if (text.isEmpty())
        return;
    const std::optional<QDateTime> read = ParseSQLDateTime(text);
    if (!read)
        throw UnsupportedFormatException(QStringLiteral("Not a date and time: \"%1\"").arg(text));
    // Both the moment and the offset come from the text, and the date's earlier offset is dropped.
    // A text without an offset is read as GMT.
    date = Date::FromDateTime(*read);
    Trace().Debug(QStringLiteral("DateExtensions.SQLDateTimeWithOffset"),
                  QStringLiteral("fromStr {0}, to date [{1}, gmt ofst {2}, secs {3}]"), text, date.SQLDateTime(),
                  date.GMTOffset(), ConvertTo1970(date));
}

QString SQLDateTimeText(const QDateTime& date)
{
    const QDate day = date.date();
    // A year outside 1 to 9999 does not fit the four digits below, and an invalid date has no
    // fields to write; Qt's formatter takes both and gives an empty text for the invalid one.
    if (!date.isValid() || day.year() < 1 || day.year() > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Written digit by digit: exports write millions of these.
    const QTime time = date.time();
    char16_t text[19];
    // Fills from the last digit backwards, so leading zeros need no special case: 7 in two digits
    // writes the 7, then a 0 before it.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, day.year(), 4);
    text[4] = u'-';
    put(5, day.month(), 2);
    text[7] = u'-';
    put(8, day.day(), 2);
    text[10] = u' ';
    put(11, time.hour(), 2);
    text[13] = u':';
    put(14, time.minute(), 2);
    text[16] = u':';
    put(17, time.second(), 2);
    // A QChar is one UTF-16 unit, so the buffer can be read as QChars. The string copies them, as
    // it must outlive the local buffer.
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

QString SQLDateTimeWithOffset(const QDateTime& date)
{
    const int offsetSeconds = date.offsetFromUtc();
    const int magnitude = std::abs(offsetSeconds);
    const int hours = magnitude / 3600;
    // Seconds past the whole minute are dropped: -12600 and -12630 are both written as "-03:30".
    const int minutes = (magnitude % 3600) / 60;
    QString text = SQLDateTimeText(date);
    // Seven characters are the space, the sign and hh:mm.
    text.reserve(text.size() + 7);
    text += QLatin1Char(' ');
    text += offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    if (hours < 100) {
        text += QLatin1Char(char('0' + hours / 10));
        text += QLatin1Char(char('0' + hours % 10));
    } else {
        text += TwoDigits(hours);
    }
    text += QLatin1Char(':');
    text += QLatin1Char(char('0' + minutes / 10));
    text += QLatin1Char(char('0' + minutes % 10));
    return text;
}

QString SQLDateTimeInGMT(const QDateTime& date)
{
    return SQLDateTimeText(date.toUTC());
}

namespace {

// The widest offset accepted on either side of GMT: 18:00 passes, while 18:01 makes the whole text
// count as no date.
constexpr int kLongestOffsetSeconds = 18 * 3600;

// A character of a text (QChar) or a byte of UTF-8 (char) as its code: the forms below are ASCII.
char16_t Unit(QChar c)
{
    return c.unicode();
}
char16_t Unit(char c)
{
    // The step through unsigned char keeps a UTF-8 byte above 127 at its own value where char is
    // signed; it would otherwise be sign-extended.
    return char16_t(static_cast<unsigned char>(c));
}

// The digits of text[from, from + count) as a number; -1 when one of them is no digit.
template <typename Char> int Digits(const Char* text, int from, int count)
{
    // The callers ask for two or four digits, so the int cannot overflow. They must also make sure
    // that the range lies within the text, as no length is known here.
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = Unit(text[i]);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The fields of a stored date text as written, not yet checked.
struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetSeconds = 0;
};

bool IsValid(const Fields& f)
{
    // The readers look at the layout and the digits, not the calendar: 2025-02-30 or an hour of 24
    // gets through them and is refused here.
    return QDate::isValid(f.year, f.month, f.day) && QTime::isValid(f.hour, f.minute, f.second) &&
           std::abs(f.offsetSeconds) <= kLongestOffsetSeconds;
}

// "YYYY-MM-DD HH:MM:SS" (19 characters) or with " ±hh:mm" (26): the forms this program writes.
// None when the text is of neither form.
template <typename Char> std::optional<Fields> ReadFixedForm(const Char* c, qsizetype length)
{
    // With the length settled first, every fixed index below lies inside the text, which need not
    // end in a null.
    if (length != 19 && length != 26)
        return std::nullopt;
    const auto is = [c](int at, char16_t expected) { return Unit(c[at]) == expected; };
    if (!is(4, u'-') || !is(7, u'-') || !is(10, u' ') || !is(13, u':') || !is(16, u':'))
        return std::nullopt;
    Fields f;
    f.year = Digits(c, 0, 4), f.month = Digits(c, 5, 2), f.day = Digits(c, 8, 2);
    f.hour = Digits(c, 11, 2), f.minute = Digits(c, 14, 2), f.second = Digits(c, 17, 2);
    if (f.year < 0 || f.month < 0 || f.day < 0 || f.hour < 0 || f.minute < 0 || f.second < 0)
        return std::nullopt;
    if (length == 26) {
        if (!is(19, u' ') || (!is(20, u'+') && !is(20, u'-')) || !is(23, u':'))
            return std::nullopt;
        const int hours = Digits(c, 21, 2), minutes = Digits(c, 24, 2);
        if (hours < 0 || minutes < 0)
            return std::nullopt;
        // The sign applies to hours and minutes together: "-03:30" is (10800 + 1800) × -1 =
        // -12600.
        f.offsetSeconds = (hours * 3600 + minutes * 60) * (is(20, u'-') ? -1 : 1);
    }
    return f;
}

// Older and hand-made texts: one-digit fields, no seconds, an offset in hours.
std::optional<Fields> ReadOtherForm(const QString& text)
{
    // Groups 1 to 6 are the date and time, 7 the sign, 8 the offset's hours, whole or with
    // decimals, and 9 its minutes. An offset is accepted only after a time; absent fields read as
    // 0.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?"
        "(?:\\s+([+-]?)(\\d{1,2}(?:\\.\\d+)?)(?::(\\d{1,2}))?)?)?\\s*$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    Fields f{number(1), number(2), number(3), number(4), number(5), number(6), 0};
    // Minutes that are absent add 0, so "-3.5" and "-3:30" both give -12600. An offset without a
    // sign counts as positive.
    if (match.hasCaptured(8)) {
        const double hours = match.captured(8).toDouble() + match.captured(9).toDouble() / 60.0;
        f.offsetSeconds = int(std::lround(hours * 3600.0)) * (match.captured(7) == QStringLiteral("-") ? -1 : 1);
    }
    return f;
}

// The fields of a stored date text of any form, checked; none for a text that is no date.
std::optional<Fields> ReadFields(const QString& text)
{
    // A text that fits the fixed layout but fails IsValid is not tried again, as the pattern would
    // read the same fields from it.
    std::optional<Fields> fields = ReadFixedForm(text.constData(), text.size());
    if (!fields)
        fields = ReadOtherForm(text);
    if (!fields || !IsValid(*fields))
        return std::nullopt;
    return fields;
}

std::optional<Fields> ReadFields(QByteArrayView utf8)
{
    // The fixed forms are ASCII throughout, so their bytes are their characters.
    std::optional<Fields> fields = ReadFixedForm(utf8.data(), utf8.size());
    // Only a text outside the fixed forms is turned into a QString, so the fixed ones are read
    // without that allocation.
    if (!fields)
        fields = ReadOtherForm(QString::fromUtf8(utf8));
    if (!fields || !IsValid(*fields))
        return std::nullopt;
    return fields;
}

StoredDateTime InstantOf(const Fields& f)
{
    constexpr qint64 kJulianDayOf1970 = 2440588;
    const qint64 days = QDate(f.year, f.month, f.day).toJulianDay() - kJulianDayOf1970;
    // The fields are those of a clock at the written offset, so the offset comes off to reach UTC:
    // 1970-01-02 00:00:00 +02:00 is 86400 - 7200 = 79200. The offset is returned beside it so that
    // the written clock can be shown again.
    return {days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - f.offsetSeconds, f.offsetSeconds};
}

}  // namespace

std::optional<QDateTime> ParseSQLDateTime(const QString& text)
{
    const std::optional<Fields> f = ReadFields(text);
    if (!f)
        return std::nullopt;
    // Built at the offset that was read, so the result shows the same fields as the text.
    return QDateTime(QDate(f->year, f->month, f->day), QTime(f->hour, f->minute, f->second), Qt::OffsetFromUTC,
                     f->offsetSeconds);
}

std::optional<StoredDateTime> ParseStoredDateTime(const QString& text)
{
    const std::optional<Fields> f = ReadFields(text);
    return f ? std::optional<StoredDateTime>(InstantOf(*f)) : std::nullopt;
}

std::optional<StoredDateTime> ParseStoredDateTime(QByteArrayView utf8)
{
    const std::optional<Fields> f = ReadFields(utf8);
    return f ? std::optional<StoredDateTime>(InstantOf(*f)) : std::nullopt;
}

QDateTime StoredDateTime::AtOffset(int offsetSeconds) const
{
    // The given offset decides only which fields are shown; passing the stored one gives back the
    // clock the text was written in.
    return QDateTime::fromSecsSinceEpoch(SecondsSinceEpoch, Qt::OffsetFromUTC, offsetSeconds);
}

QDateTime AtGMTOffset(const QDateTime& date, double hours)
{
    // Rounding absorbs the error of a decimal offset: 5.1 hours is 18360 seconds.
    return date.toOffsetFromUtc(int(std::lround(hours * 3600.0)));
}

void DateValueInGMT(DatabaseField& field, const Date& date)
{
    // The stored text names no offset, so a reader has to take it as GMT, as ParseSQLDateTime
    // does.
    Date copy = date;
    copy.SetGMTOffset(0);
    field.SetStringValue(copy.SQLDateTime());
    Trace().Debug(QStringLiteral("DateExtensions.DateValueInGMT"),
                  QStringLiteral("Field {0}, ret date [w/ofst {1}, gmt ofst {2}, secs {3}]"), field.StringValue(),
                  SQLDateTimeWithOffset(copy), copy.GMTOffset(), ConvertTo1970(copy));
}

Date DateValueWithOffset(const DatabaseField& field)
{
    // The starting value is what an empty field returns: the present time at the computer's
    // offset. A text that is no date throws instead.
    Date date = Date::Now();
    const QString text = field.StringValue();
    SQLDateTimeWithOffset(date, text);
    Trace().Debug(QStringLiteral("DateExtensions.DateValueWithOffset"),
                  QStringLiteral("Get Field {0}, ret date [w/ofst {1}, gmt ofst {2}, secs {3}]"), text,
                  SQLDateTimeWithOffset(date), date.GMTOffset(), ConvertTo1970(date));
    return date;
}

void DateValueWithOffset(DatabaseField& field, const Date& date)
{
    field.SetStringValue(SQLDateTimeWithOffset(date));
    Trace().Debug(QStringLiteral("DateExtensions.DateValueWithOffset"),
                  QStringLiteral("Set Field {0}, ret date [w/ofst {1}, gmt ofst {2}, secs {3}]"), field.StringValue(),
                  SQLDateTimeWithOffset(date), date.GMTOffset(), ConvertTo1970(date));
}

void DateWithOffsetColumn(DatabaseRecord& record, const QString& columnName, const Date& date)
{
    const QString text = SQLDateTimeWithOffset(date);
    record.SetColumn(columnName, text);
    Trace().Debug(QStringLiteral("DateExtensions.DateWithOffsetColumn"),
                  QStringLiteral("col({0})={1}, src date [w/ofst {2}, gmt ofst {3}, secs {4}]"), columnName, text,
                  SQLDateTimeWithOffset(date), date.GMTOffset(), ConvertTo1970(date));
}

QString FormatTimeApart(const Date& date, const Date& other)
{
    if (!(date < other) && !(other < date))
        return QStringLiteral("0 Seconds");
    // The earlier date is walked up to the later one, so the order of the arguments does not
    // change the result.
    Date running = date < other ? date : other;
    const Date end = date < other ? other : date;

    struct Unit {
        qint64 (Date::*get)() const;
        void (Date::*set)(qint64);
        const char* singular;
        const char* plural;
    };
    // Larger units come first, since each unit counts only what those before it left over.
    static const Unit units[] = {
        {&Date::Year, &Date::SetYear, " Year ", " Years "},
        {&Date::Month, &Date::SetMonth, " Month ", " Months "},
        {&Date::Day, &Date::SetDay, " Day ", " Days "},
        {&Date::Hour, &Date::SetHour, " Hour ", " Hours "},
        {&Date::Minute, &Date::SetMinute, " Minute ", " Minutes "},
        {&Date::Second, &Date::SetSecond, " Second", " Seconds"},
    };
    QString result;
    for (const Unit& unit : units) {
        qint64 count = 0;
        // Steps until one step too many, then takes that one back. From 10:00:00 to 12:30:00 the
        // hours run to 13:00 with a count of 3 and return to 12:00 with 2; the minutes then count
        // the remaining 30.
        while (running <= end) {
            (running.*unit.set)((running.*unit.get)() + 1);
            ++count;
        }
        (running.*unit.set)((running.*unit.get)() - 1);
        --count;
        if (count == 1)
            result += QStringLiteral("1") + QString::fromLatin1(unit.singular);
        else if (count >= 2)
            result += QString::number(count) + QString::fromLatin1(unit.plural);
    }
    // Nothing was added when the dates are less than a second apart, such as 400 ms.
    return result.isEmpty() ? QStringLiteral("0 Seconds") : result;
}

qint64 DaysInMonth(const Date& date)
{
    Date copy = date;
    // Day 1 comes first because a 31st could carry past the next month when the month is raised.
    // For February 2024 the steps are 1 February, 1 March and then day 0, which is 29 February.
    copy.SetDay(1);
    copy.SetMonth(copy.Month() + 1);
    copy.SetDay(copy.Day() - 1);
    return copy.Day();
}

QString HumanDateTime(const Date& date, bool forceFull)
{
    return HumanDateTime(date, forceFull, Date::Now().SQLDate());
}

QString HumanDateTime(const Date& date, bool forceFull, const QString& today)
{
    // `today` must be written as YYYY-MM-DD. It is matched against the day on the date's own
    // clock, so a date held at another offset is judged by the day it shows there.
    if (!forceFull && today == date.SQLDate())
        return date.LongTime();
    return DayOfWeekAbbreviation(date) + QLatin1Char(' ') + date.ShortDate() + QLatin1Char(' ') + date.LongTime();
}

QString DayOfWeekAbbreviation(const Date& date)
{
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const qint64 day = date.DayOfWeek();
    // Sunday is 1, hence the step down to index 0. These names stay English whatever the locale,
    // unlike the texts of ShortDate and LongTime.
    return day >= 1 && day <= 7 ? QString::fromLatin1(names[day - 1]) : QString();
}

QString MonthAbbreviation(const Date& date)
{
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const qint64 month = date.Month();
    // A date beyond the range of QDate reports month 0, which gives an empty text instead of an
    // index of -1.
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

QString MonthName(const Date& date)
{
    static const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
    const qint64 month = date.Month();
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

QString EnglishOrdinalDay(const Date& date)
{
    const qint64 day = date.Day();
    const char* suffix = "th";
    // The days 11, 12 and 13 are in none of these tests and so keep "th".
    if (day == 1 || day == 21 || day == 31)
        suffix = "st";
    else if (day == 2 || day == 22)
        suffix = "nd";
    else if (day == 3 || day == 23)
        suffix = "rd";
    return QString::number(day) + QString::fromLatin1(suffix);
}

QString MeridiemHour(const Date& date)
{
    // Midnight and noon are both written as 12, so neither fits the plain number or the
    // subtraction of 12; hour 13 gives "1pm" and 23 gives "11pm".
    const qint64 hour = date.Hour();
    if (hour == 0)
        return QStringLiteral("12am");
    if (hour < 12)
        return QString::number(hour) + QStringLiteral("am");
    if (hour == 12)
        return QStringLiteral("12pm");
    return QString::number(hour - 12) + QStringLiteral("pm");
}

QString DateTimeStampFormatted(const Date& date)
{
    // No offset is written, so the text shows the date's own clock and does not fix a moment by
    // itself. The year is not padded, unlike in YYYYMMDDHHMMSS.
    return QString::number(date.Year()) + QLatin1Char('-') + TwoDigits(date.Month()) + QLatin1Char('-')
           + TwoDigits(date.Day()) + QLatin1Char('T') + TwoDigits(date.Hour()) + QLatin1Char(':')
           + TwoDigits(date.Minute()) + QLatin1Char(':') + TwoDigits(date.Second());
}

QString YYYYMMDDHHMMSS(const Date& date)
{
    return QStringLiteral("%1").arg(date.Year(), 4, 10, QLatin1Char('0')) + TwoDigits(date.Month())
           + TwoDigits(date.Day()) + TwoDigits(date.Hour()) + TwoDigits(date.Minute()) + TwoDigits(date.Second());
}

quint64 TotalDateTime(const Date& date)
{
    // Read as one number, the digits sort as the clock times do: 2026-01-15 12:00:00 is
    // 20260115120000, which needs more than 32 bits.
    return YYYYMMDDHHMMSS(date).toULongLong();
}

quint64 TotalDate(const Date& date)
{
    Date copy = date;
    // The time is zeroed, not cut off, so the result keeps 14 digits, such as 20260115000000, and
    // can be compared with TotalDateTime.
    copy.SetFields(copy.Year(), copy.Month(), copy.Day(), 0, 0, 0);
    return TotalDateTime(copy);
}

}  // namespace lumo::core::DateExtensions
