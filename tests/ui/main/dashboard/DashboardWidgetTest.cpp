// The dashboard widget base and its frame: the decimals of reading values, the frame's Save and
// Cancel as the user presses them, and the kinds the dashboard page's two frames open on.
#include "ui/main/dashboard/DashboardWidget.h"
#include "ui/main/dashboard/DashboardWidgetFrame.h"

#include "ui/main/conGraphs.h"

#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ztower/LocalMeterZTower.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

std::shared_ptr<meters::Meter> MeterOfModel(qint64 model)
{
    if (model == 14)
        return ztower::LocalMeterZTower::Create(QStringLiteral("T"), 7, 14, QStringLiteral("/dev/null"), 8, {}, -1);
    if (model == 10)
        return meters::LocalMeterV2::Create(QStringLiteral("M"), 7, model, QStringLiteral("/dev/null"), -1);
    return meters::LocalMeterV3::Create(QStringLiteral("M"), 7, model, QStringLiteral("/dev/null"), -1);
}

// Decimals of the kilowatt-hour keys by the bound meter's kind: 3 before any binding and for a v.4
// or v.5 meter without a reading in memory, that reading's decimals when it has one.
TEST(DashboardWidgetBase, KilowattHourDecimalsFollowTheBoundMeter)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DashboardWidget widget;
    EXPECT_EQ(widget.KilowattDecimalPlaces, 3);
    EXPECT_EQ(widget.DoubleToString(12.34567, QStringLiteral("Total Kilowatt Hour")), "12.346");

    const struct {
        qint64 Model;
        qint64 LatestDecimals;  // -1: no reading in memory
        qint64 Decimals;
        const char* Shown;      // 1234.56789 as "Net Kilowatt Hour"
    } cases[] = {
        {12, -1, 3, "1,234.568"}, {13, -1, 3, "1,234.568"}, {12, 1, 1, "1,234.6"},
        {13, 0, 0, "1,235"},      {11, -1, 1, "1,234.6"},   {11, 2, 1, "1,234.6"},
        {10, -1, 2, "1,234.57"},  {14, -1, 2, "1,234.57"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.Model << ", reading decimals " << c.LatestDecimals);
        auto meter = MeterOfModel(c.Model);
        if (c.LatestDecimals >= 0) {
            meter->LatestMeterData = std::make_shared<readings::MeterData>();
            meter->LatestMeterData->DecimalPlaces = c.LatestDecimals;
        }
        widget.SetMeter(meter);
        EXPECT_EQ(widget.KilowattDecimalPlaces, c.Decimals);
        EXPECT_EQ(widget.DoubleToString(1234.56789, QStringLiteral("Net Kilowatt Hour")), c.Shown);
        // Binding none keeps the decimals.
        widget.SetMeter(nullptr);
        EXPECT_EQ(widget.KilowattDecimalPlaces, c.Decimals);
    }
}

TEST(DashboardWidgetBase, DoubleToStringTakesTheDecimalsOfTheKey)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DashboardWidget widget;
    widget.KilowattDecimalPlaces = 2;
    const struct {
        double Value;
        const char* Key;
        const char* Shown;
    } cases[] = {
        {229.96, "Voltage 2", "230"},
        {-0.5, "Voltage 1", "-0.5"},
        {229.94, "Voltage 3", "229.9"},
        {12.345, "Current 1 (Amps 1)", "12.3"},
        {0.06, "Current 2 (Amps 2)", "0.1"},
        {7.04, "Current 3 (Amps 3)", "7"},
        {1234.4, "Power 1 (Watts 1)", "1,234"},
        {-1234.6, "Power 2 (Watts 2)", "-1,235"},
        {0.4, "Power 3 (Watts 3)", "0"},
        {42, "Din[3] Lifetime count", "42"},
        {1.23456, "Din[1] Lifetime count", "1.235"},
        {1234567.0004, "Din[4] Lifetime count", "1,234,567"},
        {3.10, "Total Power (Watts)", "3.1"},
        {1234.5678, "Cosθ 1 (Power Factor 1)", "1,234.57"},
        {1234.5678, "voltage 1", "1,234.57"},  // keys are matched exactly
        {12.5, "Total Kilowatt Hour", "12.5"},
        {12.345, "Forward Kilowatt Hour", "12.35"},
        {-9999.999, "Reverse Kilowatt Hour", "-10,000"},
        {1000000, "Net Kilowatt Hour", "1,000,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(widget.DoubleToString(c.Value, QString::fromUtf8(c.Key)), QString::fromUtf8(c.Shown))
            << c.Key << " " << c.Value;
}

// A widget that records what its frame asks of it.
class RecordingWidget final : public DashboardWidget {
public:
    QString ChartType() const override { return QStringLiteral("Real Time Chart"); }
    void ShowEdit() override { Calls << QStringLiteral("ShowEdit"); }
    void ShowView() override { Calls << QStringLiteral("ShowView"); }
    void CancelChanges() override { Calls << QStringLiteral("CancelChanges"); }
    QStringList Calls;

protected:
    QJsonObject Settings() override
    {
        Calls << QStringLiteral("Settings");
        return {{QStringLiteral("Typed"), Typed}};
    }

public:
    QString Typed = QStringLiteral("first");
};

QPushButton* CancelButtonOf(DashboardWidgetFrame& frame)
{
    for (QPushButton* button : frame.findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Cancel"))
            return button;
    return nullptr;
}

// Edit, then Save or Cancel, pressed with the mouse: Save stores the widget's settings with its
// meter and raises ChangesSaved once, after them; Cancel stores nothing and raises nothing.
TEST(DashboardFrameModes, SaveStoresAndTellsCancelDoesNeither)
{
    test::TestApplication app;
    DashboardWidgetFrame frame;
    frame.OpenFrame();
    auto* widget = new RecordingWidget;
    frame.SetWidget(widget);
    frame.resize(600, 300);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, lumo::test::kHangGuardMs));
    auto meter = MeterOfModel(12);
    widget->SetMeter(meter);
    int saves = 0;
    frame.SaveMeter = [&](const std::shared_ptr<meters::Meter>& saved) {
        EXPECT_EQ(saved, meter);
        ++saves;
    };
    QPushButton* edit = frame.EditButton();
    QPushButton* cancel = CancelButtonOf(frame);
    ASSERT_TRUE(cancel);
    QStringList order;
    QObject::connect(&frame, &DashboardWidgetFrame::ChangesSaved, &frame, [&] {
        order << QStringLiteral("ChangesSaved:") + QString::number(saves);
    });
    widget->Calls.clear();

    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(edit->text(), "Save");
    EXPECT_TRUE(cancel->isVisible());
    widget->Typed = QStringLiteral("cancelled");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(widget->Calls, (QStringList{"ShowEdit", "CancelChanges", "ShowView"}));
    EXPECT_EQ(edit->text(), "Edit");
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(order.isEmpty());
    EXPECT_FALSE(meter->ChartSettings.contains(QStringLiteral("graph0")));

    widget->Calls.clear();
    QTest::mouseClick(edit, Qt::LeftButton);
    widget->Typed = QStringLiteral("saved");
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(widget->Calls, (QStringList{"ShowEdit", "Settings", "ShowView"}));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(order, QStringList{"ChangesSaved:1"});  // once, after the meter was saved
    const QJsonObject stored = meter->ChartSettings.value(QStringLiteral("graph0")).toObject();
    EXPECT_EQ(stored.value(QStringLiteral("Typed")).toString(), "saved");
    EXPECT_EQ(stored.value(QStringLiteral("chartType")).toString(), "Real Time Chart");
    EXPECT_EQ(edit->text(), "Edit");
    EXPECT_FALSE(cancel->isVisible());

    // With no meter bound, Save stores nothing and still tells.
    widget->SetMeter(nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(order.size(), 2);
}

// The top frame opens on a real-time chart, the bottom one on a comparison chart; a meter's
// settings for a frame without a kind, or with a value that is no object, give the frame's own.
TEST(DashboardPage, EachFrameFallsBackToItsOwnKind)
{
    test::TestApplication app;
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    }
    {
        conGraphs page;
        EXPECT_EQ(page.WidgetAt(0)->ChartType(), "Real Time Chart");
        EXPECT_EQ(page.WidgetAt(1)->ChartType(), "Comparison Chart");
        EXPECT_EQ(page.Graph1->ChartTypePopup()->currentText(), "Comparison Chart");

        auto swapped = MeterOfModel(12);
        swapped->ChartSettings = QJsonObject{{"graph0", QJsonObject{{"chartType", "Comparison Chart"}}},
                                             {"graph1", QJsonObject{{"chartType", "Real Time Chart"}}}};
        page.SetMeter(swapped);
        EXPECT_EQ(page.WidgetAt(0)->ChartType(), "Comparison Chart");
        EXPECT_EQ(page.WidgetAt(1)->ChartType(), "Real Time Chart");

        const QJsonValue noKinds[] = {QJsonObject{}, QJsonObject{{"chartType", 5}}, QJsonValue(7), QJsonArray{}};
        for (const QJsonValue& value : noKinds) {
            page.SetMeter(swapped);
            auto meter = MeterOfModel(12);
            meter->ChartSettings = QJsonObject{{"graph0", value}, {"graph1", value}};
            page.SetMeter(meter);
            EXPECT_EQ(page.WidgetAt(0)->ChartType(), "Real Time Chart");
            EXPECT_EQ(page.WidgetAt(1)->ChartType(), "Comparison Chart");
            EXPECT_EQ(page.Graph1->ChartTypePopup()->currentText(), "Comparison Chart");
            EXPECT_EQ(page.WidgetAt(1)->Meter(), meter);
        }
        page.SetMeter(nullptr);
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
