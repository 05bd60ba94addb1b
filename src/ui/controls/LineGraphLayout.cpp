#include "ui/controls/LineGraphLayout.h"

#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"

#include <algorithm>
#include <array>
#include <utility>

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

// A point of the walk: its pixel in the plot's coordinates and its values.
struct WalkPoint {
    QPoint Pixel;
    double X = 0;
    double Y = 0;
};

// Draws the pieces between the points it is given, in order: the segment and, with zero in range,
// its shading.
class PieceBuilder {
public:
    PieceBuilder(Series& series, const DashboardAxis& bottom, const QRect& plot, bool zeroInRange, int base,
                 int areaWidth, int areaHeight)
        : mSeries(series), mFills(series.Fills), mBottom(bottom), mPlot(plot), mZeroInRange(zeroInRange),
          mBase(base), mWidth(areaWidth), mHeight(areaHeight)
    {
    }

    void Draw(const WalkPoint& c)
    {
        if (mStarted && Shows(mPrevious.Pixel, c.Pixel)) {
            const QPoint& p = mPrevious.Pixel;
            if (mZeroInRange) {
                const double x1 = mPrevious.X, y1 = mPrevious.Y, x2 = c.X, y2 = c.Y;
                const int b1 = mBase + 1;
                if (y1 >= 0 && y2 >= 0) {
                    mFills.Add(true, mBase, p.x(), {p, c.Pixel}, c.Pixel.x());
                } else if (y1 <= 0 && y2 <= 0) {
                    mFills.Add(false, b1, p.x(), {p, c.Pixel}, c.Pixel.x());
                } else {
                    const double x0 = x1 - y1 * (x2 - x1) / (y2 - y1);
                    const int cross = int(mBottom.ValueToPixel(x0, mPlot, false));
                    mFills.Add(y1 > 0, y1 > 0 ? mBase : b1, p.x(), {p}, cross);
                    mFills.Add(y2 > 0, y2 > 0 ? mBase : b1, cross, {c.Pixel}, c.Pixel.x());
                }
            }
            mSeries.Lines.emplace_back(p, c.Pixel);
        } else {
            mFills.Close(); // a gap: the next piece starts a polygon of its own
        }
        mPrevious = c;
        mStarted = true;
    }
    // Ends the last polygon of the shading.
    void Finish() { mFills.Close(); }

private:
    // Whether the segment from p to c can show in the W x H area (edges included): its bounding
    // box meets the area. The painter clips the rest, so a segment that crosses the area with both
    // ends outside it is drawn too.
    bool Shows(const QPoint& p, const QPoint& c) const
    {
        return std::max(p.x(), c.x()) >= 0 && std::min(p.x(), c.x()) <= mWidth &&
               std::max(p.y(), c.y()) >= 0 && std::min(p.y(), c.y()) <= mHeight;
    }

    Series& mSeries;
    FillBuilder mFills;
    const DashboardAxis& mBottom;
    const QRect& mPlot;
    const bool mZeroInRange;
    const int mBase;
    const int mWidth;
    const int mHeight;
    WalkPoint mPrevious;
    bool mStarted = false;
};

// Keeps of each run of points on one pixel column what the column can show: its first point, the
// points of its lowest and highest pixel (the first of each), and its last point, in their order.
// A 1-pixel line through all of a run's points covers the column from the lowest to the highest
// of them, and so does the line through these four; the lines into and out of the column start
// and end at the same points. The last point is the one the walk kept for the column's last pixel,
// so the shading towards the next column crosses zero where it would for the whole run.
class ColumnReducer {
public:
    explicit ColumnReducer(PieceBuilder& pieces) : mPieces(pieces) {}

    void Add(const WalkPoint& point)
    {
        if (mCount > 0 && point.Pixel.x() != mFirst.Pixel.x())
            Flush();
        if (mCount == 0) {
            mFirst = mLow = mHigh = point;
            mLowAt = mHighAt = 0;
        } else if (point.Pixel.y() < mLow.Pixel.y()) {
            mLow = point;
            mLowAt = mCount;
        } else if (point.Pixel.y() > mHigh.Pixel.y()) {
            mHigh = point;
            mHighAt = mCount;
        }
        mLast = point;
        ++mCount;
    }

    void Flush()
    {
        if (mCount == 0)
            return;
        const bool lowFirst = mLowAt <= mHighAt;
        const std::array<std::pair<qint64, const WalkPoint*>, 4> kept{{
            {0, &mFirst},
            lowFirst ? std::pair{mLowAt, &mLow} : std::pair{mHighAt, &mHigh},
            lowFirst ? std::pair{mHighAt, &mHigh} : std::pair{mLowAt, &mLow},
            {mCount - 1, &mLast},
        }};
        // Of two kept points on one pixel the later stands for both: the line is the same, and
        // the later one's values lead on to what follows.
        const WalkPoint* pending = kept[0].second;
        for (size_t k = 1; k < kept.size(); ++k) {
            if (kept[k].first == kept[k - 1].first)
                continue;
            if (kept[k].second->Pixel != pending->Pixel)
                mPieces.Draw(*pending);
            pending = kept[k].second;
        }
        mPieces.Draw(*pending);
        mCount = 0;
    }

private:
    PieceBuilder& mPieces;
    WalkPoint mFirst, mLow, mHigh, mLast;
    qint64 mLowAt = 0;
    qint64 mHighAt = 0;
    qint64 mCount = 0;
};
} // namespace

Series MakeSeries(const DashboardCartesianDataset& dataset, const DashboardAxis& bottom,
                  const DashboardAxis& valueAxis, const QRect& plot, int areaWidth, int areaHeight)
{
    Series series;
    const bool zeroInRange = valueAxis.Max > 0 && valueAxis.Min < 0;
    const int b = zeroInRange ? int(valueAxis.ValueToPixel(0, plot, true)) : 0;
    const qint64 count = dataset.ValueCount();
    // At most four points of each pixel column, and a few outside the area.
    series.Lines.reserve(size_t(std::min<qint64>(count, 4 * qint64(std::max(areaWidth, 0)) + 16)));

    // One walk serves the shading and the line: they are drawn between the same points, and the
    // fills of a dataset are painted before its lines. A point on the pixel of the point before it
    // is skipped, and the values of the first point on a pixel stand for the others.
    PieceBuilder pieces(series, bottom, plot, zeroInRange, b, areaWidth, areaHeight);
    ColumnReducer columns(pieces);
    const DashboardAxis::PixelMap toX(bottom, plot, false);
    const DashboardAxis::PixelMap toY(valueAxis, plot, true);
    auto xs = dataset.XValues().begin();
    auto ys = dataset.YValues().begin();
    QPoint previous;
    for (qint64 i = 0; i < count; ++i, ++xs, ++ys) {
        const double x = *xs;
        const double y = *ys;
        const QPoint c(int(toX(x)), int(toY(y)));
        if (i > 0 && c == previous)
            continue;
        previous = c;
        columns.Add({c, x, y});
    }
    columns.Flush();
    pieces.Finish();
    return series;
}

} // namespace lumo::ui::controls::LineGraphLayout
