#pragma once

#include "ui/main/dashboard/DashboardWidget.h"
#include "ui/main/dashboard/RealTimeChartRules.h"

#include "core/notify/NotificationReceiver.h"

#include <QColor>

#include <array>
#include <memory>

class QLabel;
class QStackedWidget;

namespace lumo::preferences {
class XMLPreferences;
}
namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class LumoDatabase;
}
namespace lumo::ui::controls {
class DashboardAxis;
class DashboardCartesianDataset;
class DashboardLineGraph;
namespace CrossPlatformControls {
class CrossPlatformPopupMenu;
class CrossPlatformTextField;
} // namespace CrossPlatformControls
} // namespace lumo::ui::controls

namespace lumo::ui::main {

class ChartColorSelector;

// The dashboard's real-time chart ("Real Time Chart"): up to four reading values of the bound
// meter against time, chosen in four data menus above the chart, each series first filled with
// the meter's newest stored readings (fetched on a storage worker) and then extended by every
// successful read of the meter. A series is known by its slot (menu), not by its colour; a
// history answer that no longer matches its request (another meter, a later request of the
// slot) is dropped, and live points that arrived while it was under way are kept. Main thread.
class DashboardLineGraphWidget final : public DashboardWidget, public core::NotificationReceiver {
    Q_OBJECT
public:
    explicit DashboardLineGraphWidget(QWidget* parent = nullptr);
    ~DashboardLineGraphWidget() override;

    QString ChartType() const override { return QStringLiteral("Real Time Chart"); }

    // Where colours are kept ("LineChartColor1" to 4) and readings are read; the application's
    // database when none is set.
    void SetPreferences(preferences::XMLPreferences* preferences) { mPreferences = preferences; }
    void SetDatabase(storage::LumoDatabase* database) { mDatabase = database; }

    qint64 NumberOfReads = 100;

    controls::DashboardLineGraph* Chart() const { return mChart; }
    controls::CrossPlatformControls::CrossPlatformPopupMenu* DataSelector(int index) const
    {
        return mSelectors.at(index);
    }
    controls::CrossPlatformControls::CrossPlatformTextField* ReadsCountField() const
    {
        return mReadsCountField;
    }
    QString GetKeyFromMenu(int index);
    qint64 ClassificationForMenu(int index);
    qint64 LeftClass() const { return mLeftClass; }
    qint64 RightClass() const { return mRightClass; }
    QColor SeriesColor(int index) const;
    // The stored dataset of a slot, or null.
    controls::DashboardCartesianDataset* SlotDataset(int index) const;
    // Reloads the series of menu `index` from the database.
    void UpdateHistoryForMenu(int index);
    // The edit page's colour rows 1 to 4 ("Chart Colors"); only row 4 resets, and then all four.
    ChartColorSelector* ColorSelector(int number) const { return mColorSelectors.at(size_t(number - 1)); }
    bool HistoryPending(int index) const { return mPending[size_t(index)] != 0; }
    void ShowEdit() override;
    void ShowView() override;
    // The reads count typed but not saved goes: the field shows the count in use again.
    void CancelChanges() override;

    void Notify(const core::Notification& notification) override;

protected:
    QJsonObject Settings() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetupMenus();
    void PositionMenus();
    void DataSelectorChange(int index);
    void CalculateNewLimits();
    void SetupPowerFactorAxis(qint64 classification);
    void Prepare(const std::shared_ptr<meters::Meter>& meter, const QJsonObject& settings);
    void Cleanup();
    struct HistoryBatch;
    void RecordsReceived(int index, quint64 request, const HistoryBatch& batch);
    void SetSlotDataset(int index, const controls::DashboardCartesianDataset& dataset);
    void RemoveSlotDataset(int index);
    static double PointValue(const readings::MeterData& reading, const QString& key, const meters::Meter& meter);
    static double PointTime(const readings::MeterData& reading, const meters::Meter& meter);
    void BuildColorGroup(QWidget* page);
    void ColorChanged(int number, const QColor& colour);
    void GenerateLabel(double value, controls::DashboardAxis& axis, bool legend, QString& label);
    void CustomAxisRange(controls::DashboardAxis* axis, double& low, double& high);
    storage::LumoDatabase* Database() const;

    QStackedWidget* mPanel;
    controls::DashboardLineGraph* mChart;
    std::array<controls::CrossPlatformControls::CrossPlatformPopupMenu*, 4> mSelectors{};
    QLabel* mReadsLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* mReadsCountField;
    std::array<ChartColorSelector*, 4> mColorSelectors{};
    std::weak_ptr<meters::Meter> mCurrentMeter;
    bool mBuildingMenus = false;
    qint64 mLeftClass = 0;
    qint64 mRightClass = 0;
    std::array<controls::DashboardCartesianDataset*, 4> mSlots{};
    std::array<quint64, 4> mPending{}; // the request each slot waits for; 0 for none
    quint64 mNextRequest = 0;
    preferences::XMLPreferences* mPreferences = nullptr;
    storage::LumoDatabase* mDatabase = nullptr;
};

} // namespace lumo::ui::main
