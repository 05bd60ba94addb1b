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

int JournalGrew(void*, sqlite3* db, const char* schema, int pages)
{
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

int BusyWait::Handler(void* wait, int tries)
{
    auto* self = static_cast<BusyWait*>(wait);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        self->mFirstTry = now;
    if (self->mStop && self->mStop())
        return 0;
    const int bound = self->mTimeout.load();
    const auto timeout = bound == kUnbounded ? std::chrono::steady_clock::duration::max()
                                             : std::chrono::steady_clock::duration(std::chrono::milliseconds(bound));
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
    }
    state.released.notify_all();
}

} // namespace lumo::platform
