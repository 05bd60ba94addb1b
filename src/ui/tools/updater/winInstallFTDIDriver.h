#pragma once

#include "ui/controls/WindowMenuWindow.h"

class QLabel;

namespace lumo::app::help {
class InfoButton;
}  // namespace lumo::app::help
namespace lumo::ui::controls {
class AppIconCanvas;
class OKCancelControl;
}  // namespace lumo::ui::controls
namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformCheckBox;
}

namespace lumo::ui::tools {

// The question whether to install the USB serial driver the meters' USB adapters need, with
// "Do Not Ask Again". No driver installer ships with the program on this platform (the kernel
// brings the driver), so OK and Cancel differ in nothing: each stores the check box (ticked: the
// question is not asked again) and closes; the close button stores nothing. One at a time; it
// deletes itself when closed. Main thread only.
class winInstallFTDIDriver final : public controls::WindowMenuWindow {
    Q_OBJECT
public:
    // The open prompt, or a new one; shown, not modal.
    static winInstallFTDIDriver* Reveal();
    static winInstallFTDIDriver* Existing();

    ~winInstallFTDIDriver() override;

    void OKCancelControl1_OKAction();
    void OKCancelControl1_CancelAction();

    controls::OKCancelControl* OKCancelControl1 = nullptr;
    controls::AppIconCanvas* Canvas1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    controls::CrossPlatformControls::CrossPlatformCheckBox* DoNotPromptCheckbox = nullptr;
    app::help::InfoButton* info_driver_install = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    winInstallFTDIDriver();
    void RememberAndClose();
};

}  // namespace lumo::ui::tools
