#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace lumo::preferences {
class XMLPreferences;
}

namespace lumo::meters {

// The XML preferences values the meter objects read and write ("metersEnabledState", the cloud
// server overrides). The application installs an adapter over its XMLPreferences at start-up;
// until then values live in memory. Main thread.
class MeterPreferences {
public:
    virtual ~MeterPreferences();
    virtual QVariant Value(const QString& key, const QVariant& defaultValue) const = 0;
    virtual void SetValue(const QString& key, const QVariant& value) = 0;
    // Puts the values into their file: on the window's thread the write is handed over and runs
    // beside the window; on any other thread it returns once they are on the disk, false when
    // they could not be written (told by the file's own reporter). Any thread. Values held in
    // memory only have nothing to write.
    virtual bool WriteFile() { return true; }

    // The installed preferences (an in-memory set until one is installed). Installing drops the
    // enabled-state table, so that it is loaded again from the new preferences.
    static MeterPreferences& Installed();
    // The same, held, for a thread beside the window that writes them (WriteFile).
    static std::shared_ptr<MeterPreferences> InstalledHeld();
    static void Install(std::shared_ptr<MeterPreferences> preferences);
};

// The meters' values in the application's XML preferences file, which the program installs.
class XmlMeterPreferences final : public MeterPreferences {
public:
    explicit XmlMeterPreferences(preferences::XMLPreferences& prefs) : mPrefs(prefs) {}
    QVariant Value(const QString& key, const QVariant& defaultValue) const override;
    void SetValue(const QString& key, const QVariant& value) override;
    bool WriteFile() override;

private:
    preferences::XMLPreferences& mPrefs;
};

// Preferences held in memory only.
class MemoryMeterPreferences final : public MeterPreferences {
public:
    QVariant Value(const QString& key, const QVariant& defaultValue) const override;
    void SetValue(const QString& key, const QVariant& value) override;

private:
    QVariantMap mValues;
};

}  // namespace lumo::meters
