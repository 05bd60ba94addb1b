/*
 * Draws X/Y series as a line chart and keeps the axes, the viewport and the label texts in step
 * with the stored series. Changing a series asks for a repaint, while the axis ranges move when
 * CalculateNewLimits runs: it settles which value axes exist, lets the owner adjust the ranges,
 * then writes them or starts animations whose steps come back through Event_AnimationStep. A paint
 * first runs Layout, which measures the texts and returns a Frame, and then draws from that Frame.
 * The mouse events store the pointer position, which PaintHover reads at the next paint.
 */
#include "ui/controls/DashboardLineGraph.h"

#include "ui/controls/LineGraphLimits.h"

#include "core/util/Clock.h"
#include "core/util/ControlHelpers.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "core/util/StringUtils.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <tuple>
#include <utility>

namespace lumo::ui::controls {

namespace {
// ShiftViewport starts and cancels its animations under these keys and Event_AnimationStep matches
// them, so both have to share the same text.
const QString kViewportMin = QStringLiteral("viewport-min");
const QString kViewportMax = QStringLiteral("viewport-max");

// Rounds up so that space reserved for a text is not narrower than the text: 41.2 pixels become
// 42.
int CeilWidth(const QFontMetricsF& metrics, const QString& text)
{
    return int(std::ceil(metrics.horizontalAdvance(text)));
}

// Lets the text wrap at 1000 pixels, so a longer one counts with the height of all its lines; a
// fraction of a pixel is cut off.
int WrappedHeight(const QFontMetricsF& metrics, const QString& text)
{
    return int(metrics.boundingRect(QRectF(0, 0, 1000, 1e6), Qt::TextWordWrap, text).height());
}

// An outline over exactly width x height pixels.
void Outline(QPainter& painter, const QRect& rect)
{
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // so a 10 pixel wide outline is drawn from a 9 pixel wide rectangle.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}
} // namespace

DashboardLineGraph::DashboardLineGraph(QWidget* parent) : DashboardLineGraph(core::Clock::System(), parent) {}

// The chart starts with a bottom and a left axis and no right one. The viewport is built on
// mBottomAxis, which already exists at that point because the class declares it before mViewport;
// keep that order.
DashboardLineGraph::DashboardLineGraph(const core::Clock& clock, QWidget* parent)
    : RizoroControl(clock, parent), mBottomAxis(std::make_shared<DashboardAxis>(false)),
      mLeftAxis(std::make_shared<DashboardAxis>(true)), mViewport(mBottomAxis)
{
    // Without tracking, Qt reports moves only while a button is held, and the hover marker would
    // not follow the pointer.
    setMouseTracking(true);
    setAccessibleName(tr("Chart"));
}

DashboardLineGraph::~DashboardLineGraph() = default;

// Series

std::unique_ptr<DashboardCartesianDataset>
DashboardLineGraph::Stored(const DashboardCartesianDataset& dataset)
{
    // The copy lives on the heap, so its address, and with it the connections and the pointers
    // handed out by Dataset, stays valid when mDatasets grows or shifts.
    auto copy = std::make_unique<DashboardCartesianDataset>(dataset);
    Attach(*copy);
    return copy;
}

void DashboardLineGraph::Attach(DashboardCartesianDataset& dataset)
{
    // Having the chart as context ends the connections when it is destroyed. A changed value leads
    // to a repaint only; the axes keep their ranges until CalculateNewLimits is called.
    connect(&dataset, &DashboardCartesianDataset::ValueAppended, this,
            [this](double, double) { Invalidate(true); });
    connect(&dataset, &DashboardCartesianDataset::ValuesReplaced, this, [this] { Invalidate(true); });
}

// Makes sure the side the series asks for has an axis, and gives a newly made axis the series'
// colour. An axis that already exists is left alone here.
void DashboardLineGraph::GiveAxis(const DashboardCartesianDataset& dataset)
{
    if (dataset.UseLeftAxis && !mLeftAxis) {
        SetLeftAxis(std::make_shared<DashboardAxis>(true));
        mLeftAxis->ForeColor = dataset.ForeColor();
    } else if (!dataset.UseLeftAxis && !mRightAxis) {
        SetRightAxis(std::make_shared<DashboardAxis>(true));
        mRightAxis->ForeColor = dataset.ForeColor();
    }
}

void DashboardLineGraph::AddDataset(const DashboardCartesianDataset& dataset)
{
    InsertDataset(DatasetCount(), dataset);
}

void DashboardLineGraph::InsertDataset(qint64 index, const DashboardCartesianDataset& dataset)
{
    // The count itself is a valid index and appends: with 3 series, 0 to 3 are accepted.
    if (index < 0 || index > DatasetCount())
        throw core::OutOfBoundsException();
    // Copied before the axes or the list change, so a copy that throws leaves the chart as it was.
    auto copy = Stored(dataset);
    GiveAxis(dataset);
    mDatasets.insert(mDatasets.begin() + index, std::move(copy));
    // Has to follow the insertion, because the first series of a side gives its axis the colour:
    // one inserted at 0 can recolour an axis.
    SyncAxisColors();
    Invalidate(true);
}

// The chart keeps ownership. The pointer is valid until this series is replaced or removed, or the
// chart is destroyed.
DashboardCartesianDataset* DashboardLineGraph::Dataset(qint64 index) const
{
    if (index < 0 || index >= DatasetCount())
        return nullptr;
    return mDatasets[size_t(index)].get();
}

void DashboardLineGraph::SetDataset(qint64 index, const DashboardCartesianDataset& dataset)
{
    if (index < 0 || index >= DatasetCount())
        return;
    // Cuts the old copy off from the chart before the assignment below destroys it; pointers to it
    // obtained from Dataset end there too.
    mDatasets[size_t(index)]->disconnect(this);
    mDatasets[size_t(index)] = Stored(dataset);
    Invalidate(true);
}

void DashboardLineGraph::RemoveDataset(qint64 index)
{
    if (index < 0 || index >= DatasetCount())
        throw core::OutOfBoundsException();
    mDatasets[size_t(index)]->disconnect(this);
    mDatasets.erase(mDatasets.begin() + index);
    // Runs after the erase because it looks at the series that remain, and before the colours are
    // synced because it may add, drop or move an axis.
    SetupAxes();
    SyncAxisColors();
    Invalidate(true);
}

void DashboardLineGraph::RemoveAllDatasets()
{
    for (auto& dataset : mDatasets)
        dataset->disconnect(this);
    mDatasets.clear();
    SetLeftAxis(std::make_shared<DashboardAxis>(true));
    // The old axis is held in a local until the viewport uses the new one and its labels are
    // forgotten. ForgetLabelsOf skips axes still in use, so the member has to be replaced first.
    const auto bottom = std::exchange(mBottomAxis, std::make_shared<DashboardAxis>(false));
    mViewport.SetAxis(mBottomAxis);
    ForgetLabelsOf(bottom);
    SetRightAxis(nullptr);
    SyncAxisColors();
    CalculateNewLimits(false);
}

std::shared_ptr<DashboardAxis>
DashboardLineGraph::AxisForDataset(const DashboardCartesianDataset& dataset) const
{
    // A series whose own side has no axis falls back to the other one; the result is null only
    // when the chart has neither.
    if (dataset.UseLeftAxis)
        return mLeftAxis ? mLeftAxis : mRightAxis;
    return mRightAxis ? mRightAxis : mLeftAxis;
}

// Without a right axis this includes the series flagged for the right, matching the fallback in
// AxisForDataset, so the left range also covers them.
std::vector<DashboardCartesianDataset*> DashboardLineGraph::LeftDatasets() const
{
    std::vector<DashboardCartesianDataset*> list;
    for (const auto& dataset : mDatasets)
        if (dataset->UseLeftAxis || !mRightAxis)
            list.push_back(dataset.get());
    return list;
}

std::vector<DashboardCartesianDataset*> DashboardLineGraph::RightDatasets() const
{
    std::vector<DashboardCartesianDataset*> list;
    if (!mRightAxis)
        return list;
    for (const auto& dataset : mDatasets)
        if (!dataset->UseLeftAxis)
            list.push_back(dataset.get());
    return list;
}

// Axes

void DashboardLineGraph::SetLeftAxis(std::shared_ptr<DashboardAxis> axis)
{
    if (mLeftAxis)
        mCachedLabels.ResetTicks(mLeftAxis->AxisID(), false);
    // The swap comes before ForgetLabelsOf, which compares with the axes now in use: assigning the
    // same axis again therefore does not drop its entry. The local keeps the old axis alive, as
    // its AxisID is still needed.
    const auto previous = std::exchange(mLeftAxis, std::move(axis));
    if (mLeftAxis)
        mCachedLabels.ResetTicks(mLeftAxis->AxisID(), true);
    ForgetLabelsOf(previous);
    Invalidate(true);
}

void DashboardLineGraph::SetRightAxis(std::shared_ptr<DashboardAxis> axis)
{
    if (mRightAxis)
        mCachedLabels.ResetTicks(mRightAxis->AxisID(), false);
    const auto previous = std::exchange(mRightAxis, std::move(axis));
    if (mRightAxis)
        mCachedLabels.ResetTicks(mRightAxis->AxisID(), true);
    ForgetLabelsOf(previous);
    Invalidate(true);
}

void DashboardLineGraph::ForgetLabelsOf(const std::shared_ptr<DashboardAxis>& axis)
{
    // An axis moved to the other side keeps its labels.
    if (axis && axis != mLeftAxis && axis != mRightAxis && axis != mBottomAxis)
        mCachedLabels.Forget(axis->AxisID());
}

void DashboardLineGraph::SetTicksX(qint64 ticks)
{
    if (ticks == mBottomAxis->Ticks())
        return;
    mBottomAxis->SetTicks(ticks);
    Invalidate(true);
}

void DashboardLineGraph::SetBorder(bool border)
{
    if (border == mBorder)
        return;
    mBorder = border;
    Invalidate(true);
}

// Tells the axis conversions whether to run vertically. Null, the bottom axis and an axis that
// does not belong to this chart all count as not being value axes.
bool DashboardLineGraph::IsValueAxis(const DashboardAxis* axis) const
{
    return axis && (axis == mLeftAxis.get() || axis == mRightAxis.get());
}

qint64 DashboardLineGraph::ValueToPixel(double value, const DashboardAxis* axis, const QRect& rect) const
{
    return axis ? axis->ValueToPixel(value, rect, IsValueAxis(axis)) : 0;
}

double DashboardLineGraph::PixelToValue(double pixel, const DashboardAxis* axis, const QRect& rect) const
{
    return axis ? axis->PixelToValue(pixel, rect, IsValueAxis(axis)) : 0;
}

// Brings the value axes in line with the UseLeftAxis flags of the stored series: a side in use
// gets an axis, an unused side loses it. It can also change those flags, so callers must not rely
// on their earlier values.
void DashboardLineGraph::SetupAxes()
{
    bool leftNeeded = false;
    bool rightNeeded = false;
    // The conditional picks one of the two variables by reference and sets it, so each series
    // marks its own side as needed.
    for (const auto& dataset : mDatasets)
        (dataset->UseLeftAxis ? leftNeeded : rightNeeded) = true;
    if (leftNeeded && !mLeftAxis)
        SetLeftAxis(std::make_shared<DashboardAxis>(true));
    else if (!leftNeeded && mLeftAxis)
        SetLeftAxis(nullptr);
    if (rightNeeded && !mRightAxis)
        SetRightAxis(std::make_shared<DashboardAxis>(true));
    else if (!rightNeeded && mRightAxis)
        SetRightAxis(nullptr);
    // A lone value axis belongs on the left. With two series both flagged for the right, the left
    // axis has just been dropped, so the right one moves over and both flags become true. The left
    // side is assigned before the right is cleared, so the axis stays in use throughout and keeps
    // its cache entry.
    if (!mLeftAxis && mRightAxis) {
        SetLeftAxis(mRightAxis);
        SetRightAxis(nullptr);
        for (auto& dataset : mDatasets)
            dataset->UseLeftAxis = true;
    }
}

void DashboardLineGraph::SyncAxisColors()
{
    // Finds the series that gives an axis its colour: the first one of that side or, when the
    // chart has a single value axis, the first of all. When none is found the axis keeps its
    // colour.
    const auto first = [this](bool left, bool anyWhenAlone) -> DashboardCartesianDataset* {
        for (const auto& dataset : mDatasets)
            if (anyWhenAlone || dataset->UseLeftAxis == left)
                return dataset.get();
        return nullptr;
    };
    if (mLeftAxis)
        if (auto* dataset = first(true, !mRightAxis))
            mLeftAxis->ForeColor = dataset->ForeColor();
    if (mRightAxis)
        if (auto* dataset = first(false, !mLeftAxis))
            mRightAxis->ForeColor = dataset->ForeColor();
}

QString DashboardLineGraph::GetLabel(DashboardAxis& axis, double value, bool legend)
{
    // The cache gets a callback that builds the text. The owner's handler receives the plain
    // number text in label and may replace it; without a handler that text stands.
    return mCachedLabels.Get(axis, value, legend, [&] {
        QString label = core::StringUtils::DoubleToString(value, -3, false);
        if (GenerateLabel.IsHandled())
            GenerateLabel(value, axis, legend, label);
        return label;
    });
}

QColor DashboardLineGraph::AxisGridColor(const DashboardAxis*)
{
    return QColor(0xD2, 0xD2, 0xD2);
}

QColor DashboardLineGraph::AxisTextColor(const DashboardAxis*)
{
    return QColor(0, 0, 0);
}

// Limits and viewport

void DashboardLineGraph::CalculateNewLimits(bool animate)
{
    // Comes first because LeftDatasets and RightDatasets depend on which axes exist and on the
    // flags it may change.
    SetupAxes();
    std::vector<const DashboardCartesianDataset*> all;
    for (const auto& dataset : mDatasets)
        all.push_back(dataset.get());
    const auto left = LeftDatasets();
    const auto right = RightDatasets();
    auto ranges = LineGraphLimits::Compute(all, {left.begin(), left.end()}, {right.begin(), right.end()});

    // The handler gets the computed ends by reference, so whatever it leaves in them is what the
    // axes take, whether at once or gliding. A side without an axis is not offered.
    if (CustomAxisRange.IsHandled()) {
        CustomAxisRange(nullptr, ranges.Horizontal.Low, ranges.Horizontal.High);
        if (mLeftAxis)
            CustomAxisRange(mLeftAxis.get(), ranges.Left.Low, ranges.Left.High);
        if (mRightAxis)
            CustomAxisRange(mRightAxis.get(), ranges.Right.Low, ranges.Right.High);
    }

    if (animate) {
        StartAnimation(QStringLiteral("axis-bottom-min"), mBottomAxis->Min, ranges.Horizontal.Low, 0.2);
        StartAnimation(QStringLiteral("axis-bottom-max"), mBottomAxis->Max, ranges.Horizontal.High, 0.2);
    } else {
        mBottomAxis->Min = ranges.Horizontal.Low;
        mBottomAxis->Max = ranges.Horizontal.High;
        // The limits of the viewport follow the data range. In the animated case the same happens
        // step by step in Event_AnimationStep, under the two axis-bottom keys.
        SetViewportLowerLimit(ranges.Horizontal.Low);
        SetViewportUpperLimit(ranges.Horizontal.High);
    }
    const auto apply = [&](const std::shared_ptr<DashboardAxis>& axis, const LineGraphLimits::Range& range,
                           const QString& side) {
        if (!axis)
            return;
        if (!animate) {
            axis->Min = range.Low;
            axis->Max = range.High;
            return;
        }
        // Only an end that really moves is animated. The key is put together from the side, such
        // as axis-left-min, and has to match the names compared in Event_AnimationStep.
        if (axis->Min != range.Low)
            StartAnimation(QStringLiteral("axis-%1-min").arg(side), axis->Min, range.Low, 0.5);
        if (axis->Max != range.High)
            StartAnimation(QStringLiteral("axis-%1-max").arg(side), axis->Max, range.High, 0.5);
    };
    apply(mLeftAxis, ranges.Left, QStringLiteral("left"));
    apply(mRightAxis, ranges.Right, QStringLiteral("right"));
}

void DashboardLineGraph::SetViewportMin(double value)
{
    // The viewport decides what becomes of the value; a repaint follows only when it returns true.
    if (mViewport.SetMin(value))
        Invalidate(true);
}

void DashboardLineGraph::SetViewportMax(double value)
{
    if (mViewport.SetMax(value))
        Invalidate(true);
}

void DashboardLineGraph::SetViewportLowerLimit(double value)
{
    if (mViewport.SetLowerLimit(value))
        Invalidate(true);
}

void DashboardLineGraph::SetViewportUpperLimit(double value)
{
    if (mViewport.SetUpperLimit(value))
        Invalidate(true);
}

void DashboardLineGraph::ShiftViewport(double amount, bool animate)
{
    if (amount == 0)
        return;
    // The width is read before anything moves, so the shift keeps it: if the window is 10 to 30
    // and the target is 15, it ends up at 15 to 35.
    const double range = ViewportRange();
    const double target = mViewport.ShiftTarget(amount);
    if (animate) {
        StartAnimation(kViewportMin, ViewportMin(), target, 0.25);
        StartAnimation(kViewportMax, ViewportMax(), target + range, 0.25);
        return;
    }
    // A glide still running from an earlier shift would overwrite the new position with its next
    // step, so both ends are cancelled before the window is placed.
    CancelAnimation(kViewportMin, false);
    CancelAnimation(kViewportMax, false);
    mViewport.Place(target, target + range);
    Invalidate(true);
}

DashboardLineGraph::ScalerParts DashboardLineGraph::GetScalerPart(int x, int y) const
{
    int offsetX = 0;
    int offsetY = 0;
    return GetScalerPart(x, y, offsetX, offsetY);
}

DashboardLineGraph::ScalerParts DashboardLineGraph::GetScalerPart(int, int, int& offsetX, int& offsetY) const
{
    offsetX = 0;
    offsetY = 0;
    return ScalerParts::None;
}

double DashboardLineGraph::ScalerTrackPixelAmount(qint64 pixels) const
{
    // No track, or one without width, gives 0 and avoids a division by zero.
    if (!mScalerTrackRect || mScalerTrackRect->width() == 0)
        return 0;
    // The share of the track times the span of the limits: 50 pixels on a 200 pixel track with
    // limits 0 to 80 stand for 20.
    return double(pixels) / mScalerTrackRect->width() * (ViewportUpperLimit() - ViewportLowerLimit());
}

void DashboardLineGraph::UpdateMouseCursor(int x, int y)
{
    switch (GetScalerPart(x, y)) {
    case ScalerParts::LeftNub:
    case ScalerParts::RightNub:
        setCursor(Qt::SizeHorCursor);
        break;
    case ScalerParts::Thumb:
        setCursor(mMouseDown ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
    }
}

// Base events

void DashboardLineGraph::Event_Open()
{
    // The flag goes on first, then both current ends pass through the setters again, so that the
    // viewport handles them under the new setting before Open is emitted.
    mViewport.EnforceBounds = true;
    SetViewportMin(ViewportMin());
    SetViewportMax(ViewportMax());
    emit Open();
}

void DashboardLineGraph::Event_AnimationStep(const QString& key, double value)
{
    using core::StringExtensions::StringEquals;
    if (StringEquals(key, kViewportMin)) {
        SetViewportMin(value);
    } else if (StringEquals(key, kViewportMax)) {
        SetViewportMax(value);
    } else if (StringEquals(key, QStringLiteral("scaler-visibility"))) {
        mScalerVisibility = value;
        Invalidate(true);
    } else if (StringEquals(key, QStringLiteral("axis-left-min"))) {
        // The side may have lost its axis while the animation was running; the step is then
        // ignored. The key names a side and not an object, so a step reaches whichever axis stands
        // there now.
        if (mLeftAxis)
            mLeftAxis->Min = value;
    } else if (StringEquals(key, QStringLiteral("axis-left-max"))) {
        if (mLeftAxis)
            mLeftAxis->Max = value;
    } else if (StringEquals(key, QStringLiteral("axis-right-min"))) {
        if (mRightAxis)
            mRightAxis->Min = value;
    } else if (StringEquals(key, QStringLiteral("axis-right-max"))) {
        if (mRightAxis)
            mRightAxis->Max = value;
    } else if (StringEquals(key, QStringLiteral("axis-bottom-min"))) {
        mBottomAxis->Min = value;
        // The viewport limit moves together with the axis end, so the scrollable span glides along
        // with the data range.
        SetViewportLowerLimit(value);
    } else if (StringEquals(key, QStringLiteral("axis-bottom-max"))) {
        mBottomAxis->Max = value;
        SetViewportUpperLimit(value);
    }
}

void DashboardLineGraph::Event_MouseMove(int x, int y)
{
    mMouseX = x;
    mMouseY = y;
    Invalidate(true);
}

void DashboardLineGraph::Event_MouseExit()
{
    // A position outside the widget stands for no pointer; PaintHover passes it to MouseOverPlot
    // at the next paint.
    mMouseX = -1;
    mMouseY = -1;
}

void DashboardLineGraph::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Event_MouseMove(at.x(), at.y());
}

void DashboardLineGraph::mousePressEvent(QMouseEvent* event)
{
    event->ignore(); // not handled: no drag or release follows for this press
}

void DashboardLineGraph::leaveEvent(QEvent* event)
{
    RizoroControl::leaveEvent(event);
    Event_MouseExit();
}

// Painting

QFont DashboardLineGraph::ChartFont()
{
    // The small system font: the general font at 11/13 of its size.
    QFont font = QApplication::font();
    // Qt returns -1 for a font sized in pixels, which is then left unscaled. A 13 point font
    // becomes 11 points.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    return font;
}

// Works from the outside in: the text widths set the legend's width, the legend leaves the first
// plot, the value labels narrow it, and only then can the bottom ticks be placed. Moving a step
// forward would place things against a plot that still changes.
DashboardLineGraph::Frame DashboardLineGraph::Layout(double width, double height)
{
    Frame frame;
    frame.Font = ChartFont();
    const QFontMetricsF metrics(frame.Font);
    const int lineHeight = int(metrics.height());

    // The legend column is at least 100 pixels wide and grows with the widest series name or
    // latest value.
    int textWidth = 100;
    for (const auto& dataset : mDatasets) {
        textWidth = std::max(textWidth, CeilWidth(metrics, dataset->Label));
        if (const auto axis = AxisForDataset(*dataset))
            textWidth =
                std::max(textWidth, CeilWidth(metrics, GetLabel(*axis, dataset->LatestValueY(), false)));
    }
    frame.Legend = LineGraphLayout::MakeLegend(width, lineHeight, textWidth, int(mDatasets.size()));
    QRect plot = LineGraphLayout::FirstPlot(width, height, frame.Legend.Width);

    int leftReserve = 0;
    int totalReserve = 0;
    for (const auto& axis : {mLeftAxis, mRightAxis}) {
        if (!axis)
            continue;
        AxisLabels labels;
        labels.Axis = axis;
        labels.Left = axis == mLeftAxis;
        const qint64 ticks = axis->Ticks();
        for (qint64 j = 0; j < ticks; ++j) {
            // Runs from position 1 down to 0: five ticks give 1, 0.75, 0.5, 0.25 and 0. PaintChart
            // relies on this order when it marks the final entry as the last tick.
            const double value = axis->ValueAtPosition(1 - double(j) / double(ticks - 1));
            const QString text = GetLabel(*axis, value, false);
            labels.Values.push_back(value);
            labels.Labels.append(text);
            labels.Width = std::max(labels.Width, CeilWidth(metrics, text));
        }
        if (labels.Left)
            leftReserve += labels.Width;
        totalReserve += labels.Width;
        frame.Axes.push_back(std::move(labels));
    }
    // The left labels shift the plot and both sides shrink it: with 30 pixels on the left and 40
    // on the right, it starts 30 further in and is 70 narrower.
    plot = QRect(plot.left() + leftReserve, plot.top(), plot.width() - totalReserve, plot.height());
    frame.Plot = plot;

    // As many of the TicksX time ticks as have room for their labels side by side: a narrow chart
    // spreads fewer ticks from the first to the last rather than overlapping their labels.
    const auto ticksOf = [&](qint64 count) {
        std::vector<BottomTick> ticks;
        for (qint64 k = 0; k < count; ++k) {
            // The first and last ticks sit on the ends of the visible window: 0 to 100 with five
            // ticks gives 0, 25, 50, 75 and 100.
            const double value = ViewportMin() + ViewportRange() * double(k) / double(count - 1);
            const QString label = GetLabel(*mBottomAxis, value, false);
            const int x = int(plot.left() + ValueToPixel(value, mBottomAxis.get(), plot));
            ticks.push_back({value, label, x, 0});
        }
        return ticks;
    };
    const auto measure = [&metrics](const std::vector<BottomTick>& ticks) {
        std::pair<std::vector<int>, std::vector<double>> measured;
        for (const BottomTick& tick : ticks) {
            measured.first.push_back(tick.X);
            measured.second.push_back(metrics.horizontalAdvance(tick.Label));
        }
        return measured;
    };
    // At least two ticks, as the spacing divides by count - 1.
    qint64 count = std::max<qint64>(TicksX(), 2);
    frame.Bottom = ticksOf(count);
    auto [xs, widths] = measure(frame.Bottom);
    // Every round drops one tick and spreads the rest anew, so values and labels change with it.
    // Two ticks are kept even if their labels do not fit.
    while (count > 2 && !LineGraphLayout::BottomLabelsFit(xs, widths, width)) {
        frame.Bottom = ticksOf(--count);
        std::tie(xs, widths) = measure(frame.Bottom);
    }
    const std::vector<double> lefts = LineGraphLayout::BottomLabelLefts(xs, widths, width);
    for (size_t k = 0; k < frame.Bottom.size(); ++k)
        frame.Bottom[k].TextLeft = lefts[k];
    return frame;
}

void DashboardLineGraph::OnPaint(QPainter& painter, const QList<QRect>&, double, bool)
{
    // Paints the whole chart at the size of the paint device, whatever areas were asked for.
    PaintChart(painter, painter.device()->width(), painter.device()->height());
}

// Draws from back to front: background, legend, grid and labels, series, hover marker, border.
// Later parts cover earlier ones, so the order of the calls matters.
void DashboardLineGraph::PaintChart(QPainter& painter, double width, double height)
{
    const Frame frame = Layout(width, height);
    painter.setFont(frame.Font);
    const QFontMetricsF metrics(frame.Font);
    const auto& legend = frame.Legend;

    painter.fillRect(QRectF(0, 0, width, height), Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(0xD2, 0xD2, 0xD2));
    Outline(painter, legend.Box());
    for (size_t i = 0; i < mDatasets.size(); ++i) {
        const QRect square = legend.Square(i);
        painter.fillRect(square, mDatasets[i]->ForeColor());
        // A black edge at about a quarter opacity darkens the square's own colour instead of
        // replacing it.
        painter.setPen(QColor(0, 0, 0, 64));
        Outline(painter, square);
        painter.setPen(Qt::black);
        // drawText at a point places the baseline, hence the line height added to the top of the
        // row. The value below the name is written later by PaintHover.
        painter.drawText(QPointF(legend.TextX, legend.RowTops[i] + legend.LineHeight), mDatasets[i]->Label);
    }

    const QRect& plot = frame.Plot;
    const bool bothAxes = frame.Axes.size() > 1;
    for (const auto& axis : frame.Axes) {
        for (size_t j = 0; j < axis.Values.size(); ++j) {
            const int y = int(plot.top() + ValueToPixel(axis.Values[j], axis.Axis.get(), plot));
            painter.setPen(AxisGridColor());
            const auto side = axis.Left ? LineGraphLayout::Side::Left : LineGraphLayout::Side::Right;
            painter.drawLines(
                LineGraphLayout::ValueTickLines(side, bothAxes, plot, y, j + 1 == axis.Values.size()));
            const QString& text = axis.Labels[qsizetype(j)];
            const int w = CeilWidth(metrics, text);
            painter.setPen(AxisTextColor());
            // Left labels end 6 pixels before the plot, so they line up on the right: with the
            // plot at 60 and a 30 pixel text, x is 24. Right labels start 6 pixels after it.
            const int x = axis.Left ? plot.left() - (w + 6) : plot.left() + plot.width() + 6;
            painter.drawText(QPointF(x, y + 4), text);
        }
    }
    const int bottom = plot.top() + plot.height();
    for (size_t k = 0; k < frame.Bottom.size(); ++k) {
        const auto& tick = frame.Bottom[k];
        painter.setPen(AxisGridColor());
        painter.drawLines(LineGraphLayout::BottomTickLines(qint64(k), qint64(frame.Bottom.size()),
                                                           bool(mRightAxis), plot, tick.X));
        painter.setPen(AxisTextColor());
        painter.drawText(QPointF(tick.TextLeft, bottom + 4 + WrappedHeight(metrics, tick.Label)), tick.Label);
    }

    PaintSeries(painter, frame);
    PaintHover(painter, frame);

    if (mBorder) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QColor(0xD2, 0xD2, 0xD2));
        Outline(painter, QRect(0, 0, int(width), int(height)));
    }
}

void DashboardLineGraph::PaintSeries(QPainter& painter, const Frame& frame)
{
    const QRect& plot = frame.Plot;
    painter.save();
    painter.translate(plot.left(), plot.top());
    // The extra pixel keeps points on the far edges visible: in a plot 200 pixels wide the offsets
    // run from 0 to 200, which is 201 columns. The origin was moved to the plot's corner above, so
    // the series is drawn in plot coordinates.
    painter.setClipRect(QRect(0, 0, plot.width() + 1, plot.height() + 1));
    for (const auto& dataset : mDatasets) {
        const auto axis = AxisForDataset(*dataset);
        if (!axis)
            continue;
        const QColor darker = core::Colors::DarkerColor(dataset->ForeColor(), 10, 0.1);
        const QColor lighter = core::Colors::LighterColor(dataset->ForeColor(), 10, 0.1);
        const auto series = LineGraphLayout::MakeSeries(*dataset, *mBottomAxis, *axis, plot, plot.width() + 1,
                                                        plot.height() + 1);
        // The shading has no outline and is painted before the lines, which would otherwise be
        // covered by it.
        painter.setPen(Qt::NoPen);
        for (const auto& fill : series.Fills) {
            painter.setBrush(fill.Darker ? darker : lighter);
            painter.drawPolygon(fill.Points.data(), int(fill.Points.size()), Qt::OddEvenFill);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(dataset->ForeColor());
        painter.drawLines(series.Lines.data(), int(series.Lines.size()));
    }
    painter.restore();
}

// Marks the point nearest the pointer in the stored series and writes the legend values. It also
// has to run without a pointer over the plot, since the current values are drawn here.
void DashboardLineGraph::PaintHover(QPainter& painter, const Frame& frame)
{
    const QRect& plot = frame.Plot;
    const QFontMetricsF metrics(frame.Font);
    const bool over = LineGraphLayout::MouseOverPlot(mMouseX, mMouseY, plot);
    const int bottom = plot.top() + plot.height();
    for (size_t i = 0; i < mDatasets.size(); ++i) {
        const DashboardCartesianDataset& dataset = *mDatasets[i];
        const auto axis = AxisForDataset(dataset);
        double value = dataset.LatestValueY();
        // Stays -1 when the pointer is off the plot; then no marker is drawn and the legend shows
        // the latest value.
        const qint64 k = over ? dataset.IndexOfNearestX(PixelToValue(mMouseX, mBottomAxis.get(), plot)) : -1;
        if (k >= 0) {
            const double x = dataset.XValue(k);
            const double y = dataset.YValue(k);
            value = y;
            const int px = int(plot.left() + ValueToPixel(x, mBottomAxis.get(), plot));
            const int py = int(plot.top() + ValueToPixel(y, axis.get(), plot));
            // The vertical line is drawn for the first series only, through its nearest point; the
            // others can have their points at a different x.
            if (i == 0) {
                painter.setPen(Qt::black);
                painter.drawLine(px, plot.top(), px, bottom);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(dataset.ForeColor());
            // A 7 pixel disc in the series colour under a 5 pixel white one leaves a ring centred
            // on the point.
            painter.drawEllipse(QRect(px - 3, py - 3, 7, 7));
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRect(px - 2, py - 2, 5, 5));

            const QString text = GetLabel(*mBottomAxis, x, false);
            const auto tag =
                LineGraphLayout::MakeTag(px, bottom, CeilWidth(metrics, text), WrappedHeight(metrics, text));
            painter.setBrush(Qt::black);
            painter.drawPolygon(tag.Pointer.data(), 4);
            painter.drawRoundedRect(tag.Box, 2, 2);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(Qt::white);
            painter.drawText(tag.TextAt, text);
        }
        if (axis) {
            painter.setPen(Qt::black);
            // Shows the value under the pointer if a point was found, otherwise the latest one.
            painter.drawText(QPointF(frame.Legend.TextX, frame.Legend.RowBottom(i)),
                             GetLabel(*axis, value, true));
        }
    }
}

} // namespace lumo::ui::controls
