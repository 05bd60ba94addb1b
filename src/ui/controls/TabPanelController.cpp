/*
 * Paints a centred strip of headings over a panel outline and keeps a stacked widget on the chosen
 * page. An opening sequence fetches the page panel and the heading list from the owner's handlers,
 * selects index 0 and emits Open; it runs at the first show or at an earlier use. Clicks, keys and
 * writes from code all end in Select, which stores the index, turns the page and emits the
 * signals. The header is a plain child widget whose events are handled in eventFilter. Painting it
 * also fills the segments that clicks are tested against, so a paint must come before a click can
 * select.
 */
#include "ui/controls/TabPanelController.h"

#include "ui/controls/AccessibleControls.h"

#include "core/util/RuntimeException.h"

#include <QAccessible>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

#include <cmath>

namespace lumo::ui::controls {

namespace {

QFont HeadingFont(const QWidget& widget, bool bold)
{
    QFont font = widget.font();
    font.setBold(bold);
    return font;
}

// Ignores case and returns the first match, so of two equal headings only the first can be reached
// by name; -1 when there is none.
int IndexOf(const QStringList& headings, const QString& heading)
{
    for (int i = 0; i < headings.size(); ++i)
        if (headings[i].compare(heading, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}


}  // namespace

LumoTabPanelController::LumoTabPanelController(QWidget* parent) : QWidget(parent), header(new QWidget(this))
{
    AccessibleControls::Install();
    setFocusPolicy(Qt::NoFocus);
    resize(300, 116);
    header->setObjectName(QStringLiteral("header"));
    header->setGeometry(0, 0, 100, 24);
    // A click never takes the focus from the field being edited; Tab reaches the header so that
    // the headings can be chosen from the keyboard, as with the system's full keyboard access.
    header->setFocusPolicy(Qt::TabFocus);
    header->installEventFilter(this);
}

// The header goes first, while the controller is whole: its accessible headings read the
// controller as the accessibility cache lets them go.
LumoTabPanelController::~LumoTabPanelController()
{
    delete header;
    header = nullptr;
}

// Asks the owner until it answers with a panel, then keeps that one. The pointer clears itself if
// the panel is destroyed, and the owner is then asked again.
QStackedWidget* LumoTabPanelController::tabs()
{
    if (mtabs)
        return mtabs;
    QStackedWidget* panel = GetPagePanel();
    mtabs = panel;
    if (panel) {
        // A panel that arrives late takes over the enabled state set on the controller before it
        // was known.
        panel->setEnabled(isEnabled());
        panel->setAttribute(Qt::WA_TranslucentBackground);
    }
    return mtabs;
}

// An empty list is a valid answer, no list at all throws. Each width is cut to an integer exactly
// as PaintMacHeader cuts its segments: bold advances of 40.6 and 52.3 give 60 + 72 = 132, which is
// also the right edge of the last segment.
void LumoTabPanelController::GetHeadingStuff()
{
    const std::optional<QStringList> answer = GetPanelHeadings();
    if (!answer)
        throw core::NilObjectException(QStringLiteral("The owner gave no heading list"));
    headings = *answer;
    headingEnables.clear();
    for (int i = 0; i < headings.size(); ++i)
        headingEnables.append(true);
    const QFontMetricsF metrics(HeadingFont(*this, true));
    int width = 0;
    for (const QString& heading : headings)
        width += int(metrics.horizontalAdvance(heading) + 20);
    header->resize(width, header->height());
}

void LumoTabPanelController::RepositionHeader()
{
    // A header 132 wide in a controller 300 wide goes to x = 84. The controller is repainted as
    // well, because its outline starts and ends at the header's sides.
    header->move(int((width() - header->width()) * 0.5), 1);
    header->repaint();
    update();
}

void LumoTabPanelController::SetValue(qint64 index)
{
    Select(index, false);
}

void LumoTabPanelController::Select(qint64 index, bool byUser)
{
    // The opening sequence selects the first page; it always comes before any page the owner chooses,
    // also when the owner fills its window before showing it.
    RunOpeningSequence(false);
    // Stored as given, without a range check, so code that indexes by mValue checks it first. With
    // no page panel the value is still kept, but no signal is emitted.
    mValue = index;
    QStackedWidget* panel = tabs();
    if (!panel)
        return;
    header->update();
    panel->setCurrentIndex(int(index));
    AnnounceHeading(header->hasFocus() ? QAccessible::Focus : QAccessible::Selection);
    if (byUser)
        emit ChangedByUser();
    else
        emit ChangedByCode();
    // Comes after the more specific signal, and also when the index is the one already selected.
    emit Change();
}

// Either value turns every heading's own flag back on, so a heading that is to stay disabled must
// be disabled after this call.
void LumoTabPanelController::SetEnable(bool enabled)
{
    setEnabled(enabled);
    if (QStackedWidget* panel = tabs())
        panel->setEnabled(enabled);
    for (int i = 0; i < headingEnables.size(); ++i)
        headingEnables[i] = true;
}

void LumoTabPanelController::SetHeadingEnable(const QString& heading, bool enabled)
{
    // Must come first: the opening sequence sets all the flags to true and would undo a flag
    // written before it.
    RunOpeningSequence(false);
    const int index = IndexOf(headings, heading);
    if (index < 0)
        throw core::OutOfBoundsException(QStringLiteral("invalid heading ") + heading);
    headingEnables[index] = enabled;
    repaint();
    header->update();
}

// Being const, it does not run the opening sequence; until the headings have been read, every name
// throws.
bool LumoTabPanelController::GetHeadingEnable(const QString& heading) const
{
    const int index = IndexOf(headings, heading);
    if (index < 0)
        throw core::InvalidArgumentException(QStringLiteral("invalid heading ") + heading);
    return headingEnables[index];
}

void LumoTabPanelController::SetTabEnable(qint64 index, bool enabled)
{
    RunOpeningSequence(false);
    if (index < 0 || index >= headingEnables.size())
        throw core::OutOfBoundsException(QStringLiteral("invalid tab index ") + QString::number(index));
    headingEnables[int(index)] = enabled;
    repaint();
    header->update();
}

// For headings A, B, C and the argument "b" the flags become false, true, false. The selection
// does not move, even when the selected heading is now disabled.
void LumoTabPanelController::DisableAllOtherHeadings(const QString& heading)
{
    RunOpeningSequence(false);
    bool matched = false;
    for (int i = 0; i < headings.size(); ++i) {
        headingEnables[i] = headings[i].compare(heading, Qt::CaseInsensitive) == 0;
        matched = matched || headingEnables[i];
    }
    if (!matched)
        throw core::OutOfBoundsException(QStringLiteral("Invalid heading ") + heading);
    repaint();
    header->update();
}

void LumoTabPanelController::DisableAllOtherTabs(qint64 index)
{
    RunOpeningSequence(false);
    for (int i = 0; i < headingEnables.size(); ++i)
        headingEnables[i] = i == index;
    if (index < 0 || index >= headingEnables.size())
        throw core::OutOfBoundsException(QStringLiteral("Invalid tab index ") + QString::number(index));
    repaint();
    header->update();
}

void LumoTabPanelController::AnnounceHeading(QAccessible::Event kind)
{
    if (mValue < 0 || mValue >= headings.size())
        return;
    QAccessibleEvent event(header, kind);
    // The heading's index serves as the child number within the header's accessible object.
    event.setChild(int(mValue));
    QAccessible::updateAccessibility(&event);
}

void LumoTabPanelController::ChooseHeading(qint64 index)
{
    RunOpeningSequence(false);
    if (index >= 0 && index < headingEnables.size() && headingEnables[int(index)])
        Select(index, true);
}

// Walks from the selected heading to the nearest enabled one and does not wrap round. With four
// headings of which index 1 is disabled, Right from 0 tries 1, then chooses 2. Home starts at -1
// and End at 4, so that their first step lands on 0 and 3.
bool LumoTabPanelController::HeaderKey(int key)
{
    const int count = int(headingEnables.size());
    int from = int(mValue), step = 0;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_Home:
        from = -1, step = 1;
        break;
    case Qt::Key_End:
        from = count, step = -1;
        break;
    default:
        return false;
    }
    for (int i = from + step; i >= 0 && i < count; i += step) {
        if (headingEnables[i]) {
            ChooseHeading(i);
            break;
        }
    }
    // The key counts as used even when no enabled heading lay that way, so it does not travel on
    // to the parent.
    return true;
}

void LumoTabPanelController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RunOpeningSequence(true);
}

void LumoTabPanelController::RunOpeningSequence(bool fromShow)
{
    // Without a panel an early use leaves the sequence for a later call; the first show goes ahead
    // regardless.
    if (mOpened || (!fromShow && !tabs()))
        return;
    // Set before SetValue, which comes back here through Select and would otherwise recurse
    // without end.
    mOpened = true;
    tabs();
    GetHeadingStuff();
    SetValue(0);
    emit Open();
}

void LumoTabPanelController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RepositionHeader();
    emit Resized();
}

// True ends the event here; false lets the header's own handling follow, which the focus events
// need.
bool LumoTabPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != header)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter g(header);
        PaintMacHeader(g, header->width(), header->height());
        // The keyboard's place: a focus frame inside the selected heading.
        if (header->hasFocus() && mValue >= 0 && mValue < segments.size()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(header);
            const auto [left, right] = segments[int(mValue)];
            focus.rect = QRect(left + 2, 2, right - left - 4, header->height() - 4);
            header->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &g, header);
        }
        return true;
    }
    case QEvent::FocusIn:
        header->update();
        AnnounceHeading(QAccessible::Focus);  // the tab the keys will move from, not just the strip
        return false;
    case QEvent::FocusOut:
        header->update();
        return false;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is let through because arrow keys can carry it, on macOS for
        // instance. With Shift, Ctrl or the like the key is left to others.
        return key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier
                   ? HeaderKey(key->key())
                   : false;
    }
    case QEvent::MouseButtonPress:
        return true;
    case QEvent::MouseButtonRelease: {
        // The heading under the release counts, not the one pressed, and only x is compared. Both
        // edges are excluded: with segments 0 to 60 and 60 to 132, x = 60 selects nothing.
        const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        for (int i = 0; i < segments.size(); ++i) {
            if (segments[i].first < x && x < segments[i].second) {
                if (i < headingEnables.size() && headingEnables[i])
                    Select(i, true);
                break;
            }
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void LumoTabPanelController::PaintHeaderForLayout()
{
    // At least 1 x 1, since an image without width or height cannot be painted on. The picture is
    // dropped; what stays is the filled segments.
    QImage image(std::max(1, header->width()), std::max(1, header->height()), QImage::Format_ARGB32_Premultiplied);
    QPainter g(&image);
    PaintMacHeader(g, image.width(), image.height());
}

// Six equal steps with both ends included. From 270 to 180 the angle falls by 15 each time; with
// centre (3, 16) and radius 3 the arc runs from (3, 13) to (0, 16). The order of the two angles
// sets the direction.
void LumoTabPanelController::AddQuarterCircle(QList<QPointF>& points, double centreX, double centreY, double radius,
                                              double startAngle, double endAngle)
{
    double a = startAngle * 0.01745329252;
    const double step = (endAngle * 0.01745329252 - a) / 6;
    for (int i = 0; i <= 6; ++i) {
        points.append(QPointF(radius * std::cos(a) + centreX, radius * std::sin(a) + centreY));
        a += step;
    }
}

// Runs from the header's left side at half its height, down the left, along the bottom, up the
// right and back to the header's right side. A header 24 high at y = 1 gives m = 13. The extra 1
// keeps the line on the last pixel: for w = 300 the right side is at 296 + 3 = 299.
QList<QPointF> LumoTabPanelController::PanelPoints(int w, int h, int hl, int ht, int hw, int hh)
{
    const double m = hh * 0.5 + ht;
    QList<QPointF> points;
    points.append(QPointF(hl, m));
    AddQuarterCircle(points, 3, m + 3, 3, 270, 180);
    AddQuarterCircle(points, 3, h - 3 - 1, 3, 180, 90);
    AddQuarterCircle(points, w - 3 - 1, h - 3 - 1, 3, 90, 0);
    AddQuarterCircle(points, w - 3 - 1, m + 3, 3, 0, -90);
    points.append(QPointF(hl + hw, m));
    return points;
}

void LumoTabPanelController::paintEvent(QPaintEvent*)
{
    const QList<QPointF> points =
        PanelPoints(width(), height(), header->x(), header->y(), header->width(), header->height());
    QPainter g(this);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xDDDDDD));
    g.drawPolygon(points.data(), int(points.size()));
    g.setPen(QColor(0xC0C0C0));
    g.setBrush(Qt::NoBrush);
    // A polyline stays open, so no border runs behind the header, while the polygon above closes
    // itself for the fill.
    g.drawPolyline(points.data(), int(points.size()));
}

void LumoTabPanelController::PaintMacHeader(QPainter& g, int W, int H)
{
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setFont(HeadingFont(*this, false));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xFFFFFF));
    g.drawRoundedRect(QRectF(0, 0, W, H), 5, 5);
    if (headings.isEmpty())
        GetHeadingStuff();
    // Built once and then kept: later paints and clicks use the same ranges. Bold widths leave
    // room around the text, which is drawn in the plain font.
    if (segments.isEmpty()) {
        const QFontMetricsF bold(HeadingFont(*this, true));
        int x = 0;
        for (const QString& heading : headings) {
            const int right = int(x + 20 + bold.horizontalAdvance(heading));
            segments.append({x, right});
            x = right;
        }
    }
    if (segments.isEmpty())
        return;
    const QColor selection = isEnabled() ? QColor(0x2A6DFD) : QColor(0x8F8F8F);
    const int last = int(segments.size()) - 1;
    g.setBrush(selection);
    // Gives a selected end heading its round corners. For a first segment of 0 to 60 this covers 0
    // to 20, and the square fill below starts at 10, leaving the outer 10 pixels rounded.
    if (mValue == 0)
        g.drawRoundedRect(QRectF(segments[0].first, 0, 20, H), 5, 5);
    else if (mValue == last)
        g.drawRoundedRect(QRectF(segments[last].second - 20, 0, 20, H), 5, 5);
    for (int i = 0; i <= last; ++i) {
        const int left = segments[i].first, width = segments[i].second - segments[i].first;
        const QColor fill = i == mValue ? selection : QColor(0xFFFFFF);
        if (i == 0)
            g.fillRect(QRect(left + 10, 0, width - 10, H), fill);
        else if (i == last)
            g.fillRect(QRect(left, 0, width - 10, H), fill);
        else
            g.fillRect(QRect(left, 0, width, H), fill);
    }
    const QFontMetricsF plain(HeadingFont(*this, false));
    for (int j = 0; j <= last && j < headings.size(); ++j) {
        if (j > 0) {
            g.setPen(QColor(0xC0C0C0));
            g.drawLine(segments[j].first, 0, segments[j].first, H);
        }
        // The selected heading is white even when its own flag is off; grey marks the other
        // disabled ones.
        const QColor text = j == mValue ? QColor(0xFFFFFF)
                                        : (j < headingEnables.size() && headingEnables[j] ? QColor(Qt::black)
                                                                                          : QColor(0x8F8F8F));
        g.setPen(text);
        const int width = segments[j].second - segments[j].first;
        const double x = segments[j].first + (width - plain.horizontalAdvance(headings[j])) * 0.5;
        // The baseline that centres the line: for H = 24, a font height of 16 and an ascent of 12
        // it is 12 + 4 = 16.
        const double y = plain.ascent() + (H - plain.height()) * 0.5;
        g.drawText(QPointF(x, y), headings[j]);
    }
    // Drawn last, as the fills would cover the border.
    g.setPen(QColor(0xC0C0C0));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(QRectF(0, 0, W, H), 5, 5);
}

}  // namespace lumo::ui::controls
