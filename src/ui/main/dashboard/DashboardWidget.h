#pragma once

#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <memory>

namespace lumo::meters {
class Meter;
}

namespace lumo::ui::main {

// The base of the dashboard's widgets: one meter, held weakly, and the widget's own settings in
// the meter's chart settings under "graph" + Position. Main thread.
class DashboardWidget : public QWidget {
    Q_OBJECT
public:
    explicit DashboardWidget(QWidget* parent = nullptr);
    ~DashboardWidget() override;

    qint64 Position = 0;
    QString SettingsKey() const { return QStringLiteral("graph%1").arg(Position); }
    virtual QString ChartType() const { return QStringLiteral("Unknown Chart Type"); }

    std::shared_ptr<meters::Meter> Meter() const { return mMeter.lock(); }
    // Drops the meter held before (CleanupMeter), then keeps `meter` and prepares for it with its
    // settings under SettingsKey (an empty object when absent).
    void SetMeter(const std::shared_ptr<meters::Meter>& meter);

    // Stores the widget's settings ("chartType" always among them) under SettingsKey in the
    // meter's chart settings and saves the meter through `saveMeter`. Nothing without a meter.
    void SaveChanges(const std::function<void(const std::shared_ptr<meters::Meter>&)>& saveMeter);
    // How the widget's own saves store the meter (the meter manager's save), and such a save.
    std::function<void(const std::shared_ptr<meters::Meter>&)> SaveMeter;
    void Save() { SaveChanges(SaveMeter); }
    bool Preparing() const { return mPreparing; }

    // The frame's edit and view modes; CancelChanges comes before the view after Cancel.
    virtual void ShowEdit() {}
    virtual void ShowView() {}
    virtual void CancelChanges() {}

    // Decimals shown for the kilowatt-hour keys, set when a meter is bound: the latest reading's
    // for a v.4 or v.5 meter (3 without one), 1 for a v.3 meter, else 2.
    qint64 KilowattDecimalPlaces = 3;
    // A value of a reading key with at most the key's decimals, trailing zeros dropped, grouped.
    QString DoubleToString(double value, const QString& key) const;

signals:
    void CleanupMeter(const std::shared_ptr<meters::Meter>& meter);
    void PrepareMeter(const std::shared_ptr<meters::Meter>& meter, const QJsonObject& settings);

protected:
    // A page of settings that scrolls when the frame is lower (or narrower) than `contentSize`.
    static QWidget* ScrollingPage(QWidget* page, const QSize& contentSize);
    // The widget's settings to store; the base stores only the chart type.
    virtual QJsonObject Settings() { return {}; }

private:
    std::weak_ptr<meters::Meter> mMeter;
    bool mPreparing = false;
};

}  // namespace lumo::ui::main
