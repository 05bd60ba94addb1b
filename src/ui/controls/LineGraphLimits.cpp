/*
 * Compute starts each range from the first series that supplies it and widens it over the rest,
 * then passes only the two value ranges through MinimumSpan, so the horizontal range stays exact.
 */
#include "ui/controls/LineGraphLimits.h"

#include "ui/controls/DashboardCartesianDataset.h"

#include <algorithm>
#include <cmath>

namespace lumo::ui::controls {

LineGraphLimits::Range LineGraphLimits::MinimumSpan(Range range)
{
    // For example, 1.234 to 1.251 spans 0.017 and becomes 1.23 to 1.26.
    if (range.High - range.Low < 0.05) {
        range.High = std::ceil(range.High * 100) * 0.01;
        range.Low = std::floor(range.Low * 100) * 0.01;
    }
    return range;
}

LineGraphLimits::Ranges
LineGraphLimits::Compute(const std::vector<const DashboardCartesianDataset*>& datasets,
                         const std::vector<const DashboardCartesianDataset*>& left,
                         const std::vector<const DashboardCartesianDataset*>& right)
{
    Ranges ranges;
    if (datasets.empty())
        return ranges;
    const auto seed = [](const std::vector<const DashboardCartesianDataset*>& side) {
        return side.empty() ? Range{} : Range{side.front()->YMin(), side.front()->YMax()};
    };
    const auto takeIn = [](Range& range, double low, double high) {
        range.Low = std::min(range.Low, low);
        range.High = std::max(range.High, high);
    };
    ranges.Horizontal = {datasets.front()->XMin(), datasets.front()->XMax()};
    ranges.Left = seed(left);
    ranges.Right = seed(right);
    // Index 0 has already seeded the horizontal range and its side's value range. UseLeftAxis
    // picks the side here, so it has to agree with the left and right lists.
    for (size_t i = 1; i < datasets.size(); ++i) {
        const DashboardCartesianDataset& dataset = *datasets[i];
        takeIn(ranges.Horizontal, dataset.XMin(), dataset.XMax());
        takeIn(dataset.UseLeftAxis ? ranges.Left : ranges.Right, dataset.YMin(), dataset.YMax());
    }
    ranges.Left = MinimumSpan(ranges.Left);
    ranges.Right = MinimumSpan(ranges.Right);
    return ranges;
}

} // namespace lumo::ui::controls
