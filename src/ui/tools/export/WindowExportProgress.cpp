#include "ui/tools/export/WindowExportProgress.h"

#include "platform/DialogService.h"
#include "ui/tools/export/ExportContainer.h"
#include "ui/tools/export/ExportPlan.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lumo::ui::tools {

WindowExportProgress::WindowExportProgress(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint), mRows(new QVBoxLayout), mCancelButton(new QPushButton(QStringLiteral("Cancel"), this)), mFinishTimer(new QTimer(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Export Progress"));
    setMinimumWidth(450);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 20, 20);
    layout->setSpacing(0);
    mRows->setContentsMargins(0, 0, 0, 0);
    mRows->setSpacing(0);
    layout->addLayout(mRows);
    layout->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    mCancelButton->setFixedWidth(80);
    mCancelButton->setAutoDefault(false);
    mCancelButton->setDefault(false);
    buttons->addWidget(mCancelButton);
    layout->addLayout(buttons);
    connect(mCancelButton, &QPushButton::clicked, this, &WindowExportProgress::CancelButtonAction);
    mFinishTimer->setInterval(10);
    connect(mFinishTimer, &QTimer::timeout, this, &WindowExportProgress::FinishTimerAction);
    mFinishTimer->start();
}

WindowExportProgress::~WindowExportProgress() = default;

void WindowExportProgress::AddContainer(ExportContainer* row)
{
    row->setParent(this);
    mRows->addWidget(row);
    mContainers << row;
    adjustSize();
}

void WindowExportProgress::Start(const QString& folder)
{
    mDestination = folder;
    for (const auto& row : mContainers) {
        if (row)
            row->Start();
    }
}

void WindowExportProgress::CancelButtonAction()
{
    mCancelButton->setEnabled(false);
    for (const auto& row : mContainers) {
        if (row)
            row->Cancel();
    }
    CloseWindow();
}

void WindowExportProgress::FinishTimerAction()
{
    QList<ExportPlan::WrittenFile> written;
    for (const auto& row : mContainers) {
        if (row && !row->Finished())
            return;
        if (row && row->Written())
            written << ExportPlan::WrittenFile{row->Destination(), row->SkippedReadings()};
    }
    CloseWindow();
    // Say where the readings went: every file written, with the readings left out of it.
    if (written.isEmpty())
        return;
    platform::Dialogs().Inform(QStringLiteral("Export finished"), ExportPlan::FinishedText(written));
}

void WindowExportProgress::reject()
{
    // The cancel key presses the Cancel button.
    if (mCancelButton->isEnabled())
        CancelButtonAction();
}

void WindowExportProgress::closeEvent(QCloseEvent* event)
{
    // Closing by the window system counts as Cancel.
    event->ignore();
    reject();
}

void WindowExportProgress::CloseWindow()
{
    if (mClosing)
        return;
    mClosing = true;
    mFinishTimer->stop();
    RemoveEmptyFolder();
    hide();
    emit Closed();
    // Rows still stopping end with the window.
    deleteLater();
}

void WindowExportProgress::RemoveEmptyFolder()
{
    if (mDestination.isEmpty())
        return;
    const QFileInfo info(mDestination);
    if (!info.exists() || !info.isDir())
        return;
    QDir dir(mDestination);
    if (dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QDir().rmdir(mDestination);
}

}  // namespace lumo::ui::tools
