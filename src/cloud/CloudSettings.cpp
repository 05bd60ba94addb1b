#include "cloud/CloudSettings.h"

#include "core/http/CURLConnection.h"
#include "meters/NimboMeter.h"
#include "platform/SecretStore.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "protocol/CommandNimbo.h"

#include <QRegularExpression>

namespace lumo::cloud {

QString CloudSettings::GatewayApiHost()
{
    const QString host = meters::NimboMeter::DefaultServer().trimmed();
    return host.isEmpty() ? protocol::CommandNimboV3::DefaultGatewayApiHost() : host;
}

QString CloudSettings::CertificateAuthorityFile()
{
    return preferences::NativePreferenceKeys::CertificateAuthorityFile.Get(preferences::NativeStore());
}

QString CloudSettings::AccessPassword()
{
    const auto stored = platform::Secrets().Read(QString::fromLatin1(AccessPasswordSecretKey));
    return stored && !stored->isEmpty() ? *stored : QString::fromLatin1(DefaultAccessPassword);
}

bool CloudSettings::SetAccessPassword(const QString& password, QString* error)
{
    static const QRegularExpression eightDigits(QStringLiteral("^[0-9]{8}$"));
    if (!eightDigits.match(password).hasMatch()) {
        if (error)
            *error = QStringLiteral("The access password must be eight digits.");
        return false;
    }
    return platform::Secrets().Write(QString::fromLatin1(AccessPasswordSecretKey), password, error);
}

void CloudSettings::Apply()
{
    protocol::CommandNimboV3::SetGatewayApiHost(GatewayApiHost());
    core::CURLConnection::SetCertificateAuthorityFile(CertificateAuthorityFile());
}

}  // namespace lumo::cloud
