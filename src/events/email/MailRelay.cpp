#include "events/email/MailRelay.h"

#include "core/notify/MailSendEnd.h"
#include "core/notify/NotificationNames.h"
#include "platform/SecretStore.h"

#include <openssl/evp.h>

#ifndef LUMO_RELAY_SIGNING_CONSTANT
#define LUMO_RELAY_SIGNING_CONSTANT "5d0c7e1a-93b4-4f6e-a2d8-61c0f9b73e25"
#endif

namespace lumo::events::MailRelay {


namespace {
std::string Utf8(const QString& text) { return text.toStdString(); }
}  // namespace

nlohmann::ordered_json ToJSON(const MailAttachment& attachment)
{
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["encoding"] = Utf8(attachment.encoding);
    item["data"] = attachment.data.toBase64().toStdString();
    item["name"] = Utf8(attachment.name);
    item["type"] = Utf8(attachment.mimeType);
    return item;
}

nlohmann::ordered_json ToJSON(const MailMessage& message)
{
    nlohmann::ordered_json attachments = nlohmann::ordered_json::array();
    for (const MailAttachment& attachment : message.attachments)
        attachments.push_back(ToJSON(attachment));
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["attachments"] = attachments;
    item["bcc"] = Utf8(message.BccText());
    item["bodyhtml"] = Utf8(message.htmlBody);
    item["bodyplain"] = Utf8(message.plainBody);
    item["cc"] = Utf8(message.CcText());
    item["from"] = Utf8(message.from);
    item["subject"] = Utf8(message.subject);
    item["to"] = Utf8(message.ToText());
    return item;
}

QString Sha256Hex(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toUpper());
}

QString SigningConstantKey() { return QStringLiteral("LumoMail Signing Constant"); }

QString SigningConstant()
{
    auto& secrets = platform::Secrets();
    if (auto stored = secrets.Read(SigningConstantKey()); stored && !stored->isEmpty())
        return *stored;
    const QString builtIn = QStringLiteral(LUMO_RELAY_SIGNING_CONSTANT);
    secrets.Write(SigningConstantKey(), builtIn);
    return builtIn;
}

core::FormFields CreateHTTPFormData(const MailMessage& message)
{
    const QByteArray json = QByteArray::fromStdString(ToJSON(message).dump());
    const QString hash = Sha256Hex(json);
    const QString signature = Sha256Hex((hash + SigningConstant()).toUtf8());
    return {{QStringLiteral("message"), QString::fromLatin1(json.toBase64())},
            {QStringLiteral("hash"), hash},
            {QStringLiteral("signature"), signature}};
}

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
