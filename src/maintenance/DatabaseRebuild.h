#pragma once

#include "core/tasks/WorkStop.h"

#include <QString>
#include <QStringList>

namespace lumo::maintenance {

// The rebuild of a database file that nothing has open: a backup copy of the file first
// ("Site (Backup).db"), the whole database written out as SQL text, that text loaded into a new
// file beside it, and only when the load ran to its end the new file put in place of the old one
// (whose companion files go with it). A damaged file gives what can still be read. The dump and
// the new file are temporary files of our own names (TemporaryFiles), in a folder recorded in the
// settings (RebuildFolders) from before the rebuild's first file until it has ended; the dump is
// removed at the end, whatever happened. Any thread.
class DatabaseRebuild final {
public:
    struct Result {
        bool ok = false;
        // What went wrong; on success, what a damaged file could not give.
        QString message;
        bool salvaged = false;
        // Ended early because its caller asked it to stop (see Run).
        bool stopped = false;
    };

    // The backup copy's name; empty when the file's name holds no ".db".
    static QString BackupName(const QString& database);
    // The temporary files of one rebuild beside its database, named with a random part that no
    // user's file has: the dump (".Site.db.lumo-<16 hex digits>.sql") and the new file while it
    // is loaded (".Site.db.lumo-<16 hex digits>.rebuilding", with its journal).
    struct TemporaryFiles {
        QString dump;
        QString loading;
    };
    static TemporaryFiles NewTemporaryFiles(const QString& database);
    // True for the name (not a path) of such a file or of the new file's journal.
    static bool IsTemporaryName(const QString& fileName);

    // Begins by removing the leftovers of rebuilds cut short (RemoveLeftovers). `stop` is asked
    // from the working thread between rows, statements and chunks. A rebuild stopped before the
    // new file took the database's place leaves the database and any earlier backup copy as they
    // were and removes its dump and new file.
    static Result Run(const QString& database, const core::WorkStop& stop = core::WorkStop::Never());

    // Removes what rebuilds cut short (the program killed or ended mid-way) left in the folders
    // recorded for them: their temporary files (IsTemporaryName) of this user, files only and
    // never through a link, and then forgets the folders (the backup copy's temporary copy is the
    // copies' own: FileCopier::RemoveLeftoverCopies). Never a file judged by its content, never a folder that was not recorded. Nothing
    // while a rebuild of this process runs. Answers the files removed. Any thread.
    static QStringList RemoveLeftovers();
};

}  // namespace lumo::maintenance
