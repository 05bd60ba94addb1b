#include "ui/controls/DashboardAxis.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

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

constexpr double kPixelBound = 1e9;
} // namespace

DashboardAxis::DashboardAxis(bool reverse) : Reverse(reverse), mAxisID(RandomHex()) {}

double DashboardAxis::PositionOfValue(double value) const
{
    const double p = (value - Min) / (Max - Min);
    return Reverse ? 1 - p : p;
}

double DashboardAxis::ValueAtPosition(double position) const
{
    return Min + Range() * position;
}

qint64 DashboardAxis::ValueToPixel(double value, const QRect& rect, bool vertical) const
{
    const double size = vertical ? rect.height() : rect.width();
    const double pixel = size * PositionOfValue(value);
    if (!std::isfinite(pixel))
        return qint64(std::round(size / 2));
    return qint64(std::round(std::clamp(pixel, -kPixelBound, kPixelBound)));
}

double DashboardAxis::PixelToValue(double pixel, const QRect& rect, bool vertical) const
{
    const double start = vertical ? rect.top() : rect.left();
    const double span = vertical ? rect.height() : rect.width();
    if (span == 0)
        return ValueAtPosition(0.5);
    return ValueAtPosition((pixel - start) / span);
}

} // namespace lumo::ui::controls
