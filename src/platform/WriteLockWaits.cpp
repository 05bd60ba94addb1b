#include "platform/WriteLockWaits.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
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
    // A wait that has lost a try, on the connection `db`, and whose statement is not known to be
    // over; `serial` is the release's count at its last lost try.
    struct Waiting {
        const BusyWait* wait;
        sqlite3* db;
        std::uint64_t serial;
    };
    // Such waits (napping now, or trying the lock again, or gone through since), and those that
    // were owed a try at a release and have not had it since (LetWaitersTry); `tried` is told
    // whenever one of them has.
    std::vector<Waiting> waiting;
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

// `wait` waits no more (it gave up, or went). Under the state's mutex.
void Forget(Releases& state, const BusyWait* wait)
{
    std::erase_if(state.waiting, [wait](const Releases::Waiting& waiting) { return waiting.wait == wait; });
}

// The connection `db` of the program has committed: its own statement that waited has gone
// through, and whichever statement took the lock after a release has had its try.
void Committed(sqlite3* db)
{
    Releases& state = State();
    {
        std::lock_guard guard(state.mutex);
        std::erase_if(state.waiting, [db](const Releases::Waiting& waiting) { return waiting.db == db; });
        if (state.owed.empty())
            return;
        state.owed.clear();
    }
    state.tried.notify_all();
}

int JournalGrew(void*, sqlite3* db, const char* schema, int pages)
{
    Committed(db);
    if (pages >= kJournalWriteBackPages && !JournalTakenOver(sqlite3_db_filename(db, schema)))
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

} // namespace

void BusyWait::Install(sqlite3* db, int milliseconds, std::function<bool()> stop)
{
    mTimeout = milliseconds == kUnbounded ? kUnbounded : std::max(0, milliseconds);
    mStop = std::move(stop);
    mDb = db;
    if (db)
        sqlite3_busy_handler(db, &BusyWait::Handler, this);
}

BusyWait::~BusyWait()
{
    Releases& state = State();
    bool settled = false;
    {
        std::lock_guard guard(state.mutex);
        Forget(state, this);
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
    const bool stopped = self->mStop && self->mStop();
    const int bound = self->mTimeout.load();
    const auto timeout = bound == kUnbounded ? std::chrono::steady_clock::duration::max()
                                             : std::chrono::steady_clock::duration(std::chrono::milliseconds(bound));
    const auto waited = now - self->mFirstTry;
    if (stopped || waited >= timeout) {
        std::lock_guard guard(state.mutex);
        Forget(state, self);
        return 0;
    }
    state.tries.fetch_add(1);
    std::unique_lock guard(state.mutex);
    const std::uint64_t seen = state.serial;
    const auto found = std::find_if(state.waiting.begin(), state.waiting.end(),
                                    [self](const Releases::Waiting& waiting) { return waiting.wait == self; });
    if (found == state.waiting.end())
        state.waiting.push_back({self, self->mDb, seen});
    else
        found->serial = seen;
    state.released.wait_for(guard, std::min<std::chrono::steady_clock::duration>(kNap, timeout - waited),
                            [&state, seen] { return state.serial != seen; });
    // Still waiting as the engine tries the lock again: a release before that try owes it one.
    return 1;
}

std::uint64_t WaitingTries()
{
    return State().tries.load();
}

void GiveBackJournal(sqlite3* db, BusyWait& wait)
{
    if (!db)
        return;
    // A connection that has read nothing yet has not opened the journal: it reads the schema first.
    sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    int frames = 0;
    int copied = 0;
    const auto began = std::chrono::steady_clock::now();
    while (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) == SQLITE_OK &&
           copied < frames && std::chrono::steady_clock::now() - began < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (copied < frames)
        return;
    const int timeout = wait.Timeout();
    const std::function<bool()> stop = wait.Stop();
    wait.Install(db, 0, stop);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
            SQLITE_BUSY)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    wait.Install(db, timeout, stop);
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

void WriteLockReleased(sqlite3* db)
{
    Releases& state = State();
    {
        std::lock_guard guard(state.mutex);
        for (const Releases::Waiting& waiting : state.waiting)
            if (waiting.serial == state.serial && !(db && waiting.db == db) &&
                std::find(state.owed.begin(), state.owed.end(), waiting.wait) == state.owed.end())
                state.owed.push_back(waiting.wait);
        ++state.serial;
    }
    state.released.notify_all();
}

bool LetWaitersTry(std::chrono::milliseconds bound)
{
    Releases& state = State();
    std::unique_lock guard(state.mutex);
    return state.tried.wait_for(guard, bound, [&state] { return state.owed.empty(); });
}

} // namespace lumo::platform
