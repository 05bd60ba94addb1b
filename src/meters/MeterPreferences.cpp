/*
 * Holds the one set of preferences that meter code shares, and forwards values either to the XML
 * preferences or to a map in memory. Install swaps the shared set.
 */
#include "meters/MeterPreferences.h"

#include "meters/MeterEnabledStates.h"
#include "preferences/XMLPreferences.h"

namespace lumo::meters {

namespace {
// Created on first use and never null, because Install puts an empty memory set in place of null;
// Installed dereferences it unchecked.
std::shared_ptr<MeterPreferences>& InstalledPreferences()
{
    static std::shared_ptr<MeterPreferences> preferences = std::make_shared<MemoryMeterPreferences>();
    return preferences;
}
}  // namespace

MeterPreferences::~MeterPreferences() = default;

MeterPreferences& MeterPreferences::Installed()
{
    return *InstalledPreferences();
}

std::shared_ptr<MeterPreferences> MeterPreferences::InstalledHeld()
{
    return InstalledPreferences();
}

void MeterPreferences::Install(std::shared_ptr<MeterPreferences> preferences)
{
    InstalledPreferences() = preferences ? std::move(preferences) : std::make_shared<MemoryMeterPreferences>();
    // Must follow the swap, so that the table's next load reads the new preferences.
    MeterEnabledStates::Reset();
}

QVariant XmlMeterPreferences::Value(const QString& key, const QVariant& defaultValue) const
{
    return mPrefs.Value(key, defaultValue);
}

void XmlMeterPreferences::SetValue(const QString& key, const QVariant& value)
{
    mPrefs.SetValue(key, value);
}

bool XmlMeterPreferences::WriteFile()
{
    return mPrefs.WriteToFile();
}

QVariant MemoryMeterPreferences::Value(const QString& key, const QVariant& defaultValue) const
{
    return mValues.value(key, defaultValue);
}

void MemoryMeterPreferences::SetValue(const QString& key, const QVariant& value)
{
    mValues.insert(key, value);
}

}  // namespace lumo::meters
