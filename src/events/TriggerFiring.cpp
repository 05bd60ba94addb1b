/*
 * Holds the process-wide action performer and leak detector factory behind one mutex, handing out
 * copies so that a later install does not disturb a caller.
 */
#include "events/TriggerFiring.h"

#include <mutex>

namespace lumo::events {

namespace {
std::mutex gMutex;
ActionPerformer gPerformer;
LeakDetectorFactory gLeakFactory;
}  // namespace

void InstallActionPerformer(ActionPerformer performer)
{
    std::lock_guard lock(gMutex);
    gPerformer = std::move(performer);
}

ActionPerformer InstalledActionPerformer()
{
    std::lock_guard lock(gMutex);
    return gPerformer;
}

void InstallLeakDetectorFactory(LeakDetectorFactory factory)
{
    std::lock_guard lock(gMutex);
    gLeakFactory = std::move(factory);
}

std::shared_ptr<TriggerLeakDetector> LeakDetectorFromText(const QString& text)
{
    // The factory is called after the lock is released, so it may use these functions without
    // deadlock.
    LeakDetectorFactory factory;
    {
        std::lock_guard lock(gMutex);
        factory = gLeakFactory;
    }
    return factory ? factory(text) : nullptr;
}

}  // namespace lumo::events
