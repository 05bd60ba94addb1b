#pragma once

#include "ui/controls/Handler.h"
#include "ui/controls/OpensOnce.h"
#include "ui/controls/RetinaPicture.h"
#include "ui/controls/RizoroAnimations.h"
#include "ui/controls/RizoroKit.h"

#include <QList>
#include <QRect>
#include <QWidget>

#include <memory>

class QTimer;

namespace lumo::core {
class Clock;
}

namespace lumo::ui::controls::RizoroKit {

// The base of the custom-drawn controls: keyed quarter-sine animations on a 16 ms timer that
// runs only while an animation runs, coalesced repaint requests (at most one between two paints),
// Resized detected at paint time, focus tracking and a focus ring, wheel events in pixels, and
// rendering into a 1x/2x picture. A subclass answers an event by overriding its On... member;
// otherwise the event goes to the owner (a signal, or a Handler for one with a result).
// Main thread.
class RizoroControl : public OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit RizoroControl(QWidget* parent = nullptr);
    // With the clock the animations are timed on (tests step a manual one).
    RizoroControl(const core::Clock& clock, QWidget* parent = nullptr);
    ~RizoroControl() override;

    // Line height in pixels by which coarse wheel steps are multiplied.
    qint64 ScrollSpeed = 20;

    // A deferred repaint of the whole control or of a rectangle; dropped while one is pending.
    void Invalidate(bool eraseBackground);
    void Invalidate(int x, int y, int width, int height, bool eraseBackground);
    // An immediate repaint, not coalesced.
    void Refresh(bool eraseBackground);
    void RefreshRect(int x, int y, int width, int height, bool eraseBackground);
    bool RepaintPending() const { return mInvalidated; }

    // Paints the control off-screen into a picture of that size with a 2x companion.
    RetinaPicture Render(int width, int height);

    bool HasFocus() const { return mHasFocus; }
    // True asks for the keyboard focus; false hands it to the holding widget (NilObjectException
    // when none holds the control).
    void SetHasFocus(bool value);

    // The framework's background erasing (on once the control has opened); when off, a paint first
    // fills the holder's own background colour, or the standard window colour.
    bool EraseBackground() const { return mEraseBackground; }
    void SetEraseBackground(bool value) { mEraseBackground = value; }
    // Whether the control wants to be a tab stop; it becomes one when it opens only if it also
    // accepts focus and full keyboard access is on.
    bool TabStop = true;
    bool AcceptFocus = false;

    bool AnimationTimerRunning() const { return mAnimationTimer != nullptr; }
    bool AnimationRunning(const QString& key) const { return mAnimations.IsRunning(key); }

    // Owner's answer to a wheel event: true when it consumed it.
    Handler<bool(qint64 x, qint64 y, qint64 scrollX, qint64 scrollY, const ScrollEvent& record)> MouseWheel;

signals:
    void Activate();
    void Deactivate();
    void GotFocus();
    void LostFocus();
    void Open();
    void Resized();
    void AnimationStep(const QString& key, double value);
    void Paint(QPainter& painter, const QList<QRect>& areas, double scalingFactor, bool enabled);

protected:
    void StartAnimation(const QString& key, double startValue, double endValue, double seconds);
    void CancelAnimation(const QString& key, bool finish);
    // Bracket drawing that receives the focus ring around the control.
    void BeginFocusRing(QPainter& painter);
    void EndFocusRing(QPainter& painter);

    // The events as a subclass answers them; the defaults pass them to the owner.
    virtual void OnOpen() { emit Open(); }
    virtual void OnAnimationStep(const QString& key, double value) { emit AnimationStep(key, value); }
    virtual void OnPaint(QPainter& painter, const QList<QRect>& areas, double scalingFactor, bool enabled)
    {
        emit Paint(painter, areas, scalingFactor, enabled);
    }
    virtual bool OnMouseWheel(qint64 x, qint64 y, qint64 scrollX, qint64 scrollY, const ScrollEvent& record)
    {
        return MouseWheel.IsHandled() && MouseWheel(x, y, scrollX, scrollY, record);
    }
    // Whether a paint has anyone to draw it (a subclass that paints answers true).
    virtual bool HasPaintHandler() const;

    void OnFirstShow() override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AnimationTimerAction();

    RizoroAnimations mAnimations;
    QTimer* mAnimationTimer = nullptr;
    bool mHasFocus = false;
    bool mInvalidated = false;
    bool mEraseBackground = true;
    qint64 mLastPaintWidth = 0;
    qint64 mLastPaintHeight = 0;
};

} // namespace lumo::ui::controls::RizoroKit
