#pragma once

#include "ui/meterinfo/SocketEvent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <utility>

namespace lumo::ztower {
class PinCommand;
class Substitution;
struct WaveformData;
}  // namespace lumo::ztower

// The rules of the zTower panels of the meter settings window, kept apart from the widgets:
// what a command result means to the user, the texts of the device's status, clock, bit rate,
// waveforms and level watches, the checks of the editors and the unit conversions. Pure
// functions; any thread.
namespace lumo::ui::meterinfo::ZTowerPanelRules {

// ---- command results
// The result a protocol's Error hands to a panel's result handler: the outcome by the protocol's
// error kind (1 Timeout, 2 SocketError, any other Error), with the error number and message.
SocketEvent FailureRecord(const QString& source, qint64 errorKind, qint64 number, const QString& message);
// The message a failure shows: the response code's text for an Error (low 8 bits of the number),
// the fixed texts for a Timeout and a SocketError; empty for a Success.
QString FailureMessage(SocketEvent::Outcome outcome, qint64 number);

// ---- number fields
// A plain decimal number (optional sign and point) between the bounds, both included; an empty
// text is no number.
bool NumberIn(const QString& text, double least, double most);
// The number a field's text reads as (0 for none).
double NumberOf(const QString& text);

// ---- device status, clock and bit rate
QString StatusText(quint64 serialNumber, quint16 deviceInfo, quint16 firmwareVersion, quint64 lifetimeMs,
                   const QByteArray& chipId);
// "2024-03-05 14:22:08 (-2 sec from local)": the device's wall time and its difference from now.
QString ClockText(const QDateTime& device, const QDateTime& now);
// "Currently: Subtract 5 × 30.517578125 ns every 10 seconds".
QString AdjustmentText(quint8 period, qint8 amount);
// The bytes of an adjustment write from the fields' values and the sign row (0 adds).
std::pair<quint8, qint8> AdjustmentBytes(qint64 periodSeconds, qint64 amount, int signRow);
// The six serial rate codes (8, 10, 12, 13, 14, 15) in the order of the rate rows.
QStringList BitRateRows();
// The row of a serial rate code; -1 for a code that names no zTower rate.
int BitRateRow(qint64 speedIndex);
// "9600 bps, 8-N-1"; " bps, 8-N-1" for an unknown code.
QString BitRateText(qint64 speedIndex);

// ---- digital outputs
struct WaveformCheck {
    bool High = false, Low = false, Cycles = false;
    bool Set = false;  // all valid and not both times 0
};
WaveformCheck CheckWaveform(const QString& high, const QString& low, const QString& cycles);
// The "Current Waveform" rows (parameter, value) of a read waveform.
std::vector<std::pair<QString, QString>> WaveformRows(const ztower::WaveformData& data);

// ---- analog inputs
constexpr double kFullScale = 4095.0;
// Units rows: 0 raw, 1 fraction of Vdd, 2 volts at 3.3 V; any other row converts to 0.
double RawToUnits(int unitsRow, quint16 raw);
quint16 UnitsToRaw(int unitsRow, double value);
// The largest bound a units row accepts: 4095, 1 or 3.3.
double RangeMax(int unitsRow);
// The decimals a bound may be typed with in a units row: none in raw counts, three in "Vdd" and
// "3.3V" (a fraction of the supply and volts need them).
int BoundDecimals(int unitsRow);
QString RestartText(quint64 restart);
QStringList RestartRows();
struct LevelWatchCheck {
    bool GreaterThan = false, LessThan = false, MinTrue = false, MinFalse = false;
    bool High = false, Low = false, Cycles = false;
    bool Set = false;  // every field valid, a range and a waveform time, and an output row chosen
};
LevelWatchCheck CheckLevelWatch(const QString& greaterThan, const QString& lessThan, double rangeMax,
                                const QString& minTrue, const QString& minFalse, const QString& high,
                                const QString& low, const QString& cycles, int doutRow);
// The settings rows (parameter, value) of an analog level-watch reply; one row "No watch found"
// for a reply with response code 145.
std::vector<std::pair<QString, QString>> LevelWatchRows(const ztower::PinCommand& reply);
// The "Watch" cell of an input: empty without a watch, else "✔︎ " and the output number.
QString WatchMark(const ztower::PinCommand& reply);
// The "w.r.t." cells and the "Scaled" cell of one analog value.
QString RatioText(double value);

// ---- pin names
// "3 (Pump)": a pin (0-based `index`) as the panels' pin labels and Dout menus number it.
QString NumberedPin(qint64 index, const QString& name);
// A key's title in the pin lists: the first " Input " becomes " In ", the first " Output " " Out ".
QString PinTitle(const QString& key);
// A multiplier text: a number greater than 0 (second false: refused).
std::pair<double, bool> MultiplierFrom(const QString& text);
std::pair<double, bool> OffsetFrom(const QString& text);
// The "For 0V" and "For Vdd" cells of an analog entry ("n/a" when it shows raw values).
std::pair<QString, QString> ComputedCells(const ztower::Substitution& entry);

}  // namespace lumo::ui::meterinfo::ZTowerPanelRules
