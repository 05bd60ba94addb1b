#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <functional>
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

// The keychain library is not made for jobs started from several threads at once (two at a time,
// one from a worker, left the program waiting for ever at start-up). Every job of the program
// runs on this one thread, one after another; the caller waits for its answer. Before the thread
// exists (no application object) or after it stopped, jobs run on the calling thread.
class KeychainThread {
public:
    static KeychainThread& Get()
    {
        static KeychainThread* instance = new KeychainThread;  // stopped by a post routine, never freed
        return *instance;
    }

    template <typename Result>
    Result Run(const std::function<Result()>& work)
    {
        std::unique_lock lock(mMutex);
        if (!mStarted && QCoreApplication::instance() && !mStopped) {
            mThread = new QThread;
            mThread->setObjectName(QStringLiteral("Keychain"));
            mContext = new QObject;
            mContext->moveToThread(mThread);
            mThread->start();
            mStarted = true;
            qAddPostRoutine(&KeychainThread::Stop);
        }
        const bool here = !mStarted || mStopped || QThread::currentThread() == mThread;
        QObject* context = mContext;
        lock.unlock();
        if (here)
            return work();
        Result result{};
        QMetaObject::invokeMethod(context, [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }

private:
    static void Stop()
    {
        KeychainThread& self = Get();
        std::lock_guard lock(self.mMutex);
        if (!self.mStarted || self.mStopped)
            return;
        self.mStopped = true;
        self.mThread->quit();
        self.mThread->wait();
    }

    std::mutex mMutex;
    QThread* mThread = nullptr;
    QObject* mContext = nullptr;
    bool mStarted = false;
    bool mStopped = false;
};

// Runs a keychain job to its end on the calling thread (the keychain thread).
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
    return KeychainThread::Get().Run<bool>([&] {
        QKeychain::WritePasswordJob job(mService);
        job.setKey(key);
        job.setTextData(secret);
        job.setInsecureFallback(false);
        return RunJob(job, error);
    });
}

std::optional<QString> KeychainSecretStore::Read(const QString& key, QString* error)
{
    return KeychainThread::Get().Run<std::optional<QString>>([&]() -> std::optional<QString> {
        QKeychain::ReadPasswordJob job(mService);
        job.setKey(key);
        job.setInsecureFallback(false);
        if (!RunJob(job, error))
            return std::nullopt;
        return job.textData();
    });
}

bool KeychainSecretStore::Remove(const QString& key, QString* error)
{
    return KeychainThread::Get().Run<bool>([&] {
        QKeychain::DeletePasswordJob job(mService);
        job.setKey(key);
        job.setInsecureFallback(false);
        QString failure;
        if (RunJob(job, &failure) || job.error() == QKeychain::EntryNotFound)
            return true;
        SetError(error, failure);
        return false;
    });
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
