#include "ui/controls/ScreenUtilities.h"

#include "core/trace/LogTracers.h"
#include "platform/gui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace lumo::ui::controls::ScreenUtilities {

QList<ScreenArea> Screens()
{
    QList<ScreenArea> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry()});
    return screens;
}

QRect AvailableBounds(const ScreenArea& screen)
{
    return screen.available;
}

int Screen(const QRect& window, const QList<ScreenArea>& screens)
{
    int result = -1;
    qint64 best = -1;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& full = screens[i].full;
        const int left = std::max(full.left(), window.left());
        const int top = std::max(full.top(), window.top());
        const int right = std::min(full.left() + full.width(), window.left() + window.width());
        const int bottom = std::min(full.top() + full.height(), window.top() + window.height());
        if (right < left || bottom < top)
            continue;
        const qint64 area = qint64(right - left) * (bottom - top);
        if (area > best) {
            best = area;
            result = i;
        }
    }
    return result;
}

QRect FitToRect(const QRect& start, const QRect& target, const QSize& minimum, const QSize& maximum)
{
    auto& trace = core::LogTracers::WinMainGrpTrc();
    trace.Debug(QStringLiteral("ScreenUtilities.FitToRect"), QStringLiteral("Initial bds [l {0} t {1} h {2} w {3}]"),
                start.left(), start.top(), start.height(), start.width());
    const QRect b = platform::FitToRect(start, target, minimum, maximum);
    trace.Debug(QStringLiteral("ScreenUtilities.FitToRect"), QStringLiteral("Final bds [l {0} t {1} h {2} w {3}]"),
                b.left(), b.top(), b.height(), b.width());
    return b;
}

QRect FitToScreen(const QRect& window, const QRect& start, int index, const QList<ScreenArea>& screens,
                  const QSize& minimum, const QSize& maximum)
{
    if (screens.isEmpty())
        return start;
    if (index < 0 || index >= screens.size())
        index = std::max(Screen(window, screens), 0);
    return FitToRect(start, AvailableBounds(screens[index]), minimum, maximum);
}

int Screen(const QWidget& window)
{
    return Screen(window.geometry(), Screens());
}

namespace {
// `frame` (around the content at `content`) fitted to screen `index`, within the window's least and
// largest sizes with the decorations.
QRect FittedFrame(const QWidget& window, const QRect& content, const QRect& frame, int index)
{
    const QSize decorations = frame.size() - content.size();
    const QSize most = window.maximumSize().boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) - decorations);
    return FitToScreen(content, frame, index, Screens(), window.minimumSize() + decorations, most + decorations);
}
}  // namespace

void FitToScreen(QWidget& window, int index)
{
    // The frame as it is, or as it will be once the window manager has framed the window (a
    // window not framed yet has no title bar of its own to keep on the screen); the content goes
    // where it lies inside the fitted frame. A window not framed yet is fitted again once it is
    // (platform::WhenFramed).
    platform::PlaceFrame(window, [&](const QRect& frame) { return FittedFrame(window, window.geometry(), frame, index); });
}

void FitToScreen(QWidget& window, const QRect& content, int index)
{
    platform::PlaceFrame(window, content, [&](const QRect& frame) { return FittedFrame(window, content, frame, index); });
}

QSize FittedDesignSize(QWidget& window, const QSize& design, const QRect& available, QScrollArea* scrolling)
{
    // The decorations as the window manager will draw them (none known: the window alone).
    const QMargins frame = platform::FrameMargins(window);
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    const bool cut = room.height() < design.height();
    if (!scrolling)
        return {design.width(), cut ? std::max(room.height(), 0) : design.height()};
    scrolling->setVerticalScrollBarPolicy(cut ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int wide = design.width() + (cut ? scrolling->verticalScrollBar()->sizeHint().width() : 0);
    // Narrower too where the area is narrower than that: the scrolled part also scrolls across.
    const bool narrow = room.width() < wide;
    scrolling->setHorizontalScrollBarPolicy(narrow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    return {narrow ? std::max(room.width(), 0) : wide, cut ? std::max(room.height(), 0) : design.height()};
}

QRect MainScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

}  // namespace lumo::ui::controls::ScreenUtilities
