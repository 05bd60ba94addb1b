/*
 * Runs the password prompt as a sheet and passes the typed text to a MeterPasswordCheck. Confirm
 * creates the window, waits in RunSheet until it closes and then disposes of it. OKAction switches
 * the working state on and starts the check; the outcome callback switches it off and is the one
 * place that accepts the dialog. Any other end cancels the check.
 */
#include "ui/controls/WindowEnterPassword.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "meters/Meter.h"
#include "platform/DialogService.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/MeterPasswordCheck.h"
#include "ui/controls/OKCancelControl.h"

#include <QProgressBar>
#include <QRegularExpressionValidator>

namespace lumo::ui::controls {

using namespace CrossPlatformControls;

// The argument is ignored: the text is the same for every language passed.
QString WindowEnterPassword::MessagePasswordRequired(const QString&)
{
    return QStringLiteral("To make this change you must enter your meter's password. "
                          "The factory default password of Vantrel meters is 0.");
}

WindowEnterPassword::WindowEnterPassword(QWidget* parent, const std::shared_ptr<meters::Meter>& meter)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new CrossPlatformLabel(MessagePasswordRequired(), this)),
      TextFieldPassword(new CrossPlatformTextField(this)),
      CheckBoxShowPassword(new CrossPlatformCheckBox(QStringLiteral("Show Password"), this)),
      OKCancelControl1(new OKCancelControl(this)),
      Spinner(new QProgressBar(this)),
      mCheck(std::make_shared<MeterPasswordCheck>(meter))
{
    setWindowTitle(QStringLiteral("Enter Password"));
    setFixedSize(474, 170);
    Label1->setWordWrap(true);
    Label1->setGeometry(20, 14, 410, 38);
    TextFieldPassword->setGeometry(20, 64, 402, 22);
    TextFieldPassword->setEchoMode(QLineEdit::Password);
    TextFieldPassword->setPlaceholderText(QStringLiteral("Password"));
    TextFieldPassword->setAccessibleName(QStringLiteral("Password"));
    TextFieldPassword->setMaxLength(8);
    // Together with the length limit this admits digits only, at most eight; an empty field also
    // passes the validator.
    TextFieldPassword->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), TextFieldPassword));
    CheckBoxShowPassword->setGeometry(20, 98, 230, 20);
    OKCancelControl1->setGeometry(262, 116, 212, 54);
    OKCancelControl1->SetActionButtonText(QStringLiteral("OK"));
    OKCancelControl1->SetCancelButtonText(QStringLiteral("Cancel"));
    Spinner->setGeometry(20, 134, 16, 16);
    app::help::HelpButton(this, QStringLiteral("info_meter_pwd"), {440, 14, 20, 20}, true);
    Spinner->setRange(0, 0);  // busy indicator
    Spinner->setTextVisible(false);
    Spinner->setAccessibleName(QStringLiteral("Checking the password"));
    // Hidden explicitly, or it would appear together with the dialog and Working() would report a
    // check that nobody started.
    Spinner->hide();

    connect(OKCancelControl1, &OKCancelControl::OKAction, this, &WindowEnterPassword::OKAction);
    connect(OKCancelControl1, &OKCancelControl::CancelAction, this, &WindowEnterPassword::CancelAction);
    connect(CheckBoxShowPassword, &CrossPlatformCheckBox::Action, this, [this] {
        TextFieldPassword->setEchoMode(CheckBoxShowPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    });
    // An outcome can arrive when the window is already destroyed; the pointer then reads null and
    // the outcome is dropped.
    QPointer<WindowEnterPassword> window(this);
    mCheck->OnOutcome = [window](MeterPasswordCheck::Outcome outcome) {
        if (!window)
            return;
        // Comes before the outcome is looked at, so that after a failure or a busy meter the field
        // and OK can be used for another try.
        window->SetWorking(false);
        switch (outcome) {
        case MeterPasswordCheck::Outcome::Accepted:
            window->accept();
            break;
        case MeterPasswordCheck::Outcome::CommunicationFailed: {
            platform::MessageRequest request;
            request.message = QStringLiteral("Vantrel Lumo is not able to communicate with your meter.\n"
                                             "Please make sure you are getting good meter reads in your "
                                             "Vantrel Lumo before making a meter setting.");
            request.icon = platform::DialogIcon::Caution;
            request.parent = window.data();
            platform::Dialogs().ShowMessage(request);
            break;
        }
        case MeterPasswordCheck::Outcome::Busy:
            break;
        }
    };
}

bool WindowEnterPassword::Working() const
{
    // Reads the spinner's own hidden flag; isVisible would also be false whenever the dialog
    // itself is not on screen.
    return Spinner && !Spinner->isHidden();
}

// Cancel is left enabled, so that a running check can be abandoned.
void WindowEnterPassword::SetWorking(bool working)
{
    Spinner->setVisible(working);
    OKCancelControl1->SetActionButtonEnabled(!working);
    TextFieldPassword->setEnabled(!working);
}

void WindowEnterPassword::OKAction()
{
    // Goes before Check: if the outcome came during that call, the reverse order would leave the
    // window in its working state.
    SetWorking(true);
    mCheck->Check(TextFieldPassword->Text());
}

void WindowEnterPassword::CancelAction()
{
    // The check is cancelled while the sheet is still open, before reject lets Confirm continue.
    mCheck->Cancel();
    reject();
}

void WindowEnterPassword::Confirm(QWidget* window, const std::shared_ptr<meters::Meter>& meter)
{
    // Only -1 stands for no password; 0 is a real one and skips the prompt.
    if (!meter || meter->Password() != -1)
        return;
    QWidget* top = window ? window->window() : nullptr;
    auto* prompt = new WindowEnterPassword(top, meter);
    platform::Dialogs().RunSheet(prompt);
    // Closed any other way than by a verified password (Escape, the window system): as Cancel.
    if (prompt->result() != QDialog::Accepted)
        prompt->mCheck->Cancel();
    prompt->hide();
    // Deletion is left to the event loop, so prompt stays valid to the end of this function.
    prompt->deleteLater();
}

}  // namespace lumo::ui::controls
