// The line chart's label cache over a day of meter switches: the tables of axes the chart has
// replaced go with them.
#include "ui/controls/DashboardLineGraph.h"

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

DashboardCartesianDataset Series(double start, QList<double> ys, const QColor& colour, bool left)
{
    DashboardCartesianDataset dataset({start, start + 60, start + 120}, std::move(ys));
    dataset.SetForeColor(colour);
    dataset.UseLeftAxis = left;
    return dataset;
}

TEST(LineGraphLabelCache, AThousandMeterSwitchesKeepTheCacheFlat)
{
    DashboardLineGraph chart;
    qsizetype tables = 0;
    qsizetype labels = 0;
    for (int i = 0; i < 1000; ++i) {
        // What binding another meter does: the chart emptied, then new series drawn and labelled,
        // ticks and legend values alike.
        chart.RemoveAllDatasets();
        const double start = 3.8e9 + 86400.0 * i;
        chart.AddDataset(Series(start, {100.0 + i, 110.0 + i, 120.0 + i}, Qt::red, true));
        chart.AddDataset(Series(start, {230, 231, 232.0 + i % 7}, Qt::blue, false));
        chart.CalculateNewLimits(false);
        const DashboardLineGraph::Frame frame = chart.Layout(598, 280);
        ASSERT_EQ(frame.Axes.size(), 2u);
        ASSERT_FALSE(frame.Bottom.empty());
        chart.GetLabel(*chart.LeftAxis(), 120.0 + i, true);
        chart.GetLabel(*chart.RightAxis(), 232 + i % 7, true);
        qsizetype now = 0;
        for (const auto& axis : {chart.LeftAxis(), chart.RightAxis()})
            now += chart.CachedLabels().Size(axis->AxisID()) +
                   chart.CachedLabels().Size(LineGraphLabelCache::Key(*axis, true));
        now += chart.CachedLabels().Size(chart.BottomAxis().AxisID());
        if (i == 0) {
            tables = chart.CachedLabels().TableCount();
            labels = now;
        }
        ASSERT_EQ(chart.CachedLabels().TableCount(), tables) << "after " << i << " switches";
    }
    // Ticks and legends of the left, right and bottom axes, and no more.
    EXPECT_LE(tables, 6);
    EXPECT_GT(labels, 0);
}

}  // namespace
}  // namespace lumo::ui::controls
