#pragma once

#include <QColor>
#include <QLine>
#include <QList>
#include <QPoint>
#include <QRect>

#include <array>
#include <initializer_list>
#include <vector>

namespace lumo::ui::controls {

class DashboardAxis;
class DashboardCartesianDataset;

// Geometry of the line chart's paint, as plain rules: legend, plot rectangle, grid lines and
// tick marks, the series' segments and shading, and the hover marker and tag. Coordinates are
// pixels with y growing downwards; a rectangle's right is left + width and its bottom top + height
// (not QRect's right()/bottom()). The chart paints what these compute.
namespace LineGraphLayout {

struct Legend {
    int LineHeight = 0;
    int SquareSize = 0;
    int TextWidth = 100;
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 12;
    int TextX = 0;
    std::vector<int> RowTops;

    int RowBottom(size_t row) const { return RowTops.at(row) + SquareSize; }
    QRect Box() const { return QRect(Left, Top, Width, Height); }
    QRect Square(size_t row) const { return QRect(Left + 12, RowTops.at(row), SquareSize, SquareSize); }
};

// The legend of `rows` series whose widest text is `textWidth` (at least 100 is kept).
Legend MakeLegend(double controlWidth, int lineHeight, int textWidth, int rows);
// The plot rectangle before the value axes take their label room.
QRect FirstPlot(double controlWidth, double controlHeight, int legendWidth);

enum class Side { Left, Right };
// The grid line and tick mark of one value-axis tick at y; `last` doubles the bottom grid line.
QList<QLine> ValueTickLines(Side side, bool bothAxes, const QRect& plot, int y, bool last);
// The vertical grid line of bottom tick k of `count` at x, doubled at the left edge and, with a
// right axis, at the right edge.
QList<QLine> BottomTickLines(qint64 k, qint64 count, bool hasRightAxis, const QRect& plot, int x);

// Bottom tick labels: the least room kept between two labels, in pixels.
constexpr double kBottomLabelGap = 4;
// Where each bottom label starts: centred on its tick at xs[k] (labels `widths[k]` wide), moved
// inwards where it would cross the chart's edges (0 and `chartWidth`).
std::vector<double> BottomLabelLefts(const std::vector<int>& xs, const std::vector<double>& widths,
                                     double chartWidth);
// Whether labels of `widths` on the ticks at `xs` stand side by side inside the chart, each over
// its own tick, with kBottomLabelGap between them.
bool BottomLabelsFit(const std::vector<int>& xs, const std::vector<double>& widths, double chartWidth);

// Whether the pointer is over the plot (all four edges count).
bool MouseOverPlot(int x, int y, const QRect& plot);

// The hover tag of a point at px under a plot whose bottom is `bottom`.
struct Tag {
    std::array<QPoint, 4> Pointer;
    QRect Box;
    QPoint TextAt; // baseline point
};
Tag MakeTag(int px, int bottom, int textWidth, int textHeight);

// One dataset's drawing in the plot's own coordinates (origin at its top-left corner). Shading
// pieces of one colour that follow each other along the curve are joined into one polygon: they
// share their vertical edges and never overlap, so the pixels are those of the separate pieces.
struct Fill {
    std::vector<QPoint> Points;
    bool Darker = true; // darker above zero, lighter below
};
struct Series {
    std::vector<QLine> Lines;
    std::vector<Fill> Fills;
};
// The curve as segments and, when zero lies strictly inside the value axis's range, the shading
// towards the zero line, for a W x H area. Of each run of points on one pixel column only the first,
// the lowest, the highest and the last are drawn through (a 1-pixel line through all of them
// covers the same pixels), so a paint costs about four segments per column however many points
// the series has. A segment is kept when its bounding box meets the area, a shading piece with it.
Series MakeSeries(const DashboardCartesianDataset& dataset, const DashboardAxis& bottom,
                  const DashboardAxis& valueAxis, const QRect& plot, int areaWidth, int areaHeight);

} // namespace LineGraphLayout

} // namespace lumo::ui::controls
