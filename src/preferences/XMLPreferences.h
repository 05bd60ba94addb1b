#pragma once

#include "core/util/WholeFileWriter.h"
#include "preferences/Dictionary.h"
#include "preferences/FolderItem.h"

#include <QString>
#include <QVariant>

#include <mutex>

namespace lumo::preferences {

// The application's XML preferences file ("Vantrel Lumo.prefs" in the user's configuration
// folder): a dictionary kept in memory, read once when the object is made and written, as an
// indented xmldict document, only by WriteToFile and Close. Values are of the kinds the XML
// dictionary document carries (see XMLDictionary1).
//
// Keys match whatever their letter case; a key keeps the spelling it was first stored with.
//
// Folder items are kept as folder items and written as "file" elements. Files of earlier versions
// held them as texts beginning with the marker "**fi##-" (Base64 of the reference); such texts
// are turned into folder items when the file is read. A text of the user that begins with a
// marker is written with the escape "**tx##-" in front and read back unchanged, so it never turns
// into a path.
//
// A file that exists but cannot be read, and one far larger than settings take (over 8 MB), is
// reported once through PreferenceProblems and kept beside it as "<name>.damaged"; the store
// then starts empty.
//
// Thread safety: safe from any thread; the store's mutex is never held while the file is written,
// and the window's thread never waits for the disk.
class XMLPreferences final {
public:
    // The marker of folder references in files of earlier versions.
    static const QString kFolderMarker;
    // The escape in front of a user text that begins with a marker.
    static const QString kTextEscape;

    // Reads the child `name` of the user's configuration folder (which need not exist). Throws
    // NilObjectException when the configuration folder cannot be obtained.
    explicit XMLPreferences(const QString& name);

    // The stored value, or `fallback` (not stored) when the key is absent.
    QVariant Value(const QString& key, const QVariant& fallback = {}) const;
    // Stores the value in memory only; the file is not written.
    void SetValue(const QString& key, const QVariant& value);
    bool HasKey(const QString& key) const;
    // Writes every value to the file whole (core::WholeFileWriter): on the window's (main) thread
    // the bytes are handed over and the save runs beside the window; elsewhere it returns once they
    // are on the disk, false when they could not be. A failure is reported once, with the system's
    // reason, until a save succeeds; the file is then as it was.
    bool WriteToFile();
    // The same write as WriteToFile; the object stays usable.
    bool Close();

    FolderItem File() const { return mFile; }

    // The legacy text form of a folder item: the marker, then the Base64 of its reference in
    // lines of at most 76 characters separated by CR LF.
    static QString LegacyFolderText(const FolderItem& item);

private:
    void Load();

    const FolderItem mFile;
    mutable std::mutex mMutex;
    DictionaryPtr mPrefs;
    // Bytes handed to it in the order of their snapshots (under mWriteOrder).
    std::mutex mWriteOrder;
    core::WholeFileWriter mWriter;
};

}  // namespace lumo::preferences
