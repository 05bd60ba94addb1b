#pragma once

#include "ui/controls/WindowMenuWindow.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>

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

class FormData;
class WindowDiagnosticUploadProgress;

// "Send Diagnostic Information": the user describes a problem, gives a follow-up address and
// sends the application database (a snapshot), the native preferences, the text, the address and,
// when chosen, screenshots of every display, as one multipart form posted over HTTPS to the
// diagnostics service. A progress sheet covers the window while the upload runs; a reply with a
// 2xx status closes the window, any other reply, a failed transfer or Cancel leaves it open with
// everything as it was. Main thread only.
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
    // "512 bytes", "2 KB", "1.00 MB", "1.00 GB".
    static QString BytesAsString(quint64 bytes);
    static QString UploadKey();
    // 40 upper-case hexadecimal digits: SHA-1 of the salt followed by the upload key.
    static QString KeyFor(const QString& salt);
    // The upload address (the service's address unless a test or setting gave another).
    static void SetUploadURL(const QString& url);
    static QString UploadURL();

    ~WindowDiagnosticInformation() override;

    void PushButtonSend_Action();
    void ButtonCancel_Action();
    void ViewScreenshotsButton_Action();
    void RetakeScreenshotsButton_Action();
    // Builds the form and starts the post; the sheet reports the rest.
    void BeginUpload();
    void UploadCancel();
    // The form of one upload with the given salt.
    FormData BuildForm(const QString& salt) const;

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
    WindowDiagnosticInformation();
    void CloseSheet();
    void UploadFailed(const QString& explanation);
    void UploaderSocket_Connected();
    void UploaderSocket_ReceiveProgress(qint64 received, qint64 total);
    void UploaderSocket_PageReceived(qint64 status);

    QList<QImage> mScreenshots;
    QPointer<WindowDiagnosticUploadProgress> Dialog;
    quint64 TotalBytesSent = 0;
    bool mUploading = false;
};

}  // namespace lumo::ui::tools
