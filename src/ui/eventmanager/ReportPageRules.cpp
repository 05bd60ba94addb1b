/*
 * Converts between a report's stored settings (break texts, masks, columns) and what a page shows
 * of them, in free functions that keep no state between calls. Break texts are recognised through
 * UnitOf, so BreakTakesStep and RangeIllustration accept the same units; "Steps" takes a step but
 * has no illustration. ValuesList derives rows from the stored columns, and ColumnsFromList or
 * ColumnsAfterTick derives new columns from a change. Names and masks belong together by position,
 * and keys are compared without letter case.
 */
#include "ui/eventmanager/ReportPageRules.h"

#include "readings/MeterData.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumo::ui::eventmanager::ReportPageRules {

namespace {

struct TimeUnit {
    const char* name;
    qint64 seconds;
};
// A month counts as 31 days and a year as 366, fixed lengths that RangeIllustration adds as
// seconds. In a year of 365 days, steps of one month from 1 January lead to 1 February, 4 March
// and 4 April.
constexpr TimeUnit kUnits[] = {{"Minute", 60},   {"Hour", 3600},     {"Day", 86400},
                               {"Week", 604800}, {"Month", 2678400}, {"Year", 31622400}};

// The unit of a break text, singular or plural; null for any other text.
const TimeUnit* UnitOf(const QString& summaryBreak)
{
    for (const TimeUnit& unit : kUnits) {
        const QString name = QLatin1String(unit.name);
        if (summaryBreak.compare(name, Qt::CaseInsensitive) == 0 ||
            summaryBreak.compare(name + QLatin1Char('s'), Qt::CaseInsensitive) == 0)
            return &unit;
    }
    return nullptr;
}

QString TwoDigitYear(int year)
{
    // C++ keeps the sign in a remainder, so 100 is added before the second one: year -1 gives 99.
    // The field is padded to two digits, so 2005 gives "05".
    return QStringLiteral("%1").arg(((year % 100) + 100) % 100, 2, 10, QLatin1Char('0'));
}

QString Label(const TimeUnit& unit, const QDateTime& moment)
{
    const QString name = QLatin1String(unit.name);
    const QDate date = moment.date();
    if (name == QLatin1String("Minute"))
        return moment.toString(QStringLiteral("HH:mm"));
    if (name == QLatin1String("Hour"))
        return moment.toString(QStringLiteral("HH")) + QStringLiteral(":00");
    if (name == QLatin1String("Day")) {
        QString text = QLocale::system().toString(date, QLocale::ShortFormat);
        const QString full = QString::number(date.year());
        // A short format with a four-digit year has it cut to two digits, 3/7/2024 becoming
        // 3/7/24. Where the locale already writes two digits nothing matches and the text stays as
        // it is.
        const int at = text.indexOf(full);
        if (at >= 0)
            text.replace(at, full.size(), TwoDigitYear(date.year()));
        return text;
    }
    if (name == QLatin1String("Week"))
        return QStringLiteral("Week %1/%2").arg(date.weekNumber()).arg(TwoDigitYear(date.year()));
    if (name == QLatin1String("Month"))
        return QStringLiteral("%1/%2").arg(date.month()).arg(TwoDigitYear(date.year()));
    return QString::number(date.year());
}

} // namespace

QString SummaryText(qint64 mask, qint64 typeCode)
{
    const QStringList choices = readings::MeterData::SummaryMenuChoices(typeCode);
    // Bits are taken from the lowest up, bit i standing for choice i: mask 5 has bits 0 and 2 set
    // and lists the first and third choices.
    qint64 bits = mask <= 0 ? 1 : mask;
    QStringList chosen;
    for (int i = 0; bits > 0 && i < choices.size(); ++i, bits /= 2) {
        if (bits % 2 == 1)
            chosen << choices.at(i);
    }
    return chosen.join(QStringLiteral(", "));
}

qint64 ToggledMask(qint64 mask, qint64 bit)
{
    const qint64 toggled = (mask & bit) ? (mask & ~bit) : (mask | bit);
    // Clearing the last set bit would leave no function chosen, so bit 0 takes its place: 4
    // toggled with 4 gives 1, and 1 toggled with 1 stays 1.
    return toggled == 0 ? 1 : toggled;
}

bool BreakTakesStep(const QString& summaryBreak)
{
    return UnitOf(summaryBreak) || summaryBreak.compare(QLatin1String("Steps"), Qt::CaseInsensitive) == 0;
}

QString RangeIllustration(const QString& summaryBreak, qint64 step, const QDateTime& now)
{
    const TimeUnit* unit = UnitOf(summaryBreak);
    if (!unit)
        return {};
    // Must come before the divisions below, which a step of 0 would break.
    if (step <= 0)
        return QStringLiteral("Step must be a positive number!");
    const QString name = QLatin1String(unit->name);
    QDate date = now.date();
    int hour = now.time().hour();
    int minute = now.time().minute();
    if (name == QLatin1String("Minute")) {
        // Integer division rounds down to a multiple of the step: minute 47 with step 15 starts at
        // 45. A step of 60 or more starts on the full hour.
        minute = step < 60 ? int(minute / step * step) : 0;
    } else if (name == QLatin1String("Hour")) {
        minute = 0;
        // Rounded down like the minutes: at 17:20 with step 6 the labels start at 12:00 and go on
        // to 18:00, 00:00 and 06:00 on a day without a clock change.
        hour = int(hour / step * step);
    } else if (name == QLatin1String("Day")) {
        minute = hour = 0;
    } else if (name == QLatin1String("Week")) {
        minute = 0;
    } else if (name == QLatin1String("Month")) {
        minute = hour = 0;
        date = QDate(date.year(), date.month(), 1);
    } else {
        minute = hour = 0;
        date = QDate(date.year(), 1, 1);
    }
    QDateTime moment(date, QTime(hour, minute), now.timeZone());
    QStringList labels;
    for (int i = 0; i < 4; ++i) {
        labels << Label(*unit, moment);
        moment = moment.addSecs(step * unit->seconds);
    }
    return QStringLiteral("Steps: ") + labels.join(QStringLiteral(", ")) + QStringLiteral(", ...");
}

QList<ValueRow> ValuesList(const QStringList& keys, const QList<qint64>& types, const QStringList& titles,
                           const QStringList& columnNames, const QList<qint64>& columnMasks,
                           const std::function<bool(const QString& key)>& readingHasKey)
{
    QList<ValueRow> rows;
    for (int i = 0; i < keys.size(); ++i) {
        const QString& key = keys.at(i);
        if (readingHasKey && !readingHasKey(key))
            continue;
        ValueRow row;
        row.key = key;
        // Titles and types may be shorter than the keys; the key then serves as its own title, and
        // 0 as the type.
        row.title = i < titles.size() ? titles.at(i) : key;
        row.typeCode = i < types.size() ? types.at(i) : 0;
        int position = -1;
        for (int c = 0; c < columnNames.size(); ++c) {
            if (columnNames.at(c).compare(key, Qt::CaseInsensitive) == 0) {
                position = c;
                break;
            }
        }
        row.ticked = position >= 0;
        // A column without a stored mask, and a key that is no column, both get mask 1, the first
        // summary function.
        row.mask = position >= 0 && position < columnMasks.size() ? columnMasks.at(position) : 1;
        rows << row;
    }
    return rows;
}

Columns ColumnsFromList(const QList<ValueRow>& rows, const QStringList& columnNames,
                        const QList<qint64>& columnMasks)
{
    Columns columns;
    for (const ValueRow& row : rows) {
        if (!row.ticked)
            continue;
        columns.names << row.key;
        columns.masks << row.mask;
    }
    for (int i = 0; i < columnNames.size(); ++i) {
        const QString& name = columnNames.at(i);
        // An unticked row counts as listed too; otherwise the column just unticked would be added
        // back here. With A ticked, B unticked and B and X stored, the result is A, X.
        const bool listed = std::any_of(rows.cbegin(), rows.cend(), [&name](const ValueRow& row) {
            return row.key.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (listed)
            continue;
        columns.names << name;
        columns.masks << columnMasks.value(i, 1);
    }
    return columns;
}

bool IsSummaryKey(const QString& key)
{
    return key.compare(kSummaryKey, Qt::CaseInsensitive) == 0;
}

bool SummaryShown(bool summarising, bool ticked, const QString& key)
{
    return summarising && ticked && !IsSummaryKey(key);
}

QList<bool> MaskTicks(qint64 mask, int count)
{
    QList<bool> ticks;
    // The 1 is widened before the shift, so positions past 31 work; a position of 64 or more would
    // be undefined.
    for (int i = 0; i < count; ++i)
        ticks << bool(mask & (qint64(1) << i));
    return ticks;
}

bool SummarisingOffered(std::optional<qint64> meterType)
{
    constexpr qint64 kNoSummaries = 5;
    constexpr qint64 kCloudV2 = 6;
    // With no meter chosen the optional is empty, and summarising is not offered.
    return meterType && *meterType != kNoSummaries && *meterType != kCloudV2;
}

qint64 RecordCountFromText(const QString& text)
{
    // The fraction is cut towards zero and the sign is kept: " 12.9 " gives 12 and "-3.7" gives
    // -3.
    return qint64(std::trunc(text.trimmed().toDouble()));
}

qint64 MaxLinesFromText(const QString& text)
{
    // The sign is dropped, so "-20" gives 20; text that does not parse as a whole number gives 0.
    return std::llabs(text.toLongLong());
}

Columns ColumnsAfterTick(const Columns& columns, const QString& key, bool ticked, qint64 mask)
{
    Columns changed = columns;
    int position = -1;
    for (int i = 0; i < changed.names.size(); ++i)
        if (changed.names.at(i).compare(key, Qt::CaseInsensitive) == 0) {
            position = i;
            break;
        }
    // Ticking a key that is already a column leaves its stored spelling, place and mask alone,
    // even when `mask` differs.
    if (ticked && position < 0) {
        changed.names << key;
        changed.masks << mask;
    } else if (!ticked && position >= 0) {
        changed.names.removeAt(position);
        // The mask list can be shorter than the names, in which case there is no mask to remove.
        if (position < changed.masks.size())
            changed.masks.removeAt(position);
    }
    return changed;
}

} // namespace lumo::ui::eventmanager::ReportPageRules
