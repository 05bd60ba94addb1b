#pragma once

#include "preferences/NativePreferenceKeys.h"

#include <QString>
#include <QStringList>

namespace lumo::storage {

// Paths kept in one text setting of the native store, one a line: the places where work of ours
// makes a folder or writes temporary files, each named there from before the work makes anything
// until the work is done with it. So the next start knows where a process that ended in between
// (a kill, a power cut, the session's end) may have left something of ours, and looks nowhere
// else. A path added twice (two works in one folder) stays until both have removed it. Any
// thread: the changes of every setting go under one lock.
class RecordedPaths final {
public:
    explicit RecordedPaths(const preferences::NativeSetting<QString>& setting) : mSetting(setting) {}

    // The records of the program's works, each in its setting of the native store.
    static const RecordedPaths& CopyFolders();              // copies of a database (FileCopier)
    static const RecordedPaths& RebuildFolders();           // database rebuilds
    static const RecordedPaths& DiagnosticFolders();        // diagnostic bundles
    static const RecordedPaths& ExportFoldersBeingFilled(); // File > Export's folders
    static const RecordedPaths& ReportFoldersBeingFilled(); // report runs' sub-folders
    static const RecordedPaths& ReportSortFolders();        // report runs' files of sorted readings

    // The paths recorded now, each once.
    QStringList All() const;
    // Records `path`: each record's setting is saved at once, through the settings' holds
    // (preferences::SettingSave::AtOnce). Off the window's thread it is on the disk before this
    // returns; so a work records where it writes on its own thread, beside the window, before it
    // makes anything there (the window's thread only hands the record over).
    void Add(const QString& path) const;
    // Takes away one Add of `path`.
    void Remove(const QString& path) const;
    // Takes away every Add of `path` (the next start, once what was left there is gone).
    void Forget(const QString& path) const;

    // The next start, for folders that works made and recorded until their first file was in:
    // removes each recorded folder that is empty (rmdir(2): never one that holds anything, never
    // a link) and forgets them all. Answers the folders removed.
    QStringList RemoveEmptyFolders() const;

    // Records `path` while it lives; nothing for an empty path.
    class Held final {
    public:
        Held(const RecordedPaths& paths, QString path);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        const RecordedPaths& mPaths;
        const QString mPath;
    };

private:
    template <class Change> void Update(Change change) const;

    const preferences::NativeSetting<QString>& mSetting;
};

} // namespace lumo::storage
