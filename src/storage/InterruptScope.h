#pragma once

#include "storage/LumoDatabase.h"

#include <functional>
#include <utility>

namespace lumo::storage::detail {

// While it lives, the stop's interrupt ends the writer's statement under way.
class InterruptScope final {
public:
    InterruptScope(const core::WorkStop& stop, std::function<void()> interrupt) : mStop(stop)
    {
        mArmed = mStop.SetInterrupt(std::move(interrupt));
    }
    ~InterruptScope() { mStop.SetInterrupt({}); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
    // False when the stop was asked before the interrupt could be set.
    bool Armed() const { return mArmed; }

private:
    const core::WorkStop& mStop;
    bool mArmed = true;
};

}  // namespace lumo::storage::detail
