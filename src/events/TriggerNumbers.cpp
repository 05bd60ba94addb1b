/*
 * Reads the number at the front of a text and writes numbers without needless decimals,
 * independent of the user's locale.
 */
#include "events/TriggerNumbers.h"

#include <cmath>
#include <limits>

namespace lumo::events {

namespace {
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
}  // namespace

double LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && IsAsciiDigit(text[i]))
        ++i;
    bool any = i > digitsStart;
    if (i < n && text[i] == QLatin1Char('.')) {
        qsizetype j = i + 1;
        while (j < n && IsAsciiDigit(text[j]))
            ++j;
        // Digits on either side of the point suffice: ".5" gives 0.5 and "5." gives 5, but "-."
        // gives 0.
        any = any || j > i + 1;
        i = j;
    }
    if (!any)
        return 0;
    bool ok = false;
    const double value = text.left(i).toDouble(&ok);  // QString::toDouble reads the C locale
    return ok && std::isfinite(value) ? value : 0;
}

qint64 LeadingInteger(const QString& text)
{
    const double value = std::trunc(LeadingNumber(text));
    // The bound lies just inside the qint64 limit of about 9.22e18; converting a double beyond
    // that limit is undefined.
    if (value >= 9.2e18 || value <= -9.2e18)
        return 0;
    return qint64(value);
}

QString PlainNumber(double value, int maxDecimals)
{
    QString text = QString::number(value, 'f', maxDecimals);
    // Without a point the zeros count: 100 must not become 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // With six decimals, -0.0000001 is trimmed from "-0.000000" to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

}  // namespace lumo::events
