// The waits of this process's connections for a database file's locks. A connection of the
// program waits through a BusyWait: as sqlite3_busy_timeout would, at most its timeout, but in
// short naps that end as soon as a long writer of this process on a connection of its own (the
// removal of old readings) ends a transaction. That writer asks, between the steps of its
// transaction, whether one of them has waited since the transaction began, and then ends the
// transaction at once, so that the waiting statement (the window's own, say) waits for one step,
// not for the whole transaction; and before it begins the next one it lets the statements that
// waited have their try (LetWaitersTry), so that they do not wait for that one too.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace lumo::platform {

// The lock wait of one connection. Lives as long as the connection it is installed on; used by
// the one thread that holds the connection at a time.
class BusyWait final {
public:
    // A wait with no bound of its own: it ends when its stop says so.
    static constexpr int kUnbounded = -1;

    BusyWait() = default;
    ~BusyWait();
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

    // Installs the wait on `db` (replacing any busy handler or timeout): a statement that finds
    // a lock held tries again until `milliseconds` have passed since its first try (0: fails at
    // once; kUnbounded: for as long as it takes), or until `stop`, asked before every try, says
    // to stop.
    void Install(sqlite3* db, int milliseconds, std::function<bool()> stop = {});
    // What Install was last given.
    int Timeout() const { return mTimeout; }
    const std::function<bool()>& Stop() const { return mStop; }

private:
    static int Handler(void* wait, int tries);

    std::atomic<int> mTimeout{0};
    std::function<bool()> mStop;
    sqlite3* mDb = nullptr;
    std::chrono::steady_clock::time_point mFirstTry;
};

// Counts the tries of every BusyWait of the process: a writer that holds the write lock and sees
// the count move since it took the lock has a statement of this process waiting for it.
std::uint64_t WaitingTries();
// Told by a writer of this process that it has just ended a transaction (committed or rolled
// back) on its connection `db`: the waiting statements try again at once. A statement was
// waiting at the release when it lost a try since the release before and has not been seen to
// go since, whether it naps or the engine is trying the lock for it again at that moment. Any
// thread.
void WriteLockReleased(sqlite3* db = nullptr);
// Called by a writer of this process after WriteLockReleased, before it takes the write lock
// again: returns once every statement that was waiting at that release has had its try (it came
// back to wait, gave up, or took the lock and a connection of the program committed since), or
// once `bound` has passed: reached by a statement that went through without writing (a read, or
// a rollback) after it lost its try in the same interval. True when every one has had its try.
// The engine's lock is not fair: taken again at once, the writer got it before the woken
// statement had run, which then waited for a whole second transaction. Any thread; holds no lock
// of the engine meanwhile.
bool LetWaitersTry(std::chrono::milliseconds bound);

// The size in bytes to which a connection of the program cuts the journal's file (the write-ahead
// log) when a commit starts it again from its beginning: a long work's journal is not kept at its
// size for ever.
constexpr std::int64_t kJournalSizeLimit = 64 * 1024 * 1024;
// After a long work on the connection `db` whose lock wait is `wait`: whatever its journal holds
// goes into the file, without holding the write lock: as far as no reader still needs it, and
// again while a reader holds a part back (a reader moves on to the newest state at its next
// statement), for two seconds at most. The journal's file is then cut back to nothing when nothing
// is left in it and no reader or writer is in it at that moment (else it is reused as it is, and
// the size limit cuts it at a later commit): the write lock is taken for the cut alone, never to
// wait for the readers. The wait is as it was after.
void GiveBackJournal(sqlite3* db, BusyWait& wait);

// A connection of the program writes the journal back into the file after a commit that leaves
// it at kJournalWriteBackPages pages or more, as the engine's own automatic write-back does,
// except while a writer of this process on a connection of its own has taken the write-back of
// that file over: a commit of the window's would otherwise write that writer's pages back into
// the file, holding the window. Installed once on each connection as it opens; it replaces the
// engine's automatic write-back (a later PRAGMA wal_autocheckpoint would replace it again).
constexpr int kJournalWriteBackPages = 1000;
void InstallJournalWriteBack(sqlite3* db);

// While it lives, the program's connections leave the journal of `file` (the engine's full name
// of it, as sqlite3_db_filename gives it) to its owner. Any thread; touches no connection.
class JournalTakeOver final {
public:
    explicit JournalTakeOver(const char* file);
    ~JournalTakeOver();
    JournalTakeOver(const JournalTakeOver&) = delete;
    JournalTakeOver& operator=(const JournalTakeOver&) = delete;

private:
    std::string mFile;
};

} // namespace lumo::platform
