#pragma once

#include <memory>

namespace lumo::preferences {

class ApplicationPreferences;
class Preferences;

// App.Preferences: the application's native preference store, the one store of every native
// setting; each setting's key, type and default is declared once in
// NativePreferenceKeys. The program installs its ApplicationPreferences at start-up;
// when none is installed, one over the standard user-defaults file of the configuration folder
// is made on first use. Any thread; install on the main thread before the store is used.
Preferences& NativeStore();
void InstallApplicationPreferences(std::shared_ptr<ApplicationPreferences> preferences);

} // namespace lumo::preferences
