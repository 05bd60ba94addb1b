/*
 * Turns Qt's events into the calls a custom-drawn control answers, and schedules its repaints. An
 * animation step runs from the timer through Tick to OnAnimationStep and then Invalidate, so the
 * next paint shows the new value. mInvalidated links Invalidate with paintEvent: the first sets
 * it, the second clears it. Focus settings are read when the control first shows, so TabStop and
 * AcceptFocus must be set by then.
 */
#include "ui/controls/RizoroControl.h"

#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"

#include <QApplication>
#include <QMetaMethod>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QWheelEvent>

namespace lumo::ui::controls::RizoroKit {

RizoroControl::RizoroControl(QWidget* parent) : RizoroControl(core::Clock::System(), parent) {}

RizoroControl::RizoroControl(const core::Clock& clock, QWidget* parent)
    : OpensOnce(parent), mAnimations(clock)
{
    setFocusPolicy(Qt::NoFocus);
}

RizoroControl::~RizoroControl() = default;

void RizoroControl::StartAnimation(const QString& key, double startValue, double endValue, double seconds)
{
    mAnimations.Start(key, startValue, endValue, seconds);
    // One timer serves all keys, so a second animation only adds its record.
    if (mAnimationTimer)
        return;
    mAnimationTimer = new QTimer(this);
    mAnimationTimer->setSingleShot(false);
    mAnimationTimer->setInterval(16);
    connect(mAnimationTimer, &QTimer::timeout, this, [this] { AnimationTimerAction(); });
    mAnimationTimer->start();
}

void RizoroControl::AnimationTimerAction()
{
    mAnimations.Tick([this](const QString& key, double value) { OnAnimationStep(key, value); },
                     [this] { Invalidate(true); });
    // Tested after the pass, since a step may have started another animation. This runs inside the
    // timer's own timeout signal, hence deleteLater instead of delete; the null pointer lets
    // StartAnimation create a new timer.
    if (mAnimations.IsEmpty() && mAnimationTimer) {
        mAnimationTimer->stop();
        mAnimationTimer->deleteLater();
        mAnimationTimer = nullptr;
    }
}

void RizoroControl::CancelAnimation(const QString& key, bool finish)
{
    // The timer is left alone here: its next tick finds the list empty and stops it. The record is
    // gone before the final step is reported, so a handler may start the same key again.
    const auto details = mAnimations.Cancel(key);
    if (!details || !finish)
        return;
    OnAnimationStep(key, details->EndValue);
    Invalidate(true);
}

void RizoroControl::Invalidate(bool)
{
    if (mInvalidated)
        return;
    update();
    mInvalidated = true;
}

void RizoroControl::Invalidate(int x, int y, int width, int height, bool)
{
    if (mInvalidated)
        return;
    update(x, y, width, height);
    mInvalidated = true;
}

void RizoroControl::Refresh(bool)
{
    repaint();
}

void RizoroControl::RefreshRect(int x, int y, int width, int height, bool)
{
    repaint(x, y, width, height);
}

bool RizoroControl::HasPaintHandler() const
{
    // Sees only connections to the Paint signal. A subclass that overrides OnPaint must override
    // this too, or paintEvent and Render skip its drawing.
    return isSignalConnected(QMetaMethod::fromSignal(&RizoroControl::Paint));
}

void RizoroControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The remembered size starts at 0 x 0, so the first paint of a control with any size reports
    // Resized. It comes before the drawing, and several size changes between two paints give one
    // signal.
    if (double(mLastPaintWidth) != double(width()) || double(mLastPaintHeight) != double(height())) {
        emit Resized();
        mLastPaintWidth = width();
        mLastPaintHeight = height();
    }
    if (!mEraseBackground) {
        const QWidget* holder = parentWidget();
        const QColor fill = holder && holder->autoFillBackground()
                                ? holder->palette().color(holder->backgroundRole())
                                : QApplication::palette().color(QPalette::Window);
        painter.fillRect(rect(), fill);
    }
    if (HasPaintHandler()) {
        QList<QRect> areas;
        for (const QRect& area : event->region())
            areas.append(area);
        OnPaint(painter, areas, ScalingFactor(painter), isEnabled());
    }
    // Ends the pending state, so the next Invalidate reaches update() again.
    mInvalidated = false;
}

RetinaPicture RizoroControl::Render(int width, int height)
{
    QImage normal(width, height, QImage::Format_ARGB32_Premultiplied);
    normal.fill(Qt::transparent);
    // Render(100, 40) paints 100 x 40 and 200 x 80 pixels. The painter gets no scale transform, so
    // the handler has to enlarge its drawing by the factor it is passed, here 2.0.
    QImage dense(width * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    dense.fill(Qt::transparent);
    dense.setDotsPerMeterY(normal.dotsPerMeterY() * 2);
    dense.setDotsPerMeterX(normal.dotsPerMeterX() * 2);
    if (HasPaintHandler()) {
        {
            // The inner block ends this painter, and the outer one ends the next, before
            // CreateFrom reads the images.
            QPainter painter(&normal);
            OnPaint(painter, {QRect(0, 0, width, height)}, 1.0, true);
        }
        QPainter painter(&dense);
        OnPaint(painter, {QRect(0, 0, 2 * width, 2 * height)}, 2.0, true);
    }
    return RetinaPicture::CreateFrom(normal, dense);
}

void RizoroControl::OnFirstShow()
{
    // Runs first so that its handler can still set TabStop and AcceptFocus for the policy chosen
    // below; a value it gives to EraseBackground is overwritten.
    OnOpen();
    mEraseBackground = true; // double buffering off: erasing on, and so transparent
    setAttribute(Qt::WA_NoSystemBackground, false);
    setAutoFillBackground(false);
    const bool tabStop = TabStop && AcceptFocus && FullKeyboardAccessEnabled();
    setFocusPolicy(tabStop ? Qt::StrongFocus : (AcceptFocus ? Qt::ClickFocus : Qt::NoFocus));
}

void RizoroControl::changeEvent(QEvent* event)
{
    OpensOnce::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        emit Activate();
    else
        emit Deactivate();
    Invalidate(true);
}

void RizoroControl::focusInEvent(QFocusEvent* event)
{
    OpensOnce::focusInEvent(event);
    // Set before the signal, so a handler that asks HasFocus gets the new state.
    mHasFocus = true;
    emit GotFocus();
    Invalidate(true);
}

void RizoroControl::focusOutEvent(QFocusEvent* event)
{
    OpensOnce::focusOutEvent(event);
    mHasFocus = false;
    emit LostFocus();
    Invalidate(true);
}

void RizoroControl::SetHasFocus(bool value)
{
    // Only requests a focus change: mHasFocus follows when Qt delivers the focus event, so it may
    // still hold the old value on return.
    if (value == mHasFocus)
        return;
    if (value) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* holder = parentWidget();
    if (!holder)
        throw core::NilObjectException();
    holder->setFocus(Qt::OtherFocusReason);
}

void RizoroControl::BeginFocusRing(QPainter& painter)
{
    painter.save();
}

void RizoroControl::EndFocusRing(QPainter& painter)
{
    // Drops any clip or transform set since BeginFocusRing, so the ring follows the whole control.
    // The two calls must be paired.
    painter.restore();
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void RizoroControl::wheelEvent(QWheelEvent* event)
{
    // The framework's coarse steps: one per 120 eighths of a degree, positive towards the bottom
    // and the right.
    const qint64 deltaX = -event->angleDelta().x() / 120;
    const qint64 deltaY = -event->angleDelta().y() / 120;
    SystemScroll system;
    system.Precise = !event->pixelDelta().isNull();
    system.DeltaX = system.Precise ? event->pixelDelta().x() : event->angleDelta().x() / 120.0;
    system.DeltaY = system.Precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    system.Phase = qint64(event->phase());
    system.MomentumPhase = event->phase() == Qt::ScrollMomentum ? 1 : 0;
    // The system deltas are passed every time and replace the coarse steps. With ScrollSpeed 20,
    // an angle delta of 60 without pixel deltas is 0 coarse steps but 0.5 lines, and so scrolls by
    // -10 pixels.
    const ScrollEvent record(ScrollSpeed, deltaX, deltaY, system);
    const QPoint at = event->position().toPoint();
    const bool consumed = OnMouseWheel(at.x(), at.y(), record.ScrollX(), record.ScrollY(), record);
    // An event that is not accepted goes on to the parent widget, which can then scroll instead.
    event->setAccepted(consumed);
}

} // namespace lumo::ui::controls::RizoroKit
