#pragma once

#include "preferences/PreferencesEngine.h"

#include <memory>

namespace lumo::preferences {

class UserDefaults;

// The engine over the application's user defaults (named after the macOS store it stands in
// for; here the defaults are the typed file of UserDefaults in the configuration folder).
//
// Accepts Booleans, integers, doubles, singles, texts, date-times and colours, and the objects
// the store turns into texts (dictionaries, points, sizes, rectangles, folder items). It keeps
// Booleans, 32- and 64-bit integers, doubles, texts, date-times, colours and dictionaries, each
// read back with its own kind; other values (singles, arrays, the other objects) are dropped.
// Safe from any thread.
class MacPreferencesEngine final : public PreferencesEngine {
public:
    // The application's standard user defaults.
    MacPreferencesEngine();
    explicit MacPreferencesEngine(std::shared_ptr<UserDefaults> data);
    ~MacPreferencesEngine() override;

    void DeleteValue(const QString& key) override;
    bool HasKey(const QString& key) const override;
    void Save() override;
    bool SupportsValue(const QVariant& value) const override;
    QVariant Value(const QString& key) const override;
    void SetValue(const QString& key, const QVariant& value) override;

    const std::shared_ptr<UserDefaults>& Data() const { return mData; }

private:
    const std::shared_ptr<UserDefaults> mData;
};

}  // namespace lumo::preferences
