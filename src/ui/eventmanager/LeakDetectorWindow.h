#pragma once

#include "ui/controls/ControlsForward.h"
#include "ui/controls/WindowMenuWindow.h"

namespace lumo::events {
class LeakDetector;
}
namespace lumo::ui::eventmanager {

// "Leak Detection for <meter>": the outcome of a historic leak test, filled once from the
// detector (period, kind of leak, verdict, and one row per counted pulse with the minutes since
// the previous one). Shows only; keeps nothing of the detector. Deleted when closed. Main thread.
class LeakDetectorWindow final : public controls::WindowMenuWindow {
    Q_OBJECT
public:
    explicit LeakDetectorWindow(QWidget* parent = nullptr);

    void SetMeter(const QString& name);
    // `sourceTitle`: the heading of the pulse column, the watched counter's name for the meter.
    void SetLeak(const events::LeakDetector& detector, const QString& sourceTitle);
    // A number with at most one decimal ("12", "2.5").
    static QString OneDecimal(double value);

    controls::CrossPlatformControls::CrossPlatformLabel* meterDescription;
    controls::CrossPlatformControls::CrossPlatformLabel* period;
    controls::CrossPlatformControls::CrossPlatformLabel* leakType;
    controls::CrossPlatformControls::CrossPlatformLabel* leakDetected;
    controls::AlternatingListBox* list;
};

}  // namespace lumo::ui::eventmanager
