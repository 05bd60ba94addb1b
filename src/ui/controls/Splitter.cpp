/*
 * Draws a bar with a grip and lets the mouse drag it along one axis of its parent. A press stores
 * the grabbed point, moves shift the widget by the distance from it, and the release clears it.
 * While that point is set, enter and leave events do not touch the window's cursor, so it stays a
 * split cursor throughout the drag.
 */
#include "ui/controls/Splitter.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumo::ui::controls {

Splitter::Splitter(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

QRect Splitter::GripRect(int width, int height, bool horizontal)
{
    // A horizontal bar of 200 x 9 gets its 10 x 7 grip at (95, 1).
    if (horizontal)
        return QRect(int((width - 10) / 2.0), int((height - 7) / 2.0), 10, 7);
    return QRect(int((width - 7) / 2.0), int((height - 10) / 2.0), 7, 10);
}

void Splitter::PaintBar(QPainter& g, int w, int h, bool horizontal)
{
    g.fillRect(QRect(0, 0, w, h), QColor(0xFFFFFF));
    g.setPen(QColor(0xA1A1A1));
    int n = 0;
    if (horizontal) {
        g.drawLine(0, 0, w, 0);
        g.drawLine(0, h - 1, w, h - 1);
        n = h - 2;
    } else {
        g.drawLine(0, 0, 0, h);
        g.drawLine(w - 1, 0, w - 1, h);
        n = w - 2;
    }
    // Fills the rows or columns between the two border lines, from light to darker. For a
    // thickness of 10, n is 8 and the grey runs from 244 to 227; a bar too thin for an inside
    // skips the loop and its division.
    for (int i = 1; i <= n; ++i) {
        const double r = double(i) / n;
        const int grey = int(247 * (1 - r) + 227 * r);
        g.setPen(QColor(grey, grey, grey));
        if (horizontal)
            g.drawLine(0, i, w, i);
        else
            g.drawLine(i, 0, i, h);
    }
    const QRect grip = GripRect(w, h, horizontal);
    const int l = grip.left(), t = grip.top();
    // The second pass repeats the three strokes in a lighter colour, one pixel right and down, for
    // an engraved look.
    for (int pass = 0; pass < 2; ++pass) {
        g.setPen(pass == 0 ? QColor(0x909090) : QColor(0xEFEFEF));
        for (int k = 0; k < 3; ++k) {
            if (horizontal)
                g.drawLine(l + pass, t + 3 * k + pass, l + 10 + pass, t + 3 * k + pass);
            else
                g.drawLine(l + 3 * k + pass, t + pass, l + 3 * k + pass, t + 10 + pass);
        }
    }
}

void Splitter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBar(painter, width(), height(), Horizontal());
    emit Paint(painter);
}

void Splitter::mousePressEvent(QMouseEvent* event)
{
    mMouseDownPosition = event->position().toPoint();
    event->accept();
}

void Splitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!mMouseDownPosition)
        return;
    const QPoint at = event->position().toPoint();
    // Event positions are relative to the splitter, which itself moves, so the offset is added to
    // its current place: grabbed at y 3, now at 8, a top of 100 becomes 105.
    qint64 left = x(), top = y();
    if (Horizontal())
        top += at.y() - mMouseDownPosition->y();
    else
        left += at.x() - mMouseDownPosition->x();
    Move(left, top);
    move(int(left), int(top));
}

void Splitter::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseDownPosition.reset();
    const QPoint at = event->position().toPoint();
    // leaveEvent does nothing during a drag, so a release outside the bar has to give the cursor
    // back here.
    if ((at.x() < 0 || at.y() < 0 || at.x() > width() || at.y() > height()) && window()) {
        if (mOriginalCursor && mHadCursor)
            window()->setCursor(*mOriginalCursor);
        else
            window()->unsetCursor();
    }
    mOriginalCursor.reset();
}

void Splitter::enterEvent(QEnterEvent*)
{
    if (mMouseDownPosition || !window())
        return;
    // Must be read before setCursor below, which sets this attribute. It tells a cursor of the
    // window's own from an inherited one, which unsetCursor brings back.
    mHadCursor = window()->testAttribute(Qt::WA_SetCursor);
    mOriginalCursor = window()->cursor();
    window()->setCursor(Horizontal() ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void Splitter::leaveEvent(QEvent*)
{
    if (mMouseDownPosition || !window())
        return;
    if (mOriginalCursor && mHadCursor)
        window()->setCursor(*mOriginalCursor);
    else
        window()->unsetCursor();
    mOriginalCursor.reset();
}

}  // namespace lumo::ui::controls
