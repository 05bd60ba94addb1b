/*
 * Holds the process's one ApplicationPreferences behind a mutex, made on first use when none was
 * installed.
 */
#include "preferences/AppPreferences.h"

#include "preferences/ApplicationPreferences.h"
#include "preferences/Preferences.h"

#include <mutex>

namespace lumo::preferences {

namespace {
std::mutex gMutex;
std::shared_ptr<ApplicationPreferences> gInstalled;
} // namespace

Preferences& NativeStore()
{
    std::shared_ptr<ApplicationPreferences> installed;
    {
        std::lock_guard lock(gMutex);
        if (!gInstalled)
            gInstalled = std::make_shared<ApplicationPreferences>();
        // This second owner keeps the object alive while Get runs outside the lock, even if
        // another is installed meanwhile.
        installed = gInstalled;
    }
    return installed->Get();
}

void InstallApplicationPreferences(std::shared_ptr<ApplicationPreferences> preferences)
{
    std::lock_guard lock(gMutex);
    gInstalled = std::move(preferences);
}

} // namespace lumo::preferences
