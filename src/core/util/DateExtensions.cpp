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
    date.SetGMTOffset(0);
    return date;
}

Date ConvertFrom1970(double seconds)
{
    return Date(std::llround(seconds * 1000.0), 0);
}

qint64 ConvertTo1970(const Date& date)
{
    // Truncated toward zero, counted on the date's own clock.
    return (date.UnixMilliseconds() + date.OffsetMilliseconds()) / 1000;
}

Date ConvertToLocalTimezone(const Date& date)
{
    Date copy = date;
    copy.SetGMTOffset(Date::Now().GMTOffset());
    Trace().Debug(QStringLiteral("DateExtensions.ConvertToLocalTimezone"),
                  QStringLiteral("in date [w/ofst {0}, gmt ofst {1}, secs {2}], ret date [w/ofst {3}, gmt ofst {4}, secs {5}]"),
                  date.SQLDateTime(), date.GMTOffset(), ConvertTo1970(date), copy.SQLDateTime(), copy.GMTOffset(),
                  ConvertTo1970(copy));
    return copy;
}

QString SQLDateTimeInGMT(Date& date)
{
    const double offset = date.GMTOffset();
    date.SetGMTOffset(0);
    const QString text = date.SQLDateTime();
    date.SetGMTOffset(offset);
    return text;
}

QString SQLDateTimeInGMT(const Date& date)
{
    Date copy = date;
    return SQLDateTimeInGMT(copy);
}

QString SQLDateTimeWithOffset(const Date& date)
{
    const double offset = date.GMTOffset();
    const double magnitude = std::fabs(offset);
    const qint64 hours = qint64(magnitude);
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
    if (text.isEmpty())
        return;
    const std::optional<QDateTime> read = ParseSQLDateTime(text);
    if (!read)
        throw UnsupportedFormatException(QStringLiteral("Not a date and time: \"%1\"").arg(text));
    date = Date::FromDateTime(*read);
    Trace().Debug(QStringLiteral("DateExtensions.SQLDateTimeWithOffset"),
                  QStringLiteral("fromStr {0}, to date [{1}, gmt ofst {2}, secs {3}]"), text, date.SQLDateTime(),
                  date.GMTOffset(), ConvertTo1970(date));
}

QString SQLDateTimeText(const QDateTime& date)
{
    const QDate day = date.date();
    if (!date.isValid() || day.year() < 1 || day.year() > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Written digit by digit: exports write millions of these.
    const QTime time = date.time();
    char16_t text[19];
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
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

QString SQLDateTimeWithOffset(const QDateTime& date)
{
    const int offsetSeconds = date.offsetFromUtc();
    const int magnitude = std::abs(offsetSeconds);
    const int hours = magnitude / 3600;
    const int minutes = (magnitude % 3600) / 60;
    QString text = SQLDateTimeText(date);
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

constexpr int kLongestOffsetSeconds = 18 * 3600;

// The digits of text[from, from + count) as a number; -1 when one of them is no digit.
int Digits(const QChar* text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::optional<QDateTime> MakeDateTime(int year, int month, int day, int hour, int minute, int second, int offsetSeconds)
{
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second) ||
        std::abs(offsetSeconds) > kLongestOffsetSeconds)
        return std::nullopt;
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::OffsetFromUTC, offsetSeconds);
}

// "YYYY-MM-DD HH:MM:SS" (19 characters) or with " ±hh:mm" (26): the forms this program writes.
std::optional<std::optional<QDateTime>> ReadFixedForm(const QString& text)
{
    const qsizetype length = text.size();
    if (length != 19 && length != 26)
        return std::nullopt;
    const QChar* c = text.constData();
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u' ' || c[13] != u':' || c[16] != u':')
        return std::nullopt;
    const int year = Digits(c, 0, 4), month = Digits(c, 5, 2), day = Digits(c, 8, 2);
    const int hour = Digits(c, 11, 2), minute = Digits(c, 14, 2), second = Digits(c, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    int offset = 0;
    if (length == 26) {
        if (c[19] != u' ' || (c[20] != u'+' && c[20] != u'-') || c[23] != u':')
            return std::nullopt;
        const int hours = Digits(c, 21, 2), minutes = Digits(c, 24, 2);
        if (hours < 0 || minutes < 0)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (c[20] == u'-' ? -1 : 1);
    }
    return MakeDateTime(year, month, day, hour, minute, second, offset);
}

}  // namespace

std::optional<QDateTime> ParseSQLDateTime(const QString& text)
{
    if (auto fixed = ReadFixedForm(text))
        return *fixed;
    // Older and hand-made texts: one-digit fields, no seconds, an offset in hours.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?"
        "(?:\\s+([+-]?)(\\d{1,2}(?:\\.\\d+)?)(?::(\\d{1,2}))?)?)?\\s*$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    int offset = 0;
    if (match.hasCaptured(8)) {
        const double hours = match.captured(8).toDouble() + match.captured(9).toDouble() / 60.0;
        offset = int(std::lround(hours * 3600.0)) * (match.captured(7) == QStringLiteral("-") ? -1 : 1);
    }
    return MakeDateTime(number(1), number(2), number(3), number(4), number(5), number(6), offset);
}

QDateTime AtGMTOffset(const QDateTime& date, double hours)
{
    return date.toOffsetFromUtc(int(std::lround(hours * 3600.0)));
}

void DateValueInGMT(DatabaseField& field, const Date& date)
{
    Date copy = date;
    copy.SetGMTOffset(0);
    field.SetStringValue(copy.SQLDateTime());
    Trace().Debug(QStringLiteral("DateExtensions.DateValueInGMT"),
                  QStringLiteral("Field {0}, ret date [w/ofst {1}, gmt ofst {2}, secs {3}]"), field.StringValue(),
                  SQLDateTimeWithOffset(copy), copy.GMTOffset(), ConvertTo1970(copy));
}

Date DateValueWithOffset(const DatabaseField& field)
{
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
    Date running = date < other ? date : other;
    const Date end = date < other ? other : date;

    struct Unit {
        qint64 (Date::*get)() const;
        void (Date::*set)(qint64);
        const char* singular;
        const char* plural;
    };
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
    return result.isEmpty() ? QStringLiteral("0 Seconds") : result;
}

qint64 DaysInMonth(const Date& date)
{
    Date copy = date;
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
    if (!forceFull && today == date.SQLDate())
        return date.LongTime();
    return DayOfWeekAbbreviation(date) + QLatin1Char(' ') + date.ShortDate() + QLatin1Char(' ') + date.LongTime();
}

QString DayOfWeekAbbreviation(const Date& date)
{
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const qint64 day = date.DayOfWeek();
    return day >= 1 && day <= 7 ? QString::fromLatin1(names[day - 1]) : QString();
}

QString MonthAbbreviation(const Date& date)
{
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const qint64 month = date.Month();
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
    return YYYYMMDDHHMMSS(date).toULongLong();
}

quint64 TotalDate(const Date& date)
{
    Date copy = date;
    copy.SetFields(copy.Year(), copy.Month(), copy.Day(), 0, 0, 0);
    return TotalDateTime(copy);
}

}  // namespace lumo::core::DateExtensions
