// The meter value vocabulary: shorthand keys, values over calendar periods and template filling.
#include "meters/Meter.h"

#include "core/util/Clock.h"
#include "core/util/NumberPattern.h"
#include "platform/MainThread.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <functional>

namespace lumo::meters {

using readings::MeterData;

namespace {

const char* const kCommon[][2] = {
    {"mNumber", "Meter Number"}, {"name", "Meter Name"}, {"date", "Meter Date"}, {"comdate", "Computer Date"}};

const char* const kZTower[][2] = {
    {"Ain1", "Analog Input 1"},          {"Ain2", "Analog Input 2"},          {"Ain3", "Analog Input 3"},
    {"Ain4", "Analog Input 4"},          {"Ain5", "Analog Input 5"},          {"Ain6", "Analog Input 6"},
    {"Ain7", "Analog Input 7"},          {"Ain8", "Analog Input 8"},          {"Din1", "Digital Input 1"},
    {"Din2", "Digital Input 2"},         {"Din3", "Digital Input 3"},         {"Din4", "Digital Input 4"},
    {"DinRC1", "Din[1] Resettable count"}, {"DinRC2", "Din[2] Resettable count"},
    {"DinRC3", "Din[3] Resettable count"}, {"DinRC4", "Din[4] Resettable count"},
    {"DinLC1", "Din[1] Lifetime count"}, {"DinLC2", "Din[2] Lifetime count"},
    {"DinLC3", "Din[3] Lifetime count"}, {"DinLC4", "Din[4] Lifetime count"},
    {"DinCL1", "Din[1] at current level"}, {"DinCL2", "Din[2] at current level"},
    {"DinCL3", "Din[3] at current level"}, {"DinCL4", "Din[4] at current level"},
    {"DinPHi1", "Din[1] Previous High"}, {"DinPHi2", "Din[2] Previous High"},
    {"DinPHi3", "Din[3] Previous High"}, {"DinPHi4", "Din[4] Previous High"},
    {"DinPLo1", "Din[1] Previous Low"},  {"DinPLo2", "Din[2] Previous Low"},
    {"DinPLo3", "Din[3] Previous Low"},  {"DinPLo4", "Din[4] Previous Low"},
    {"DinTHi1", "Din[1] Total High"},    {"DinTHi2", "Din[2] Total High"},
    {"DinTHi3", "Din[3] Total High"},    {"DinTHi4", "Din[4] Total High"},
    {"DinTLo1", "Din[1] Total Low"},     {"DinTLo2", "Din[2] Total Low"},
    {"DinTLo3", "Din[3] Total Low"},     {"DinTLo4", "Din[4] Total Low"},
    {"Dout1", "Digital Output 1"},       {"Dout2", "Digital Output 2"},       {"Dout3", "Digital Output 3"},
    {"Dout4", "Digital Output 4"},
};

const char* const kMeter[][2] = {
    {"tkWh", "Total Kilowatt Hour"},
    {"fkWh", "Forward Kilowatt Hour"},
    {"rkWh", "Reverse Kilowatt Hour"},
    {"nkWh", "Net Kilowatt Hour"},
    {"tkWh-T1", "Total Kilowatt Hour T1 (TOU1)"},
    {"tkWh-T2", "Total Kilowatt Hour T2 (TOU2)"},
    {"tkWh-T3", "Total Kilowatt Hour T3 (TOU3)"},
    {"tkWh-T4", "Total Kilowatt Hour T4 (TOU4)"},
    {"rkWh-T1", "Reverse Kilowatt Hour T1"},
    {"rkWh-T2", "Reverse Kilowatt Hour T2"},
    {"rkWh-T3", "Reverse Kilowatt Hour T3"},
    {"rkWh-T4", "Reverse Kilowatt Hour T4"},
    {"volt1", "Voltage 1"},
    {"volt2", "Voltage 2"},
    {"volt3", "Voltage 3"},
    {"current1", "Current 1 (Amps 1)"},
    {"current2", "Current 2 (Amps 2)"},
    {"current3", "Current 3 (Amps 3)"},
    {"power1", "Power 1 (Watts 1)"},
    {"power2", "Power 2 (Watts 2)"},
    {"power3", "Power 3 (Watts 3)"},
    {"totalpower", "Total Power (Watts)"},
    {"totalnetwatts", "Total Net Watts"},
    {"cos1", "Cos\xce\xb8 1 (Power Factor 1)"},
    {"cos2", "Cos\xce\xb8 2 (Power Factor 2)"},
    {"cos3", "Cos\xce\xb8 3 (Power Factor 3)"},
    {"maxdemand", "Max Demand"},
    {"ctratio", "CT Ratio"},
    {"p1count", "Pulse 1 Count"},
    {"p1ratio", "Pulse 1 Ratio"},
    {"p1amount", "Pulse 1 Value"},
    {"p1converted", "Pulse 1 Converted"},
    {"p1resetcount", "Pulse 1 Resettable Count"},
    {"p1resetamount", "Pulse 1 Resettable Amount"},
    {"p1resetconverted", "Pulse 1 Resettable Converted"},
    {"p2count", "Pulse 2 Count"},
    {"p2ratio", "Pulse 2 Ratio"},
    {"p2amount", "Pulse 2 Value"},
    {"p2converted", "Pulse 2 Converted"},
    {"p2resetcount", "Pulse 2 Resettable Count"},
    {"p2resetamount", "Pulse 2 Resettable Amount"},
    {"p2resetconverted", "Pulse 2 Resettable Converted"},
    {"p3count", "Pulse 3 Count"},
    {"p3ratio", "Pulse 3 Ratio"},
    {"p3amount", "Pulse 3 Value"},
    {"p3converted", "Pulse 3 Converted"},
    {"p3resetcount", "Pulse 3 Resettable Count"},
    {"p3resetamount", "Pulse 3 Resettable Amount"},
    {"p3resetconverted", "Pulse 3 Resettable Converted"},
    {"reactkWh", "Reactive Kilowatt Hour (kVARh)"},
    {"tkWh-L1", "Total Kilowatt Hour L1"},
    {"tkWh-L2", "Total Kilowatt Hour L2"},
    {"tkWh-L3", "Total Kilowatt Hour L3"},
    {"rkWh-L1", "Reverse Kilowatt Hour L1"},
    {"rkWh-L2", "Reverse Kilowatt Hour L2"},
    {"rkWh-L3", "Reverse Kilowatt Hour L3"},
    {"tkWh-reset", "Resettable Total Kilowatt Hour"},
    {"rkWh-reset", "Resettable Reverse Kilowatt Hour"},
    {"reactpower-L1", "Reactive Power L1 (VARs)"},
    {"reactpower-L2", "Reactive Power L2"},
    {"reactpower-L3", "Reactive Power L3"},
    {"reactpower-total", "Total Reactive Power"},
    {"frequency", "Frequency (Hz)"},
    {"p1input", "Pulse Input State 1"},
    {"p2input", "Pulse Input State 2"},
    {"p3input", "Pulse Input State 3"},
    {"currentdir-L1", "Current Direction L1"},
    {"currentdir-L2", "Current Direction L2"},
    {"currentdir-L3", "Current Direction L3"},
    {"output1", "Output 1"},
    {"output2", "Output 2"},
    {"decplaces", "Decimal Places"},
    {"pulseratio", "Settable Pulse Output Ratio"},
};

template <std::size_t N>
void Append(Meter::ShorthandList& list, const char* const (&entries)[N][2])
{
    for (const auto& entry : entries)
        list.append({QString::fromUtf8(entry[0]), QString::fromUtf8(entry[1])});
}

const QStringList& PeriodKeys()
{
    static const QStringList keys{
        QStringLiteral("tkWh"),          QStringLiteral("fkWh"),          QStringLiteral("rkWh"),
        QStringLiteral("nkWh"),          QStringLiteral("p1count"),       QStringLiteral("p1amount"),
        QStringLiteral("p1converted"),   QStringLiteral("p1resetcount"),  QStringLiteral("p1resetamount"),
        QStringLiteral("p1resetconverted"), QStringLiteral("p2count"),    QStringLiteral("p2amount"),
        QStringLiteral("p2converted"),   QStringLiteral("p2resetcount"),  QStringLiteral("p2resetamount"),
        QStringLiteral("p2resetconverted"), QStringLiteral("p3count"),    QStringLiteral("p3amount"),
        QStringLiteral("p3converted"),   QStringLiteral("p3resetcount"),  QStringLiteral("p3resetamount"),
        QStringLiteral("p3resetconverted")};
    return keys;
}

const QStringList& PeriodWords()
{
    static const QStringList words{QStringLiteral("today"),       QStringLiteral("yesterday"),
                                   QStringLiteral("thismonth"),   QStringLiteral("lastmonth"),
                                   QStringLiteral("thisquarter"), QStringLiteral("lastquarter"),
                                   QStringLiteral("thisyear"),    QStringLiteral("lastyear"),
                                   QStringLiteral("lastdays"),    QStringLiteral("period")};
    return words;
}

struct Quantity {
    bool kilowattHours = false;
    std::function<double(const MeterData&)> value;
};

// The quantities a period value is computed for, by lower-case display key.
const QHash<QString, Quantity>& Quantities()
{
    static const QHash<QString, Quantity> table = [] {
        QHash<QString, Quantity> t;
        t.insert(QStringLiteral("total kilowatt hour"), {true, [](const MeterData& r) { return r.KilowattHour; }});
        t.insert(QStringLiteral("reverse kilowatt hour"), {true, [](const MeterData& r) { return r.ReverseKilowattHour; }});
        t.insert(QStringLiteral("forward kilowatt hour"), {true, [](const MeterData& r) { return r.ForwardKilowattHour(); }});
        t.insert(QStringLiteral("net kilowatt hour"), {true, [](const MeterData& r) { return r.NetKilowattHour(); }});
        using Getter = double (*)(const MeterData&);
        const Getter count[] = {[](const MeterData& r) { return r.Pulse1Count; },
                                [](const MeterData& r) { return r.Pulse2Count; },
                                [](const MeterData& r) { return r.Pulse3Count; }};
        const Getter amount[] = {[](const MeterData& r) { return r.Pulse1Amount(); },
                                 [](const MeterData& r) { return r.Pulse2Amount(); },
                                 [](const MeterData& r) { return r.Pulse3Amount(); }};
        const Getter converted[] = {[](const MeterData& r) { return r.Pulse1Converted(); },
                                    [](const MeterData& r) { return r.Pulse2Converted(); },
                                    [](const MeterData& r) { return r.Pulse3Converted(); }};
        const Getter resetCount[] = {[](const MeterData& r) { return double(r.Pulse1ResettableCount()); },
                                     [](const MeterData& r) { return double(r.Pulse2ResettableCount()); },
                                     [](const MeterData& r) { return double(r.Pulse3ResettableCount()); }};
        const Getter resetAmount[] = {[](const MeterData& r) { return r.Pulse1ResettableAmount(); },
                                      [](const MeterData& r) { return r.Pulse2ResettableAmount(); },
                                      [](const MeterData& r) { return r.Pulse3ResettableAmount(); }};
        const Getter resetConverted[] = {[](const MeterData& r) { return r.Pulse1ResettableConverted(); },
                                         [](const MeterData& r) { return r.Pulse2ResettableConverted(); },
                                         [](const MeterData& r) { return r.Pulse3ResettableConverted(); }};
        for (int i = 0; i < 3; ++i) {
            const QString n = QString::number(i + 1);
            t.insert(QStringLiteral("pulse %1 count").arg(n), {false, count[i]});
            t.insert(QStringLiteral("pulse %1 value").arg(n), {false, amount[i]});
            t.insert(QStringLiteral("pulse %1 converted").arg(n), {false, converted[i]});
            t.insert(QStringLiteral("pulse %1 resettable count").arg(n), {false, resetCount[i]});
            t.insert(QStringLiteral("pulse %1 resettable amount").arg(n), {false, resetAmount[i]});
            t.insert(QStringLiteral("pulse %1 resettable converted").arg(n), {false, resetConverted[i]});
        }
        t.insert(QStringLiteral("pulse 4 count"), {false, [](const MeterData& r) { return r.Pulse4Count; }});
        return t;
    }();
    return table;
}

// The date a period bound names in the year of `today`: month code x 100 + day code.
QDate BoundDate(qint64 bound, const QDate& today)
{
    const qint64 monthCode = bound / 100;
    const qint64 dayCode = bound % 100;
    qint64 month = monthCode == 0 ? today.month() : monthCode == 1 ? today.month() - 1 : monthCode - 1;
    // Months carry over into the years around, as on a calendar.
    qint64 year = today.year();
    while (month < 1) {
        month += 12;
        --year;
    }
    while (month > 12) {
        month -= 12;
        ++year;
    }
    const QDate first(int(year), int(month), 1);
    return dayCode == 0 ? first.addDays(first.daysInMonth() - 1) : first.addDays(dayCode - 1);
}

std::shared_ptr<MeterData> ReadingOf(const storage::RecordSetPtr& row)
{
    if (!row || row->RecordCount() < 1)
        return nullptr;
    row->MoveFirst();
    auto readings = MeterData::ReadingsFromRecordSet(*row);
    return readings.empty() ? nullptr : readings.front();
}

}  // namespace

Meter::ShorthandList Meter::Shorthands(const Meter* meter)
{
    ShorthandList list;
    Append(list, kCommon);
    if (meter && meter->IsZTower())
        Append(list, kZTower);
    else
        Append(list, kMeter);
    return list;
}

QString Meter::GetValue(const QString& key, qint64 period, qint64 first, qint64 second) const
{
    if (period == Current) {
        const auto latest = LatestMeterData;
        return latest ? latest->HumanValue(key, QString()) : QString();
    }
    const QDate today = ClockSource().Now().toLocalTime().date();
    QDate start = today, end = today;
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate quarterStart(today.year(), int((today.month() - 1) / 3 * 3 + 1), 1);
    switch (period) {
    case Yesterday:
        start = end = today.addDays(-1);
        break;
    case ThisMonth:
        start = monthStart;
        break;
    case LastMonth:
        start = monthStart.addMonths(-1);
        end = monthStart.addDays(-1);
        break;
    case ThisQuarter:
        start = quarterStart;
        break;
    case LastQuarter:
        start = quarterStart.addMonths(-3);
        end = quarterStart.addDays(-1);
        break;
    case ThisYear:
        start = QDate(today.year(), 1, 1);
        break;
    case LastYear:
        start = QDate(today.year() - 1, 1, 1);
        end = QDate(today.year() - 1, 12, 31);
        break;
    case LastDays: {
        // (N - 1) days of 86,400 s back from today's last second, on the continuous time scale.
        const QDateTime endOfToday(today, QTime(23, 59, 59), Qt::LocalTime);
        start = endOfToday.addSecs(-(first - 1) * 86400).toLocalTime().date();
        break;
    }
    case Period:
        start = BoundDate(first, today);
        end = BoundDate(second, today);
        if (end < start)
            start = start.addYears(-1);
        break;
    default:
        break;
    }
    if (start > end)
        return QStringLiteral("No data!");

    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    storage::RecordSetPtr oldestRow, newestRow;
    database->ReturnFirstAndLastReading(PersistentObjectInterface_Id(), QDateTime(start, QTime(0, 0), Qt::LocalTime),
                                        QDateTime(end, QTime(23, 59, 59), Qt::LocalTime), oldestRow, newestRow,
                                        false, false);
    const auto oldest = ReadingOf(oldestRow);
    const auto newest = ReadingOf(newestRow);
    if (!oldest || !newest)
        return QStringLiteral("No data!");
    const auto found = Quantities().constFind(key.toLower());
    const double difference = found == Quantities().constEnd() ? 0 : found->value(*newest) - found->value(*oldest);
    if (found != Quantities().constEnd() && found->kilowattHours)
        return core::NumberPattern::Format(difference, oldest->ReturnKilowattFormatting(),
                                           core::NumberPattern::SeparatorMode::Fixed);
    return MeterData::FormatNumber(difference);
}

QString Meter::ReplaceShorthandsWithValues(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("%name%"), Name(), Qt::CaseInsensitive);
    t.replace(QStringLiteral("%meternumber%"), QString::number(Number()), Qt::CaseInsensitive);
    if (!LatestMeterData) {
        storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
        const auto rows = database->ReturnReadingsForMeter(PersistentObjectInterface_Id(), 1, false);
        const auto newest = rows ? ReadingOf(rows->CurrentItem()) : nullptr;
        if (!newest)
            return t;
        if (platform::MainThread::IsCurrent()) {
            LatestMeterData = newest;
        } else {
            // The meter belongs to the main thread: it takes the reading there, unless a read
            // has brought a newer one meanwhile.
            std::weak_ptr<Meter> weak = weak_from_this();
            storage::StorageWorkers::PostToMain([weak, newest] {
                if (const auto meter = weak.lock(); meter && !meter->LatestMeterData)
                    meter->LatestMeterData = newest;
            });
        }
    }

    const auto fillNumbered = [&t, this](const QString& name, const QString& display, qint64 period) {
        const QString head = QLatin1Char('%') + name;
        qsizetype from = 0;
        for (;;) {
            const qsizetype p = t.indexOf(head, from, Qt::CaseInsensitive);
            if (p < 0)
                return;
            const qsizetype q = t.indexOf(QLatin1Char('%'), p + 1);
            if (q < 0)
                return;
            const QStringList fields = t.mid(p + 1, q - p - 1).split(QLatin1Char(':'));
            const auto number = [&fields](int index) {
                return qint64(std::trunc(core::NumberPattern::ReadNumber(fields.value(index))));
            };
            t.replace(p, q - p + 1, GetValue(display, period, number(2), number(3)));
            from = p + 1;
        }
    };

    for (const auto& [key, display] : Shorthands(this)) {
        QStringList names{key};
        if (PeriodKeys().contains(key, Qt::CaseInsensitive))
            for (const QString& word : PeriodWords())
                names << key + QLatin1Char(':') + word;
        for (const QString& name : names) {
            const QString token = QLatin1Char('%') + name + QLatin1Char('%');
            if (t.contains(token, Qt::CaseInsensitive)) {
                const qsizetype colon = name.indexOf(QLatin1Char(':'));
                const qint64 period = colon < 0 ? 0 : qMax<qint64>(0, PeriodWords().indexOf(name.mid(colon + 1)) + 1);
                t.replace(token, GetValue(display, period > 8 ? 0 : period, 0, 0), Qt::CaseInsensitive);
            } else if (name.endsWith(QLatin1String(":lastdays"))) {
                fillNumbered(name, display, LastDays);
            } else if (name.endsWith(QLatin1String(":period"))) {
                fillNumbered(name, display, Period);
            }
        }
    }
    return t;
}

}  // namespace lumo::meters
