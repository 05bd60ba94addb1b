#pragma once

#include "ui/meterinfo/MeterInfoContainer.h"

class QLabel;
namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformTextField;
}

namespace lumo::ui::meterinfo {

// The meter's WattVision upload account: sensor ID, API ID and API key, kept as typed, with the
// steps to get them from the service. Main thread.
class ContainerControlMeterInfoWattVision final : public MeterInfoContainer {
    Q_OBJECT
public:
    explicit ContainerControlMeterInfoWattVision(QWidget* parent = nullptr);

    // The two addresses the link labels show and open.
    static QString HomePageAddress();
    static QString PartnerPageAddress();

    controls::CrossPlatformControls::CrossPlatformTextField* txtSensorId;
    controls::CrossPlatformControls::CrossPlatformTextField* txtSecretKey;
    controls::CrossPlatformControls::CrossPlatformTextField* txtApiID;
    QLabel* Label1;
    QLabel* Label7;
    QLabel* Label8;

protected:
    void Event_DisplayMeterInformation(const MeterPtr& meter) override;
    void Event_SaveMeterInformation(const MeterPtr& meter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace lumo::ui::meterinfo
