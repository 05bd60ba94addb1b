#pragma once

#include "core/tasks/WorkStop.h"
#include "events/email/MailMessage.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lumo::events {

// Where and how one SMTP transfer connects: a snapshot of the settings, so that the transfer
// never touches the shared settings object from its worker thread.
struct SmtpServer {
    QString host;
    qint64 port = 0;
    qint64 connectionType = -1;  // SMTPSettings::ConnectionType
    bool secure = false;
    qint64 mode = 0;  // 0 STARTTLS, 1 SSL/TLS
    QString username;
    QString password;
    qint64 timeoutSeconds = 30;
};

// The outcome of one transfer, in the terms of "Notification_EmailSupport_SendEnd".
struct SmtpResult {
    enum Kind { Success, Error, ServerError, Timeout };
    Kind kind = Success;
    qint64 code = 0;  // Error: the transfer error number; ServerError: the SMTP reply code
    QString text;     // Error: the message; ServerError: the server's reply text
};

namespace SmtpTransfer {

// The server's replies as a transfer reads them: the last reply, the last refusal (a reply whose
// code is 400 or above) and whether the server accepted the login (235). A line "250-..."
// continues a reply, "250 ..." ends it. Only incoming lines are taken: outgoing ones carry the
// credentials.
class SmtpReplies final {
public:
    // Takes incoming bytes: one or more lines, each ended by CR LF.
    void Take(const QByteArray& lines);
    const QStringList& LastReply() const { return mLastReply; }
    const QStringList& Refusal() const { return mRefusal; }
    bool LoggedIn() const { return mLoggedIn; }
    // The refusal's lines without their codes, joined by blanks.
    QString RefusalText() const;

private:
    QStringList mLastReply;
    QStringList mRefusal;
    bool mReplyComplete = true;
    bool mLoggedIn = false;
};

// True for one plain address "local@domain" without blanks, control characters, commas or
// angle brackets.
bool IsValidAddress(const QString& address);
// True for a comma-separated list of at least one address, each valid as above once the blanks
// around it are removed; empty entries (a trailing comma) are passed over. The one check of a
// recipient field, wherever the user types one.
bool IsValidRecipientList(const QString& list);
// Why a recipient field fails that check ("The recipient address "x" is not a valid e-mail
// address."); empty when it passes.
QString RecipientListProblem(const QString& list);
// True for "localhost" and the loopback addresses.
bool IsLoopback(const QString& host);
// A header value with line breaks removed, encoded as RFC 2047 UTF-8 words when not ASCII.
QByteArray EncodedHeader(const QString& value);

// Sends the message with libcurl on the calling thread (a worker thread): TLS 1.2 at least and
// the peer verified against the program's CA file; SSL/TLS from the first byte or STARTTLS as the
// server settings ask; the user name and password never leave in clear text for a host other
// than loopback. `stop` ends the transfer early (an Error result).
SmtpResult Send(const SmtpServer& server, const MailMessage& message,
                const core::WorkStop& stop = core::WorkStop::Never());
// Checks a server without sending mail: greeting, TLS as for Send and the login with the user
// name and password given (a success only when the server accepted it), then NOOP. Worker thread.
SmtpResult Verify(const SmtpServer& server, const core::WorkStop& stop = core::WorkStop::Never());

}  // namespace SmtpTransfer

}  // namespace lumo::events
