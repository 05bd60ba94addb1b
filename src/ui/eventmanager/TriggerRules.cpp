/*
 * Holds the decisions and wordings behind the triggers page as free functions that keep no state
 * between calls. Some check input, some pick which codes or actions apply, and the rest compute
 * periods and format them. The period functions return start and end pairs, which the text
 * functions then turn into sentences through MomentText. Dates and times in those texts follow the
 * default locale.
 */
#include "ui/eventmanager/TriggerRules.h"

#include "core/util/Date.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace lumo::ui::eventmanager::TriggerRules {

QList<qint64> UsableErrorCodes(MeterLink link)
{
    QList<qint64> codes;
    // With no meter chosen the serial codes are offered too. Cloud gives 20, 24, 23, 22, 25, 2, 1,
    // while Other gets just 2 and 1.
    if (link == MeterLink::None || link == MeterLink::Serial)
        codes << 12 << 13 << 4;
    else if (link == MeterLink::Cloud)
        codes << 20 << 24 << 23 << 22 << 25;
    codes << 2 << 1;
    return codes;
}

QList<qint64> KeptErrorCodes(const QList<qint64>& chosen, const QList<qint64>& usable)
{
    QList<qint64> kept;
    for (qint64 code : chosen)
        if (usable.contains(code))
            kept << code;
    return kept;
}

bool ErrorMinutesValid(double minutes)
{
    return minutes > 0 && minutes <= 10000;
}

std::optional<QString> RulesTabRefusal(qint64 tab, bool hasMeter, bool hasPulseCounts)
{
    if (tab != 1)
        return std::nullopt;
    if (!hasMeter)
        return QStringLiteral("Please select a meter first!");
    if (!hasPulseCounts)
        return QStringLiteral(
            "The selected meter does not support pulse counts, and cannot be used to detect leaks!");
    return std::nullopt;
}

bool RelayActionOffered(bool serialOrTessio, bool v4OrV5, bool zTower)
{
    return serialOrTessio && v4OrV5 && !zTower;
}

QString HoldOffText(const QDateTime& until, const std::optional<MeterZone>& meterZone)
{
    QDateTime shown;
    QString zone;
    if (meterZone) {
        // Offsets can be fractions of an hour: 5.5 becomes 19800 seconds and -3.5 becomes -12600.
        // Rounding absorbs floating-point error before the cast.
        shown = until.toOffsetFromUtc(int(std::lround(meterZone->gmtOffsetHours * 3600)));
        zone = meterZone->text;
    } else {
        shown = until.toLocalTime();
        // The abbreviation is taken for the shown moment, not for now, so a hold-off ending after
        // a clock change carries the right zone name.
        zone = QTimeZone::systemTimeZone().abbreviation(shown);
    }
    if (shown.date().year() > 3000)
        return QStringLiteral("Will not activate again");
    const QLocale locale;
    return QStringLiteral("Will not activate again until ") +
           locale.toString(shown.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(shown.time(), QLocale::LongFormat) + QLatin1Char(' ') + zone;
}

QString HoursText(double hours)
{
    QString text = QString::number(hours, 'f', 6);
    // 1.25 starts as "1.250000" and ends as "1.25"; 10 goes from "10.000000" to "10". Once the
    // point is gone the loop stops, which protects the zeros of the whole number.
    while (text.contains(QLatin1Char('.')) &&
           (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text;
}

QString PulseSourceKey(qint64 source)
{
    return QStringLiteral("Din[%1] Lifetime count").arg(source);
}

bool LeakMinutesValid(double minutes)
{
    return minutes >= 1 && minutes <= 1440;
}

QString LeakPeriodCaption(const QString& caption, int leakType)
{
    QString changed = caption;
    const QString from = leakType == 0 ? QStringLiteral("Maximum") : QStringLiteral("Minimum");
    // A caption without the expected word comes back unchanged, so applying the same leak type
    // twice does no harm.
    if (const qsizetype at = changed.indexOf(from); at >= 0)
        changed.replace(at, from.size(),
                        leakType == 0 ? QStringLiteral("Minimum") : QStringLiteral("Maximum"));
    return changed;
}

// The field just left is normally the one that gives way. With a minimum of 10 and the usage field
// left at 12, the usage becomes floor(5.0) = 5 and the minimum stays.
std::optional<LeakPeriodCorrection> CorrectedLeakPeriods(bool minimumFieldLeft, double minimum, double usage)
{
    if (usage < minimum)
        return std::nullopt;
    // Half of a minimum of 1 would be refused by the field, so the minimum is raised instead.
    if (!minimumFieldLeft && minimum >= 2)
        return LeakPeriodCorrection{std::nullopt, std::floor(minimum * 0.5)};
    // Doubling keeps the minimum above the usage: 30 gives 60. The usage + 1 branch matters for a
    // usage below 1, where doubling gains too little; 0 gives 1.
    if (usage * 2 <= 1440)
        return LeakPeriodCorrection{std::max(usage * 2, usage + 1), std::nullopt};
    // Reached when doubling would pass the limit, as with a usage of 800 giving 1600. Both fields
    // then change, to the largest minimum and half of it.
    return LeakPeriodCorrection{1440.0, 720.0};
}

std::pair<QDateTime, QDateTime> LeakTestPeriod(const QDate& day, double startHours, double endHours)
{
    auto at = [&day](int dayOffset, double hours) {
        const int hour = int(std::floor(hours));
        // The fraction of the hour becomes whole minutes: 22.5 gives 22:30. With a start of 22.5
        // and an end of 6, the end is earlier and so falls at 06:00 on the next day.
        const int minute = int(std::floor((hours - hour) * 60));
        return core::Date::LocalDateTime(day.addDays(dayOffset), QTime(hour % 24, minute));
    };
    return {at(0, startHours), at(endHours < startHours ? 1 : 0, endHours)};
}

std::pair<QDateTime, QDateTime> HistoricRange(const QDate& day, const QTime& start, const QTime& end)
{
    // The comparison is strict, so equal times stay on the same day and give a range of no length,
    // as in LeakTestPeriod.
    return {QDateTime(day, start), QDateTime(start > end ? day.addDays(1) : day, end)};
}

QString MomentText(const QDateTime& moment)
{
    const QLocale locale;
    return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(moment.time(), QLocale::ShortFormat);
}

QString HistoricRangeText(const std::pair<QDateTime, QDateTime>& range)
{
    return MomentText(range.first) + QStringLiteral(" to ") + MomentText(range.second);
}

QString NextPeriodText(const std::pair<QDateTime, QDateTime>& period)
{
    return QStringLiteral("Next detection period: ") + MomentText(period.first) +
           QStringLiteral(" through ") + MomentText(period.second);
}

QString SaveRefusedExplanation(const QString& reason, bool editsKept)
{
    QString told = reason.trimmed();
    // Trailing full stops go because one is added back below; "Disk full.." ends as "Disk full."
    // in the sentence. A reason of nothing but stops counts as empty and gets the general wording.
    while (told.endsWith(QLatin1Char('.')))
        told.chop(1);
    QString explanation = told.isEmpty()
                              ? QStringLiteral("The database refused the change.")
                              : QStringLiteral("The database refused the change: ") + told + QLatin1Char('.');
    if (editsKept)
        explanation += QStringLiteral(" Your edits are still here; try again.");
    return explanation;
}

} // namespace lumo::ui::eventmanager::TriggerRules
