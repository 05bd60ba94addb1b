#pragma once

#include "ui/main/dashboard/DashboardWidget.h"

#include "core/notify/NotificationReceiver.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace lumo::meters {
class Meter;
}
namespace lumo::app {
class DialogKeys;
}

namespace lumo::ui::main {

// Frames one dashboard widget: a title, an Edit/Save button with Cancel, and the chart-type
// popup. While a widget's summaries are being fetched ("OrganiserIsWorking" true) the popup and
// the Edit button are disabled; they come back on "false" or, at the latest, 5 s after the last
// such notification. Main thread.
class DashboardWidgetFrame final : public QWidget, public core::NotificationReceiver {
    Q_OBJECT
public:
    explicit DashboardWidgetFrame(QWidget* parent = nullptr);
    ~DashboardWidgetFrame() override;

    QString Title() const;
    void SetTitle(const QString& title);
    DashboardWidget* Widget() const { return mWidget; }
    // Closes the widget shown before and embeds `widget`, then SetTitle().
    void SetWidget(DashboardWidget* widget);
    // Selects the widget's chart type in the popup and titles the frame after its meter.
    void SetTitle();
    QComboBox* ChartTypePopup() const { return mChartType; }
    QPushButton* EditButton() const { return mEdit; }
    // How Save stores a meter (the meter manager's save).
    std::function<void(const std::shared_ptr<meters::Meter>&)> SaveMeter;
    // The frame's opening (the owner calls it once its handlers are connected): raises Open. The
    // popup holds "Real Time Chart" and "Comparison Chart" from construction.
    void OpenFrame();

    void Notify(const core::Notification& notification) override;
    // Single shot, 5000 ms: enables the popup and the Edit button again.
    QTimer* ForceEndingTimer() { return &mForceEnding; }

signals:
    void Open();
    void ChangeChartTo(const QString& chartType);
    void ChangesSaved();

private:
    void EditOrSave();
    void EndEditing();

    QLabel* mTitle;
    QPushButton* mEdit;
    QPushButton* mCancel;
    QComboBox* mChartType;
    QWidget* mContent;
    app::DialogKeys* mKeys = nullptr;
    DashboardWidget* mWidget = nullptr;
    bool mOpened = false;
    bool mEditing = false;
    QTimer mForceEnding;
};

} // namespace lumo::ui::main
