#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace lumo::platform {

// Geometry without a window: rectangles in global screen coordinates (a frame, or a window's
// content), `available` a screen's usable area.

// A window of `size` in the middle of `available`, its top left corner kept inside.
QRect CenteredRect(const QSize& size, const QRect& available);
// A window of `size` just right of `anchor` (left of it when the right side has no room), its top
// level with the anchor's, kept inside `available`.
QRect BesideRect(const QSize& size, const QRect& anchor, const QRect& available);
// `frame` moved up (never above the top) so that its bottom edge lies inside `available`.
QRect KeptOnScreenRect(const QRect& frame, const QRect& available);
// `start` fitted into `target`, each direction on its own: where larger than the target, put on
// the target's left (top) edge at the target's width (height) bounded by `maximum` and then by
// `minimum` (the minimum wins, so it may stick out); else moved to lie inside.
QRect FitToRect(const QRect& start, const QRect& target, const QSize& minimum, const QSize& maximum);

// The same on real windows.

// The decorations around `window` as they are, or as they will be for a window not framed yet (its
// window system's word, else those of the program's other framed windows; none when nothing tells).
// Main thread.
QMargins FrameMargins(QWidget& window);
// The same without sizing the window or making its native window: what the window system tells of
// its decorations, else those of the program's other framed windows; none when nothing tells.
// Main thread.
QMargins KnownFrameMargins(const QWidget& window);
// Puts the window's content (inside its decorations) at `content`, a place the window manager
// keeps: also where the window stands already, which would otherwise leave a window not shown
// yet to the window manager's own placing. Main thread.
void PlaceContent(QWidget& window, const QRect& content);
// Puts the window's frame (as it is, or as it will be for a window not framed yet) where `place`
// puts it, given where it is now, and its content where that leaves it inside. Main thread.
void PlaceFrame(QWidget& window, const std::function<QRect(const QRect& frame)>& place);
// The same from `content` (where the window's content was put) rather than where the window
// system tells the window is: while the window manager frames a window, that may be a passing
// place (the window's place inside its new frame). Main thread.
void PlaceFrame(QWidget& window, const QRect& content, const std::function<QRect(const QRect& frame)>& place);
// Runs `framed` once, as soon as the window manager has put its decorations around `window` (at
// once when it has them already); never for a window that gets none. A window placed before it
// shows is placed with the decorations it was thought to get: `framed` places it again in the
// ones it got. Main thread.
void WhenFramed(QWidget& window, std::function<void()> framed);
// Holds the window's content where it stands now (just placed once framed) for a short while:
// as the window manager frames a window, the window system may still tell its place from before it
// was placed again, `passing`, as where it is, and a window told so goes back where it was put
// (a few times at the most). A move anywhere else (the user's, the window manager's own) ends the
// hold, and so does the end of its while. Main thread.
void HoldAgainstPassingPlace(QWidget& window, const QPoint& passing);
// The window goes to the middle of the main screen's usable area, its frame (as it will be, for a
// window not framed yet) inside. Callers centre a window before they show it for the first time.
// Main thread.
void CenterOnMainScreen(QWidget& window);
// The window goes beside `anchor` (a control, in its own window) on the anchor's screen; without
// an anchor, to the middle of the main screen. Callers place a window when it opens. Main thread.
void PlaceBeside(QWidget& window, const QWidget* anchor);
// A modal window without a parent widget stays above the window it blocks, as a sheet stays above
// its window: the window manager is told that it belongs to that window (its transient parent),
// the program's window that has the focus as it opens, else its first shown window. Without it the
// window belongs to the program as a whole, and a click on the window it blocks raises that window
// over it. Callers tell it before the window shows. Main thread.
void KeepAboveTheBlockedWindow(QWidget& window);
// A window that grew past the bottom of its screen's usable area moves up so that its lower edge,
// where its buttons are, shows again. Main thread.
void KeepOnScreen(QWidget& window);

}  // namespace lumo::platform
