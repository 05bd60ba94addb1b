/*
 * Shows a title and a status line, and starts the meters once, a set delay after the window is
 * first shown. It also registers its own quit and restart-on-login commands with the
 * MenuDispatcher. The title can later be replaced by a real body, while the status label lives on
 * below it.
 */
#include "app/shell/PlaceholderMainWindow.h"

#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "app/shell/RestartOnLogin.h"
#include "core/util/Application.h"

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace lumo::app {

PlaceholderMainWindow::PlaceholderMainWindow(std::function<void()> startMeters, std::function<qint64()> meterCount,
                                             int startDelayMs)
    : mStartMeters(std::move(startMeters)), mMeterCount(std::move(meterCount)), mStartDelayMs(startDelayMs)
{
    setWindowTitle(QStringLiteral("Vantrel Lumo"));
    CommonMenuBar::Instance().InstallOn(this);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* title = mTitle = new QLabel(QStringLiteral("Vantrel Lumo"), central);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    mStatus = new QLabel(central);
    mStatus->setAlignment(Qt::AlignCenter);
    mStatus->setWordWrap(true);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(mStatus);
    layout->addStretch();
    setCentralWidget(central);
    resize(935, 480);

    mStartTimer = new QTimer(this);
    mStartTimer->setSingleShot(true);
    mStartTimer->setInterval(startDelayMs);
    connect(mStartTimer, &QTimer::timeout, this, [this] {
        // Set before the callback, so the status text refreshed afterwards already reports reading
        // as started.
        mMetersStarted = true;
        if (mStartMeters)
            mStartMeters();
        ShowStatus();
    });

    auto& dispatcher = MenuDispatcher::Instance();
    // The window's handler runs ahead of the dispatcher's own quit action; returning true ends the
    // search there.
    dispatcher.SetWindowHandler(this, QStringLiteral("FileQuit"), [this] {
        close();
        if (core::App())
            core::App()->QuitTheApp();
        return true;
    });
    dispatcher.SetWindowHandler(this, QStringLiteral("FileRestartOnLogin"), [] {
        if (RestartOnLogin::IsEnabled())
            RestartOnLogin::Disable();
        else
            RestartOnLogin::Enable();
        return true;
    });
    // PrepareMenu has just disabled and unticked this item, so the step restores both, taking the
    // tick from the current login setting at each opening.
    dispatcher.SetEnablingStep(this, [] {
        if (QAction* item = CommonMenuBar::Instance().Item(QStringLiteral("FileRestartOnLogin"))) {
            item->setEnabled(true);
            item->setChecked(RestartOnLogin::IsEnabled());
        }
    });
    ShowStatus();
}

void PlaceholderMainWindow::ShowStatus()
{
    // Without a counter the status shows 0 meters.
    const qint64 count = mMeterCount ? mMeterCount() : 0;
    if (mMetersStarted)
        mStatus->setText(QStringLiteral("Reading %1 meter(s) on schedule.").arg(count));
    else
        mStatus->setText(QStringLiteral("%1 meter(s). Reading starts %2 seconds after opening.")
                             .arg(count)
                             .arg(mStartDelayMs / 1000));
}

QString PlaceholderMainWindow::StatusText() const
{
    return mStatus->text();
}

void PlaceholderMainWindow::SetBody(QWidget* body)
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    body->setParent(central);
    layout->addWidget(body, 1);
    // The label must leave the old central widget before that is deleted below, or it would be
    // destroyed with it.
    mStatus->setParent(central);
    mStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mStatus->setContentsMargins(6, 2, 6, 4);
    layout->addWidget(mStatus);
    // Taking the old widget out first hands its ownership back here, so it can be deleted after
    // the new one is in place. On a second call this also deletes the earlier body.
    QWidget* old = takeCentralWidget();
    setCentralWidget(central);
    // The title label is a child of the old widget and dies with it.
    mTitle = nullptr;
    delete old;
}

void PlaceholderMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Showing the window again neither restarts a running delay nor starts the meters twice.
    if (!mMetersStarted && !mStartTimer->isActive())
        mStartTimer->start();
}

}  // namespace lumo::app
