#pragma once

#include "core/http/RequestBody.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace lumo::events {

// One file attached to a message.
struct MailAttachment {
    QString name;                               // file name shown to the recipient
    QString mimeType = QStringLiteral("application/octet-stream");
    QString encoding = QStringLiteral("base64");  // content-encoding name as sent
    QByteArray data;
    // Where the bytes are read as they go out when they are not in `data` (a report's document,
    // spooled on the disk); null: `data`.
    core::BodySourcePtr body;

    // The bytes to send, read a piece at a time.
    core::BodySourcePtr Bytes() const { return body ? body : core::BytesBody(data); }
};

// An e-mail message: sender, recipients, subject, a plain-text and an HTML body (both UTF-8),
// extra header lines and attachments.
struct MailMessage {
    QString from;
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString plainBody;
    QString htmlBody;
    QList<QPair<QString, QString>> headers;
    QList<MailAttachment> attachments;

    // Adds the recipients of a comma-separated list as "To" recipients, each trimmed; commas
    // inside an address are impossible by construction. Empty parts are added too.
    void AddRecipients(const QString& list);
    QString ToText() const { return to.join(QStringLiteral(", ")); }
    QString CcText() const { return cc.join(QStringLiteral(", ")); }
    QString BccText() const { return bcc.join(QStringLiteral(", ")); }
};

}  // namespace lumo::events
