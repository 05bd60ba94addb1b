/*
 * Small, stateless text helpers: comparisons that ignore letter case, padding and trimming, number
 * reading through NumberPattern, and upper-case hex. The QString forms of the hex functions encode
 * the text as UTF-8 first.
 */
#include "core/util/StringExtensions.h"

#include "core/util/ControlHelpers.h"
#include "core/util/NumberPattern.h"

#include <cmath>

namespace lumo::core::StringExtensions {

bool IsEmailAddressValid(const QString& text)
{
    return !text.isEmpty() && text.contains(QLatin1Char('.')) && text.contains(QLatin1Char('@'));
}

QString PadLeft(const QString& text, qint64 length, const QString& fill)
{
    if (text.size() >= length)
        return text;
    // `fill` is repeated once per missing character, so it should be one character long for the
    // result to have exactly `length`: "7" padded to 3 with "0" gives 007.
    return fill.repeated(length - text.size()) + text;
}

QString Quote(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString RemoveInvalidFileNameCharacters(const QString& text)
{
    QString result = text;
    for (const QString& invalid : GlobalMethods::GetInvalidFileNameCharacters())
        result.remove(invalid);
    return result;
}

bool StringEndsWith(const QString& text, const QString& suffix)
{
    return text.endsWith(suffix, Qt::CaseInsensitive);
}

bool StringStartsWith(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool StringEquals(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

double StringToDouble(const QString& text)
{
    return NumberPattern::ReadNumber(text);
}

qint64 StringToInteger(const QString& text)
{
    const double value = std::trunc(NumberPattern::ReadNumber(text));
    // The bound is 2^63, the first double above the qint64 range. Converting a value outside that
    // range is undefined, so it is clamped first; -2.9 simply becomes -2.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

QString ToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

QString ToHex(const QString& text)
{
    return ToHex(text.toUtf8());
}

QString ToHexSpaced(const QByteArray& bytes)
{
    const QString digits = ToHex(bytes);
    QString result;
    result.reserve(digits.size() * 3 / 2 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        result += digits.at(i);
        const qsizetype number = i + 1;
        // 32 digits are 16 bytes, one line. This test comes first because 32 is even too. The last
        // byte also gets its separator, so "0A" becomes "0A ".
        if (number % 32 == 0)
            result += QLatin1Char('\n');
        else if (number % 2 == 0)
            result += QLatin1Char(' ');
    }
    return result;
}

QString ToHexSpaced(const QString& text)
{
    return ToHexSpaced(text.toUtf8());
}

QString TrimRight(const QString& text, qint64 count)
{
    // A negative count removes nothing, and one beyond the length gives the empty text.
    if (count <= 0)
        return text;
    if (count >= text.size())
        return {};
    return text.left(text.size() - count);
}

}  // namespace lumo::core::StringExtensions
