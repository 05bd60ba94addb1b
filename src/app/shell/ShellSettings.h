#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace lumo::app {

// The native preference store as the application shell sees it: typed values under keys, saved
// at once. The program installs the real preferences at start-up; until then (and in tests) a
// store over an INI file in the configuration folder stands in. Safe to use from any thread.
class ShellSettings {
public:
    virtual ~ShellSettings();
    // The stored value, else `defaultValue`.
    virtual QVariant Value(const QString& key, const QVariant& defaultValue = {}) const = 0;
    virtual void SetValue(const QString& key, const QVariant& value) = 0;
    virtual bool HasKey(const QString& key) const = 0;
};

// Values in an INI file ("Vantrel Lumo Shell.ini" in the configuration folder unless named).
class IniShellSettings final : public ShellSettings {
public:
    explicit IniShellSettings(QString file = {});
    ~IniShellSettings() override;
    QVariant Value(const QString& key, const QVariant& defaultValue = {}) const override;
    void SetValue(const QString& key, const QVariant& value) override;
    bool HasKey(const QString& key) const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The store in use; an IniShellSettings is made on first use when none was installed.
ShellSettings& Settings();
void InstallSettings(std::shared_ptr<ShellSettings> settings);

}  // namespace lumo::app
