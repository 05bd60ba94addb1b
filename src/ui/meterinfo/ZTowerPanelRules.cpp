#include "ui/meterinfo/ZTowerPanelRules.h"

#include "core/util/StringUtils.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/PinCommand.h"
#include "ztower/ZTower.h"
#include "ztower/ZTowerProtocols.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace lumo::ui::meterinfo::ZTowerPanelRules {

namespace {
QString Grouped(quint64 value)
{
    return QLocale().toString(value);
}

QString ThreeDecimals(double value)
{
    return QString::number(value, 'f', 3);
}
} // namespace

SocketEvent FailureRecord(const QString& source, qint64 errorKind, qint64 number, const QString& message)
{
    const SocketEvent::Outcome outcome = errorKind == 1   ? SocketEvent::Outcome::Timeout
                                         : errorKind == 2 ? SocketEvent::Outcome::SocketError
                                                          : SocketEvent::Outcome::Error;
    return {source, outcome, number, message, QVariant()};
}

QString FailureMessage(SocketEvent::Outcome outcome, qint64 number)
{
    switch (outcome) {
    case SocketEvent::Outcome::Error:
        return ztower::ZTower::ResponseCodeAsString(static_cast<int>(static_cast<quint64>(number) & 0xFF));
    case SocketEvent::Outcome::Timeout:
        return QStringLiteral("Unable to communicate with zTower! It might be switched off, disconnected, or using a "
                              "different baud rate.");
    case SocketEvent::Outcome::SocketError:
        return QStringLiteral("Problems communicating with zTower!");
    case SocketEvent::Outcome::Success:
        break;
    }
    return {};
}

bool NumberIn(const QString& text, double least, double most)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!number.match(text).hasMatch())
        return false;
    const double value = text.toDouble();
    return value >= least && value <= most;
}

double NumberOf(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

QString StatusText(quint64 serialNumber, quint16 deviceInfo, quint16 firmwareVersion, quint64 lifetimeMs,
                   const QByteArray& chipId)
{
    QString chip = QStringLiteral("0x");
    for (const char byte : chipId)
        chip += QStringLiteral("%1").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0')).toUpper();
    return QStringList{QStringLiteral("Serial/Meter Number: ") + QString::number(serialNumber),
                       QStringLiteral("Device Info: 0x") + QString::number(deviceInfo, 16).toUpper(),
                       QStringLiteral("Firmware Version: 0x") + QString::number(firmwareVersion, 16).toUpper(),
                       QStringLiteral("Lifetime: ") + ztower::ZTower::MsecToTime(lifetimeMs),
                       QStringLiteral("Chip ID: ") + chip}
        .join(QLatin1Char('\n'));
}

QString ClockText(const QDateTime& device, const QDateTime& now)
{
    // Both are wall times of this computer's zone: compare them as such, whatever the offsets.
    const QDateTime deviceWall(device.date(), device.time(), Qt::UTC);
    const QDateTime nowWall(now.date(), now.time(), Qt::UTC);
    const qint64 difference = nowWall.msecsTo(deviceWall) / 1000;
    return device.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" (") +
           (difference < 0 ? QStringLiteral("-") : QString()) +
           ztower::ZTower::SecToTime(static_cast<quint64>(std::llabs(difference))) + QStringLiteral(" from local)");
}

QString AdjustmentText(quint8 period, qint8 amount)
{
    return QStringLiteral("Currently: ") + (amount < 0 ? QStringLiteral("Subtract") : QStringLiteral("Add")) +
           QLatin1Char(' ') + QString::number(std::abs(static_cast<int>(amount))) +
           QStringLiteral(" × 30.517578125 ns every ") +
           (period == 0 ? QStringLiteral("second") : QString::number(period + 1) + QStringLiteral(" seconds"));
}

std::pair<quint8, qint8> AdjustmentBytes(qint64 periodSeconds, qint64 amount, int signRow)
{
    const qint64 signedAmount = signRow == 0 ? amount : -amount;
    return {static_cast<quint8>(periodSeconds - 1), static_cast<qint8>(static_cast<qint32>(signedAmount))};
}

QStringList BitRateRows()
{
    return {QStringLiteral("9600 bps"),   QStringLiteral("19200 bps"),  QStringLiteral("38400 bps"),
            QStringLiteral("57600 bps"), QStringLiteral("115200 bps"), QStringLiteral("230400 bps")};
}

int BitRateRow(qint64 speedIndex)
{
    for (int rate = 0; rate <= 5; ++rate)
        if (ztower::ZTower::zTowerToSerialBaudRate(rate) == speedIndex)
            return rate;
    return -1;
}

QString BitRateText(qint64 speedIndex)
{
    const int row = BitRateRow(speedIndex);
    const QString digits = row < 0 ? QString() : ztower::ZTower::BaudRateAsString(row);
    return digits + QStringLiteral(" bps, 8-N-1");
}

WaveformCheck CheckWaveform(const QString& high, const QString& low, const QString& cycles)
{
    WaveformCheck check;
    check.High = NumberIn(high, 0, 2000000000);
    check.Low = NumberIn(low, 0, 2000000000);
    check.Cycles = NumberIn(cycles, 0, 65535);
    check.Set = check.High && check.Low && check.Cycles && !(NumberOf(high) == 0 && NumberOf(low) == 0);
    return check;
}

std::vector<std::pair<QString, QString>> WaveformRows(const ztower::WaveformData& data)
{
    if (data.ResponseCode == ztower::ZTower::NoWaveformFound)
        return {{QStringLiteral("No current waveform"), QString()}};
    return {{QStringLiteral("Owner"), data.OwnerIDAsString()},
            {QStringLiteral("High"), ztower::ZTower::SecToTime(data.HiSec)},
            {QStringLiteral("Low"), ztower::ZTower::SecToTime(data.LoSec)},
            {QStringLiteral("Wave Cycles"), Grouped(data.WaveCycles)},
            {QStringLiteral("Final Value"), QString::number(data.FinalLevel)},
            {QStringLiteral("Active"), data.Active != 0 ? QStringLiteral("Yes") : QStringLiteral("No")},
            {QStringLiteral("Cycle Count"), Grouped(data.Count)}};
}

double RawToUnits(int unitsRow, quint16 raw)
{
    switch (unitsRow) {
    case 0: return raw;
    case 1: return raw / kFullScale;
    case 2: return raw / kFullScale * 3.3;
    default: return 0;
    }
}

quint16 UnitsToRaw(int unitsRow, double value)
{
    double raw = 0;
    switch (unitsRow) {
    case 0: raw = std::trunc(value); break;
    case 1: raw = std::round(kFullScale * value); break;
    case 2: raw = std::round(kFullScale * value / 3.3); break;
    default: return 0;
    }
    // Outside the 16-bit count the editor's check refuses the bound anyway; keep the count in range.
    return static_cast<quint16>(std::clamp(raw, 0.0, 65535.0));
}

int BoundDecimals(int unitsRow)
{
    return unitsRow == 0 ? 0 : 3;
}

double RangeMax(int unitsRow)
{
    switch (unitsRow) {
    case 0: return kFullScale;
    case 1: return 1;
    default: return 3.3;
    }
}

QStringList RestartRows()
{
    return {QStringLiteral("Will not restart"), QStringLiteral("After entering+leaving range, NOT after reset"),
            QStringLiteral("After entering+leaving range, AND after reset")};
}

QString RestartText(quint64 restart)
{
    const QStringList rows = RestartRows();
    return restart < static_cast<quint64>(rows.size()) ? rows.at(static_cast<int>(restart)) : QStringLiteral("Unknown");
}

LevelWatchCheck CheckLevelWatch(const QString& greaterThan, const QString& lessThan, double rangeMax,
                                const QString& minTrue, const QString& minFalse, const QString& high,
                                const QString& low, const QString& cycles, int doutRow)
{
    LevelWatchCheck check;
    check.GreaterThan = NumberIn(greaterThan, 0, rangeMax);
    check.LessThan = NumberIn(lessThan, 0, rangeMax);
    bool ok = check.GreaterThan && check.LessThan;
    if (ok && NumberOf(greaterThan) == 0 && NumberOf(lessThan) == 0)
        ok = check.GreaterThan = check.LessThan = false;
    check.MinTrue = NumberIn(minTrue, 0, 65535);
    check.MinFalse = NumberIn(minFalse, 0, 65535);
    check.High = NumberIn(high, 0, 65534);
    check.Low = NumberIn(low, 0, 65534);
    ok = ok && check.MinTrue && check.MinFalse && check.High && check.Low;
    if (ok && NumberOf(high) == 0 && NumberOf(low) == 0)
        ok = check.High = check.Low = false;
    check.Cycles = NumberIn(cycles, 0, 65534);
    // Without a chosen output row there is no output number to send.
    check.Set = ok && check.Cycles && doutRow >= 0;
    return check;
}

std::vector<std::pair<QString, QString>> LevelWatchRows(const ztower::PinCommand& reply)
{
    if (reply.responseCode() == ztower::ZTower::NoWatchFound)
        return {{QString(), QStringLiteral("No watch found")}};
    const quint64 above = reply.Value("GreaterThan"), below = reply.Value("LessThan");
    const quint64 current = reply.Value("AICurrentValue");
    const QString between = QStringLiteral(" < Ain < ");
    auto vdd = [](quint64 raw) { return ThreeDecimals(raw / kFullScale); };
    auto volts = [](quint64 raw) { return ThreeDecimals(raw / kFullScale * 3.3); };
    using ztower::ZTower::SecToTime;
    return {{QStringLiteral("Range (raw)"), QString::number(above) + between + QString::number(below)},
            {QStringLiteral("Range (Vdd)"), vdd(above) + between + vdd(below)},
            {QStringLiteral("Range (3.3V)"), volts(above) + QStringLiteral("V") + between + volts(below) + QStringLiteral("V")},
            {QStringLiteral("Restart"), RestartText(reply.Value("Restart"))},
            {QStringLiteral("Dout Pin"), QString::number(reply.Value("DOPin") + 1)},
            {QStringLiteral("Min TRUE"), SecToTime(reply.Value("MinTrueSec"))},
            {QStringLiteral("Min FALSE"), SecToTime(reply.Value("MinFalseSec"))},
            {QStringLiteral("High"), SecToTime(reply.Value("HiSec"))},
            {QStringLiteral("Low"), SecToTime(reply.Value("LoSec"))},
            {QStringLiteral("Cycles"), Grouped(reply.Value("WaveCycles"))},
            {QStringLiteral("Initial Level"), QString::number(reply.Value("InitialLevel"))},
            {QStringLiteral("Interim Level"), QString::number(reply.Value("InterimLevel"))},
            {QStringLiteral("Final Level"), QString::number(reply.Value("FinalLevel"))},
            {QStringLiteral("Ain level (raw)"), QString::number(current)},
            {QStringLiteral("Ain level (Vdd)"), vdd(current)},
            {QStringLiteral("Ain level (3.3V)"), volts(current) + QStringLiteral("V")},
            {QStringLiteral("Hit Count"), Grouped(reply.Value("HitCount"))}};
}

QString WatchMark(const ztower::PinCommand& reply)
{
    if (reply.responseCode() == ztower::ZTower::NoWatchFound)
        return {};
    return QString::fromUtf8("\u2714\uFE0E ") + QString::number(reply.Value("DOPin") + 1);
}

QString RatioText(double value)
{
    return ThreeDecimals(value);
}

QString NumberedPin(qint64 index, const QString& name)
{
    return QString::number(index + 1) + QStringLiteral(" (") + name + QStringLiteral(")");
}

QString PinTitle(const QString& key)
{
    QString title = key;
    const qsizetype input = title.indexOf(QStringLiteral(" Input "));
    if (input >= 0)
        title.replace(input, 7, QStringLiteral(" In "));
    const qsizetype output = title.indexOf(QStringLiteral(" Output "));
    if (output >= 0)
        title.replace(output, 8, QStringLiteral(" Out "));
    return title;
}

std::pair<double, bool> MultiplierFrom(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return {value, ok && std::isfinite(value) && value > 0};
}

std::pair<double, bool> OffsetFrom(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return {value, ok && std::isfinite(value)};
}

std::pair<QString, QString> ComputedCells(const ztower::Substitution& entry)
{
    if (entry.showRaw)
        return {QStringLiteral("n/a"), QStringLiteral("n/a")};
    return {core::StringUtils::DoubleToString(entry.scale(0), -1, false),
            core::StringUtils::DoubleToString(entry.scale(1), -1, false)};
}

}  // namespace lumo::ui::meterinfo::ZTowerPanelRules
