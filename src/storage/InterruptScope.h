#pragma once

#include "storage/LumoDatabase.h"

#include <functional>
#include <utility>

namespace lumo::storage::detail {

// While it lives, the stop's interrupt ends the writer's statement under way.
class InterruptScope final {
public:
    InterruptScope(const LongWorkStop& stop, std::function<void()> interrupt) : mStop(stop)
    {
        mArmed = !mStop.interruptible || mStop.interruptible(std::move(interrupt));
    }
    ~InterruptScope()
    {
        if (mStop.interruptible)
            mStop.interruptible({});
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
    // False when the stop was asked before the interrupt could be set.
    bool Armed() const { return mArmed; }

private:
    const LongWorkStop& mStop;
    bool mArmed = true;
};

}  // namespace lumo::storage::detail
