#pragma once

#include "core/util/WholeFileWriter.h"

#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lumo::preferences {

// The per-user defaults of the application: a typed key/value store kept in one file in the
// configuration folder. Values come back with the kind they were stored with: Boolean, 32- and
// 64-bit integer, double, text, date-time, colour, bytes and dictionaries of these.
//
// Changes stay in memory until Synchronize writes the file, which it does atomically (a crash
// mid-write leaves the previous file), for its owner alone (core::WholeFileWriter). A damaged
// file, and one far larger than settings take (over 8 MB), is reported once through
// PreferenceProblems, kept beside the store as "<file>.damaged", and the store starts empty. A
// file that exists but cannot be opened is reported once and left alone: the store starts
// empty and never writes over it.
//
// Thread safety: safe from any thread; one mutex guards the values, another the file's writes, so
// that the values are read and changed while the file is written.
class UserDefaults final {
public:
    // The store over `file`, read at once when it exists.
    explicit UserDefaults(QString file);
    ~UserDefaults();

    // The application's standard store: the file "com.vantrel.lumo.json" in the user's
    // configuration folder. Every caller with the same configuration folder shares one object.
    static std::shared_ptr<UserDefaults> Standard();
    static QString StandardFile();

    QString File() const { return mFile; }

    // The stored value; nothing when the key is absent.
    std::optional<QVariant> Object(const QString& key) const;
    // Stores a value of a kind the store keeps; false (and nothing stored) for any other kind.
    bool SetObject(const QString& key, const QVariant& value);
    void RemoveObject(const QString& key);
    // Writes pending changes (core::WholeFileWriter). On the window's (main) thread the values are
    // handed over and it returns at once: the save runs beside the window. On any other thread it
    // returns once they are on the disk, also those that another thread handed over and whose
    // save is still under way; false when they could not be saved. A failed save is
    // reported once, with the system's reason, until a save succeeds, leaves the file as it was,
    // and has the next call save again; the store's end waits for the saves under way, as the
    // quit waits for the long work.
    bool Synchronize();

    // Whether the store can keep a value of this kind.
    static bool CanStore(const QVariant& value);

private:
    void Load();

    const QString mFile;
    mutable std::mutex mMutex;
    std::map<QString, QVariant> mValues;
    bool mDirty = false;
    bool mUnreadable = false;
    // The snapshots of the values reach the writer one at a time, in their order.
    std::mutex mWriteMutex;
    core::WholeFileWriter mWriter;
};

}  // namespace lumo::preferences
