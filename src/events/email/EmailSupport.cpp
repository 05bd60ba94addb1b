#include "events/email/EmailSupport.h"

#include "core/http/CURLConnection.h"
#include "core/notify/MailSendEnd.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/tasks/StopFlag.h"
#include "events/HistoryManager.h"
#include "events/actions/ActionHooks.h"
#include "events/email/MailRelay.h"
#include "events/email/SMTPLog.h"
#include "events/email/SMTPSettings.h"
#include "events/email/SmtpTransfer.h"
#include "platform/MainThread.h"
#include "platform/SecretOutcome.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <optional>
#include <mutex>

namespace lumo::events::EmailSupport {


namespace {

constexpr int kTimeoutMilliseconds = 30000;
const QChar kHardSpace(3);

struct State {
    // One sender at a time reads the settings and spends the allowance; whatever changes or copies
    // the shared settings object holds it too.
    std::mutex allowanceMutex;
    std::mutex mutex;           // guards the fields below
    std::shared_ptr<SMTPSettings> mailer;
    bool loaded = false;
    UserMessage userMessage;
    std::function<void()> lumoMailWarning;
    QString relayAddress;
};

State& TheState()
{
    static State state;
    return state;
}

core::StopFlag& Cancel()
{
    static core::StopFlag cancel;
    return cancel;
}

QThreadPool& Pool()
{
    static QThreadPool pool;
    return pool;
}

void Tell(const QString& title, const QString& text)
{
    platform::MainThread::Run([title, text] {
        UserMessage reporter;
        {
            std::lock_guard lock(TheState().mutex);
            reporter = TheState().userMessage;
        }
        if (reporter)
            reporter(title, text);
        else
            qWarning().noquote() << "E-mail:" << text;
    });
}

// The keychain refused the e-mail password: it is kept only while the program runs (the secret
// store writes it as soon as the keychain takes it again).
void TellPasswordNotStored(const QString& reason)
{
    const platform::MessageRequest request = platform::SecretNotStoredRequest(reason);
    Tell(request.message, request.explanation);
}

// A notification of the class T with its data (an empty list, not none, without any).
template <class T>
void Post(const QVariantList& data = {})
{
    core::NotificationCenterSingleton::NotificationManager().Post(std::make_shared<T>(data));
}

QString TransferFailureWords(qint64 code);

// Why an SMTP send failed, in words a user reads.
QString SmtpFailureWords(const SmtpResult& result, const SmtpServer& server)
{
    switch (result.kind) {
    case SmtpResult::Success:
        return {};
    case SmtpResult::Error:
        return result.code == 0 ? result.text : TransferFailureWords(result.code);
    case SmtpResult::ServerError:
        return QStringLiteral("the server refused the message (%1 %2)").arg(result.code).arg(result.text.simplified());
    case SmtpResult::Timeout:
        return QStringLiteral("the server %1 did not answer in time").arg(result.text.isEmpty() ? server.host : result.text);
    }
    return {};
}

void PostResult(const SmtpResult& result, const std::shared_ptr<MailMessage>& message)
{
    switch (result.kind) {
    case SmtpResult::Success:
        Post<core::Notifications::EmailSupport_SendEnd>(core::MailSendEndValues(core::MailSendEnd::Success));
        break;
    case SmtpResult::Error:
        qDebug().noquote() << "SMTPError" << result.code << result.text;
        // A message refused before any connection (address, clear-text password) has no transfer
        // error number: its one text is what the activity list shows.
        if (result.code == 0)
            Post<core::Notifications::EmailSupport_SendEnd>(core::MailSendEndValues(core::MailSendEnd::Error, {result.text}));
        else
            Post<core::Notifications::EmailSupport_SendEnd>(
                core::MailSendEndValues(core::MailSendEnd::Error, {QString::number(result.code), result.text}));
        break;
    case SmtpResult::ServerError:
        qDebug().noquote() << QStringLiteral("SMTPServerError %1: %2").arg(result.code).arg(result.text);
        Post<core::Notifications::EmailSupport_SendEnd>(
            core::MailSendEndValues(core::MailSendEnd::ServerError, {QVariant::fromValue(result.code), result.text,
                                                                     QVariant::fromValue(message->subject)}));
        break;
    case SmtpResult::Timeout:
        qDebug() << "Timeout";
        Post<core::Notifications::EmailSupport_SendEnd>(core::MailSendEndValues(core::MailSendEnd::Timeout, {result.text}));
        break;
    }
}

// Writes the object's row in a transaction of its own: empty when it was stored, else the
// engine's reason. Any thread.
QString StoreRow(storage::PersistentDatabase& database, storage::PersistentObjectInterface& object)
{
    storage::ExclusiveAccess access(database, QStringLiteral("EmailSupport.StoreRow"));
    storage::TransactionScope transaction(database, storage::TransactionScope::Kind::Writing);
    database.SavePersistentObject(&object);
    if (database.Error()) {
        const QString failure = database.ErrorMessage();
        transaction.Rollback();
        return failure;
    }
    transaction.Commit();
    return database.Error() ? database.ErrorMessage() : QString();
}

// The settings' row is written beside the calling thread: a copy of `settings` as they are now
// (the caller holds the allowance lock where the object is shared) goes to the application
// database's write lane, after whatever was handed in before. A first save's row Id goes to
// `settings`, and a later copy made before it came takes it there too, so the row is written once.
// `done` comes on the main thread with the engine's reason when it was refused, else empty; without
// `done` a refusal is told through the installed reporter.
void SaveSettings(const std::shared_ptr<SMTPSettings>& settings,
                  std::function<void(const QString& failure)> done = {})
{
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!database || !settings) {
        // No database to keep a row in: nothing was refused.
        if (done)
            storage::StorageWorkers::PostToMain([done] { done(QString()); });
        return;
    }
    auto copy = std::make_shared<SMTPSettings>(*settings);
    storage::StorageWorkers::RunInOrder(
        database->WriteLane(), [database, settings, copy, done = std::move(done)] {
            if (copy->PersistentObjectInterface_Id() == 0) {
                std::lock_guard allowance(TheState().allowanceMutex);
                copy->SetPersistentObjectInterface_Id(settings->PersistentObjectInterface_Id());
            }
            const QString failure = StoreRow(*database, *copy);
            if (failure.isEmpty()) {
                std::lock_guard allowance(TheState().allowanceMutex);
                if (settings->PersistentObjectInterface_Id() == 0)
                    settings->SetPersistentObjectInterface_Id(copy->PersistentObjectInterface_Id());
            } else {
                qWarning().noquote() << "The e-mail settings could not be saved:" << failure;
            }
            storage::StorageWorkers::PostToMain([failure, done] {
                if (done)
                    done(failure);
                else if (!failure.isEmpty())
                    Tell(QStringLiteral("The e-mail settings could not be saved"), failure);
            });
        });
}

// The log row of a message set out to send, written on the write lane as SaveSettings writes.
void SaveLog(const SMTPLog& log)
{
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!database)
        return;
    auto copy = std::make_shared<SMTPLog>(log);
    storage::StorageWorkers::RunInOrder(database->WriteLane(), [database, copy] {
        if (const QString failure = StoreRow(*database, *copy); !failure.isEmpty())
            qWarning().noquote() << "The e-mail log could not be written:" << failure;
    });
}

std::atomic<int>& RelayTimeout()
{
    static std::atomic<int> milliseconds{kTimeoutMilliseconds};
    return milliseconds;
}

// True for a transfer failure before the request could reach the relay: no name, no route, no
// connection, no TLS session (a certificate the program does not trust included).
bool NeverReachedTheRelay(qint64 code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// Why a transfer failed, in words a user reads.
QString TransferFailureWords(qint64 code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("the server's name did not resolve (no such name is known)");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("the proxy's name did not resolve (no such name is known)");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("the server refused the connection (nothing answers at its address and port)");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("the server did not answer in time");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QStringLiteral("the server's certificate is not trusted");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("no secure connection could be made with the server");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("the server refused the user name or password");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("the connection to the server broke off");
    default:
        return QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    }
}

// An answer of the relay service that is not a sent mail, in words a user reads.
QString RelayAnswerWords(qint64 status, const QString& body)
{
    static const std::pair<qint64, const char*> kPhrases[] = {
        {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
        {413, "Payload Too Large"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    };
    QString text;
    if (status == 100 || status == 200) {
        text = QStringLiteral("the LumoMail service refused the message");
    } else {
        text = QStringLiteral("the LumoMail service answered ") + QString::number(status);
        for (const auto& [code, phrase] : kPhrases)
            if (code == status)
                text += QStringLiteral(" (") + QLatin1String(phrase) + QLatin1Char(')');
    }
    const QString said = body.simplified();
    return said.isEmpty() ? text : text + QStringLiteral(": ") + said;
}

// A mail that did not go leaves that in the history, beside the line of whoever sent it, so that
// the history tells it from one that went. Main thread.
void RecordNotSent(const QString& recipients, const QString& subject, const QString& reason)
{
    HistoryManager::SharedManager().AddTextEvent(
        QStringLiteral("Email to ") + recipients + QStringLiteral(" was not sent: ") + reason,
        QStringLiteral("The message \"") + subject + QStringLiteral("\" did not go: ") + reason + QLatin1Char('.'));
}

// A relay mail whose request never reached the relay did not go: the allowance gets it back, and
// the time of the last relay mail is the one before it (unless another relay mail went since).
void GiveBackRelayMail(const std::optional<QDateTime>& spentAt, const std::optional<QDateTime>& before)
{
    std::lock_guard allowance(TheState().allowanceMutex);
    auto settings = Mailer();
    if (!settings)
        return;
    settings->SetRemainingLumoMails(settings->RemainingLumoMails() + 1);
    if (settings->LastLumoMailDate == spentAt)
        settings->LastLumoMailDate = before;
    SaveSettings(settings);
}

// What a relay send took from the allowance, for a give-back.
struct RelaySpend {
    std::optional<QDateTime> spentAt;
    std::optional<QDateTime> before;
};

// Sends one message by relay: its own connection, its own time-out and its own result, which
// comes within the time-out whatever the network does. Main thread.
void StartRelayPost(const core::FormParts& form, const QString& address, const QString& recipients,
                    const QString& subject, const RelaySpend& spend, const SendOutcome& outcome)
{
    auto* connection = new core::WebConnection(QCoreApplication::instance());
    connection->SetReplyLimit(core::ReplyLimits::kAcknowledgement);
    const int timeout = RelayTimeout();
    // The transfer itself gives up soon after the time-out, so that its worker does not linger.
    connection->SetStallSeconds(qMax<qint64>(1, (timeout + 999) / 1000 + 1));
    auto* timer = new QTimer(connection);
    auto finished = std::make_shared<bool>(false);
    auto finish = [connection, timer, finished, outcome](const QVariantList& data, const QString& failure) {
        if (*finished)
            return;
        *finished = true;
        timer->stop();
        Post<core::Notifications::EmailSupport_SendEnd>(data);
        // Told from the event loop, never inside the transfer's own handler: the one told may
        // open a window.
        if (outcome)
            platform::MainThread::Post([outcome, failure] { outcome(failure); });
        connection->deleteLater();
    };
    QObject::connect(connection, &core::CURLConnection::PageReceived, connection,
                     [finish, finished, recipients, subject](const QString&, qint64 status, const QByteArray& content) {
                         const QVariantList result = MailRelay::ReplyResult(status, QString::fromUtf8(content));
                         QString failure;
                         if (core::MailSendEndOf(result) != core::MailSendEnd::Success)
                             failure = RelayAnswerWords(status, QString::fromUtf8(content));
                         if (!*finished && !failure.isEmpty())
                             RecordNotSent(recipients, subject, failure);
                         finish(result, failure);
                     });
    QObject::connect(connection, &core::CURLConnection::Error, connection,
                     [finish, finished, recipients, subject, spend](qint64 code) {
                         // Given back before the end is told, so that whoever shows the allowance
                         // then sees it.
                         if (!*finished && NeverReachedTheRelay(code))
                             GiveBackRelayMail(spend.spentAt, spend.before);
                         if (!*finished)
                             RecordNotSent(recipients, subject, TransferFailureWords(code));
                         finish(core::MailSendEndValues(core::MailSendEnd::Error, {QVariant::fromValue(code)}), TransferFailureWords(code));
                     });
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, connection, [finish, finished, connection, address, recipients, subject,
                                                           timeout] {
        const QUrl url(address);
        connection->Disconnect();
        const QString failure = QStringLiteral("the LumoMail service did not answer within %1 seconds (it may still "
                                               "deliver the message)")
                                    .arg((timeout + 999) / 1000);
        if (!*finished)
            RecordNotSent(recipients, subject, failure);
        finish(core::MailSendEndValues(core::MailSendEnd::Timeout,
                                       {url.host() + QLatin1Char(':') + QString::number(url.port(443))}),
               failure);
    });
    timer->start(timeout);
    connection->SetFormParts(form);
    connection->Post(address);
}

}  // namespace

QString HtmlBody(const QString& body)
{
    QString text = body.toHtmlEscaped();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    text.replace(kHardSpace, QStringLiteral("&nbsp;"));
    return text;
}

QString PlainBody(const QString& body)
{
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text.replace(kHardSpace, QLatin1Char(' '));
    return text;
}

std::shared_ptr<SMTPSettings> Mailer()
{
    {
        std::lock_guard lock(TheState().mutex);
        if (TheState().loaded)
            return TheState().mailer;
    }
    std::shared_ptr<SMTPSettings> settings;
    if (auto* database = storage::LumoDatabase::GetInstance(true)) {
        if (auto row = database->ReturnSMTPSettings()) {
            row->MoveFirst();
            settings = std::make_shared<SMTPSettings>();
            settings->FromRecordSet(*row);
            // A password kept in the row by an older release moves to the secret store once.
            if (settings->PasswordWasInRow()) {
                QString reason;
                if (settings->StorePassword(&reason)) {
                    // The keychain has it; a row that could not be saved without it still holds
                    // it until a later start saves it again.
                    database->SavePersistentObject(settings.get());
                    if (database->Error())
                        qWarning().noquote()
                            << "The e-mail password stays in the database:" << database->ErrorMessage();
                } else
                    Tell(QStringLiteral("The e-mail password could not be moved to the keychain"),
                         (reason.isEmpty() ? QString() : reason + QStringLiteral("\n\n")) +
                             QStringLiteral("It stays where an older release of Vantrel Lumo kept it, in the meter "
                                            "database, until the keychain accepts it, and so every backup of the "
                                            "database made meanwhile holds it too. Once a keychain is available, "
                                            "the next start moves it there and the next backup holds none."));
            }
        }
    }
    std::lock_guard lock(TheState().mutex);
    if (!TheState().loaded) {
        TheState().mailer = settings;
        TheState().loaded = true;
    }
    return TheState().mailer;
}

std::shared_ptr<SMTPSettings> MailerCopy()
{
    const auto settings = Mailer();
    if (!settings)
        return nullptr;
    std::lock_guard allowance(TheState().allowanceMutex);
    return std::make_shared<SMTPSettings>(*settings);
}

void MoveOlderPasswordToKeychain()
{
    // The move is part of the first load of the shared settings.
    Mailer();
}

SmtpServer ServerOf(const SMTPSettings& settings)
{
    SmtpServer server;
    server.host = settings.Server;
    server.port = settings.DefaultPort();
    server.connectionType = settings.ConnectionType();
    server.secure = settings.Secure();
    server.mode = settings.SmtpMode();
    server.username = settings.Username;
    server.password = settings.Password;
    return server;
}

void SetMailer(std::shared_ptr<SMTPSettings> settings)
{
    SetMailer(std::move(settings), {});
}

void SetMailer(std::shared_ptr<SMTPSettings> settings, std::function<void(const MailerSaveOutcome& outcome)> done)
{
    {
        std::lock_guard lock(TheState().mutex);
        TheState().mailer.reset();
        TheState().loaded = false;
    }
    if (!settings)
        return;
    // The outcome is told once both have answered, on the main thread.
    struct Pending {
        int open = 2;
        MailerSaveOutcome outcome;
        std::function<void(const MailerSaveOutcome&)> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    const auto settle = [pending](bool password, const QString& failure) {
        (password ? pending->outcome.passwordNotStored : pending->outcome.failure) = failure;
        if (--pending->open > 0)
            return;
        if (pending->done) {
            pending->done(pending->outcome);
            return;
        }
        if (!pending->outcome.passwordNotStored.isEmpty())
            TellPasswordNotStored(pending->outcome.passwordNotStored);
        if (!pending->outcome.failure.isEmpty())
            Tell(QStringLiteral("The e-mail settings could not be saved"), pending->outcome.failure);
    };
    // The keychain writes its file to the disk at each change: where the row holds no copy of the
    // password, the save does not wait for it.
    if (settings->RowHoldsNoPassword()) {
        settings->StorePasswordLater([settle](const QString& failure) { settle(true, failure); });
    } else {
        QString reason;
        const bool stored = settings->StorePassword(&reason);
        settle(true, stored ? QString()
                            : reason.isEmpty() ? QStringLiteral("The keychain refused it and gave no reason.")
                                               : reason);
    }
    SaveSettings(settings, [settle](const QString& failure) { settle(false, failure); });
    std::lock_guard lock(TheState().mutex);
    TheState().mailer = std::move(settings);
    TheState().loaded = true;
}

QString ReadinessProblem()
{
    // A copy: a sender on another thread may be spending the allowance meanwhile.
    auto settings = MailerCopy();
    if (!settings) {
        SetMailer(std::make_shared<SMTPSettings>());
        settings = MailerCopy();
    }
    if (!settings)
        return QStringLiteral("Error: Couldn't create SMTP Settings!");
    if (settings->FromAddress.isEmpty() && ActionHooks::ContactAddress().trimmed().isEmpty())
        return QStringLiteral("Error: SMTP From address unspecified!");
    if (settings->AllowLumoMail && settings->RemainingLumoMails() > 0)
        return {};
    if (settings->Server.isEmpty())
        return QStringLiteral("Error: SMTP Server Address undefined!");
    if (settings->DefaultPort() > 0)
        return {};
    return QStringLiteral("Error: SMTP Server Port undefined!");
}

bool ReadyToSend()
{
    const QString problem = ReadinessProblem();
    if (problem.isEmpty())
        return true;
    Tell({}, problem);
    return false;
}

namespace {

bool Send(MailMessage prepared, const SendOutcome& outcome);

MailMessage MessageOf(const QString& to, const QString& subject, const QString& body,
                      const QList<MailAttachment>* attachments)
{
    MailMessage message;
    const auto settings = Mailer();
    message.from = settings && !settings->FromAddress.trimmed().isEmpty() ? settings->FromAddress
                                                                          : ActionHooks::ContactAddress();
    message.AddRecipients(to);
    message.subject = subject;
    message.htmlBody = HtmlBody(body);
    message.plainBody = PlainBody(body);
    if (attachments)
        message.attachments = *attachments;
    return message;
}

// SendEmail's work; `outcome`, when set, hears what became of the message.
bool Send(MailMessage prepared, const SendOutcome& outcome)
{
    if (!ReadyToSend())
        return false;
    // Every road tells the outcome once, on the main thread.
    const auto tell = [outcome](const QString& failure) {
        if (outcome)
            platform::MainThread::Run([outcome, failure] { outcome(failure); });
    };
    auto message = std::make_shared<MailMessage>(std::move(prepared));
    message->from = message->from.trimmed();
    SMTPLog log;
    log.Date = QDateTime::currentDateTime();
    log.Message = message->plainBody;
    SaveLog(log);

    // The shared settings object is read and its allowance spent by one sender at a time: sends
    // come from the main thread (triggers) and from the report worker.
    enum class Road { Relay, Smtp } road = Road::Smtp;
    bool relayEmpty = false;
    bool runningLow = false;
    RelaySpend spend;
    SmtpServer server;
    std::weak_ptr<SMTPSettings> read;
    {
        std::lock_guard allowance(TheState().allowanceMutex);
        auto settings = Mailer();
        if (!settings)
            return false;
        read = settings;
        const std::optional<QDateTime> before = settings->LastLumoMailDate;
        if (settings->AllowLumoMail && settings->SpendLumoMail()) {
            road = Road::Relay;
            spend = RelaySpend{settings->LastLumoMailDate, before};
            runningLow = settings->RemainingLumoMails() == 5;
            SaveSettings(settings);
        } else {
            relayEmpty = settings->AllowLumoMail;
            server = ServerOf(*settings);
        }
    }
    // The start of the send is told after the road is chosen: the low-allowance warning and the
    // empty-allowance notice come first.
    if (road == Road::Relay) {
        const QString address = RelayAddress();
        if (runningLow)
            DisplayLumoMailWarning();
        Post<core::Notifications::EmailSupport_SendBegin>();
        if (address.isEmpty()) {
            platform::MainThread::Run([recipients = message->ToText(), subject = message->subject] {
                RecordNotSent(recipients, subject, QStringLiteral("the LumoMail relay address is not set"));
            });
            tell(QStringLiteral("the LumoMail relay address is not set"));
            Post<core::Notifications::EmailSupport_SendEnd>(
                core::MailSendEndValues(core::MailSendEnd::Error, {QStringLiteral("The LumoMail relay address is not set.")}));
            return true;
        }
        // The form is signed with a constant kept in the keychain, which may keep a caller
        // waiting: never on the window's thread.
        Pool().start([message, address, spend, outcome] {
            // The message's JSON is made as the request goes out, from the message's own bytes.
            const core::FormParts form = MailRelay::CreateHTTPFormData(*message);
            platform::MainThread::Run([form, address, recipients = message->ToText(), subject = message->subject, spend, outcome] {
                StartRelayPost(form, address, recipients, subject, spend, outcome);
            });
        });
        return true;
    }
    if (relayEmpty)
        Post<core::Notifications::EmailSupport_LumoMailEmpty>();
    Post<core::Notifications::EmailSupport_SendBegin>();
    Pool().start([server, message, read, tell] {
        // The one stop of these sends is the program's quit (Shutdown): a send it ended is told as
        // that, not in the mail library's words for a transfer its callback broke off.
        SmtpResult result = Cancel().IsCancelled() ? SmtpResult{SmtpResult::Error, CURLE_ABORTED_BY_CALLBACK, {}}
                                                   : SmtpTransfer::Send(server, *message, Cancel());
        if (result.kind == SmtpResult::Error && result.code == CURLE_ABORTED_BY_CALLBACK && Cancel().IsCancelled())
            result = SmtpResult{SmtpResult::Error, 0, QStringLiteral("Vantrel Lumo was quit before the message went")};
        PostResult(result, message);
        const QString reason = SmtpFailureWords(result, server);
        if (!reason.isEmpty())
            platform::MainThread::Run([recipients = message->ToText(), subject = message->subject, reason] {
                RecordNotSent(recipients, subject, reason);
            });
        tell(reason);
        // The next send reads the stored settings afresh, unless they were set anew meanwhile: those
        // stay, as their row may not be written yet.
        platform::MainThread::Run([read] {
            std::lock_guard lock(TheState().mutex);
            if (!TheState().loaded || TheState().mailer != read.lock())
                return;
            TheState().mailer.reset();
            TheState().loaded = false;
        });
    });
    return true;
}

}  // namespace

bool SendEmail(const QString& to, const QString& subject, const QString& body, const QList<MailAttachment>* attachments,
               bool flag)
{
    Q_UNUSED(flag);
    if (!ReadyToSend())
        return false;
    return Send(MessageOf(to, subject, body, attachments), {});
}

bool SendEmailAndTell(const QString& to, const QString& subject, const QString& body, SendOutcome outcome)
{
    if (!ReadyToSend())
        return false;
    return Send(MessageOf(to, subject, body, nullptr), outcome);
}

bool SendEmail(MailMessage prepared, bool flag)
{
    Q_UNUSED(flag);
    return Send(std::move(prepared), {});
}

void InstallUserMessage(UserMessage reporter)
{
    std::lock_guard lock(TheState().mutex);
    TheState().userMessage = std::move(reporter);
}

void InstallLumoMailWarning(std::function<void()> show)
{
    std::lock_guard lock(TheState().mutex);
    TheState().lumoMailWarning = std::move(show);
}

void DisplayLumoMailWarning()
{
    platform::MainThread::Run([] {
        std::function<void()> show;
        {
            std::lock_guard lock(TheState().mutex);
            show = TheState().lumoMailWarning;
        }
        if (show)
            show();
        else
            Tell(QStringLiteral("LumoMail Warning"),
                 QStringLiteral("You are running low on LumoMail messages. \n\nTo continue delivery of e-mails after "
                                "LumoMail messages run out, consider setting up an SMTP server."));
    });
}

void SetRelayTimeout(int milliseconds)
{
    RelayTimeout() = milliseconds > 0 ? milliseconds : kTimeoutMilliseconds;
}

void SetRelayAddress(const QString& url)
{
    std::lock_guard lock(TheState().mutex);
    TheState().relayAddress = url;
}

QString RelayAddress()
{
    std::lock_guard lock(TheState().mutex);
    return TheState().relayAddress;
}

void Shutdown()
{
    Cancel().Ask();
    Pool().waitForDone();
    Cancel().Clear();
}

}  // namespace lumo::events::EmailSupport
