#include "ui/tools/diagnostics/WindowDiagnosticUploadProgress.h"

#include "app/shell/CloseKeys.h"
#include "ui/controls/CrossPlatformControls.h"

#include <QLabel>
#include <QProgressBar>

namespace lumo::ui::tools {

using controls::CrossPlatformControls::CrossPlatformPushButton;

WindowDiagnosticUploadProgress::WindowDiagnosticUploadProgress(QWidget* parent)
    : QDialog(parent, Qt::Sheet), JobText(new QLabel(QStringLiteral("Submitting Diagnostic Information..."), this)),
      ProgressBar1(new QProgressBar(this)), StatusText(new QLabel(QStringLiteral("Connecting..."), this)),
      CancelButton(new CrossPlatformPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("WindowDiagnosticUploadProgress"));
    setWindowTitle(QStringLiteral("Submitting Diagnostic Information"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(450, 150);
    QFont bold = JobText->font();
    bold.setBold(true);
    JobText->setFont(bold);
    JobText->setGeometry(20, 14, 410, 20);
    ProgressBar1->setGeometry(20, 46, 410, 20);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    QFont small = StatusText->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    StatusText->setFont(small);
    StatusText->setGeometry(20, 78, 410, 20);
    // No name of its own: a screen reader reads the line's text, as on the other sheets.
    StatusText->setObjectName(QStringLiteral("StatusText"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(350, 110, 80, 20);
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &WindowDiagnosticUploadProgress::Cancelled);
    setTabOrder(ProgressBar1, CancelButton);
    // Ctrl+W and the close box end in reject(), as Escape does: each is Cancel.
    app::InstallCloseKeys(*this, false);
}

void WindowDiagnosticUploadProgress::reject()
{
    // Escape is the Cancel button: it raises the event and leaves the sheet to its owner.
    emit Cancelled();
}

void WindowDiagnosticUploadProgress::SetBytesTransferred(quint64 bytes)
{
    mBytesTransferred = bytes;
    UpdateBar();
}

void WindowDiagnosticUploadProgress::SetTotalBytes(quint64 bytes)
{
    mTotalBytes = bytes;
    UpdateBar();
}

QString WindowDiagnosticUploadProgress::Status() const
{
    return StatusText->text();
}

void WindowDiagnosticUploadProgress::SetStatus(const QString& text)
{
    StatusText->setText(text);
}

void WindowDiagnosticUploadProgress::UpdateBar()
{
    if (mTotalBytes == 0) {
        ProgressBar1->setRange(0, 0);
        ProgressBar1->setValue(0);
        return;
    }
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(int(double(mBytesTransferred) / double(mTotalBytes) * 100.0));
}

}  // namespace lumo::ui::tools
