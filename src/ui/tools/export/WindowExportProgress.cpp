#include "ui/tools/export/WindowExportProgress.h"

#include "platform/DialogService.h"
#include "ui/tools/export/ExportContainer.h"
#include "ui/tools/export/ExportPlan.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo::ui::tools {

WindowExportProgress::WindowExportProgress(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      mRows(new QVBoxLayout), mCancelButton(new QPushButton(QStringLiteral("Cancel"), this))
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
    // Return presses Cancel where it holds the focus, as Space does (as on every progress sheet).
    mCancelButton->setAutoDefault(true);
    mCancelButton->setDefault(false);
    buttons->addWidget(mCancelButton);
    layout->addLayout(buttons);
    connect(mCancelButton, &QPushButton::clicked, this, &WindowExportProgress::CancelButtonAction);
}

WindowExportProgress::~WindowExportProgress()
{
    // Gone before its rows ended (its window went): each row's work is stopped and waited for
    // as the row goes, and only then is the folder looked at.
    for (const auto& row : mContainers)
        delete row.data();
    RemoveEmptyFolder();
}

void WindowExportProgress::AddContainer(ExportContainer* row)
{
    row->setParent(this);
    row->SetCancelButton(mCancelButton);
    mRows->addWidget(row);
    mContainers << row;
    connect(row, &ExportContainer::FinishedChanged, this, &WindowExportProgress::RowFinished);
    adjustSize();
}

void WindowExportProgress::Start(const QString& folder)
{
    mDestination = folder;
    mStarted = true;
    for (const auto& row : mContainers) {
        if (row)
            row->Start();
    }
    RowFinished();  // no row, or none that had anything to start
}

void WindowExportProgress::CancelButtonAction()
{
    mCancelButton->setEnabled(false);
    for (const auto& row : mContainers) {
        if (row)
            row->Cancel();
    }
    RowFinished();
}

void WindowExportProgress::RowFinished()
{
    if (!mStarted || mClosing)
        return;
    QList<ExportPlan::WrittenFile> written;
    bool cancelled = !mCancelButton->isEnabled();
    for (const auto& row : mContainers) {
        if (row && !row->Finished())
            return;
        if (row && row->Written())
            written << ExportPlan::WrittenFile{row->Destination(), row->SkippedReadings()};
        cancelled = cancelled || (row && row->Cancelled());
    }
    CloseWindow();
    // Say where the readings went: every file written, with the readings left out of it. A
    // cancelled export (also one a quit stopped) says nothing more.
    if (written.isEmpty() || cancelled)
        return;
    platform::Dialogs().Inform(QStringLiteral("Export finished"), ExportPlan::FinishedText(written));
}

void WindowExportProgress::reject()
{
    // The cancel key presses the Cancel button; nothing once it was pressed.
    if (mCancelButton->isEnabled())
        mCancelButton->click();
}

void WindowExportProgress::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+W, as Escape.
    if (event->matches(QKeySequence::Close)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WindowExportProgress::closeEvent(QCloseEvent* event)
{
    // Closing by the window system counts as Cancel; the sheet closes itself when the rows end.
    if (mClosing) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    reject();
}

void WindowExportProgress::CloseWindow()
{
    if (mClosing)
        return;
    mClosing = true;
    RemoveEmptyFolder();
    hide();
    emit Closed();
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
