/*
 * Holds the calculations behind the real-time chart, free of widgets and of state between calls.
 * MenuRows supplies the full list of data keys, and SetupMenus filters it per menu so that the
 * choices fit on two value axes, whose classes CustomRange and ValueLabel then take. Counts of
 * readings are parsed and bounded here, and the menus are laid out for a given width. Times and
 * power factors have matching conversions: ChartSeconds with TimeLabel, and FormatPowerFactorValue
 * with ParsePowerFactorValue.
 */
#include "ui/main/dashboard/RealTimeChartRules.h"

#include "readings/MeterData.h"

#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "core/util/StringUtils.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace lumo::ui::main::RealTimeChartRules {

namespace {
const QString kOff = QStringLiteral("Off");
// 66 years with 17 leap days are 24107 days, times 86400 seconds.
constexpr qint64 kSecondsFrom1904To1970 = 2082844800;
} // namespace

qint64 Classification(const QString& key)
{
    return qint64(readings::MeterData::Classification(key));
}

QList<Row> MenuRows(MeterKind kind, const std::function<QString(const QString&)>& titleForKey)
{
    QList<Row> rows{{kOff, kOff}};
    if (kind == MeterKind::ZTower) {
        for (int i = 1; i <= 8; ++i) {
            const QString key = QStringLiteral("Analog Input %1").arg(i);
            rows.append({key, titleForKey ? titleForKey(key) : key});
        }
        return rows;
    }
    QStringList keys{QStringLiteral("Total Power (Watts)"), QStringLiteral("Power 1 (Watts 1)"),
                     QStringLiteral("Power 2 (Watts 2)"), QStringLiteral("Power 3 (Watts 3)")};
    if (kind == MeterKind::V4OrV5)
        keys << QStringLiteral("Total Net Watts");
    keys << QStringLiteral("Voltage 1") << QStringLiteral("Voltage 2") << QStringLiteral("Voltage 3")
         << QStringLiteral("Current 1 (Amps 1)") << QStringLiteral("Current 2 (Amps 2)")
         << QStringLiteral("Current 3 (Amps 3)") << QStringLiteral("Cosθ 1 (Power Factor 1)")
         << QStringLiteral("Cosθ 2 (Power Factor 2)") << QStringLiteral("Cosθ 3 (Power Factor 3)");
    for (const QString& key : keys)
        rows.append({key, key});
    return rows;
}

// The first chosen class that is not 0 goes to the left axis and the first different one to the
// right. Each menu then gets the rows it may switch to without bringing in a third class.
Menus SetupMenus(const QList<Row>& rows, const std::array<QString, 4>& chosen)
{
    Menus menus;
    std::array<qint64, 4> classes{};
    std::set<qint64> distinct;
    for (int i = 0; i < 4; ++i) {
        classes[i] = Classification(chosen[i]);
        if (classes[i] != 0)
            distinct.insert(classes[i]);
    }
    for (int i = 0; i < 4; ++i) {
        if (classes[i] == 0)
            continue;
        if (menus.LeftClass == 0)
            menus.LeftClass = classes[i];
        else if (menus.RightClass == 0 && classes[i] != menus.LeftClass)
            menus.RightClass = classes[i];
    }
    const size_t n = distinct.size();
    for (int i = 0; i < 4; ++i) {
        // s counts the menus sharing this menu's class. With classes {1, 2, 0, 0}, menu 0 has s =
        // 1: changing it frees class 1, so it may take any class. Menu 2 has s = 0 and is limited
        // to classes 1, 2 and 0.
        const qint64 s = classes[i] == 0 ? 0 : std::count(classes.begin(), classes.end(), classes[i]);
        int selected = -1;
        for (const Row& row : rows) {
            const qint64 c = Classification(row.Key);
            // A key chosen in another menu is left out so that it cannot be picked twice. "Off"
            // and the menu's own key are exempt.
            if (row.Key != kOff && std::find(chosen.begin(), chosen.end(), row.Key) != chosen.end() &&
                row.Key != chosen[i])
                continue;
            // Three classifications cannot come about through the menus; should stored choices
            // bring them, "Off" is still offered so every menu keeps a way out.
            const bool taken =
                n <= 1 || (n == 2 && (s == 1 || c == menus.LeftClass || c == menus.RightClass || c == 0)) ||
                row.Key == kOff;
            if (!taken)
                continue;
            menus.Offered[i].append(row);
            if (row.Key == chosen[i])
                selected = int(menus.Offered[i].size()) - 1;
        }
        // A chosen key that is not among the offered rows falls back to the first row, which is
        // "Off" for lists from MenuRows.
        menus.Selected[i] = selected < 0 ? 0 : selected;
    }
    return menus;
}

qint64 ReadsCount(const QString& typed)
{
    bool ok = false;
    const double number = typed.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 2;
    return qint64(std::trunc(std::clamp(number, 2.0, double(kMaxReadsCount))));
}

qint64 StoredReadsCount(const QJsonValue& stored)
{
    if (!stored.isDouble())
        return stored.toVariant().toLongLong();
    const double number = stored.toDouble();
    if (std::isnan(number))
        return 0;
    // 2^63 as a double; the largest double below it converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (number >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (number <= -kLimit)
        return std::numeric_limits<qint64>::min();
    // toInteger keeps a stored whole number exact, even above 2^53. The truncated double is the
    // fallback for fractions, so 12.7 gives 12.
    return stored.toInteger(qint64(std::trunc(number)));
}

std::array<MenuPlace, 4> PositionMenus(int width)
{
    // The four menus share the width left after three gaps of 12 and a margin of 20 at either side
    // (36 + 40 = 76), up to 200 pixels each. From a width of 876 on, the row stops growing and is
    // centred.
    const double w = std::max(0.0, std::min((width - 76) / 4.0, 200.0));
    const int whole = int(std::floor(w));
    const int total = int(4 * w + 36);
    // Pixels lost by rounding down go one by one to the first menus. A width of 501 gives w =
    // 106.25, whole = 106, total = 461 and extra = 1: the first menu is 107 wide, the others 106,
    // starting at x = 20.
    const int extra = int(total - (4 * whole + 36));
    int x = int((width - total) / 2.0);
    std::array<MenuPlace, 4> places;
    for (int i = 0; i < 4; ++i) {
        places[i] = {x, i < extra ? whole + 1 : whole};
        x += places[i].Width + 12;
    }
    return places;
}

double ChartSeconds(qint64 unixMilliseconds, double gmtOffsetHours)
{
    return double(unixMilliseconds) / 1000.0 + gmtOffsetHours * 3600.0 + double(kSecondsFrom1904To1970);
}

QString TimeLabel(double seconds)
{
    // Back into calendar fields by the same count, with no zone shift: the stored wall clock.
    const qint64 unixMs = qint64(std::llround((seconds - double(kSecondsFrom1904To1970)) * 1000.0));
    const core::Date date(unixMs, 0);
    return core::DateExtensions::DayOfWeekAbbreviation(date) + QLatin1Char(' ') + date.ShortDate() +
           QLatin1Char(' ') + QString::number(date.Hour()) + QLatin1Char(':') +
           QStringLiteral("%1").arg(date.Minute(), 2, 10, QLatin1Char('0')) + QLatin1Char(':') +
           QStringLiteral("%1").arg(date.Second(), 2, 10, QLatin1Char('0'));
}

QString ValueLabel(qint64 classification, double value, bool legend, const QString& defaultLabel)
{
    using core::StringUtils::DoubleToString;
    switch (classification) {
    case 4:
        return FormatPowerFactorValue(value);
    case 1:
        return (legend ? QString::number(qint64(std::round(value))) : DoubleToString(value, -2, false)) +
               QStringLiteral(" Watts");
    case 2:
        return DoubleToString(value, legend ? -1 : -2, false) + QStringLiteral(" Volts");
    case 3:
        return DoubleToString(value, legend ? -1 : -2, false) + QStringLiteral(" Amps");
    default:
        return defaultLabel;
    }
}

AxisRange CustomRange(bool isLeft, bool isRight, qint64 leftClass, qint64 rightClass, double min, double max)
{
    AxisRange range{min, max, 0};
    // Power factors use a folded scale from 0 to 2 with 1 in the middle, so their axis is fixed
    // whatever the data.
    if ((isLeft && leftClass == 4) || (isRight && rightClass == 4)) {
        range.Min = 0;
        range.Max = 2;
    }
    if (range.Min == 0 && range.Max == 0) {
        range.Max = 1;
        return range;
    }
    // The right axis, and a left axis without a positive span, keep their limits and leave Ticks
    // at 0.
    if (!isLeft || range.Max - range.Min <= 0)
        return range;
    const double r = range.Max - range.Min;
    // The step shrinks by 0.5, 0.4, 0.5 in turn, giving 500000, 200000, 100000, 50000 and so on,
    // until the span holds at least four steps. For 3 to 97 the span is 94 and the step becomes
    // 20, so the axis runs from 0 to 100 with 6 ticks.
    double s = 1000000;
    for (qint64 k = 0; k <= 10000 && r < 4 * s; ++k)
        s = k % 3 == 1 ? s * 0.4 : s * 0.5;
    range.Min = std::floor(range.Min / s) * s;
    range.Max = std::ceil(range.Max / s) * s;
    range.Ticks = qint64(std::round((range.Max - range.Min) / s)) + 1;
    return range;
}

QString FormatPowerFactorValue(double value)
{
    // Rounding to two decimals comes before the comparisons, so 0.999 is shown as "1.00" and not
    // as "L1.00".
    double v = std::round((value + 1) * 100) / 100 - 1;
    v = std::max(std::min(v, 2.0), 0.0);
    const QLocale c = QLocale::c();
    if (v == 0 || v == 2)
        return QStringLiteral("0.00");
    if (v == 1)
        return QStringLiteral("1.00");
    // Values above 1 are mirrored: 1.2 becomes "C0.80", while 0.85 becomes "L0.85".
    if (v > 1)
        return QStringLiteral("C") + c.toString(2 - v, 'f', 2);
    return QStringLiteral("L") + c.toString(v, 'f', 2);
}

double ParsePowerFactorValue(const QString& text)
{
    const QChar first = text.isEmpty() ? QChar() : text.at(0).toUpper();
    const bool marked = first == QLatin1Char('C') || first == QLatin1Char('L');
    const QString rest = marked ? text.mid(1) : text;
    // Anchored at the start alone, so text after the number is ignored. Without a number the value
    // is 0, which a leading C turns into 2.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const auto match = number.match(rest);
    const double value = match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
    // Undoes the mirroring: "C0.80" gives 1.2.
    return first == QLatin1Char('C') ? 2 - value : value;
}

} // namespace lumo::ui::main::RealTimeChartRules
