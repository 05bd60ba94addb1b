#pragma once

#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace lumo::test {

// Holds the first statement whose text begins with `prefix`, run on a connection to `file` opened
// while this object lives (whichever thread runs it), at its beginning until Release. Meanwhile a
// probe timer on the window's thread counts its turns: a statement run on the window's thread
// stops the probe while it is held, so a test sees the window go on (TurnsWhileHeld) only when the
// statement runs elsewhere. Held on the window's thread, it goes on after the hang guard (so the
// test ends), and OnWindowThread tells it.
class HeldStatement final {
public:
    HeldStatement(const QString& file, QByteArray prefix)
        : mPrefix(std::move(prefix)),
          mSteps(
              file, [](const QByteArray&) {}, 100, [this](const QByteArray& statement) { Begins(statement); })
    {
        QObject::connect(&mProbe, &QTimer::timeout, &mProbe, [this] { ++mTurns; });
        mProbe.start(0);
    }
    ~HeldStatement() { Release(); }
    HeldStatement(const HeldStatement&) = delete;
    HeldStatement& operator=(const HeldStatement&) = delete;

    // The statement has begun (and waits, until Release).
    bool Holding() const { return mHeld; }
    // The probe's turns from the moment the statement was held until now, or until it went on.
    int TurnsWhileHeld() const
    {
        if (!mHeld)
            return 0;
        return (mWentOn ? mTurnsAtEnd.load() : mTurns.load()) - mTurnsAtHold;
    }
    bool OnWindowThread() const { return mOnWindowThread; }
    void Release() { mRelease = true; }

private:
    void Begins(const QByteArray& statement)
    {
        if (mHeld || !statement.startsWith(mPrefix))
            return;
        mOnWindowThread = QCoreApplication::instance() &&
                          QThread::currentThread() == QCoreApplication::instance()->thread();
        mTurnsAtHold = mTurns.load();
        mHeld = true;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
        while (!mRelease && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mTurnsAtEnd = mTurns.load();
        mWentOn = true;
    }

    const QByteArray mPrefix;
    QTimer mProbe;
    std::atomic<int> mTurns{0};
    std::atomic<int> mTurnsAtHold{0};
    std::atomic<int> mTurnsAtEnd{0};
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mWentOn{false};
    std::atomic<bool> mRelease{false};
    std::atomic<bool> mOnWindowThread{false};
    StatementSteps mSteps; // last: its steps use the fields above
};

} // namespace lumo::test
