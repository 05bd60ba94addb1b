#pragma once

#include "storage/DatabaseRecord.h"
#include "storage/RecordSet.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

#include <memory>

namespace lumo::storage {
class LumoDatabase;
class PersistentDatabase;
class RowBatchCursor;
}

// The single-meter export file: an SQLite file with the tables "Meter" (the meter's row) and
// "MeterData" (none, all or the newest of its readings, newest first), each with every column
// the application database's table has. No secret goes into the file: the password, the cloud
// key and the WattVision key columns are left empty. Write runs on any thread over connections
// of its own; the rest on the caller's thread, like the windows that use it.
namespace lumo::ui::meterinfo::MeterExportFile {

// Stops a Write running on another thread and hears how far it has come.
class WriteControl {
public:
    // Any thread: the write ends before its next batch (a running read is interrupted) and
    // leaves no file.
    void Stop();
    bool Stopped() const { return mStopped; }
    // Set before the write starts; called on the writing thread after each batch of readings
    // with the readings written so far and the most there will be.
    std::function<void(qint64 written, qint64 total)> progress;
    // The write's running read, for Stop; null when none (the writing thread).
    void Reading(storage::RowBatchCursor* cursor);

private:
    std::atomic<bool> mStopped = false;
    std::mutex mMutex;
    storage::RowBatchCursor* mCursor = nullptr;
};

// Writes the export of the meter with that row Id of the application database in `databaseFile`
// to `path`, reading over connections of its own, the readings a batch at a time. The file is
// written under a temporary name beside `path` and takes its name only when whole. The readings
// to write: 0 none, 1 all (`available` of them), 2 the newest `count`. Empty when written; else
// the reason (and nothing is left behind), also when `control` stopped it.
QString Write(const QString& databaseFile, qint64 meterId, const QString& path, qint64 what, qint64 count,
              qint64 available, WriteControl* control = nullptr);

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
struct OpenedFile {
    enum Status { Opened, WrongType, TooLarge };
    Status status = WrongType;
    QString reason;
    std::unique_ptr<storage::PersistentDatabase> file;
    storage::RecordSet meterRow;
};
OpenedFile Open(const QString& path);

qint64 ReadingCount(storage::PersistentDatabase& file);

// Copies every reading of the file into the application database for the meter with that row Id
// and number, in one transaction: all or nothing. Only columns the target table has are copied;
// each reading gets a new row Id. Empty when copied; else the reason.
QString CopyReadings(storage::PersistentDatabase& file, storage::LumoDatabase& target, qint64 meterId, qint64 number);

}  // namespace lumo::ui::meterinfo::MeterExportFile
