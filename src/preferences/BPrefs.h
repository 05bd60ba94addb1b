#pragma once

#include "preferences/Dictionary.h"
#include "preferences/FolderItem.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>

namespace lumo::preferences {

// Reader of the legacy preferences file "Prefs" in the application's data folder: a header
// ("BPrefs", a signed 16-bit version of at least 256, a flags byte, 128 meaning enciphered) and
// a body holding one dictionary record (see BDictionary). The reader only reads: it never writes,
// renames or deletes the file. The file is loaded on the first HasKey or Value and kept in memory.
// A file that fails the header check or whose record is damaged loads as an empty store and is
// reported once through PreferenceProblems; reading it never throws.
//
// Thread safety: safe from any thread; the load runs once under the reader's mutex.
class BPrefs final {
public:
    // `dataFolder` answers the application's data folder (it need not exist yet).
    explicit BPrefs(std::function<QString()> dataFolder);

    // The legacy file in the data folder, whether or not it exists; creates the data folder.
    FolderItem PrefsFile();
    // Loads the store once; does nothing when it is loaded.
    void InitPrefs();
    bool HasKey(const QVariant& key);
    // The value as the file typed it. Throws OutOfBoundsException for a key the file does not
    // hold, so callers ask HasKey first.
    QVariant Value(const QVariant& key);
    // The key text, from SeedKey or, when that is empty, the built-in seed.
    QByteArray GenerateKey() const;

    // The store held by the bytes of a legacy file (header and body, deciphered with the key of
    // `keyText` when the header says so); null with `problem` set when the header fails its
    // check or the record is damaged.
    static DictionaryPtr Read(const QByteArray& content, const QByteArray& keyText, QString* problem);

    // The seed of the deciphering key; empty selects the built-in seed.
    void SetSeedKey(const QString& seed);
    QString SeedKey() const;
    // The file name; "Prefs" unless set.
    QString PreferenceFileName() const;

    static const QString kBuiltInSeed;

private:
    DictionaryPtr Store();

    const std::function<QString()> mDataFolder;
    mutable std::recursive_mutex mMutex;
    DictionaryPtr mPrefs;
    QString mPreferenceFileName;
    QString mSeedKey;
};

}  // namespace lumo::preferences
