#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace lumo::ui::main {

// The rules of the dashboard's real-time chart without a window: the rows of its four data menus,
// which rows each menu offers so that the four choices span at most two classifications (one per
// value axis), the layout of the menus, the axes' labels and ranges, and the power-factor scale.
namespace RealTimeChartRules {

// Classifications as MeterData gives them: 0 other, 1 power, 2 voltage, 3 current, 4 power factor.
qint64 Classification(const QString& key);

struct Row {
    QString Key;
    QString Title;
};
enum class MeterKind { None, ZTower, V4OrV5, Other };
// Row 0 "Off", then the meter kind's keys; a zTower's titles from `titleForKey`.
QList<Row> MenuRows(MeterKind kind, const std::function<QString(const QString&)>& titleForKey = {});

// What the four menus offer for the chosen keys (Off or empty for none).
struct Menus {
    qint64 LeftClass = 0;
    qint64 RightClass = 0;
    std::array<QList<Row>, 4> Offered;
    std::array<int, 4> Selected{0, 0, 0, 0}; // index into Offered
};
Menus SetupMenus(const QList<Row>& rows, const std::array<QString, 4>& chosen);

// The number of readings a series loads. The stored count is a JSON number, which keeps whole
// numbers exactly up to 2^53 - 1: what the reads field allows.
constexpr qint64 kMaxReadsCount = (qint64(1) << 53) - 1;
// The count typed in the reads field: its whole part, at least 2 (also for text that is not a
// number) and at most kMaxReadsCount.
qint64 ReadsCount(const QString& typed);
// A stored "NumberOfReads" as a whole number; a number beyond the 64-bit range is brought to its
// nearest end first. No lower bound: the count shows as stored until the next save.
qint64 StoredReadsCount(const QJsonValue& stored);

// Left and width of each of the four menus for a widget `width` pixels wide.
struct MenuPlace {
    int Left = 0;
    int Width = 0;
};
std::array<MenuPlace, 4> PositionMenus(int width);

// Time labels: X is wall-clock seconds from 1904-01-01 00:00:00.
double ChartSeconds(qint64 unixMilliseconds, double gmtOffsetHours);
QString TimeLabel(double seconds);
// A value label of classification c; empty when the chart's default label stands.
QString ValueLabel(qint64 classification, double value, bool legend, const QString& defaultLabel);

// The range of a value axis as the widget fixes it; `ticks` is set for the left axis only.
struct AxisRange {
    double Min = 0;
    double Max = 0;
    qint64 Ticks = 0; // 0: not changed
};
AxisRange CustomRange(bool isLeft, bool isRight, qint64 leftClass, qint64 rightClass, double min, double max);

QString FormatPowerFactorValue(double value);
double ParsePowerFactorValue(const QString& text);

} // namespace RealTimeChartRules

} // namespace lumo::ui::main
