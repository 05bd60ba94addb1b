/*
 * Derives darker and lighter colours by scaling the HSV value while hue and saturation stay, and
 * defines the non-template parts of the file name and sorting helpers.
 */
#include "core/util/ControlHelpers.h"

#include <algorithm>
#include <cmath>

namespace lumo::core {

QStringList GlobalMethods::GetInvalidFileNameCharacters()
{
    return {QStringLiteral(":")};
}

SortModule::Sortable::~Sortable() = default;

namespace {
QColor Shade(const QColor& color, double value, double transparency)
{
    // Truncated before it is subtracted, so 0.5 gives 127 and an alpha of 128; a negative
    // transparency ends at 255 through the clamp below.
    const double transparencyByte = std::trunc(std::min(255.0, 255.0 * transparency));
    QColor hsv = color.toHsv();
    float hue = 0, saturation = 0, ignored = 0, alpha = 0;
    hsv.getHsvF(&hue, &saturation, &ignored, &alpha);
    QColor result = QColor::fromHsvF(hue, saturation, float(std::clamp(value, 0.0, 1.0)));
    result.setAlpha(std::clamp(255 - int(transparencyByte), 0, 255));
    return result.toRgb();
}

double ValueOf(const QColor& color)
{
    float hue = 0, saturation = 0, value = 0, alpha = 0;
    color.toHsv().getHsvF(&hue, &saturation, &value, &alpha);
    return value;
}
}  // namespace

QColor Colors::DarkerColor(const QColor& color, double percentage, double transparency)
{
    // A value of 0.8 darkened by 25 becomes 0.6; above 100 percent the product is negative and
    // Shade clamps it to black.
    return Shade(color, ValueOf(color) * 0.01 * (100.0 - percentage), transparency);
}

QColor Colors::LighterColor(const QColor& color, double percentage, double transparency)
{
    return Shade(color, std::min(1.0, ValueOf(color) * (1.0 + percentage * 0.01)), transparency);
}

}  // namespace lumo::core
