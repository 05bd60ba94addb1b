// The dashboard's real-time chart widget on its own, over a real application database: the reads
// count it saves and binds again, the series it fills from history and from live reads.
#include "ui/main/dashboard/DashboardLineGraphWidget.h"
#include "ui/main/dashboard/DashboardWidgetFrame.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DashboardLineGraph.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModule.h"
#include "meters/MeterPreferences.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/HomeMeterStore.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumo::ui::main {
namespace {

constexpr qint64 kNumber = 100000000001;
const QDateTime kFirst(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

class RealTimeChart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(lumo::test::OpenHomeMeterStore(Database, Store));
        Manager = std::make_shared<meters::MeterManager>(Store, &Clock);
        Meter = meters::LocalMeterV3::Create(QStringLiteral("A"), kNumber, 11, QStringLiteral("/dev/ttyS9"), 60);
        Meter->SetTimerInterval(-1);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, Meter));
        Widget = std::make_unique<DashboardLineGraphWidget>();
        Widget->SetDatabase(Database);
        Widget->SaveMeter = [this](const std::shared_ptr<meters::Meter>& meter) { Manager->SaveMeter(meter); };
    }
    void TearDown() override
    {
        Widget.reset();
        lumo::test::CloseHomeMeterStore(Manager, Database);
    }
    // Readings one minute apart from kFirst: total power 100, 110, ... and voltage 1 230, 231, ...
    void StoreReadings(int count)
    {
        for (int i = 0; i < count; ++i) {
            readings::MeterData reading(Meter->PersistentObjectInterface_Id());
            reading.MeterNumber = kNumber;
            reading.MeterModel = 11;
            reading.Power4 = 100 + 10 * i;
            reading.Voltage1 = 230 + i;
            reading.ComputerDate = kFirst.addSecs(60 * i);
            reading.MeterDate = reading.ComputerDate;
            Database->SavePersistentObject(&reading);
        }
    }
    // A successful read of the meter, `minutes` after kFirst.
    static void PostRead(int minutes, double watts, double volts)
    {
        auto live = std::make_shared<readings::MeterData>();
        live->MeterNumber = kNumber;
        live->MeterModel = 11;
        live->Power4 = watts;
        live->Voltage1 = volts;
        live->ComputerDate = kFirst.addSecs(60 * minutes);
        live->MeterDate = live->ComputerDate;
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
                kNumber, QList<std::shared_ptr<readings::MeterData>>{live}));
    }
    bool Loaded(int slot = 0) const
    {
        return test::WaitUntil([&] { return Widget->SlotDataset(slot) && !Widget->HistoryPending(slot); });
    }
    QList<double> Ys(int slot = 0) const
    {
        QList<double> ys;
        if (const auto* dataset = Widget->SlotDataset(slot))
            for (qint64 j = 0; j < dataset->ValueCount(); ++j)
                ys.append(dataset->YValue(j));
        return ys;
    }
    void Choose(int slot, const QString& key)
    {
        auto* menu = Widget->DataSelector(slot);
        menu->SetListIndex(menu->findData(key));
        ASSERT_EQ(Widget->GetKeyFromMenu(slot), key);
    }

    test::TestApplication App;  // notifications are delivered while an application runs
    core::ManualClock Clock{QDateTime(QDate(2026, 4, 1), QTime(8, 15), Qt::UTC)};
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> Store;
    std::shared_ptr<meters::MeterManager> Manager;
    std::shared_ptr<meters::Meter> Meter;
    std::unique_ptr<DashboardLineGraphWidget> Widget;
};

// Whatever is typed, the saved count is a whole number from 2 to the largest the stored settings
// keep exactly, and the next binding, from the settings as the database keeps them, reads it back.
TEST_F(RealTimeChart, TheSavedReadsCountStaysWithinWhatTheFieldAllows)
{
    StoreReadings(5);
    Widget->SetMeter(Meter);
    ASSERT_TRUE(Loaded());
    constexpr qint64 kMost = RealTimeChartRules::kMaxReadsCount;
    const struct {
        const char* Typed;
        qint64 Saved;
    } cases[] = {
        {"1e30", kMost},
        {"9223372036854775808", kMost},
        {"9007199254740993", kMost},
        {"9007199254740991", kMost},
        {"9007199254740990", kMost - 1},
        {"-1e30", 2},
        {"inf", 2},
        {"nan", 2},
        {"many", 2},
        {"", 2},
        {"1", 2},
        {"-5", 2},
        {"12.9", 12},
        {" 250 ", 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        Widget->ReadsCountField()->SetText(QString::fromLatin1(c.Typed));
        Widget->Save();
        EXPECT_EQ(Widget->NumberOfReads, c.Saved);
        const QJsonValue stored = Meter->ChartSettings.value("graph0").toObject().value("NumberOfReads");
        EXPECT_EQ(stored.toInteger(-1), c.Saved);
        Meter->ChartSettings =
            QJsonDocument::fromJson(QJsonDocument(Meter->ChartSettings).toJson(QJsonDocument::Compact)).object();
        Widget->SetMeter(nullptr);
        Widget->SetMeter(Meter);
        EXPECT_EQ(Widget->NumberOfReads, c.Saved);
        EXPECT_EQ(Widget->ReadsCountField()->Text(), QString::number(c.Saved));
    }
    // A huge count loads every stored reading, not two.
    Widget->ReadsCountField()->SetText(QStringLiteral("1e30"));
    Widget->Save();
    Widget->SetMeter(nullptr);
    Widget->SetMeter(Meter);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Ys().size(), 5);

    // A stored count beyond the 64-bit range binds as the nearest end, not as an arbitrary number.
    Meter->ChartSettings = QJsonObject{{"graph0", QJsonObject{{"NumberOfReads", 1e300}}}};
    Widget->SetMeter(Meter);
    EXPECT_EQ(Widget->NumberOfReads, std::numeric_limits<qint64>::max());
    Meter->ChartSettings = QJsonObject{{"graph0", QJsonObject{{"NumberOfReads", -1e300}}}};
    Widget->SetMeter(Meter);
    EXPECT_EQ(Widget->NumberOfReads, std::numeric_limits<qint64>::min());
    Meter->ChartSettings = QJsonObject{{"graph0", QJsonObject{{"NumberOfReads", 0}}}};
    Widget->SetMeter(Meter);
    EXPECT_EQ(Widget->NumberOfReads, 0);
    EXPECT_EQ(Widget->ReadsCountField()->Text(), "0");
}

// Cancel and Escape in the dashboard frame show the stored reads count again: the number typed and
// cancelled is neither kept in the field nor stored by the next Save.
TEST_F(RealTimeChart, CancellingTheFrameShowsTheStoredReadsCountAgain)
{
    QWidget window;
    window.resize(600, 340);
    auto* frame = new DashboardWidgetFrame(&window);
    frame->setGeometry(0, 0, 600, 340);
    frame->SaveMeter = [this](const std::shared_ptr<meters::Meter>& meter) { Manager->SaveMeter(meter); };
    frame->OpenFrame();
    DashboardLineGraphWidget* widget = Widget.release();
    frame->SetWidget(widget);
    widget->SetMeter(Meter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    QPushButton& edit = *frame->EditButton();
    QLineEdit* field = widget->ReadsCountField();
    const auto stored = [this] {
        return Meter->ChartSettings.value("graph0").toObject().value("NumberOfReads").toInteger(-1);
    };
    const auto type = [field](const QString& text) {
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    QTest::mouseClick(&edit, Qt::LeftButton);
    type(QStringLiteral("40"));
    QTest::mouseClick(&edit, Qt::LeftButton);
    ASSERT_EQ(stored(), 40);

    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        QTest::mouseClick(&edit, Qt::LeftButton);
        ASSERT_EQ(edit.text(), QStringLiteral("Save"));
        type(QStringLiteral("7"));
        if (escape) {
            QTest::keyClick(field, Qt::Key_Escape);
        } else {
            QPushButton* cancel = nullptr;
            for (QPushButton* button : frame->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Cancel"))
                    cancel = button;
            ASSERT_TRUE(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        ASSERT_EQ(edit.text(), QStringLiteral("Edit"));
        EXPECT_EQ(field->text(), QStringLiteral("40"));
        QTest::mouseClick(&edit, Qt::LeftButton);
        EXPECT_EQ(field->text(), QStringLiteral("40"));
        QTest::mouseClick(&edit, Qt::LeftButton);
        EXPECT_EQ(stored(), 40);
        EXPECT_EQ(widget->NumberOfReads, 40);
    }
}

// A read that comes while a series' new key is being loaded was drawn in the series' old key; it
// does not join the new series. A read of the series' own key does.
TEST_F(RealTimeChart, LiveReadingsJoinOnlyTheSeriesOfTheirOwnKey)
{
    StoreReadings(5);
    Widget->SetMeter(Meter);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Ys(), (QList<double>{100, 110, 120, 130, 140}));

    Choose(0, QStringLiteral("Voltage 1"));
    ASSERT_TRUE(Widget->HistoryPending(0));
    PostRead(10, 5000, 240);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Widget->SlotDataset(0)->Label, "Voltage 1");
    EXPECT_EQ(Ys(), (QList<double>{230, 231, 232, 233, 234}));

    // The same key reloaded while a read comes: the read's point stays.
    Widget->Save();
    ASSERT_TRUE(Widget->HistoryPending(0));
    PostRead(11, 5000, 241);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Ys(), (QList<double>{230, 231, 232, 233, 234, 241}));
}

// Under live reads a series keeps exactly the saved number of points: the oldest goes for each new one.
TEST_F(RealTimeChart, ALiveSeriesKeepsExactlyTheNumberOfReads)
{
    StoreReadings(5);
    Widget->SetMeter(Meter);
    ASSERT_TRUE(Loaded());
    Widget->ReadsCountField()->SetText(QStringLiteral("3"));
    Widget->Save();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Ys(), (QList<double>{120, 130, 140}));
    for (int i = 0; i < 4; ++i)
        PostRead(10 + i, 500 + i, 240);
    EXPECT_EQ(Ys(), (QList<double>{501, 502, 503}));
    const auto* dataset = Widget->SlotDataset(0);
    EXPECT_EQ(dataset->XValue(0) + 120, dataset->XValue(2));
}

// A zTower device whose stored readings were taken under another model (the database holds
// Travex readings under its row): the chart's first key is a zTower input, which those readings
// do not hold. The chart shows no points for them, and the window goes on.
TEST_F(RealTimeChart, ReadingsOfAnotherModelWithoutTheKeyGiveNoPoints)
{
    auto device = meters::LocalMeterV3::Create(QStringLiteral("Z"), kNumber + 1, meters::MeterModule::ModelZTower,
                                               QStringLiteral("/dev/ttyS8"), 60);
    device->SetTimerInterval(-1);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*Manager, device));
    // As in the program: a reading finds its meter by number among the held meters.
    readings::InstallMeterLookup(Manager);
    struct Uninstall {
        ~Uninstall() { readings::InstallMeterLookup(nullptr); }
    } uninstall;
    for (int i = 0; i < 3; ++i) {
        readings::MeterData reading(device->PersistentObjectInterface_Id());
        reading.MeterNumber = kNumber + 1;
        reading.MeterModel = 11;
        reading.Power4 = 100 + i;
        reading.ComputerDate = kFirst.addSecs(60 * i);
        reading.MeterDate = reading.ComputerDate;
        Database->SavePersistentObject(&reading);
    }
    Widget->SetMeter(device);
    ASSERT_EQ(Widget->GetKeyFromMenu(0), QStringLiteral("Analog Input 1"));
    ASSERT_TRUE(test::WaitUntil([&] { return !Widget->HistoryPending(0); }));
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Ys().isEmpty());

    // The chart goes on: the Travex meter's readings are drawn when it is bound.
    StoreReadings(2);
    Widget->SetMeter(Meter);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Ys(), (QList<double>{100, 110}));
}

}  // namespace
}  // namespace lumo::ui::main
