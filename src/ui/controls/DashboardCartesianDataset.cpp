/*
 * Stores a series as two parallel deques that must change together, index for index, and keeps
 * them sorted by X. Changes are announced by signal: ValueAppended when the new X exceeds the
 * earlier maximum, ValuesReplaced otherwise. The extremes are computed on demand and cached; an
 * append updates the cache in place where it can, and other changes to the points clear it.
 * Sorting leaves the cache alone, since reordering does not alter extremes.
 */
#include "ui/controls/DashboardCartesianDataset.h"

#include "ui/controls/DashboardAxis.h"

#include "core/util/RuntimeException.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace lumo::ui::controls {

namespace {
constexpr double kLargest = std::numeric_limits<double>::max();

// Ascending, with values that are not numbers after all others so the order stays strict.
bool XBefore(double a, double b)
{
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}
} // namespace

DashboardCartesianDataset::DashboardCartesianDataset(const DashboardCartesianDataset& other)
    : DashboardChartDataset(other), UseLeftAxis(other.UseLeftAxis)
{
    // Goes through SetData, so the copy starts with an empty cache and computes its own extremes
    // when asked.
    SetData(QList<double>(other.mXValues.begin(), other.mXValues.end()),
            QList<double>(other.mYValues.begin(), other.mYValues.end()));
}

DashboardCartesianDataset::DashboardCartesianDataset(const QList<double>& xs, const QList<double>& ys)
{
    SetData(xs, ys);
}

void DashboardCartesianDataset::SetData(const QList<double>& xs, const QList<double>& ys)
{
    // Checked before anything is assigned, so a mismatch leaves the old points untouched.
    if (xs.size() != ys.size())
        throw core::UnsupportedOperationException(QStringLiteral("Value arrays must match element counts."));
    mXValues.assign(xs.begin(), xs.end());
    mYValues.assign(ys.begin(), ys.end());
    mExtremes.reset();
    emit ValuesReplaced();
    Sort();
}

void DashboardCartesianDataset::AppendPoint(double x, double y, bool dropFirst)
{
    // Read before the point goes in, because it decides which signal is sent. It also fills the
    // cache that is updated below. For an empty series it is 0, so a first point at X 5 raises
    // ValueAppended and one at X 0 raises ValuesReplaced.
    const double previous = XMax();
    // The points are in X order before every append; one at the end in order keeps them so.
    const bool inOrder = mXValues.empty() || !XBefore(x, mXValues.back());
    mXValues.push_back(x);
    mYValues.push_back(y);
    if (mExtremes) {
        mExtremes->XMin = std::min(mExtremes->XMin, x);
        mExtremes->XMax = std::max(mExtremes->XMax, x);
        mExtremes->YMin = std::min(mExtremes->YMin, y);
        mExtremes->YMax = std::max(mExtremes->YMax, y);
        // A value that is not a number makes the next query rescan, where such values are left
        // out.
        if (std::isnan(x) || std::isnan(y))
            mExtremes.reset();
    }
    if (x > previous)
        emit ValueAppended(x, y);
    else
        emit ValuesReplaced();
    // The drop comes before the sort, so the front is still the smallest of the earlier points.
    // Appending X 0 to 1, 2, 3 drops 1 and then sorts to 0, 2, 3.
    if (dropFirst && !mXValues.empty()) {
        const double droppedX = mXValues.front();
        const double droppedY = mYValues.front();
        mXValues.pop_front();
        mYValues.pop_front();
        // In X order the smallest X is the first: a dropped minimum is replaced by the new first.
        if (mExtremes && inOrder && droppedX == mExtremes->XMin && !mXValues.empty())
            mExtremes->XMin = std::fmin(kLargest, mXValues.front());
        else if (mExtremes && droppedX == mExtremes->XMin)
            mExtremes.reset();
        // Another point may share the dropped extreme or the next one may lie anywhere, so only a
        // rescan can tell. It waits until an extreme is next asked for.
        if (mExtremes &&
            (droppedX == mExtremes->XMax || droppedY == mExtremes->YMin || droppedY == mExtremes->YMax))
            mExtremes.reset();
    }
    if (!inOrder)
        Sort();
}

void DashboardCartesianDataset::InsertPoint(qint64 index, double x, double y)
{
    // An index equal to the count is allowed and adds at the end.
    if (index < 0 || index > ValueCount())
        throw core::OutOfBoundsException();
    const double previous = XMax();
    mXValues.insert(mXValues.begin() + index, x);
    mYValues.insert(mYValues.begin() + index, y);
    mExtremes.reset();
    if (x > previous)
        emit ValueAppended(x, y);
    else
        emit ValuesReplaced();
    // The sort overrides the index unless X values tie: X 9 inserted at 0 before 1 and 5 ends up
    // last. Among equal X values the chosen place holds.
    Sort();
}

void DashboardCartesianDataset::RemovePoint(qint64 index)
{
    if (index < 0 || index >= ValueCount())
        throw core::OutOfBoundsException();
    // Erasing cannot disturb the order of the remaining points.
    mXValues.erase(mXValues.begin() + index);
    mYValues.erase(mYValues.begin() + index);
    mExtremes.reset();
    emit ValuesReplaced();
}

void DashboardCartesianDataset::Reset()
{
    mXValues.clear();
    mYValues.clear();
    mExtremes.reset();
    emit ValuesReplaced();
}

bool DashboardCartesianDataset::IsSorted() const
{
    // Equal neighbours count as sorted, so duplicate X values trigger no sort.
    for (size_t i = 1; i < mXValues.size(); ++i)
        if (XBefore(mXValues[i], mXValues[i - 1]))
            return false;
    return true;
}

void DashboardCartesianDataset::Sort()
{
    if (IsSorted())
        return; // the usual case: points arrive in X order
    // Sorts indices rather than values so that each Y can follow its X. X values 3, 1, 2 give the
    // order 1, 2, 0, and the stable sort keeps points with equal X in their present sequence.
    std::vector<size_t> order(mXValues.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return XBefore(mXValues[a], mXValues[b]); });
    std::deque<double> xs(order.size());
    std::deque<double> ys(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        xs[i] = mXValues[order[i]];
        ys[i] = mYValues[order[i]];
    }
    mXValues.swap(xs);
    mYValues.swap(ys);
}

double DashboardCartesianDataset::XValue(qint64 index) const
{
    if (index < 0 || index >= ValueCount())
        throw core::OutOfBoundsException();
    return mXValues[size_t(index)];
}

double DashboardCartesianDataset::YValue(qint64 index) const
{
    if (index < 0 || index >= ValueCount())
        throw core::OutOfBoundsException();
    return mYValues[size_t(index)];
}

// The reference points into the cache, so it must not be held across a change to the points.
const DashboardCartesianDataset::Extremes& DashboardCartesianDataset::CachedExtremes() const
{
    if (!mExtremes) {
        // Maxima start at 0 and minima at the largest finite double; values that are not numbers
        // take no part.
        Extremes e{kLargest, 0, kLargest, 0};
        for (size_t i = 0; i < mXValues.size(); ++i) {
            // fmin and fmax return the other operand when one is not a number, which is how such
            // values are left out. Y values of -5 and -2 give a minimum of -5 and a maximum of 0.
            e.XMin = std::fmin(e.XMin, mXValues[i]);
            e.XMax = std::fmax(e.XMax, mXValues[i]);
            e.YMin = std::fmin(e.YMin, mYValues[i]);
            e.YMax = std::fmax(e.YMax, mYValues[i]);
        }
        mExtremes = e;
    }
    return *mExtremes;
}

double DashboardCartesianDataset::XMin() const
{
    return CachedExtremes().XMin;
}

double DashboardCartesianDataset::XMax() const
{
    return CachedExtremes().XMax;
}

double DashboardCartesianDataset::YMin() const
{
    return CachedExtremes().YMin;
}

double DashboardCartesianDataset::YMax() const
{
    return CachedExtremes().YMax;
}

double DashboardCartesianDataset::XSum() const
{
    // The start value 0.0 makes accumulate add in double; an integer 0 would truncate at every
    // step.
    return std::accumulate(mXValues.begin(), mXValues.end(), 0.0);
}

double DashboardCartesianDataset::YSum() const
{
    return std::accumulate(mYValues.begin(), mYValues.end(), 0.0);
}

// Scans all points. The strict comparison lets the first of two equally near points win: for X
// values 1 and 3, asking for 2 returns index 0.
qint64 DashboardCartesianDataset::IndexOfNearestX(double x) const
{
    qint64 best = -1;
    double bestDistance = 0;
    for (size_t i = 0; i < mXValues.size(); ++i) {
        const double distance = std::abs(mXValues[i] - x);
        if (best < 0 || distance < bestDistance) {
            best = qint64(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Needs an exact match and returns the first in X order. The 0 for no match looks the same as a
// point whose X is 0.
double DashboardCartesianDataset::XValueForYValue(double y) const
{
    for (size_t i = 0; i < mYValues.size(); ++i)
        if (mYValues[i] == y)
            return mXValues[i];
    return 0;
}

double DashboardCartesianDataset::YValueForXValue(double x) const
{
    for (size_t i = 0; i < mXValues.size(); ++i)
        if (mXValues[i] == x)
            return mYValues[i];
    return 0;
}

std::shared_ptr<DashboardAxis> DashboardCartesianDataset::CreateAxis(bool horizontal) const
{
    auto axis = std::make_shared<DashboardAxis>(false);
    axis->ForeColor = ForeColor();
    // Pixels grow downwards, so the vertical axis is reversed to put its minimum at the bottom.
    axis->Reverse = !horizontal;
    // The range is copied now; points added later do not move an axis already created.
    axis->Min = horizontal ? XMin() : YMin();
    axis->Max = horizontal ? XMax() : YMax();
    return axis;
}

} // namespace lumo::ui::controls
