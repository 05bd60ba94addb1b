#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformPushButton;
}

namespace lumo::ui::tools {

// The sheet shown over the diagnostic window while a bundle is prepared and sent: a fixed job
// line, a bar driven by byte counts (indeterminate while the total is 0), a status line and
// Cancel. Cancel, Escape, Ctrl+W and the close box only raise Cancelled; the upload decides what
// it means and closes the sheet.
class WindowDiagnosticUploadProgress final : public QDialog {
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
    QProgressBar* const ProgressBar1;
    QLabel* const StatusText;
    controls::CrossPlatformControls::CrossPlatformPushButton* const CancelButton;

signals:
    void Cancelled();

protected:
    void reject() override;

private:
    void UpdateBar();

    quint64 mBytesTransferred = 0;
    quint64 mTotalBytes = 0;
};

}  // namespace lumo::ui::tools
