/*
 * Keeps two process-wide records, each behind its own mutex, so that neither lock is ever taken
 * inside the other. The first is a flag with a condition variable, on which a long writer pauses
 * while a save waits. The second counts the living write holds and their changes, so that a mark
 * taken earlier shows whether a hold overlapped the time since.
 */
#include "storage/SaveWaits.h"

#include <condition_variable>
#include <mutex>

namespace lumo::storage {

namespace {

struct Waits {
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    std::chrono::milliseconds longest{2000};
};

Waits& State()
{
    static Waits state;
    return state;
}

struct Holds {
    std::mutex mutex;
    int living = 0;
    std::uint64_t changes = 0; // holds taken and let go
};

Holds& HoldState()
{
    static Holds holds;
    return holds;
}

} // namespace

void SetSaveWaiting(bool waiting)
{
    Waits& state = State();
    {
        std::lock_guard guard(state.mutex);
        if (state.waiting == waiting)
            return;
        state.waiting = waiting;
    }
    state.changed.notify_all();
}

bool SaveWaiting()
{
    Waits& state = State();
    std::lock_guard guard(state.mutex);
    return state.waiting;
}

bool WaitWhileSaveWaits()
{
    Waits& state = State();
    std::unique_lock guard(state.mutex);
    // A timeout returns the condition as it then stands, so false means that a save still waits.
    return state.changed.wait_for(guard, state.longest, [&state] { return !state.waiting; });
}

void SetLongestWaitForASave(std::chrono::milliseconds longest)
{
    Waits& state = State();
    std::lock_guard guard(state.mutex);
    state.longest = longest;
}

OwnWriteHold::OwnWriteHold()
{
    Holds& holds = HoldState();
    std::lock_guard guard(holds.mutex);
    ++holds.living;
    ++holds.changes;
}

OwnWriteHold::~OwnWriteHold()
{
    Holds& holds = HoldState();
    std::lock_guard guard(holds.mutex);
    --holds.living;
    ++holds.changes;
}

std::uint64_t OwnWriteHold::Mark()
{
    Holds& holds = HoldState();
    std::lock_guard guard(holds.mutex);
    return holds.changes;
}

bool OwnWriteHold::HeldSince(std::uint64_t mark)
{
    Holds& holds = HoldState();
    std::lock_guard guard(holds.mutex);
    // With a mark of 4, a hold taken and let go since leaves `living` at 0 but `changes` at 6, so
    // it is still seen.
    return holds.living > 0 || holds.changes != mark;
}

} // namespace lumo::storage
