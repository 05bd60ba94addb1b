#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace lumo::meters {

// The XML preferences values the meter objects read and write ("metersEnabledState", the cloud
// server overrides). The application installs an adapter over its XMLPreferences at start-up;
// until then values live in memory. Main thread.
class MeterPreferences {
public:
    virtual ~MeterPreferences();
    virtual QVariant Value(const QString& key, const QVariant& defaultValue) const = 0;
    virtual void SetValue(const QString& key, const QVariant& value) = 0;

    // The installed preferences (an in-memory set until one is installed). Installing drops the
    // enabled-state table, so that it is loaded again from the new preferences.
    static MeterPreferences& Installed();
    static void Install(std::shared_ptr<MeterPreferences> preferences);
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
