/*
 * Sends a mail over SMTP with libcurl, or logs in without sending to check the settings. Send and
 * Verify share one path: Connection creates and configures the handle or gives a reason to refuse,
 * and Perform runs the transfer, blocking until it ends, and turns the outcome into an SmtpResult.
 * Meanwhile the trace callback feeds the server's lines to SmtpReplies, which supplies the refusal
 * text and whether a login took place. Addresses are checked before a connection is opened, since
 * they go into commands and headers unencoded. Lists, feeds and the reply collector are handed to
 * libcurl as pointers, so they must stay alive while Perform runs.
 */
#include "events/email/SmtpTransfer.h"

#include "core/http/CURLConnection.h"
#include "core/http/CurlBodyFeed.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace lumo::events::SmtpTransfer {

namespace {

int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    // fromRawData wraps libcurl's buffer without copying, and the buffer is valid during this call
    // alone; Take converts the bytes to strings of its own before it returns.
    if (type == CURLINFO_HEADER_IN)
        static_cast<SmtpReplies*>(user)->Take(QByteArray::fromRawData(data, qsizetype(size)));
    return 0;  // outgoing data (which carries the credentials) is never kept
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl abort the transfer, so a cancelled send leaves
    // curl_easy_perform with an error code.
    return static_cast<const core::WorkStop*>(user)->IsCancelled() ? 1 : 0;
}

// The body of a command's reply (NOOP's "250 OK"): the replies are read from the protocol trace
// above, and without a body callback libcurl writes it to standard output.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

QByteArray Angle(const QString& address) { return "<" + address.toUtf8() + ">"; }

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
// Frees the whole list from its head, so a unique_ptr must hold the head and not a later node.
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Returns the list's head; a null list starts a new one. libcurl copies the text, so a temporary
// may be passed.
curl_slist* Append(curl_slist* list, const QByteArray& line) { return curl_slist_append(list, line.constData()); }


// Server, TLS (1.2 at least, peer verified), time limit and login of a transfer. A result when the
// login would travel in clear text to a host other than loopback.
std::optional<SmtpResult> SetUpConnection(CURL* handle, const SmtpServer& server, const QByteArray& user,
                                          const QByteArray& password)
{
    const bool credentials = !server.username.isEmpty();
    if (!server.secure && credentials && !IsLoopback(server.host))
        return SmtpResult{SmtpResult::Error, 0,
                          QStringLiteral("Encryption is off: the password for %1 would travel in clear text. Choose an "
                                         "encryption setting in the e-mail settings.")
                              .arg(server.host)};
    // Connection type 1 starts TLS with the connection in either mode; the others only in SSL/TLS mode.
    const bool implicitTls = server.secure && (server.mode == 1 || server.connectionType == 1);
    const QByteArray url = (implicitTls ? "smtps://" : "smtp://") + server.host.toUtf8() + ":" +
                           QByteArray::number(server.port);
    // libcurl copies string options, so the local byte arrays here may end with the function.
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // CURLUSESSL_ALL fails the transfer when TLS cannot be had; CURLUSESSL_TRY goes on without it,
    // which is why the login check above comes first.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, long(server.secure ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host connected to.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = core::CURLConnection::CertificateAuthorityFile().toUtf8();
    // With no file named, libcurl keeps its own default certificate store.
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    // Covers the whole transfer, connecting and sending together, so a large attachment on a slow
    // line counts against it; 0 would mean no limit.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, long(server.timeoutSeconds));
    // Keeps libcurl from using signals for its time limits, which would disturb a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Without a user name no login is attempted, as suits an open local relay.
    if (credentials) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }
    return std::nullopt;
}

// A curl handle set up for the server (with the login it keeps alive), or the reason it cannot be.
struct Connection {
    // Callers must look at `refused` before they use `curl`: the handle is null if libcurl could
    // not create it. When `refused` is empty, the handle exists and is configured.
    explicit Connection(const SmtpServer& server)
        : curl(curl_easy_init()), user(server.username.toUtf8()), password(server.password.toUtf8())
    {
        if (!curl)
            refused = SmtpResult{SmtpResult::Error, CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))};
        else
            refused = SetUpConnection(curl.get(), server, user, password);
    }
    std::unique_ptr<CURL, CurlDeleter> curl;
    QByteArray user;
    QByteArray password;
    std::optional<SmtpResult> refused;
};

// Runs the prepared transfer and words its outcome.
SmtpResult Perform(CURL* handle, const SmtpServer& server, const core::WorkStop& stop, SmtpReplies& replies)
{
    const QString hostPort = server.host + QLatin1Char(':') + QString::number(server.port);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &Debug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &replies);
    // libcurl calls the debug callback in verbose mode only; without this, SmtpReplies would stay
    // empty and Verify would see no login.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    // Progress reporting is off by default, and then the callback that notices a cancellation
    // would not run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<core::WorkStop*>(&stop));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
    // Zeroed, so that an empty text afterwards shows that libcurl wrote no details and the general
    // wording for the code is needed.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode result = curl_easy_perform(handle);
    long reply = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply);
    if (result == CURLE_OK)
        return {SmtpResult::Success, 0, {}};
    // The text carries host and port here, not a sentence.
    if (result == CURLE_OPERATION_TIMEDOUT)
        return {SmtpResult::Timeout, 0, hostPort};
    // Comes before the test of the reply code, since a server that refuses STARTTLS also leaves a
    // code of 400 or more. The -1 marks an outcome without a server code.
    if (result == CURLE_USE_SSL_FAILED)
        return {SmtpResult::ServerError, -1, QStringLiteral("A secure connection could not be established.")};
    // The server's own words tell more than libcurl's: "535 5.7.8 Bad login" gives code 535 and
    // the text "5.7.8 Bad login".
    if (reply >= 400 && !replies.Refusal().isEmpty())
        return {SmtpResult::ServerError, qint64(reply), replies.RefusalText()};
    QString text = QString::fromUtf8(errorBuffer);
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(result));
    return {SmtpResult::Error, qint64(result), text};
}

}  // namespace

// Collects reply lines across calls, as a reply of several lines may arrive in parts. "250-SIZE"
// leaves the reply open and returns early; a following "250 HELP" closes it and the code is
// judged.
void SmtpReplies::Take(const QByteArray& lines)
{
    // Emptied at the start of the next reply and not at the end of the last, so an unfinished
    // reply keeps its earlier lines.
    if (mReplyComplete)
        mLastReply.clear();
    for (const QString& line : QString::fromUtf8(lines).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        mLastReply << line;
        // "250-..." continues a reply, "250 ..." ends it.
        mReplyComplete = line.size() < 4 || line.at(3) != QLatin1Char('-');
    }
    if (!mReplyComplete || mLastReply.isEmpty())
        return;
    // The first line's code counts for the whole reply. Text that is no number gives 0 and changes
    // nothing.
    const int code = mLastReply.first().left(3).toInt();
    // A later refusal replaces an earlier one; a later success does not clear it.
    if (code >= 400)
        mRefusal = mLastReply;
    // 235 is SMTP's reply to a successful authentication.
    if (code == 235)
        mLoggedIn = true;
}

QString SmtpReplies::RefusalText() const
{
    QStringList text;
    // Drops the three digits and the separator of each line: "550-No such" and "550 user" become
    // "No such user".
    for (const QString& line : mRefusal)
        text << (line.size() >= 4 ? line.mid(4) : line);
    return text.join(QLatin1Char(' ')).trimmed();
}

// Accepts one "@" with text on both sides. The dot is optional, so "root@localhost" passes.
// Blanks, commas, brackets and quotes fail, as they could end the address or begin another one in
// a command or header. Surrounding blanks fail too, so callers trim where they allow them.
bool IsValidAddress(const QString& address)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@,;<>()\\[\\]\"\\\\]+@[^\\s@,;<>()\\[\\]\"\\\\]+\\.?[^\\s@,;<>()\\[\\]\"\\\\]*$"));
    // The pattern alone is not enough: "\s" misses most control characters, and "$" also matches
    // before a final line feed.
    for (const QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return pattern.match(address).hasMatch();
}

namespace {
QString RefusedRecipient(const QString& address)
{
    return QStringLiteral("The recipient address \"%1\" is not a valid e-mail address.").arg(address);
}
const QString kNoRecipient = QStringLiteral("The message has no recipient.");
} // namespace

QString RecipientListProblem(const QString& list)
{
    bool any = false;
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QString address = part.trimmed();
        if (address.isEmpty())
            continue;
        if (!IsValidAddress(address))
            return RefusedRecipient(address);
        any = true;
    }
    return any ? QString() : kNoRecipient;
}

bool IsValidRecipientList(const QString& list)
{
    return RecipientListProblem(list).isEmpty();
}

bool IsLoopback(const QString& host)
{
    const QString name = host.trimmed().toLower();
    if (name == QStringLiteral("localhost") || name.endsWith(QStringLiteral(".localhost")))
        return true;
    QString literal = name;
    // An IPv6 address may come in brackets, as in "[::1]", which QHostAddress does not parse.
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QHostAddress address(literal);
    return !address.isNull() && address.isLoopback();
}

QByteArray EncodedHeader(const QString& value)
{
    QString flat = value;
    // The pair goes first, so that a line end of two characters leaves one blank and not two.
    // Without line ends a value cannot start a header of its own.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    bool ascii = true;
    // Plain printable ASCII, the empty value included, needs no encoding. A tab or other control
    // character sends the value through the encoder, which turns codes below 0x20 into blanks.
    for (const QChar c : flat)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii)
        return flat.toLatin1();
    // Encoded words of at most 45 bytes of UTF-8 each, never splitting a character.
    QByteArray out;
    QByteArray chunk;
    const auto codes = flat.toUcs4();
    for (const char32_t code : codes) {
        QByteArray bytes = QString::fromUcs4(&code, 1).toUtf8();
        if (code < 0x20)
            bytes = " ";
        // 45 bytes make 60 Base64 characters, and with the 12 around them 72, within the 75 that
        // an encoded word may have. Thirty letters of two bytes are split into 22 (44 bytes) and
        // 8. The blank between the words is dropped by the reader's mail program.
        if (chunk.size() + bytes.size() > 45) {
            out += (out.isEmpty() ? "" : " ") + QByteArray("=?UTF-8?B?") + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        out += (out.isEmpty() ? "" : " ") + QByteArray("=?UTF-8?B?") + chunk.toBase64() + "?=";
    return out;
}

SmtpResult Send(const SmtpServer& server, const MailMessage& message, const core::WorkStop& stop)
{
    if (!IsValidAddress(message.from))
        return {SmtpResult::Error, 0, QStringLiteral("The sender address \"%1\" is not a valid e-mail address.").arg(message.from)};
    QStringList recipients;
    // Bcc addresses join the envelope here but get no header below, so the other recipients do not
    // see them.
    for (const QStringList* list : {&message.to, &message.cc, &message.bcc}) {
        for (const QString& address : *list) {
            if (address.trimmed().isEmpty())
                continue;
            if (!IsValidAddress(address.trimmed()))
                return {SmtpResult::Error, 0, RefusedRecipient(address)};
            recipients << address.trimmed();
        }
    }
    if (recipients.isEmpty())
        return {SmtpResult::Error, 0, kNoRecipient};
    Connection connection(server);
    if (connection.refused)
        return *connection.refused;
    CURL* handle = connection.curl.get();
    const QByteArray from = Angle(message.from);
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.constData());
    std::unique_ptr<curl_slist, ListDeleter> rcpt;
    // Append takes the released list and returns its head, which reset takes back. libcurl does
    // not copy this list.
    for (const QString& address : recipients)
        rcpt.reset(Append(rcpt.release(), Angle(address)));
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, rcpt.get());

    // Headers: addresses were validated above, every other value is flattened to one line.
    auto addressList = [](const QStringList& list) {
        QStringList kept;
        for (const QString& address : list)
            if (!address.trimmed().isEmpty())
                kept << address.trimmed();
        return kept.join(QStringLiteral(", ")).toUtf8();
    };
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto header = [&headers](const QByteArray& line) { headers.reset(Append(headers.release(), line)); };
    header("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    header("From: " + message.from.toUtf8());
    if (!message.to.isEmpty())
        header("To: " + addressList(message.to));
    if (!addressList(message.cc).isEmpty())
        header("Cc: " + addressList(message.cc));
    header("Subject: " + EncodedHeader(message.subject));
    const QString domain = message.from.section(QLatin1Char('@'), 1);
    header("Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + domain.toUtf8() + ">");
    for (const auto& [name, value] : message.headers) {
        static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9-]+$"));
        // A name with other characters, such as a blank or a colon, could break the header block;
        // such a header is left out without an error.
        if (token.match(name).hasMatch())
            header(name.toLatin1() + ": " + EncodedHeader(value));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    // Each attachment's bytes are read from the message as the transfer sends them, not copied
    // into the transfer first: a report's document is held once. Declared before the MIME tree,
    // which reads through them until it is freed.
    std::vector<std::unique_ptr<core::BodyFeed>> feeds;
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(handle));
    // Owned by nobody until curl_mime_subparts attaches it below.
    curl_mime* alternative = curl_mime_init(handle);
    const QByteArray plain = message.plainBody.toUtf8();
    const QByteArray html = message.htmlBody.toUtf8();
    // Plain text comes before HTML because readers of multipart/alternative prefer the last form
    // they can show. curl_mime_data copies both texts.
    curl_mimepart* part = curl_mime_addpart(alternative);
    curl_mime_data(part, plain.constData(), size_t(plain.size()));
    curl_mime_type(part, "text/plain; charset=UTF-8");
    curl_mime_encoder(part, "quoted-printable");
    if (!message.htmlBody.isEmpty()) {
        part = curl_mime_addpart(alternative);
        curl_mime_data(part, html.constData(), size_t(html.size()));
        curl_mime_type(part, "text/html; charset=UTF-8");
        curl_mime_encoder(part, "quoted-printable");
    }
    part = curl_mime_addpart(mime.get());
    curl_mime_subparts(part, alternative);  // the message's MIME tree owns it now
    curl_mime_type(part, "multipart/alternative");
    std::unique_ptr<curl_slist, ListDeleter> inlineHeader(Append(nullptr, "Content-Disposition: inline"));
    // The final 1 hands the list to the part, hence the release: freeing it here as well would
    // free it twice.
    curl_mime_headers(part, inlineHeader.release(), 1);
    for (const MailAttachment& attachment : message.attachments) {
        part = curl_mime_addpart(mime.get());
        // Held by pointer, so that a feed keeps its address when the vector grows; libcurl stores
        // that address in the part.
        feeds.push_back(std::make_unique<core::BodyFeed>(attachment.Bytes()));
        feeds.back()->Open(nullptr); // bytes in memory or in a spool held open: always there
        // The null is the callback that would free the feed: the vector owns it.
        curl_mime_data_cb(part, curl_off_t(feeds.back()->Size()), &core::BodyFeed::Read,
                          &core::BodyFeed::Seek, nullptr, feeds.back().get());
        QString name = attachment.name;
        // The name stands between quotes in a header, so quotes and line ends are taken out:
        // a"b.pdf becomes ab.pdf.
        name.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('"'));
        curl_mime_filename(part, name.toUtf8().constData());
        QString type = attachment.mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : attachment.mimeType;
        type.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        curl_mime_type(part, type.toLatin1().constData());
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);

    SmtpReplies replies;
    return Perform(handle, server, stop, replies);
}

// Goes through the same Connection as Send, so the check has the same TLS rules and the same
// refusal of a clear-text login.
SmtpResult Verify(const SmtpServer& server, const core::WorkStop& stop)
{
    Connection connection(server);
    if (connection.refused)
        return *connection.refused;
    CURL* handle = connection.curl.get();
    // No sender, no recipient, no upload: after the greeting, TLS and the login curl sends this
    // one command and ends the session.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "NOOP");
    SmtpReplies replies;
    SmtpResult result = Perform(handle, server, stop, replies);
    // NOOP can succeed without a login, so success alone does not prove the password. With a user
    // name given, a 235 reply must have been seen as well.
    if (result.kind == SmtpResult::Success && !server.username.isEmpty() && !replies.LoggedIn())
        return {SmtpResult::ServerError, -1, QStringLiteral("The server offered no login for the user name given.")};
    return result;
}

}  // namespace lumo::events::SmtpTransfer
