#include "platform/gui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

QMargins FrameMargins(QWidget& window)
{
    // Sized as showing it would size it: its layout's constraint, else its size hint.
    if (!window.isVisible()) {
        if (QLayout* layout = window.layout())
            layout->activate();
        if (!window.testAttribute(Qt::WA_Resized))
            window.adjustSize();
    }
    // Decorations are a frame around the content, larger than it (a frame only moved is none).
    const auto between = [](const QRect& frame, const QRect& content) {
        if (frame.size() == content.size() || !frame.contains(content))
            return QMargins();
        return QMargins(content.left() - frame.left(), content.top() - frame.top(),
                        frame.right() - content.right(), frame.bottom() - content.bottom());
    };
    const QMargins own = between(window.frameGeometry(), window.geometry());
    if (!own.isNull())
        return own;
    // A window system that knows its decorations before the window shows tells them its window.
    if (!window.isVisible()) {
        window.winId();
        if (const QWindow* handle = window.windowHandle()) {
            const QMargins margins = handle->frameMargins();
            if (!margins.isNull())
                return margins;
        }
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() || other->windowFlags().testFlag(Qt::FramelessWindowHint))
            continue;
        const QMargins decorations = between(other->frameGeometry(), other->geometry());
        if (!decorations.isNull())
            return decorations;
    }
    return own;
}

namespace {
// The size of the frame `window` has, or will have once the window manager has framed it.
QSize FrameSize(QWidget& window)
{
    const QMargins margins = FrameMargins(window); // sizes the window first
    return window.size().grownBy(margins);
}
} // namespace

void MoveFrame(QWidget& window, const QPoint& frameTopLeft)
{
    window.move(frameTopLeft);
    // Once the window exists but is not framed yet, a move places its content, and its title bar
    // would lie above that place: the frame's own place is asked of the window.
    if (QWindow* handle = window.windowHandle(); handle && window.frameGeometry() == window.geometry())
        handle->setFramePosition(frameTopLeft);
}

void CenterOnMainScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window's position is its frame's: placed before it shows, the window manager puts the
    // frame there (a place given after it shows raced with the window manager's own).
    window.move(CenteredRect(FrameSize(window), screen->availableGeometry()).topLeft());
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
    window.move(BesideRect(FrameSize(window), spot, screen->availableGeometry()).topLeft());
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
