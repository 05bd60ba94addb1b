#include "platform/gui/WindowPlacement.h"

#include "platform/MainThread.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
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

QRect KeptOnScreenRect(const QRect& frame, const QRect& available)
{
    QRect kept = frame;
    if (kept.bottom() > available.bottom())
        kept.moveBottom(available.bottom());
    if (kept.top() < available.top())
        kept.moveTop(available.top());
    return kept;
}

QRect FitToRect(const QRect& start, const QRect& target, const QSize& minimum, const QSize& maximum)
{
    const auto fit = [](int& position, int& size, int targetPosition, int targetSize, int minimumSize,
                        int maximumSize) {
        if (targetSize < size) {
            position = targetPosition;
            size = std::max(std::min(targetSize, maximumSize), minimumSize);
        } else if (targetPosition + targetSize < position + size) {
            position -= (position + size) - (targetPosition + targetSize);
        } else if (position < targetPosition) {
            position = targetPosition;
        }
    };
    int left = start.left(), width = start.width(), top = start.top(), height = start.height();
    fit(left, width, target.left(), target.width(), minimum.width(), maximum.width());
    fit(top, height, target.top(), target.height(), minimum.height(), maximum.height());
    return QRect(left, top, width, height);
}

namespace {
// The decorations the window system knows `handle` to have: none until the window manager has
// framed it, and none while what it tells is half made (a frame not yet sized around the content).
QMargins KnownMargins(const QWindow* handle)
{
    if (!handle)
        return {};
    const QMargins margins = handle->frameMargins();
    const bool whole =
        margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 && margins.bottom() >= 0;
    return whole ? margins : QMargins();
}
} // namespace

QMargins FrameMargins(QWidget& window)
{
    // Sized as showing it would size it: its layout's constraint, else its size hint.
    if (!window.isVisible()) {
        if (QLayout* layout = window.layout())
            layout->activate();
        if (!window.testAttribute(Qt::WA_Resized))
            window.adjustSize();
    }
    // Its own, once framed; a window system that knows its decorations before the window shows
    // tells them too.
    window.winId();
    return KnownFrameMargins(window);
}

QMargins KnownFrameMargins(const QWidget& window)
{
    if (const QMargins own = KnownMargins(window.windowHandle()); !own.isNull())
        return own;
    // Else those of the program's other windows on the screen (framed and shown).
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || !other->isVisible() ||
            other->windowFlags().testFlag(Qt::FramelessWindowHint) || !other->windowHandle() ||
            !other->windowHandle()->isExposed())
            continue;
        if (const QMargins decorations = KnownMargins(other->windowHandle()); !decorations.isNull())
            return decorations;
    }
    return {};
}

void PlaceContent(QWidget& window, const QRect& content)
{
    window.setGeometry(content);
    // A window whose native window exists and that was never moved asks for no place of its own
    // (the window manager chooses one as it shows it) until its window is given one.
    if (QWindow* handle = window.windowHandle())
        handle->setGeometry(content);
}

void PlaceFrame(QWidget& window, const std::function<QRect(const QRect& frame)>& place)
{
    const QMargins margins = FrameMargins(window); // sizes the window first
    PlaceContent(window, place(window.geometry().marginsAdded(margins)).marginsRemoved(margins));
}

void PlaceFrame(QWidget& window, const QRect& content, const std::function<QRect(const QRect& frame)>& place)
{
    const QMargins margins = FrameMargins(window);
    PlaceContent(window, place(content.marginsAdded(margins)).marginsRemoved(margins));
}

namespace {
// Watches a window's native window for the decorations the window manager puts around it, and
// runs its function once they are there. A child of the widget: it goes with the window.
class FramedWatch final : public QObject {
public:
    FramedWatch(QWidget& window, std::function<void()> framed) : QObject(&window), mFramed(std::move(framed))
    {
        window.winId();
        QWindow* handle = window.windowHandle();
        if (!handle)
            return;
        handle->installEventFilter(this);
        if (handle->isExposed())
            Check(handle);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window manager frames a window before it shows it: what the window system tells of
        // its decorations before that (as the frame is made) may be half made.
        if (event->type() == QEvent::Expose)
            Check(qobject_cast<QWindow*>(watched));
        return false;
    }

private:
    void Check(QWindow* handle)
    {
        if (mDone || KnownMargins(handle).isNull())
            return;
        mDone = true;
        handle->removeEventFilter(this);
        // Run from the event loop, outside the window system's event that told of the frame.
        MainThread::Post(
            [this] {
                const std::function<void()> framed = std::move(mFramed);
                deleteLater();
                framed();
            },
            this);
    }

    std::function<void()> mFramed;
    bool mDone = false;
};

// Runs its function once, as the window next shows: after the window's own handlers of its
// showing (which may size it anew, as a message box does), before the window system maps it. A
// child of the window: it goes with it.
class ShowWatch final : public QObject {
public:
    ShowWatch(QWidget& window, const QString& name, std::function<void()> shown)
        : QObject(&window), mShown(std::move(shown))
    {
        setObjectName(name);
        window.winId();
        if (QWindow* handle = window.windowHandle())
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            const std::function<void()> shown = std::move(mShown);
            deleteLater();
            shown();
        }
        return false;
    }

private:
    std::function<void()> mShown;
};

// Puts the window back where it stood when the watch began whenever the window system tells it is
// at the passing place, until it is told anywhere else, has been put back a few times, or its
// while is over. A child of the window: it goes with it.
class PassingPlaceHold final : public QObject {
public:
    PassingPlaceHold(QWidget& window, const QPoint& passing)
        : QObject(&window), mWindow(window), mWanted(window.geometry()), mPassing(passing)
    {
        window.installEventFilter(this);
        QTimer::singleShot(kHoldMilliseconds, this, [this] { End(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &mWindow || event->type() != QEvent::Move || mEnded)
            return false;
        const QPoint now = mWindow.geometry().topLeft();
        if (now == mWanted.topLeft())
            return false;
        if (now != mPassing || mPutBack >= kMostPutBacks) {
            End();
            return false;
        }
        ++mPutBack;
        // From the event loop, outside the window system's event that told the passing place.
        MainThread::Post([this] { PlaceContent(mWindow, mWanted); }, this);
        return false;
    }

private:
    static constexpr int kHoldMilliseconds = 2000;
    static constexpr int kMostPutBacks = 3;

    void End()
    {
        if (mEnded)
            return;
        mEnded = true;
        mWindow.removeEventFilter(this);
        deleteLater();
    }

    QWidget& mWindow;
    const QRect mWanted;
    const QPoint mPassing;
    int mPutBack = 0;
    bool mEnded = false;
};

void Centre(QWidget& window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        PlaceFrame(window, [&](const QRect& frame) {
            return CenteredRect(frame.size(), screen->availableGeometry());
        });
}
} // namespace

void WhenFramed(QWidget& window, std::function<void()> framed)
{
    new FramedWatch(window, std::move(framed));
}

void HoldAgainstPassingPlace(QWidget& window, const QPoint& passing)
{
    if (window.geometry().topLeft() != passing)
        new PassingPlaceHold(window, passing);
}

void CenterOnMainScreen(QWidget& window)
{
    Centre(window);
    // A window not shown yet is centred again as it shows, before it is mapped (a place given
    // after that raced with the window manager's own), with the size it shows with: its layout
    // and its menu bar may size it anew then.
    static const QString watchName = QStringLiteral("CentredAsItShows");
    if (!window.isVisible() && !window.findChild<QObject*>(watchName, Qt::FindDirectChildrenOnly))
        new ShowWatch(window, watchName, [&window] { Centre(window); });
}

void PlaceBeside(QWidget& window, const QWidget* anchor)
{
    const QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!anchor || !screen) {
        CenterOnMainScreen(window);
        return;
    }
    const QRect spot(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    PlaceFrame(window, [&](const QRect& frame) {
        return BesideRect(frame.size(), spot, screen->availableGeometry());
    });
}

void KeepAboveTheBlockedWindow(QWidget& window)
{
    if (window.parentWidget())
        return; // a sheet or a box over a window belongs to it already
    window.winId();
    QWindow* handle = window.windowHandle();
    if (!handle)
        return;
    // A window that belongs to this one (its sheet, kept from an earlier showing) is none it blocks.
    const auto usable = [handle](QWindow* other) {
        if (!other || !other->isVisible() || other->type() == Qt::Popup || other->type() == Qt::ToolTip)
            return false;
        for (const QWindow* owner = other; owner; owner = owner->transientParent())
            if (owner == handle)
                return false;
        return true;
    };
    QWindow* blocked = QGuiApplication::focusWindow();
    if (!usable(blocked)) {
        blocked = nullptr;
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other != &window && other->windowType() == Qt::Window && usable(other->windowHandle())) {
                blocked = other->windowHandle();
                break;
            }
    }
    if (blocked)
        handle->setTransientParent(blocked);
}

void KeepOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QWindow* handle = window.windowHandle();
    if (!screen || !window.isVisible() || !handle)
        return;
    // The size the window is growing to: a window system may apply a resize later than asked. The
    // window moves, its size stays as asked.
    const QMargins margins = FrameMargins(window);
    const QRect frame = QRect(window.geometry().topLeft(), window.size().expandedTo(window.minimumSize()))
                            .marginsAdded(margins);
    const QRect kept = KeptOnScreenRect(frame, screen->availableGeometry());
    if (kept.topLeft() != frame.topLeft())
        handle->setPosition(kept.marginsRemoved(margins).topLeft());
}

}  // namespace lumo::platform
