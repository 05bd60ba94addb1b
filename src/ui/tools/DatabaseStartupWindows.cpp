#include "ui/tools/DatabaseStartupWindows.h"

#include "storage/LumoDatabase.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace lumo::ui::tools {

namespace {

void Layout(QWidget* window, const QString& title, const QString& text)
{
    window->setWindowTitle(title);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setFixedSize(500, 101);
    auto* label = new QLabel(text, window);
    label->setObjectName(QStringLiteral("Label1"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(20, 14, 460, 49);
    auto* bar = new QProgressBar(window);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    bar->setGeometry(20, 61, 460, 20);
    bar->setRange(0, 0);
}

}  // namespace

WindowDatabaseUpdate::WindowDatabaseUpdate()
{
    Layout(this, QStringLiteral("Lumo Database Update"),
           QStringLiteral("The database is being updated.  The application may go unresponsive while working in the "
                          "background.  Please wait."));
}

void WindowDatabaseUpdate::SetProgress(int done, int total)
{
    auto* bar = findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    if (!bar || total <= 0)
        return;
    bar->setRange(0, total);
    bar->setValue(qBound(0, done, total));
}

WindowDatabaseCleanup::WindowDatabaseCleanup(bool doCleanup) : mDoCleanup(doCleanup)
{
    Layout(this, QStringLiteral("Database Cleanup"),
           QStringLiteral("The database is being optimized.  The application may go unresponsive while working in "
                          "the background.  Please wait."));
    mTimer1 = new QTimer(this);
    mTimer1->setSingleShot(true);
    mTimer1->setInterval(1000);
    connect(mTimer1, &QTimer::timeout, this, &WindowDatabaseCleanup::Timer1Action);
}

void WindowDatabaseCleanup::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    mTimer1->start();
    if (!mDoCleanup)
        return;
    QEventLoop loop;
    connect(mTimer1, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
}

void WindowDatabaseCleanup::Timer1Action()
{
    if (!mDoCleanup)
        return;
    if (auto* database = storage::LumoDatabase::GetInstance(true)) {
        database->ObtainExclusiveAccess(QStringLiteral("WindowDatabaseCleanup.Timer1.Action"));
        try {
            database->CleanUp();
        } catch (...) {
            database->ReleaseExclusiveAccess(QStringLiteral("WindowDatabaseCleanup.Timer1.Action"));
            hide();
            throw;
        }
        database->ReleaseExclusiveAccess(QStringLiteral("WindowDatabaseCleanup.Timer1.Action"));
    }
    hide();
}

}  // namespace lumo::ui::tools
