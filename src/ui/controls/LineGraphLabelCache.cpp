/*
 * Caches label texts in one table per key, emptying a table when its axis range changes or it is
 * full.
 */
#include "ui/controls/LineGraphLabelCache.h"

#include "ui/controls/DashboardAxis.h"

namespace lumo::ui::controls {

QString LineGraphLabelCache::Key(const DashboardAxis& axis, bool legend)
{
    return legend ? QStringLiteral("Legend") + axis.AxisID() : axis.AxisID();
}

QString LineGraphLabelCache::Get(const DashboardAxis& axis, double value, bool legend,
                                 const std::function<QString()>& make)
{
    Table& table = mTables[Key(axis, legend)];
    // Size is tested before the lookup, so at 2048 entries even a cached value empties the table
    // and is made again.
    if (!table.HasRange || table.Min != axis.Min || table.Max != axis.Max ||
        table.Labels.size() >= MaxEntries) {
        table.Labels.clear();
        table.HasRange = true;
        table.Min = axis.Min;
        table.Max = axis.Max;
    }
    const auto found = table.Labels.constFind(value);
    if (found != table.Labels.constEnd())
        return *found;
    // make() must not change mTables, because `table` refers into it and is used afterwards.
    const QString label = make();
    table.Labels.insert(value, label);
    return label;
}

void LineGraphLabelCache::ResetTicks(const QString& axisID, bool enterEmpty)
{
    // Legend labels stay, being stored under their own key.
    mTables.remove(axisID);
    if (enterEmpty)
        mTables.insert(axisID, Table{});
}

void LineGraphLabelCache::Forget(const QString& axisID)
{
    mTables.remove(axisID);
    mTables.remove(QStringLiteral("Legend") + axisID);
}

} // namespace lumo::ui::controls
