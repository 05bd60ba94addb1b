#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The keys of the encrypted history file. Every installation encrypts its history with a random
// key of its own, kept in the secret store; files written by earlier releases used one fixed key
// built into the program, which is still accepted for reading so that the store can re-key them.
// Any thread (the secret store may be called from any thread).
namespace lumo::events::HistoryKeys {

// The name under which the installation's key is kept in the secret store.
inline const QString kSecretName = QStringLiteral("History database key");

// The fixed key of earlier releases: 36 bytes, built anew on each call and never kept.
QByteArray DatabasePassword();

// The installation's key in the engine's raw-key form (x'<64 hex digits>'), read from the secret
// store. With `create`, a missing key is made from 32 random bytes and stored first, unless
// `stillCreate`, asked once the store has answered, says no (an answer that came after the
// program began to end makes no key); nothing when there is none (or it could not be stored) and
// `error` says why: platform::NoAnswerError() while the keychain has not answered (or not yet kept
// a new key), so that asking again later may bring it.
std::optional<QByteArray> InstallationKey(bool create, QString* error = nullptr,
                                          const std::function<bool()>& stillCreate = {});

}  // namespace lumo::events::HistoryKeys
