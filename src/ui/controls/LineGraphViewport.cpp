/*
 * The window's ends live in the shared axis and only the limits here, so the setters compare with
 * and write to the axis, and the limit setters pull the window in through SetMin and SetMax.
 */
#include "ui/controls/LineGraphViewport.h"

#include "ui/controls/DashboardAxis.h"

#include <algorithm>

namespace lumo::ui::controls {

double LineGraphViewport::Min() const
{
    return mAxis->Min;
}

double LineGraphViewport::Max() const
{
    return mAxis->Max;
}

bool LineGraphViewport::SetMin(double value)
{
    if (EnforceBounds)
        value = std::max(std::min(value, Max()), mLowerLimit); // the lower limit is applied last
    // The second test turns NaN away, which would otherwise count as a change.
    if (!(value != mAxis->Min) || value != value)
        return false;
    mAxis->Min = value;
    return true;
}

bool LineGraphViewport::SetMax(double value)
{
    if (EnforceBounds)
        value = std::min(std::max(value, Min()), mUpperLimit); // the upper limit is applied last
    if (!(value != mAxis->Max) || value != value)
        return false;
    mAxis->Max = value;
    return true;
}

bool LineGraphViewport::SetLowerLimit(double value)
{
    mLowerLimit = value;
    return EnforceBounds && SetMin(std::max(Min(), value));
}

bool LineGraphViewport::SetUpperLimit(double value)
{
    mUpperLimit = value;
    return EnforceBounds && SetMax(std::min(Max(), value));
}

double LineGraphViewport::ShiftTarget(double amount) const
{
    // With a window of 10 to 30, an upper limit of 35 and an amount of 10, the result is 15, not
    // 20.
    if (amount > 0)
        return std::min(Min() + amount, mUpperLimit - Range());
    return std::max(Min() + amount, mLowerLimit);
}

void LineGraphViewport::Place(double min, double max)
{
    mAxis->Min = min;
    mAxis->Max = max;
}

} // namespace lumo::ui::controls
