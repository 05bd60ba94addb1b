// The comparison chart widget offscreen in a dashboard frame, on a real application database:
// restoring and saving its settings, both periods fetched and turned into bars per unit, the
// busy state that blocks the frame, and the processing veil that lifts once the differences are
// done.
#include "ui/main/dashboard/DashboardComparisonChartWidget.h"

#include "ui/main/dashboard/DashboardWidgetFrame.h"
#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/RizoroControl.h"
#include "ui/main/dashboard/ChartColorSelector.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "HourlyMeterFixture.h"
#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/StatementSteps.h"
#include "support/MainThreadPlans.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lumo::ui::main {
namespace {

using Widget = DashboardComparisonChartWidget;

class WorkingWatcher final : public core::NotificationReceiver {
public:
    WorkingWatcher()
    {
        core::NotificationCenterSingleton::NotificationManager().AddReceiver(
            this, core::NotificationNames::OrganiserIsWorking);
    }
    ~WorkingWatcher() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        Values << (notification.Data() && !notification.Data()->isEmpty() && notification.Data()->at(0).toBool());
    }
    QList<bool> Values;
};

// The meter of HourlyMeterFixture.h: differences are done unless a test says otherwise.
class ComparisonChartWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = storage::LumoDatabase::GetInstance(true);
        Meter = test::CreateHourlyKolkataMeter(*Database);
        ASSERT_TRUE(Meter) << Database->ErrorMessage().toStdString();
        SetDifferencesDone(true);
        ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    }
    void TearDown() override
    {
        Settle();
        EXPECT_TRUE(App.Failures().isEmpty()) << App.Failures().join(QLatin1Char('\n')).toStdString();
        Database->Close();
    }
    void SetDifferencesDone(bool done)
    {
        const lumo::test::TestsOwnStatements own;
        Database->SQLExecute(QStringLiteral("UPDATE meterdata SET diffscalculated = %1, pulsediffscalculated = 1")
                                 .arg(done ? 1 : 0),
                             {});
    }
    static void Settle()
    {
        for (int i = 0; i < 4; ++i) {
            storage::StorageWorkers::WaitForIdle();
            QTest::qWait(20);
            QCoreApplication::processEvents();  // what came due meanwhile, however long the wait overslept
        }
    }
    static QMap<double, double> Points(const controls::DashboardCartesianDataset& dataset)
    {
        QMap<double, double> points;
        for (qint64 i = 0; i < dataset.ValueCount(); ++i)
            points.insert(dataset.XValue(i), dataset.YValue(i));
        return points;
    }
    static QMap<double, double> Hours(int from, int to, double each)
    {
        QMap<double, double> points;
        for (int h = from; h <= to; ++h)
            points.insert(h, each);
        return points;
    }
    // The frame holds the widget, as on the dashboard; returns the widget.
    Widget* Show(DashboardWidgetFrame& frame)
    {
        auto* widget = new Widget;
        widget->Position = 1;
        widget->SaveMeter = [this](const std::shared_ptr<meters::Meter>&) { ++Saves; };
        frame.resize(792, 440);
        frame.SetWidget(widget);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame, lumo::test::kHangGuardMs));
        return widget;
    }
    // The chart of a meter whose differences are not yet done, its gate asking every 20 ms.
    Widget& ShowAwaitingDifferences(DashboardWidgetFrame& frame)
    {
        SetDifferencesDone(false);
        frame.OpenFrame();
        Widget& widget = *Show(frame);
        widget.GateTimer()->setInterval(20);
        widget.SetMeter(Meter);
        return widget;
    }

    test::TestApplication App;  // notifications are delivered while an application runs
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::Meter> Meter;
    int Saves = 0;
};

TEST_F(ComparisonChartWidget, RestoresBothPeriodsFetchesThemAndFollowsTheUnit)
{
    Meter->ChartSettings.insert(
        QStringLiteral("graph1"),
        QJsonObject{{"chartType", "Comparison Chart"}, {"Key", "Total Kilowatt Hour"}, {"Unit", "Hours"},
                    {"PeriodOneYear", "2024"}, {"PeriodOneMonth", 2}, {"PeriodOneDay", 9},
                    {"PeriodTwoYear", "2024"}, {"PeriodTwoMonth", 2}, {"PeriodTwoDay", 8},
                    {"CompChartColor1", 0x112233}});
    DashboardWidgetFrame frame;
    frame.OpenFrame();
    Widget& widget = *Show(frame);
    WorkingWatcher watcher;
    widget.SetMeter(Meter);

    // The differences are checked beside the window; the answer shows the chart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.Enabled(); }, lumo::test::kHangGuardMs));
    EXPECT_FALSE(widget.Veiled());
    EXPECT_EQ(widget.KeySelector()->RowCount(), 10);  // energy and pulse keys of a v.4 meter
    EXPECT_EQ(widget.ChartVariable()->text(), QStringLiteral("Total Kilowatt Hour"));
    EXPECT_EQ(widget.UnitSelector()->currentText(), QStringLiteral("Hours"));
    EXPECT_EQ(widget.YearMenu(1)->currentText(), QStringLiteral("2024"));
    EXPECT_EQ(widget.YearMenu(1)->itemText(widget.YearMenu(1)->count() - 1), QStringLiteral("2014"));
    EXPECT_EQ(widget.DayMenu(1)->RowCount(), 31);
    EXPECT_EQ(widget.DayMenu(1)->ListIndex(), 9);
    EXPECT_EQ(widget.LastColour(1), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(widget.Dataset(1).ForeColor(), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(widget.LastColour(2), QColor(0xED, 0x95, 0x34));  // default
    EXPECT_EQ(widget.Dataset(1).Label, QStringLiteral("March 10th 2024"));
    EXPECT_EQ(widget.Dataset(2).Label, QStringLiteral("March 9th 2024"));
    EXPECT_EQ(Saves, 0);  // nothing is stored while restoring
    EXPECT_TRUE(widget.IsWorking());
    EXPECT_TRUE(widget.ProgressTimer()->isActive());  // 10 ms after the last start or end
    Settle();
    EXPECT_FALSE(widget.IsWorking());
    EXPECT_EQ(Points(widget.Dataset(1)), Hours(0, 23, 0.5));
    EXPECT_EQ(Points(widget.Dataset(2)), Hours(5, 23, 0.5));
    EXPECT_EQ(widget.WeekdayText(1), QStringLiteral("Sun"));
    EXPECT_EQ(widget.WeekdayText(2), QStringLiteral("Sat"));
    EXPECT_NEAR(widget.VerticalAxis().Max, 0.5, 1e-9);
    EXPECT_EQ(widget.HorizontalAxis().Ticks(), 24);
    // The frame hears that the organisers are done (both answered within the timer's 10 ms here).
    ASSERT_FALSE(watcher.Values.isEmpty());
    EXPECT_FALSE(watcher.Values.last());
    EXPECT_TRUE(frame.EditButton()->isEnabled());
    EXPECT_TRUE(widget.RefreshButton()->isEnabled());
    EXPECT_FALSE(widget.ProgressWheel()->isVisible());

    // The bars are painted in each period's colour.
    const QImage picture = widget.Chart()->grab().toImage();
    bool first = false;
    bool second = false;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); ++x) {
            first = first || picture.pixelColor(x, y) == QColor(0x11, 0x22, 0x33);
            second = second || picture.pixelColor(x, y) == QColor(0xED, 0x95, 0x34);
        }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);

    // Days: the month's days; day menus and weekday strips hide, period two's group moves left.
    widget.UnitSelector()->SetListIndex(1);
    EXPECT_TRUE(widget.DayMenu(1)->isHidden());
    EXPECT_EQ(widget.DayMenu(1)->RowCount(), 0);
    EXPECT_EQ(widget.ColourKey(2)->x(), widget.MonthMenu(1)->x() + widget.MonthMenu(1)->width() + 18);
    Settle();
    EXPECT_EQ(Points(widget.Dataset(1)), (QMap<double, double>{{9, 9.5}, {10, 12}, {11, 12}, {12, 2.5}}));
    EXPECT_EQ(widget.Dataset(1).Label, QStringLiteral("March 2024"));
    EXPECT_GE(Saves, 1);  // a period change stores the settings
    EXPECT_EQ(Meter->ChartSettings.value(QStringLiteral("graph1")).toObject().value(QStringLiteral("Unit")).toString(),
              QStringLiteral("Days"));

    // A run of 7 days from 8 March: places 2 to 5 on the run.
    widget.UnitSelector()->SetListIndex(3);
    EXPECT_EQ(widget.SelectedUnit, QStringLiteral("Weeks"));
    EXPECT_EQ(widget.DayMenu(1)->ListIndex(), 0);  // the day menus start again at day 1
    widget.DayMenu(1)->SetListIndex(7);
    Settle();
    EXPECT_EQ(Points(widget.Dataset(1)), (QMap<double, double>{{2, 9.5}, {3, 12}, {4, 12}, {5, 2.5}}));
    EXPECT_EQ(widget.HorizontalAxis().Max, 7);

    // Months of 2024: one bar for March.
    widget.UnitSelector()->SetListIndex(0);
    Settle();
    EXPECT_EQ(Points(widget.Dataset(1)), (QMap<double, double>{{3, 36}}));
    EXPECT_EQ(widget.GetYLabel(36, true), QStringLiteral("36 Total kWh"));
}

// Two meters with the same stored periods (so no menu moves when the other is bound): the chart
// shows the totals of the meter it names at its first showing, after each switch and after a
// change of period, each the day's sum of the stored differences, with no Refresh.
TEST_F(ComparisonChartWidget, ShowsTheTotalsOfTheBoundMeterAtItsFirstShowingAndAfterEachSwitch)
{
    {
        const lumo::test::TestsOwnStatements own;
        Database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Big', 4713, 12)"), {});
    }
    std::shared_ptr<meters::Meter> big = meters::LocalMeterV3::Create(QStringLiteral("Big"), 4713, readings::MeterData::ModelV4,
                                            QStringLiteral("/dev/null"), -1);
    big->SetPersistentObjectInterface_Id(Database->LastRowID());
    big->SetMtrClkTimezone(QStringLiteral("UTC"));
    {
        const lumo::test::TestsOwnStatements own;
        Database->BeginTransaction();
        for (int i = 0; i < 48; ++i) {
            readings::MeterData reading(7);
            reading.MeterModel = readings::MeterData::ModelV4;
            reading.MeterNumber = 4713;
            reading.SetMeterId(big->PersistentObjectInterface_Id());
            reading.DeltaTotalKilowattHour = i < 24 ? 1.25 : 2.0;
            reading.KilowattHour = 500 + reading.DeltaTotalKilowattHour * i;
            reading.ComputerDate = QDateTime(QDate(2024, 3, 10), QTime(0, 0), Qt::UTC).addSecs(3600 * i);
            reading.MeterDate = reading.ComputerDate;
            Database->SavePersistentObject(&reading);
        }
        Database->Commit();
    }
    ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    SetDifferencesDone(true);
    const QJsonObject settings{{"chartType", "Comparison Chart"}, {"Key", "Total Kilowatt Hour"},
                               {"Unit", "Hours"},  {"PeriodOneYear", "2024"},
                               {"PeriodOneMonth", 2}, {"PeriodOneDay", 9},
                               {"PeriodTwoYear", "2024"}, {"PeriodTwoMonth", 2},
                               {"PeriodTwoDay", 10}};
    for (const auto& meter : {Meter, big})
        meter->ChartSettings.insert(QStringLiteral("graph1"), settings);
    // The day's total as the database holds it, on the meter's clock.
    const auto stored = [&](const meters::Meter& meter, const QString& day) {
        const lumo::test::TestsOwnStatements own;
        const auto rows = Database->SQLSelect(
            QStringLiteral("SELECT SUM(DiffKilowattHour) AS total FROM MeterData WHERE MeterId = ? AND "
                           "substr(Date, 1, 10) = ?"),
            {meter.PersistentObjectInterface_Id(), day});
        return rows && rows->RecordCount() == 1 ? rows->DoubleValue(QStringLiteral("total")) : -1.0;
    };
    ASSERT_DOUBLE_EQ(stored(*big, QStringLiteral("2024-03-10")), 30);
    ASSERT_DOUBLE_EQ(stored(*big, QStringLiteral("2024-03-11")), 48);
    ASSERT_DOUBLE_EQ(stored(*Meter, QStringLiteral("2024-03-10")), 12);

    DashboardWidgetFrame frame;
    frame.OpenFrame();
    auto* widget = new Widget;
    widget->Position = 1;
    widget->SaveMeter = [this](const std::shared_ptr<meters::Meter>&) { ++Saves; };
    frame.resize(792, 440);
    frame.SetWidget(widget);
    const auto bind = [&](const std::shared_ptr<meters::Meter>& meter) {
        widget->SetMeter(meter);
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->Enabled(); }, lumo::test::kHangGuardMs));
        Settle();
    };
    const auto expectTotals = [&](const meters::Meter& meter, const QString& one, const QString& two) {
        SCOPED_TRACE(meter.Name().toStdString());
        EXPECT_EQ(widget->Meter().get(), &meter);
        EXPECT_FALSE(widget->IsWorking());
        EXPECT_DOUBLE_EQ(widget->Dataset(1).YSum(), stored(meter, one));
        EXPECT_DOUBLE_EQ(widget->Dataset(2).YSum(), stored(meter, two));
    };
    // Bound twice before its first showing, the second meter's periods as the first one's.
    bind(Meter);
    bind(big);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, lumo::test::kHangGuardMs));
    Settle();
    expectTotals(*big, QStringLiteral("2024-03-10"), QStringLiteral("2024-03-11"));
    EXPECT_EQ(widget->Dataset(1).Label, QStringLiteral("March 10th 2024"));
    EXPECT_EQ(widget->GetYLabel(widget->Dataset(2).YSum(), true), QStringLiteral("48 Total kWh"));

    for (const auto& meter : {Meter, big, Meter}) {
        bind(meter);
        expectTotals(*meter, QStringLiteral("2024-03-10"), QStringLiteral("2024-03-11"));
    }
    // Switched twice at once: the first meter's late answers are dropped.
    widget->SetMeter(big);
    widget->SetMeter(Meter);
    bind(big);
    expectTotals(*big, QStringLiteral("2024-03-10"), QStringLiteral("2024-03-11"));
    // A change of period asks for the new day.
    widget->DayMenu(1)->SetListIndex(10);
    Settle();
    expectTotals(*big, QStringLiteral("2024-03-11"), QStringLiteral("2024-03-11"));
    EXPECT_EQ(Saves, 1);  // the period change, not the bindings
}

TEST_F(ComparisonChartWidget, RefreshNeverCoversTheSecondPeriodsMenus)
{
    Meter->ChartSettings.insert(QStringLiteral("graph1"),
                                QJsonObject{{"chartType", "Comparison Chart"}, {"Unit", "Hours"}});
    DashboardWidgetFrame frame;
    frame.OpenFrame();
    Widget& widget = *Show(frame);
    widget.SetMeter(Meter);
    Settle();
    const auto periodTwoReach = [&] {
        return std::max(widget.DayMenu(2)->geometry().right(), widget.WeekdayStrip(2)->geometry().right());
    };
    // Wide enough: on the period row, at the right.
    EXPECT_EQ(widget.RefreshButton()->y(), 15);
    EXPECT_EQ(widget.RefreshButton()->geometry().right(), widget.width() - 21);
    // A frame that holds the period row but not Refresh beside it (the main window's first size
    // comes close): Refresh moves down beside the title, which makes room for it, and the second
    // period's day stays uncovered.
    frame.resize(frame.width() - (widget.width() - (periodTwoReach() + 60)), 300);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return widget.width() == periodTwoReach() + 60; }));
    QCoreApplication::processEvents();  // the layout that follows the new width
    const QRect refresh = widget.RefreshButton()->geometry();
    EXPECT_GT(refresh.y(), widget.DayMenu(2)->geometry().bottom());
    EXPECT_LE(refresh.right(), widget.width());
    EXPECT_LT(widget.ChartVariable()->geometry().right(), refresh.left());
    // Days hide the day menu and the weekday: the row fits again.
    widget.UnitSelector()->setCurrentIndex(widget.UnitSelector()->findText(QStringLiteral("Days")));
    Settle();
    EXPECT_EQ(widget.RefreshButton()->y(), 15);
    EXPECT_GT(widget.RefreshButton()->x(), widget.MonthMenu(2)->geometry().right());
}

TEST_F(ComparisonChartWidget, SavesAndCancelsItsSettings)
{
    DashboardWidgetFrame frame;
    frame.OpenFrame();
    Widget& widget = *Show(frame);
    widget.SetMeter(Meter);
    Settle();
    // Defaults of an empty settings object: yesterday against today, by the hour.
    const QDate today = QDate::currentDate();
    const QDate yesterday = today.addDays(-1);
    EXPECT_EQ(widget.UnitSelector()->currentText(), QStringLiteral("Hours"));
    EXPECT_EQ(widget.YearMenu(1)->currentText(), QString::number(yesterday.year()));
    EXPECT_EQ(widget.MonthMenu(1)->ListIndex(), yesterday.month() - 1);
    EXPECT_EQ(widget.DayMenu(1)->ListIndex(), yesterday.day() - 1);
    EXPECT_EQ(widget.DayMenu(2)->ListIndex(), today.day() - 1);
    EXPECT_EQ(widget.MultiDayName(0)->text(), QStringLiteral("Weeks"));
    EXPECT_EQ(widget.MultiDayName(1)->text(), QStringLiteral("14 Days"));
    EXPECT_EQ(widget.UnitSelector()->RowCount(), 5);

    // Edit: another key, colour and a rejected multi-day item; Save stores them all.
    frame.EditButton()->click();
    widget.KeySelector()->SetListIndex(3);
    EXPECT_EQ(widget.ChartVariable()->text(), QStringLiteral("Net Kilowatt Hour"));
    widget.ColorSelector(1)->SetColour(QColor(0x10, 0x20, 0x30));
    widget.MultiDayLength(1)->setText(QStringLiteral("301"));
    EXPECT_EQ(widget.MultiDayLength(1)->palette().color(QPalette::Text), QColor(0xFF, 0, 0));
    frame.EditButton()->click();  // Save
    const QJsonObject saved = Meter->ChartSettings.value(QStringLiteral("graph1")).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("chartType")).toString(), QStringLiteral("Comparison Chart"));
    EXPECT_EQ(saved.value(QStringLiteral("Key")).toString(), QStringLiteral("Net Kilowatt Hour"));
    EXPECT_EQ(saved.value(QStringLiteral("CompChartColor1")).toInteger(), 0x102030);
    EXPECT_EQ(saved.value(QStringLiteral("CompChartColor2")).toInteger(), 0xED9534);
    EXPECT_EQ(saved.value(QStringLiteral("multiDayPeriod1")).toInteger(), 301);
    EXPECT_EQ(widget.UnitSelector()->RowCount(), 4);  // "14 Days" is no longer a unit
    EXPECT_EQ(widget.SelectedKey, QStringLiteral("Net Kilowatt Hour"));
    EXPECT_EQ(widget.Dataset(1).ForeColor(), QColor(0x10, 0x20, 0x30));

    // Cancel, by its button or by Escape, shows what is stored again: the colours, the key and
    // the multi-day items; the next Save stores none of the cancelled choices.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        frame.EditButton()->click();
        widget.ColorSelector(1)->SetColour(QColor(1, 2, 3));
        widget.ColorSelector(2)->SetColour(QColor(4, 5, 6));
        widget.KeySelector()->SetListIndex(0);
        widget.MultiDayName(0)->setFocus(Qt::TabFocusReason);
        widget.MultiDayName(0)->selectAll();
        QTest::keyClicks(widget.MultiDayName(0), QStringLiteral("Fortnights"));
        const int savesBefore = Saves;
        if (escape) {
            QTest::keyClick(widget.MultiDayName(0), Qt::Key_Escape);
        } else {
            for (QPushButton* button : frame.findChildren<QPushButton*>())
                if (button->text() == QLatin1String("Cancel") && button->parentWidget() == &frame)
                    button->click();
        }
        ASSERT_EQ(frame.EditButton()->text(), QStringLiteral("Edit"));
        EXPECT_EQ(widget.ColorSelector(1)->Colour(), QColor(0x10, 0x20, 0x30));
        EXPECT_EQ(widget.ColorSelector(2)->Colour(), QColor(0xED, 0x95, 0x34));
        EXPECT_EQ(widget.SelectedKey, QStringLiteral("Net Kilowatt Hour"));
        EXPECT_EQ(widget.ChartVariable()->text(), QStringLiteral("Net Kilowatt Hour"));
        EXPECT_EQ(widget.MultiDayName(0)->text(), QStringLiteral("Weeks"));
        EXPECT_EQ(widget.MultiDayLength(1)->text(), QStringLiteral("301"));
        EXPECT_EQ(Saves, savesBefore);  // the view after Cancel asks again without saving
        Settle();
        frame.EditButton()->click();
        frame.EditButton()->click();  // Save
        const QJsonObject again = Meter->ChartSettings.value(QStringLiteral("graph1")).toObject();
        EXPECT_EQ(again.value(QStringLiteral("Key")).toString(), QStringLiteral("Net Kilowatt Hour"));
        EXPECT_EQ(again.value(QStringLiteral("multiDayMenuItem0")).toString(), QStringLiteral("Weeks"));
        Settle();
    }

    // Reset on row 2 resets both rows.
    widget.ColorSelector(1)->SetColour(QColor(1, 2, 3));
    widget.ColorSelector(2)->Reset();
    EXPECT_EQ(widget.ColorSelector(1)->Colour(), QColor(0x97, 0xA2, 0x42));
    EXPECT_TRUE(widget.ColorSelector(2)->HasResetButton());
    EXPECT_FALSE(widget.ColorSelector(1)->HasResetButton());
}

TEST_F(ComparisonChartWidget, TheVeilStaysUntilTheDifferencesAreDone)
{
    DashboardWidgetFrame frame;
    Widget& widget = ShowAwaitingDifferences(frame);
    EXPECT_FALSE(widget.Enabled());
    EXPECT_FALSE(widget.IsWorking());
    EXPECT_EQ(widget.KeySelector()->RowCount(), 4);  // the plain keys only
    Settle();
    EXPECT_TRUE(widget.Veiled());
    EXPECT_EQ(widget.Dataset(1).ValueCount(), 0);
    // The veil: a translucent white cover over the whole chart (no grey grid lines show through).
    const QImage veiled = widget.Chart()->grab().toImage();
    EXPECT_NE(veiled.pixelColor(76, 14 + 5), QColor(0xD2, 0xD2, 0xD2));
    // A period change saves and asks, but the answer is dropped while veiled.
    widget.YearMenu(1)->SetListIndex(1);
    Settle();
    EXPECT_EQ(widget.Dataset(1).ValueCount(), 0);

    SetDifferencesDone(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.Enabled(); }, lumo::test::kHangGuardMs));
    EXPECT_FALSE(widget.GateTimer()->isActive());
    EXPECT_EQ(widget.KeySelector()->RowCount(), 10);
}

// The quit closes the database while the dashboard still stands: the veiled chart's timer goes on,
// and asks nothing of the closed file.
TEST_F(ComparisonChartWidget, AVeiledChartAsksNothingOnceTheDatabaseHasClosed)
{
    DashboardWidgetFrame frame;
    Widget& widget = ShowAwaitingDifferences(frame);
    Settle();
    ASSERT_TRUE(widget.Veiled());
    const QString file = Database->DatabaseFile();
    // As the quit does (ProgramWiring::CloseDatabase): the work already handed to the workers
    // ends first, a check the timer asked for just before among it.
    storage::StorageWorkers::WaitForIdle();
    Database->Close();
    std::atomic<int> statements{0};
    lumo::test::StatementSteps steps(
        file, [](const QByteArray&) {}, 100, [&](const QByteArray&) { ++statements; });
    int ticks = 0;
    QObject::connect(widget.GateTimer(), &QTimer::timeout, &widget, [&] { ++ticks; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, lumo::test::kHangGuardMs));
    Settle();
    EXPECT_EQ(statements.load(), 0) << "the closed file was opened again";
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
}

TEST_F(ComparisonChartWidget, AnAnswerForAnEarlierBindingIsDropped)
{
    // A second meter whose differences still wait; the first one's are done.
    Database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Waiting', 4712, 12)"), {});
    auto waiting = meters::LocalMeterV3::Create(QStringLiteral("Waiting"), 4712, readings::MeterData::ModelV4,
                                                QStringLiteral("/dev/null"), -1);
    waiting->SetPersistentObjectInterface_Id(Database->LastRowID());
    Database->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, "
                                        "DiffsCalculated, PulseDiffsCalculated) VALUES (?, 4712, 12, "
                                        "'2024-03-09 00:00:00 +00:00', '2024-03-09 00:00:00 +00:00', 0, 1)"),
                         {waiting->PersistentObjectInterface_Id()});
    ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();

    DashboardWidgetFrame frame;
    frame.OpenFrame();
    Widget& widget = *Show(frame);
    // The ready meter's answer comes only after the other meter is bound, and is dropped.
    widget.SetMeter(Meter);
    widget.SetMeter(waiting);
    Settle();
    EXPECT_FALSE(widget.Enabled());
    EXPECT_TRUE(widget.Veiled());
    EXPECT_EQ(widget.KeySelector()->RowCount(), 4);
    EXPECT_EQ(widget.Dataset(1).ValueCount(), 0);

    // And the other way round: the waiting meter's answer does not veil the ready one.
    widget.SetMeter(waiting);
    widget.SetMeter(Meter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.Enabled(); }, lumo::test::kHangGuardMs));
    Settle();
    EXPECT_FALSE(widget.Veiled());
    EXPECT_EQ(widget.KeySelector()->RowCount(), 10);
}

// A meter's lookups wait for the chart's first showing; the chart is switched meanwhile to a meter
// whose differences still wait (it asks nothing yet): at the showing, the first meter's lookup
// never runs for the second.
TEST_F(ComparisonChartWidget, ALookupWaitingFromTheMeterBoundBeforeNeverRunsForTheNextOne)
{
    Database->SQLExecute(
        QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Waiting', 4712, 12)"), {});
    auto waiting = meters::LocalMeterV3::Create(QStringLiteral("Waiting"), 4712, readings::MeterData::ModelV4,
                                                QStringLiteral("/dev/null"), -1);
    waiting->SetPersistentObjectInterface_Id(Database->LastRowID());
    Database->SQLExecute(
        QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, "
                       "DiffsCalculated, PulseDiffsCalculated) VALUES (?, 4712, 12, "
                       "'2024-03-09 00:00:00 +00:00', '2024-03-09 00:00:00 +00:00', 0, 1)"),
        {waiting->PersistentObjectInterface_Id()});
    ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();

    DashboardWidgetFrame frame;
    auto* widget = new Widget;
    widget->Position = 1;
    widget->SaveMeter = [this](const std::shared_ptr<meters::Meter>&) { ++Saves; };
    frame.resize(792, 440);
    frame.SetWidget(widget);
    int lookups = 0;
    for (const int period : {1, 2})
        QObject::connect(&widget->Organizer(period), &DashboardComparisonChartOrganizer::LookupStarted,
                         widget, [&lookups] { ++lookups; });
    // Bound before the showing: its differences are done, and its lookups wait for the showing.
    widget->SetMeter(Meter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->Enabled(); }, lumo::test::kHangGuardMs));
    Settle();
    EXPECT_FALSE(widget->IsWorking());
    widget->SetMeter(waiting);
    Settle();
    ASSERT_FALSE(widget->Enabled());

    ASSERT_EQ(lookups, 0) << "the lookups did not wait for the showing";
    frame.OpenFrame();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, lumo::test::kHangGuardMs));
    Settle();
    EXPECT_EQ(lookups, 0) << "a lookup ran for the meter bound before";
    EXPECT_FALSE(widget->IsWorking());
    EXPECT_EQ(widget->Dataset(1).ValueCount(), 0);
    EXPECT_EQ(widget->Dataset(2).ValueCount(), 0);
    widget->SetMeter(nullptr);
    Settle();
}

TEST_F(ComparisonChartWidget, ALateReadyOfAnEarlierBindingOfTheSameMeterIsDropped)
{
    // The first check of the differences is held on its worker after its read has begun, while
    // they are still done; then they wait again, and the meter is bound anew.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    const test::StatementSteps steps(
        Database->DatabaseFile(),
        [&](const QByteArray& statement) {
            if (!statement.contains("DiffsCalculated = 0"))
                return;
            std::unique_lock lock(mutex);
            if (held)
                return;  // only the first check is held
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        },
        1);
    DashboardWidgetFrame frame;
    frame.OpenFrame();
    Widget& widget = *Show(frame);
    widget.SetMeter(Meter);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
    }
    widget.SetMeter(nullptr);
    SetDifferencesDone(false);
    widget.SetMeter(Meter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.Veiled(); }, lumo::test::kHangGuardMs));

    // The held check answers "ready" for the binding that is gone: the veil stays.
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    Settle();
    EXPECT_FALSE(widget.Enabled());
    EXPECT_TRUE(widget.Veiled());
    EXPECT_EQ(widget.KeySelector()->RowCount(), 4);
    widget.SetMeter(nullptr);  // no further check while the steps are watched
    Settle();
}

}  // namespace
}  // namespace lumo::ui::main
