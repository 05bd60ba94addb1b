// The comparison chart widget offscreen in a dashboard frame, bound to a cloud meter, with a local
// HTTPS server playing the cloud summary service: the bars of both periods are the values the
// service sent, in the datasets and in the painted chart; a failing service leaves no bars and
// gives Refresh back. With LUMO_SEE_DIR set the chart is also saved there as a PNG.
#include "ui/main/dashboard/DashboardComparisonChartWidget.h"

#include "ui/main/dashboard/DashboardWidgetFrame.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/controls/RizoroControl.h"

#include "CloudSummaryService.h"
#include "core/http/CURLConnection.h"
#include "meters/NimboMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MetersByNumber.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

using Widget = DashboardComparisonChartWidget;
using test::Row;
using test::Rows;

// The two periods: the first days of February and of March 2024, by the day.
const std::string kFebruary = "202402010000";
const std::string kMarch = "202403010000";
const std::string kFebruaryRows =
    Rows({Row("Thu Feb 01 2024 00:00:00 GMT-0500", 4, 0), Row("Fri Feb 02 2024 00:00:00 GMT-0500", 8.5, 0),
          Row("Sat Feb 03 2024 00:00:00 GMT-0500", 6, 0)});
const std::string kMarchRows =
    Rows({Row("Fri Mar 01 2024 00:00:00 GMT-0500", 2, 0), Row("Sat Mar 02 2024 00:00:00 GMT-0500", 10, 0),
          Row("Sun Mar 03 2024 00:00:00 GMT-0500", 5, 0)});
const QColor kColour1(0x97, 0xA2, 0x42); // the periods' default colours
const QColor kColour2(0xED, 0x95, 0x34);

class ComparisonChartCloud : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::CURLConnection::SetCertificateAuthorityFile(Service.CaFile());
        preferences::NativePreferenceKeys::CloudSummaryHost.Set(preferences::NativeStore(), Service.Host());
        auto barn = meters::NimboMeterV3::Create(QStringLiteral("Barn"), 12345, 12, QStringLiteral("key"), 60,
                                                 60, QString());
        barn->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        Meter = barn;
        Meter->ChartSettings.insert(QStringLiteral("graph1"), QJsonObject{{"chartType", "Comparison Chart"},
                                                                          {"Key", "Total Kilowatt Hour"},
                                                                          {"Unit", "Days"},
                                                                          {"PeriodOneYear", "2024"},
                                                                          {"PeriodOneMonth", 1},
                                                                          {"PeriodOneDay", 0},
                                                                          {"PeriodTwoYear", "2024"},
                                                                          {"PeriodTwoMonth", 2},
                                                                          {"PeriodTwoDay", 0}});
        Meters->Meters.push_back(Meter);
        readings::InstallMeterLookup(Meters);
    }
    void TearDown() override
    {
        readings::InstallMeterLookup(nullptr);
        core::CURLConnection::SetCertificateAuthorityFile(QString());
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();  // what the workers sent
        EXPECT_TRUE(App.Failures().isEmpty()) << App.Failures().join(QLatin1Char('\n')).toStdString();
    }
    // The frame holds the widget, as on the dashboard; binds the meter and waits until both
    // organisers are done and the widget has heard it.
    Widget* Show(DashboardWidgetFrame& frame)
    {
        auto* widget = new Widget;
        widget->Position = 1;
        widget->SaveMeter = [](const std::shared_ptr<meters::Meter>&) {};
        frame.OpenFrame();
        frame.resize(792, 440);
        frame.SetWidget(widget);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame, lumo::test::kHangGuardMs));
        widget->SetMeter(Meter);
        EXPECT_TRUE(widget->IsWorking());
        WaitUntilDone(*widget);
        return widget;
    }
    // Until the widget is done and has heard it; then a moment in which nothing more may begin
    // (a short wait, which a busy machine can only make pass).
    static void WaitUntilDone(Widget& widget)
    {
        const auto busy = [&] {
            return widget.IsWorking() || widget.ProgressTimer()->isActive() || !widget.RefreshButton()->isEnabled();
        };
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return !busy(); }));
        lumo::test::StaysFalse(busy, 50);
    }
    static QMap<double, double> Points(const controls::DashboardCartesianDataset& dataset)
    {
        QMap<double, double> points;
        for (qint64 i = 0; i < dataset.ValueCount(); ++i)
            points.insert(dataset.XValue(i), dataset.YValue(i));
        return points;
    }
    // The bars of one colour in the painted chart, left to right: the top row of each run of
    // columns that hold the colour (the legend's square, right of the plot, comes last).
    static QList<int> BarTops(const QImage& picture, const QColor& colour)
    {
        QList<int> tops;
        bool inBar = false;
        for (int x = 0; x < picture.width(); ++x) {
            int top = -1;
            for (int y = 0; y < picture.height() && top < 0; ++y)
                if (picture.pixelColor(x, y) == colour)
                    top = y;
            if (top >= 0 && !inBar)
                tops << top;
            inBar = top >= 0;
        }
        return tops;
    }

    test::TestApplication App;
    test::SummaryService Service;
    std::shared_ptr<meters::Meter> Meter;
    std::shared_ptr<test::MetersByNumber> Meters = std::make_shared<test::MetersByNumber>();
};

TEST_F(ComparisonChartCloud, BarsShowWhatTheServiceSentForBothPeriods)
{
    Service.ScriptByStartDate({{kFebruary, {200, kFebruaryRows}}, {kMarch, {200, kMarchRows}}});
    DashboardWidgetFrame frame;
    Widget& widget = *Show(frame);

    // One request per period, each a month of days in the meter's zone.
    std::vector<std::string> targets = Service.Targets();
    ASSERT_EQ(targets.size(), 2u);
    std::sort(targets.begin(), targets.end());
    EXPECT_NE(targets[0].find(
                  "report=dy&start_date=202402010000&end_date=202402292359&timezone=America%2FNew_York"),
              std::string::npos)
        << targets[0];
    EXPECT_NE(targets[1].find("report=dy&start_date=202403010000&end_date=202403312359"), std::string::npos)
        << targets[1];

    EXPECT_FALSE(widget.IsWorking());
    EXPECT_TRUE(widget.RefreshButton()->isEnabled());
    EXPECT_EQ(widget.Dataset(1).Label, QStringLiteral("February 2024"));
    EXPECT_EQ(widget.Dataset(2).Label, QStringLiteral("March 2024"));
    EXPECT_EQ(Points(widget.Dataset(1)), (QMap<double, double>{{1, 4}, {2, 8.5}, {3, 6}}));
    EXPECT_EQ(Points(widget.Dataset(2)), (QMap<double, double>{{1, 2}, {2, 10}, {3, 5}}));
    EXPECT_GE(widget.VerticalAxis().Max, 10);

    // The painted bars: three per period, each reaching the height of its value (the plot starts
    // 14 pixels down and leaves 40 for the labels below it).
    const QImage picture = widget.Chart()->grab().toImage();
    const QRect plot(75, 14, 100, picture.height() - 40);
    const auto top = [&](double value) {
        return plot.top() + int(widget.VerticalAxis().ValueToPixel(value, plot, true));
    };
    const QList<int> first = BarTops(picture, kColour1);
    const QList<int> second = BarTops(picture, kColour2);
    ASSERT_GE(first.size(), 3);
    ASSERT_GE(second.size(), 3);
    EXPECT_EQ(first.mid(0, 3), (QList<int>{top(4), top(8.5), top(6)}));
    EXPECT_EQ(second.mid(0, 3), (QList<int>{top(2), top(10), top(5)}));
    EXPECT_LT(top(10), top(8.5));

    if (const QByteArray folder = qgetenv("LUMO_SEE_DIR"); !folder.isEmpty()) {
        const QString file =
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("comparison-chart-cloud.png"));
        EXPECT_TRUE(frame.grab().save(file)) << file.toStdString();
    }
}

TEST_F(ComparisonChartCloud, AFailingServiceLeavesNoBarsAndRefreshAsksAgain)
{
    Service.Script({{500, kFebruaryRows}});
    DashboardWidgetFrame frame;
    Widget& widget = *Show(frame);
    EXPECT_EQ(Service.Targets().size(), 2u);
    EXPECT_EQ(widget.Dataset(1).ValueCount(), 0);
    EXPECT_EQ(widget.Dataset(2).ValueCount(), 0);
    EXPECT_FALSE(widget.IsWorking());
    EXPECT_FALSE(widget.ProgressWheel()->isVisible());
    ASSERT_TRUE(widget.RefreshButton()->isEnabled());
    const QImage picture = widget.Chart()->grab().toImage();
    EXPECT_EQ(BarTops(picture, kColour1).size(), 1); // the legend's square only
    EXPECT_EQ(BarTops(picture, kColour2).size(), 1);

    // Once the service answers again, Refresh brings the bars.
    Service.ScriptByStartDate({{kFebruary, {200, kFebruaryRows}}, {kMarch, {200, kMarchRows}}});
    widget.RefreshButton()->click();
    EXPECT_TRUE(widget.IsWorking());
    WaitUntilDone(widget);
    EXPECT_EQ(Service.Targets().size(), 4u);
    EXPECT_EQ(Points(widget.Dataset(1)), (QMap<double, double>{{1, 4}, {2, 8.5}, {3, 6}}));
    EXPECT_EQ(Points(widget.Dataset(2)), (QMap<double, double>{{1, 2}, {2, 10}, {3, 5}}));
}

} // namespace
} // namespace lumo::ui::main
