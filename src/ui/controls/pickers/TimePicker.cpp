/*
 * Draws the time and feeds mouse, key and focus events to the model, which belongs to the
 * container and is shared with it. Painting also measures the texts and writes their widths into
 * the model, each group's place resting on the widths measured before it. Key presses become
 * character codes for the model; those it does not take go on to Qt, for focus changes or the
 * window. DoRefresh both describes the current text and has it painted.
 */
#include "ui/controls/pickers/TimePicker.h"

#include "ui/controls/AccessibleControls.h"
#include "ui/controls/pickers/TimeContainerBase.h"
#include "ui/controls/pickers/UpDownArrows.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumo::ui::controls {

TimePicker::TimePicker(TimeContainerBase& container, int left, int top, int width, int height, qint64 indent12,
                       qint64 indent24)
    : QWidget(&container), mContainer(container)
{
    AccessibleControls::Install();
    setGeometry(left, top, width, height);
    setFont(DigitFieldFont());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Time"));
    // The model is already built here: it belongs to the container's base class, which is
    // constructed before the derived container creates this field.
    Model().mIndent12 = indent12;
    Model().mIndent24 = indent24;
    Model().Indent = indent12;
}

TimePickerModel& TimePicker::Model()
{
    return mContainer.Model();
}

QString TimePicker::ShownText() const
{
    const TimePickerModel& time = mContainer.Model();
    return time.createTimeDigitsString() + (time.GetTimeMode() == 12 ? QLatin1Char(' ') + time.Time_AMPM : QString());
}

void TimePicker::DoRefresh(bool immediately)
{
    AccessibleControls::TellShownText(this, mAnnounced, ShownText());
    // repaint draws before returning; update queues a painting and merges further requests.
    immediately ? repaint() : update();
}

bool TimePicker::HandleMouseDown(qint64 x, qint64)
{
    // Gaining focus clears the key buffer and, for a mouse focus, leaves the selection to the
    // press handled next.
    setFocus(Qt::MouseFocusReason);
    return Model().HandleMouseDown(x);
}

void TimePicker::UpdateSelectedGraphics(bool clear)
{
    Model().UpdateSelectedGraphics(clear);
}

void TimePicker::paintEvent(QPaintEvent*)
{
    TimePickerModel& time = Model();
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), QColor(0xFFFFFF));
    g.setFont(font());
    const QFontMetricsF metrics(font());
    // While the clear flag is on, each group drawn is filled white, a selected one too.
    const auto shade = [&](qint64 left, qint64 width, bool clear) {
        g.fillRect(QRectF(double(left), 1, double(width), height() - 1), clear ? QColor(0xFFFFFF) : QColor(0x99CCFF));
    };
    time.Colon_Width = qint64(metrics.horizontalAdvance(time.colonVar));
    // The padded form is measured, so an hour of 7 takes the width of "07".
    const auto twoDigits = [](const QString& text) {
        return QStringLiteral("%1").arg(TimeTextToInteger(text), 2, 10, QLatin1Char('0'));
    };
    time.Time_Hour_Len = qint64(metrics.horizontalAdvance(twoDigits(time.Time_Hour)));
    const bool clear = time.mClearSelectedGraphics;
    if (time.Draw_Hour_Selected || clear)
        shade(time.Indent, time.Time_Hour_Len + 1, clear);
    time.Time_Minute_Len = qint64(metrics.horizontalAdvance(twoDigits(time.Time_Minute)));
    // With indent 9, hour 16 and colon 4 pixels wide, the minute's shade starts at 29.
    if (time.Draw_Minute_Selected || clear)
        shade(time.Indent + time.Time_Hour_Len + time.Colon_Width, time.Time_Minute_Len + 2, clear);
    const bool twelve = time.GetTimeMode() == 12;
    if (twelve) {
        time.Time_AMPM_Len = qint64(metrics.horizontalAdvance(time.Time_AMPM));
        if (time.Draw_AMPM_Selected || clear)
            shade(time.Indent + time.Time_Hour_Len + time.Colon_Width + time.Time_Minute_Len +
                      time.kSpaceBetweenMinAndAMPM,
                  time.Time_AMPM_Len + 6, clear);
    }
    // The text goes on after all the shading, which would otherwise cover it.
    const QString digits = time.createTimeDigitsString();
    g.setPen(Qt::black);
    g.drawText(QPointF(double(time.Indent), 17), digits);
    if (twelve) {
        g.drawText(QPointF(metrics.horizontalAdvance(digits) + double(time.Indent + time.kSpaceBetweenMinAndAMPM), 17),
                   time.Time_AMPM);
    }
    FrameDigitField(g, *this);
    // Clearing lasts for one painting; a group still marked selected is shaded again by the next.
    time.mClearSelectedGraphics = false;
}

void TimePicker::mousePressEvent(QMouseEvent* event)
{
    HandleMouseDown(qint64(event->position().x()), qint64(event->position().y()));
    event->accept();
}

void TimePicker::mouseMoveEvent(QMouseEvent* event)
{
    PointAtDigitField(*this, event->position());
}

void TimePicker::leaveEvent(QEvent*)
{
    setCursor(Qt::ArrowCursor);
}

bool TimePicker::TypeKey(QKeyEvent* event)
{
    char16_t code = 0;
    switch (event->key()) {
    case Qt::Key_Backspace:
        code = TimePickerModel::CodeBackspace;
        break;
    case Qt::Key_Tab:
        code = TimePickerModel::CodeTab;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false; // left to the window (DialogKeys)
    case Qt::Key_Left:
        code = TimePickerModel::CodeLeft;
        break;
    case Qt::Key_Right:
        code = TimePickerModel::CodeRight;
        break;
    case Qt::Key_Up:
        code = TimePickerModel::CodeUp;
        break;
    case Qt::Key_Down:
        code = TimePickerModel::CodeDown;
        break;
    default:
        if (event->text().isEmpty())
            return false;  // a lone modifier or a function key
        // Only the first UTF-16 unit is passed on, as the model takes one character per key.
        code = event->text().at(0).unicode();
    }
    const bool consumed = Model().KeyDown(QChar(code));
    // Refreshed whether or not the key was taken, so the field follows the model either way.
    DoRefresh(false);
    return consumed;
}

bool TimePicker::event(QEvent* event)
{
    // Tab moves between the digit groups before it moves the focus on.
    if (event->type() == QEvent::KeyPress) {
        // Caught here because QWidget::event would spend a plain Tab on moving the focus before
        // keyPressEvent saw it. A Tab the model does not take falls through to exactly that.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
            TypeKey(key)) {
            return true;
        }
    }
    return QWidget::event(event);
}

void TimePicker::keyPressEvent(QKeyEvent* event)
{
    // A Tab arriving here was either held back by its modifiers or already refused by the model,
    // so it is not offered a second time.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || !TypeKey(event))
        event->ignore();
}

void TimePicker::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    TimePickerModel& time = Model();
    if (event->reason() == Qt::TabFocusReason)
        time.Select(TimePickerModel::Group::Hour);
    else if (event->reason() == Qt::BacktabFocusReason)
        time.Select(time.GetTimeMode() == 12 ? TimePickerModel::Group::AMPM : TimePickerModel::Group::Minute);
    // Emptied on every focus gain, so keys typed before the focus left do not combine with new
    // ones.
    time.KeyBuffer.clear();
}

}  // namespace lumo::ui::controls
