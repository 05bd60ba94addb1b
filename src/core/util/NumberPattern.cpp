/*
 * Turns a double into text in two stages: the pattern is scanned once into counts and flags, then
 * DigitsOf rounds the value and splits its digits into integer and fraction parts without a point.
 * The writers lay sign, padding, grouping, point and fraction around those digits. Fixed mode
 * writes bytes through FixedPattern; locale mode repeats the same layout with QLocale's
 * separators, so a change to the layout has to be made in both. ReadNumber goes the other way and
 * takes no pattern.
 */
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

// The digits of |value| rounded half away from zero at the pattern's decimals, and what the
// pattern makes of them: the integer R of round(|value| * 10^decimals) with the decimal point
// put back. Below 10^15 R is exact and the decimal text of R / 10^decimals is R's digits; above
// it the value's own decimal text.
struct Digits {
    char digits[400];
    int length = 0;
    int integerLength = 0;
    int fractionLength = 0;
    int padding = 0;        // zeros in front up to the pattern's integer digits
    bool negative = false;  // a minus is written
    bool dropZero = false;  // "#.00" writes .50: a lone zero goes
};

// Needs a finite value: callers deal with NaN and infinities first, since those have no digits to
// split.
void DigitsOf(double value, int decimals, int optionalDecimals, int minimumIntegerDigits, Digits& d)
{
    const double magnitude = std::fabs(value);
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // 1e22 is the largest power of ten a double holds exactly, so the table ends there and
    // std::pow serves larger scales.
    const double scale = decimals < int(std::size(kPowers)) ? kPowers[decimals] : std::pow(10.0, double(decimals));
    // std::round takes halves away from zero: 0.125 with two decimals scales to 12.5 and becomes
    // 13, later written as 0.13.
    const double rounded = std::round(magnitude * scale);
    bool isZero = rounded == 0;
    if (rounded < 1e15) {
        char whole[24];
        const auto end = std::to_chars(whole, whole + sizeof whole, quint64(rounded)).ptr;
        const int count = int(end - whole);
        // At least one integer digit: pad with zeros in front of short numbers.
        d.length = std::max(0, decimals + 1 - count);
        // Zeros in front guarantee one digit before the point. For 0.05 with two decimals, whole
        // is "5", two zeros are added, and "005" splits into "0" and "05".
        std::memset(d.digits, '0', std::size_t(d.length));
        std::memcpy(d.digits + d.length, whole, std::size_t(count));
        d.length += count;
    } else {
        // The digits are kept without the point.
        const QByteArray text = QByteArray::number(magnitude, 'f', decimals).replace('.', QByteArray());
        d.length = int(std::min<qsizetype>(text.size(), qsizetype(sizeof d.digits)));
        std::memcpy(d.digits, text.constData(), std::size_t(d.length));
        isZero = std::all_of(d.digits, d.digits + d.length, [](char c) { return c == '0'; });
    }
    // Both branches leave exactly `decimals` digits after the point, so the split is counted from
    // the end.
    d.integerLength = d.length - decimals;
    d.fractionLength = d.length - d.integerLength;

    // Decided after rounding, so -0.004 with two decimals is written without a minus.
    d.negative = value < 0 && !isZero;

    // Trailing zero decimals at "#" positions are left out.
    for (int i = 0; i < optionalDecimals && d.fractionLength > 0; ++i) {
        // With "0.0#", 1.5 has the digits "150"; one optional place allows one zero to go, giving
        // 1.5. The first digit other than zero ends the trimming, so 1.05 stays whole.
        if (d.digits[d.integerLength + d.fractionLength - 1] != '0')
            break;
        --d.fractionLength;
    }

    // With "000", 7 has one integer digit and gets two zeros of padding, giving 007.
    d.padding = std::max(0, minimumIntegerDigits - d.integerLength);
    // The decimals are counted from d.length, before optional zeros were trimmed. A pattern
    // without decimals therefore keeps its zero, and "#" writes 0 as "0".
    d.dropZero = d.padding == 0 && d.integerLength == 1 && d.digits[0] == '0' && minimumIntegerDigits == 0 &&
                 d.length - d.integerLength > 0;
}

}  // namespace

// Unknown characters are ignored, and an empty pattern leaves the defaults, which write a rounded
// whole number.
FixedPattern::FixedPattern(const QString& pattern)
{
    qsizetype minus = -1, plus = -1, firstDigit = -1;
    const qsizetype size = pattern.size();
    const QChar* text = pattern.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'.':
            // The first point alone sets the place; digit places after it count as decimals.
            if (mPoint < 0)
                mPoint = i;
            break;
        case u'0':
        case u'#':
            if (mPoint >= 0) {
                ++mDecimals;
                // A "0" resets the count, because the "#" places before it must then be written:
                // "0.#0" has two decimals and none optional.
                mOptionalDecimals = c == u'#' ? mOptionalDecimals + 1 : 0;
            } else if (c == u'0') {
                ++mMinimumIntegerDigits;
            }
            break;
        case u',':
            mGrouping = true;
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
        // A point or comma also counts as the start of the number, so in ".00-" the sign stands
        // after it.
        if (firstDigit < 0 && (c == u'0' || c == u'#' || c == u'.' || c == u','))
            firstDigit = i;
    }
    mPlus = plus >= 0;
    // When both signs occur, the minus decides the place. With neither, signAt stays -1 and a
    // negative value gets its minus in front.
    const qsizetype signAt = minus >= 0 ? minus : plus;
    mSignAfterDigits = signAt >= 0 && firstDigit >= 0 && signAt > firstDigit;
}

void FixedPattern::Append(ByteWriter& out, double value) const
{
    if (std::isnan(value)) {
        out.Put("NaN", 3);
        return;
    }
    if (std::isinf(value)) {
        if (value < 0)
            out.Put("-INF", 4);
        else
            out.Put("INF", 3);
        return;
    }
    Digits d;
    DigitsOf(value, mDecimals, mOptionalDecimals, mMinimumIntegerDigits, d);
    char* const begin = out.Room(4 + d.padding + d.integerLength * 2 + d.fractionLength);
    char* at = begin;
    if (d.negative && !mSignAfterDigits)
        *at++ = '-';
    else if (!d.negative && mPlus && !mSignAfterDigits)
        *at++ = '+';
    const char* const start = at;
    if (!d.dropZero) {
        const int total = d.padding + d.integerLength;
        if (!mGrouping) {
            std::memset(at, '0', std::size_t(d.padding));
            std::memcpy(at + d.padding, d.digits, std::size_t(d.integerLength));
            at += total;
        } else {
            for (int i = 0; i < total; ++i) {
                // A comma goes in where the number of digits still to come is a multiple of three:
                // 1234567 gets one before the 2 and one before the 5. Padding zeros are grouped
                // too, so "0,000" writes 7 as 0,007.
                if (i > 0 && (total - i) % 3 == 0)
                    *at++ = ',';
                *at++ = i < d.padding ? '0' : d.digits[i - d.padding];
            }
        }
    }
    if (mPoint >= 0) {
        *at++ = '.';
        std::memcpy(at, d.digits + d.integerLength, std::size_t(d.fractionLength));
        at += d.fractionLength;
    }
    if (at == start)
        *at++ = '0';
    if (d.negative && mSignAfterDigits)
        *at++ = '-';
    else if (!d.negative && mPlus && mSignAfterDigits)
        *at++ = '+';
    out.Advance(at);
}

void FixedPattern::Append(QByteArray& out, double value) const
{
    ByteWriter writer(out, 32);
    Append(writer, value);
}

void FixedPattern::AppendTrimmed(ByteWriter& out, double value) const
{
    // Kept as an offset so that trimming stays within this number and leaves earlier bytes in the
    // writer alone.
    const qsizetype from = out.Size();
    Append(out, value);
    const char* begin = out.Data() + from;
    qsizetype size = out.Size() - from;
    // Without a point, the zeros belong to the integer part: 100 must not shrink to 1. NaN and INF
    // pass through unchanged as well.
    if (std::memchr(begin, '.', std::size_t(size))) {
        while (size > 0 && begin[size - 1] == '0')
            --size;
    }
    // Runs after the zeros are gone: 2.00 becomes "2." and then "2".
    if (size > 0 && begin[size - 1] == '.')
        --size;
    out.Truncate(from + size);
}

void FixedPattern::AppendTrimmed(QByteArray& out, double value) const
{
    ByteWriter writer(out, 32);
    AppendTrimmed(writer, value);
}

QString Format(double value, const QString& pattern, SeparatorMode mode)
{
    const FixedPattern shape(pattern);
    if (mode == SeparatorMode::Fixed) {
        QByteArray number;
        shape.Append(number, value);
        return QString::fromLatin1(number);
    }
    // Append makes these checks itself in fixed mode; here they must precede DigitsOf.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    Digits d;
    DigitsOf(value, shape.mDecimals, shape.mOptionalDecimals, shape.mMinimumIntegerDigits, d);
    const char* integerDigits = d.digits;
    const char* fraction = d.digits + d.integerLength;

    const QLocale locale;
    const QString localeDecimal = locale.decimalPoint();
    const QString localeGroup = locale.groupSeparator();
    // QLocale gives its separators as strings. One-character ones are added as a QChar, longer
    // ones as whole strings, and an empty group separator means that nothing is put between the
    // groups.
    const bool singleSeparators = localeDecimal.size() == 1 && localeGroup.size() <= 1;
    QChar decimalSeparator = QLatin1Char('.');
    QChar groupSeparator = QLatin1Char(',');
    if (singleSeparators) {
        decimalSeparator = localeDecimal.at(0);
        groupSeparator = localeGroup.isEmpty() ? QChar() : localeGroup.at(0);
    }

    QString number;
    number.reserve(2 + d.padding + d.integerLength * 2 + d.fractionLength + 4);
    if (d.negative && !shape.mSignAfterDigits)
        number += QLatin1Char('-');
    else if (!d.negative && shape.mPlus && !shape.mSignAfterDigits)
        number += QLatin1Char('+');
    const qsizetype start = number.size();
    if (!d.dropZero) {
        const int total = d.padding + d.integerLength;
        for (int i = 0; i < total; ++i) {
            if (shape.mGrouping && i > 0 && (total - i) % 3 == 0) {
                if (singleSeparators) {
                    if (!groupSeparator.isNull())
                        number += groupSeparator;
                } else {
                    number += localeGroup;
                }
            }
            number += QLatin1Char(i < d.padding ? '0' : integerDigits[i - d.padding]);
        }
    }
    if (shape.mPoint >= 0) {
        if (singleSeparators)
            number += decimalSeparator;
        else
            number += localeDecimal;
        for (int i = 0; i < d.fractionLength; ++i)
            number += QLatin1Char(fraction[i]);
    }
    if (number.size() == start)
        number += QLatin1Char('0');
    if (d.negative && shape.mSignAfterDigits)
        number += QLatin1Char('-');
    else if (!d.negative && shape.mPlus && shape.mSignAfterDigits)
        number += QLatin1Char('+');
    return number;
}

double ReadNumber(const QString& text)
{
    // The match is anchored at the start and takes neither exponents nor grouping: "12.5 kg" gives
    // 12.5, "1e3" gives 1, "1,234" gives 1 and ".5" gives 0.
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+(\\.\\d+)?"));
    const auto match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    return match.captured(0).toDouble();
}

}  // namespace lumo::core::NumberPattern
