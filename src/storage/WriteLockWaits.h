// The waits of this process's connections for a database file's locks. A connection of the
// program waits through a BusyWait: as sqlite3_busy_timeout would, at most its timeout, but in
// short naps that end as soon as a long writer of this process on a connection of its own (the
// removal of old readings) ends a transaction. That writer asks, between the steps of its
// transaction, whether one of them has waited since the transaction began, and then ends the
// transaction at once, so that the waiting statement (the window's own, say) waits for one step,
// not for the whole transaction.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lumo::storage {

// The lock wait of one connection. Lives as long as the connection it is installed on; used by
// the one thread that holds the connection at a time.
class BusyWait final {
public:
    // Installs the wait on `db` (replacing any busy handler or timeout): a statement that finds
    // a lock held tries again until `milliseconds` have passed since its first try (0: fails at
    // once).
    void Install(sqlite3* db, int milliseconds);

private:
    static int Handler(void* wait, int tries);

    std::atomic<int> mTimeout{0};
    std::chrono::steady_clock::time_point mFirstTry;
};

// Counts the tries of every BusyWait of the process: a writer that holds the write lock and sees
// the count move since it took the lock has a statement of this process waiting for it.
std::uint64_t WaitingTries();
// Told by a writer of this process that it has just ended a transaction (committed or rolled
// back): the waiting statements try again at once. Any thread.
void WriteLockReleased();

} // namespace lumo::storage
