#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace lumo::ui::controls {

// Keeps a window on a screen: a window whose saved place lies partly or wholly off the screens is
// shrunk where it is too large and moved into the usable area of a screen. Main thread.
namespace ScreenUtilities {

// A screen's full rectangle and the part windows may use.
struct ScreenArea {
    QRect full;
    QRect available;
};

// The screens of the running system, in the platform's order.
QList<ScreenArea> Screens();
QRect AvailableBounds(const ScreenArea& screen);
// The screen that shows the largest part of `window` (-1: none); equal areas go to the lower index.
int Screen(const QRect& window, const QList<ScreenArea>& screens);
// `start` fitted into `target` (platform::FitToRect), traced before and after.
QRect FitToRect(const QRect& start, const QRect& target, const QSize& minimum, const QSize& maximum);
// Fits `start` to screen `index` (out of range: the screen the window is on, else screen 0).
QRect FitToScreen(const QRect& window, const QRect& start, int index, const QList<ScreenArea>& screens,
                  const QSize& minimum, const QSize& maximum);

// The same on a real window: its frame (as it is, or as it will be for a window not framed yet)
// fitted to a screen, and its content put where it lies in the fitted frame.
int Screen(const QWidget& window);
void FitToScreen(QWidget& window, int index = -1);
// The same from `content`, where the window's content was put (platform::PlaceFrame).
void FitToScreen(QWidget& window, const QRect& content, int index);

// The size of a window of `design` size on a screen whose usable area is `available`, with the
// frame the window manager will draw around `window`: the design size where the area holds it;
// else as tall as the area less the frame. `scrolling`, when given, scrolls where the height is cut
// (and the window is wider by its bar, so that nothing beside it is squeezed; where the area is
// narrower than that, as wide as the area less the frame, and it scrolls across too); it is the
// part above the window's buttons, which stay.
QSize FittedDesignSize(QWidget& window, const QSize& design, const QRect& available,
                       QScrollArea* scrolling = nullptr);
// The usable area of the main screen; without a screen, an area that holds any window.
QRect MainScreenArea();

}  // namespace ScreenUtilities

}  // namespace lumo::ui::controls
