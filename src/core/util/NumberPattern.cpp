#include "core/util/NumberPattern.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace lumo::core::NumberPattern {

namespace {

// What Format reads from a pattern, found in one pass over its characters.
struct Shape {
    qsizetype point = -1;           // place of the first "."
    int decimals = 0;               // "0" and "#" after it
    int minimumIntegerDigits = 0;   // "0" before it
    bool grouping = false;          // a "," anywhere
    bool plus = false;              // a "+" anywhere
    bool signAfterDigits = false;   // the sign character stands after the first digit place
};

Shape ShapeOf(const QString& pattern)
{
    Shape shape;
    qsizetype minus = -1, plus = -1, firstDigit = -1;
    const qsizetype size = pattern.size();
    const QChar* text = pattern.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'.':
            if (shape.point < 0)
                shape.point = i;
            break;
        case u'0':
        case u'#':
            if (shape.point >= 0)
                ++shape.decimals;
            else if (c == u'0')
                ++shape.minimumIntegerDigits;
            break;
        case u',':
            shape.grouping = true;
            break;
        case u'-':
            if (minus < 0)
                minus = i;
            break;
        case u'+':
            if (plus < 0)
                plus = i;
            break;
        default:
            break;
        }
        if (firstDigit < 0 && (c == u'0' || c == u'#' || c == u'.' || c == u','))
            firstDigit = i;
    }
    shape.plus = plus >= 0;
    const qsizetype signAt = minus >= 0 ? minus : plus;
    shape.signAfterDigits = signAt >= 0 && firstDigit >= 0 && signAt > firstDigit;
    return shape;
}

}  // namespace

QString Format(double value, const QString& pattern, SeparatorMode mode)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const Shape shape = ShapeOf(pattern);
    const int decimals = shape.decimals;

    // The digits of |value| rounded half away from zero at `decimals` places: the integer R of
    // round(|value| * 10^decimals) with the decimal point put back. Below 10^15 R is exact and
    // the decimal text of R / 10^decimals is R's digits; above it the value's own decimal text.
    char digits[400];
    int length = 0;
    int integerLength = 0;
    const double magnitude = std::fabs(value);
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double scale = decimals < int(std::size(kPowers)) ? kPowers[decimals] : std::pow(10.0, double(decimals));
    const double rounded = std::round(magnitude * scale);
    if (rounded < 1e15) {
        char whole[24];
        const auto end = std::to_chars(whole, whole + sizeof whole, quint64(rounded)).ptr;
        int count = int(end - whole);
        // At least one integer digit: pad with zeros in front of short numbers.
        const int needed = decimals + 1;
        for (; count + length < needed; ++length)
            digits[length] = '0';
        std::memcpy(digits + length, whole, std::size_t(count));
        length += count;
        integerLength = length - decimals;
    } else {
        // The digits are kept without the point.
        const QByteArray text = QByteArray::number(magnitude, 'f', decimals).replace('.', QByteArray());
        length = int(std::min<qsizetype>(text.size(), qsizetype(sizeof digits)));
        std::memcpy(digits, text.constData(), std::size_t(length));
        integerLength = length - decimals;
    }
    const char* integerDigits = digits;
    const char* fraction = digits + integerLength;
    int fractionLength = length - integerLength;

    bool isZero = true;
    for (int i = 0; i < length && isZero; ++i)
        isZero = digits[i] == '0';
    const bool negative = value < 0 && !isZero;

    // Trailing zero decimals at "#" positions are left out.
    if (shape.point >= 0) {
        const QChar* decimalPattern = pattern.constData() + shape.point + 1;
        for (qsizetype i = pattern.size() - shape.point - 2; i >= 0 && fractionLength > 0; --i) {
            const char16_t c = decimalPattern[i].unicode();
            if (c == u'0')
                break;
            if (c == u'#') {
                if (fraction[fractionLength - 1] != '0')
                    break;
                --fractionLength;
            }
        }
    }

    // "#.00" writes .50: a lone zero goes when the pattern asks for no integer digit.
    const int padding = std::max(0, shape.minimumIntegerDigits - integerLength);
    const bool dropZero = padding == 0 && integerLength == 1 && integerDigits[0] == '0' &&
                          shape.minimumIntegerDigits == 0 && length - integerLength > 0;

    QChar groupSeparator = QLatin1Char(',');
    QString localeGroup, localeDecimal;
    QChar decimalSeparator = QLatin1Char('.');
    bool singleSeparators = true;
    if (mode == SeparatorMode::Locale) {
        const QLocale locale;
        localeDecimal = locale.decimalPoint();
        localeGroup = locale.groupSeparator();
        singleSeparators = localeDecimal.size() == 1 && localeGroup.size() <= 1;
        if (singleSeparators) {
            decimalSeparator = localeDecimal.at(0);
            groupSeparator = localeGroup.isEmpty() ? QChar() : localeGroup.at(0);
        }
    }

    QString number;
    number.reserve(2 + padding + integerLength * 2 + fractionLength + 4);
    if (negative && !shape.signAfterDigits)
        number += QLatin1Char('-');
    else if (!negative && shape.plus && !shape.signAfterDigits)
        number += QLatin1Char('+');
    const qsizetype start = number.size();
    if (!dropZero) {
        const int total = padding + integerLength;
        for (int i = 0; i < total; ++i) {
            if (shape.grouping && i > 0 && (total - i) % 3 == 0) {
                if (singleSeparators) {
                    if (!groupSeparator.isNull())
                        number += groupSeparator;
                } else {
                    number += localeGroup;
                }
            }
            number += QLatin1Char(i < padding ? '0' : integerDigits[i - padding]);
        }
    }
    if (shape.point >= 0) {
        if (singleSeparators)
            number += decimalSeparator;
        else
            number += localeDecimal;
        for (int i = 0; i < fractionLength; ++i)
            number += QLatin1Char(fraction[i]);
    }
    if (number.size() == start)
        number += QLatin1Char('0');
    if (negative && shape.signAfterDigits)
        number += QLatin1Char('-');
    else if (!negative && shape.plus && shape.signAfterDigits)
        number += QLatin1Char('+');
    return number;
}

double ReadNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+(\\.\\d+)?"));
    const auto match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    return match.captured(0).toDouble();
}

}  // namespace lumo::core::NumberPattern
