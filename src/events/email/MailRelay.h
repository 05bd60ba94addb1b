#pragma once

#include "core/http/CURLConnection.h"
#include "events/email/MailMessage.h"

#include <QString>
#include <QVariantList>

#include <nlohmann/json.hpp>

namespace lumo::events::MailRelay {

// The message as the relay reads it: attachments, bcc, bodyhtml, bodyplain, cc, from, subject, to.
nlohmann::ordered_json ToJSON(const MailMessage& message);
nlohmann::ordered_json ToJSON(const MailAttachment& attachment);

// The three form fields of a relay request: "message" (the JSON's UTF-8 bytes in Base64), "hash"
// (their SHA-256 in upper-case hex) and "signature" (SHA-256 of the hash followed by the signing
// constant).
core::FormFields CreateHTTPFormData(const MailMessage& message);

// The relay's signing constant: kept in the secret store, where the build's default is put on
// first use.
QString SigningConstant();
QString SigningConstantKey();

// The data of "Notification_EmailSupport_SendEnd" for a relay reply.
QVariantList ReplyResult(qint64 status, const QString& body);

// Upper-case hex SHA-256 of the bytes.
QString Sha256Hex(const QByteArray& bytes);

}  // namespace lumo::events::MailRelay
