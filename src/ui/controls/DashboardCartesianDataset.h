#pragma once

#include "ui/controls/DashboardChartDataset.h"

#include <QList>

#include <deque>
#include <memory>
#include <optional>

namespace lumo::ui::controls {

class DashboardAxis;

// One chart series of X/Y points kept in ascending X order. Empty series answer fixed values
// (0 for the maxima, sums and latest values, the largest finite double for the minima, -1 for
// the nearest index). Appending at the end in X order does not sort again, and the extremes are
// kept between changes, so a live append costs little on a long series. Main thread.
class DashboardCartesianDataset final : public DashboardChartDataset {
    Q_OBJECT
public:
    DashboardCartesianDataset() = default;
    // A copy of the name, colour, side and points of `other`.
    DashboardCartesianDataset(const DashboardCartesianDataset& other);
    // Throws UnsupportedOperationException "Value arrays must match element counts." when the
    // lists differ in length.
    DashboardCartesianDataset(const QList<double>& xs, const QList<double>& ys);

    bool UseLeftAxis = true;

    // Adds a point; with dropFirst the point that had the smallest X is removed after the event.
    void AppendPoint(double x, double y, bool dropFirst);
    // Adds a point at `index` (0 to ValueCount, else OutOfBoundsException), then sorts.
    void InsertPoint(qint64 index, double x, double y);
    // Removes a point (OutOfBoundsException outside 0 to ValueCount - 1); no sort.
    void RemovePoint(qint64 index);
    void Reset();
    void Sort();

    qint64 ValueCount() const { return qint64(mXValues.size()); }
    // OutOfBoundsException outside 0 to ValueCount - 1.
    double XValue(qint64 index) const;
    double YValue(qint64 index) const;
    // Every point's values in order, for a walk over all of them.
    const std::deque<double>& XValues() const { return mXValues; }
    const std::deque<double>& YValues() const { return mYValues; }
    double LatestValueX() const { return mXValues.empty() ? 0 : mXValues.back(); }
    double LatestValueY() const { return mYValues.empty() ? 0 : mYValues.back(); }
    double XMin() const;
    double XMax() const;
    double YMin() const;
    double YMax() const;
    double XSum() const;
    double YSum() const;
    qint64 IndexOfNearestX(double x) const;
    double XValueForYValue(double y) const;
    double YValueForXValue(double x) const;
    std::shared_ptr<DashboardAxis> CreateAxis(bool horizontal) const;

signals:
    void ValueAppended(double x, double y);
    void ValuesReplaced();

private:
    struct Extremes {
        double XMin, XMax, YMin, YMax;
    };
    void SetData(const QList<double>& xs, const QList<double>& ys);
    const Extremes& CachedExtremes() const;
    bool IsSorted() const;

    // Deques: a full rolling series drops its first point in constant time.
    std::deque<double> mXValues;
    std::deque<double> mYValues;
    mutable std::optional<Extremes> mExtremes;
};

} // namespace lumo::ui::controls
