#pragma once

#include "storage/WriteLockWaits.h"
#include "support/TestEnvironment.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace lumo::storage::test {

// A statement of this process that waits, while it lives, for the write lock of another file,
// which another connection holds: every batch of a removal then ends after its first step.
class WaitingAllAlong final {
public:
    WaitingAllAlong()
    {
        const QByteArray other = QFile::encodeName(QDir::homePath() + QStringLiteral("/Other.db"));
        if (sqlite3_open(other.constData(), &mHolder) != SQLITE_OK ||
            sqlite3_open(other.constData(), &mWaiter) != SQLITE_OK ||
            sqlite3_exec(mHolder, "CREATE TABLE IF NOT EXISTS t (x); BEGIN IMMEDIATE;", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            return;
        mWait.Install(mWaiter, 60000);
        const std::uint64_t triesBefore = WaitingTries();
        mWaiting = std::thread(
            [this] { sqlite3_exec(mWaiter, "BEGIN IMMEDIATE; COMMIT;", nullptr, nullptr, nullptr); });
        mStarted = lumo::test::WaitUntil([&] { return WaitingTries() > triesBefore; });
    }
    ~WaitingAllAlong()
    {
        sqlite3_exec(mHolder, "COMMIT;", nullptr, nullptr, nullptr);
        if (mWaiting.joinable())
            mWaiting.join();
        sqlite3_close(mWaiter);
        sqlite3_close(mHolder);
    }
    WaitingAllAlong(const WaitingAllAlong&) = delete;
    WaitingAllAlong& operator=(const WaitingAllAlong&) = delete;
    bool Started() const { return mStarted; }
    // Returns once the waiting statement has tried again: called as a step of a writer begins,
    // the writer then has seen it wait in that step however short the step is (the waiter naps
    // between its tries).
    static void TriesAgain()
    {
        const std::uint64_t tries = WaitingTries();
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return WaitingTries() > tries; }));
    }

private:
    sqlite3* mHolder = nullptr;
    sqlite3* mWaiter = nullptr;
    BusyWait mWait;
    std::thread mWaiting;
    bool mStarted = false;
};

} // namespace lumo::storage::test
