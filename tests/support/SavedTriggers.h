#pragma once

#include "events/DataTrigger.h"
#include "events/DataTriggerManager.h"
#include "support/TestEnvironment.h"

#include <memory>
#include <optional>

namespace lumo::test {

// The trigger manager stores and deletes triggers on the write lane and tells the end. These hand
// one trigger to it and wait for that end, as a test needs the rows written before it goes on
// (header only: the tests that use it link the events library themselves). True when stored or
// deleted.
inline bool SaveTriggerAndWait(const events::DataTriggerManager& manager,
                               const std::shared_ptr<events::DataTrigger>& trigger)
{
    auto stored = std::make_shared<std::optional<bool>>();
    manager.SaveTriggerAsync(trigger, [stored](bool done, const QString&) { *stored = done; });
    return WaitUntil([&] { return stored->has_value(); }) && **stored;
}

inline bool DeleteTriggerAndWait(const events::DataTriggerManager& manager, qint64 id)
{
    auto deleted = std::make_shared<std::optional<bool>>();
    manager.DeleteTriggerAsync(id, [deleted](bool done) { *deleted = done; });
    return WaitUntil([&] { return deleted->has_value(); }) && **deleted;
}

} // namespace lumo::test
