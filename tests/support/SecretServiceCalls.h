#pragma once

// The calls this process makes to the Secret Service past the keychain library, counted where
// they leave the process: on the session bus, by a monitor of it. Its users link Qt's D-Bus module.
#include "support/SpawnedProgram.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QThread>

namespace lumo::test {

// Watches the calls that the process's own connection to the session bus (Qt's, through which the
// program asks the Secret Service; the keychain library has a connection of its own) makes to the
// Secret Service ("org.freedesktop.secrets"), through dbus-monitor. Every call made before Count
// is counted: Count first sends a mark of its own on the same connection and waits for the monitor
// to see it. Its marks are not counted. One thread.
class SecretServiceCalls final {
public:
    SecretServiceCalls()
        : mMonitor(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--session"),
                    QStringLiteral("type='method_call',sender='%1',destination='org.freedesktop.secrets'")
                        .arg(QDBusConnection::sessionBus().baseService())})
    {
        // The monitor takes calls once it has told the bus what it watches: marks until one is seen.
        mReady = WaitUntil([this] { return Mark(); }, 60000);
        mCountedFrom = mSeen.size();
    }

    // True once the monitor watches the calls.
    bool Ready() const { return mReady; }

    // The calls made since the monitor watched them, less its marks; those whose header names
    // `member` alone when given. -1 when the monitor did not see the mark.
    int Count(const QString& member = QString())
    {
        if (!mReady || !WaitUntil([this] { return Mark(); }, 60000))
            return -1;
        int calls = 0;
        for (const QByteArray& line : mSeen.mid(mCountedFrom, mSeen.size() - mCountedFrom).split('\n')) {
            if (!line.startsWith("method call") || line.contains(kMarkPath))
                continue;
            if (member.isEmpty() || line.contains(("member=" + member).toUtf8()))
                ++calls;
        }
        return calls;
    }

private:
    static constexpr const char* kMarkPath = "path=/lumo/test/mark/";

    // Sends the next mark and reads what the monitor printed until it shows it (a bounded while):
    // true once it has.
    bool Mark()
    {
        const QByteArray mark = kMarkPath + QByteArray::number(++mMarks) + ';';
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/lumo/test/mark/%1").arg(mMarks),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        call.setAutoStartService(false);
        QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        for (int i = 0; i < 100 && !mSeen.contains(mark); ++i) {
            mSeen += mMonitor.ReadAvailable();
            if (!mSeen.contains(mark))
                QThread::msleep(10);
        }
        return mSeen.contains(mark);
    }

    SpawnedProgram mMonitor;
    QByteArray mSeen;
    qsizetype mCountedFrom = 0;
    int mMarks = 0;
    bool mReady = false;
};

} // namespace lumo::test
