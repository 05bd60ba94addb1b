#include "ui/tools/WindowDatabaseBackup.h"

#include "maintenance/DatabaseBackup.h"
#include "maintenance/DatabaseFiles.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/RuntimeException.h"
#include "core/trace/LogMessageItem.h"
#include "core/trace/LogTracers.h"
#include "core/util/Application.h"
#include "platform/DialogService.h"
#include "platform/gui/WindowPlacement.h"
#include "app/shell/DialogKeys.h"
#include "ui/controls/WorkProgress.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

namespace lumo::ui::tools {

namespace {
QPointer<WindowDatabaseBackup> gCurrent;
}

WindowDatabaseBackup* WindowDatabaseBackup::Current()
{
    return gCurrent.data();
}

WindowDatabaseBackup::WindowDatabaseBackup()
    : WindowMenuWindow(nullptr, 0),
      Label1(new QLabel(QStringLiteral("Backing up the database..."))),
      ProgressBar1(new QProgressBar),
      PushButton1(new QPushButton(QStringLiteral("Cancel"))),
      mProgress(new controls::WorkProgress(Label1, ProgressBar1, PushButton1, this))
{
    setObjectName(QStringLiteral("WindowDatabaseBackup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Database Backup"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    HasMinimizeButton = false;
    HasMaximizeButton = false;
    Resizable = false;
    auto* content = new QWidget(this);
    setCentralWidget(content);
    SetFixedContentSize(QSize(492, 117));
    Label1->setParent(content);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 14, 452, 20);
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    ProgressBar1->setParent(content);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(20, 45, 452, 20);
    ProgressBar1->setRange(0, kProgressSteps);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Backup progress"));
    PushButton1->setParent(content);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(392, 77, 80, 20);
    // Return presses Cancel where it holds the focus, as Space does (as on every progress sheet).
    PushButton1->setAutoDefault(true);
    new app::DialogKeys(*this, nullptr, PushButton1);
    // The follower cancels the work on the button's click (and disables it); the window hides.
    connect(PushButton1, &QPushButton::clicked, this, &WindowDatabaseBackup::PushButton1_Action);
    connect(mProgress, &controls::WorkProgress::Ended, this, &WindowDatabaseBackup::Ended);
    platform::CenterOnMainScreen(*this);
}

void WindowDatabaseBackup::Present(const QString& databaseFile)
{
    if (sBackingUp)
        return;
    platform::MessageRequest question;
    question.message = QStringLiteral("About database backups");
    question.explanation = QStringLiteral(
        "Database backups can take anywhere from a few seconds to a few minutes. While a backup is running, "
        "reports will be paused. Are you sure you want to create a database backup?");
    question.actionButton = QStringLiteral("Backup Now");
    question.cancelButton = QStringLiteral("Cancel");
    if (platform::Dialogs().ShowMessage(question) != platform::DialogResult::Action)
        return;
    platform::FileRequest request;
    request.suggestedName = QStringLiteral("Vantrel Metering Database.db");
    request.prompt = QStringLiteral("Choose Backup Location");
    request.initialFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    request.filters = {QStringLiteral("SQLite (*.db)")};
    const QString chosen = platform::Dialogs().ChooseSaveFile(request);
    if (chosen.isEmpty() || sBackingUp)
        return;
    if (IsLiveDatabaseFile(chosen, databaseFile)) {
        platform::Dialogs().Inform(QStringLiteral("Database backup failed"),
                                   QStringLiteral("A backup cannot replace the database it copies. Choose another file."));
        return;
    }
    auto* window = new WindowDatabaseBackup;
    gCurrent = window;
    window->Start(databaseFile, chosen);
}

bool WindowDatabaseBackup::IsLiveDatabaseFile(const QString& chosen, const QString& databaseFile)
{
    // Through a link the live file has other names: a copy renamed over one of them would leave
    // the open connection writing to a file that is gone.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (maintenance::DatabaseFiles::SameFile(chosen, databaseFile + QLatin1String(suffix)))
            return true;
    }
    return false;
}

void WindowDatabaseBackup::Start(const QString& source, const QString& destination)
{
    core::LogTracers::DBOpsGrpTrc().Info(QStringLiteral("WindowDatabaseBackup.Start"),
                                         QStringLiteral("Beginning backup"));
    sBackingUp = true;
    mDestination = destination;
    const core::Work<void> work = core::WorkCarrier::Start<void>(
        QStringLiteral("The database backup"), [source, destination](core::WorkControl& control) {
            control.SetRange(0, kProgressSteps);
            QString error;
            int code = 0;
            const bool ok = maintenance::DatabaseBackup::CopyManualBackup(
                source, destination, &error,
                {control, [&control](double percent) { control.SetProgress(ProgressSteps(percent)); }},
                &code);
            // Told with the system's reason; the code's text only where the copy gave none.
            if (!ok && code != 0)
                throw core::IOException(error.isEmpty() ? ErrorExplanation(code) : error, code);
        });
    mProgress->Follow(work);
    show();
}

int WindowDatabaseBackup::ProgressSteps(double percent)
{
    return int(kProgressSteps * percent / 100.0);
}

void WindowDatabaseBackup::Ended()
{
    const core::WorkHandle& work = mProgress->Work();
    if (work.Succeeded()) {
        ProgressBar1->setValue(ProgressBar1->maximum());
        Finish();
    } else if (!work.Failure().isEmpty()) {
        // The system's reason for the failure ("No space left on device"), in the message the
        // user sees.
        hide();
        sBackingUp = false;
        core::LogMessageItem::Add(QStringLiteral("Database backup failed"),
                                  FailureExplanation(mDestination, work.Failure()), false);
        close();
    } else {
        Finish();  // stopped by Cancel: nothing was written
    }
}

void WindowDatabaseBackup::Finish()
{
    sBackingUp = false;
    close();
}

QString WindowDatabaseBackup::ErrorExplanation(int code)
{
    if (code == 1)
        return QStringLiteral("Source database disconnected.");
    if (code == 2)
        return QStringLiteral("Destination database disconnected.");
    return QStringLiteral("Unknown error #") + QString::number(code);
}

QString WindowDatabaseBackup::FailureExplanation(const QString& destination, const QString& reason)
{
    return QStringLiteral("The backup \"%1\" could not be made: %2.")
        .arg(QDir::toNativeSeparators(destination), reason);
}

void WindowDatabaseBackup::PushButton1_Action()
{
    hide();
}

void WindowDatabaseBackup::closeEvent(QCloseEvent* event)
{
    const bool quitting = ClosingForQuit() || (core::App() && core::App()->ShutdownStarted());
    if (mProgress->Following() && !quitting) {
        // Ctrl+W or the title bar's close while copying: Cancel's way, so the backup counts as
        // running until its copy has stopped and the window ends with it.
        event->ignore();
        if (PushButton1->isEnabled())
            PushButton1->click();
        else
            hide();
        return;
    }
    // Ended, or closed by a quit: the copy stops at its next step (the quit path waits for it).
    mProgress->Work().Cancel();
    sBackingUp = false;
    WindowMenuWindow::closeEvent(event);
}

}  // namespace lumo::ui::tools
