/*
 * Paints a date as text and turns mouse, key and focus events into changes of the model, which
 * holds both the date and the selected digit group. A changed date is described for accessibility
 * and then queued for painting; a changed selection needs only the painting. Up and Down are
 * merely signalled, and the owner calls back into the step methods.
 */
#include "ui/controls/pickers/DatePicker.h"

#include "ui/controls/AccessibleControls.h"
#include "ui/controls/pickers/UpDownArrows.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumo::ui::controls {

DatePicker::DatePicker(QWidget* parent) : QWidget(parent)
{
    AccessibleControls::Install();
    setFont(DigitFieldFont());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    const QFontMetricsF metrics(font());
    // The font must be set before this, as the hit areas are cut to its widths. Open calls the
    // lambda only while it runs, so capturing the local metrics by reference holds.
    mModel.Open([&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    Described();
}

void DatePicker::SetDateOnDisplay(std::optional<QDateTime> value)
{
    mModel.SetDateOnDisplay(std::move(value));
    Described();
    update();
}

void DatePicker::IncDisplay()
{
    if (mModel.IncDisplay()) {
        Described();
        update();
    }
}

void DatePicker::DecDisplay()
{
    if (mModel.DecDisplay()) {
        Described();
        update();
    }
}

void DatePicker::DoRefresh(bool immediately)
{
    immediately ? repaint() : update();
}

bool DatePicker::HandleMouseDown(qint64 x, qint64)
{
    if (mModel.HandleMouseDown(x))
        update();
    return true;
}

void DatePicker::Described()
{
    AccessibleControls::TellShownText(this, mAnnounced, ShownText());
}

void DatePicker::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), QColor(0xFFFFFF));
    const auto& masks = mModel.Masks();
    for (qint64 i = 0; i < masks.Count(); ++i) {
        const DigitSelectPaintMask* mask = masks.GetMask(i);
        // The fill runs 3 pixels past the group, and Open leaves at least 3 between groups, so the
        // next group's white fill does not cut into the highlight: a group from 9 to 25 is filled
        // up to 28.
        g.fillRect(QRectF(double(mask->MinX()), 1, double(mask->MaxX() - mask->MinX() + 3), height() - 1),
                   i == masks.SelectedMaskIdx ? QColor(0x99CCFF) : QColor(0xFFFFFF));
    }
    g.setFont(font());
    g.setPen(Qt::black);
    g.drawText(QPointF(double(mModel.Indent), 17), mModel.createDateDigitsString());
    FrameDigitField(g, *this);
}

void DatePicker::mousePressEvent(QMouseEvent* event)
{
    // Focus comes first: a mouse focus leaves the selection alone, so the toggle that follows
    // works on the group selected before the press.
    setFocus(Qt::MouseFocusReason);
    HandleMouseDown(qint64(event->position().x()), qint64(event->position().y()));
    event->accept();
}

void DatePicker::mouseMoveEvent(QMouseEvent* event)
{
    PointAtDigitField(*this, event->position());
}

void DatePicker::leaveEvent(QEvent*)
{
    setCursor(Qt::ArrowCursor);
}

void DatePicker::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        mModel.MoveSelection(event->key() == Qt::Key_Right ? 1 : -1);
        update();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        emit ArrowKey(event->key() == Qt::Key_Up);
        return;
    default:
        event->ignore();
    }
}

void DatePicker::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    auto& selected = mModel.Masks().SelectedMaskIdx;
    // Tabbing in starts at the month, tabbing back in at the last group; other reasons keep the
    // selection.
    if (event->reason() == Qt::TabFocusReason)
        selected = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        selected = mModel.Masks().Count() - 1;
    update();
}

}  // namespace lumo::ui::controls
