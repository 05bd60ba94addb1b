#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace lumo::platform {

// A window of `size` in the middle of `available`, its top left corner kept inside.
QRect CenteredRect(const QSize& size, const QRect& available);
// The decorations around `window` as they are, or as they will be for a window not framed yet (its
// window system's word, else those of the program's other framed windows; none when nothing tells).
// Main thread.
QMargins FrameMargins(QWidget& window);
// Puts the window's frame (not its content) at `frameTopLeft`, also before the window manager has
// framed it. Main thread.
void MoveFrame(QWidget& window, const QPoint& frameTopLeft);
// The window goes to the middle of the main screen's usable area, its frame (as it will be, for a
// window not framed yet) inside. Callers centre a window before they show it for the first time.
// Main thread.
void CenterOnMainScreen(QWidget& window);
// A window of `size` just right of `anchor` (left of it when the right side has no room), its top
// level with the anchor's, kept inside `available`.
QRect BesideRect(const QSize& size, const QRect& anchor, const QRect& available);
// The window goes beside `anchor` (a control, in its own window) on the anchor's screen; without
// an anchor, to the middle of the main screen. Callers place a window when it opens. Main thread.
void PlaceBeside(QWidget& window, const QWidget* anchor);
// `frame` moved up (never above the top) so that its bottom edge lies inside `available`.
QRect KeptOnScreenRect(const QRect& frame, const QRect& available);
// A window that grew past the bottom of its screen's usable area moves up so that its lower edge,
// where its buttons are, shows again. Main thread.
void KeepOnScreen(QWidget& window);

}  // namespace lumo::platform
