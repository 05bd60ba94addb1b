#include "platform/SecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace lumo::platform {

namespace {
std::mutex gInstalledMutex;
std::shared_ptr<SecretStore> gInstalled;

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Runs a keychain job to its end on the calling thread.
bool RunJob(QKeychain::Job& job, QString* error)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
    if (job.error() == QKeychain::NoError)
        return true;
    SetError(error, job.errorString());
    return false;
}
}  // namespace

SecretStore::~SecretStore() = default;

bool MemorySecretStore::Write(const QString& key, const QString& secret, QString*)
{
    std::lock_guard lock(mMutex);
    mSecrets.insert(key, secret);
    return true;
}

std::optional<QString> MemorySecretStore::Read(const QString& key, QString*)
{
    std::lock_guard lock(mMutex);
    const auto found = mSecrets.constFind(key);
    if (found == mSecrets.constEnd())
        return std::nullopt;
    return *found;
}

bool MemorySecretStore::Remove(const QString& key, QString*)
{
    std::lock_guard lock(mMutex);
    mSecrets.remove(key);
    return true;
}

KeychainSecretStore::KeychainSecretStore(QString service) : mService(std::move(service)) {}

bool KeychainSecretStore::Write(const QString& key, const QString& secret, QString* error)
{
    QKeychain::WritePasswordJob job(mService);
    job.setKey(key);
    job.setTextData(secret);
    job.setInsecureFallback(false);
    return RunJob(job, error);
}

std::optional<QString> KeychainSecretStore::Read(const QString& key, QString* error)
{
    QKeychain::ReadPasswordJob job(mService);
    job.setKey(key);
    job.setInsecureFallback(false);
    if (!RunJob(job, error))
        return std::nullopt;
    return job.textData();
}

bool KeychainSecretStore::Remove(const QString& key, QString* error)
{
    QKeychain::DeletePasswordJob job(mService);
    job.setKey(key);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return true;
    SetError(error, job.errorString());
    return false;
}

SecretStore& Secrets()
{
    std::lock_guard lock(gInstalledMutex);
    if (!gInstalled)
        gInstalled = std::make_shared<MemorySecretStore>();
    return *gInstalled;
}

void InstallSecretStore(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(gInstalledMutex);
    gInstalled = std::move(store);
}

}  // namespace lumo::platform
