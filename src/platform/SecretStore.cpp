#include "platform/SecretStore.h"

#include "platform/CallEvent.h"
#include "platform/SecretService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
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

}  // namespace

KeychainRoute RouteOfKeychainCall(bool threadStarted, bool threadStopped, bool onKeychainThread, bool jobOpenPastLimit)
{
    if (onKeychainThread)
        return KeychainRoute::Here;
    // Once the program's use of the keychain has ended (StopKeychain, or the application has gone)
    // the keychain cannot answer: a call then gets no answer at once.
    if (threadStopped)
        return KeychainRoute::NoAnswer;
    if (!threadStarted)
        return KeychainRoute::Here;
    return jobOpenPastLimit ? KeychainRoute::NoAnswer : KeychainRoute::KeychainThread;
}

QString NoAnswerError()
{
    return QStringLiteral(
               "The keychain did not answer within %1 seconds; it may be waiting for its password.")
        .arg(kKeychainAnswerLimit.count());
}

namespace {
// The keychain thread's receiver of the calls posted to it (CallEvent). A job waits for the
// keychain's answer in an event loop of its own (RunJob), which delivers the calls posted
// meanwhile too: those wait until the call running has ended, and then run in the order they
// came, so that a call finds every call made before it done.
class KeychainContext final : public QObject {
public:
    bool event(QEvent* event) override
    {
        HandOff::Acquire(event); // before the event is read at all (a no-op but for a CallEvent)
        if (event->type() != CallEvent::Kind())
            return QObject::event(event);
        mWaiting.push_back(static_cast<CallEvent*>(event)->Take());
        if (mRunning)
            return true;
        mRunning = true;
        while (!mWaiting.empty()) {
            const std::function<void()> call = std::move(mWaiting.front());
            mWaiting.pop_front();
            call();
        }
        mRunning = false;
        return true;
    }

private:
    // On the keychain thread only.
    std::deque<std::function<void()>> mWaiting;
    bool mRunning = false;
};

// The keychain library is not made for jobs started from several threads at once (two at a time,
// one from a worker, left the program waiting for ever at start-up). Every job of the program
// runs on this one thread, one after another; the caller waits for its answer, at most
// kKeychainAnswerLimit: then it goes on without one, and while that job is still open later calls
// get the same answer at once. Before the thread exists (no application object) jobs run on the calling
// thread; after it stopped (the end of the program, or the application has gone) every call
// answers at once without one.
class KeychainThread {
public:
    static KeychainThread& Get()
    {
        static KeychainThread* instance = new KeychainThread;  // stopped at the end, never freed
        return *instance;
    }

    // `work` gets copies of everything it needs: it may outlive the caller's wait.
    template <typename Result>
    Result Run(std::function<Result(QString* error)> work, QString* error)
    {
        std::unique_lock lock(mMutex);
        StartOnce();
        const KeychainRoute route = RouteOfKeychainCall(mStarted, mStopped, QThread::currentThread() == mThread,
                                                        mOpenPastLimit);
        QObject* context = mContext;
        lock.unlock();
        if (route == KeychainRoute::Here)
            return work(error);
        if (route == KeychainRoute::NoAnswer) {
            SetError(error, NoAnswerError());
            return Result{};
        }
        struct Answer {
            bool finished = false;
            Result result{};
            QString error;
        };
        auto answer = std::make_shared<Answer>();
        CallEvent::Post(context, [this, answer, work = std::move(work)] {
            QString failure;
            Result result = work(&failure);
            {
                std::lock_guard guard(mMutex);
                answer->result = std::move(result);
                answer->error = failure;
                answer->finished = true;
            }
            mAnswered.notify_all();
            mOpenPastLimit = false;
        });
        lock.lock();
        // A stop ends the wait at once: the program is ending and waits for no further answer.
        mAnswered.wait_for(lock, kKeychainAnswerLimit, [&] { return answer->finished || mStopped; });
        if (!answer->finished) {
            if (!mStopped)
                mOpenPastLimit = true;
            SetError(error, NoAnswerError());
            return Result{};
        }
        if (!answer->error.isEmpty())
            SetError(error, answer->error);
        return answer->result;
    }

    // `work` runs on the keychain thread after the calls posted before it, and nobody waits for
    // it (a job still open past the time limit only delays it). Where no call reaches the
    // keychain any more (its use has ended), `unanswered` runs at once in its place.
    void RunLater(std::function<void()> work, const std::function<void()>& unanswered)
    {
        std::unique_lock lock(mMutex);
        StartOnce();
        const KeychainRoute route = RouteOfKeychainCall(mStarted, mStopped, QThread::currentThread() == mThread, false);
        QObject* context = mContext;
        lock.unlock();
        if (route == KeychainRoute::Here)
            work();
        else if (route == KeychainRoute::NoAnswer)
            unanswered();
        else
            CallEvent::Post(context, std::move(work));
    }

    void Stop()
    {
        for (;;) {
            QThread* thread = nullptr;
            {
                std::lock_guard lock(mMutex);
                if (mStopped)
                    return;
                thread = mThread;
            }
            // The thread's event loops end first, the one of a job still waiting for its answer
            // among them: that job ends unanswered (RunJob), and its caller has that answer.
            if (thread) {
                thread->quit();
                thread->wait(QDeadlineTimer(1000));
            }
            std::lock_guard lock(mMutex);
            if (mThread == thread) {  // else the first call started it meanwhile: that one too
                mStopped = true;
                break;
            }
        }
        // Then every call still waiting (a job queued behind, never to run) returns without one.
        mAnswered.notify_all();
    }

private:
    static void StopAtTheEnd() { Get().Stop(); }

    // Under mMutex: the thread, made at the first call once the application object exists.
    void StartOnce()
    {
        if (mStarted || !QCoreApplication::instance() || mStopped)
            return;
        mThread = new QThread;
        mThread->setObjectName(QStringLiteral("Keychain"));
        mContext = new KeychainContext;
        mContext->moveToThread(mThread);
        mThread->start();
        mStarted = true;
        qAddPostRoutine(&KeychainThread::StopAtTheEnd);
    }

    std::mutex mMutex;  // guards the fields below and every open answer
    std::condition_variable mAnswered;
    QThread* mThread = nullptr;
    QObject* mContext = nullptr;
    bool mStarted = false;
    bool mStopped = false;
    std::atomic<bool> mOpenPastLimit{false};
};

// Runs a keychain job to its end on the calling thread (the keychain thread).
bool RunJob(QKeychain::Job& job, QString* error)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    job.setAutoDelete(false);
    job.start();
    if (!finished)
        loop.exec();
    // The loop also ends when the thread stops with the job still open (the program ends): that
    // is no answer, never a success with nothing in it (an empty secret).
    if (!finished) {
        SetError(error, NoAnswerError());
        return false;
    }
    if (job.error() == QKeychain::NoError)
        return true;
    SetError(error, KeychainFailureWords(int(job.error()), job.errorString()));
    return false;
}
}  // namespace

QString KeychainLockedError()
{
    return QStringLiteral(
        "The keychain is locked: it was not unlocked (its password prompt was dismissed or could "
        "not be shown).");
}

QString KeychainFailureWords(int errorKind, const QString& text)
{
    // The Secret Service's own answers that the library passes on as "other".
    static const std::pair<const char*, const char*> kServiceAnswers[] = {
        {"/collection/", "The keychain has no collection to keep passwords in: no login keyring exists, or it "
                         "is not unlocked."},
        {"org.freedesktop.secrets was not provided", "No keychain runs in this session (no Secret Service)."},
        {"ServiceUnknown", "No keychain runs in this session (no Secret Service)."},
        {"IsLocked", "The keychain is locked."},
        {"is locked", "The keychain is locked."},
        {"NoReply", "The keychain did not answer."},
        {"Dismissed", "The keychain was not unlocked: its prompt was dismissed."},
    };
    switch (QKeychain::Error(errorKind)) {
    case QKeychain::NoError:
        return {};
    case QKeychain::EntryNotFound:
        return QStringLiteral("The keychain holds no such entry.");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("The keychain could not remove the entry.");
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("The keychain was not unlocked: the request was declined.");
    case QKeychain::AccessDenied:
        return QStringLiteral("The keychain refused access.");
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("No keychain runs in this session (no Secret Service).");
    case QKeychain::NotImplemented:
        return QStringLiteral("The keychain cannot do this on this system.");
    case QKeychain::OtherError:
        break;
    }
    for (const auto& [said, words] : kServiceAnswers)
        if (text.contains(QLatin1String(said), Qt::CaseInsensitive))
            return QString::fromUtf8(words);
    return text.trimmed().isEmpty() ? QStringLiteral("The keychain failed and gave no reason.")
                                    : QStringLiteral("The keychain failed: ") + text.trimmed();
}

SecretStore::~SecretStore() = default;

bool SecretStore::HeldInMemory(const QString&)
{
    return false;
}

bool SecretStore::TellsLockedFromAbsent()
{
    return true;
}

bool KeepSecret(SecretStore& store, const QString& key, const std::optional<QString>& secret, QString* error)
{
    if (!secret)
        return store.Remove(key, error);
    QString unread;
    if (store.Read(key, &unread) == secret && unread.isEmpty())
        return true;
    return store.Write(key, *secret, error);
}

void SecretStore::KeepLater(const QString& key, const std::optional<QString>& secret, Answer answer)
{
    QString error;
    const bool done = KeepSecret(*this, key, secret, &error);
    if (answer)
        answer(done, error);
}

bool MemorySecretStore::Refused(QString* error)
{
    if (mRefusal.isEmpty())
        return false;
    SetError(error, mRefusal);
    return true;
}

void MemorySecretStore::Refuse(const QString& reason)
{
    std::lock_guard lock(mMutex);
    mRefusal = reason;
}

bool MemorySecretStore::Write(const QString& key, const QString& secret, QString* error)
{
    std::lock_guard lock(mMutex);
    if (Refused(error))
        return false;
    mSecrets.insert(key, secret);
    return true;
}

std::optional<QString> MemorySecretStore::Read(const QString& key, QString* error)
{
    std::lock_guard lock(mMutex);
    if (Refused(error))
        return std::nullopt;
    const auto found = mSecrets.constFind(key);
    if (found == mSecrets.constEnd())
        return std::nullopt;
    return *found;
}

bool MemorySecretStore::Remove(const QString& key, QString* error)
{
    std::lock_guard lock(mMutex);
    if (Refused(error))
        return false;
    mSecrets.remove(key);
    return true;
}

KeychainSecretStore::KeychainSecretStore(QString service) : mService(std::move(service)) {}

bool KeychainSecretStore::Write(const QString& key, const QString& secret, QString* error)
{
    return KeychainThread::Get().Run<bool>(
        [service = mService, key, secret](QString* failure) {
            QKeychain::WritePasswordJob job(service);
            job.setKey(key);
            job.setTextData(secret);
            job.setInsecureFallback(false);
            QString reason;
            if (RunJob(job, &reason))
                return true;
            // Refused as a locked keychain refuses it: told as the read of a locked entry is.
            const bool refused =
                job.error() == QKeychain::AccessDenied || job.error() == QKeychain::OtherError;
            SetError(failure, refused && SecretService::WritesGoIntoALockedCollection() ? KeychainLockedError() : reason);
            return false;
        },
        error);
}

std::optional<QString> KeychainSecretStore::Read(const QString& key, QString* error)
{
    return KeychainThread::Get().Run<std::optional<QString>>(
        [service = mService, key](QString* failure) -> std::optional<QString> {
            QKeychain::ReadPasswordJob job(service);
            job.setKey(key);
            job.setInsecureFallback(false);
            QString reason;
            if (RunJob(job, &reason))
                return job.textData();
            // No such entry is an answer, not a failure: the caller goes on without the secret. An
            // entry the keychain holds locked away is a failure to read it: nothing may take its
            // place.
            if (job.error() != QKeychain::EntryNotFound)
                SetError(failure, reason);
            else if (SecretService::HeldLocked(service, key))
                SetError(failure, KeychainLockedError());
            return std::nullopt;
        },
        error);
}

bool KeychainSecretStore::Remove(const QString& key, QString* error)
{
    return KeychainThread::Get().Run<bool>(
        [service = mService, key](QString* failure) {
            QKeychain::DeletePasswordJob job(service);
            job.setKey(key);
            job.setInsecureFallback(false);
            QString reason;
            // A secret that was not there is gone too; one the keychain holds locked away stays,
            // though the keychain library answers it as removed.
            if (RunJob(job, &reason) || job.error() == QKeychain::EntryNotFound) {
                if (!SecretService::HeldLocked(service, key))
                    return true;
                reason = KeychainLockedError();
            }
            SetError(failure, reason);
            return false;
        },
        error);
}

bool KeychainSecretStore::TellsLockedFromAbsent()
{
    return KeychainThread::Get().Run<bool>(
        [service = mService](QString*) { return SecretService::LockedKeys(service, QString()).has_value(); }, nullptr);
}

void KeychainSecretStore::KeepLater(const QString& key, const std::optional<QString>& secret, Answer answer)
{
    KeychainThread::Get().RunLater(
        [service = mService, key, secret, answer] {
            // On the keychain's thread its calls run here, one after another.
            KeychainSecretStore here(service);
            QString failure;
            const bool done = KeepSecret(here, key, secret, &failure);
            if (answer)
                answer(done, failure);
        },
        [answer] {
            if (answer)
                answer(false, NoAnswerError());
        });
}

RetryingSecretStore::RetryingSecretStore(std::shared_ptr<SecretStore> inner) : mInner(std::move(inner)) {}

bool RetryingSecretStore::Write(const QString& key, const QString& secret, QString* error)
{
    // The pending entry is set before the store is asked, so that a read meanwhile sees it.
    {
        std::lock_guard lock(mMutex);
        mPending.insert(key, secret);
    }
    if (!mInner->Write(key, secret, error))
        return false;
    Settle(key, secret);
    return true;
}

std::optional<QString> RetryingSecretStore::Read(const QString& key, QString* error)
{
    {
        std::lock_guard lock(mMutex);
        if (const auto found = mPending.constFind(key); found != mPending.constEnd())
            return *found;
    }
    return mInner->Read(key, error);
}

bool RetryingSecretStore::Remove(const QString& key, QString* error)
{
    {
        std::lock_guard lock(mMutex);
        mPending.insert(key, std::nullopt);
    }
    if (!mInner->Remove(key, error))
        return false;
    Settle(key, std::nullopt);
    return true;
}

void RetryingSecretStore::KeepLater(const QString& key, const std::optional<QString>& secret, Answer answer)
{
    {
        std::lock_guard lock(mMutex);
        mPending.insert(key, secret);
    }
    // The store's answer may come after this store is gone (the program's end).
    mInner->KeepLater(key, secret, [self = weak_from_this(), key, secret, answer = std::move(answer)](
                                       bool done, const QString& error) {
        if (const auto store = self.lock(); store && done)
            store->Settle(key, secret);
        if (answer)
            answer(done, error);
    });
}

void RetryingSecretStore::Settle(const QString& key, const std::optional<QString>& done)
{
    std::lock_guard lock(mMutex);
    if (const auto found = mPending.constFind(key); found != mPending.constEnd() && *found == done)
        mPending.erase(found);
}

bool RetryingSecretStore::TellsLockedFromAbsent()
{
    return mInner->TellsLockedFromAbsent();
}

bool RetryingSecretStore::HeldInMemory(const QString& key)
{
    std::lock_guard lock(mMutex);
    return mPending.contains(key);
}

int RetryingSecretStore::RetryPending()
{
    std::lock_guard retry(mRetryMutex);
    QHash<QString, std::optional<QString>> pending;
    {
        std::lock_guard lock(mMutex);
        pending = mPending;
    }
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        const bool done = it->has_value() ? mInner->Write(it.key(), **it) : mInner->Remove(it.key());
        if (!done)
            break;  // the store still refuses: the rest waits for the next pass
        Settle(it.key(), *it);  // a newer write of the same key meanwhile stays held
    }
    return PendingCount();
}

int RetryingSecretStore::PendingCount() const
{
    std::lock_guard lock(mMutex);
    return int(mPending.size());
}

void StopKeychain()
{
    KeychainThread::Get().Stop();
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
