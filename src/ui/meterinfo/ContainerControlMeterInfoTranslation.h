#pragma once

#include "app/help/InfoButton.h"
#include "ui/meterinfo/ZTowerPanel.h"

#include <QColor>

#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace lumo::ztower {
class NameAndScaleSubstitution;
}

namespace lumo::ui::meterinfo {

class ZTowerPinList;

// The zTower's pin names and scaling: three lists (analog inputs, digital inputs and outputs,
// pulse counters) over a working copy of the meter's set. Every committed cell, taken or
// refused, rebuilds the copy from the rows and posts it as "zTowerTranslationChange" to the
// other zTower panels; the meter receives it only when the window saves. Main thread.
class ContainerControlMeterInfoTranslation final : public ZTowerPanel {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoTranslation(QWidget* parent = nullptr);
    ~ContainerControlMeterInfoTranslation() override;

    void HandleSocketEvent(const SocketEvent&) override {}

    // The working copy (null before the first display).
    std::shared_ptr<ztower::NameAndScaleSubstitution> subs;

    // Rebuilds `subs` from the rows and posts it.
    void SaveNames();
    void AinRecompute(int row);
    // Whether a cell is painted green as editable, and the colour its text is drawn in (none: the
    // list's own).
    bool PaintsEditable(const ZTowerPinList* list, int row, int column) const;
    std::optional<QColor> TextColour(const ZTowerPinList* list, int row, int column) const;

    app::help::InfoButton* info_translation;
    ZTowerPinList* AinSubstitutionsList;
    ZTowerPinList* DinDoutSubstitutionsList;
    ZTowerPinList* PulseSubstitutionsList;
    QLabel* CrossPlatformLabel1;
    QLabel* CrossPlatformLabel2;
    QLabel* CrossPlatformLabel3;

protected:
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void Event_SaveMeterInformation(const MeterPtr& meter) override;

private:
    void CellCommitted(ZTowerPinList* list, int row, int column);
};

}  // namespace lumo::ui::meterinfo
