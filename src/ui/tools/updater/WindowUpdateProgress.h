#pragma once

#include "app/updater/UpdateInformation.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformPushButton;
}

namespace lumo::ui::tools {

// "Update Progress...": starts the updater's download and follows it every 100 ms. A failed
// download is said in the window (the bar goes back to 0, the button stays to close it); Cancel
// or the window's close button stops the transfer and closes the window. When the hand-over to an
// update launcher is done the application quits (never on this platform, which has no launcher).
// One at a time; it deletes itself when closed. Main thread only.
class WindowUpdateProgress final : public QWidget {
    Q_OBJECT
public:
    static WindowUpdateProgress* ShowModal(const app::UpdateInformation& info, bool is64);
    static WindowUpdateProgress* Existing();

    ~WindowUpdateProgress() override;

    void Timer1_Action();
    void btnCancel_Action();

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* btnCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowUpdateProgress();
};

}  // namespace lumo::ui::tools
