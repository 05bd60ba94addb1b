#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace lumo::ui::controls {

class DashboardAxis;

// The line chart's label texts, one table per axis and kind of label (tick or legend), so that a
// value is formatted, and the owner asked, once while its text is cached. To stay bounded on a
// chart that animates or takes live values, a table is dropped when its axis's range differs from
// the range it was filled under, and when it reaches MaxEntries. Main thread.
class LineGraphLabelCache final {
public:
    static constexpr qsizetype MaxEntries = 2048;

    // The key of a table: the axis's ID, "Legend" + ID for legend labels.
    static QString Key(const DashboardAxis& axis, bool legend);

    // The cached text, or make(), stored and returned.
    QString Get(const DashboardAxis& axis, double value, bool legend, const std::function<QString()>& make);
    // Drops the tick-label table of an axis ID and, when `enterEmpty`, enters an empty one.
    void ResetTicks(const QString& axisID, bool enterEmpty);
    // Drops both tables of an axis ID: for an axis the chart no longer has.
    void Forget(const QString& axisID);

    bool Contains(const QString& key) const { return mTables.contains(key); }
    qsizetype Size(const QString& key) const { return mTables.value(key).Labels.size(); }
    qsizetype TableCount() const { return mTables.size(); }

private:
    struct Table {
        bool HasRange = false;
        double Min = 0;
        double Max = 0;
        QHash<double, QString> Labels;
    };
    QHash<QString, Table> mTables;
};

} // namespace lumo::ui::controls
