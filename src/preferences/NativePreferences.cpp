/*
 * Both constructors only choose the user defaults for a MacPreferencesEngine, the standard ones or
 * those given; reading, writing and saving are all done by the Preferences base.
 */
#include "preferences/NativePreferences.h"

#include "preferences/MacPreferencesEngine.h"
#include "preferences/UserDefaults.h"

namespace lumo::preferences {

NativePreferences::NativePreferences(const QString& companyName, const QString& applicationName)
    : Preferences(std::make_shared<MacPreferencesEngine>())
{
    Q_UNUSED(companyName)
    Q_UNUSED(applicationName)
}

NativePreferences::NativePreferences(std::shared_ptr<UserDefaults> data)
    : Preferences(std::make_shared<MacPreferencesEngine>(std::move(data)))
{
}

}  // namespace lumo::preferences
