/*
 * Gives e-mail tests a local SMTP server, stored settings that point at it, a trigger that mails
 * on over-voltage and a recorder of notifications. The server runs as a child process: it prints
 * its port at start, presents a certificate made by openssl and leaves each message as a JSON file
 * in a folder that is read back on request. One certificate is shared across the process, so the
 * server and the CA file given to a client match. Start the server before storing settings,
 * because they need its port.
 */
#include "EmailTestSupport.h"

#include "events/DataTrigger.h"
#include "events/DataTriggerCriteria.h"
#include "events/actions/DataTriggerAction.h"
#include "events/email/EmailSupport.h"
#include "events/email/SMTPSettings.h"
#include "support/LocalHttpServer.h"
#include "support/SavedMeters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>

#include <memory>
#include <stdexcept>

namespace lumo::test {

namespace {
struct Certificate {
    QTemporaryDir folder;
    QString cert;
    QString key;
    Certificate()
    {
        cert = folder.filePath(QStringLiteral("cert.pem"));
        key = folder.filePath(QStringLiteral("key.pem"));
        SpawnedProgram openssl(QStringLiteral("openssl"),
                               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                                QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                                QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        // With its input closed, openssl cannot sit waiting for an answer. A timeout and a
        // non-zero exit both end in the exception, so no half-made pair is used.
        openssl.CloseInput();
        if (!openssl.WaitForExit(60000) || openssl.ExitCode() != 0)
            throw std::runtime_error("openssl could not make a test certificate");
    }
};
// Made again once its folder has gone: each test's temporary folder is removed as the test ends,
// and a run of several tests in one process would otherwise hand the next one missing files.
Certificate& TheCertificate()
{
    static std::unique_ptr<Certificate> certificate;
    // Both files are checked because a server needs the pair. If making a new one throws, the old
    // pointer stays and the next call tries again.
    if (!certificate || !QFile::exists(certificate->cert) || !QFile::exists(certificate->key))
        certificate = std::make_unique<Certificate>();
    return *certificate;
}

QStringList SmtpServerArguments(const QString& folder, const QString& mode, const QString& user,
                                const QString& password)
{
    QStringList arguments{QString::fromUtf8(LUMO_SOURCE_DIR) +
                              QStringLiteral("/tests/events/email/smtp_test_server.py"),
                          QStringLiteral("--mode"),
                          mode,
                          QStringLiteral("--folder"),
                          folder,
                          QStringLiteral("--cert"),
                          TheCertificate().cert,
                          QStringLiteral("--key"),
                          TheCertificate().key};
    // Without a user neither option is passed, and a password given alone is ignored.
    if (!user.isEmpty())
        arguments << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
    return arguments;
}
} // namespace

// Its errors go to the test's own, where a failure to start shows why.
LocalSmtpServer::LocalSmtpServer(const QString& mode, const QString& user, const QString& password)
    : mProcess(QStringLiteral("/usr/bin/python3"), SmtpServerArguments(mFolder.path(), mode, user, password),
               SpawnedProgram::Errors::Forwarded)
{
    // The folder is declared before the process in the class, so its path is ready when the
    // arguments are built, and it outlives the process at destruction.
    if (!mProcess.Started())
        throw std::runtime_error("the SMTP test server did not start");
    QByteArray line;
    // Output may arrive in pieces, so it is gathered until a newline shows the line is whole. A
    // server that exits early ends the wait too, and the check below then throws.
    WaitUntil([&] {
        line += mProcess.ReadAvailable();
        return line.contains('\n') || !mProcess.Running();
    });
    if (!line.contains('\n'))
        throw std::runtime_error("the SMTP test server gave no port");
    // The port is the second word of the line: "x 40125" gives 40125. A line of one word gives 0.
    mPort = line.trimmed().split(' ').value(1).toInt();
}

LocalSmtpServer::~LocalSmtpServer()
{
    // It ends at the end of its input.
    mProcess.CloseInput();
    // Up to five seconds for a normal end, then it is terminated and given two more, so a stuck
    // server cannot hold up the test run.
    if (!mProcess.WaitForExit(5000)) {
        mProcess.Terminate();
        mProcess.WaitForExit(2000);
    }
}

// Being self-signed, the certificate is its own authority, so the same file serves as the CA file.
QString LocalSmtpServer::CaFile() { return TheCertificate().cert; }

QList<QJsonObject> LocalSmtpServer::Messages() const
{
    QList<QJsonObject> messages;
    const QDir folder(mFolder.path());
    // Sorting by file name gives the order of the result. The folder is read anew at each call; a
    // file that cannot be opened is skipped, while one without a valid JSON object still counts,
    // as an empty object.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            messages << QJsonDocument::fromJson(file.readAll()).object();
    }
    return messages;
}

NotificationRecorder::NotificationRecorder(const QStringList& wanted)
{
    for (const QString& name : wanted)
        core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, name);
}

NotificationRecorder::~NotificationRecorder()
{
    // Must happen before the object goes, or the centre would keep a pointer to a destroyed
    // receiver.
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

void NotificationRecorder::Notify(const core::Notification& notification)
{
    // The two lists grow together, so index i in both is the same notification. One without data
    // adds an empty list to keep them in step.
    names << notification.Name();
    data << (notification.Data() ? *notification.Data() : QVariantList());
}

QList<QVariantList> NotificationRecorder::DataOf(const QString& name) const
{
    // With names A, B, A, asking for A gives entries 0 and 2 of the data, in order of arrival.
    QList<QVariantList> found;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i) == name)
            found << data.at(i);
    return found;
}

std::shared_ptr<events::SMTPSettings> UseLocalSmtpServer(int port, qint64 connectionType, const QString& user,
                                                         const QString& password, const QString& host)
{
    // As the e-mail page does: the stored settings are edited, so their row stays the one that a
    // later read of the stored settings (after each send) finds.
    const auto stored = events::EmailSupport::Mailer();
    auto settings = stored ? std::make_shared<events::SMTPSettings>(*stored) : std::make_shared<events::SMTPSettings>();
    settings->Server = host;
    settings->SetDefaultPort(port);
    settings->SetConnectionType(connectionType);
    // Assigned even when empty, so credentials in the stored settings do not carry over into a
    // test without AUTH.
    settings->Username = user;
    settings->Password = password;
    settings->FromAddress = QStringLiteral("lumo@sender.example");
    settings->AllowLumoMail = false;
    events::EmailSupport::SetMailer(settings);
    // The row is written on the write lane: stored before the test goes on.
    WaitForSavedRows();
    return settings;
}

std::shared_ptr<events::DataTriggerAction> MakeOverVoltageMailTrigger(events::DataTrigger& trigger, const QString& name,
                                                                      qint64 meterNumber)
{
    trigger.Name = name;
    trigger.MeterNumber = meterNumber;
    trigger.NumberOfReads = 1;
    auto rule = std::make_shared<events::DataTriggerCriteria>();
    rule->Key = QStringLiteral("Voltage 1");
    // The comparison is strict: 200 does not fire, 200.1 does. The rule is added to whatever
    // criteria the trigger already has, so pass a fresh one.
    rule->Operator = events::DataTriggerCriteria::IsGreaterThan;
    rule->Value = 200;
    trigger.Criteria.push_back(rule);
    auto mail = std::make_shared<events::DataTriggerAction>(meterNumber);
    mail->SetToAddress(QStringLiteral("owner@to.example"));
    trigger.AppendAction(mail);
    return mail;
}

QString StartRelayAnswering(LocalHttpServer& relay, int status)
{
    // The status is captured by value because the handler runs after this function has returned.
    // The route is in place before the server starts.
    relay.Server().Post("/email/v0/mailer.php", [status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
    });
    relay.Start();
    return relay.BaseUrl() + QStringLiteral("/email/v0/mailer.php");
}

int ClosedLocalPort()
{
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. The number is read before
    // the probe is destroyed, which closes it.
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

}  // namespace lumo::test
