// The line chart's series geometry: which points a pixel column keeps, which segments and shading
// pieces are drawn, and offscreen renders of the kept path against every point drawn, each point's
// pixel computed the long way.
#include "ui/controls/LineGraphLayout.h"

#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "support/QtPrinters.h"

namespace lumo::ui::controls {
namespace {

// Axes of 0..100 over a 100 x 100 plot (a 101 x 101 area): X maps to its pixel, Y to 100 - Y.
struct Axes {
    DashboardAxis Bottom{false};
    DashboardAxis Value{true};
    QRect Plot{0, 0, 100, 100};
    Axes(double valueMin = 0, double valueMax = 100)
    {
        Bottom.Min = 0;
        Bottom.Max = 100;
        Value.Min = valueMin;
        Value.Max = valueMax;
    }
    LineGraphLayout::Series Make(const DashboardCartesianDataset& d) const
    {
        return LineGraphLayout::MakeSeries(d, Bottom, Value, Plot, Plot.width() + 1, Plot.height() + 1);
    }
};

TEST(LineGraphLayout, SegmentsKeepFirstLowestHighestAndLastOfEachColumn)
{
    const struct Case {
        const char* Name;
        QList<double> Xs, Ys;
        std::vector<QLine> Lines;
    } cases[] = {
        {"empty", {}, {}, {}},
        {"a single point", {50}, {50}, {}},
        {"flat, several points on one pixel",
         {0, 0.2, 0.4, 10, 20},
         {10, 10, 10, 10, 10},
         {{0, 90, 10, 90}, {10, 90, 20, 90}}},
        {"rising within one column",
         {10, 10.1, 10.2, 10.3, 20},
         {10, 20, 30, 40, 40},
         {{10, 90, 10, 60}, {10, 60, 20, 60}}},
        {"rising one column at a time", {10, 11, 12}, {10, 20, 30}, {{10, 90, 11, 80}, {11, 80, 12, 70}}},
        // Column 10: first 50, highest value 80 (y 20), lowest 20 (y 80), last 40; the values in
        // between are covered by the line from the highest to the lowest.
        {"noisy, the lowest before the highest",
         {0, 10, 10.1, 10.2, 10.3, 10.4, 10.45, 20},
         {50, 50, 20, 80, 30, 70, 40, 50},
         {{0, 50, 10, 50}, {10, 50, 10, 80}, {10, 80, 10, 20}, {10, 20, 10, 60}, {10, 60, 20, 50}}},
        {"noisy, the highest before the lowest",
         {10, 10.1, 10.2, 10.3, 20},
         {50, 90, 40, 10, 50},
         {{10, 50, 10, 10}, {10, 10, 10, 90}, {10, 90, 20, 50}}},
        // The last point on the lowest pixel: the line ends there, once.
        {"the last point is the lowest",
         {10, 10.1, 10.2, 10.3},
         {50, 90, 40, 10},
         {{10, 50, 10, 10}, {10, 10, 10, 90}}},
        // The highest point's pixel met again by the last point: the last one stands for both, so
        // the line does not stop on one pixel.
        {"a kept pixel met again",
         {30, 30.1, 30.2, 30.3, 31},
         {50, 80, 60, 80, 50},
         {{30, 50, 30, 20}, {30, 20, 31, 50}}},
        {"a gap between readings",
         {0, 10, 60, 70},
         {10, 10, 90, 90},
         {{0, 90, 10, 90}, {10, 90, 60, 10}, {60, 10, 70, 10}}},
        // Both ends left of the area, both right of it, or both above it: not drawn. One end in,
        // or both out but crossing the area: drawn, the painter clips it.
        {"points outside the range",
         {-50, -40, 50, 150, 200},
         {10, 10, 10, 10, 10},
         {{-40, 90, 50, 90}, {50, 90, 150, 90}}},
        {"a segment across the area with both ends outside", {-10, 110}, {20, 80}, {{-10, 80, 110, 20}}},
        {"above the area", {10, 20, 30, 40}, {150, 160, 50, 50}, {{20, -60, 30, 50}, {30, 50, 40, 50}}},
    };
    const Axes axes;
    for (const Case& c : cases) {
        const auto series = axes.Make(DashboardCartesianDataset(c.Xs, c.Ys));
        EXPECT_EQ(series.Lines, c.Lines) << c.Name;
        EXPECT_TRUE(series.Fills.empty()) << c.Name; // zero is not strictly inside 0..100
    }
}

TEST(LineGraphLayout, ShadingFollowsTheKeptPoints)
{
    const Axes axes(-100, 100); // zero line at y 50
    const struct Case {
        const char* Name;
        QList<double> Xs, Ys;
        std::vector<LineGraphLayout::Fill> Fills;
    } cases[] = {
        {"above zero", {10, 60}, {0, 20}, {{{{10, 50}, {10, 50}, {60, 40}, {60, 50}}, true}}},
        {"below zero, from one pixel under the zero line",
         {10, 60},
         {-20, 0},
         {{{{10, 51}, {10, 60}, {60, 50}, {60, 51}}, false}}},
        {"crossing zero at X 35",
         {10, 60},
         {-5, 5},
         {{{{10, 51}, {10, 53}, {35, 51}}, false}, {{{35, 50}, {60, 48}, {60, 50}}, true}}},
        // Up and down one column: one polygon, with the first and last point of the column.
        {"noisy column",
         {10, 10.2, 10.3, 10.4, 20},
         {1, 30, 2, 40, 1},
         {{{{10, 50}, {10, 30}, {20, 50}, {20, 50}}, true}}},
        // Column 10 crosses zero inside itself: the pieces there have no width, and the shading
        // towards column 20 starts on the zero line under the column's last point.
        {"a column crossing zero",
         {0, 10, 10.2, 10.4, 20},
         {20, 20, -30, 10, 10},
         {{{{0, 50}, {0, 40}, {10, 40}, {10, 50}}, true},
          {{{10, 51}, {10, 65}, {10, 51}}, false},
          {{{10, 50}, {10, 45}, {20, 45}, {20, 50}}, true}}},
        // A piece whose segment misses the area leaves a gap: the shading starts again after it.
        {"a gap above the area",
         {10, 20, 30, 40},
         {50, 150, 160, 50},
         {{{{10, 50}, {10, 25}, {20, -25}, {20, 50}}, true},
          {{{30, 50}, {30, -30}, {40, 25}, {40, 50}}, true}}},
    };
    for (const Case& c : cases) {
        const auto series = axes.Make(DashboardCartesianDataset(c.Xs, c.Ys));
        ASSERT_EQ(series.Fills.size(), c.Fills.size()) << c.Name;
        for (size_t i = 0; i < c.Fills.size(); ++i) {
            EXPECT_EQ(series.Fills[i].Points, c.Fills[i].Points) << c.Name << " fill " << i;
            EXPECT_EQ(series.Fills[i].Darker, c.Fills[i].Darker) << c.Name << " fill " << i;
        }
    }
}

// Offscreen renders: the kept path against every point of the series.
const QColor kLine(0xC0, 0x20, 0x20);
const QColor kDarker(0x90, 0x10, 0x10, 230);
const QColor kLighter(0xE0, 0x40, 0x40, 230);

struct Render {
    explicit Render(const QRect& plot)
        : Image(plot.width() + 1, plot.height() + 1, QImage::Format_ARGB32_Premultiplied)
    {
        Image.fill(Qt::white);
        Painter.begin(&Image);
        Painter.setClipRect(Image.rect());
    }
    QImage Image;
    QPainter Painter;
};

// As the chart paints a series: its shading, then its curve.
QImage PaintKept(const LineGraphLayout::Series& series, const QRect& plot)
{
    Render r(plot);
    r.Painter.setPen(Qt::NoPen);
    for (const auto& fill : series.Fills) {
        r.Painter.setBrush(fill.Darker ? kDarker : kLighter);
        r.Painter.drawPolygon(fill.Points.data(), int(fill.Points.size()), Qt::OddEvenFill);
    }
    r.Painter.setBrush(Qt::NoBrush);
    r.Painter.setPen(kLine);
    r.Painter.drawLines(series.Lines.data(), int(series.Lines.size()));
    r.Painter.end();
    return r.Image;
}

// A value's pixel as the chart has always computed it, written out so that the chart's own inline
// mapping is held to it pixel for pixel: the position times the size, held within +-1e9 and
// rounded half away from zero; the middle where that is not finite.
qint64 ReferencePixel(const DashboardAxis& axis, const QRect& rect, bool vertical, double value)
{
    const double size = vertical ? rect.height() : rect.width();
    const double position = (value - axis.Min) / (axis.Max - axis.Min);
    const double pixel = size * (axis.Reverse ? 1 - position : position);
    if (!std::isfinite(pixel))
        return qint64(std::round(size / 2));
    return qint64(std::round(std::clamp(pixel, -1e9, 1e9)));
}

TEST(LineGraphLayout, AxisPixelsAreThoseOfTheLongForm)
{
    const struct Case {
        const char* Name;
        double Min, Max;
        bool Reverse;
        QRect Rect;
    } cases[] = {
        {"0..100 over 200", 0, 100, false, QRect(0, 0, 200, 200)},
        {"0..100 reversed over 401", 0, 100, true, QRect(5, 7, 401, 401)},
        {"readings' times over 1131", 3.8e9, 3.8e9 + 1e6, false, QRect(60, 30, 1131, 300)},
        {"negative values, reversed", -250.5, -3.25, true, QRect(0, 0, 777, 333)},
        {"a range of one value", 42, 42, false, QRect(0, 0, 301, 301)},
        {"Min above Max", 100, 0, false, QRect(0, 0, 99, 99)},
        {"an empty rectangle", 0, 1, false, QRect(0, 0, 0, 0)},
        {"a tiny range", 1, 1 + 1e-12, true, QRect(0, 0, 1000, 1000)},
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        DashboardAxis axis(c.Reverse);
        axis.Min = c.Min;
        axis.Max = c.Max;
        std::vector<double> values = {0, -0.0, c.Min, c.Max, (c.Min + c.Max) / 2, 1e300, -1e300, inf, -inf,
                                      std::numeric_limits<double>::quiet_NaN(), 0.49999999999999994, 0.5, -0.5};
        // Values that land on a half pixel and on either side of it, then values across and
        // beyond the range.
        for (int k = -600; k <= 1800; ++k) {
            const double half = c.Min + (c.Max - c.Min) * (k + 0.5) / std::max(c.Rect.width(), 1);
            values.insert(values.end(), {half, std::nextafter(half, inf), std::nextafter(half, -inf)});
        }
        quint32 seed = 99;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            values.push_back(c.Min + (c.Max - c.Min) * (double(seed) / 4294967296.0 * 3 - 1));
        }
        for (const bool vertical : {false, true}) {
            const DashboardAxis::PixelMap map(axis, c.Rect, vertical);
            for (const double v : values) {
                const qint64 expected = ReferencePixel(axis, c.Rect, vertical, v);
                ASSERT_EQ(map(v), expected) << c.Name << (vertical ? ", vertical, " : ", ") << v;
                ASSERT_EQ(axis.ValueToPixel(v, c.Rect, vertical), expected) << c.Name << ", " << v;
            }
        }
    }
}

// Every point drawn: the shading as one polygon per pair of points (two where they cross zero),
// for the pairs whose segment meets the area, then the curve through all points, as a segment
// for each pair or as one polyline.
enum class Curve { Segments, Polyline };
QImage PaintEveryPoint(const DashboardCartesianDataset& d, const Axes& axes, Curve curveAs)
{
    Render r(axes.Plot);
    const int w = axes.Plot.width() + 1, h = axes.Plot.height() + 1;
    const auto pixel = [&](qint64 i) {
        return QPoint(int(ReferencePixel(axes.Bottom, axes.Plot, false, d.XValue(i))),
                      int(ReferencePixel(axes.Value, axes.Plot, true, d.YValue(i))));
    };
    QPolygon curve;
    for (qint64 i = 0; i < d.ValueCount(); ++i)
        curve << pixel(i);
    if (axes.Value.Max > 0 && axes.Value.Min < 0) {
        const int b = int(ReferencePixel(axes.Value, axes.Plot, true, 0)), b1 = b + 1;
        const auto piece = [&](const QColor& color, std::vector<QPoint> points) {
            r.Painter.setBrush(color);
            r.Painter.drawPolygon(points.data(), int(points.size()));
        };
        r.Painter.setPen(Qt::NoPen);
        qint64 k = 0; // the previous point that was not skipped
        for (qint64 i = 1; i < d.ValueCount(); ++i) {
            const QPoint p = curve[k], c = curve[i];
            if (c == p)
                continue;
            const bool meets = std::max(p.x(), c.x()) >= 0 && std::min(p.x(), c.x()) <= w &&
                               std::max(p.y(), c.y()) >= 0 && std::min(p.y(), c.y()) <= h;
            const double x1 = d.XValue(k), y1 = d.YValue(k), x2 = d.XValue(i), y2 = d.YValue(i);
            if (meets && y1 >= 0 && y2 >= 0) {
                piece(kDarker, {{p.x(), b}, p, c, {c.x(), b}});
            } else if (meets && y1 <= 0 && y2 <= 0) {
                piece(kLighter, {{p.x(), b1}, p, c, {c.x(), b1}});
            } else if (meets) {
                const int x =
                    int(ReferencePixel(axes.Bottom, axes.Plot, false, x1 - y1 * (x2 - x1) / (y2 - y1)));
                piece(y1 > 0 ? kDarker : kLighter, {{p.x(), y1 > 0 ? b : b1}, p, {x, y1 > 0 ? b : b1}});
                piece(y2 > 0 ? kDarker : kLighter, {{x, y2 > 0 ? b : b1}, {c.x(), y2 > 0 ? b : b1}, c});
            }
            k = i;
        }
    }
    r.Painter.setBrush(Qt::NoBrush);
    r.Painter.setPen(kLine);
    if (curveAs == Curve::Polyline) {
        r.Painter.drawPolyline(curve);
    } else {
        std::vector<QLine> segments;
        for (qsizetype i = 1; i < curve.size(); ++i)
            segments.emplace_back(curve[i - 1], curve[i]);
        r.Painter.drawLines(segments.data(), int(segments.size()));
    }
    r.Painter.end();
    return r.Image;
}

// Where two renders differ, leaving out the pixels `explained` accepts: the count of differing
// pixels and the first of them; empty when none.
std::string Differences(const QImage& a, const QImage& b, const std::function<bool(int, int)>& explained = {})
{
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && !(explained && explained(x, y)) && count++ == 0)
                first = QPoint(x, y);
    return count == 0 ? std::string()
                      : std::to_string(count) + " pixels differ, the first at " + std::to_string(first.x()) +
                            "," + std::to_string(first.y());
}

int PixelsOf(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

// A noisy series: `count` readings over X 0..1000 around a slow wave, noise of +-`noise`.
DashboardCartesianDataset Noisy(int count, double level, double noise)
{
    QList<double> xs, ys;
    quint32 seed = 4711;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double random = double(seed >> 8) / double(1 << 24) - 0.5;
        xs.append(1000.0 * i / count);
        ys.append(level + 40 * std::sin(i * 6.283 / count * 3) + 2 * noise * random);
    }
    return DashboardCartesianDataset(xs, ys);
}

TEST(LineGraphLayout, KeptPathPaintsTheSamePixelsAsEveryPoint)
{
    const struct Case {
        const char* Name;
        double Level, Noise; // of the series
        double XMin, XMax;   // bottom axis
        double YMin, YMax;   // value axis
    } cases[] = {
        {"positive, the whole series", 100, 25, 0, 1000, 0, 200},
        {"crossing zero, shaded", 0, 30, 0, 1000, -100, 100},
        {"near zero, shaded, noise larger than the wave", 5, 60, 0, 1000, -100, 100},
        // A window in the middle of the series, and a value range narrower than the data: points
        // left, right, above and below the area.
        {"points outside the range, shaded", 0, 40, 300, 500, -50, 50},
        {"points outside the range", 100, 40, 300, 320, 80, 120},
    };
    for (const Case& c : cases) {
        Axes axes;
        axes.Plot = QRect(0, 0, 300, 150);
        axes.Bottom.Min = c.XMin;
        axes.Bottom.Max = c.XMax;
        axes.Value.Min = c.YMin;
        axes.Value.Max = c.YMax;
        const DashboardCartesianDataset d = Noisy(30000, c.Level, c.Noise);
        const auto series = axes.Make(d);
        // At most four points of each column inside the area are drawn through.
        EXPECT_LE(series.Lines.size(), size_t(4 * (axes.Plot.width() + 1) + 1)) << c.Name;
        const QImage kept = PaintKept(series, axes.Plot);
        EXPECT_EQ(Differences(kept, PaintEveryPoint(d, axes, Curve::Segments)), "") << c.Name;
        EXPECT_GT(PixelsOf(kept, kLine), 100) << c.Name; // the curve is there

        // One polyline through every point draws a few pixels more: where a sloping segment
        // arrives at a point and the curve turns back, the polyline goes on one pixel past the
        // turn (the chart draws its segments one by one, and always has).
        const QImage polyline = PaintEveryPoint(d, axes, Curve::Polyline);
        const auto isLine = [](const QImage& image, int x, int y) {
            return y >= 0 && y < image.height() && image.pixelColor(x, y) == kLine;
        };
        const auto overshoot = [&](int x, int y) {
            return isLine(polyline, x, y) && (isLine(kept, x, y - 1) || isLine(kept, x, y + 1));
        };
        EXPECT_EQ(Differences(kept, polyline, overshoot), "") << c.Name;
    }
}

} // namespace
} // namespace lumo::ui::controls
