#pragma once

#include "app/updater/UpdateInformation.h"
#include "ui/controls/WindowMenuWindow.h"

#include <QPointer>

class QLabel;

namespace lumo::app::help {
class InfoButton;
}  // namespace lumo::app::help
namespace lumo::ui::controls {
class AppIconCanvas;
}
namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformPushButton;
class CrossPlatformTextArea;
}  // namespace lumo::ui::controls::CrossPlatformControls

namespace lumo::ui::tools {

// "Software Update": tells the user that a newer version exists, shows its release notes, says
// which download this system can take and offers it. With automatic installation off (as
// shipped) both download buttons send the user to the download page in the web browser; with it
// on they open the download progress window. Left only through its buttons. One at a time; it
// deletes itself when closed. Main thread only.
class WindowUpdate final : public controls::WindowMenuWindow {
    Q_OBJECT
public:
    static inline const QString kDisabledMessage = QStringLiteral(
        "The auto-updater is disabled for this version. You will be redirected to a web page in your browser where "
        "you can download the update and install it manually.");

    // Off unless a test turns it on.
    static void SetAutomaticInstallation(bool on);
    static bool AutomaticInstallation();

    // Prepares the dialog for `info` and shows it application-modal; returns at once.
    static WindowUpdate* ShowModal(const app::UpdateInformation& info);
    static WindowUpdate* Existing();

    // Whether the 64-bit address counts as offered: it begins with "http" once trimmed.
    static bool Is64Offered(const QString& address);

    ~WindowUpdate() override;

    // Fills the texts and buttons for `info`.
    void Prepare(const app::UpdateInformation& info);
    void startUpdate(bool is64);
    void ButtonInstall64bitUpdate_Action() { startUpdate(true); }
    void ButtonInstall32bitUpdate_Action() { startUpdate(false); }
    void ButtonRemindMeLater_Action() { close(); }

    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    controls::AppIconCanvas* Canvas1 = nullptr;
    QLabel* Label3 = nullptr;
    controls::CrossPlatformControls::CrossPlatformTextArea* txtDescription = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonInstall32bitUpdate = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonRemindMeLater = nullptr;
    app::help::InfoButton* info_sw_update = nullptr;
    QLabel* lblPlatform = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonInstall64bitUpdate = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowUpdate();
    app::UpdateInformation mInfo;
};

}  // namespace lumo::ui::tools
