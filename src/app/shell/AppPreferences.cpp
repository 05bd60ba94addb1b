/*
 * Keeps one process-wide preferences object behind a mutex: NativeStore() creates a default one
 * when none is installed, so installing null makes the next call start afresh.
 */
#include "app/shell/AppPreferences.h"

#include "app/preferences/ApplicationPreferences.h"
#include "app/preferences/Preferences.h"

#include <mutex>

namespace lumo::app {

namespace {
std::mutex gMutex;
std::shared_ptr<preferences::ApplicationPreferences> gInstalled;
} // namespace

preferences::Preferences& NativeStore()
{
    // This copy keeps the object alive while Get() runs outside the lock.
    std::shared_ptr<preferences::ApplicationPreferences> installed;
    {
        std::lock_guard lock(gMutex);
        if (!gInstalled)
            gInstalled = std::make_shared<preferences::ApplicationPreferences>();
        installed = gInstalled;
    }
    return installed->Get();
}

void InstallApplicationPreferences(std::shared_ptr<preferences::ApplicationPreferences> preferences)
{
    std::lock_guard lock(gMutex);
    gInstalled = std::move(preferences);
}

} // namespace lumo::app
