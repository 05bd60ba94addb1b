/*
 * Draws the month grid from the model's cell array and turns mouse and key input into model calls.
 * Pointer moves and arrow keys change the model, and the next paint shows the result. A left
 * release and a keyboard pick both end in Finish, which hides or repaints the widget and emits
 * DateSelection. Described follows each change of selection made here, so that assistive
 * technology hears the current day. InitializeCalendar sets the widget's fixed size from the
 * model.
 */
#include "ui/controls/calendar/Calendar.h"

#include "ui/controls/AccessibleControls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumo::ui::controls {

namespace {

const QColor kBlue(0x12, 0x61, 0xA0);
const QColor kLightGrey(0xAA, 0xAA, 0xAA);

}  // namespace

Calendar::Calendar(QWidget* parent, const core::Clock& clock) : OpensOnce(parent), mModel(clock)
{
    AccessibleControls::Install(); // before anything can ask for its interface
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and the outline would not
    // follow a hovering pointer.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Calendar"));
}

void Calendar::InitializeCalendar(qint64 buttonHeight, qint64 buttonWidth)
{
    mModel.InitializeCalendar(buttonHeight, buttonWidth);
    setFixedSize(mModel.ControlSize());
    Described();
    update();
}

void Calendar::SetSelectedDate(bool highlight, const std::optional<core::Date>& date)
{
    mModel.SetSelectedDate(highlight, date);
    Described();
    update();
}

// With refreshNow false the model is cleared at once, but the old selection stays on screen until
// something else causes a paint.
void Calendar::DeselectAll(bool refreshNow)
{
    mModel.DeselectAll();
    Described();
    if (refreshNow)
        repaint();
}

QString Calendar::SelectedDayText() const
{
    const auto first = mModel.FirstSelectedDate();
    return first ? first->SQLDate() : QString();
}

QString Calendar::ShownMonthText() const
{
    // Trimming drops the joining space when the month or the year is empty.
    return (mModel.GetSelectedMonthStr() + QLatin1Char(' ') + mModel.SelectedYear()).trimmed();
}

void Calendar::Described()
{
    AccessibleControls::TellShownText(this, mAnnounced, SelectedDayText());
}

void Calendar::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    g.fillRect(QRectF(1, 1, width() - 2, height() - 2), QColor(0xFFFFFF));
    g.setPen(QPen(kLightGrey, 0.5));
    g.drawRect(QRectF(0, 0, width(), height()));
    const auto& cells = mModel.CalendarButtonClassArray;
    // The grid is 7 headings plus 6 weeks of 7 days, 49 cells. With any other count only the
    // background and frame are drawn, which also protects the fixed indexes used below.
    if (cells.size() != 49)
        return;
    const qint64 w = cells[0].Width;
    const qint64 h = cells[0].Height;
    // This width is reused for the hover outline, so the outline is thicker when column lines are
    // on.
    qreal pen = 0.5;
    if (mModel.drawColumnLines) {
        pen = 1;
        g.setPen(QPen(kLightGrey, pen));
        // Six lines separate seven columns: with cells 30 wide they stand 30, 60 and so on to 180
        // from the left edge, and run through the heading row and all six weeks.
        for (int k = 1; k <= 6; ++k) {
            const qreal x = qreal(cells[0].LeftX() + k * w);
            g.drawLine(QPointF(x, qreal(cells[0].TopY())), QPointF(x, qreal(cells[0].TopY() + 7 * h)));
        }
    }
    const auto cellRect = [](const CalendarButtonClass& cell) {
        return QRectF(qreal(cell.LeftX()), qreal(cell.TopY()), qreal(cell.Width), qreal(cell.Height));
    };
    // Fills come first, then outlines, then text; a later fill would cover the day numbers.
    for (const CalendarButtonClass& cell : cells) {
        if (cell.Selected && cell.Day != 0) {
            QPainterPath path;
            path.addRoundedRect(cellRect(cell), 2, 2);
            g.fillPath(path, kBlue);
        }
    }
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(kBlue, pen));
    for (const CalendarButtonClass& cell : cells) {
        if (cell.mouseOver && cell.Day != 0)
            g.drawRoundedRect(cellRect(cell), 2, 2);
    }
    // Text sits three quarters down its cell, in whole pixels: a height of 25 gives 75 / 4 = 18.
    const qint64 baseline = 3 * h / 4;
    QFont names = font();
    names.setPixelSize(11);
    names.setBold(false);
    g.setFont(names);
    g.setPen(QColor(0x595959));
    const QStringList& headings = mModel.WeekStartsOnMonday() ? mModel.DayOfWeek_MS : mModel.DayOfWeekArray_SS;
    for (int i = 0; i < 7 && i < headings.size(); ++i) {
        const QString label = headings[i].trimmed();
        const qreal textWidth = QFontMetricsF(names).horizontalAdvance(label);
        // Centres the heading and cuts to a whole pixel: left 0, width 30 and text 12 wide give 15
        // - 6 + 1 = 10.
        const qint64 x = qint64(qreal(cells[std::size_t(i)].LeftX()) + qreal(w) / 2 - textWidth / 2 + 1);
        g.drawText(QPointF(qreal(x), qreal(cells[std::size_t(i)].TopY() + baseline)), label);
    }
    const auto first = mModel.FirstSelectedDate();
    const auto& shown = mModel.MonthOnDisplayDate();
    // The bold day appears only while the first selected date lies in the month on display; with
    // nothing selected no day is bold.
    const bool boldDay = first && shown && first->Year() == shown->Year() && first->Month() == shown->Month();
    // Slots 0 to 6 are the headings, so days start at 7.
    for (std::size_t slot = 7; slot < cells.size(); ++slot) {
        const CalendarButtonClass& cell = cells[slot];
        QFont number = font();
        number.setPixelSize(12);
        QColor colour(0x333333);
        // The order of these cases matters. Selected wins, as its number must be white on blue.
        // Neighbouring months come before the bold case, so with 30 April on display a 30 March
        // cell stays grey although its day number matches.
        if (cell.Selected) {
            colour = QColor(0xFFFFFF);
        } else if (cell.NextMonthMark || cell.PrevMonthMark) {
            colour = kLightGrey;
        } else if (boldDay && cell.Day == shown->Day()) {
            number.setBold(true);
            colour = kBlue;
        }
        if (cell.Day < 1)
            continue;
        const QString text = QString::number(cell.Day);
        const qreal textWidth = QFontMetricsF(number).horizontalAdvance(text);
        g.setFont(number);
        g.setPen(colour);
        g.drawText(QPointF(qreal(cell.LeftX()) + qreal(w) / 2 - textWidth / 2, qreal(cell.TopY() + baseline)), text);
    }
}

// A press only takes the focus, so that the arrow keys work afterwards; the day is picked on
// release.
void Calendar::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void Calendar::mouseMoveEvent(QMouseEvent* event)
{
    mModel.MouseMove(qint64(event->position().x()), qint64(event->position().y()));
    repaint();
}

void Calendar::leaveEvent(QEvent*)
{
    mModel.MouseExit();
    repaint();
}

void Calendar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    Finish(mModel.MouseUp(qint64(event->position().x()), qint64(event->position().y()), shift, width(), height()));
}

// The widget is hidden and the new value told before the signal goes out, so receivers find both
// done. An empty date list sends no signal, and a hidden widget needs no repaint.
void Calendar::Finish(const CalendarModel::Release& release)
{
    if (release.ignored)
        return;
    if (release.hide)
        hide();
    Described();
    if (!release.dates.empty())
        emit DateSelection(QList<core::Date>(release.dates.begin(), release.dates.end()));
    if (!release.hide)
        repaint();
}

void Calendar::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        mModel.MoveKeyboardCursor(-1);
        break;
    case Qt::Key_Right:
        mModel.MoveKeyboardCursor(1);
        break;
    case Qt::Key_Up:
        // Seven cells make one row, so Up and Down move by a week and Left and Right by a day.
        mModel.MoveKeyboardCursor(-7);
        break;
    case Qt::Key_Down:
        mModel.MoveKeyboardCursor(7);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Finish(mModel.PickKeyboardCursor(width(), height()));
        // Returns past the update below because Finish does its own repaint.
        return;
    default:
        // An ignored key goes on to the parent widget, so Escape, for example, can still reach a
        // dialog around the calendar.
        event->ignore();
        return;
    }
    update();
}

}  // namespace lumo::ui::controls
