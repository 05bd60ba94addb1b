/*
 * Adapts the application's preferences to the ShellSettings interface, so that they can be handed
 * to InstallSettings.
 */
#pragma once

#include "app/shell/ShellSettings.h"

namespace lumo::preferences {
class ApplicationPreferences;
}

namespace lumo::app {

// The shell's settings over the application's native preference store (App.Preferences).
class PreferencesShellSettings final : public ShellSettings {
public:
    explicit PreferencesShellSettings(preferences::ApplicationPreferences& preferences);
    QVariant Value(const QString& key, const QVariant& defaultValue = {}) const override;
    void SetValue(const QString& key, const QVariant& value) override;
    bool HasKey(const QString& key) const override;

private:
    // Held by reference and not owned: it must outlive this object.
    preferences::ApplicationPreferences& mPreferences;
};

}  // namespace lumo::app
