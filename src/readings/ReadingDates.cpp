#include "readings/ReadingDates.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace lumo::readings::ReadingDates {

namespace {

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Leading number with an optional sign; 0 when the text has none.
double LeadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?\\d+(\\.\\d+)?"));
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

}  // namespace

QString OffsetText(const QDateTime& date)
{
    const int offsetSeconds = date.offsetFromUtc();
    const int absolute = std::abs(offsetSeconds);
    const int hours = absolute / 3600;
    const int minutes = (absolute % 3600) / 60;
    return date.toString(kDateTimeFormat) + QStringLiteral(" ") +
           (offsetSeconds < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
}

QString GmtText(const QDateTime& date)
{
    return date.toUTC().toString(kDateTimeFormat);
}

std::optional<QDateTime> Parse(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    const QDate day = QDate::fromString(parts[0], QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    QTime time(0, 0, 0);
    if (parts.size() >= 2) {
        time = QTime::fromString(parts[1], QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (parts.size() >= 3) {
        // The sign is taken from the text, so "-00:30" is half an hour west of UTC.
        const QString& offset = parts[2];
        const int colon = offset.indexOf(QLatin1Char(':'));
        const double hours = std::abs(LeadingNumber(colon < 0 ? offset : offset.left(colon)));
        const double minutes = colon < 0 ? 0.0 : std::abs(LeadingNumber(offset.mid(colon + 1)));
        double total = hours + minutes / 60.0;
        if (offset.trimmed().startsWith(QLatin1Char('-')))
            total = -total;
        offsetSeconds = int(std::lround(total * 3600.0));
        if (std::abs(offsetSeconds) > 18 * 3600)
            return std::nullopt;
    }
    QDateTime result(day, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QDateTime AtOffsetHours(const QDateTime& date, double hours)
{
    return date.toOffsetFromUtc(int(std::lround(hours * 3600.0)));
}

}  // namespace lumo::readings::ReadingDates
