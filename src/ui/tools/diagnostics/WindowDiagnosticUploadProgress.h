#pragma once

#include "ui/controls/ProgressSheet.h"

class QLabel;
class QProgressBar;

namespace lumo::ui::tools {

// The sheet shown over the diagnostic window while a bundle is prepared and sent: a fixed job
// line, a bar, a status line and Cancel. While the bundle is made the sheet follows its work
// (the work's stages in the status line, its share in the bar); while it is sent the bar is
// driven by byte counts (indeterminate while the total is 0). Every way out (Cancel, Escape,
// Ctrl+W, the close box) is Cancel, as on every progress sheet, and raises Cancelled: the upload,
// which spans the bundle's work and the transfer, decides what it means and closes the sheet.
class WindowDiagnosticUploadProgress final : public controls::ProgressSheet {
    Q_OBJECT
public:
    explicit WindowDiagnosticUploadProgress(QWidget* parent);

    quint64 BytesTransferred() const { return mBytesTransferred; }
    void SetBytesTransferred(quint64 bytes);
    quint64 TotalBytes() const { return mTotalBytes; }
    void SetTotalBytes(quint64 bytes);
    QString Status() const;
    void SetStatus(const QString& text);

    QLabel* const JobText;
    QLabel* const StatusText;

signals:
    void Cancelled();

private:
    void UpdateBar();

    quint64 mBytesTransferred = 0;
    quint64 mTotalBytes = 0;
};

}  // namespace lumo::ui::tools
