#pragma once

#include "preferences/Preferences.h"

namespace lumo::preferences {

class UserDefaults;

// The preferences store over the application's standard user defaults. The company and
// application names are accepted and not used: every NativePreferences of the process reads
// and writes the one standard store.
class NativePreferences final : public Preferences {
public:
    NativePreferences(const QString& companyName, const QString& applicationName);
    // The store over the given user defaults (another file, as in tests).
    explicit NativePreferences(std::shared_ptr<UserDefaults> data);
};

}  // namespace lumo::preferences
