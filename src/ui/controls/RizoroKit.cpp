/*
 * Reads scale and font measures from a painter and converts wheel deltas into signed pixel
 * amounts.
 */
#include "ui/controls/RizoroKit.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace lumo::ui::controls::RizoroKit {

float ScalingFactor(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    return device ? float(device->devicePixelRatioF()) : 1.0f;
}

float CapHeight(const QPainter& painter)
{
    const QFontMetricsF metrics(painter.font());
    const double cap = metrics.capHeight();
    return cap > 0 ? float(cap) : float(0.8 * metrics.ascent());
}

bool FullKeyboardAccessEnabled()
{
    return true;
}

ScrollEvent::ScrollEvent(qint64 lineHeight, qint64 deltaX, qint64 deltaY,
                         const std::optional<SystemScroll>& system)
    : mHorizontalAmount(lineHeight * deltaX), mLineHeight(lineHeight), mVerticalAmount(lineHeight * deltaY)
{
    // Without system data the coarse products from the initializer list stand and both phases stay
    // 0.
    if (!system)
        return;
    mMomentumPhase = system->MomentumPhase;
    mPhase = system->Phase;
    // With a line height of 20, a delta of 1.5 lines becomes -30 pixels, while a precise delta of
    // 7 becomes -7.
    const double m = system->Precise ? 1.0 : double(lineHeight);
    // std::round rounds halves away from zero.
    mHorizontalAmount = -qint64(std::round(system->DeltaX * m));
    mVerticalAmount = -qint64(std::round(system->DeltaY * m));
}

} // namespace lumo::ui::controls::RizoroKit
