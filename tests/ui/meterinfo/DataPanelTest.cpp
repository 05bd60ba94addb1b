// The Data page of the meter settings window against the meter simulator (TCP and a
// pseudo-terminal): the six months each generation reports, shown in the meter's own number format
// under the months' names, kept on the meter until it is saved, and what the user sees when the
// read fails or the window goes away while it runs.
#include "MeterCommandFixture.h"

#include "core/util/Clock.h"
#include "meters/SixMonthData.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/meterinfo/ContainerControlMeterInfoData.h"
#include "ui/meterinfo/ContainerControlMeterInfoWaitForCommandToFinish.h"

#include <QHeaderView>
#include <QImage>
#include <QTimer>

#include <cmath>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;
using simulator::SimulatedFault;
using simulator::SimulatedSixMonths;

const QString kReadFailed = QStringLiteral("Unable To Read 6 Month Data, Please Try Again");
const QString kBadPassword = QStringLiteral("Invalid Password, Please Try Again");
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

QByteArray ReadFrame(int generation, const char* reg)
{
    return protocol::test::Sealed(generation, QByteArray("R1\x02") + reg + "\x03");
}

// The raw 8-digit field as the meter's own digits read with `decimals` places: "1234.50" for
// 123450 and 2; written here from the digits, not through the program's number formatting.
QString Scaled(qint64 raw, int decimals)
{
    QString digits = QString::number(raw).rightJustified(decimals + 1, QLatin1Char('0'));
    if (decimals > 0)
        digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return digits;
}

class DataPanel : public MeterCommandFixture {
protected:
    // 1 March 2026, 03:00 UTC: still 28 February in New York, already March in Kolkata.
    const QDateTime kNow{QDate(2026, 3, 1), QTime(3, 0), Qt::UTC};

    // A meter of the generation on the simulator, with a latest reading of its model (v.4: with
    // `decimalPlaces`) so that the window opens without reading it, and its six months set.
    ContainerControlMeterInfoData& Open(int generation, qint64 number, bool overTcp, qint64 decimalPlaces = 1)
    {
        Simulated = Simulator.AddMeter({generation, 1, number, 1357});
        SimulatedSixMonths months;
        for (int m = 0; m < 6; ++m)
            for (int f = 0; f < 5; ++f) {
                months.Forward[m][f] = 10000000 + 100000 * m + 1000 * f + 7;
                months.Reverse[m][f] = 3000 + 100 * m + 10 * f + 5;
            }
        Simulated->SetSixMonths(months);
        const qint64 model = generation == 2 ? 1 : generation == 3 ? 11 : generation == 4 ? 12 : 13;
        if (overTcp)
            Meter = meters::RemoteMeterV3::Create(QStringLiteral("Simulated"), number, model,
                                                  QStringLiteral("127.0.0.1"), Simulator.StartTcp(), 60);
        else
            Meter = meters::LocalMeterV3::Create(QStringLiteral("Simulated"), number, model,
                                                 Simulator.StartPseudoTerminal(), 60);
        Meter->SetClock(&Clock);
        auto reading = std::make_shared<readings::MeterData>(1);
        reading->MeterModel = model;
        reading->DecimalPlaces = decimalPlaces;
        Meter->LatestMeterData = reading;
        Meter->SetPassword(1357);
        Mark = Simulator.ReceivedFrames().size();
        Window = WindowMeterInfo::Present(Meter, WindowMeterInfo::Data);
        EXPECT_TRUE(WaitIdle());
        auto* panel = qobject_cast<ContainerControlMeterInfoData*>(Window->ContainerControlMeterInfoData1);
        EXPECT_TRUE(panel);
        EXPECT_EQ(Window->CurrentPanel(), panel);
        if (LookRequested())
            HoldForALook(QStringLiteral("ToolItemData"), [] {});
        return *panel;
    }
    bool WaitIdle()
    {
        return lumo::test::WaitUntil(
            [this] {
                return !Window->UserInterface_IsUIProcessing() && !Window->PanelSwitchTimer->isActive();
            });
    }
    void ShowDataAgain()
    {
        Window->ShowPanel(WindowMeterInfo::Setup);
        Window->ShowPanel(WindowMeterInfo::Data);
    }
    // Frames received since Mark, once the exchanges' frames have all come; one that should not
    // come is waited for a moment, which a busy machine can only make pass.
    QList<QByteArray> SettledFrames()
    {
        protocol::test::WaitUntilConversationsEnded(Simulator);
        const qsizetype seen = Simulator.ReceivedFrames().size();
        lumo::test::StaysFalse([&] { return Simulator.ReceivedFrames().size() > seen; }, 200);
        return Frames();
    }
    static QStringList Headings(const ContainerControlMeterInfoData& panel)
    {
        return panel.ListboxRaw->HeadingText().split(QLatin1Char('\t'));
    }
    static QStringList Column(const ContainerControlMeterInfoData& panel, int column)
    {
        QStringList cells;
        for (int row = 0; row < panel.ListboxRaw->RowCount(); ++row)
            cells << panel.ListboxRaw->Cell(row, column);
        return cells;
    }
    // What the simulated meter holds for month m, in row order, read with `decimals` places.
    QStringList Expected(int m, int decimals) const
    {
        const SimulatedSixMonths months = Simulated->SixMonths();
        QStringList cells;
        for (int f = 0; f < 5; ++f)
            cells << Scaled(months.Forward[m][f], decimals);
        for (int f = 0; f < 5; ++f)
            cells << Scaled(months.Reverse[m][f], decimals);
        return cells;
    }
    // The names of the six months before the computer's local date at kNow.
    QStringList ExpectedNames() const
    {
        const QDate today = kNow.toLocalTime().date();
        QStringList names{QStringLiteral(" ")};
        for (int m = 1; m <= 6; ++m)
            names << QLatin1String(kMonthNames[today.addMonths(-m).month() - 1]);
        return names;
    }

    core::ManualClock Clock{kNow};
};

TEST_F(DataPanel, EachGenerationIsReadOnceAndShownInItsOwnFormat)
{
    struct Case {
        int generation;
        qint64 number;
        bool overTcp;
        qint64 decimalPlaces; // of the v.4 or v.5 reading
        int decimals;         // shown
    };
    const Case cases[] = {
        {2, 200000000101, true, 1, 2},
        {3, 300000000102, false, 1, 1},
        {4, 400000000103, true, 0, 0},
        {4, 400000000104, false, 2, 2},
        {5, 500000000105, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("v.%1 %2 places over %3")
                         .arg(c.generation)
                         .arg(c.decimalPlaces)
                         .arg(c.overTcp ? "TCP" : "pty")
                         .toStdString());
        ContainerControlMeterInfoData& panel = Open(c.generation, c.number, c.overTcp, c.decimalPlaces);
        const QList<QByteArray> frames = SettledFrames();
        EXPECT_TRUE(frames.contains(ReadFrame(c.generation, "0011")));
        EXPECT_TRUE(frames.contains(ReadFrame(c.generation, "0012")));
        ASSERT_TRUE(Meter->LatestSixMonthData);
        EXPECT_EQ(Meter->Status(), 0);

        // The month before the local one leftmost; in New York at kNow that is January.
        const QStringList names = ExpectedNames();
        EXPECT_EQ(Headings(panel), names);
        EXPECT_EQ(names[1],
                  QString::fromLatin1(qgetenv("TZ") == "America/New_York" ? "January" : "February"));
        EXPECT_EQ(Column(panel, 0), ContainerControlMeterInfoData::RowTitles());
        for (int m = 0; m < 6; ++m)
            EXPECT_EQ(Column(panel, m + 1), Expected(m, c.decimals)) << "month " << m;

        // Shown again: the kept months, no read and no wait.
        Mark = Simulator.ReceivedFrames().size();
        ShowDataAgain();
        EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
        EXPECT_TRUE(SettledFrames().isEmpty());
        EXPECT_EQ(Column(panel, 6), Expected(5, c.decimals));
        Window->Cancel();
        CloseWindows();
    }
}

TEST_F(DataPanel, SavingDropsTheKeptMonthsSoTheNextDisplayReadsAgain)
{
    ContainerControlMeterInfoData& panel = Open(4, 400000000201, true, 1);
    ASSERT_TRUE(Meter->LatestSixMonthData);
    panel.SaveMeterInformation(Meter);
    EXPECT_FALSE(Meter->LatestSixMonthData);

    SimulatedSixMonths changed = Simulated->SixMonths();
    changed.Forward[0][0] = 42;
    Simulated->SetSixMonths(changed);
    Mark = Simulator.ReceivedFrames().size();
    ShowDataAgain();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(SettledFrames().contains(ReadFrame(4, "0011")));
    EXPECT_EQ(panel.ListboxRaw->Cell(0, 1), QStringLiteral("4.2"));
    EXPECT_TRUE(Meter->LatestSixMonthData);
}

TEST_F(DataPanel, AFailedReadEmptiesTheMonthsButKeepsTitlesAndHeadings)
{
    ContainerControlMeterInfoData& panel = Open(4, 400000000301, false, 1);
    const QStringList names = Headings(panel);
    ASSERT_EQ(names, ExpectedNames());

    struct Case {
        const char* what;
        char request;
        bool silent; // else a reply that does not begin with STX
    };
    const Case cases[] = {{"second reply not a frame", '2', false}, {"first request unanswered", '1', true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.SaveMeterInformation(Meter); // drop the kept months
        SimulatedFault fault;
        fault.Replies = 1;
        fault.OnlyRequest = c.request;
        fault.Silent = c.silent;
        fault.NotStx = !c.silent;
        Simulated->SetFault(fault);
        Dialogs().ExpectMessage(kReadFailed);
        ShowDataAgain();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !Window->UserInterface_IsUIProcessing(); }));
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(Headings(panel), names);
        EXPECT_EQ(Column(panel, 0), ContainerControlMeterInfoData::RowTitles());
        for (int column = 1; column <= 6; ++column)
            EXPECT_EQ(Column(panel, column), QStringList(10, QString())) << "column " << column;
        EXPECT_FALSE(Meter->LatestSixMonthData);
        EXPECT_EQ(Meter->Status(), 0);
        EXPECT_EQ(Meter->Password(), 1357);
        EXPECT_EQ(Window->CurrentPanel(), &panel);

        // A later read fills the months again.
        Simulated->SetFault({});
        ShowDataAgain();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Column(panel, 1), Expected(0, 1));
    }
}

// The results the read hands over, as the panel takes them: a refused password, a read without
// data, and a result for a panel that is in no meter settings window.
TEST_F(DataPanel, ResultsThatChangeNothingOnTheList)
{
    ContainerControlMeterInfoData& panel = Open(4, 400000000401, true, 1);
    const QStringList shown = Column(panel, 3);
    const QString read = QStringLiteral("SocketReadSixMonthData");

    Window->UserInterface_SetUIToProcessing(true, QString());
    Dialogs().ExpectMessage(kBadPassword);
    panel.HandleSocketEvent(SocketEvent::Error(read, 3, QStringLiteral("Invalid Password")));
    Dialogs().VerifyAllUsed();
    EXPECT_EQ(Meter->Password(), -1);
    EXPECT_EQ(Column(panel, 3), shown);
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());

    Window->UserInterface_SetUIToProcessing(true, QString());
    panel.HandleSocketEvent(
        SocketEvent::Success(read, QVariant::fromValue(std::shared_ptr<meters::SixMonthData>())));
    EXPECT_EQ(Column(panel, 3), shown);
    EXPECT_TRUE(Meter->LatestSixMonthData);
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());

    // No window: no message, no connection closed, nothing shown.
    ContainerControlMeterInfoData alone;
    alone.HandleSocketEvent(SocketEvent::Error(read, 1));
    alone.HandleSocketEvent(SocketEvent::Success(read, QVariant::fromValue(Meter->LatestSixMonthData)));
    EXPECT_EQ(Column(alone, 1), QStringList(10, QString()));
    EXPECT_EQ(Headings(alone), QStringList(7, QStringLiteral(" ")));
}

TEST_F(DataPanel, ValuesFollowTheLatestReadingsFormat)
{
    ContainerControlMeterInfoData& panel = Open(4, 400000000501, true, 1);
    struct Case {
        int model;
        qint64 decimalPlaces;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, 1234.5, "1234.50"},          // v.2: two decimals whatever the reading says
        {11, 2, 1234.56, "1234.6"},         // v.3: one
        {12, 0, 1234.4, "1234"},            // v.4 by its decimal places
        {12, 1, -12.26, "-12.3"},           // a minus sign only for a negative value
        {13, 2, 1234567.891, "1234567.89"}, // v.5, no thousands separators
        {12, 2, std::nan(""), ""},          // a value the meter could not scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Meter->LatestMeterData->MeterModel = c.model;
        Meter->LatestMeterData->DecimalPlaces = c.decimalPlaces;
        meters::MonthData month;
        month.Name = QStringLiteral("June");
        month.KilowattHourTotal = c.value;
        month.ReverseTOU4 = c.value;
        panel.DisplayMonthData(4, month);
        EXPECT_EQ(panel.ListboxRaw->Cell(0, 5), QLatin1String(c.text));
        EXPECT_EQ(panel.ListboxRaw->Cell(9, 5), QLatin1String(c.text));
        EXPECT_EQ(Headings(panel).value(5), QStringLiteral("June"));
    }
    panel.ClearListbox();
    EXPECT_EQ(Column(panel, 5), QStringList(10, QString()));
    EXPECT_EQ(Headings(panel).value(5), QStringLiteral("June"));
}

TEST_F(DataPanel, TheListLooksAsDesigned)
{
    ContainerControlMeterInfoData& panel = Open(4, 400000000601, true, 1);
    controls::AlternatingListBox& list = *panel.ListboxRaw;
    EXPECT_EQ(panel.size(), QSize(600, 350));
    EXPECT_EQ(list.geometry(), QRect(0, 0, 600, 350));
    EXPECT_EQ(list.columnWidth(0), 105);
    // The months share the rest of the width, never under 60 pixels; every value fits its cell.
    for (int column = 1; column <= 6; ++column) {
        EXPECT_GE(list.columnWidth(column), 60);
        EXPECT_EQ(list.columnWidth(column), list.columnWidth(1));
        EXPECT_LE(list.fontMetrics().horizontalAdvance(list.Cell(0, column)) + 6, list.columnWidth(column));
    }
    EXPECT_LE(list.columnWidth(0) + 6 * list.columnWidth(1), list.viewport()->width());
    EXPECT_TRUE(list.Model().data(list.Model().index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    EXPECT_FALSE(list.accessibleName().isEmpty());
    EXPECT_EQ(list.focusPolicy(), Qt::StrongFocus);

    // Even rows tinted, odd rows the list's own white, the selected row the highlight.
    list.SetListIndex(2);
    const QImage image = list.viewport()->grab().toImage();
    auto probe = [&](int row) {
        const QRect cell = list.CellRect(row, 6);
        return image.pixelColor(cell.left() + 3, cell.center().y());
    };
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        if (row == 2)
            EXPECT_EQ(probe(row), list.palette().color(QPalette::Highlight));
        else if (row % 2 == 0)
            EXPECT_EQ(probe(row), ContainerControlMeterInfoData::EvenRowTint());
        else
            EXPECT_EQ(probe(row), list.palette().color(QPalette::Base));
    }
}

TEST_F(DataPanel, AClosedWindowLeavesNoReadBehind)
{
    // A busy meter: the panel waits, the user cancels the wait and then the window.
    ContainerControlMeterInfoData& panel = Open(4, 400000000701, true, 1);
    panel.SaveMeterInformation(Meter);
    Meter->SetStatus(1);
    ShowDataAgain();
    EXPECT_TRUE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(panel.TimerReadSixMonthData->isActive());
    // waits as long as the meter is busy
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return !panel.TimerReadSixMonthData->isActive(); }, 50));
    auto* wait = qobject_cast<ContainerControlMeterInfoWaitForCommandToFinish*>(
        Window->ContainerControlMeterInfoWaitForCommandToFinish1);
    ASSERT_TRUE(wait);
    wait->PushButton1->click();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    Window->Cancel();
    EXPECT_FALSE(panel.TimerReadSixMonthData->isActive());
    Mark = Simulator.ReceivedFrames().size();
    Meter->SetStatus(0);
    EXPECT_TRUE(SettledFrames().isEmpty());
    CloseWindows();

    // A read under way when the window goes: ended, the meter idle, no message later.
    ContainerControlMeterInfoData& next = Open(4, 400000000702, true, 1);
    next.SaveMeterInformation(Meter);
    SimulatedFault slow;
    slow.Replies = 1;
    slow.OnlyRequest = '2';
    slow.DelayMs = 600;
    Simulated->SetFault(slow);
    Mark = Simulator.ReceivedFrames().size();
    ShowDataAgain();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Frames().contains(ReadFrame(4, "0012")); }));
    delete Window;
    Window = nullptr;
    EXPECT_EQ(Meter->Status(), 0);
    // The late reply arrives and is dropped; nothing tells when, so a short wait, which a busy
    // machine can only make pass.
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return bool(Meter->LatestSixMonthData); }, 1200));
    EXPECT_EQ(Meter->Status(), 0);
}

} // namespace
} // namespace lumo::ui::meterinfo::test
