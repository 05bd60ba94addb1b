#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace lumo::platform {

// Where the program keeps its secrets (meter passwords, cloud keys, the SMTP password, upload
// keys). Databases, preferences, logs and exports hold only the key under which a secret is
// stored here, never the secret itself. Safe to call from any thread.
class SecretStore {
public:
    virtual ~SecretStore();

    // False, with `error` set, when the store refused.
    virtual bool Write(const QString& key, const QString& secret, QString* error = nullptr) = 0;
    // Nothing when there is no such secret or the store could not be read.
    virtual std::optional<QString> Read(const QString& key, QString* error = nullptr) = 0;
    // True when the secret is gone afterwards (also when there was none).
    virtual bool Remove(const QString& key, QString* error = nullptr) = 0;
};

// Secrets held in memory only: for tests and for a session without a system keychain.
class MemorySecretStore final : public SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override;
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override;
    bool Remove(const QString& key, QString* error = nullptr) override;

private:
    std::mutex mMutex;
    QHash<QString, QString> mSecrets;
};

// The system keychain (on Linux the Secret Service), under the service name `service`.
// Each call waits for the keychain's answer on the calling thread.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Vantrel Lumo"));

    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override;
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override;
    bool Remove(const QString& key, QString* error = nullptr) override;

private:
    QString mService;
};

// The store the program installed at start-up; tests install a MemorySecretStore.
SecretStore& Secrets();
void InstallSecretStore(std::shared_ptr<SecretStore> store);

}  // namespace lumo::platform
