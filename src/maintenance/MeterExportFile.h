#pragma once

#include "storage/DatabaseRecord.h"
#include "storage/RecordSet.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumo::core {
class WorkControl;
}

namespace lumo::storage {
class PersistentDatabase;
}

// The single-meter export file: an SQLite file with the tables "Meter" (the meter's row) and
// "MeterData" (none, all or the newest of its readings, newest first), each with every column
// the application database's table has. No secret goes into the file: the password, the cloud
// key and the WattVision key columns are left empty. Write and AddMeter run on any thread over
// connections of their own, the rows copied by the engine from one file into the other, as works
// of the carrier (their control: progress per mille, a Cancel interrupts the running statement;
// none: run to the end); the rest on the caller's thread, like the windows that use it.
namespace lumo::maintenance::MeterExportFile {

// The readings between two progress reports of a copy.
constexpr int kBatchRows = 2000;

// Writes the export of the meter with that row Id of the application database in `databaseFile`
// to `path` over connections of its own, in one read of the database (the readings of one
// moment; writers go on). The file is written under a temporary name beside `path` (see
// IsLeftover) and takes its name only when whole. The readings to write: 0 none, 1 all
// (`available` of them), 2 the newest `count`. Empty when written; else the reason (the system's
// own for a full disk), and nothing is left behind, also when `control` was cancelled ("stopped").
QString Write(const QString& databaseFile, qint64 meterId, const QString& path, qint64 what, qint64 count,
              qint64 available, core::WorkControl* control = nullptr);

// Whether a file name is one of the temporary names Write gives ("." + the chosen name +
// ".lumo-" + 16 hex digits + ".part", and that name + "-journal").
bool IsLeftover(const QString& fileName);
// Removes from `folder` what a Write cut short by the end of its process left (IsLeftover names
// only); the paths removed. Only while no Write of this program runs (at start-up).
QStringList RemoveLeftovers(const QString& folder);

// The current row as a record for insertion, every column but `leaveOut` (letter case ignored),
// each value bound with the type it was read with.
storage::DatabaseRecord RecordSetToDatabaseRecord(const storage::RecordSet& row, const QString& leaveOut);

// Other installations write an empty column as empty text. The columns of a table that hold
// text (declared CHAR, TEXT or CLOB), lower case; and the current row with the empty text of
// every other column made an empty column again (one row, the cursor on it).
QSet<QString> TextColumns(storage::PersistentDatabase& database, const QString& table);
// True for an empty text in a column that is not a text column.
bool StandsForEmptyColumn(const QVariant& value, const QString& column, const QSet<QString>& textColumns);
storage::RecordSet EmptyColumnsRestored(const storage::RecordSet& row, const QSet<QString>& textColumns);

// What no meter export file holds: a table of more columns, or a value of more bytes (a longer
// name would be cut by the name field). Such a file is refused before anything is read into memory.
constexpr int kMostColumns = 256;
constexpr qint64 kMostValueBytes = 32'767;

// An export file opened for import: the file, its one meter row. TooLarge: `reason` says why.
// InUse: the file cannot be read as it stands, because another program has it open for writing
// or left it unclosed (a hot journal beside it that only a writer may roll back); nothing was read
// from it.
// A Cancel of `control` interrupts the file's statements and ends the open between them; the
// caller drops what a cancelled work returns.
struct OpenedFile {
    enum Status { Opened, WrongType, TooLarge, InUse };
    Status status = WrongType;
    QString reason;
    std::unique_ptr<storage::PersistentDatabase> file;
    storage::RecordSet meterRow;
};
OpenedFile Open(const QString& path, core::WorkControl* control = nullptr);

// The file's newest reading: the row whose Date is the latest instant, whatever the order of the
// file's rows (one pass over them all; the caller runs it beside the window). Null when the
// file holds none. A Cancel of `control` interrupts it (null then, as the count's 0).
storage::RecordSetPtr NewestReading(storage::PersistentDatabase& file, core::WorkControl* control = nullptr);

qint64 ReadingCount(storage::PersistentDatabase& file, core::WorkControl* control = nullptr);

// What AddMeter did: the new meter's row Id, or why nothing was added.
struct Added {
    qint64 meterId = 0;
    QString failure;  // empty when added; "stopped" when `control` was cancelled
    // The readings added whose Date is no date (none, empty, or a text or number that names no
    // moment): stored as the file holds them.
    qint64 undated = 0;
};

// Adds the meter of the export file at `path` to the application database in `databaseFile`
// under `number`, with every reading of the file, in one transaction over a connection of its
// own: the meter with all its readings, or (a failure, a stop, the end of the process) neither.
// The row takes the file's settings (no secret, no group: both belong to another database) for
// the caller to store the meter's own over it; each reading gets a new row Id. Only columns the
// database's tables have are copied; an empty text in a column that holds no text stands for an
// empty column (the column's default). The readings whose Date names no moment are stored as
// they are and counted (Added::undated). While another connection holds the write lock it waits,
// until that ends or `control` is cancelled.
Added AddMeter(const QString& path, const QString& databaseFile, qint64 number, core::WorkControl* control = nullptr);

}  // namespace lumo::maintenance::MeterExportFile
