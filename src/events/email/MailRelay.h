#pragma once

#include "core/http/CURLConnection.h"
#include "events/email/MailMessage.h"

#include <QString>
#include <QVariantList>

namespace lumo::events::MailRelay {

// The message as the relay reads it, one JSON object: attachments (an array of objects of
// encoding, data, name and type), bcc, bodyhtml, bodyplain, cc, from, subject, to, in this order,
// every text as the JSON library writes it, without blanks. It is made a piece at a time as it is
// read: each attachment's data goes into Base64 from where the message holds its bytes (shared,
// not copied), so that neither the Base64 nor the text is ever held whole.
core::BodySourcePtr ToJSON(const MailMessage& message);

// The three form fields of a relay request, in this order: "message" (the JSON's UTF-8 bytes in
// Base64, made as the request goes out), "hash" (their SHA-256 in upper-case hex, read once through
// the JSON here) and "signature" (SHA-256 of the hash followed by the signing constant). Not on the
// window's thread: it reads the signing constant from the keychain.
core::FormParts CreateHTTPFormData(const MailMessage& message);

// The relay's signing constant: kept in the secret store, where the build's default is put on
// first use.
QString SigningConstant();
QString SigningConstantKey();

// The data of "Notification_EmailSupport_SendEnd" for a relay reply.
QVariantList ReplyResult(qint64 status, const QString& body);

// Upper-case hex SHA-256 of the bytes.
QString Sha256Hex(const QByteArray& bytes);

}  // namespace lumo::events::MailRelay
