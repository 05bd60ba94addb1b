#include "core/util/NumberPattern.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace lumo::core::NumberPattern {

QString Format(double value, const QString& pattern, SeparatorMode mode)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const QLocale locale;
    const QString decimalSeparator = mode == SeparatorMode::Fixed ? QStringLiteral(".") : locale.decimalPoint();
    const QString groupSeparator = mode == SeparatorMode::Fixed ? QStringLiteral(",") : locale.groupSeparator();

    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    const QString integerPattern = point < 0 ? pattern : pattern.left(point);
    const QString decimalPattern = point < 0 ? QString() : pattern.mid(point + 1);
    const qsizetype decimals = decimalPattern.count(QLatin1Char('0')) + decimalPattern.count(QLatin1Char('#'));
    const qsizetype minimumIntegerDigits = integerPattern.count(QLatin1Char('0'));
    const bool grouping = pattern.contains(QLatin1Char(','));

    // Round half away from zero at the number of decimals, through the decimal text of the value.
    QString digits = QString::number(std::fabs(value), 'f', int(decimals));
    {
        const double scaled = std::fabs(value) * std::pow(10.0, double(decimals));
        const double rounded = std::round(scaled);
        if (std::fabs(rounded) < 1e15)
            digits = QString::number(rounded / std::pow(10.0, double(decimals)), 'f', int(decimals));
    }
    QString integerDigits = decimals > 0 ? digits.left(digits.indexOf(QLatin1Char('.'))) : digits;
    QString fraction = decimals > 0 ? digits.mid(digits.indexOf(QLatin1Char('.')) + 1) : QString();
    const bool isZero = integerDigits.count(QLatin1Char('0')) == integerDigits.size()
                        && fraction.count(QLatin1Char('0')) == fraction.size();
    const bool negative = value < 0 && !isZero;

    while (integerDigits.size() < minimumIntegerDigits)
        integerDigits.prepend(QLatin1Char('0'));
    if (integerDigits == QStringLiteral("0") && minimumIntegerDigits == 0 && !fraction.isEmpty())
        integerDigits.clear();  // "#.00" writes .50
    if (grouping) {
        for (qsizetype i = integerDigits.size() - 3; i > 0; i -= 3)
            integerDigits.insert(i, groupSeparator);
    }
    // Trailing zero decimals at "#" positions are left out.
    for (qsizetype i = decimalPattern.size() - 1, kept = fraction.size(); i >= 0 && kept > 0; --i) {
        const QChar c = decimalPattern.at(i);
        if (c == QLatin1Char('0'))
            break;
        if (c == QLatin1Char('#')) {
            if (fraction.endsWith(QLatin1Char('0'))) {
                fraction.chop(1);
                --kept;
            } else {
                break;
            }
        }
    }
    QString number = integerDigits;
    if (point >= 0)
        number += decimalSeparator + fraction;
    if (number.isEmpty())
        number = QStringLiteral("0");

    // Signs stand where the pattern puts them: before or after the digits.
    const qsizetype minus = pattern.indexOf(QLatin1Char('-'));
    const qsizetype plus = pattern.indexOf(QLatin1Char('+'));
    const qsizetype signAt = minus >= 0 ? minus : plus;
    QString sign;
    if (negative)
        sign = QStringLiteral("-");
    else if (plus >= 0)
        sign = QStringLiteral("+");
    if (sign.isEmpty())
        return number;
    const qsizetype firstDigit = pattern.indexOf(QRegularExpression(QStringLiteral("[0#.,]")));
    if (signAt >= 0 && firstDigit >= 0 && signAt > firstDigit)
        return number + sign;
    return sign + number;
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
