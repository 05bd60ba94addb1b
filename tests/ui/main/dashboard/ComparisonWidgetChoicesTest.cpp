// The comparison chart keeps the user's choices: the days of both periods across a change between
// units with days, and the key rows' titles across the edit of a meter other than its own.
#include "ui/main/dashboard/DashboardComparisonChartWidget.h"

#include "ui/main/dashboard/DashboardWidgetFrame.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/controls/PopupMenuBase.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "HourlyMeterFixture.h"
#include "meters/MeterModule.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QDir>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

// A zTower meter stored in its own row, with the pin names `substitutions`.
std::shared_ptr<meters::Meter> Tower(storage::LumoDatabase& database, qint64 serial, const QString& substitutions,
                                     qint64 rowId = 0)
{
    if (rowId == 0) {
        database.SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Tower', ?, 14)"),
                            {serial});
        rowId = database.LastRowID();
    }
    auto tower = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), serial, meters::MeterModule::ModelZTower,
                                                  QStringLiteral("/dev/null"), 8, substitutions, -1);
    tower->SetPersistentObjectInterface_Id(rowId);
    return tower;
}

// A comparison chart in the first place of `frame`, shown at the dashboard's size; its meter's
// saves go nowhere.
DashboardComparisonChartWidget* ShowChart(DashboardWidgetFrame& frame)
{
    frame.OpenFrame();
    auto* widget = new DashboardComparisonChartWidget;
    widget->Position = 1;
    widget->SaveMeter = [](const std::shared_ptr<meters::Meter>&) {};
    frame.resize(792, 440);
    frame.SetWidget(widget);
    frame.show();
    return widget;
}

void PostEdited(const std::shared_ptr<meters::Meter>& before, const std::shared_ptr<meters::Meter>& after)
{
    core::NotificationCenterSingleton::NotificationManager().Post(
        core::NotificationNames::Notification_Meter_Edited, {QVariant::fromValue(before), QVariant::fromValue(after)});
}

QStringList RowTexts(const controls::PopupMenuBase& menu)
{
    QStringList texts;
    for (int row = 0; row < menu.RowCount(); ++row)
        texts << menu.List(row);
    return texts;
}

QMap<double, double> Points(const controls::DashboardCartesianDataset& dataset)
{
    QMap<double, double> points;
    for (qint64 i = 0; i < dataset.ValueCount(); ++i)
        points.insert(dataset.XValue(i), dataset.YValue(i));
    return points;
}

void Settle()
{
    for (int i = 0; i < 4; ++i) {
        storage::StorageWorkers::WaitForIdle();
        QTest::qWait(20);
        QCoreApplication::processEvents();  // what came due meanwhile, however long the wait overslept
    }
}

// Hours of 10 March against hours of 9 March, then weeks: a week from each of those days, not the
// same week twice.
TEST(ComparisonPeriods, AChangeToARunOfDaysKeepsEachPeriodsDay)
{
    test::TestApplication app;
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    const auto meter = test::CreateHourlyKolkataMeter(*database);
    ASSERT_TRUE(meter);
    lumo::test::AsTestsOwn(
        [&] { database->SQLExecute(QStringLiteral("UPDATE meterdata SET diffscalculated = 1, pulsediffscalculated = 1"), {}); });
    meter->ChartSettings.insert(
        QStringLiteral("graph1"),
        QJsonObject{{"chartType", "Comparison Chart"}, {"Key", "Total Kilowatt Hour"}, {"Unit", "Hours"},
                    {"PeriodOneYear", "2024"}, {"PeriodOneMonth", 2}, {"PeriodOneDay", 9},
                    {"PeriodTwoYear", "2024"}, {"PeriodTwoMonth", 2}, {"PeriodTwoDay", 8}});
    {
        DashboardWidgetFrame frame;
        auto* widget = ShowChart(frame);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, lumo::test::kHangGuardMs));
        widget->SetMeter(meter);
        Settle();
        ASSERT_EQ(widget->DayMenu(1)->ListIndex(), 9);
        ASSERT_EQ(widget->DayMenu(2)->ListIndex(), 8);

        widget->UnitSelector()->SetListIndex(3);
        ASSERT_EQ(widget->SelectedUnit, QStringLiteral("Weeks"));
        EXPECT_EQ(widget->DayMenu(1)->ListIndex(), 9);
        EXPECT_EQ(widget->DayMenu(2)->ListIndex(), 8);
        EXPECT_NE(widget->Dataset(1).Label, widget->Dataset(2).Label);
        Settle();
        EXPECT_EQ(Points(widget->Dataset(1)), (QMap<double, double>{{1, 12}, {2, 12}, {3, 2.5}}));
        EXPECT_EQ(Points(widget->Dataset(2)), (QMap<double, double>{{1, 9.5}, {2, 12}, {3, 12}, {4, 2.5}}));
        const QJsonObject saved = meter->ChartSettings.value(QStringLiteral("graph1")).toObject();
        EXPECT_EQ(saved.value(QStringLiteral("PeriodOneDay")).toInteger(), 9);
        EXPECT_EQ(saved.value(QStringLiteral("PeriodTwoDay")).toInteger(), 8);

        // And back to hours: the same two days.
        widget->UnitSelector()->SetListIndex(2);
        EXPECT_EQ(widget->DayMenu(1)->ListIndex(), 9);
        EXPECT_EQ(widget->DayMenu(2)->ListIndex(), 8);
        Settle();
        // Under days the day menus are hidden and empty: a run chosen after it starts on day 1.
        widget->UnitSelector()->SetListIndex(1);
        widget->UnitSelector()->SetListIndex(3);
        EXPECT_EQ(widget->DayMenu(1)->ListIndex(), 0);
        Settle();
    }
    database->Close();
}

TEST(ComparisonMeterEdits, OnlyTheShownMetersOwnEditRetitlesItsKeyRows)
{
    test::TestApplication app;
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    }
    const auto shown = Tower(*database, 501, QString());
    const auto other = Tower(*database, 502, QString());
    {
        DashboardWidgetFrame frame;
        auto* widget = ShowChart(frame);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, lumo::test::kHangGuardMs));
        widget->SetMeter(shown);
        const QStringList keys = RowTexts(*widget->KeySelector());
        ASSERT_EQ(keys.size(), 4);
        EXPECT_EQ(keys.front(), QStringLiteral("Din[1] Lifetime count"));
        widget->KeySelector()->SetListIndex(1);
        const QString renamed = QStringLiteral("Din[1] Lifetime count$$Door$$0||Din[2] Lifetime count$$Pump$$0");
        const ztower::NameAndScaleSubstitution names(renamed);
        ASSERT_NE(names.TitleForKey(keys[1]), keys[1]);

        // Another tower's pins renamed: the rows keep their texts.
        PostEdited(other, Tower(*database, 502, renamed, other->PersistentObjectInterface_Id()));
        EXPECT_EQ(RowTexts(*widget->KeySelector()), keys);
        EXPECT_EQ(widget->ChartVariable()->text(), keys[1]);

        // The shown tower's own edit, a new object for the same row: its rows take the new names.
        PostEdited(shown, Tower(*database, 501, renamed, shown->PersistentObjectInterface_Id()));
        QStringList titles;
        for (const QString& key : keys)
            titles << names.TitleForKey(key);
        EXPECT_EQ(RowTexts(*widget->KeySelector()), titles);
        EXPECT_EQ(widget->KeySelector()->ListIndex(), 1);
        EXPECT_EQ(widget->ChartVariable()->text(), titles[1]);
        for (int i = 0; i < 4; ++i) {
            storage::StorageWorkers::WaitForIdle();
            QTest::qWait(20);
            QCoreApplication::processEvents();  // what came due meanwhile, however long the wait overslept
        }
    }
    database->Close();
}

}  // namespace
}  // namespace lumo::ui::main
