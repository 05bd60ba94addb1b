// The hover tag under the line chart: its pointer starts at the hovered point's pixel on the plot's
// bottom edge and widens down to the tag's box, wherever the point lies.
#include "ui/controls/DashboardLineGraph.h"
#include "ui/controls/LineGraphLayout.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

TEST(LineGraphTag, ThePointerRunsFromThePointsPixelDownToTheBox)
{
    const struct {
        int Px, Bottom, TextWidth, TextHeight;
    } cases[] = {{50, 100, 21, 12}, {0, 0, 10, 10}, {317, 255, 60, 13}};
    for (const auto& c : cases) {
        const auto tag = LineGraphLayout::MakeTag(c.Px, c.Bottom, c.TextWidth, c.TextHeight);
        EXPECT_EQ(tag.Pointer, (std::array<QPoint, 4>{QPoint(c.Px, c.Bottom), QPoint(c.Px - 4, c.Bottom + 4),
                                                      QPoint(c.Px + 5, c.Bottom + 4), QPoint(c.Px + 1, c.Bottom)}));
        EXPECT_EQ(tag.Box.top(), c.Bottom + 4);  // the pointer ends where the box begins
    }
}

// Painted: the pointer's pixels lie under the hovered point, between the plot and the box.
TEST(LineGraphTag, ThePaintedPointerSitsUnderTheHoveredPoint)
{
    DashboardLineGraph chart;
    DashboardCartesianDataset series({0, 50, 100}, {10, 30, 20});
    series.SetForeColor(QColor(0xC0, 0x20, 0x20));
    chart.AddDataset(series);
    chart.CalculateNewLimits(false);
    chart.LeftAxis()->Min = 0;
    chart.LeftAxis()->Max = 40;
    const auto frame = chart.Layout(600, 300);
    const QRect& plot = frame.Plot;
    const int px = plot.left() + int(chart.BottomAxis().ValueToPixel(50, plot, false));
    const int bottom = plot.top() + plot.height();
    chart.Event_MouseMove(px + 3, plot.top() + 10);
    QImage image(600, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.PaintChart(painter, 600, 300);
    painter.end();
    const auto black = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0; };
    // Row by row the pointer widens: one or two pixels at the top, up to nine above the box.
    EXPECT_TRUE(black(px, bottom + 1));
    EXPECT_FALSE(black(px - 3, bottom + 1));
    EXPECT_FALSE(black(px + 4, bottom + 1));
    EXPECT_TRUE(black(px - 2, bottom + 3));
    EXPECT_TRUE(black(px + 3, bottom + 3));
    EXPECT_FALSE(black(px - 6, bottom + 2));
    EXPECT_FALSE(black(px + 7, bottom + 2));
}

}  // namespace
}  // namespace lumo::ui::controls
