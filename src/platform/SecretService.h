#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace lumo::platform {

// The Secret Service asked past the keychain library, which answers an entry of a locked
// collection that stays locked (its unlock prompt dismissed, or not shown) as one it does not
// hold, takes a write into it as a refusal of access, and a removal there as done. Nothing where
// the service cannot be asked. Each call is bounded: the service answers these at once, without a
// prompt. Used by the system keychain's store (KeychainSecretStore); any thread.
namespace SecretService {

// The keys of `service`'s entries (of `key` alone, when given) that the Secret Service holds
// locked: one search of the attributes under which the keychain library keeps its entries, and
// for all of them the attributes of each locked one.
std::optional<QSet<QString>> LockedKeys(const QString& service, const std::optional<QString>& key);

// True when the Secret Service holds the entry `key` of `service` locked; false where the
// service cannot be asked. The question of a read or removal that the keychain library leaves
// open.
bool HeldLocked(const QString& service, const QString& key);

// True when the collection into which the keychain library writes (the Secret Service's default)
// is locked: the question of a write the keychain refused.
bool WritesGoIntoALockedCollection();

}  // namespace SecretService

// While one lives, the Secret Service is asked at most once which of each store's entries it
// holds locked, and that one answer serves every read and removal meanwhile whose entry the
// keychain library answers as not there (which a locked keychain also answers so); outside such a
// time each of them asks the service for its own entry. The program holds one over its start,
// when the meters' secrets are read one after another; the answer is as old as the first question
// (a keychain locked or unlocked since is not seen), so nothing holds one for long. Any thread.
class LockedEntriesAskedOnce final {
public:
    LockedEntriesAskedOnce();
    ~LockedEntriesAskedOnce();
    LockedEntriesAskedOnce(const LockedEntriesAskedOnce&) = delete;
    LockedEntriesAskedOnce& operator=(const LockedEntriesAskedOnce&) = delete;
};

}  // namespace lumo::platform
