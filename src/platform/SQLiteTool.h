#pragma once

#include <QString>

#include <functional>

namespace lumo::platform {

// The two jobs the program gives the sqlite command-line tool, done in-process on the program's
// own SQLite engine: writing a whole database out as SQL text (".dump") and running such a text
// into a new database ("-init <file>"). No shell and no command line are involved, so any
// characters in the paths are just file names.
//
// Any thread; each call works on connections of its own.
class SQLiteTool final {
public:
    struct Result {
        bool ok = false;
        // What went wrong (empty on success); for a dump that salvaged, what was skipped.
        QString message;
        // Rows written by a dump; statements run by a load.
        qint64 count = 0;
        // A dump that met damage and wrote what it could still read.
        bool salvaged = false;
        // Ended early because its caller asked it to stop.
        bool stopped = false;
    };

    // Asked from the working thread; true ends the job early.
    using StopRequested = std::function<bool()>;

    // Writes `database` as SQL text into `dumpFile` (created or emptied), in the order the
    // shell's ".dump" uses: "PRAGMA foreign_keys=OFF;", "BEGIN TRANSACTION;", each table's
    // CREATE statement followed by its rows as INSERTs, the sequence table, then indexes,
    // triggers and views, and "COMMIT;". A table whose pages are damaged gives the rows before
    // the damage and, read from the other end, the rows after it. Fails when the database's
    // schema cannot be read at all or the dump file cannot be written.
    // `stop`, asked between rows and during long steps, ends the dump early as a failure ("stopped").
    static Result Dump(const QString& database, const QString& dumpFile, const StopRequested& stop = {});

    // Runs the SQL text of `dumpFile` into `database`, which must not exist yet (it is created).
    // `autoVacuum` (0, 1 or 2; -1 leaves the default) is set before the first table. Stops at
    // the first statement that fails; the partly loaded file is then left for the caller.
    // `stop`, asked between statements and during long ones, ends the load as a failure ("stopped").
    static Result Load(const QString& dumpFile, const QString& database, int autoVacuum = -1,
                       const StopRequested& stop = {});

    // The auto-vacuum mode of a database file, or -1 when it cannot be read.
    static int AutoVacuum(const QString& database);
};

}  // namespace lumo::platform
