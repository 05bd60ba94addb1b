/*
 * Collects a problem description, an address and pictures of the displays in a dialog, has a
 * bundle file made from them and the database, and posts that file. Send passes an email check and
 * a confirmation, then BeginUpload starts the bundle; BundleEnded posts its file, and the
 * connection's signals lead to UploaderSocket_PageReceived or UploadFailed. The handlers share
 * mUploading: a signal that arrives after the upload has ended finds it false and is dropped. The
 * bundle has to outlive the transfer, because the post reads from its file.
 */
#include "ui/tools/diagnostics/WindowDiagnosticInformation.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "app/shell/DialogKeys.h"
#include "app/shell/GlobalConstants.h"
#include "app/shell/MenuBars.h"
#include "core/http/CURLConnection.h"
#include "core/util/ByteSizeText.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "core/util/StringUtils.h"
#include "maintenance/DiagnosticBundle.h"
#include "maintenance/FormData.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/SecretStore.h"
#include "platform/gui/WindowPlacement.h"
#include "preferences/AppPreferences.h"
#include "preferences/Preferences.h"
#include "storage/LumoDatabase.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/ScreenUtilities.h"
#include "ui/controls/TabOrder.h"
#include "ui/tools/diagnostics/WindowDiagnosticUploadProgress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <cmath>

namespace lumo::ui::tools {

using namespace controls::CrossPlatformControls;

namespace {

// "512 bytes", "2 KB", "1.00 MB", "1.00 GB": the upload's progress in its own words.
QString SizeText(quint64 bytes)
{
    return core::ByteSizeText(double(bytes), core::ByteSizeStyle::BinaryBytesWord);
}

// Overrides that hold for the whole process, not for one window. Empty means no override, so
// setting an empty string brings the default back.
QString gUploadURL;
QString gTemporaryFolder;

const QString kFailed = QStringLiteral("Error, could not submit diagnostic information.");

}  // namespace

void WindowDiagnosticInformation::SetUploadURL(const QString& url)
{
    gUploadURL = url;
}

QString WindowDiagnosticInformation::UploadURL()
{
    return gUploadURL.isEmpty() ? app::GlobalConstants::ServerUploadURL() : gUploadURL;
}

void WindowDiagnosticInformation::SetTemporaryFolder(const QString& folder)
{
    gTemporaryFolder = folder;
}

QString WindowDiagnosticInformation::TemporaryFolder()
{
    return gTemporaryFolder.isEmpty() ? QDir::tempPath() : gTemporaryFolder;
}

QString WindowDiagnosticInformation::UploadKey()
{
    // An empty stored value counts like a missing one: both fall back to the built-in constant.
    if (auto stored = platform::Secrets().Read(kUploadKeyName); stored && !stored->isEmpty())
        return *stored;
    return kDefaultUploadKey;
}

QString WindowDiagnosticInformation::KeyFor(const QString& salt)
{
    // Salt and key are joined without a separator and hashed as UTF-8, so their order and exact
    // text count. The key is looked up on each call; a stored key that changes between two uploads
    // takes effect with the next one.
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + UploadKey()).toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
}

QImage WindowDiagnosticInformation::ScaleCapture(const QImage& capture, double factor)
{
    const float f = float(factor);
    // Returning early for a factor of 0 or less keeps the division below valid. The comparison
    // with 1 is made after narrowing to float, so a double that rounds to 1.0f also counts as
    // unscaled.
    if (capture.isNull() || f == 1.0f || f <= 0.0f)
        return capture;
    const float ratio = 1.0f / f;
    // The casts truncate: 3840 x 2160 at factor 2 becomes 1920 x 1080, and a width of 1000 at
    // factor 1.5 gives 666, not 667.
    const int width = int(float(capture.width()) * ratio);
    const int height = int(float(capture.height()) * ratio);
    QImage scaled(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels and the painter blends over what is there, so the
    // picture has to be cleared before drawing.
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), capture, capture.rect());
    return scaled;
}

// A picture's index is not the display's index once one is left out: with three displays of which
// the second gives nothing, the list holds two pictures and `missing` receives 1.
QList<QImage> WindowDiagnosticInformation::TakeScreenshots(int* missing)
{
    QList<QImage> pictures;
    int lost = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        // A display that gives no picture (no capture on this platform, or refused) is left out.
        const QImage capture = screen->grabWindow(0).toImage();
        if (capture.isNull() || capture.width() <= 0) {
            ++lost;
            continue;
        }
        // Each display is scaled by its own ratio, so pictures from displays of different pixel
        // density end up in the same unit.
        pictures << ScaleCapture(capture, screen->devicePixelRatio());
    }
    if (missing)
        *missing = lost;
    return pictures;
}

WindowDiagnosticInformation* WindowDiagnosticInformation::Create(const QString& comment)
{
    // Taken before the window is made, so that it cannot cover what the user wants to report.
    const QList<QImage> pictures = TakeScreenshots();
    auto* window = new WindowDiagnosticInformation();
    window->TextAreaComment->SetText(comment);
    window->mScreenshots = pictures;
    return window;
}

WindowDiagnosticInformation* WindowDiagnosticInformation::Present(const QString& comment)
{
    auto* window = Create(comment);
    // The returned pointer is good only until the window closes; a caller that keeps it longer
    // needs a guarded pointer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Qt applies a change of modality when a window is shown, so this has to come before show().
    window->setWindowModality(Qt::ApplicationModal);
    platform::CenterOnMainScreen(*window);
    platform::KeepAboveTheBlockedWindow(*window);
    window->show();
    window->raise();
    window->activateWindow();
    window->TextAreaComment->setFocus();
    return window;
}

// Places the controls at fixed coordinates in a body of kBodySize, connects them and the
// connection's signals, and fixes the window's size last. FitTo moves Cancel and Send and resizes
// the body, so these must exist before it runs.
WindowDiagnosticInformation::WindowDiagnosticInformation()
    : controls::WindowMenuWindow(nullptr, 1, &app::ModalMenuBar::Instance())
{
    setObjectName(QStringLiteral("WindowDiagnosticInformation"));
    setWindowTitle(QStringLiteral("Send Diagnostic Information"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    HasMinimizeButton = false;
    HasMaximizeButton = false;
    Resizable = false;
    auto* body = new QWidget(this);
    setCentralWidget(body);
    body->setFixedSize(kBodySize);

    // Bold labels keep the default font size; the others, the two examples, are shrunk to 85
    // percent.
    auto label = [body](const QString& text, QRect where, bool bold) {
        auto* control = new QLabel(text, body);
        control->setGeometry(where);
        QFont font = control->font();
        if (bold)
            font.setBold(true);
        else
            font.setPointSizeF(font.pointSizeF() * 0.85);
        control->setFont(font);
        return control;
    };
    Label1 = label(QStringLiteral("Please enter step by step instructions on how to reproduce the problem."),
                   {20, 14, 518, 20}, true);
    Label2 = label(QStringLiteral("Unhelpful Instructions: The meters do not work."), {54, 53, 526, 20}, false);
    Label3 = label(QStringLiteral("Helpful Instructions:  When I try to read a Remote v.3 Travex (#12345) I receive "
                                  "the error message \"Socket Error.\""),
                   {54, 85, 526, 44}, false);
    Label3->setWordWrap(true);
    Label4 = label(QStringLiteral("Instructions:"), {20, 129, 560, 20}, true);
    app::help::HelpButton(body, QStringLiteral("info_bug_report"), {560, 14, 20, 20}, true);

    TextAreaComment = new CrossPlatformTextArea(body);
    TextAreaComment->setObjectName(QStringLiteral("TextAreaComment"));
    TextAreaComment->setGeometry(20, 161, 560, 185);
    TextAreaComment->setAccessibleName(QStringLiteral("Instructions"));
    TextAreaComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextAreaComment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the text area instead of being typed into it; otherwise the tab order set below
    // could not be followed from here by keyboard.
    TextAreaComment->setTabChangesFocus(true);
    Label4->setBuddy(TextAreaComment);

    Label5 = new CrossPlatformLabel(body);
    Label5->setText(QStringLiteral("Follow Up Email Address:"));
    Label5->setGeometry(20, 358, 182, 22);
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    TextFieldToAddress = new CrossPlatformTextField(body);
    TextFieldToAddress->setObjectName(QStringLiteral("TextFieldToAddress"));
    TextFieldToAddress->setGeometry(214, 358, 366, 22);
    TextFieldToAddress->setAccessibleName(QStringLiteral("Follow Up Email Address"));
    Label5->setBuddy(TextFieldToAddress);

    IncludeScreenshotsCheck = new CrossPlatformCheckBox(QStringLiteral("Include Screenshots"), body);
    IncludeScreenshotsCheck->setObjectName(QStringLiteral("IncludeScreenshotsCheck"));
    IncludeScreenshotsCheck->setGeometry(214, 392, 182, 20);
    IncludeScreenshotsCheck->SetValue(true);

    auto button = [body](const char* name, const QString& caption, QRect where) {
        auto* control = new CrossPlatformPushButton(caption, body);
        control->setObjectName(QString::fromLatin1(name));
        control->setGeometry(where);
        // With auto-default off, a button does not take over the default role by getting the
        // focus. Send is given that role explicitly below.
        control->setAutoDefault(false);
        return control;
    };
    ViewScreenshotsButton = button("ViewScreenshotsButton", QStringLiteral("View"), {408, 392, 80, 20});
    ViewScreenshotsButton->setAccessibleName(QStringLiteral("View Screenshots"));
    RetakeScreenshotsButton = button("RetakeScreenshotsButton", QStringLiteral("Retake"), {500, 392, 80, 20});
    RetakeScreenshotsButton->setAccessibleName(QStringLiteral("Retake Screenshots"));
    ButtonCancel = button("ButtonCancel", QStringLiteral("Cancel"), {408, kButtonsTop, 80, 20});
    new app::DialogKeys(*this, nullptr, ButtonCancel);
    PushButtonSend = button("PushButtonSend", QStringLiteral("Send"), {500, kButtonsTop, 80, 20});
    PushButtonSend->setDefault(true);

    // Send and Cancel follow directly after the instructions, ahead of the address and the
    // screenshots' row, so the keyboard order differs from the layout on screen.
    controls::ChainTabOrder({TextAreaComment, PushButtonSend, ButtonCancel, TextFieldToAddress,
                             IncludeScreenshotsCheck, ViewScreenshotsButton, RetakeScreenshotsButton});

    connect(PushButtonSend, &QPushButton::clicked, this, &WindowDiagnosticInformation::PushButtonSend_Action);
    connect(ButtonCancel, &QPushButton::clicked, this, &WindowDiagnosticInformation::ButtonCancel_Action);
    connect(ViewScreenshotsButton, &QPushButton::clicked, this,
            &WindowDiagnosticInformation::ViewScreenshotsButton_Action);
    connect(RetakeScreenshotsButton, &QPushButton::clicked, this,
            &WindowDiagnosticInformation::RetakeScreenshotsButton_Action);

    UploaderSocket = new core::WebConnection(this);
    // A service that accepts the connection and then says nothing ends the upload in time.
    UploaderSocket->SetStallSeconds(60);
    UploaderSocket->SetReplyLimit(core::ReplyLimits::kAcknowledgement);
    connect(UploaderSocket, &core::CURLConnection::Connected, this,
            &WindowDiagnosticInformation::UploaderSocket_Connected);
    connect(UploaderSocket, &core::CURLConnection::SendProgress, this,
            &WindowDiagnosticInformation::UploaderSocket_SendProgress);
    connect(UploaderSocket, &core::CURLConnection::ReceiveProgress, this,
            &WindowDiagnosticInformation::UploaderSocket_ReceiveProgress);
    // Only the status is passed on: the reply's address and body play no part in deciding whether
    // the upload succeeded.
    connect(UploaderSocket, &core::CURLConnection::PageReceived, this,
            [this](const QString&, qint64 status, const QByteArray&) { UploaderSocket_PageReceived(status); });
    // UploadFailed shows a message, so an error that arrives when no upload is running, such as
    // after a cancel, must not reach it.
    connect(UploaderSocket, &core::CURLConnection::Error, this, [this](qint64 code) {
        if (mUploading)
            UploadFailed(core::CURLConnection::ErrorText(code));
    });
    adjustSize();
    // Recorded once while the body still has its full height. FitTo calculates from this size each
    // time, so repeated calls do not add up and a larger area lets the window grow back.
    mDesignSize = sizeHint();
    setFixedSize(mDesignSize);
    FitTo(controls::ScreenUtilities::MainScreenArea());
}

void WindowDiagnosticInformation::FitTo(const QRect& available)
{
    // The room is taken from the space between the screenshots' row and Cancel and Send, which
    // keep their distance to the bottom edge.
    constexpr int kButtonsToBottom = kBodySize.height() - kButtonsTop;
    constexpr int kLeastBody = kLeastButtonsTop + kButtonsToBottom;
    const QSize fitted = controls::ScreenUtilities::FittedDesignSize(*this, mDesignSize, available);
    // The buttons keep 535 - 492 = 43 to the bottom, which makes the least body 428 + 43 = 471. If
    // the fitted size is 40 shorter, the body is 495 and the buttons sit at 452. If it is 100
    // shorter, 435 is raised to 471 and the buttons stop at 428.
    const int body = std::max(kBodySize.height() - (mDesignSize.height() - fitted.height()), kLeastBody);
    centralWidget()->setFixedSize(kBodySize.width(), body);
    const int top = body - kButtonsToBottom;
    ButtonCancel->move(ButtonCancel->x(), top);
    PushButtonSend->move(PushButtonSend->x(), top);
    // Derived from the body and not from `fitted`, so window and body still agree when the least
    // height wins; the window is then taller than the fitted size.
    setFixedSize(mDesignSize.width(), mDesignSize.height() - (kBodySize.height() - body));
}

WindowDiagnosticInformation::~WindowDiagnosticInformation()
{
    // Cleared before disconnecting, so that a signal raised while the connection shuts down is
    // ignored instead of opening a message on a window that is being destroyed.
    mUploading = false;
    UploaderSocket->Disconnect();
    EndBundle();
    // A sheet already passed to CloseSheet is no longer held here, so it is not deleted twice.
    // With no sheet this deletes null, which does nothing.
    delete Dialog.data();
}

WindowDiagnosticUploadProgress* WindowDiagnosticInformation::ProgressSheet() const
{
    return Dialog.data();
}

// Nothing is changed until both the address check and the confirmation have passed. BeginUpload
// does not look at the address itself, so the check belongs here.
void WindowDiagnosticInformation::PushButtonSend_Action()
{
    if (!core::StringExtensions::IsEmailAddressValid(TextFieldToAddress->Text())) {
        platform::Dialogs().Inform(QStringLiteral("Please enter a valid email address."));
        return;
    }
    platform::MessageRequest request;
    request.message = QStringLiteral("This will send your Vantrel Lumo database and settings to Vantrel Metering");
    request.icon = platform::DialogIcon::Question;
    request.actionButton = QStringLiteral("OK");
    request.cancelButton = QStringLiteral("Cancel");
    request.parent = this;
    if (platform::Dialogs().ShowMessage(request) != platform::DialogResult::Action)
        return;
    BeginUpload();
}

// For a window made by Present, closing also deletes it, and the destructor then ends an upload
// that is still running.
void WindowDiagnosticInformation::ButtonCancel_Action()
{
    close();
}

void WindowDiagnosticInformation::ViewScreenshotsButton_Action()
{
    // Qt replaces the X's with random characters, so each view gets a folder of its own. It lies
    // in the system's temporary folder even when SetTemporaryFolder gave another, as that setting
    // applies to the bundle.
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("Lumo Screenshots-XXXXXX")));
    if (!folder.isValid()) {
        platform::Dialogs().Inform(QStringLiteral("The screenshots could not be saved."), folder.errorString());
        return;
    }
    // Left for the system's clean-up of temporary files, since the file browser shows it.
    folder.setAutoRemove(false);
    // File names count from 1 in list order. With no pictures the loop does nothing and an empty
    // folder is opened.
    for (qsizetype i = 0; i < mScreenshots.size(); ++i)
        mScreenshots[i].save(folder.filePath(QStringLiteral("Screenshot %1.png").arg(i + 1)), "PNG");
    platform::DesktopServices::OpenFolder(folder.path());
}

void WindowDiagnosticInformation::RetakeScreenshotsButton_Action()
{
    int missing = 0;
    // Replaces the whole list, even when fewer displays answer than before; old pictures are not
    // kept for the ones that are missing.
    mScreenshots = TakeScreenshots(&missing);
    QString explanation;
    if (missing == 1)
        explanation = QStringLiteral("One display could not be captured and is left out.");
    else if (missing > 1)
        explanation = QStringLiteral("%1 displays could not be captured and are left out.").arg(missing);
    platform::Dialogs().Inform(QStringLiteral("New screenshots have been taken."), explanation);
}

// Reads everything the upload needs from the controls in one go, so later edits in the window do
// not change a bundle that is already being made. Throws when there is no database, which
// BeginUpload has to handle before any work starts.
DiagnosticBundle::Contents WindowDiagnosticInformation::ContentsFor(const QString& salt) const
{
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!database)
        throw core::NilObjectException(QStringLiteral("There is no application database."));
    DiagnosticBundle::Contents contents;
    contents.databaseFile = database->DatabaseFile();
    contents.preferences = QString::fromStdString(preferences::NativeStore().Export().dump());
    contents.comment = TextAreaComment->Text();
    // Pairs must be replaced before single carriage returns: "a\r\nb" becomes "a\nb", while the
    // reverse order would turn it into "a\n\nb".
    contents.comment.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    contents.comment.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    contents.email = TextFieldToAddress->Text();
    // The salt is used twice, as itself and inside the key function. That function holds its own
    // copy and calls a static method, so it does not depend on this window still being there.
    contents.salt = salt;
    // The keychain may keep the caller waiting: the key is read where the form is made.
    contents.key = [salt] { return KeyFor(salt); };
    contents.includeScreenshots = IncludeScreenshotsCheck->Value();
    // Without the check mark the list stays empty. With it the bundle gets its own copy, which a
    // later Retake does not alter.
    if (contents.includeScreenshots)
        contents.screenshots = mScreenshots;
    return contents;
}

FormData WindowDiagnosticInformation::BuildForm(const QString& salt) const
{
    // Uses the same contents as a real upload but starts no work and posts nothing; the exception
    // for a missing database goes through to the caller.
    return DiagnosticBundle::Form(ContentsFor(salt));
}

void WindowDiagnosticInformation::BeginUpload()
{
    // Clears away what an earlier upload may have left, so there is at most one sheet, one
    // transfer and one bundle at a time.
    CloseSheet();
    UploaderSocket->Disconnect();
    EndBundle();
    auto* sheet = new WindowDiagnosticUploadProgress(this);
    Dialog = sheet;
    connect(sheet, &WindowDiagnosticUploadProgress::Cancelled, this, &WindowDiagnosticInformation::UploadCancel);
    sheet->SetStatus(QStringLiteral("Preparing database..."));
    sheet->show();

    DiagnosticBundle::Contents contents;
    try {
        contents =
            ContentsFor(core::StringUtils::Random(20, QStringLiteral("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ")));
    } catch (const core::RuntimeException& error) {
        // The sheet is already open at this point; UploadFailed closes it before showing the
        // reason.
        UploadFailed(error.Message());
        return;
    }
    TotalBytesSent = 0;
    // Has to be set before the work is followed, because BundleEnded returns at once while it is
    // false.
    mUploading = true;
    mBundle = std::make_unique<DiagnosticBundle>(std::move(contents), TemporaryFolder());
    // The sheet follows the bundle's work (its stages in its status line) and stays for the post.
    connect(sheet, &controls::ProgressSheet::WorkEnded, this, &WindowDiagnosticInformation::BundleEnded);
    // Follows only after WorkEnded is connected, so that even work that ends quickly is noticed.
    sheet->Follow(mBundle->Handle(), controls::ProgressSheet::AtEnd::StayOpen);
}

void WindowDiagnosticInformation::BundleEnded()
{
    // The work can end after a cancel or a failure has already put away the bundle or the sheet;
    // there is nothing left to post then.
    if (!mUploading || !mBundle || !Dialog)
        return;
    if (mBundle->Handle().IsCancelled()) {
        // Stopped by a quit (the user's Cancel ended the sheet already): nothing to tell.
        UploadCancel();
        return;
    }
    if (!mBundle->Error().isEmpty()) {
        // Copied because EndBundle destroys the bundle that holds the text.
        const QString error = mBundle->Error();
        EndBundle();
        UploadFailed(QStringLiteral("The diagnostic information could not be prepared: %1").arg(error));
        return;
    }
    // A total of 0 switches the bar from the bundle's share to indeterminate until the first send
    // progress brings byte counts.
    Dialog->SetTotalBytes(0);
    Dialog->SetStatus(QStringLiteral("Connecting..."));
    // The boundary in the header must be the one written into the file, or the receiver could not
    // separate the parts. mBundle is kept after this call because the transfer still needs the
    // file.
    UploaderSocket->SetRequestFile(mBundle->File(),
                                   QStringLiteral("multipart/form-data; boundary=") + mBundle->Boundary());
    UploaderSocket->Post(UploadURL());
}

void WindowDiagnosticInformation::UploadCancel()
{
    // Cancel stops the bundle and the transfer: a reply that would still come is never reported.
    mUploading = false;
    // The transfer is stopped before the bundle goes, since it reads the bundle's file. No message
    // is shown, and the window stays ready for another Send.
    UploaderSocket->Disconnect();
    EndBundle();
    CloseSheet();
}

void WindowDiagnosticInformation::EndBundle()
{
    // Does nothing when there is no bundle, so paths may overlap: a failed bundle is ended in
    // BundleEnded and again in UploadFailed.
    mBundle.reset();
}

void WindowDiagnosticInformation::CloseSheet()
{
    if (Dialog) {
        Dialog->hide();
        // Deletion is deferred because this can run inside one of the sheet's own signals
        // (Cancelled or WorkEnded), where deleting the sender at once would pull it away under the
        // running call.
        Dialog->deleteLater();
    }
    // The guarded pointer would clear itself only when the deferred deletion happens. Clearing it
    // now makes handlers that run before then see no sheet.
    Dialog = nullptr;
}

// Everything is put away before the message appears, so the sheet does not cover it and the user
// can send again afterwards. The explanation is a reference and must not point into the bundle,
// which is gone before the text is used.
void WindowDiagnosticInformation::UploadFailed(const QString& explanation)
{
    mUploading = false;
    EndBundle();
    CloseSheet();
    platform::MessageRequest request;
    request.message = kFailed;
    request.explanation = explanation;
    request.icon = platform::DialogIcon::Caution;
    request.parent = this;
    platform::Dialogs().ShowMessage(request);
}

void WindowDiagnosticInformation::UploaderSocket_Connected()
{
    if (mUploading && Dialog)
        Dialog->SetStatus(QStringLiteral("Connected, beginning upload..."));
}

void WindowDiagnosticInformation::UploaderSocket_SendProgress(qint64 sent, qint64 left)
{
    if (!mUploading || !Dialog)
        return;
    // Negative counts become 0 first; cast directly to an unsigned type, -1 would turn into an
    // enormous number.
    Dialog->SetBytesTransferred(quint64(std::max<qint64>(sent, 0)));
    // The total is rebuilt from both parts: 1048576 sent with 1048576 left gives 2097152, shown as
    // "Sending 1.00 MB of 2.00 MB..." with the bar at 50.
    Dialog->SetTotalBytes(quint64(std::max<qint64>(sent + left, 0)));
    Dialog->SetStatus(
        QStringLiteral("Sending %1 of %2...")
            .arg(SizeText(Dialog->BytesTransferred()), SizeText(Dialog->TotalBytes())));
}

void WindowDiagnosticInformation::UploaderSocket_ReceiveProgress(qint64 received, qint64 total)
{
    if (!mUploading || !Dialog)
        return;
    Dialog->SetBytesTransferred(quint64(std::max<qint64>(received, 0)));
    // A total of 0 or less, as for a reply of unknown length, becomes 0 and makes the bar
    // indeterminate.
    Dialog->SetTotalBytes(quint64(std::max<qint64>(total, 0)));
    Dialog->SetStatus(QStringLiteral("Receiving %1 of %2...")
                          .arg(SizeText(Dialog->BytesTransferred()), SizeText(Dialog->TotalBytes())));
}

void WindowDiagnosticInformation::UploaderSocket_PageReceived(qint64 status)
{
    if (!mUploading)
        return;
    // 200 and 299 pass while 199 and 300 do not, so a redirect that arrives here as the final
    // status counts as a failure.
    if (status < 200 || status > 299) {
        UploadFailed(QStringLiteral("The diagnostics service answered with status %1.").arg(status));
        return;
    }
    // The upload is ended before the message opens, so signals that arrive while it is being read
    // are ignored.
    mUploading = false;
    EndBundle();
    CloseSheet();
    platform::Dialogs().Inform(QStringLiteral("Your diagnostic information has been submitted.  We will contact you "
                                              "with further information at the email address you provided."));
    // Comes last because closing deletes a window made by Present.
    close();
}

}  // namespace lumo::ui::tools
