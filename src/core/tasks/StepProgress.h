#pragma once

#include "core/tasks/WorkStop.h"

#include <functional>
#include <utility>

namespace lumo::core {

// What a long step of a work is handed (a copy, a compression): the stop it looks at between its
// pieces, and where it tells the share done (0 to 100; negative while unknown), both through
// TellAndGoOn after each piece. The work's thread.
struct StepProgress {
    // Never stopped, telling nobody.
    StepProgress() = default;
    StepProgress(const WorkStop& asked, std::function<void(double percent)> told = {})
        : stop(asked), tell(std::move(told))
    {
    }

    const WorkStop& stop = WorkStop::Never();
    std::function<void(double percent)> tell;

    // Tells the share done and answers whether the step goes on: false once the work is asked to
    // stop.
    bool TellAndGoOn(double percent) const
    {
        if (tell)
            tell(percent);
        return !stop.IsCancelled();
    }
};

} // namespace lumo::core
