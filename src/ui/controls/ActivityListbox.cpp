/*
 * Turns notifications into rows of a list, newest first. OpenEvent registers the list for the
 * names in SubscribedNames; until Close, Notify has ActivityMessages word what arrives, puts the
 * row at the top and drops rows at the bottom that no longer fit. A message's colour travels in
 * its cell's tag from Notify to CellTextPaint. Measuring and painting share MessageBox and
 * MessageFits, so a row is as high as the text drawn in it needs.
 */
#include "ui/controls/ActivityListbox.h"

#include "ui/controls/HTMLWindow.h"
#include "ui/controls/ListboxExtensions.h"

#include "core/trace/LogTracers.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace lumo::ui::controls {

namespace Names = core::NotificationNames;

ActivityListbox::ActivityListbox(std::weak_ptr<readings::MeterLookup> meters, QWidget* parent)
    : Listbox(parent), mMessages(std::move(meters))
{
    // A message longer than its column goes on over more lines of its row.
    setUniformRowHeights(false);
    // Row heights follow from the width of the message column, so a new width there needs a new
    // layout; without it, wrapped rows would keep the height worked out for the old width.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == 1)
            scheduleDelayedItemsLayout();
    });
}

ActivityListbox::~ActivityListbox()
{
    // The centre was given this object as a receiver, so the registration has to end before the
    // object does. After an earlier Close this does nothing.
    Close();
}

const QStringList& ActivityListbox::SubscribedNames()
{
    // Registration goes by name, but the wording goes by the notification's class. A new kind of
    // line therefore needs both its name here and an entry in Table() of ActivityMessages.cpp.
    static const QStringList names = {
        Names::Notification_Meter_Busy,
        Names::Notification_Meter_SuccessChange,
        Names::Notification_Meter_ErrorCommunicationProtocol,
        Names::Notification_Meter_SuccessReadRegularData,
        Names::Notification_Meter_SuccessReadTOUSchedule,
        Names::Notification_WattVisionObserver_SuccessPost,
        Names::Notification_WattVisionObserver_ErrorPost,
        Names::Notification_Meter_SuccessReadSixMonthData,
        Names::Notification_EmailSupport_SendEnd,
        Names::Notification_EmailSupport_LumoMailEmpty,
        Names::NotificationReportStarted,
        Names::NotificationReportFinished,
        Names::TriggerFiredNotification,
        Names::Notification_DatabaseBackup_Failed,
        Names::Notification_Readings_SavingWaits,
        Names::Notification_Meter_RemovalWaits,
        Names::Notification_Meter_NumberAsked,
        Names::Notification_Readings_NotKept,
        Names::Notification_Readings_SavingResumed,
        Names::NotificationReportNotRun,
        Names::Notification_ReportExport_SaveError,
        Names::leak_fast_leak,
        Names::leak_no_fast_leak,
        Names::leak_no_pulses,
        Names::leak_no_slow_leak,
        Names::leak_slow_leak,
        Names::leak_accumulation_ended,
        Names::leak_accumulation_started,
        Names::leak_pulse_detected,
    };
    return names;
}

void ActivityListbox::ApplyMainWindowDesign()
{
    SetColumnCount(2);
    SetColumnWidths(QStringLiteral("35%, 65%"));
    SetHeadingText(QStringLiteral(" \tActivity"));
}

void ActivityListbox::OpenEvent()
{
    auto& centre = core::NotificationCenterSingleton::NotificationManager();
    for (const QString& name : SubscribedNames())
        centre.AddReceiver(this, name);
    mRegistered = true;
    SetColumnAlignment(0, Qt::AlignRight);
    emit Open();
}

void ActivityListbox::Close()
{
    // Makes Close repeatable: Closed is emitted once for a registration, and not at all for a list
    // that was never opened.
    if (!mRegistered)
        return;
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
    mRegistered = false;
    emit Closed();
}

qint64 ActivityListbox::Capacity() const
{
    // One row height is held back from the list's height. With a height of 205 and rows of 20,
    // 10.25 - 1 is cut to 9 lines; a list of no height gives -1, which is raised to 0.
    const qint64 capacity = qint64(std::trunc(double(height()) / double(RowHeight()) - 1));
    return std::max<qint64>(capacity, 0);
}

void ActivityListbox::Notify(const core::Notification& notification)
{
    const std::optional<ActivityLine> line = mMessages.Word(notification);
    if (!line)
        return;
    // An empty message is traced, yet its row still goes in with the meter's number.
    if (line->message.isEmpty())
        core::LogTracers::WinMainGrpTrc().Debug(QStringLiteral("ActivityListbox.Notify"),
                                                QStringLiteral("No Activity Listbox message to display for: {0}"),
                                                notification.Name());
    ListboxExtensions::InsertRow(*this, 0, {QString::number(line->meterNumber)});
    // front() needs a character to read, so an empty message gets a null marker and takes the
    // unmarked branch.
    const QChar marker = line->message.isEmpty() ? QChar() : line->message.front();
    if (marker == QLatin1Char('*') || marker == QLatin1Char('!')) {
        const QString text = line->message.mid(1);
        SetCell(0, 1, text);
        // CellTextPaint reads this colour back as the pen. The marker itself is cut from the cell,
        // so neither the tooltip nor a copied line shows it.
        SetCellTag(0, 1, marker == QLatin1Char('*') ? QColor(0xFF0000) : QColor(0x0000FF));
        SetCellHelpTag(0, 1, text);
    } else {
        SetCell(0, 1, line->message);
    }
    if (line->detail.trimmed().startsWith(QLatin1String("<html>"), Qt::CaseInsensitive)) {
        // The window's title is the message up to its first colon: "SMTP Error: 550. ..." gives
        // "SMTP Error". The cell is read before the trimming below, which may remove row 0 when
        // the capacity is 0.
        const QString text = Cell(0, 1);
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        HTMLWindow::Show(line->detail, colon < 0 ? text : text.left(colon));
    }
    const qint64 capacity = Capacity();
    // Counts down from the oldest row, so that removing one does not shift the rows still to be
    // checked.
    for (qint64 row = RowCount() - 1; row >= capacity; --row)
        RemoveRow(int(row));
    // A wrapped message takes the room of more lines: the oldest go until the rest fit.
    qint64 used = 0;
    for (int row = 0; row < RowCount(); ++row)
        used += RowHeightOf(row);
    // With a capacity of 9 and rows of 20 there is room for 180. Eight single lines and one
    // wrapped row of 48 need 208, so the two oldest single lines go and 168 remain. The last row
    // stays even if it alone is too high.
    while (RowCount() > 1 && used > capacity * RowHeight()) {
        used -= RowHeightOf(RowCount() - 1);
        RemoveRow(RowCount() - 1);
    }
}

QRect ActivityListbox::MessageBox(int row, int height) const
{
    const int left = TextLeft(row, 1);
    // The padding is what a single-line row has beyond the font's height, and it stays the same
    // for higher rows. Width and height are at least 1, so a squeezed column still gives a usable
    // rectangle.
    const int padding = std::max(0, RowHeight() - fontMetrics().height());
    return QRect(left, padding / 2, std::max(1, columnWidth(1) - left - 2), std::max(1, height - padding));
}

bool ActivityListbox::MessageFits(int row) const
{
    // A column too narrow for a few letters (not yet laid out, or squeezed) cuts the line instead.
    const int width = MessageBox(row, RowHeight()).width();
    return width < 4 * fontMetrics().averageCharWidth() ||
           fontMetrics().horizontalAdvance(Cell(row, 1)) <= width;
}

int ActivityListbox::RowHeightOf(int row) const
{
    if (row < 0 || row >= RowCount() || MessageFits(row))
        return RowHeight();
    const QRect box = MessageBox(row, RowHeight());
    // The rectangle is 65536 high so that only its width limits the text and the full wrapped
    // height comes back.
    const QRect wrapped = fontMetrics().boundingRect(QRect(box.left(), 0, box.width(), 1 << 16),
                                                     Qt::TextWordWrap | Qt::AlignLeft, Cell(row, 1));
    // Adds the padding back that MessageBox takes off. With rows of 20 and a font height of 14,
    // three lines of 14 need 42 + 20 - 14 = 48, and MessageBox then returns 42 for that row.
    return std::max(RowHeight(), wrapped.height() + RowHeight() - box.height());
}

bool ActivityListbox::CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int, int)
{
    if (column != 1)
        return false;
    const QVariant tag = CellTag(row, 1);
    // The pen is set before the fit is tested, so a message that fits and is left to the caller by
    // returning false has its colour prepared too.
    if (tag.typeId() == QMetaType::QColor)
        painter.setPen(tag.value<QColor>());
    if (MessageFits(row))
        return false;
    painter.drawText(MessageBox(row, size.height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
                     Cell(row, 1));
    return true;
}

bool ActivityListbox::ConstructContextualMenu(QMenu& menu, int, int)
{
    if (RowCount() == 0)
        return false;
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    // ContextualMenuAction compares the name it gets with this same word, so the two must change
    // together.
    copy->setObjectName(QStringLiteral("Copy"));
    return true;
}

bool ActivityListbox::ContextualMenuAction(const QString& name)
{
    if (name != QLatin1String("Copy"))
        return false;
    const int row = ListIndex();
    if (row < 0)
        return false;
    QGuiApplication::clipboard()->setText(Cell(row, 0) + QLatin1Char(' ') + Cell(row, 1));
    return true;
}

}  // namespace lumo::ui::controls
