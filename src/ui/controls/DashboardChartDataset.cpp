/*
 * Copies the name and colour into a new object without parent or connections.
 */
#include "ui/controls/DashboardChartDataset.h"

namespace lumo::ui::controls {

DashboardChartDataset::DashboardChartDataset(const DashboardChartDataset& other)
    : QObject(), Label(other.Label), mForeColor(other.mForeColor)
{
}

} // namespace lumo::ui::controls
