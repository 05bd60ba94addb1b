/*
 * Fills a seven-column list with ten energy totals for each of six months, from the set kept in
 * the meter or, when there is none, from a read. A display request starts the timer; its action
 * sends once the meter is idle, and the result comes back through HandleSocketEvent, which keeps
 * the set in the meter and draws it month by month. mReading covers the time from the send to the
 * result, so a second display request joins the running read instead of starting another. Closing
 * stops the timer before it ends a running read.
 */
#include "ui/meterinfo/ContainerControlMeterInfoData.h"

#include "core/util/IntegerExtensions.h"
#include "meters/Meter.h"
#include "meters/MeterProtocol.h"
#include "meters/SixMonthData.h"
#include "ui/controls/AlternatingListBox.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

namespace lumo::ui::meterinfo {

namespace {
// RunProtocol is given this name and HandleSocketEvent compares the result's source with it,
// letter case included, so both must go on using the one constant.
const QString kRead = QStringLiteral("SocketReadSixMonthData");
// The list has one more column than this, for the titles. The column width text in ListboxRaw_Open
// spells out its six stars by hand and has to change along with this number.
constexpr int kMonths = 6;

// The values of one month in the order of the list's rows.
std::array<double, 10> RowValues(const meters::MonthData& month)
{
    // Position in this array is the row number, so the order must match RowTitles. Index 5, for
    // example, puts ReverseKilowattHourTotal beside "Reverse kWh".
    return {month.KilowattHourTotal, month.KilowattTOU1, month.KilowattTOU2,
            month.KilowattTOU3,      month.KilowattTOU4, month.ReverseKilowattHourTotal,
            month.ReverseTOU1,       month.ReverseTOU2,  month.ReverseTOU3,
            month.ReverseTOU4};
}
} // namespace

ContainerControlMeterInfoData::ContainerControlMeterInfoData(QWidget* parent) : MeterCommandPanel(parent)
{
    resize(600, 350);
    CreateControls();
}

ContainerControlMeterInfoData::~ContainerControlMeterInfoData()
{
    // StopReading ends a running read but keeps the pointer, so a protocol may still be held when
    // the panel goes.
    ReleaseProtocol(mSocketReadSixMonthData);
}

const QStringList& ContainerControlMeterInfoData::RowTitles()
{
    static const QStringList titles = {
        QStringLiteral("Total kWh"),     QStringLiteral("TOU 1"),         QStringLiteral("TOU 2"),
        QStringLiteral("TOU 3"),         QStringLiteral("TOU 4"),         QStringLiteral("Reverse kWh"),
        QStringLiteral("Reverse TOU 1"), QStringLiteral("Reverse TOU 2"), QStringLiteral("Reverse TOU 3"),
        QStringLiteral("Reverse TOU 4"),
    };
    return titles;
}

QColor ContainerControlMeterInfoData::EvenRowTint()
{
    // A light blue: red 230, green 240, blue at its top of 255.
    return QColor(230, 240, 255);
}

// ---------------------------------------------------------------- form

void ContainerControlMeterInfoData::CreateControls()
{
    ListboxRaw = new controls::AlternatingListBox(this);
    ListboxRaw->setObjectName(QStringLiteral("ListboxRaw"));
    ListboxRaw->setAccessibleName(QStringLiteral("Six-month data"));
    ListboxRaw->setGeometry(0, 0, 600, 350);
    ListboxRaw->AlternateHighlight = false;
    ListboxRaw->SetColumnCount(kMonths + 1);
    ListboxRaw->SetHasHeading(true);
    ListboxRaw->SetHasBorder(false);
    ListboxRaw->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListboxRaw->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListboxRaw->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The rows keep their order: a heading click sorts nothing.
    ListboxRaw->header()->setSectionsClickable(false);
    ListboxRaw->setDragEnabled(false);
    ListboxRaw->setFocusPolicy(Qt::StrongFocus);
    ListboxRaw->CellBackgroundPaintEvent.Set([this](QPainter& painter, int row, int column) {
        return ListboxRaw_CellBackgroundPaint(painter, row, column);
    });
    // Runs after the column count and heading are set up, because it writes headings, widths and
    // alignments for those columns.
    ListboxRaw_Open();

    TimerReadSixMonthData = MakeTimer(QStringLiteral("TimerReadSixMonthData"),
                                      &ContainerControlMeterInfoData::TimerReadSixMonthData_Action);
}

void ContainerControlMeterInfoData::resizeEvent(QResizeEvent* event)
{
    MeterCommandPanel::resizeEvent(event);
    // The pointer is null until CreateControls has made the list, so a resize before that has
    // nothing to follow.
    if (ListboxRaw)
        ListboxRaw->resize(size()); // locked to all four sides
}

void ContainerControlMeterInfoData::ListboxRaw_Open()
{
    for (const QString& title : RowTitles())
        ListboxRaw->AddRow(title);
    // Headings travel as one tab-separated text. A single space stands for each of the seven empty
    // ones until DisplayMonthData replaces that column's entry.
    QStringList headings(kMonths + 1, QStringLiteral(" "));
    ListboxRaw->SetHeadingText(headings.join(QLatin1Char('\t')));
    // The months share the width beside the titles, at least 60 pixels each: an eight-digit value
    // and the longest month name stay readable in the desktop's font.
    ListboxRaw->SetColumnWidths(QStringLiteral("105, *, *, *, *, *, *"));
    for (int column = 1; column <= kMonths; ++column) {
        ListboxRaw->SetColumnMinWidth(column, 60);
        ListboxRaw->SetColumnAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
}

bool ContainerControlMeterInfoData::ListboxRaw_CellBackgroundPaint(QPainter& painter, int row, int column)
{
    // Odd rows and the selected row are the list's own (base and selection highlight).
    if (row % 2 != 0 || ListboxRaw->Selected(row))
        return false;
    // The rectangle starts at 0,0 and takes just the cell's size, so the painter's origin has to
    // be the cell's top left corner.
    painter.fillRect(QRect(QPoint(), ListboxRaw->CellRect(row, column).size()), EvenRowTint());
    return true;
}

// ---------------------------------------------------------------- display and save

void ContainerControlMeterInfoData::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    if (meter->LatestSixMonthData) {
        DisplayAllData(*meter->LatestSixMonthData);
        return;
    }
    if (mReading) {
        // A read is already on its way (its wait was cancelled): its result ends this wait too.
        StartProcessing();
        return;
    }
    StartTimer(TimerReadSixMonthData, true);
}

void ContainerControlMeterInfoData::Event_SaveMeterInformation(const MeterPtr& meter)
{
    // With nothing kept, the next display request goes down the timer path and reads the months
    // again.
    meter->LatestSixMonthData.reset();
}

void ContainerControlMeterInfoData::Event_Closing()
{
    StopReading();
}

void ContainerControlMeterInfoData::StopReading()
{
    // Stopping the timer is enough for a read that is still waiting: mReading is false until the
    // send, so the return below leaves the meter's socket alone.
    TimerReadSixMonthData->stop();
    if (!mReading)
        return;
    mReading = false;
    if (mSocketReadSixMonthData) {
        // The panel's connections are cut before the stop command, so no signal raised while the
        // protocol ends can call back into a closing panel.
        mSocketReadSixMonthData->disconnect(this);
        mSocketReadSixMonthData->SendStopCommand();
        mSocketReadSixMonthData->Destructor();
    }
    if (const MeterPtr meter = MyMeter())
        meter->SocketClose();
}

void ContainerControlMeterInfoData::ClearListbox()
{
    for (int row = 0; row < ListboxRaw->RowCount(); ++row)
        for (int column = 1; column < ListboxRaw->ColumnCount(); ++column)
            ListboxRaw->SetCell(row, column, QString());
}

void ContainerControlMeterInfoData::DisplayAllData(const meters::SixMonthData& sixMonths)
{
    const auto months = sixMonths.Months();
    // A null month is skipped, and its column keeps what it showed before.
    for (int index = 0; index < kMonths; ++index)
        if (const std::shared_ptr<meters::MonthData>& month = *months[index])
            DisplayMonthData(index, *month);
}

void ContainerControlMeterInfoData::DisplayMonthData(qint64 index, const meters::MonthData& month)
{
    if (index < 0 || index >= kMonths)
        return;
    const MeterPtr meter = MyMeter();
    const QString pattern = meter ? meter->ReturnKilowattFormatting() : QStringLiteral("-9999999999");
    const int column = int(index) + 1;
    QStringList headings = ListboxRaw->HeadingText().split(QLatin1Char('\t'));
    // Pads the list so that the column's entry exists before it is assigned: index 5 writes
    // headings[6], which needs seven entries.
    while (headings.size() < ListboxRaw->ColumnCount())
        headings << QStringLiteral(" ");
    headings[column] = month.Name;
    ListboxRaw->SetHeadingText(headings.join(QLatin1Char('\t')));
    const std::array<double, 10> values = RowValues(month);
    for (int row = 0; row < int(values.size()); ++row)
        ListboxRaw->SetCell(row, column,
                            std::isnan(values[row])
                                ? QString()
                                : core::DoubleExtensions::DoubleToString(values[row], pattern));
}

// ---------------------------------------------------------------- reading

void ContainerControlMeterInfoData::TimerReadSixMonthData_Action()
{
    if (!MeterIdle(TimerReadSixMonthData))
        return;
    const MeterPtr meter = MyMeter();
    meters::MeterProtocolFactory* factory = meters::MeterProtocolFactory::Installed();
    // Set before the protocol runs, since HandleSocketEvent clears it; set afterwards, it would
    // stay true if the result arrived during the call.
    mReading = true;
    RunProtocol(
        mSocketReadSixMonthData, factory ? factory->ReadSixMonthData(meter) : nullptr, kRead, QString(),
        [](meters::MeterProtocol& protocol) { protocol.SendCommand(); },
        [this](const SocketEvent& result) { HandleSocketEvent(result); });
}

void ContainerControlMeterInfoData::HandleSocketEvent(const SocketEvent& event)
{
    if (!Owner())
        return;
    // Cleared ahead of BeginResult, so that a result without a meter still lets the next display
    // request start a read.
    mReading = false;
    const MeterPtr meter = BeginResult();
    if (!meter)
        return;
    const CommandSource& name = event.Source;
    if (event.Result == SocketEvent::Outcome::Error) {
        // Code 3 is handled as a wrong password whichever command reported it, and the months on
        // show stay. Other errors of this read empty the month cells.
        if (event.Code == 3) {
            ShowMessage(QStringLiteral("Invalid Password, Please Try Again"));
            meter->SetPassword(-1);
        } else if (name.Is(kRead, CommandSource::LetterCase::Counts)) {
            ShowMessage(QStringLiteral("Unable To Read 6 Month Data, Please Try Again"));
            ClearListbox();
        }
    } else if (event.Result == SocketEvent::Outcome::Success && name.Is(kRead, CommandSource::LetterCase::Counts)) {
        // A payload of another type converts to a null pointer. Nothing is kept then, and a later
        // display request reads again.
        const auto sixMonths = event.Payload.value<std::shared_ptr<meters::SixMonthData>>();
        if (sixMonths) {
            meter->LatestSixMonthData = sixMonths;
            DisplayAllData(*sixMonths);
        }
    }
    // Errors, unexpected payloads and successes all end here once there is a meter, so none of
    // them leaves the wait open.
    EndProcessing();
}

} // namespace lumo::ui::meterinfo
