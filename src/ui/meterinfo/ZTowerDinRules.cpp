#include "ui/meterinfo/ZTowerDinRules.h"

#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ztower/PinCommand.h"
#include "ztower/ZTower.h"

#include <QLocale>

#include <algorithm>

namespace lumo::ui::meterinfo::ZTowerDinRules {

namespace {
using ZTowerPanelRules::NumberIn;
using ZTowerPanelRules::NumberOf;
using ztower::ZTower::MsecToTime;
using ztower::ZTower::SecToTime;

// High and low of a waveform: each below 65535, and not both 0 once everything before is valid.
void Waveform(Check& check, bool soFar, const QString& high, const QString& low, size_t highAt)
{
    if (soFar && check.Fields[highAt] && check.Fields[highAt + 1] && NumberOf(high) == 0 && NumberOf(low) == 0)
        check.Fields[highAt] = check.Fields[highAt + 1] = false;
}

bool AllValid(const Check& check)
{
    return std::all_of(check.Fields.begin(), check.Fields.end(), [](bool valid) { return valid; });
}

QString Found(const ztower::PinCommand& reply, const char* field)
{
    return QString::number(reply.Value(field));
}

QString OutputOf(const ztower::PinCommand& reply)
{
    const quint64 pin = reply.Value("DOPin");
    return pin <= 3 ? QString::number(pin + 1) : QStringLiteral("None");
}

bool NoWatch(const ztower::PinCommand& reply)
{
    return reply.responseCode() == ztower::ZTower::NoWatchFound;
}

const Rows kNoWatch = {{QString(), QStringLiteral("No watch found")}};

QString RestartOf(const ztower::PinCommand& reply)
{
    const quint64 restart = reply.Value("Restart");
    const QStringList rows = RestartRows();
    return restart < quint64(rows.size()) ? rows.at(int(restart)) : QStringLiteral("Unknown");
}

Rows Action(const ztower::PinCommand& reply)
{
    return {{QStringLiteral("High"), SecToTime(reply.Value("HiSec"))},
            {QStringLiteral("Low"), SecToTime(reply.Value("LoSec"))},
            {QStringLiteral("Cycles"), Grouped(reply.Value("WaveCycles"))},
            {QStringLiteral("Initial Level"), Found(reply, "InitialLevel")},
            {QStringLiteral("Interim Level"), Found(reply, "InterimLevel")},
            {QStringLiteral("Final Level"), Found(reply, "FinalLevel")}};
}

Rows Joined(Rows rows, const Rows& more)
{
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}
}  // namespace

QString Grouped(quint64 value)
{
    return QLocale().toString(value);
}

Check CheckCountWatch(const QString& high, const QString& low, const QString& cycles, const QString& increment,
                      const QString& reload)
{
    Check check;
    check.Fields = {NumberIn(high, 0, 65534), NumberIn(low, 0, 65534), false, false, false};
    Waveform(check, true, high, low, 0);
    check.Fields[2] = NumberIn(cycles, 0, 65534);
    check.Fields[3] = NumberIn(increment, 1, 1999999999);
    check.Fields[4] = NumberIn(reload, 0, 65535);
    check.Set = AllValid(check);
    return check;
}

Check CheckLevelWatch(const QString& minTrue, const QString& minFalse, const QString& high, const QString& low,
                      const QString& cycles)
{
    Check check;
    check.Fields = {NumberIn(minTrue, 0, 65535), NumberIn(minFalse, 0, 65535), NumberIn(high, 0, 65534),
                    NumberIn(low, 0, 65534), false};
    Waveform(check, check.Fields[0] && check.Fields[1], high, low, 2);
    check.Fields[4] = NumberIn(cycles, 0, 65534);
    check.Set = AllValid(check);
    return check;
}

Check CheckRateWatch(const QString& minMsec, const QString& maxMsec, const QString& hits, const QString& high,
                     const QString& low, const QString& cycles)
{
    Check check;
    const bool maxOk = NumberIn(maxMsec, 9, 4294967295.0) && NumberOf(maxMsec) > NumberOf(minMsec) + 1;
    check.Fields = {NumberIn(minMsec, 7, 4294967293.0), maxOk, NumberIn(hits, 0, 254), NumberIn(high, 0, 65534),
                    NumberIn(low, 0, 65534), false};
    Waveform(check, check.Fields[0] && check.Fields[1] && check.Fields[2], high, low, 3);
    check.Fields[5] = NumberIn(cycles, 0, 65534);
    check.Set = AllValid(check);
    return check;
}

std::pair<quint64, bool> ReloadFor(int row, quint64 current)
{
    if (row == 0)
        return {0, false};
    if (row == 1)
        return {65535, false};
    return {std::min<quint64>(current, 65534), true};
}

quint8 DoutPinFor(int row)
{
    return row <= 0 ? 255 : static_cast<quint8>(row - 1);
}

int DoutRowOf(quint64 doPin)
{
    return doPin <= 3 ? int(doPin) + 1 : 0;
}

QStringList RestartRows()
{
    return {QStringLiteral("Stop after first detection"), QStringLiteral("After detection, NOT after reset"),
            QStringLiteral("After detection, AND after reset")};
}

QString WatchMark(const ztower::PinCommand& reply)
{
    if (NoWatch(reply))
        return {};
    const quint64 pin = reply.Value("DOPin");
    const QString check = QString::fromUtf8("\u2714\uFE0E");
    return pin <= 3 ? check + QLatin1Char(' ') + QString::number(pin + 1) : check;
}

Rows CountWatchRows(const ztower::PinCommand& reply)
{
    if (NoWatch(reply))
        return kNoWatch;
    const quint64 reload = reply.Value("Reload");
    const QString reloadText = reload == 0       ? QStringLiteral("Stop")
                               : reload == 65535 ? QStringLiteral("Continuous")
                                                 : Grouped(reload) + QStringLiteral(" times");
    Rows rows = {{QStringLiteral("Din Count Increment"), Grouped(reply.Value("DICountIncrement"))},
                 {QStringLiteral("Reload"), reloadText}};
    if (reply.Value("Restart") == 1)
        rows.push_back({QStringLiteral("Restart"), QStringLiteral("After chip reset")});
    rows.push_back({QStringLiteral("Dout Pin"), OutputOf(reply)});
    return Joined(Joined(rows, Action(reply)), {{QStringLiteral("Din Current Level"), Found(reply, "DICurrentLevel")},
                                                {QStringLiteral("Hit Count"), Grouped(reply.Value("HitCount"))}});
}

Rows LevelWatchRows(const ztower::PinCommand& reply)
{
    if (NoWatch(reply))
        return kNoWatch;
    const Rows rows = {{QStringLiteral("Din level"), Found(reply, "DILevel")},
                       {QStringLiteral("Restart"), RestartOf(reply)},
                       {QStringLiteral("Dout Pin"), OutputOf(reply)},
                       {QStringLiteral("Min TRUE"), SecToTime(reply.Value("MinTrueSec"))},
                       {QStringLiteral("Min FALSE"), SecToTime(reply.Value("MinFalseSec"))}};
    return Joined(Joined(rows, Action(reply)), {{QStringLiteral("Din Current Level"), Found(reply, "DICurrentLevel")},
                                                {QStringLiteral("Hit Count"), Grouped(reply.Value("HitCount"))}});
}

Rows RateWatchRows(const ztower::PinCommand& reply)
{
    if (NoWatch(reply))
        return kNoWatch;
    const Rows rows = {{QStringLiteral("Dout Pin"), OutputOf(reply)},
                       {QStringLiteral("Restart"), RestartOf(reply)},
                       {QStringLiteral("Max"), MsecToTime(reply.Value("MaxMSec"))},
                       {QStringLiteral("Min"), MsecToTime(reply.Value("MinMSec"))},
                       {QStringLiteral("Allowed Hits"), Found(reply, "AllowedHits")}};
    return Joined(Joined(rows, Action(reply)), {{QStringLiteral("Current Max Hits"), Found(reply, "CurrentMaxHits")},
                                                {QStringLiteral("Current Min Hits"), Found(reply, "CurrentMinHits")},
                                                {QStringLiteral("Hit Count"), Grouped(reply.Value("HitCount"))}});
}

QStringList PulseTexts(const ztower::PinCommand& reply)
{
    // The lifetime low time is signed on the wire; a negative one reads as 0.
    const qint64 lifetimeLow = static_cast<qint64>(reply.Value("LifetimeLoSec"));
    return {Grouped(reply.Value("ResettableCount")), MsecToTime(reply.Value("CurrentWidthMSec")),
            MsecToTime(reply.Value("PreviousHiMSec")), MsecToTime(reply.Value("PreviousLoMSec")),
            SecToTime(reply.Value("LifetimeHiSec")), SecToTime(quint64(std::max<qint64>(0, lifetimeLow)))};
}

}  // namespace lumo::ui::meterinfo::ZTowerDinRules
