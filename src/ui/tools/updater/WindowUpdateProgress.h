#pragma once

#include "app/updater/UpdateInformation.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace lumo::ui::controls {
class WorkProgress;
}
namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformPushButton;
}

namespace lumo::ui::tools {

// "Update Progress...": starts the updater's download and follows its work as the progress sheets
// do (controls::WorkProgress). A failed download is said in the window (the bar goes back to 0,
// the button stays to close it); Cancel or the window's close button stops the download and
// closes the window. When the hand-over to an
// update launcher is done the application quits (never on this platform, which has no launcher).
// One at a time; it deletes itself when closed. Main thread only.
class WindowUpdateProgress final : public QWidget {
    Q_OBJECT
public:
    static WindowUpdateProgress* ShowModal(const app::UpdateInformation& info, bool is64);
    static WindowUpdateProgress* Existing();

    ~WindowUpdateProgress() override;

    void btnCancel_Action();
    // The download's work is followed and its end has not been shown yet.
    bool Downloading() const { return mDownloading; }

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* btnCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowUpdateProgress();
    // The download's work has ended, however it ended.
    void DownloadEnded();

    controls::WorkProgress* mProgress = nullptr;
    bool mDownloading = false;
};

}  // namespace lumo::ui::tools
