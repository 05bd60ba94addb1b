#pragma once

#include "platform/DialogService.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QObject;

namespace lumo::platform {

// Secrets to keep: each key with its secret (nothing: keep none under that key).
using SecretChanges = std::vector<std::pair<QString, std::optional<QString>>>;

// The one road of a secret the user saved (the e-mail password, a meter's password, a cloud key):
// the installed store (Secrets) keeps each of `changes` without the caller waiting for it
// (SecretStore::KeepLater), and `outcome` is told exactly once, on the main thread: an empty text
// once the store has kept them all; else why not, the store's first refusal, or NoAnswerError()
// once the store has not answered them all within the time limit (5 seconds). An answer that comes
// after that is not told, though what the store did stays done (and a store that holds what it
// could not keep, RetryingSecretStore, still lets go of it then). Nothing is told once `context`
// (an object of the main thread) is gone. Any thread (the time limit runs on the main thread); on the main thread `outcome` may be
// told before this returns (a store that answers at once).
void KeepSecretsTold(QObject* context, const SecretChanges& changes,
                     std::function<void(const QString& failure)> outcome);

// The kind of a secret's failure, by which the callers decide (the reason's text is for the user).
enum class SecretFailure {
    None,     // kept, or read: no failure (an empty reason)
    NoAnswer, // the keychain has not answered in time (NoAnswerError): asking later may bring it
    Locked,   // the keychain is locked and was not unlocked (KeychainLockedError)
    Refused,  // any other refusal of the store, in its own words
};

// The kind of `reason`, a failure as the secret store and KeepSecretsTold tell it (empty: none).
SecretFailure SecretFailureOf(const QString& reason);

// What the user is told when a secret was not stored, in the same words wherever it was typed:
// that it was not, why (`reason`: the store's refusal, or NoAnswerError()), and what to do.
// `whatBecomesOfIt` says what becomes of the secret meanwhile (empty: that it is kept only while
// the program runs).
MessageRequest SecretNotStoredRequest(const QString& reason, const QString& whatBecomesOfIt = {});

}  // namespace lumo::platform
