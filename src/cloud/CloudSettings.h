#pragma once

#include <QString>

namespace lumo::cloud {

// The settings of the cloud client, each with the value the program once had built in:
// - the gateway API host: the XML preference "DefaultNimboServer" (NimboMeter::DefaultServer);
// - the CA bundle HTTPS peers are verified against: the native setting "CertificateAuthorityFile"
//   (empty: the system's);
// - the gateway's access password for relay commands: a secret in the secret store under
//   "Nimbo Access Password", "61835247" until one is stored;
// - the WattVision host: the native setting "WattVisionHost".
class CloudSettings final {
public:
    static constexpr const char* DefaultAccessPassword = "61835247";
    static constexpr const char* AccessPasswordSecretKey = "Nimbo Access Password";

    static QString GatewayApiHost();
    static QString CertificateAuthorityFile();
    // Any thread.
    static QString AccessPassword();
    // False, with `error` set, when the secret store refused or the text is not eight digits.
    static bool SetAccessPassword(const QString& password, QString* error = nullptr);
    // Hands the gateway host to the cloud read encoders and the CA bundle to the HTTP client;
    // run at start-up once the preferences are open, and after either setting changes.
    static void Apply();
};

}  // namespace lumo::cloud
