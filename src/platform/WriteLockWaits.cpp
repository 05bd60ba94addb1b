#include "platform/WriteLockWaits.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace lumo::platform {

namespace {

// The longest nap between two tries: a lock that another program holds is tried again this
// often (SQLite's own wait tries less and less often, up to every 100 ms).
constexpr std::chrono::milliseconds kNap{5};

struct Releases {
    std::mutex mutex;
    std::condition_variable released;
    std::uint64_t serial = 0;
    std::atomic<std::uint64_t> tries{0};
    // The waits in a nap now, and those that were at a release and have not had their try since
    // (LetWaitersTry); `tried` is told whenever one of them has.
    std::vector<const BusyWait*> napping;
    std::vector<const BusyWait*> owed;
    std::condition_variable tried;
};

Releases& State()
{
    static Releases state;
    return state;
}

struct TakenOver {
    std::mutex mutex;
    std::vector<std::string> files;
    std::atomic<int> count{0};
};

TakenOver& Journals()
{
    static TakenOver journals;
    return journals;
}

bool JournalTakenOver(const char* file)
{
    TakenOver& journals = Journals();
    if (journals.count.load() == 0 || !file)
        return false;
    std::lock_guard guard(journals.mutex);
    return std::find(journals.files.begin(), journals.files.end(), file) != journals.files.end();
}

// Answers whether `wait` was owed a try, and owes it no more. Under the state's mutex.
bool Settle(Releases& state, const BusyWait* wait)
{
    const auto found = std::find(state.owed.begin(), state.owed.end(), wait);
    if (found == state.owed.end())
        return false;
    state.owed.erase(found);
    return true;
}

// A connection of the program has committed: whichever statement took the lock after a release
// has had its try.
void Committed()
{
    Releases& state = State();
    {
        std::lock_guard guard(state.mutex);
        if (state.owed.empty())
            return;
        state.owed.clear();
    }
    state.tried.notify_all();
}

int JournalGrew(void*, sqlite3* db, const char* schema, int pages)
{
    Committed();
    if (pages >= kJournalWriteBackPages && !JournalTakenOver(sqlite3_db_filename(db, schema)))
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

} // namespace

void BusyWait::Install(sqlite3* db, int milliseconds, std::function<bool()> stop)
{
    mTimeout = milliseconds == kUnbounded ? kUnbounded : std::max(0, milliseconds);
    mStop = std::move(stop);
    if (db)
        sqlite3_busy_handler(db, &BusyWait::Handler, this);
}

BusyWait::~BusyWait()
{
    Releases& state = State();
    bool settled = false;
    {
        std::lock_guard guard(state.mutex);
        std::erase(state.napping, this);
        settled = Settle(state, this);
    }
    if (settled)
        state.tried.notify_all();
}

int BusyWait::Handler(void* wait, int tries)
{
    auto* self = static_cast<BusyWait*>(wait);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        self->mFirstTry = now;
    Releases& state = State();
    // Back here after a release: the try it was owed is over (it lost, or its statement went
    // through and this is the next one).
    bool settled = false;
    {
        std::lock_guard guard(state.mutex);
        settled = Settle(state, self);
    }
    if (settled)
        state.tried.notify_all();
    if (self->mStop && self->mStop())
        return 0;
    const int bound = self->mTimeout.load();
    const auto timeout = bound == kUnbounded ? std::chrono::steady_clock::duration::max()
                                             : std::chrono::steady_clock::duration(std::chrono::milliseconds(bound));
    const auto waited = now - self->mFirstTry;
    if (waited >= timeout)
        return 0;
    state.tries.fetch_add(1);
    std::unique_lock guard(state.mutex);
    const std::uint64_t seen = state.serial;
    state.napping.push_back(self);
    state.released.wait_for(guard, std::min<std::chrono::steady_clock::duration>(kNap, timeout - waited),
                            [&state, seen] { return state.serial != seen; });
    std::erase(state.napping, self);
    return 1;
}

std::uint64_t WaitingTries()
{
    return State().tries.load();
}

void InstallJournalWriteBack(sqlite3* db)
{
    if (db)
        sqlite3_wal_hook(db, &JournalGrew, nullptr);
}

JournalTakeOver::JournalTakeOver(const char* file) : mFile(file ? file : "")
{
    TakenOver& journals = Journals();
    std::lock_guard guard(journals.mutex);
    journals.files.push_back(mFile);
    journals.count.fetch_add(1);
}

JournalTakeOver::~JournalTakeOver()
{
    TakenOver& journals = Journals();
    std::lock_guard guard(journals.mutex);
    journals.files.erase(std::find(journals.files.begin(), journals.files.end(), mFile));
    journals.count.fetch_sub(1);
}

void WriteLockReleased()
{
    Releases& state = State();
    {
        std::lock_guard guard(state.mutex);
        ++state.serial;
        for (const BusyWait* wait : state.napping)
            if (std::find(state.owed.begin(), state.owed.end(), wait) == state.owed.end())
                state.owed.push_back(wait);
    }
    state.released.notify_all();
}

void LetWaitersTry(std::chrono::milliseconds bound)
{
    Releases& state = State();
    std::unique_lock guard(state.mutex);
    state.tried.wait_for(guard, bound, [&state] { return state.owed.empty(); });
}

} // namespace lumo::platform
