#pragma once

#include "events/email/MailMessage.h"
#include "events/email/SmtpTransfer.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace lumo::events {

class SMTPSettings;

// The one way the program sends e-mail: through the LumoMail relay while the user allows it and
// the monthly allowance lasts, otherwise through the user's own SMTP server. SendEmail returns at
// once on any thread; every message that passes the readiness test is logged in table SMTPLog,
// and its own outcome arrives on the main thread as "Notification_EmailSupport_SendEnd" (after
// "Notification_EmailSupport_SendBegin"). A send never opens a window: a readiness failure and a
// low relay allowance are told through the installed reporter.
namespace EmailSupport {

// Five-argument form: builds the message (UTF-8 bodies, the HTML body escaped) and sends it.
// `flag` is true for text messages; sending does not depend on it. False when the readiness test
// refused the message (nothing is sent, logged or posted).
bool SendEmail(const QString& to, const QString& subject, const QString& body,
               const QList<MailAttachment>* attachments = nullptr, bool flag = false);
// Sends a prepared message.
bool SendEmail(MailMessage message, bool flag = false);
// What became of one message: empty once the server or the relay took it, else why not (the
// server's, the relay's or the system's reason, in words a user reads). Main thread.
using SendOutcome = std::function<void(const QString& failure)>;
// SendEmail without attachments (an e-mail and a text message alike) that also tells `outcome`
// what became of this message, exactly once, unless it returns false (the readiness test refused
// it).
bool SendEmailAndTell(const QString& to, const QString& subject, const QString& body, SendOutcome outcome);

// The HTML body of a message text: user text escaped, line ends as "<br>", the hard-space marker
// (code 3) as "&nbsp;". The plain body: CR LF line ends, the marker as a blank.
QString HtmlBody(const QString& body);
QString PlainBody(const QString& body);

// The readiness test: empty when a message could be sent now, else the message for the user.
QString ReadinessProblem();
bool ReadyToSend();

// What became of a save of the settings (SetMailer): `failure` the engine's reason when the row
// was refused; `passwordNotStored` why the keychain did not store the password (its refusal, or
// platform::NoAnswerError() when it did not answer in time). Both empty once all is stored.
struct MailerSaveOutcome {
    QString failure;
    QString passwordNotStored;
};

// The shared settings object (loaded from row 1 of table SMTPSettings on first use; null when
// there is none). Assigning makes the object the shared one at once and stores it: its password
// in the keychain (platform::KeepSecretsTold, at most the keychain's time limit), its row on the
// application database's write lane, after the writes handed in before (the calling thread waits
// for neither); null drops it. Main thread. Once both have answered, the outcome goes to `done` on
// the main thread; without `done`, a refused row and a password not stored are told through the
// installed reporter (the password in platform::SecretNotStoredRequest's words).
std::shared_ptr<SMTPSettings> Mailer();
void SetMailer(std::shared_ptr<SMTPSettings> settings);
void SetMailer(std::shared_ptr<SMTPSettings> settings, std::function<void(const MailerSaveOutcome& outcome)> done);
// A copy of the shared settings as they are now (null when there are none), taken under the lock
// that the senders (spending the relay allowance) and the row's save (its first row Id) hold while
// they change the shared object: what a window shows or edits, and what a check reads, on any
// thread.
std::shared_ptr<SMTPSettings> MailerCopy();
// Moves a password that an older release kept in row 1 of table SMTPSettings to the keychain, and
// saves the row without it (a refusal is told through the installed reporter; the row then keeps
// it until a later start). It is the first load of the shared settings; once they are loaded, it
// returns at once. The start-up calls it beside the window (the keychain may take seconds to
// answer), before the start-up backup copies the file.
void MoveOlderPasswordToKeychain();
// Where and how the settings connect: the snapshot a transfer takes of them.
SmtpServer ServerOf(const SMTPSettings& settings);

// Messages for the user (readiness failures, the low LumoMail warning): installed by the program;
// always called on the main thread. `title` empty for a plain alert.
using UserMessage = std::function<void(const QString& title, const QString& text)>;
void InstallUserMessage(UserMessage reporter);
// The low LumoMail warning (a relay send left exactly 5 messages this month): opens what the
// program installed (a new warning window each time), else tells it as a user message. Main
// thread for the call of `show`; DisplayLumoMailWarning may be called on any thread.
void InstallLumoMailWarning(std::function<void()> show);
void DisplayLumoMailWarning();
// The relay address (GlobalConstants.CloudEmailURL); the relay road is closed while unset.
void SetRelayAddress(const QString& url);
QString RelayAddress();
// How long a relay post may take before its send ends as "Timeout" (30 s; 0 or less: 30 s).
void SetRelayTimeout(int milliseconds);

// Waits for every send in flight to end (at quit). Main thread.
void Shutdown();

}  // namespace EmailSupport

}  // namespace lumo::events
