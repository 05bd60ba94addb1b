#pragma once

#include "preferences/Dictionary.h"
#include "preferences/FolderItem.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace lumo::preferences {

class PreferencesEngine;

// The typed key/value store of the native settings. Values live in its engine; the store adds
// registered defaults (in memory only, never written), typed accessors that keep points, sizes,
// rectangles, dates and folder items as texts, and an export of the registered keys.
//
// Stored text forms: point "X,Y"; size "W,H"; rectangle "L,T,W,H" (plain decimal integers);
// date "yyyy-MM-dd HH:mm:ss" in UTC; folder item its absolute path. Booleans, integers, doubles,
// texts and colours go to the engine unchanged; any other object is not stored.
//
// Thread safety: safe from any thread. The registered defaults are guarded by the store's own
// mutex, which is never held while the engine is called.
class Preferences {
public:
    explicit Preferences(std::shared_ptr<PreferencesEngine> engine);
    virtual ~Preferences();

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The engine's value, else the registered default, else an empty text (never null).
    QVariant Value(const QString& key) const;
    // Stores the value and saves at once (while saves are held: when the last hold ends). A value
    // the engine refuses, or one with no stored form (null, arrays, dictionaries, other objects),
    // is dropped without an error and without a save.
    void SetValue(const QString& key, const QVariant& value);
    // The same, saved at once even while saves are held: for a value that must reach the disk
    // before what follows it (a debt, a record of where a work writes, that a kill must not lose).
    // Off the window's thread it is on the disk when it returns; on the window's thread, which
    // never waits for the disk, it is handed over and saved beside the window, so a work that
    // relies on it sets it on its own thread before its first write. The holds still save once
    // more at their end.
    void SetValueAtOnce(const QString& key, const QVariant& value);
    // Value(key) when the engine holds the key, else `fallback`; registered defaults play no part.
    QVariant ValueWithDefault(const QString& key, const QVariant& fallback) const;
    // Whether the engine holds the key; a registered default alone gives false.
    bool HasKey(const QString& key) const;
    bool SupportsValue(const QVariant& value) const;

    // Replaces the registered defaults with the prepared values of `defaults`, in its key order;
    // a default with no stored form is left out. A null dictionary changes nothing.
    void RegisterDefaults(const DictionaryPtr& defaults);
    // Deletes the key from the engine and saves; the registered default answers again.
    void RestoreDefault(const QString& key);
    // Deletes every key that has a registered default, then saves once.
    void RestoreAllDefaults();
    // Holds the saves while it lives: the changes made meanwhile, on any thread, are saved once
    // when the last hold of the store ends (the quit path, where every window and service writes
    // its settings, writes the file once). The store must outlive its holds.
    class SaveHold final {
    public:
        explicit SaveHold(Preferences& store);
        ~SaveHold();
        SaveHold(const SaveHold&) = delete;
        SaveHold& operator=(const SaveHold&) = delete;

    private:
        Preferences& mStore;
    };

    // One member per registered key, in registration order, with its current value.
    nlohmann::ordered_json Export() const;
    // The registered keys, in registration order.
    QStringList RegisteredKeys() const;

    QColor ColorValue(const QString& key) const;
    void SetColorValue(const QString& key, const QColor& color);
    // The stored UTC text read back as the same instant in the local zone; invalid when the stored
    // text is not a date-time.
    QDateTime DateValue(const QString& key) const;
    void SetDateValue(const QString& key, const QDateTime& date);
    // The item the stored reference names, or nothing when it names nothing that exists.
    std::optional<FolderItem> FolderItemValue(const QString& key) const;
    void SetFolderItemValue(const QString& key, const FolderItem& item);
    QPoint PointValue(const QString& key) const;
    void SetPointValue(const QString& key, const QPoint& point);
    QSize SizeValue(const QString& key) const;
    void SetSizeValue(const QString& key, const QSize& size);
    QRect RectValue(const QString& key) const;
    void SetRectValue(const QString& key, const QRect& rect);

    // The stored form of a value as described above; null when it has none.
    static QVariant PrepareForStorage(const QVariant& value);
    // "yyyy-MM-dd HH:mm:ss" of the instant in UTC.
    static QString SqlDateTimeUtc(const QDateTime& date);

protected:
    const std::shared_ptr<PreferencesEngine>& Engine() const { return mEngine; }

private:
    struct RegisteredDefaults {
        QStringList keys;
        QHash<QString, QVariant> values;
    };

    std::shared_ptr<const RegisteredDefaults> Defaults() const;
    // Saves the engine now, or once the last hold ends.
    void Save();
    // Hands `value` to the engine under `key`, unsaved; false when the engine cannot keep it.
    bool SetValueUnsaved(const QString& key, const QVariant& value);
    // The comma-separated pieces of Value(key), each read as an integer; missing pieces are 0.
    QList<int> CommaFields(const QString& key, int count) const;

    const std::shared_ptr<PreferencesEngine> mEngine;
    mutable std::mutex mMutex;
    std::shared_ptr<const RegisteredDefaults> mDefaults;
    // Guarded by mMutex: the live holds, and whether a save waits for the last of them.
    int mSaveHolds = 0;
    bool mSaveHeld = false;
};

}  // namespace lumo::preferences
