#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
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
    // Nothing when there is no such secret (and `error` untouched), or nothing with `error` set
    // when the store could not be read.
    virtual std::optional<QString> Read(const QString& key, QString* error = nullptr) = 0;
    // True when the secret is gone afterwards (also when there was none).
    virtual bool Remove(const QString& key, QString* error = nullptr) = 0;
    // True when Read answers the secret from memory only: the store has not kept it yet.
    virtual bool HeldInMemory(const QString& key);
    // True when Read tells a locked keychain (a failure, KeychainLockedError) from a secret the store
    // does not hold; false where a locked keychain whose unlock prompt was dismissed, or could not
    // be shown, may answer as if it held none.
    virtual bool TellsLockedFromAbsent();

    // What a call nobody waits for comes to: done, or not with the store's reason.
    using Answer = std::function<void(bool done, const QString& error)>;
    // Has the store keep `secret` under `key` (with nothing: keep none) without waiting for its
    // answer. A secret it already keeps as it is is not written again. A call made after this one,
    // from any thread, finds it done. `answer`, when given, gets the outcome on a thread of the
    // store's; a change still queued when the program's use of the keychain ends (StopKeychain)
    // gets none. This default waits for the store (KeepSecret).
    virtual void KeepLater(const QString& key, const std::optional<QString>& secret, Answer answer = {});
};

// Has `store` keep `secret` under `key` (with nothing: keep none), waiting for it: a secret it
// keeps as it is is not written again, and a removal asks nothing first (removing what the store
// does not hold writes nothing). False, with `error` set, when the store refused.
bool KeepSecret(SecretStore& store, const QString& key, const std::optional<QString>& secret,
                QString* error = nullptr);

// Secrets held in memory only, for tests. It answers as the system keychain does: a missing entry
// is no error, and while Refuse holds a reason (a keychain that is not running, or locked) every
// call fails with it and changes nothing.
class MemorySecretStore final : public SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override;
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override;
    bool Remove(const QString& key, QString* error = nullptr) override;

    // An empty reason answers again.
    void Refuse(const QString& reason);

private:
    bool Refused(QString* error);

    std::mutex mMutex;
    QHash<QString, QString> mSecrets;
    QString mRefusal;
};

// The system keychain (on Linux the Secret Service), under the service name `service`.
// Each call waits for the keychain's answer on the calling thread.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Vantrel Lumo"));

    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override;
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override;
    bool Remove(const QString& key, QString* error = nullptr) override;
    // Where the Secret Service can be asked which of its entries are locked.
    bool TellsLockedFromAbsent() override;
    // Queued behind the keychain's other calls: a keychain writes its file to the disk at each
    // change, which nothing waits for here.
    void KeepLater(const QString& key, const std::optional<QString>& secret, Answer answer = {}) override;

private:
    QString mService;
};

// Over another store (the system keychain): a secret that store refused is held in memory only,
// never on disk, answered to reads meanwhile, and written again by RetryPending, which the program
// calls from a timer off the main thread. Write and Remove still report the refusal, so that the
// caller can tell the user that the secret is kept only while the program runs.
class RetryingSecretStore final : public SecretStore, public std::enable_shared_from_this<RetryingSecretStore> {
public:
    explicit RetryingSecretStore(std::shared_ptr<SecretStore> inner);

    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override;
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override;
    bool Remove(const QString& key, QString* error = nullptr) override;
    // Read answers the secret (or none) at once; what the store refuses is held as Write's is.
    void KeepLater(const QString& key, const std::optional<QString>& secret, Answer answer = {}) override;

    bool HeldInMemory(const QString& key) override;
    bool TellsLockedFromAbsent() override;

    // Tries every held write and removal again; returns how many are still held.
    int RetryPending();
    int PendingCount() const;

private:
    // The store has done what was held for `key`: it is let go of, unless a newer call holds
    // something else for it meanwhile.
    void Settle(const QString& key, const std::optional<QString>& done);

    std::shared_ptr<SecretStore> mInner;
    mutable std::mutex mMutex;
    // Key to secret; nothing stands for a removal the store refused.
    QHash<QString, std::optional<QString>> mPending;
    std::mutex mRetryMutex;  // one retry pass at a time
};

// How long a caller waits for the keychain. A keychain that asks the user for its password (a new
// or locked keyring) may take any time; start-up, reading and quit never wait on it longer.
inline constexpr std::chrono::seconds kKeychainAnswerLimit{5};

// The error of a call the keychain has not answered in time (it may be showing its password
// prompt): unlike a refusal, asking again later may bring the answer.
QString NoAnswerError();

// The error of a call that a locked keychain refused: it was not unlocked (its unlock prompt was
// dismissed, or could not be shown). A read of a secret it holds locked away, a write into it, or
// a removal of a secret it holds locked away; unlocked, the keychain answers them.
QString KeychainLockedError();

// Why the system keychain failed, in words a user reads, from the keychain library's error kind
// (QKeychain::Error as a number) and its own text, which for the Secret Service is D-Bus's
// ("Object does not exist at path …/collection/login"). A text not known is kept after a plain
// statement.
QString KeychainFailureWords(int errorKind, const QString& text);

// Ends the program's use of the system keychain, at the program's end before its own threads are
// joined (the application object still exists): a call waiting for the keychain's answer returns
// at once without one (NoAnswerError), as does every later call, and the keychain's thread stops,
// a job still open on it ending unanswered. Any thread. Without it the thread stops as the
// application object goes.
void StopKeychain();

// Where a call to the system keychain goes, from what the keychain's thread is: the calling thread
// itself (no application object yet to give the thread, or the call comes from the keychain's own
// thread), an answer at once without the keychain (the program's use of it has ended or the
// application has gone, so the thread that would answer has stopped; or an earlier job is still
// open past the time limit), or the keychain's thread, waited for at most the time limit.
enum class KeychainRoute { Here, NoAnswer, KeychainThread };
KeychainRoute RouteOfKeychainCall(bool threadStarted, bool threadStopped, bool onKeychainThread,
                                  bool jobOpenPastLimit);

// The store the program installed at start-up; tests install a MemorySecretStore.
SecretStore& Secrets();
void InstallSecretStore(std::shared_ptr<SecretStore> store);

}  // namespace lumo::platform
