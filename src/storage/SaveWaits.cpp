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
    return state.changed.wait_for(guard, state.longest, [&state] { return !state.waiting; });
}

void SetLongestWaitForASave(std::chrono::milliseconds longest)
{
    Waits& state = State();
    std::lock_guard guard(state.mutex);
    state.longest = longest;
}

} // namespace lumo::storage
