#pragma once

#include <vector>

namespace lumo::ui::controls {

class DashboardCartesianDataset;

// The ranges that fit the line chart's axes to its series: the X extremes of every series for
// the horizontal axis, the Y extremes of each side's series for its value axis, a value range
// narrower than 0.05 snapped outwards to hundredths, and 0 to 100 where there is nothing. Plain
// rules; the chart applies them.
class LineGraphLimits final {
public:
    struct Range {
        double Low = 0;
        double High = 100;
        bool operator==(const Range&) const = default;
    };
    struct Ranges {
        Range Horizontal, Left, Right;
    };

    // `datasets` in list order; `left` and `right` the series of each side, in list order.
    static Ranges Compute(const std::vector<const DashboardCartesianDataset*>& datasets,
                          const std::vector<const DashboardCartesianDataset*>& left,
                          const std::vector<const DashboardCartesianDataset*>& right);
    // A value range narrower than 0.05: high up and low down to whole hundredths.
    static Range MinimumSpan(Range range);
};

} // namespace lumo::ui::controls
