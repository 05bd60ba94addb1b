#pragma once

#include "ui/controls/WindowMenuWindow.h"
#include "maintenance/DiagnosticBundle.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>

#include <memory>

namespace lumo::core {
class WebConnection;
}
namespace lumo::ui::controls::CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformLabel;
class CrossPlatformPushButton;
class CrossPlatformTextArea;
class CrossPlatformTextField;
}  // namespace lumo::ui::controls::CrossPlatformControls

namespace lumo::ui::tools {

using maintenance::DiagnosticBundle;
using maintenance::FormData;
class WindowDiagnosticUploadProgress;

// "Send Diagnostic Information": the user describes a problem, gives a follow-up address and
// sends the application database (a snapshot), the native preferences, the text, the address and,
// when chosen, screenshots of every display, as one multipart form posted over HTTPS to the
// diagnostics service. The form is written beside the window into a temporary file
// (DiagnosticBundle) and posted from that file. A progress sheet covers the window while the
// bundle is made (following the bundle's work, which tells which step runs) and sent; a reply
// with a 2xx status closes the window,
// any other reply, a failed step or Cancel (Escape, Ctrl+W, the sheet's close box) leaves it open
// with everything as it was. The temporary file goes at the end of every path. Main thread only.
class WindowDiagnosticInformation final : public controls::WindowMenuWindow {
    Q_OBJECT
public:
    // The key of the upload secret; without a stored one the shared constant below is used.
    static inline const QString kUploadKeyName = QStringLiteral("DiagnosticUploadKey");
    static inline const QString kDefaultUploadKey = QStringLiteral("8e41c7d2-5a9b-4f06-b3d8-2c7e19a04f5d");

    // Takes the screenshots, then makes the window (not shown) with `comment` as its text.
    static WindowDiagnosticInformation* Create(const QString& comment);
    // Create, then shows the window application-modal; it deletes itself when closed.
    static WindowDiagnosticInformation* Present(const QString& comment);

    // One picture per display that could be captured, in display order, each scaled to the
    // display's size in points. `missing` receives the number of displays that gave no picture.
    static QList<QImage> TakeScreenshots(int* missing = nullptr);
    // A capture in device pixels scaled by 1 / factor (sizes truncated), or unchanged at 1.0.
    static QImage ScaleCapture(const QImage& capture, double factor);
    static QString UploadKey();
    // 40 upper-case hexadecimal digits: SHA-1 of the salt followed by the upload key.
    static QString KeyFor(const QString& salt);
    // The upload address (the service's address unless a test or setting gave another).
    static void SetUploadURL(const QString& url);
    static QString UploadURL();

    ~WindowDiagnosticInformation() override;

    // The window's size for a screen whose usable area is `available`: its design size where that
    // holds it with its frame; else as tall as the area less the frame (no shorter than its
    // controls need), Cancel and Send moved up with the bottom edge.
    void FitTo(const QRect& available);

    void PushButtonSend_Action();
    void ButtonCancel_Action();
    void ViewScreenshotsButton_Action();
    void RetakeScreenshotsButton_Action();
    // Starts the bundle beside the window; once it is written, the post. The sheet reports the rest.
    void BeginUpload();
    void UploadCancel();
    // The form of one upload with the given salt.
    FormData BuildForm(const QString& salt) const;
    // Where the bundle's temporary folder is made (the system's temporary folder unless a test or
    // setting gave another).
    static void SetTemporaryFolder(const QString& folder);
    static QString TemporaryFolder();
    // The bundle being written or sent; null when none.
    const DiagnosticBundle* Bundle() const { return mBundle.get(); }

    QList<QImage> Screenshots() const { return mScreenshots; }
    void SetScreenshots(QList<QImage> pictures) { mScreenshots = std::move(pictures); }
    WindowDiagnosticUploadProgress* ProgressSheet() const;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    controls::CrossPlatformControls::CrossPlatformTextArea* TextAreaComment = nullptr;
    controls::CrossPlatformControls::CrossPlatformLabel* Label5 = nullptr;
    controls::CrossPlatformControls::CrossPlatformTextField* TextFieldToAddress = nullptr;
    controls::CrossPlatformControls::CrossPlatformCheckBox* IncludeScreenshotsCheck = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ViewScreenshotsButton = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* RetakeScreenshotsButton = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* ButtonCancel = nullptr;
    controls::CrossPlatformControls::CrossPlatformPushButton* PushButtonSend = nullptr;
    core::WebConnection* UploaderSocket = nullptr;

private:
    static constexpr QSize kBodySize{600, 535};
    static constexpr int kButtonsTop = 492;
    // The highest Cancel and Send go: below the screenshots' row, which ends at 412.
    static constexpr int kLeastButtonsTop = 428;

    WindowDiagnosticInformation();
    void CloseSheet();
    void UploadFailed(const QString& explanation);
    // What the upload sends, read from the controls (reads the upload key).
    DiagnosticBundle::Contents ContentsFor(const QString& salt) const;
    // The bundle's work has ended: the post of its file, or what went wrong.
    void BundleEnded();
    void UploaderSocket_Connected();
    void UploaderSocket_SendProgress(qint64 sent, qint64 left);
    void UploaderSocket_ReceiveProgress(qint64 received, qint64 total);
    void UploaderSocket_PageReceived(qint64 status);
    // Ends the bundle: the worker stops, the temporary file goes.
    void EndBundle();

    QSize mDesignSize;
    QList<QImage> mScreenshots;
    QPointer<WindowDiagnosticUploadProgress> Dialog;
    quint64 TotalBytesSent = 0;
    bool mUploading = false;
    std::unique_ptr<DiagnosticBundle> mBundle;
};

}  // namespace lumo::ui::tools
