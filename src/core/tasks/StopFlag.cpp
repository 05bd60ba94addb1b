/*
 * Guards a stop request and its interrupt with one mutex, so no request slips between checking and
 * storing.
 */
#include "core/tasks/StopFlag.h"

namespace lumo::core {

bool StopFlag::IsCancelled() const
{
    std::lock_guard lock(mMutex);
    return mAsked;
}

bool StopFlag::SetInterrupt(std::function<void()> interrupt) const
{
    std::lock_guard lock(mMutex);
    // An empty interrupt is accepted even after Ask, so work can still withdraw its own.
    if (mAsked && interrupt)
        return false;
    mInterrupt = std::move(interrupt);
    return true;
}

void StopFlag::Ask()
{
    std::lock_guard lock(mMutex);
    mAsked = true;
    if (mInterrupt)
        mInterrupt();
}

void StopFlag::Clear()
{
    std::lock_guard lock(mMutex);
    mAsked = false;
}

} // namespace lumo::core
