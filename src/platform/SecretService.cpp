/*
 * Asks the Secret Service over the session bus which entries are locked, and whether the default
 * collection is. The questions go through one blocking helper, and HeldLocked builds on
 * LockedKeys. While at least one LockedEntriesAskedOnce lives, HeldLocked keeps a service's whole
 * list of locked keys in shared state under a mutex and answers from it; the last one to go
 * empties it. Off Linux nothing is asked: the locked keys are unknown and both yes-or-no questions
 * give false.
 */
#include "platform/SecretService.h"

#include <QHash>

#include <mutex>

#if defined(Q_OS_LINUX)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#endif

namespace lumo::platform {

namespace {
#if defined(Q_OS_LINUX)
using Attributes = QMap<QString, QString>;

std::optional<QDBusMessage> AskSecretService(const QString& path, const QString& interface,
                                             const QString& member, const QVariantList& arguments)
{
    // The attribute map must be known to QtDBus before a call carries it; the static initialiser
    // sees to that once, even with several threads arriving together.
    static const bool registered = [] {
        qDBusRegisterMetaType<Attributes>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, member);
    call.setArguments(arguments);
    // Waits up to 3000 milliseconds for each message, without running an event loop meanwhile.
    QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply;
}

// A property of an object of the service.
std::optional<QVariant> SecretServiceProperty(const QString& path, const QString& interface,
                                              const QString& name)
{
    const auto reply = AskSecretService(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return qdbus_cast<QDBusVariant>(reply->arguments().at(0)).variant();
}
#endif

// The answers of the Secret Service kept while a LockedEntriesAskedOnce lives: each service's
// locked keys (nothing where they could not be asked), asked at its first question then.
struct AnswersAskedOnce {
    std::mutex mutex;
    int scopes = 0;
    QHash<QString, std::optional<QSet<QString>>> locked;
};

AnswersAskedOnce& AskedOnce()
{
    static AnswersAskedOnce answers;
    return answers;
}

}  // namespace

namespace SecretService {

std::optional<QSet<QString>> LockedKeys(const QString& service, const std::optional<QString>& key)
{
#if defined(Q_OS_LINUX)
    Attributes search{{QStringLiteral("server"), service}};
    if (key)
        search.insert(QStringLiteral("user"), *key);
    const auto reply = AskSecretService(QStringLiteral("/org/freedesktop/secrets"),
                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                        QStringLiteral("SearchItems"), {QVariant::fromValue(search)});
    // SearchItems answers with two lists, the unlocked items first and the locked ones second;
    // only the second is used.
    if (!reply || reply->arguments().size() != 2)
        return std::nullopt;
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(1));
    QSet<QString> keys;
    // The search was already narrowed to this key, so one locked hit settles it without reading
    // any attributes.
    if (key) {
        if (!locked.isEmpty())
            keys.insert(*key);
        return keys;
    }
    for (const QDBusObjectPath& item : locked) {
        const auto attributes = SecretServiceProperty(
            item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Attributes"));
        if (!attributes)
            return std::nullopt; // an entry held locked whose key is not known
        // The map arrives still packed as a QDBusArgument and is unpacked here; an entry without
        // this attribute adds an empty key.
        keys.insert(qdbus_cast<Attributes>(attributes->value<QDBusArgument>()).value(QStringLiteral("user")));
    }
    return keys;
#else
    Q_UNUSED(service);
    Q_UNUSED(key);
    return std::nullopt;
#endif
}

bool HeldLocked(const QString& service, const QString& key)
{
    auto& answers = AskedOnce();
    {
        std::unique_lock lock(answers.mutex);
        if (answers.scopes > 0) {
            const auto found = answers.locked.constFind(service);
            if (found == answers.locked.constEnd()) {
                lock.unlock(); // no lock of ours is held while the service answers
                const auto asked = LockedKeys(service, std::nullopt);
                lock.lock();
                // The last scope may have ended while the service was answering; storing the
                // answer then would hand an old one to the next scope.
                if (answers.scopes > 0)
                    answers.locked.insert(service, asked);
                if (asked)
                    return asked->contains(key);
            } else if (*found) {
                return (*found)->contains(key);
            }
        }
    }
    // Reached outside a scope, and inside one when the full list could not be had: the single
    // entry may still get an answer. No answer counts as not locked.
    const auto locked = LockedKeys(service, key);
    return locked && !locked->isEmpty();
}

bool WritesGoIntoALockedCollection()
{
#if defined(Q_OS_LINUX)
    const auto alias = AskSecretService(QStringLiteral("/org/freedesktop/secrets"),
                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                        QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (!alias || alias->arguments().isEmpty())
        return false;
    const QString collection = qdbus_cast<QDBusObjectPath>(alias->arguments().at(0)).path();
    if (collection.isEmpty() || collection == QLatin1String("/"))
        return false; // no collection: the keychain library's own words say so
    const auto locked = SecretServiceProperty(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                              QStringLiteral("Locked"));
    // A property that cannot be read counts as not locked, so false does not prove the collection
    // open.
    return locked && locked->toBool();
#else
    return false;
#endif
}

}  // namespace SecretService

LockedEntriesAskedOnce::LockedEntriesAskedOnce()
{
    auto& answers = AskedOnce();
    const std::lock_guard lock(answers.mutex);
    ++answers.scopes;
}

LockedEntriesAskedOnce::~LockedEntriesAskedOnce()
{
    auto& answers = AskedOnce();
    const std::lock_guard lock(answers.mutex);
    // With two overlapping scopes the count goes 2, 1, 0 and the answers outlast the first end;
    // clearing them at zero makes the next scope ask afresh.
    if (--answers.scopes == 0)
        answers.locked.clear();
}

}  // namespace lumo::platform
