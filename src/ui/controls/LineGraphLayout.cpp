#include "ui/controls/LineGraphLayout.h"

#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"

#include <algorithm>

namespace lumo::ui::controls::LineGraphLayout {

Legend MakeLegend(double controlWidth, int lineHeight, int textWidth, int rows)
{
    Legend legend;
    legend.LineHeight = lineHeight;
    legend.SquareSize = 2 * lineHeight + 6;
    legend.TextWidth = std::max(100, textWidth);
    legend.Width = legend.SquareSize + 12 + 8 + legend.TextWidth + 12;
    legend.Height = rows == 0 ? 16 : 24 + rows * legend.SquareSize + 8 * (rows - 1);
    legend.Left = int(controlWidth - (legend.Width + 12));
    legend.TextX = legend.Left + 12 + legend.SquareSize + 8;
    for (int i = 0; i < rows; ++i)
        legend.RowTops.push_back(24 + i * (legend.SquareSize + 8));
    return legend;
}

QRect FirstPlot(double controlWidth, double controlHeight, int legendWidth)
{
    return QRect(16, 12, int(controlWidth - (16 + legendWidth + 28)), int(controlHeight - (12 + 32)));
}

std::vector<double> BottomLabelLefts(const std::vector<int>& xs, const std::vector<double>& widths,
                                     double chartWidth)
{
    std::vector<double> lefts;
    for (size_t k = 0; k < xs.size() && k < widths.size(); ++k)
        lefts.push_back(std::max(0.0, std::min(xs[k] - widths[k] / 2, chartWidth - widths[k])));
    return lefts;
}

bool BottomLabelsFit(const std::vector<int>& xs, const std::vector<double>& widths, double chartWidth)
{
    const std::vector<double> lefts = BottomLabelLefts(xs, widths, chartWidth);
    for (size_t k = 0; k < lefts.size(); ++k) {
        if (lefts[k] > xs[k] || lefts[k] + widths[k] < xs[k])
            return false;  // pushed off its own tick by the chart's edge
        if (k > 0 && lefts[k] < lefts[k - 1] + widths[k - 1] + kBottomLabelGap)
            return false;
    }
    return true;
}

QList<QLine> ValueTickLines(Side side, bool bothAxes, const QRect& plot, int y, bool last)
{
    const int l = plot.left();
    const int r = plot.left() + plot.width();
    QList<QLine> lines;
    if (side == Side::Left) {
        lines << QLine(l - 4, y, r, y) << QLine(l - 4, y + 1, l, y + 1);
    } else if (bothAxes) {
        lines << QLine(r, y, r + 4, y) << QLine(r, y + 1, r + 4, y + 1);
    } else {
        lines << QLine(l, y, r + 4, y) << QLine(r, y + 1, r + 4, y + 1);
    }
    if (last)
        lines << QLine(l, y + 1, r, y + 1);
    return lines;
}

QList<QLine> BottomTickLines(qint64 k, qint64 count, bool hasRightAxis, const QRect& plot, int x)
{
    const int t = plot.top();
    const int b = plot.top() + plot.height();
    QList<QLine> lines{QLine(x, t, x, b + 4)};
    if (k == 0)
        lines << QLine(x - 1, t, x - 1, b + 4);
    if (k == count - 1 && hasRightAxis)
        lines << QLine(x + 1, t, x + 1, b + 4);
    return lines;
}

bool MouseOverPlot(int x, int y, const QRect& plot)
{
    return plot.left() <= x && x <= plot.left() + plot.width() && plot.top() <= y &&
           y <= plot.top() + plot.height();
}

Tag MakeTag(int px, int bottom, int textWidth, int textHeight)
{
    const int left = int(px - textWidth / 2.0);
    Tag tag;
    tag.Pointer = {QPoint(px, bottom), QPoint(px - 4, bottom + 4), QPoint(px + 5, bottom + 4),
                   QPoint(px + 1, bottom)};
    tag.Box = QRect(left - 4, bottom + 4, textWidth + 8, textHeight + 4);
    tag.TextAt = QPoint(left, bottom + 4 + textHeight);
    return tag;
}

namespace {
bool Inside(int x, int y, int w, int h)
{
    return 0 <= x && x <= w && 0 <= y && y <= h;
}

// Builds the shading of one dataset from pieces given as a start on the base line, the points
// along the curve, and an end on the base line; a piece that goes on from where the last one of
// its colour ended joins that polygon.
class FillBuilder {
public:
    explicit FillBuilder(std::vector<Fill>& fills) : mFills(fills) {}
    ~FillBuilder() { Close(); }

    void Add(bool darker, int base, int start, std::initializer_list<QPoint> tops, int end)
    {
        const bool joins = mOpen && mDarker == darker && mBase == base && mEnd == start;
        if (!joins) {
            Close();
            mFills.push_back({{QPoint(start, base)}, darker});
            mOpen = true;
            mDarker = darker;
            mBase = base;
        }
        std::vector<QPoint>& points = mFills.back().Points;
        auto top = tops.begin();
        if (joins && *top != points.back() && points.back() != QPoint(start, base))
            points.push_back(QPoint(start, base));
        if (joins && *top == points.back())
            ++top;
        for (; top != tops.end(); ++top)
            Push(points, *top);
        mEnd = end;
    }
    void Close()
    {
        if (mOpen)
            mFills.back().Points.push_back(QPoint(mEnd, mBase));
        mOpen = false;
    }

private:
    // Three or more points in a row on one pixel column keep only the first and the last: the
    // polygons are filled odd-even, and a path up and down one column crosses each row of it as
    // often, by parity, as the straight run from its first to its last point.
    static void Push(std::vector<QPoint>& points, const QPoint& point)
    {
        const size_t n = points.size();
        if (n >= 2 && points[n - 1].x() == point.x() && points[n - 2].x() == point.x())
            points[n - 1] = point;
        else
            points.push_back(point);
    }

    std::vector<Fill>& mFills;
    bool mOpen = false;
    bool mDarker = true;
    int mBase = 0;
    int mEnd = 0;
};
} // namespace

Series MakeSeries(const DashboardCartesianDataset& dataset, const DashboardAxis& bottom,
                  const DashboardAxis& valueAxis, const QRect& plot, int areaWidth, int areaHeight)
{
    Series series;
    const bool zeroInRange = valueAxis.Max > 0 && valueAxis.Min < 0;
    const int b = zeroInRange ? int(valueAxis.ValueToPixel(0, plot, true)) : 0;
    const int b1 = b + 1;
    const qint64 count = dataset.ValueCount();
    series.Lines.reserve(
        size_t(std::clamp<qint64>(std::min<qint64>(count, 8 * qint64(areaWidth) + 16), 0, count)));

    // One walk serves both passes: the fill pass and the line pass skip and draw at the same
    // points, and the fills of a dataset are painted before its lines.
    FillBuilder fills(series.Fills);
    QPoint p;
    double x1 = 0, y1 = 0;
    for (qint64 i = 0; i < count; ++i) {
        const double x2 = dataset.XValue(i);
        const double y2 = dataset.YValue(i);
        const QPoint c(int(bottom.ValueToPixel(x2, plot, false)),
                       int(valueAxis.ValueToPixel(y2, plot, true)));
        if (i > 0 && c == p)
            continue;
        if (i > 0 &&
            (Inside(c.x(), c.y(), areaWidth, areaHeight) || Inside(p.x(), p.y(), areaWidth, areaHeight))) {
            if (zeroInRange) {
                if (y1 >= 0 && y2 >= 0) {
                    fills.Add(true, b, p.x(), {p, c}, c.x());
                } else if (y1 <= 0 && y2 <= 0) {
                    fills.Add(false, b1, p.x(), {p, c}, c.x());
                } else {
                    const double x0 = x1 - y1 * (x2 - x1) / (y2 - y1);
                    const int cross = int(bottom.ValueToPixel(x0, plot, false));
                    fills.Add(y1 > 0, y1 > 0 ? b : b1, p.x(), {p}, cross);
                    fills.Add(y2 > 0, y2 > 0 ? b : b1, cross, {c}, c.x());
                }
            }
            series.Lines.emplace_back(p, c);
        } else {
            fills.Close(); // a gap: the next piece starts a polygon of its own
        }
        p = c;
        x1 = x2;
        y1 = y2;
    }
    fills.Close();
    return series;
}

} // namespace lumo::ui::controls::LineGraphLayout
