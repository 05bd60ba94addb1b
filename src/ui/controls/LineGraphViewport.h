#pragma once

#include <memory>

namespace lumo::ui::controls {

class DashboardAxis;

// The visible X window of the line chart: the ends of its horizontal axis, held between a lower
// and an upper limit once bounds are enforced (from the chart's opening on). Each setter answers
// whether the window moved, so that the chart repaints. Plain rules; main thread.
class LineGraphViewport final {
public:
    explicit LineGraphViewport(std::shared_ptr<DashboardAxis> axis) : mAxis(std::move(axis)) {}

    void SetAxis(std::shared_ptr<DashboardAxis> axis) { mAxis = std::move(axis); }
    const std::shared_ptr<DashboardAxis>& Axis() const { return mAxis; }

    bool EnforceBounds = false;

    double Min() const;
    double Max() const;
    double Range() const { return Max() - Min(); }
    double LowerLimit() const { return mLowerLimit; }
    double UpperLimit() const { return mUpperLimit; }

    bool SetMin(double value);
    bool SetMax(double value);
    bool SetLowerLimit(double value);
    bool SetUpperLimit(double value);

    // Where a shift by `amount` puts the window's lower end: only the limit on the side of the
    // movement applies, bounds enforced or not.
    double ShiftTarget(double amount) const;
    // Writes the window straight into the axis (no clamping).
    void Place(double min, double max);

private:
    std::shared_ptr<DashboardAxis> mAxis;
    double mLowerLimit = 0;
    double mUpperLimit = 0;
};

} // namespace lumo::ui::controls
