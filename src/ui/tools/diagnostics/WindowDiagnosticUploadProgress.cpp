/*
 * Shows the state of a diagnostic upload as a bar and a line of text. The caller sets byte counts
 * and wording separately; each change of a count recalculates the bar, while the text is left as
 * it is.
 */
#include "ui/tools/diagnostics/WindowDiagnosticUploadProgress.h"


#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lumo::ui::tools {

// JobText is another name for the base sheet's Label1; StatusText is a label of this sheet, handed
// to the base as its progress line.
WindowDiagnosticUploadProgress::WindowDiagnosticUploadProgress(QWidget* parent)
    : controls::ProgressSheet(QStringLiteral("WindowDiagnosticUploadProgress"),
                              QStringLiteral("Submitting Diagnostic Information..."), parent),
      JobText(Label1), StatusText(new QLabel(QStringLiteral("Connecting..."), this))
{
    setWindowTitle(QStringLiteral("Submitting Diagnostic Information"));
    setFixedSize(450, 150);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(true);
    QFont small = StatusText->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    StatusText->setFont(small);
    StatusText->setGeometry(20, 78, 410, 20);
    // No name of its own: a screen reader reads the line's text, as on the other sheets.
    StatusText->setObjectName(QStringLiteral("StatusText"));
    CancelButton->setGeometry(350, 110, 80, 20);
    connect(CancelButton, &QPushButton::clicked, this, &WindowDiagnosticUploadProgress::Cancelled);
    SetProgressTextLabel(StatusText);
    setTabOrder(ProgressBar1, CancelButton);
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
    // Also keeps the division below from having a zero divisor. A range of 0 to 0 is Qt's busy
    // display.
    if (mTotalBytes == 0) {
        ProgressBar1->setRange(0, 0);
        ProgressBar1->setValue(0);
        return;
    }
    ProgressBar1->setRange(0, 100);
    // Truncated, so the bar does not reach 100 early: 512 of 2048 gives 25, and 999 of 1000 gives
    // 99.
    ProgressBar1->setValue(int(double(mBytesTransferred) / double(mTotalBytes) * 100.0));
}

}  // namespace lumo::ui::tools
