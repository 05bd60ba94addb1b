#pragma once

#include <QtGlobal>

#include <optional>

class QPainter;

namespace lumo::ui::controls::RizoroKit {

// Device pixels per point of a drawing context (the device pixel ratio of what it paints on; 1.0
// where there is none).
float ScalingFactor(const QPainter& painter);
// The cap height of the context's current font; 0.8 x its ascent where the font library has none.
float CapHeight(const QPainter& painter);
// The toolkit has no full-keyboard-access setting of its own: always true.
bool FullKeyboardAccessEnabled();

// What the windowing system reports of a wheel event beyond the framework's coarse steps: the
// scrolling deltas (pixels when precise, else lines, positive towards the top and the left) and
// the scroll phases.
struct SystemScroll {
    double DeltaX = 0;
    double DeltaY = 0;
    bool Precise = false;
    qint64 Phase = 0;
    qint64 MomentumPhase = 0;
};

// One wheel event in pixels: coarse steps times the line height, or the system's deltas when it
// has them (precise deltas count one for one, line deltas times the line height), with the sign
// of the framework's coarse steps (positive towards the bottom and the right).
class ScrollEvent final {
public:
    ScrollEvent(qint64 lineHeight, qint64 deltaX, qint64 deltaY,
                const std::optional<SystemScroll>& system = std::nullopt);

    qint64 LineHeight() const { return mLineHeight; }
    qint64 MomentumPhase() const { return mMomentumPhase; }
    qint64 Phase() const { return mPhase; }
    qint64 ScrollX() const { return mHorizontalAmount; }
    qint64 ScrollY() const { return mVerticalAmount; }

private:
    qint64 mHorizontalAmount = 0;
    qint64 mLineHeight = 0;
    qint64 mMomentumPhase = 0;
    qint64 mPhase = 0;
    qint64 mVerticalAmount = 0;
};

} // namespace lumo::ui::controls::RizoroKit
