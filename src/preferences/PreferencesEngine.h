#pragma once

#include <QString>
#include <QVariant>

namespace lumo::preferences {

// Where a Preferences store keeps its values. Implementations are safe to call from any thread.
class PreferencesEngine {
public:
    virtual ~PreferencesEngine() = default;

    // Removes the key; an absent key is no error.
    virtual void DeleteValue(const QString& key) = 0;
    virtual bool HasKey(const QString& key) const = 0;
    // Makes earlier changes durable.
    virtual void Save() = 0;
    // Whether the engine accepts `value`, as the store's caller passed it.
    virtual bool SupportsValue(const QVariant& value) const = 0;
    // The stored value; null when the key is absent.
    virtual QVariant Value(const QString& key) const = 0;
    // Stores the value; a value of a kind the engine cannot keep is dropped without an error.
    virtual void SetValue(const QString& key, const QVariant& value) = 0;
};

}  // namespace lumo::preferences
