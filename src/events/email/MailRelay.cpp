/*
 * Builds the signed form that carries a message to the mail relay, and turns the relay's reply
 * into the values of a send's end. CreateHTTPFormData has ToJSON chain the message into one body
 * source, hashes that body, then hashes the resulting text together with the signing constant. A
 * body that cannot be read ends this with an exception, before any form exists. ReplyResult needs
 * only the reply's status and text.
 */
#include "events/email/MailRelay.h"

#include "core/notify/MailSendEnd.h"
#include "core/notify/NotificationNames.h"
#include "core/util/RuntimeException.h"
#include "platform/SecretStore.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>
#include <utility>
#include <vector>

#ifndef LUMO_RELAY_SIGNING_CONSTANT
#define LUMO_RELAY_SIGNING_CONSTANT "5d0c7e1a-93b4-4f6e-a2d8-61c0f9b73e25"
#endif

namespace lumo::events::MailRelay {

namespace {

// A text as the JSON library writes it: quoted, with its escapes.
QByteArray JSONText(const QString& text)
{
    return QByteArray::fromStdString(nlohmann::ordered_json(text.toStdString()).dump());
}

// `"key":value`.
QByteArray Member(const char* key, const QString& value)
{
    return JSONText(QLatin1String(key)) + ':' + JSONText(value);
}

QString HexOf(const unsigned char* digest, unsigned int length)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toUpper());
}

// Upper-case hex SHA-256 of a body's bytes, read a piece at a time.
QString Sha256Hex(const core::BodySource& body)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    QString failure;
    if (!core::ReadEachPiece(
            body, 64 * 1024,
            [&context](QByteArrayView piece) {
                return EVP_DigestUpdate(context.get(), piece.data(), size_t(piece.size())) == 1;
            },
            &failure))
        throw core::RuntimeException(QStringLiteral("The message could not be read: ") + failure);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return HexOf(digest, length);
}

} // namespace

// Each attachment adds two pieces, the text before its data and the data itself, and the closing
// text adds one: two attachments give five pieces. The member order is part of the hashed bytes,
// so changing it changes hash and signature.
core::BodySourcePtr ToJSON(const MailMessage& message)
{
    std::vector<core::BodySourcePtr> pieces;
    QByteArray text = "{" + JSONText(QStringLiteral("attachments")) + ":[";
    for (qsizetype i = 0; i < message.attachments.size(); ++i) {
        const MailAttachment& attachment = message.attachments.at(i);
        if (i > 0)
            text += ',';
        text +=
            '{' + Member("encoding", attachment.encoding) + ',' + JSONText(QStringLiteral("data")) + ":\"";
        // The piece ends inside the open quote of "data"; emptying `text` keeps these bytes from
        // being sent again in the next piece.
        pieces.push_back(core::BytesBody(std::exchange(text, QByteArray())));
        // Base64 needs no escape in a JSON text.
        pieces.push_back(core::Base64Body(attachment.Bytes()));
        text += "\"," + Member("name", attachment.name) + ',' + Member("type", attachment.mimeType) + '}';
    }
    text += "]," + Member("bcc", message.BccText()) + ',' + Member("bodyhtml", message.htmlBody) + ',' +
            Member("bodyplain", message.plainBody) + ',' + Member("cc", message.CcText()) + ',' +
            Member("from", message.from) + ',' + Member("subject", message.subject) + ',' +
            Member("to", message.ToText()) + '}';
    pieces.push_back(core::BytesBody(text));
    return core::JoinedBody(std::move(pieces));
}

QString Sha256Hex(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    return HexOf(digest, length);
}

QString SigningConstantKey() { return QStringLiteral("LumoMail Signing Constant"); }

QString SigningConstant()
{
    auto& secrets = platform::Secrets();
    // An empty stored value counts as missing, so the built-in one replaces it.
    if (auto stored = secrets.Read(SigningConstantKey()); stored && !stored->isEmpty())
        return *stored;
    const QString builtIn = QStringLiteral(LUMO_RELAY_SIGNING_CONSTANT);
    secrets.Write(SigningConstantKey(), builtIn);
    return builtIn;
}

core::FormParts CreateHTTPFormData(const MailMessage& message)
{
    const core::BodySourcePtr json = ToJSON(message);
    const QString hash = Sha256Hex(*json);
    // The signature covers the hash as upper-case hex text, not the raw digest; lower-case digits
    // would give another signature.
    const QString signature = Sha256Hex((hash + SigningConstant()).toUtf8());
    // Base64 is applied only for transport: the hash is that of the JSON before encoding.
    return {{QStringLiteral("message"), {}, core::Base64Body(json)},
            {QStringLiteral("hash"), hash, nullptr},
            {QStringLiteral("signature"), signature, nullptr}};
}

// Success needs both status 100 or 200 and an empty body. Status 200 with "Quota\r\nfull" is an
// Error telling "Quotafull", since line ends are removed without a blank; status 500 with no body
// tells "HTTP status 500".
QVariantList ReplyResult(qint64 status, const QString& body)
{
    if ((status == 100 || status == 200) && body.isEmpty())
        return core::MailSendEndValues(core::MailSendEnd::Success);
    if (!body.isEmpty()) {
        QString text = body;
        text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        return core::MailSendEndValues(core::MailSendEnd::Error, {text});
    }
    return core::MailSendEndValues(core::MailSendEnd::Error, {QStringLiteral("HTTP status ") + QString::number(status)});
}

}  // namespace lumo::events::MailRelay
