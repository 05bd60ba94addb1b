/*
 * Runs one update download behind a small modal window. ShowModal resets the window, starts the
 * work through the shared updater and lets a WorkProgress drive the bar; when that reports the
 * end, DownloadEnded asks the updater how it went and either quits the application or shows the
 * error. Each way of closing passes through closeEvent, which cancels the updater and clears
 * gShared. The updater is a single shared object, so its state always belongs to the latest
 * download.
 */
#include "ui/tools/updater/WindowUpdateProgress.h"

#include "app/updater/AutoUpdateJVQSocket.h"
#include "core/util/Application.h"
#include "platform/gui/WindowPlacement.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/WorkProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

namespace lumo::ui::tools {

using controls::CrossPlatformControls::CrossPlatformPushButton;

namespace {

QPointer<WindowUpdateProgress> gShared;

app::AutoUpdateJVQSocket& Updater()
{
    return app::AutoUpdateJVQModule::AutoUpdateJVQ();
}

}  // namespace

WindowUpdateProgress* WindowUpdateProgress::Existing()
{
    return gShared;
}

// If the window is already open it is reused: label and bar go back to their starting state, and
// the follower is replaced by one for the new work.
WindowUpdateProgress* WindowUpdateProgress::ShowModal(const app::UpdateInformation& info, bool is64)
{
    if (!gShared)
        gShared = new WindowUpdateProgress();
    WindowUpdateProgress* window = gShared;
    window->Label1->setText(QStringLiteral("Updating..."));
    window->ProgressBar1->setRange(0, 100);
    window->ProgressBar1->setValue(0);
    // A new follower for each download: the one before followed a work that has ended.
    delete window->mProgress;
    window->mProgress = new controls::WorkProgress(nullptr, window->ProgressBar1, nullptr, window);
    // Connected, and mDownloading set, before Follow is called, so that an end reported straight
    // away still reaches DownloadEnded and is not overwritten by a late "downloading" state.
    connect(window->mProgress, &controls::WorkProgress::Ended, window, &WindowUpdateProgress::DownloadEnded);
    window->mDownloading = true;
    window->mProgress->Follow(Updater().PerformUpdate(info, is64));
    platform::KeepAboveTheBlockedWindow(*window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

WindowUpdateProgress::WindowUpdateProgress()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("WindowUpdateProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Update Progress..."));
    setFixedSize(379, 122);
    Label1 = new QLabel(QStringLiteral("Updating..."), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(20, 14, 339, 30);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setGeometry(20, 46, 339, 20);
    btnCancel = new CrossPlatformPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Return presses Cancel where it holds the focus, as Space does (as on every progress sheet).
    btnCancel->setAutoDefault(true);
    btnCancel->setGeometry(279, 82, 80, 20);
    connect(btnCancel, &QPushButton::clicked, this, &WindowUpdateProgress::btnCancel_Action);
}

WindowUpdateProgress::~WindowUpdateProgress() = default;

// Tells three outcomes apart: finished quits the application, an error is shown, and anything
// else, such as a cancelled download, leaves label and bar as they are. mDownloading is cleared
// first, so it is false in all three.
void WindowUpdateProgress::DownloadEnded()
{
    mDownloading = false;
    if (Updater().IsFinished()) {
        // Without an application object nothing quits, and the window stays open until the user
        // closes it.
        if (core::Application* application = core::App())
            application->QuitTheApp();
        return;
    }
    if (Updater().IsError()) {
        // The download is over: the reason stays in the window until the user closes it.
        Label1->setText(Updater().ErrorText());
        ProgressBar1->setValue(0);
    }
}

void WindowUpdateProgress::btnCancel_Action()
{
    // Stops nothing itself: close() leads to closeEvent, which cancels the download, so the button
    // and the window's close button take the same path.
    close();
}

void WindowUpdateProgress::closeEvent(QCloseEvent* event)
{
    // However the window closes, the download stops with it.
    Updater().Cancel();
    // QWidget's own handler accepts the event, so the window is sure to close and gShared can be
    // cleared without asking whether the event was accepted.
    QWidget::closeEvent(event);
    if (gShared == this)
        gShared = nullptr;
}

}  // namespace lumo::ui::tools
