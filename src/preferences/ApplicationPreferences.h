#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace lumo::preferences {

class Preferences;
class UserDefaults;

// The application's native preference store (App.Preferences): built on the first call of Get,
// then the same store for the life of this object. The application shell holds one.
//
// Building registers a default for every key of NativePreferenceKeys that has one and, on the
// first run for the user account ("FirstLaunch" never stored), carries the values of the legacy
// file "Prefs" in the data folder over into the store once and deletes that file. Every call of
// Get ends by storing false under "FirstLaunch".
//
// Thread safety: Get may be called from any thread. The first build runs under a mutex, so a
// concurrent caller waits until the defaults are registered and the migration has finished.
// Build it first on the main thread: the default window rectangle reads the screen list.
class ApplicationPreferences final {
public:
    struct Environment {
        // The application's data folder, created when missing (App.ApplicationSupport). By
        // default the user's data folder's child named after the executable.
        std::function<QString()> dataFolder;
        // The available area of the first display; by default the first screen's.
        std::function<QRect()> availableArea;
        // The abbreviation of the computer's current time zone.
        std::function<QString()> timeZoneAbbreviation;
        // The user defaults to keep the store in; by default the standard ones.
        std::shared_ptr<UserDefaults> userDefaults;
    };

    ApplicationPreferences();
    explicit ApplicationPreferences(Environment environment);
    ~ApplicationPreferences();

    // The store; built on the first call.
    Preferences& Get();

    // The default main-window rectangle for an available area: 935 x 480, centred across and a
    // third of the way down, each coordinate truncated toward zero.
    static QRect DefaultWindowRect(const QRect& availableArea);

    static QString DefaultDataFolder();

private:
    void Build();
    void Migrate();

    Environment mEnvironment;
    std::recursive_mutex mMutex;
    std::unique_ptr<Preferences> mStore;
};

}  // namespace lumo::preferences
