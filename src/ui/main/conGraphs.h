#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace lumo::meters {
class Meter;
}
namespace lumo::preferences {
class XMLPreferences;
}

namespace lumo::ui::main {

class DashboardWidget;
class DashboardWidgetFrame;

// The dashboard page: two widget frames, one above the other with a one-pixel separator. The
// top frame opens on a real-time chart, the bottom one on a comparison chart; a meter's stored
// chart settings ("graph0"/"graph1" → "chartType") and the frames' popups choose other kinds.
// The page keeps no meter of its own: the widgets hold it. Main thread.
class conGraphs final : public QWidget {
    Q_OBJECT
public:
    explicit conGraphs(QWidget* parent = nullptr);
    ~conGraphs() override;

    std::shared_ptr<meters::Meter> Meter() const;
    void SetMeter(const std::shared_ptr<meters::Meter>& meter);
    // Both widgets lose their meter (top first); the titles stay.
    void ClearData();
    // How the frames' Save stores a meter.
    void SetSaveMeter(const std::function<void(const std::shared_ptr<meters::Meter>&)>& saveMeter);
    // Where the real-time chart keeps its colours; none: the default colours.
    void SetPreferences(preferences::XMLPreferences* preferences);

    DashboardWidgetFrame* Graph0;
    QWidget* Separator1;
    DashboardWidgetFrame* Graph1;
    DashboardWidget* WidgetAt(int position) const { return mWidgets.at(position); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ChangeChart(int position, const QString& chartType, DashboardWidgetFrame* frame, bool chosenByUser = false);
    void SetWidget(int position, DashboardWidget* widget, DashboardWidgetFrame* frame);
    void UpdateSizes();

    void Configure(DashboardWidget* widget) const;

    std::array<DashboardWidget*, 2> mWidgets{nullptr, nullptr};
    std::function<void(const std::shared_ptr<meters::Meter>&)> mSaveMeter;
    preferences::XMLPreferences* mPreferences = nullptr;
};

}  // namespace lumo::ui::main
