#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace lumo::ui::controls {

// The base of every chart series: a name and a colour, stored opaque. Main thread.
class DashboardChartDataset : public QObject {
    Q_OBJECT
public:
    DashboardChartDataset() = default;
    // The name and the colour of `other`.
    DashboardChartDataset(const DashboardChartDataset& other);

    QString Label;
    QColor ForeColor() const { return mForeColor; }
    // Keeps the colour's red, green and blue, fully opaque.
    void SetForeColor(const QColor& color) { mForeColor = QColor(color.red(), color.green(), color.blue()); }

private:
    QColor mForeColor = QColor(0, 0, 0);
};

} // namespace lumo::ui::controls
