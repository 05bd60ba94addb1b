/*
 * Keeps settings in an INI file and holds the one store that the shell uses. Settings hands out
 * that store, and InstallSettings puts another in its place. One mutex guards the choice of store,
 * and each INI store has its own for its QSettings.
 */
#include "app/shell/ShellSettings.h"

#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace lumo::app {

ShellSettings::~ShellSettings() = default;

struct IniShellSettings::Private {
    // One QSettings object may not be used by several threads at once, so each access takes this
    // lock.
    mutable std::mutex mutex;
    std::unique_ptr<QSettings> settings;
};

IniShellSettings::IniShellSettings(QString file) : d(std::make_unique<Private>())
{
    if (file.isEmpty())
        file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Vantrel Lumo Shell.ini");
    d->settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

IniShellSettings::~IniShellSettings() = default;

QVariant IniShellSettings::Value(const QString& key, const QVariant& defaultValue) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->value(key, defaultValue);
}

void IniShellSettings::SetValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(d->mutex);
    d->settings->setValue(key, value);
    // Writes the file now; QSettings would otherwise save at a later turn of the event loop.
    d->settings->sync();
}

bool IniShellSettings::HasKey(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->contains(key);
}

namespace {
std::mutex gSettingsMutex;
std::shared_ptr<ShellSettings> gSettings;
}  // namespace

ShellSettings& Settings()
{
    std::lock_guard lock(gSettingsMutex);
    if (!gSettings)
        gSettings = std::make_shared<IniShellSettings>();
    return *gSettings;
}

void InstallSettings(std::shared_ptr<ShellSettings> settings)
{
    std::lock_guard lock(gSettingsMutex);
    // Values in the replaced store are not copied over. After a null pointer the next Settings
    // call makes an INI store again.
    gSettings = std::move(settings);
}

}  // namespace lumo::app
