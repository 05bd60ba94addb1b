#pragma once

#include "core/tasks/WorkStop.h"

#include <functional>
#include <utility>

namespace lumo::core {

// What a long step of a work is handed (a copy, a compression): the stop it looks at between its
// pieces, and where it tells the share done (0 to 100; negative while unknown). Called after each
// piece, it tells the share and answers whether to go on. The work's thread.
struct StepProgress {
    // Never stopped, telling nobody.
    StepProgress() = default;
    StepProgress(const WorkStop& asked, std::function<void(double percent)> told = {})
        : stop(asked), tell(std::move(told))
    {
    }

    const WorkStop& stop = WorkStop::Never();
    std::function<void(double percent)> tell;

    bool operator()(double percent) const
    {
        if (tell)
            tell(percent);
        return !stop.IsCancelled();
    }
    // There is always a stop to look at.
    explicit operator bool() const { return true; }
};

} // namespace lumo::core
