#pragma once

#include "meters/MeterPulseSettings.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QToolButton;

namespace lumo::ui::controls {
class LumoGroupBox;
namespace CrossPlatformControls {
class CrossPlatformPopupMenu;
class CrossPlatformPushButton;
class CrossPlatformTextField;
}  // namespace CrossPlatformControls
}  // namespace lumo::ui::controls

namespace lumo::ui::meterinfo {

// The editor of one pulse input: its name, a template or a pulse value with its unit, the input
// ratio the meter multiplies pulses by ("Set Now" asks the host to send it), a second unit with
// its conversion factor, and the two texts of what one pulse-count increment is worth. It edits
// its own copy of the settings; the host sends the ratio and resets the count. Main thread.
class PulseEditor final : public QWidget {
    Q_OBJECT
public:
    explicit PulseEditor(QWidget* parent = nullptr);

    // A copy of the working settings; assigning stores a copy and shows it.
    meters::MeterPulseSettings Settings() const;
    void SetSettings(const meters::MeterPulseSettings& settings);
    // The ratio field read as a number; a ratio set here never counts as an edit.
    double PulseRatio() const;
    void SetPulseRatio(double ratio);
    // The ratio was edited and not sent.
    bool RatioModified() const;
    // For meters whose ratio cannot be written: the field read-only, "Set Now" hidden, for good.
    void DisableSetRatio();

    void UpdateCalculations();
    void UpdateConvertToField();
    void UpdateUI();

    QLabel* Label2;
    controls::CrossPlatformControls::CrossPlatformTextField* NameField;
    controls::CrossPlatformControls::CrossPlatformPopupMenu* TemplateMenu;
    controls::CrossPlatformControls::CrossPlatformTextField* PulseValueField;
    QComboBox* InputUnitSelector;
    controls::LumoGroupBox* GroupBox1;
    controls::CrossPlatformControls::CrossPlatformTextField* PulseRatioField;
    controls::CrossPlatformControls::CrossPlatformPushButton* SetRatioButton;
    QLabel* ActualAmountField;
    controls::LumoGroupBox* GroupBox2;
    QLabel* ConvertToLabel;
    controls::CrossPlatformControls::CrossPlatformTextField* ConvertToField;
    QComboBox* OutputUnitSelector;
    QLabel* ConvertedAmountField;
    controls::CrossPlatformControls::CrossPlatformPushButton* ResetPulseButton;

signals:
    void SetRatio();
    void ResetPulseCount();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A user's edit of the settings: a change of unit takes the standard conversion factor, and
    // an edit of the pulse value or the input unit leaves the template for "Custom".
    void Edit(const std::function<void(meters::MeterPulseSettings&)>& change, bool newUnits, bool leavesTemplate);
    void SelectCustom();
    void TemplateMenu_Change();
    void PulseRatioField_TextChange();

    std::optional<meters::MeterPulseSettings> mSettings;
    bool mBuildingFromTemplate = false;
};

}  // namespace lumo::ui::meterinfo
