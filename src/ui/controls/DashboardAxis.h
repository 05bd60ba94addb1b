#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>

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

    // ValueToPixel for one axis and rectangle, taken once for many values: the same arithmetic,
    // pixel for pixel, inline. Holds a copy of the range: an axis changed after it is not seen.
    class PixelMap final {
    public:
        PixelMap(const DashboardAxis& axis, const QRect& rect, bool vertical)
            : mMin(axis.Min), mRange(axis.Max - axis.Min), mReverse(axis.Reverse),
              mSize(vertical ? rect.height() : rect.width()), mMiddle(RoundHalfAway(mSize / 2))
        {
        }
        qint64 operator()(double value) const
        {
            const double p = (value - mMin) / mRange;
            const double pixel = mSize * (mReverse ? 1 - p : p);
            if (!std::isfinite(pixel))
                return mMiddle;
            return RoundHalfAway(std::min(std::max(pixel, -kPixelBound), kPixelBound));
        }

    private:
        static constexpr double kPixelBound = 1e9;
        // std::round without its call, for |x| below 2^52 (where the truncation is exact), and
        // without a branch on the half: a noisy curve makes it a coin toss for every point.
        static qint64 RoundHalfAway(double x)
        {
            const auto whole = qint64(x);
            const double rest = x - double(whole);
            return whole + qint64(rest >= 0.5) - qint64(rest <= -0.5);
        }

        double mMin;
        double mRange;
        bool mReverse;
        double mSize;
        qint64 mMiddle;
    };

    // The value at a pixel coordinate in the rectangle's space (Reverse not applied); the middle
    // of the range for a rectangle of zero size.
    double PixelToValue(double pixel, const QRect& rect, bool vertical) const;
    bool ValueWithin(double value) const { return Min <= value && value <= Max; }

private:
    QString mAxisID;
    qint64 mTicks = 4;
};

} // namespace lumo::ui::controls
