#pragma once

#include "ui/main/dashboard/DashboardWidget.h"
#include "ui/main/dashboard/ComparisonChartRules.h"
#include "ui/main/dashboard/DashboardComparisonChartOrganizer.h"

#include "core/notify/NotificationReceiver.h"

#include <QColor>
#include <QPoint>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace lumo::storage {
class LumoDatabase;
}
namespace lumo::ztower {
class NameAndScaleSubstitution;
}
namespace lumo::ui::controls {
class DashboardAxis;
class DashboardCartesianDataset;
class NumberField;
class PopupMenuBase;
namespace RizoroKit {
class RizoroControl;
}
namespace CrossPlatformControls {
class CrossPlatformLabel;
class CrossPlatformPopupMenu;
class CrossPlatformPushButton;
class CrossPlatformTextField;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::main {

class ChartColorSelector;

// The dashboard's comparison chart ("Comparison Chart"): one reading key of the bound meter over
// two periods of one unit (the months of a year, the days of a month, the hours of a day or a
// run of days) as paired bars, each period's totals fetched by its own summary organiser. While
// the meter's stored readings still wait for their differences the chart shows a veil; it lifts
// as soon as they are done. Posts "OrganiserIsWorking" while either organiser works. Main thread.
class DashboardComparisonChartWidget final : public DashboardWidget, public core::NotificationReceiver {
    Q_OBJECT
public:
    using Menu = controls::CrossPlatformControls::CrossPlatformPopupMenu;

    explicit DashboardComparisonChartWidget(QWidget* parent = nullptr);
    ~DashboardComparisonChartWidget() override;

    QString ChartType() const override { return QStringLiteral("Comparison Chart"); }
    void ShowEdit() override;
    void ShowView() override;
    void CancelChanges() override;
    bool IsWorking() const;
    void Notify(const core::Notification& notification) override;

    // The state and controls, for the dashboard's tests.
    QString SelectedKey;
    QString SelectedUnit = QStringLiteral("Days");
    bool Enabled() const { return mEnabled; }
    // True once the check has told that the meter's differences still wait (the veil shows).
    bool Veiled() const { return !mEnabled && mVeiled; }
    const controls::DashboardCartesianDataset& Dataset(int period) const;
    const controls::DashboardAxis& VerticalAxis() const { return *mVerticalAxis; }
    const controls::DashboardAxis& HorizontalAxis() const { return *mHorizontalAxis; }
    QColor LastColour(int period) const { return period == 1 ? mLastColour1 : mLastColour2; }
    Menu* UnitSelector() const { return mUnitSelector; }
    controls::PopupMenuBase* KeySelector() const { return mKeySelector; }
    Menu* YearMenu(int period) const { return mYear[size_t(period - 1)]; }
    Menu* MonthMenu(int period) const { return mMonth[size_t(period - 1)]; }
    Menu* DayMenu(int period) const { return mDay[size_t(period - 1)]; }
    QWidget* WeekdayStrip(int period) const { return mDow[size_t(period - 1)]; }
    QString WeekdayText(int period) const { return mDowText[size_t(period - 1)]; }
    QWidget* ColourKey(int period) const { return mColourKey[size_t(period - 1)]; }
    controls::CrossPlatformControls::CrossPlatformPushButton* RefreshButton() const { return mRefresh; }
    controls::CrossPlatformControls::CrossPlatformLabel* ChartVariable() const { return mChartVariable; }
    QWidget* ProgressWheel() const { return mProgress; }
    controls::RizoroKit::RizoroControl* Chart() const { return mChart; }
    ChartColorSelector* ColorSelector(int number) const { return mColorSelectors[size_t(number - 1)]; }
    controls::CrossPlatformControls::CrossPlatformTextField* MultiDayName(int index) const
    {
        return mMultiDayName[size_t(index)];
    }
    controls::NumberField* MultiDayLength(int index) const { return mMultiDayLength[size_t(index)]; }
    const ComparisonChartRules::MultiDayUnits& MultiDayUnits() const { return mUnits; }
    DashboardComparisonChartOrganizer& Organizer(int period) const { return *mOrganizers[size_t(period - 1)]; }
    QTimer* ProgressTimer() { return &mProgressTimer; }
    // Checks the meter's differences again while the veil is up (the timer runs only then).
    QTimer* GateTimer() { return &mGateTimer; }

    QString GetXLabel(double value, bool longForm, bool periodOne) const;
    QString GetYLabel(double value, bool withUnit) const;
    void UpdateData(bool save);
    void Paint(QPainter& painter);
    void SetMousePoint(const std::optional<QPoint>& point);

signals:
    void ComputationStarted();
    void ComputationEnded();

protected:
    QJsonObject Settings() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildViewPage(QWidget* page);
    void BuildEditPage(QWidget* page);
    void Open();
    void SetupMeterDependentUI(const meters::Meter& meter);
    void Prepare(const std::shared_ptr<meters::Meter>& meter, const QJsonObject& settings);
    void Cleanup();
    void CheckGate();
    void AskGate(const meters::Meter& meter);
    void GateAnswered(quint64 request, qint64 meterId, std::optional<bool> ready, const QString& error);
    void UnitSelectorChange();
    void PrepareMenus();
    void MonthChange(int period);
    void PeriodChange(int period);
    void LoadUnitSelector();
    void UpdateDataForPeriod(int period, bool save);
    void ProcessData(int period, const QString& prefix, const QString& firstDate,
                     const DashboardComparisonChartOrganizer::Summaries& summaries);
    void OrganizerWorking(int period, bool working);
    void ProgressTimerAction();
    void UpdateAxes();
    void UpdateDOW();
    void PlacePeriodTwo();
    void PlaceRefresh();
    void SetDatasetColour(int period, const QColor& colour);
    QDate PeriodStart(int period) const;
    int PeriodYear(int period) const;
    void DrawTag(QPainter& painter, const QString& text, const QPoint& tip) const;

    std::array<std::unique_ptr<DashboardComparisonChartOrganizer>, 2> mOrganizers;
    std::unique_ptr<controls::DashboardCartesianDataset> mFirstDataset;
    std::unique_ptr<controls::DashboardCartesianDataset> mSecondDataset;
    std::unique_ptr<controls::DashboardAxis> mVerticalAxis;
    std::unique_ptr<controls::DashboardAxis> mHorizontalAxis;
    QColor mLastColour1 = QColor(0, 0, 0);
    QColor mLastColour2 = QColor(0, 0, 0);
    bool mEnabled = false;
    // The check of the meter's differences runs on a storage worker: one at a time, its answer
    // dropped when its request is no longer the newest (another meter, a clean-up meanwhile).
    bool mVeiled = false;
    bool mGateAsked = false;
    quint64 mGateRequest = 0;
    // The meter whose differences the last answer found done: its next binding shows the chart.
    qint64 mReadyMeterId = -1;
    QString mGateError;
    bool mOpened = false;
    std::shared_ptr<const ztower::NameAndScaleSubstitution> mSubs;
    ComparisonChartRules::MultiDayUnits mUnits;
    std::array<QString, 2> mDowText;
    std::array<bool, 2> mProgressVisible{};
    std::optional<QPoint> mMousePoint;
    QTimer mProgressTimer;
    QTimer mGateTimer;

    QStackedWidget* mPanel;
    Menu* mUnitSelector = nullptr;
    controls::RizoroKit::RizoroControl* mChart = nullptr;
    QWidget* mProgress = nullptr;
    controls::PopupMenuBase* mKeySelector = nullptr;
    std::array<Menu*, 2> mYear{};
    std::array<Menu*, 2> mMonth{};
    std::array<Menu*, 2> mDay{};
    controls::CrossPlatformControls::CrossPlatformPushButton* mRefresh = nullptr;
    std::array<QWidget*, 2> mColourKey{};
    std::array<QWidget*, 2> mDow{};
    controls::CrossPlatformControls::CrossPlatformLabel* mChartVariable = nullptr;
    std::array<ChartColorSelector*, 2> mColorSelectors{};
    std::array<controls::CrossPlatformControls::CrossPlatformTextField*, 2> mMultiDayName{};
    std::array<controls::NumberField*, 2> mMultiDayLength{};
    // The multi-day items as editing began: what Cancel shows again.
    bool mEditStarted = false;
    std::array<QString, 2> mEditStartName;
    std::array<QString, 2> mEditStartLength;
};

}  // namespace lumo::ui::main
