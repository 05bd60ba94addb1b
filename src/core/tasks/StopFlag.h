#pragma once

#include "core/tasks/WorkStop.h"

#include <functional>
#include <mutex>

namespace lumo::core {

// The stop of work that is not one of the carrier's (the sends of the e-mail pool, which the
// quit stops all at once): asked by Ask, taken back by Clear. An interrupt set meanwhile is called
// by Ask, under the lock that SetInterrupt also takes. Any thread.
class StopFlag final : public WorkStop {
public:
    bool IsCancelled() const override;
    bool SetInterrupt(std::function<void()> interrupt) const override;

    // Asks the work that looks at this stop to stop (and interrupts what set an interrupt).
    void Ask();
    // Work started from now on goes on again.
    void Clear();

private:
    mutable std::mutex mMutex;
    bool mAsked = false;
    mutable std::function<void()> mInterrupt;
};

} // namespace lumo::core
