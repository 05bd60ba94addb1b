/*
 * Converts between values, positions and pixels for one chart axis. ValueToPixel goes through
 * PixelMap, so single and bulk conversions agree.
 */
#include "ui/controls/DashboardAxis.h"

#include <QRandomGenerator>

namespace lumo::ui::controls {

namespace {
QString RandomHex()
{
    // The system generator is the operating system's cryptographic source.
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}
} // namespace

DashboardAxis::DashboardAxis(bool reverse) : Reverse(reverse), mAxisID(RandomHex()) {}

double DashboardAxis::PositionOfValue(double value) const
{
    // With a range of 0 to 100, the value 25 gives 0.25, or 0.75 when reversed.
    const double p = (value - Min) / (Max - Min);
    return Reverse ? 1 - p : p;
}

double DashboardAxis::ValueAtPosition(double position) const
{
    return Min + Range() * position;
}

qint64 DashboardAxis::ValueToPixel(double value, const QRect& rect, bool vertical) const
{
    return PixelMap(*this, rect, vertical)(value);
}

double DashboardAxis::PixelToValue(double pixel, const QRect& rect, bool vertical) const
{
    // The pixel is a coordinate in the rectangle's own space, so its start is subtracted, whereas
    // ValueToPixel returns an offset without it.
    const double start = vertical ? rect.top() : rect.left();
    const double span = vertical ? rect.height() : rect.width();
    if (span == 0)
        return ValueAtPosition(0.5);
    return ValueAtPosition((pixel - start) / span);
}

} // namespace lumo::ui::controls
