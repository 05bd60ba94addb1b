#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace lumo::platform {

// A window of `size` in the middle of `available`, its top left corner kept inside.
QRect CenteredRect(const QSize& size, const QRect& available);
// The window goes to the middle of the main screen's usable area (its frame, once it has one).
// Callers centre a window when it opens for the first time. Main thread.
void CenterOnMainScreen(QWidget& window);

}  // namespace lumo::platform
