/*
 * Lists a meter's readings on the left and the values of the selected one on the right, with a
 * divider whose place is stored. A selection change asks the database for that reading; the answer
 * arrives through a callback, is written as rows and then fitted to the two columns. The number in
 * mValuesRequest ties these steps together: a new choice or a clearing raises it, and an answer
 * carrying an older number is dropped. Measuring and painting the values share the same margins
 * and bold rule, so column widths and drawn text agree.
 */
#include "ui/main/conData.h"

#include "ui/main/WindowMainRules.h"

#include "ui/controls/ListboxExtensions.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/ReadingListbox.h"
#include "ui/controls/Splitter.h"

#include "core/util/StringExtensions.h"
#include "meters/MeterManager.h"
#include "preferences/AppPreferences.h"
#include "preferences/Settings.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

#include <QPainter>

#include <algorithm>

namespace lumo::ui::main {

namespace {
constexpr int DividerWidth = 15;
}  // namespace

MeterValuesListbox::MeterValuesListbox(QWidget* parent) : controls::MeterDataListbox(parent)
{
    // A value may be drawn over its row's name cell: a changed cell repaints its whole row.
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                const QRect first = visualRect(from.siblingAtColumn(0));
                const QRect last = visualRect(to.siblingAtColumn(0));
                // QRect::bottom is top + height − 1, hence the + 1: rows covering pixels 40 to 79
                // give a height of 40.
                viewport()->update(
                    QRect(0, first.top(), viewport()->width(), last.bottom() - first.top() + 1));
            });
}

void MeterValuesListbox::AddRow(const QStringList& cells)
{
    // A row without cells goes on as one empty cell, so the base list is never handed an empty
    // set.
    Listbox::AddRow(cells.isEmpty() ? QStringList{QString()} : cells);
}

// The headings are one tab-separated text, so a single one is changed by splitting, padding to the
// column count and joining again. With "Data" and "Value", setting column 1 to "Use" gives "Data"
// and "Use"; a column out of range replaces nothing.
void MeterValuesListbox::SetHeading(int column, const QString& heading)
{
    QStringList headings = HeadingText().split(QLatin1Char('\t'));
    while (headings.size() < ColumnCount())
        headings.append(QString());
    if (column >= 0 && column < headings.size())
        headings[column] = heading;
    SetHeadingText(headings.join(QLatin1Char('\t')));
}

namespace {
// A cell's text starts 2 pixels in and keeps 4 free at its right (see the list's painting).
constexpr int kCellMargins = 2 + 4 + 2;
} // namespace

int MeterValuesListbox::NameWidth(int row) const
{
    QFont nameFont = font();
    // A tagged name is drawn bold and so must be measured bold; CellTextPaint tests the same tag.
    nameFont.setBold(CellTag(row, 0).toBool());
    return QFontMetrics(nameFont).horizontalAdvance(Cell(row, 0)) + kCellMargins;
}

// Depends on the rows' texts and the viewport's width, so it has to run again after either
// changes. The 50 passed as the minimum matches the column minimums set in conData's constructor.
void MeterValuesListbox::FitColumns()
{
    const QFontMetrics plain(font());
    std::vector<WindowMainRules::ReadingValueWidths> rows;
    rows.reserve(std::size_t(RowCount()));
    for (int row = 0; row < RowCount(); ++row)
        rows.push_back({NameWidth(row), plain.horizontalAdvance(Cell(row, 1)) + kCellMargins});
    const WindowMainRules::ColumnWidths widths =
        WindowMainRules::ReadingValuesColumns(viewport()->width(), rows, 50);
    const QString fitted = QStringLiteral("%1, %2").arg(widths.Name).arg(widths.Value);
    if (fitted != ColumnWidths())
        SetColumnWidths(fitted);
}

void MeterValuesListbox::resizeEvent(QResizeEvent* event)
{
    controls::MeterDataListbox::resizeEvent(event);
    FitColumns();
}

QColor MeterValuesListbox::RowColour(int row)
{
    return row % 2 == 0 ? QColor(0xF0, 0xF3, 0xF8) : QColor(0xFF, 0xFF, 0xFF);
}

bool MeterValuesListbox::CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int)
{
    // False leaves a selected row's background to the list's own painting.
    if (Selected(row))
        return false;
    painter.fillRect(QRect(QPoint(), size), RowColour(row));
    return true;
}

bool MeterValuesListbox::CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int x,
                                       int y)
{
    // Only the painter's font and pen change here; the false returned below leaves drawing the
    // name to the list, which then uses them.
    if (column == 0 && CellTag(row, 0).toBool()) {
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x00, 0x00, 0xFF));
    }
    if (column != 1)
        return false;
    // A value wider than its cell goes on leftwards over what its row's name leaves free.
    const QFontMetrics metrics(painter.font());
    const QString value = Cell(row, 1);
    const int needed = metrics.horizontalAdvance(value) + kCellMargins;
    if (needed <= size.width())
        return false;
    // Columns of 140 and 145 with a name needing 60 give a span of 145 + 80 = 225, so 80 pixels
    // spill over the name cell. A name that fills its cell leaves no spill, and the list draws the
    // value itself.
    const int span = WindowMainRules::ReadingValueSpan({columnWidth(0), size.width()}, NameWidth(row));
    const int spill = span - size.width();
    if (spill <= 0)
        return false;
    // The painter's origin is the value cell's corner, so the free part of the name cell lies at
    // negative x. With a span of 225 and x at 2, the text may be 221 wide; ending 4 short of 145
    // it starts at −80, exactly at the clip's edge.
    painter.setClipRect(QRect(-spill, 0, span, size.height()));
    const QString shown = metrics.elidedText(value, Qt::ElideRight, std::max(0, span - x - 2));
    painter.drawText(size.width() - 4 - metrics.horizontalAdvance(shown), y, shown);
    return true;
}

conData::conData(QWidget* parent)
    : QWidget(parent), ListboxMeterData(new MeterValuesListbox(this)),
      ListboxReadings(new controls::ReadingListbox(this)), SplitterData(new controls::Splitter(this))
{
    setObjectName(QStringLiteral("conData1"));
    resize(550, 480);

    ListboxMeterData->setObjectName(QStringLiteral("ListboxMeterData"));
    ListboxMeterData->setAccessibleName(QStringLiteral("Reading values"));
    // The starting widths fill the page's 550 pixels: 250 for readings, 15 for the divider, 285
    // for values.
    ListboxMeterData->setGeometry(265, 0, 285, 480);
    ListboxMeterData->SetColumnCount(2);
    ListboxMeterData->SetColumnWidths(QStringLiteral("50%, 50%"));
    ListboxMeterData->SetHeadingText(QStringLiteral("Data\tValue"));
    ListboxMeterData->SetHasHeading(true);
    ListboxMeterData->SetDefaultRowHeight(20);
    ListboxMeterData->SetColumnAlignment(1, Qt::AlignRight);
    ListboxMeterData->SetColumnMinWidth(0, 50);
    ListboxMeterData->SetColumnMinWidth(1, 50);

    ListboxReadings->setObjectName(QStringLiteral("ListboxReadings"));
    ListboxReadings->setAccessibleName(QStringLiteral("Readings"));
    ListboxReadings->setGeometry(0, 0, 250, 480);
    ListboxReadings->ApplyMainWindowDesign();
    // Captured before any row is added, which appends the zone to the heading.
    ListboxReadingDefaultHeading = ListboxReadings->HeadingText();

    SplitterData->setObjectName(QStringLiteral("SplitterData"));
    SplitterData->setGeometry(250, 0, DividerWidth, 480);
    // The position goes in by reference and is clamped in place, so the caller gets back the place
    // really used.
    SplitterData->Move.Set([this](qint64& left, qint64&) { SetSplitterPosition(left); });

    connect(ListboxReadings, &controls::Listbox::SelectionChanged, this, &conData::ListboxReadings_Change);
}

conData::~conData() = default;

void conData::ClearReadings()
{
    ListboxReadings->DeleteAllRows();
    ListboxReadings->SetHeadingText(ListboxReadingDefaultHeading);
}

void conData::ClearReadingDetail()
{
    // Outdates a request still under way, so its answer cannot refill the emptied list.
    ++mValuesRequest;
    ListboxMeterData->DeleteAllRows();
}

void conData::PopulateReadings(const std::vector<std::shared_ptr<readings::MeterData>>& readings)
{
    ListboxReadings->DeleteAllRows();
    ListboxReadings->AddRowsRegular(readings);
    ListboxReadings->SetScrollPosition(0);
    // Row 0 is chosen only when adding the rows left nothing selected; the selection change then
    // requests its values.
    if (ListboxReadings->RowCount() > 0 && ListboxReadings->ListIndex() < 0)
        ListboxReadings->SetListIndex(0);
}

void conData::ListboxReadings_Change()
{
    const int index = ListboxReadings->ListIndex();
    if (index < 0) {
        ++mValuesRequest; // an answer still on its way is for another reading
        ListboxMeterData->DeleteAllRows();
        return;
    }
    PopulateListboxMeterData(core::StringExtensions::StringToInteger(ListboxReadings->Cell(index, 0)));
}

void conData::PopulateListboxMeterData(qint64 readingId)
{
    Q_UNUSED(readingId);
    // Only the newest choice's answer is shown.
    const qint64 request = ++mValuesRequest;
    storage::LumoDatabase* database = mDatabase ? mDatabase : storage::LumoDatabase::GetInstance(true);
    // The request number is already raised here, so an older answer cannot fill the rows blanked
    // now.
    if (!ListboxReadings->IsMeterDataSelected() || !database || !database->IsConnected()) {
        controls::ListboxExtensions::ClearAllRows(*ListboxMeterData);
        return;
    }
    // The reading is read beside the window: a long work holding the connection, or a file
    // still cold on the disk, never holds the window. The values shown stay until it comes.
    ++mValuesPending;
    database->ReturnMeterData(
        ListboxReadings->ReturnSelectedMeterDataId(),
        [this, request](storage::RecordSetPtr records, bool error, const QString&) {
            // Every answer lowers the count, even an outdated one: with requests 7 and 8 made, the
            // answer to 7 is counted but not shown. A failed read of the newest passes null, which
            // blanks the values.
            --mValuesPending;
            if (request == mValuesRequest)
                ShowReadingValues(error ? nullptr : records);
        },
        this);
}

void conData::ShowReadingValues(const storage::RecordSetPtr& records)
{
    // Read before the rows are cleared and put back at the end, so the place in the list survives
    // a change of reading.
    const int selected = ListboxMeterData->ListIndex();
    const int scroll = ListboxMeterData->ScrollPosition();
    controls::ListboxExtensions::ClearAllRows(*ListboxMeterData);
    if (!records)
        return;
    const auto found = readings::MeterData::ReadingsFromRecordSet(*records);
    // A reading removed meanwhile (a clean-up) leaves the blanked rows.
    if (found.empty() || !found.front())
        return;
    // The values of the reading's meter (its name, its clock's zone, its pulse units) come from
    // the meter of the row, as the window's meter manager knows it.
    const readings::MeterData& reading = *found.front();
    std::shared_ptr<meters::Meter> meter;
    if (const auto manager = ListboxReadings->MeterManager())
        meter = manager->ReturnMeterById(reading.MeterId());
    // Kept in a named variable because a temporary would end before ToListbox runs. The reading's
    // own meter serves when the manager is absent or does not know the id.
    const readings::MeterData::MeterScope meterOfReading(reading, meter ? meter : reading.Meter());
    reading.ToListbox(*ListboxMeterData);
    ListboxMeterData->FitColumns();
    // The new reading may have fewer rows: an old selection of row 12 is not restored among 10.
    if (selected < ListboxMeterData->RowCount())
        ListboxMeterData->SetListIndex(selected);
    ListboxMeterData->SetScrollPosition(scroll);
}

void conData::SetSplitterPosition(qint64& position)
{
    position = std::max<qint64>(position, 220);
    // The upper limit comes last and so wins on a narrow page. At width 550, 100 becomes 220 and
    // 400 becomes 300; at width 400, 220 becomes 150.
    position = std::min<qint64>(position, width() - 250);
    const int left = int(position);
    ListboxReadings->setGeometry(0, 0, left, height());
    SplitterData->setGeometry(left, 0, DividerWidth, height());
    ListboxMeterData->setGeometry(left + DividerWidth, 0, std::max(0, width() - left - DividerWidth), height());
    // The clamped place is stored on each call, resizes included.
    preferences::Settings(preferences::NativeStore()).SetPositionSplitterData(position);
}

void conData::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the first layout reads the stored place, as the divider's x is until then just the
    // constructor's 250. Later resizes start from where the divider stands.
    qint64 position = mLaidOut ? SplitterData->x() : preferences::Settings(preferences::NativeStore()).PositionSplitterData();
    mLaidOut = true;
    SetSplitterPosition(position);
}

}  // namespace lumo::ui::main
