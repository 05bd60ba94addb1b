/*
 * Passes the shell's reads and writes straight to the preference store, which is fetched from the
 * application's preferences on each call, so nothing is cached here.
 */
#include "app/shell/PreferencesShellSettings.h"

#include "app/preferences/ApplicationPreferences.h"
#include "app/preferences/Preferences.h"

namespace lumo::app {

PreferencesShellSettings::PreferencesShellSettings(preferences::ApplicationPreferences& preferences)
    : mPreferences(preferences)
{
}

QVariant PreferencesShellSettings::Value(const QString& key, const QVariant& defaultValue) const
{
    auto& store = mPreferences.Get();
    // A missing key falls back to the default only when that default is valid; otherwise the
    // store's own answer stands.
    if (store.HasKey(key) || !defaultValue.isValid())
        return store.Value(key);
    return defaultValue;
}

void PreferencesShellSettings::SetValue(const QString& key, const QVariant& value)
{
    mPreferences.Get().SetValue(key, value);
}

bool PreferencesShellSettings::HasKey(const QString& key) const
{
    return mPreferences.Get().HasKey(key);
}

}  // namespace lumo::app
