#pragma once

#include "core/tasks/WorkStop.h"

#include <QString>
#include <QStringList>

namespace lumo::maintenance {

// The rebuild of a database file that nothing has open: a backup copy of the file first
// ("Site (Backup).db"), the whole database written out as SQL text ("Site.sql"), that text
// loaded into a new file beside it, and only when the load ran to its end the new file put in
// place of the old one (whose companion files go with it). A damaged file gives what can still
// be read. The dump file is removed at the end, whatever happened. Any thread.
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

    // The backup copy's and the dump's names; empty when the file's name holds no ".db".
    static QString BackupName(const QString& database);
    static QString DumpName(const QString& database);
    // The new file while it is being loaded.
    static QString LoadName(const QString& database);

    // Begins by removing the leftovers of rebuilds cut short in the database's folder. `stop` is
    // asked from the working thread between rows, statements and chunks. A rebuild stopped
    // before the new file took the database's place leaves the database and any earlier backup
    // copy as they were and removes its dump and new file.
    static Result Run(const QString& database, const core::WorkStop& stop = core::WorkStop::Never());

    // Removes from `folder` what rebuilds cut short (the program killed or ended mid-way) left
    // there: each new file being loaded with its journal, and the dump of its database; a dump
    // alone only when it is a dump of ours cut short (empty, or begun as a dump begins and not
    // ended with its COMMIT). The databases and their backup copies are never touched. Answers
    // the files removed. Any thread.
    static QStringList RemoveLeftovers(const QString& folder);
    // The same in each folder, a folder named twice (by any path) once.
    static QStringList RemoveLeftovers(const QStringList& folders);
};

}  // namespace lumo::maintenance
