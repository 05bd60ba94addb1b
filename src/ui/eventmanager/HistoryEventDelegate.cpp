/*
 * Paints one history event as a two-line list row: the subject above, the local date and time
 * below in smaller, fainter type, with a dot in front while the event is unread. The style draws
 * the row's background first, and the texts and dot go on top of it.
 */
#include "ui/eventmanager/HistoryEventDelegate.h"

#include "events/HistoryEvent.h"
#include "ui/eventmanager/HistoryEventsModel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QPainter>

namespace lumo::ui::eventmanager {

QString HistoryEventDelegate::DateLine(const QDateTime& local)
{
    const QLocale locale;
    // The time's format is applied to the whole QDateTime because a long format can name the time
    // zone, which a bare QTime doesn't have.
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(local, locale.timeFormat(QLocale::LongFormat));
}

QSize HistoryEventDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), kRowHeight};
}

void HistoryEventDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto event = index.data(HistoryEventsModel::EventRole).value<events::HistoryEventPtr>();
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text left in, the style would draw it beneath the two lines painted below.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    // A row without an event keeps its plain background; leaving before save() keeps the painter's
    // state stack balanced.
    if (!event)
        return;

    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QRect cell = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (event->Unread) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? QColor(Qt::white) : kUnreadColour);
        painter->drawEllipse(DotRect(cell));
    }

    const int width = TextWidth(cell);
    const QFont subjectFont = option.font;
    const QFontMetrics subjectMetrics(subjectFont);
    // drawText takes a baseline, not a top edge: with a cell top of 100 and an ascent of 12, the
    // subject sits at 116.
    const int subjectBaseline = cell.top() + 4 + subjectMetrics.ascent();
    painter->setFont(subjectFont);
    painter->setPen(text);
    painter->drawText(cell.left() + 20, subjectBaseline, subjectMetrics.elidedText(event->Subject, Qt::ElideRight, width));

    QFont smallFont = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    // Keeps the date smaller than the subject even where the system's small font isn't: for a 10
    // pt subject it becomes 8.5 pt.
    if (smallFont.pointSizeF() >= subjectFont.pointSizeF())
        smallFont.setPointSizeF(subjectFont.pointSizeF() * 0.85);
    const QFontMetrics smallMetrics(smallFont);
    QColor faded = text;
    faded.setAlpha(255 - 40);
    painter->setFont(smallFont);
    painter->setPen(faded);
    const QString date = DateLine(event->LocalTime().ToDateTime());
    painter->drawText(cell.left() + 20, subjectBaseline + 4 + smallMetrics.ascent(),
                      smallMetrics.elidedText(date, Qt::ElideRight, width));
    painter->restore();
}

}  // namespace lumo::ui::eventmanager
