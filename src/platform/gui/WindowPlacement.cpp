#include "platform/gui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace lumo::platform {

QRect CenteredRect(const QSize& size, const QRect& available)
{
    QRect place(QPoint(), size);
    place.moveCenter(available.center());
    place.moveTop(std::max(place.top(), available.top()));
    place.moveLeft(std::max(place.left(), available.left()));
    return place;
}

void CenterOnMainScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window's position is its frame's.
    window.move(CenteredRect(window.frameGeometry().size(), screen->availableGeometry()).topLeft());
}

QRect BesideRect(const QSize& size, const QRect& anchor, const QRect& available)
{
    constexpr int gap = 8;
    QRect place(QPoint(anchor.x() + anchor.width() + gap, anchor.y()), size);
    if (place.x() + place.width() > available.x() + available.width())
        place.moveLeft(anchor.x() - gap - size.width());
    place.moveLeft(std::clamp(place.left(), available.left(),
                              std::max(available.left(), available.x() + available.width() - size.width())));
    place.moveTop(std::clamp(place.top(), available.top(),
                             std::max(available.top(), available.y() + available.height() - size.height())));
    return place;
}

void PlaceBeside(QWidget& window, const QWidget* anchor)
{
    const QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!anchor || !screen) {
        CenterOnMainScreen(window);
        return;
    }
    const QRect spot(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    window.move(BesideRect(window.frameGeometry().size(), spot, screen->availableGeometry()).topLeft());
}

QRect KeptOnScreenRect(const QRect& frame, const QRect& available)
{
    QRect kept = frame;
    if (kept.bottom() > available.bottom())
        kept.moveBottom(available.bottom());
    if (kept.top() < available.top())
        kept.moveTop(available.top());
    return kept;
}

void KeepOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen || !window.isVisible())
        return;
    // The size the window is growing to: a window system may apply a resize later than asked.
    const QSize decorations = window.frameGeometry().size() - window.geometry().size();
    const QRect frame(window.frameGeometry().topLeft(),
                      window.size().expandedTo(window.minimumSize()) + decorations);
    const QRect kept = KeptOnScreenRect(frame, screen->availableGeometry());
    if (kept.topLeft() != frame.topLeft())
        window.move(kept.topLeft());
}

}  // namespace lumo::platform
