#include "storage/WriteLockWaits.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace lumo::storage {

namespace {

// The longest nap between two tries: a lock that another program holds is tried again this
// often (SQLite's own wait tries less and less often, up to every 100 ms).
constexpr std::chrono::milliseconds kNap{5};

struct Releases {
    std::mutex mutex;
    std::condition_variable released;
    std::uint64_t serial = 0;
    std::atomic<std::uint64_t> tries{0};
};

Releases& State()
{
    static Releases state;
    return state;
}

} // namespace

void BusyWait::Install(sqlite3* db, int milliseconds)
{
    mTimeout = std::max(0, milliseconds);
    if (db)
        sqlite3_busy_handler(db, &BusyWait::Handler, this);
}

int BusyWait::Handler(void* wait, int tries)
{
    auto* self = static_cast<BusyWait*>(wait);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        self->mFirstTry = now;
    const auto timeout = std::chrono::milliseconds(self->mTimeout.load());
    const auto waited = now - self->mFirstTry;
    if (waited >= timeout)
        return 0;
    Releases& state = State();
    state.tries.fetch_add(1);
    std::unique_lock guard(state.mutex);
    const std::uint64_t seen = state.serial;
    state.released.wait_for(guard, std::min<std::chrono::steady_clock::duration>(kNap, timeout - waited),
                            [&state, seen] { return state.serial != seen; });
    return 1;
}

std::uint64_t WaitingTries()
{
    return State().tries.load();
}

void WriteLockReleased()
{
    Releases& state = State();
    {
        std::lock_guard guard(state.mutex);
        ++state.serial;
    }
    state.released.notify_all();
}

} // namespace lumo::storage
