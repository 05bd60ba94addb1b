#pragma once

#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/controls/LineGraphLabelCache.h"
#include "ui/controls/LineGraphLayout.h"
#include "ui/controls/LineGraphViewport.h"
#include "ui/controls/RizoroControl.h"

#include <QFont>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace lumo::ui::controls {

// The line chart control: X/Y series against a horizontal axis, whose ends are the visible window
// (the viewport), and up to two value axes, a left and a right one. It stores its own copy of every
// series it is given (reach it through Dataset) and repaints when a stored series changes. It
// fits its axes to the data on CalculateNewLimits, at once or gliding, and asks its owner for
// ranges (CustomAxisRange) and label texts (GenerateLabel). It paints a legend with each series'
// current value, value-axis grid lines, the bottom axis, the series with shading towards zero,
// and a marker and tag at the series' points nearest the pointer. Main thread.
class DashboardLineGraph final : public RizoroKit::RizoroControl {
    Q_OBJECT
public:
    explicit DashboardLineGraph(QWidget* parent = nullptr);
    DashboardLineGraph(const core::Clock& clock, QWidget* parent = nullptr);
    ~DashboardLineGraph() override;

    // Owner events. The horizontal axis is offered to CustomAxisRange as null.
    Handler<void(DashboardAxis* axis, double& low, double& high)> CustomAxisRange;
    Handler<void(double value, DashboardAxis& axis, bool legend, QString& label)> GenerateLabel;

    // Series. A null-free API: the caller's series is copied, never watched.
    void AddDataset(const DashboardCartesianDataset& dataset);
    void InsertDataset(qint64 index, const DashboardCartesianDataset& dataset);
    // The stored copy, or null outside 0 to DatasetCount - 1.
    DashboardCartesianDataset* Dataset(qint64 index) const;
    // Replaces the stored copy at `index` by a copy of `dataset`; nothing outside the range.
    void SetDataset(qint64 index, const DashboardCartesianDataset& dataset);
    qint64 DatasetCount() const { return qint64(mDatasets.size()); }
    // OutOfBoundsException outside 0 to DatasetCount - 1.
    void RemoveDataset(qint64 index);
    void RemoveAllDatasets();
    std::shared_ptr<DashboardAxis> AxisForDataset(const DashboardCartesianDataset& dataset) const;
    std::vector<DashboardCartesianDataset*> LeftDatasets() const;
    std::vector<DashboardCartesianDataset*> RightDatasets() const;

    // Axes.
    std::shared_ptr<DashboardAxis> LeftAxis() const { return mLeftAxis; }
    std::shared_ptr<DashboardAxis> RightAxis() const { return mRightAxis; }
    // Assigning an axis (the same one too) clears its cached tick labels and repaints.
    void SetLeftAxis(std::shared_ptr<DashboardAxis> axis);
    void SetRightAxis(std::shared_ptr<DashboardAxis> axis);
    const DashboardAxis& BottomAxis() const { return *mBottomAxis; }
    qint64 TicksX() const { return mBottomAxis->Ticks(); }
    void SetTicksX(qint64 ticks);
    bool Border() const { return mBorder; }
    void SetBorder(bool border);
    // Offset in pixels from the rectangle's top (value axes) or left (any other axis); 0 without
    // an axis.
    qint64 ValueToPixel(double value, const DashboardAxis* axis, const QRect& rect) const;
    double PixelToValue(double pixel, const DashboardAxis* axis, const QRect& rect) const;
    void SetupAxes();
    void SyncAxisColors();
    QString GetLabel(DashboardAxis& axis, double value, bool legend);
    const LineGraphLabelCache& CachedLabels() const { return mCachedLabels; }
    static QColor AxisGridColor(const DashboardAxis* axis = nullptr);
    static QColor AxisTextColor(const DashboardAxis* axis = nullptr);

    // Limits and viewport.
    void CalculateNewLimits(bool animate);
    double ViewportMin() const { return mViewport.Min(); }
    double ViewportMax() const { return mViewport.Max(); }
    double ViewportRange() const { return mViewport.Range(); }
    double ViewportLowerLimit() const { return mViewport.LowerLimit(); }
    double ViewportUpperLimit() const { return mViewport.UpperLimit(); }
    void SetViewportMin(double value);
    void SetViewportMax(double value);
    void SetViewportLowerLimit(double value);
    void SetViewportUpperLimit(double value);
    void ShiftViewport(double amount, bool animate);
    bool EnforceBounds() const { return mViewport.EnforceBounds; }

    // The viewport scaler has no geometry in this program: no part is ever hit, the cursor stays
    // the standard pointer, and a track of zero width stands for no X amount.
    enum class ScalerParts : qint64 { LeftNub = 1, Thumb = 2, RightNub = 3, None = 5 };
    ScalerParts GetScalerPart(int x, int y) const;
    ScalerParts GetScalerPart(int x, int y, int& offsetX, int& offsetY) const;
    double ScalerTrackPixelAmount(qint64 pixels) const;
    void UpdateMouseCursor(int x, int y);

    // The control's handling of its base's events.
    void Event_Open();
    void Event_AnimationStep(const QString& key, double value);
    void Event_MouseMove(int x, int y);
    void Event_MouseExit();
    int MouseX() const { return mMouseX; }
    int MouseY() const { return mMouseY; }
    double ScalerVisibility() const { return mScalerVisibility; }

    // What one paint of a control of that size lays out (labels come from the cache).
    struct AxisLabels {
        std::shared_ptr<DashboardAxis> Axis;
        bool Left = true;
        int Width = 4;
        std::vector<double> Values;
        QStringList Labels;
    };
    struct BottomTick {
        double Value = 0;
        QString Label;
        int X = 0;
        double TextLeft = 0;  // where the label starts: centred on X, kept inside the chart
    };
    struct Frame {
        QFont Font;
        LineGraphLayout::Legend Legend;
        QRect Plot;
        std::vector<AxisLabels> Axes;
        std::vector<BottomTick> Bottom;
    };
    Frame Layout(double width, double height);
    // The font of every text of the chart: the small system font.
    static QFont ChartFont();
    // Paints the whole chart at this size.
    void PaintChart(QPainter& painter, double width, double height);

protected:
    void OnOpen() override { Event_Open(); }
    void OnAnimationStep(const QString& key, double value) override { Event_AnimationStep(key, value); }
    void OnPaint(QPainter& painter, const QList<QRect>& areas, double scalingFactor, bool enabled) override;
    bool OnMouseWheel(qint64, qint64, qint64, qint64, const RizoroKit::ScrollEvent&) override
    {
        return false;
    }
    bool HasPaintHandler() const override { return true; }
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Attach(DashboardCartesianDataset& dataset);
    std::unique_ptr<DashboardCartesianDataset> Stored(const DashboardCartesianDataset& dataset);
    void GiveAxis(const DashboardCartesianDataset& dataset);
    // Drops the cached labels of an axis that the chart has no more.
    void ForgetLabelsOf(const std::shared_ptr<DashboardAxis>& axis);
    bool IsValueAxis(const DashboardAxis* axis) const;
    void PaintSeries(QPainter& painter, const Frame& frame);
    void PaintHover(QPainter& painter, const Frame& frame);

    bool mBorder = false;
    std::shared_ptr<DashboardAxis> mBottomAxis;
    LineGraphLabelCache mCachedLabels;
    std::vector<std::unique_ptr<DashboardCartesianDataset>> mDatasets;
    std::shared_ptr<DashboardAxis> mLeftAxis;
    std::shared_ptr<DashboardAxis> mRightAxis;
    int mMouseX = 0;
    int mMouseY = 0;
    double mScalerVisibility = 0;
    bool mMouseDown = false;
    ScalerParts mMouseDownPart = ScalerParts::None;
    std::optional<QRect> mScalerTrackRect;
    LineGraphViewport mViewport;
};

} // namespace lumo::ui::controls
