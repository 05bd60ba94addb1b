#include "ui/tools/diagnostics/FeedbackWindow.h"

#include "core/notify/MailSendEnd.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Application.h"
#include "events/email/EmailSupport.h"
#include "platform/DialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/OKCancelControl.h"

#include <QCloseEvent>
#include <QResizeEvent>

namespace lumo::ui::tools {

using namespace controls::CrossPlatformControls;

namespace {

QString gAddress;

const QString kNotSent = QStringLiteral("Your feedback could not be sent.");
const QString kKept = QStringLiteral("Your text is kept in the Feedback window, so you can send it again later.");

}  // namespace

void FeedbackWindow::SetAddress(const QString& address)
{
    gAddress = address;
}

QString FeedbackWindow::Address()
{
    return gAddress.isEmpty() ? kDefaultAddress : gAddress;
}

FeedbackWindow* FeedbackWindow::Show()
{
    auto* window = new FeedbackWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
    window->feedback->setFocus();
    return window;
}

FeedbackWindow::FeedbackWindow() : controls::WindowMenuWindow(nullptr, 0)
{
    setObjectName(QStringLiteral("FeedbackWindow"));
    setWindowTitle(QStringLiteral("Feedback"));
    setMinimumSize(64, 64);
    auto* body = new QWidget(this);
    setCentralWidget(body);

    CrossPlatformLabel1 = new CrossPlatformLabel(body);
    CrossPlatformLabel1->setWordWrap(true);
    CrossPlatformLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CrossPlatformLabel1->setText(QStringLiteral(
        "We need your help in order to develop a better product. Please send us some feedback about your experience "
        "using the Lumo. Is it useful? Is it intuitive? What would you change? What would you add? Your feedback is "
        "invaluable and will give us a better understanding of what you want and expect from your metering software. "
        "Thanks!"));
    feedback = new CrossPlatformTextArea(body);
    feedback->setObjectName(QStringLiteral("feedback"));
    feedback->setAccessibleName(QStringLiteral("Feedback"));
    feedback->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    feedback->setTabChangesFocus(true);
    QFont font = feedback->font();
    font.setPointSize(13);
    feedback->setFont(font);
    OKCancel = new controls::OKCancelControl(body);
    OKCancel->SetActionButtonText(QStringLiteral("Send"));
    OKCancel->SetCancelButtonText(QStringLiteral("Cancel"));
    OKCancel->SetActionButtonEnabled(false);

    connect(feedback, &CrossPlatformTextArea::TextChange, this, &FeedbackWindow::feedback_TextChange);
    connect(OKCancel, &controls::OKCancelControl::OKAction, this, &FeedbackWindow::OKCancel_OKAction);
    connect(OKCancel, &controls::OKCancelControl::CancelAction, this, &FeedbackWindow::OKCancel_CancelAction);

    // The layout of the design, at 600 x 400: the label widens, the text grows, the buttons keep
    // to the lower right corner.
    auto place = [this, body] {
        const int width = body->width();
        const int height = body->height();
        CrossPlatformLabel1->setGeometry(20, 20, width - 40, 94);
        feedback->setGeometry(20, 126, width - 40, height - 178);
        OKCancel->setGeometry(width - 212, height - 54, 212, 54);
    };
    body->installEventFilter(this);
    resize(600, 400);
    body->resize(600, 400);
    place();
    connect(this, &controls::WindowMenuWindow::Open, this, place);
    mPlace = place;

    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::EmailSupport_SendEnd>(this);
}

FeedbackWindow::~FeedbackWindow()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

bool FeedbackWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize && mPlace)
        mPlace();
    return controls::WindowMenuWindow::eventFilter(watched, event);
}

void FeedbackWindow::feedback_TextChange()
{
    if (!mSending)
        OKCancel->SetActionButtonEnabled(feedback->Text().trimmed().size() > 10);
}

void FeedbackWindow::SetSending(bool sending)
{
    mSending = sending;
    feedback->setReadOnly(sending);
    OKCancel->SetActionButtonText(sending ? QStringLiteral("Sending...") : QStringLiteral("Send"));
    if (sending)
        OKCancel->SetActionButtonEnabled(false);
    else
        feedback_TextChange();
}

void FeedbackWindow::OKCancel_OKAction()
{
    if (mSending)
        return;
    // Mail that cannot go out (settings not usable: the e-mail service has told the user why)
    // keeps the window and its text.
    SetSending(true);
    if (!events::EmailSupport::SendEmail(Address(), QStringLiteral("Lumo Feedback"), feedback->Text(), nullptr,
                                         false)) {
        SetSending(false);
        platform::MessageRequest request;
        request.message = kNotSent;
        request.explanation = kKept;
        request.icon = platform::DialogIcon::Caution;
        request.parent = this;
        platform::Dialogs().ShowMessage(request);
    }
}

void FeedbackWindow::Notify(const core::Notification& notification)
{
    // The outcome of the message this window handed over: the next one while it is sending.
    if (!mSending || !notification.Is<core::Notifications::EmailSupport_SendEnd>())
        return;
    const QVariantList values = notification.Data() ? *notification.Data() : QVariantList();
    SetSending(false);
    if (core::MailSendEndOf(values) == core::MailSendEnd::Success) {
        OKtoClose = true;
        platform::Dialogs().Inform(QStringLiteral("Feedback has been sent. Thank You!"));
        close();
        return;
    }
    QString reason;
    for (qsizetype i = 1; i < values.size(); ++i)
        if (values[i].typeId() == QMetaType::QString && !values[i].toString().isEmpty()) {
            reason = values[i].toString();
            break;
        }
    platform::MessageRequest request;
    request.message = kNotSent;
    request.explanation = reason.isEmpty() ? kKept : reason + QStringLiteral("\n\n") + kKept;
    request.icon = platform::DialogIcon::Caution;
    request.parent = this;
    platform::Dialogs().ShowMessage(request);
}

void FeedbackWindow::OKCancel_CancelAction()
{
    close();
}

bool FeedbackWindow::CheckForClosability()
{
    if (feedback->Text().trimmed().isEmpty())
        return true;
    platform::MessageRequest request;
    request.title = QStringLiteral("Feedback");
    request.message =
        QStringLiteral("Closing this window will lose anything you typed into the feedback field! OK to do that?");
    // No is the default button; Yes stands apart, so neither Return nor Escape loses the text.
    request.actionButton = QStringLiteral("No");
    request.alternateButton = QStringLiteral("Yes");
    request.icon = platform::DialogIcon::Stop;
    request.parent = this;
    return platform::Dialogs().ShowMessage(request) == platform::DialogResult::Alternate;
}

void FeedbackWindow::closeEvent(QCloseEvent* event)
{
    // A quit closes the window without a question, also the closing of the windows before it.
    const bool quitting = ClosingForQuit() || (core::App() && core::App()->ShutdownStarted());
    if (!quitting && !OKtoClose && !CheckForClosability()) {
        event->ignore();
        return;
    }
    controls::WindowMenuWindow::closeEvent(event);
}

}  // namespace lumo::ui::tools
