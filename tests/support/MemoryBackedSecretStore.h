#pragma once

#include "platform/SecretStore.h"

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

}  // namespace lumo::test
