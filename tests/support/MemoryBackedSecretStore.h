#pragma once

#include "platform/SecretStore.h"

#include <QStringList>

#include <vector>

namespace lumo::test {

// A secret store over one in memory, for the tests that watch or change what reaches a store:
// every call goes on to `Inner`, but for those the test's own store overrides.
class MemoryBackedSecretStore : public platform::SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override
    {
        return Inner.Write(key, secret, error);
    }
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override
    {
        return Inner.Read(key, error);
    }
    bool Remove(const QString& key, QString* error = nullptr) override { return Inner.Remove(key, error); }

    platform::MemorySecretStore Inner;
};

// A store whose changes nobody waits for are held until the test answers them, as a keychain busy
// writing its file would hold them; the calls that wait are noted in `Waited`.
class AnsweringLaterSecretStore : public MemoryBackedSecretStore {
public:
    struct Change {
        QString key;
        std::optional<QString> secret;
        Answer answer;
    };

    bool Write(const QString& key, const QString& secret, QString* error = nullptr) override
    {
        Waited.push_back(QStringLiteral("write ") + key);
        return Inner.Write(key, secret, error);
    }
    std::optional<QString> Read(const QString& key, QString* error = nullptr) override
    {
        Waited.push_back(QStringLiteral("read ") + key);
        return Inner.Read(key, error);
    }
    bool Remove(const QString& key, QString* error = nullptr) override
    {
        Waited.push_back(QStringLiteral("remove ") + key);
        return Inner.Remove(key, error);
    }
    void KeepLater(const QString& key, const std::optional<QString>& secret, Answer answer) override
    {
        Held.push_back({key, secret, std::move(answer)});
    }

    // Answers the held changes, oldest first: done ones are kept in `Inner`, refused ones with
    // `refusal`.
    void AnswerHeld(bool done, const QString& refusal = {})
    {
        std::vector<Change> answering;
        answering.swap(Held);
        for (auto& change : answering) {
            if (done)
                platform::KeepSecret(Inner, change.key, change.secret);
            if (change.answer)
                change.answer(done, done ? QString() : refusal);
        }
    }

    QStringList Waited;
    std::vector<Change> Held;
};

}  // namespace lumo::test
