#pragma once

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationReceiver.h"
#include "support/SpawnedProgram.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

namespace lumo::events {
class DataTrigger;
class DataTriggerAction;
class SMTPSettings;
}

namespace lumo::test {

class LocalHttpServer;

// A local SMTP server (Python's aiosmtpd) on 127.0.0.1: "plain", "starttls" or "tls" (TLS from
// the first byte), with AUTH when a user is given. Every accepted message is parsed back by
// Python's e-mail parser; Messages() gives them in arrival order. Recipients at
// refused.example are refused; a message to drop@gone.example loses the connection.
class LocalSmtpServer {
public:
    explicit LocalSmtpServer(const QString& mode, const QString& user = {}, const QString& password = {});
    ~LocalSmtpServer();
    int Port() const { return mPort; }
    // The certificate the server presents, for the client's CA file.
    static QString CaFile();
    QList<QJsonObject> Messages() const;

private:
    QTemporaryDir mFolder;
    SpawnedProgram mProcess; // started with a thread ThreadSanitizer keeps checking
    int mPort = 0;
};

// SMTP settings for a local server (sender "lumo@sender.example", no LumoMail relay), stored as
// the program's shared mailer.
std::shared_ptr<events::SMTPSettings> UseLocalSmtpServer(int port, qint64 connectionType, const QString& user = {},
                                                         const QString& password = {},
                                                         const QString& host = QStringLiteral("127.0.0.1"));

// Starts `relay` answering every post to the LumoMail relay's path with `status`; the address of
// that path, for EmailSupport::SetRelayAddress.
QString StartRelayAnswering(LocalHttpServer& relay, int status);

// A port of 127.0.0.1 on which nothing listens (one that a listener was given and let go); 0 when
// none could be had.
int ClosedLocalPort();

// Makes `trigger` the one named `name` that a single reading of `meterNumber` over 200 V in
// "Voltage 1" fires, with one e-mail action to "owner@to.example": that action, for the test to
// set further. Not stored.
std::shared_ptr<events::DataTriggerAction> MakeOverVoltageMailTrigger(events::DataTrigger& trigger, const QString& name,
                                                                      qint64 meterNumber);

// Records the notifications of the given names, with their data.
class NotificationRecorder final : public core::NotificationReceiver {
public:
    explicit NotificationRecorder(const QStringList& names);
    ~NotificationRecorder() override;
    void Notify(const core::Notification& notification) override;
    QStringList names;
    QList<QVariantList> data;
    qsizetype Count(const QString& name) const { return names.count(name); }
    QList<QVariantList> DataOf(const QString& name) const;
};

}  // namespace lumo::test
