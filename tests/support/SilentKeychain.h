#pragma once

// A keychain that never answers, for the tests of what the program does while its keychain shows
// a password prompt. Its users link Qt's D-Bus module.
#include "support/SpawnedProgram.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>

#include <atomic>
#include <functional>

namespace lumo::test {

// Takes every call and answers none, as a Secret Service does while its password prompt is up.
class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++questions;
        if (asked)
            asked();
        return true;
    }
    std::atomic<int> questions{0};
    std::function<void()> asked;  // called at each call taken, set before the first
};

// A session bus of its own (a dbus-daemon of the test's) with a SilentSecretService as the
// Secret Service ("org.freedesktop.secrets"). The process's keychain uses it once
// DBUS_SESSION_BUS_ADDRESS names Address(), before its first call. The service's calls are taken
// on the thread that makes it, while its event loop turns.
class SilentKeychainBus final {
public:
    SilentKeychainBus()
        : mBus(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                QStringLiteral("--address=unix:dir=/tmp")},
               SpawnedProgram::Errors::Forwarded)
    {
        QByteArray printed;
        if (!mBus.Started() || !WaitUntil([&] {
                printed += mBus.ReadAvailable();
                return printed.contains('\n') || !mBus.Running();
            }) ||
            !printed.contains('\n'))
            return;
        const QString address = QString::fromLatin1(printed.left(printed.indexOf('\n'))).trimmed();
        QDBusConnection connection = QDBusConnection::connectToBus(address, kConnection);
        if (connection.isConnected() &&
            connection.registerVirtualObject(QStringLiteral("/"), &mService, QDBusConnection::SubPath) &&
            connection.registerService(QStringLiteral("org.freedesktop.secrets")))
            mAddress = address;
    }
    ~SilentKeychainBus()
    {
        QDBusConnection::disconnectFromBus(kConnection);
        mBus.Terminate();
        mBus.WaitForExit(60000);
    }
    SilentKeychainBus(const SilentKeychainBus&) = delete;
    SilentKeychainBus& operator=(const SilentKeychainBus&) = delete;

    // Empty when the bus or the service could not be set up.
    QString Address() const { return mAddress; }
    // The calls the service has taken.
    int Questions() const { return mService.questions.load(); }
    // Called at each call the service takes; set it before the keychain is first asked.
    void WhenAsked(std::function<void()> asked) { mService.asked = std::move(asked); }

private:
    static inline const QString kConnection = QStringLiteral("silent-keychain");
    SpawnedProgram mBus; // started with a thread ThreadSanitizer keeps checking
    SilentSecretService mService;
    QString mAddress;
};

}  // namespace lumo::test
