#include "ui/tools/updater/WindowUpdateProgress.h"

#include "app/updater/AutoUpdateJVQSocket.h"
#include "core/util/Application.h"
#include "ui/controls/CrossPlatformControls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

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

WindowUpdateProgress* WindowUpdateProgress::ShowModal(const app::UpdateInformation& info, bool is64)
{
    if (!gShared)
        gShared = new WindowUpdateProgress();
    WindowUpdateProgress* window = gShared;
    window->Label1->setText(QStringLiteral("Updating..."));
    window->ProgressBar1->setValue(0);
    Updater().PerformUpdate(info, is64);
    window->Timer1->start();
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
    btnCancel->setAutoDefault(false);
    btnCancel->setGeometry(279, 82, 80, 20);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &WindowUpdateProgress::Timer1_Action);
    connect(btnCancel, &QPushButton::clicked, this, &WindowUpdateProgress::btnCancel_Action);
}

WindowUpdateProgress::~WindowUpdateProgress() = default;

void WindowUpdateProgress::Timer1_Action()
{
    if (Updater().IsFinished()) {
        Timer1->stop();
        if (core::Application* application = core::App())
            application->QuitTheApp();
        return;
    }
    if (Updater().IsError()) {
        // The download is over: the reason stays in the window until the user closes it.
        Timer1->stop();
        Label1->setText(Updater().ErrorText());
        ProgressBar1->setValue(0);
        return;
    }
    ProgressBar1->setValue(int(Updater().PercentComplete() * 100));
}

void WindowUpdateProgress::btnCancel_Action()
{
    close();
}

void WindowUpdateProgress::closeEvent(QCloseEvent* event)
{
    // However the window closes, the transfer stops with it.
    Timer1->stop();
    Updater().Cancel();
    QWidget::closeEvent(event);
    if (gShared == this)
        gShared = nullptr;
}

}  // namespace lumo::ui::tools
