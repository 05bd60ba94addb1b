#pragma once

#include <QColor>
#include <QRect>
#include <QString>

namespace lumo::ui::controls {

// One axis of a chart: its value range, direction, tick count and colour, and the conversions
// between a value, a position (0 at one end, 1 at the other) and a pixel along a rectangle.
// `Min` and `Max` are plain fields that nothing keeps in order. Main thread.
class DashboardAxis final {
public:
    explicit DashboardAxis(bool reverse);

    QColor ForeColor = QColor(0x80, 0x80, 0x80);
    double Max = 100.0;
    double Min = 0.0;
    bool Reverse = false;

    // 16 hexadecimal digits from 8 cryptographically random bytes, different for every axis.
    QString AxisID() const { return mAxisID; }
    qint64 Ticks() const { return mTicks; }
    void SetTicks(qint64 value) { mTicks = value < 2 ? 2 : value; }

    double Range() const { return Max - Min; }
    // (value - Min) / Range, mirrored when reversed; not clamped. Not finite when Min = Max.
    double PositionOfValue(double value) const;
    // Min + Range x position, whatever Reverse says.
    double ValueAtPosition(double position) const;
    // An offset from the rectangle's top (vertical) or left, rounded half away from zero. Where
    // the position is not finite (Min = Max, or a value that is not a number) the answer is the
    // middle of the rectangle; far values are held within +-1e9.
    qint64 ValueToPixel(double value, const QRect& rect, bool vertical) const;
    // The value at a pixel coordinate in the rectangle's space (Reverse not applied); the middle
    // of the range for a rectangle of zero size.
    double PixelToValue(double pixel, const QRect& rect, bool vertical) const;
    bool ValueWithin(double value) const { return Min <= value && value <= Max; }

private:
    QString mAxisID;
    qint64 mTicks = 4;
};

} // namespace lumo::ui::controls
