/*
 * Writes one meter's row and readings from the application's SQLite database into a separate
 * two-table file, and opens and copies such a file back in. Write reads the column lists, builds
 * the file inside one transaction and renames it last; failures travel as reason strings, where
 * empty means success. Open checks table names, column counts and value sizes before it loads the
 * meter row, and hands over the open database that ReadingCount and CopyReadings can work on.
 * WriteControl is the state shared between threads: the writing thread registers its cursor there
 * and Stop interrupts it under the same mutex.
 */
#include "ui/meterinfo/MeterExportFile.h"

#include "storage/LumoDatabase.h"
#include "core/util/FileErrors.h"
#include "storage/PersistentDatabase.h"
#include "storage/RowBatchCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <QLocale>

namespace lumo::ui::meterinfo::MeterExportFile {

namespace {
// Write empties these in the meter's row just before inserting it. Other columns are copied as
// they stand, so a new column holding a credential has to be added here too.
const QStringList kSecretColumns = {QStringLiteral("Password"), QStringLiteral("ApiKey"),
                                    QStringLiteral("WattVisionSecretKey")};

// SQLite ignores letter case in column names. An exact comparison would take "apikey" and "ApiKey"
// for two columns, and adding the second would fail as a duplicate.
bool HasColumn(const QStringList& columns, const QString& name)
{
    for (const QString& column : columns)
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The readings' instant columns are this database's own index keys, derived from Date and
// ComputerDate: meter files neither carry them nor bring them in (the database's triggers fill
// them on import from the times the file holds).
bool IsDerivedColumn(const QString& column)
{
    return storage::LumoDatabase::InstantColumns().contains(column, Qt::CaseInsensitive);
}

// Adds to the file's table every column of the application database's table (`sourceColumns`)
// it lacks (older databases gained columns by migration).
QString AddMissingColumns(storage::PersistentDatabase& file, const QStringList& sourceColumns, const QString& table)
{
    const QStringList present = file.AllColumns(table);
    for (const QString& column : sourceColumns) {
        if (HasColumn(present, column) || IsDerivedColumn(column))
            continue;
        // The column is added without a type, so SQLite applies no conversion and stores each
        // value as it was bound. An identifier cannot be a bound parameter, hence the quoting.
        file.SQLExecute(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") +
                        storage::PersistentDatabase::QuoteIdentifier(column));
        if (file.Error())
            return file.ErrorMessage();
    }
    return {};
}

QString Insert(storage::PersistentDatabase& file, const QString& table, const storage::DatabaseRecord& record)
{
    file.InsertRecord(table, record);
    return file.Error() ? file.ErrorMessage() : QString();
}
}  // namespace

QSet<QString> TextColumns(storage::PersistentDatabase& database, const QString& table)
{
    QSet<QString> text;
    QString quoted = table;
    // The name is put into the statement as a quoted literal, so a single quote in it is doubled:
    // a'b becomes a''b.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    storage::RecordSetPtr info = database.SQLSelect(QStringLiteral("PRAGMA table_info('") + quoted + QStringLiteral("')"));
    // An empty set makes StandsForEmptyColumn treat every column as non-text, so after a failed
    // lookup all empty texts count as empty columns.
    if (!info)
        return text;
    for (info->MoveFirst(); !info->AtEOF(); info->MoveNext()) {
        // Matching parts of the declared type catches variants: VARCHAR(40) counts through CHAR,
        // while INTEGER or DATETIME does not.
        const QString type = info->StringValue(QStringLiteral("type")).toUpper();
        if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT")) ||
            type.contains(QLatin1String("CLOB")))
            text.insert(info->StringValue(QStringLiteral("name")).toLower());
    }
    return text;
}

// An empty text in an INTEGER column gives true; the same text in a VARCHAR column gives false,
// because there it is a real value. A null or a number gives false in either. The set must hold
// lower-case names, as TextColumns returns them.
bool StandsForEmptyColumn(const QVariant& value, const QString& column, const QSet<QString>& textColumns)
{
    return value.typeId() == QMetaType::QString && value.toString().isEmpty() &&
           !textColumns.contains(column.toLower());
}

storage::RecordSet EmptyColumnsRestored(const storage::RecordSet& row, const QSet<QString>& textColumns)
{
    const QStringList& columns = row.ColumnNames();
    std::vector<QVariant> values;
    for (int index = 0; index < columns.size(); ++index) {
        // FieldAt counts fields from 1, the list of names from 0.
        QVariant value = row.FieldAt(index + 1);
        if (StandsForEmptyColumn(value, columns.at(index), textColumns))
            value = QVariant();
        values.push_back(value);
    }
    storage::RecordSet restored(columns, {values});
    restored.MoveFirst();
    return restored;
}

storage::DatabaseRecord RecordSetToDatabaseRecord(const storage::RecordSet& row, const QString& leaveOut)
{
    storage::DatabaseRecord record;
    const QStringList& columns = row.ColumnNames();
    for (int index = 0; index < columns.size(); ++index) {
        // An empty leaveOut drops no column by name, but derived columns are dropped in any case.
        // With "ID" a column called "Id" is left out as well.
        if ((!leaveOut.isEmpty() && columns.at(index).compare(leaveOut, Qt::CaseInsensitive) == 0) ||
            IsDerivedColumn(columns.at(index)))
            continue;
        record.SetColumn(columns.at(index), row.FieldAt(index + 1));
    }
    return record;
}

void WriteControl::Stop()
{
    // The flag is set before the mutex is taken, so no order of events loses the stop: if a cursor
    // is registered already it is interrupted here, and if one is registered later, Reading sees
    // the flag and interrupts it.
    mStopped = true;
    std::lock_guard guard(mMutex);
    if (mCursor)
        mCursor->Interrupt();
}

void WriteControl::Reading(storage::RowBatchCursor* cursor)
{
    // Clearing the pointer waits here while Stop is inside Interrupt, so the cursor cannot be
    // destroyed during that call.
    std::lock_guard guard(mMutex);
    mCursor = cursor;
    if (cursor && mStopped)
        cursor->Interrupt();
}

namespace {
// The columns of one of the export's own tables in the database file, read over a connection of
// their own.
QStringList SourceColumns(const QString& databaseFile, const QString& table, QString* failure)
{
    storage::RowBatchCursor cursor(
        databaseFile, QStringLiteral("PRAGMA table_info(") + storage::PersistentDatabase::QuoteIdentifier(table) + QLatin1Char(')'),
        {});
    QStringList columns;
    if (!cursor.IsOpen()) {
        *failure = cursor.ErrorMessage();
        return columns;
    }
    while (storage::RecordSetPtr batch = cursor.NextBatch(kMostColumns)) {
        for (batch->MoveFirst(); !batch->AtEOF(); batch->MoveNext())
            columns << batch->StringValue(QStringLiteral("name"));
    }
    // A null batch means either the end or an error; only AtEnd tells them apart. On failure the
    // names read so far are still returned, so callers have to look at the failure text.
    if (!cursor.AtEnd())
        *failure = cursor.ErrorMessage();
    return columns;
}

// A name beside `path` that no file has yet, the file made empty under it (with the permissions
// any new file gets); empty when none could be made (`failure` then says why).
QString FreshFileBeside(const QString& path, QString* failure)
{
    // The temporary file shares the target's folder so that the final rename stays on one file
    // system, where no data has to be copied.
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = target.absoluteDir().filePath(
            QLatin1Char('.') + target.fileName() + QLatin1Char('-') +
            QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part"));
        QFile file(candidate);
        // NewOnly checks and creates in one step, so two exports running at once cannot both take
        // the same name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        // Saved at once, since the exists call below may overwrite errno. Only a name that is
        // already taken is worth another attempt; a missing folder or a denied permission would
        // fail the same way each time.
        const int error = errno;
        if (file.exists())
            continue;
        *failure = core::FileErrors::Reason(file, error, target.absolutePath());
        return {};
    }
    *failure = QStringLiteral("no free name for a temporary file beside it");
    return {};
}

// Bounds the rows held in memory and sets how often progress is reported and a stop is noticed
// between reads: 4500 readings take at least three batches.
constexpr int kBatchRows = 2000;

// Copies the newest `wanted` readings of the meter into the file, newest first, a batch at a time.
QString CopyNewestReadings(storage::PersistentDatabase& file, const QString& databaseFile, qint64 meterId,
                           qint64 wanted, WriteControl* control)
{
    storage::RowBatchCursor cursor(databaseFile, storage::LumoDatabase::ReturnLatestMeterDatasSQL(), {meterId, wanted});
    if (!cursor.IsOpen())
        return cursor.ErrorMessage();
    // Registered only once the cursor is open; the early return above therefore leaves no pointer
    // behind in the control.
    if (control)
        control->Reading(&cursor);
    QString failure;
    qint64 written = 0;
    while (failure.isEmpty() && !(control && control->Stopped())) {
        const storage::RecordSetPtr batch = cursor.NextBatch(kBatchRows);
        if (!batch) {
            // An interrupted read can end here too, so after a stop the reason may be the cursor's
            // own message instead of the "stopped" that Write supplies.
            if (!cursor.AtEnd())
                failure = cursor.ErrorMessage();
            break;
        }
        for (batch->MoveFirst(); failure.isEmpty() && !batch->AtEOF(); batch->MoveNext())
            failure = Insert(file, QStringLiteral("MeterData"), RecordSetToDatabaseRecord(*batch, QString()));
        written += batch->RecordCount();
        if (control && control->progress)
            control->progress(written, wanted);
    }
    // Must come before the cursor goes out of scope, or a later Stop would call Interrupt on a
    // destroyed object. The loop has no return inside it, so this line is reached however the
    // copying ends.
    if (control)
        control->Reading(nullptr);
    return failure;
}
}  // namespace

QString Write(const QString& databaseFile, qint64 meterId, const QString& path, qint64 what, qint64 count,
              qint64 available, WriteControl* control)
{
    auto stopped = [control] { return control && control->Stopped(); };
    QString failure;
    // Both column lists are read before any file exists, so a failure up to this point has nothing
    // to clean up.
    const QStringList readingColumns = SourceColumns(databaseFile, QStringLiteral("MeterData"), &failure);
    const QStringList meterColumns =
        failure.isEmpty() ? SourceColumns(databaseFile, QStringLiteral("Meter"), &failure) : QStringList();
    if (!failure.isEmpty())
        return failure;
    // The file is written under a name of its own and takes the chosen name only when whole: a
    // failure or a stop leaves nothing at the chosen place.
    const QString partial = FreshFileBeside(path, &failure);
    if (partial.isEmpty())
        return failure;
    storage::PersistentDatabase file;
    file.SetDatabaseFile(partial);
    if (!file.CreateDatabaseFile()) {
        const QString reason = file.ErrorMessage();
        // Closed before removal, because some systems refuse to delete a file that is still open.
        file.Close();
        QFile::remove(partial);
        return reason.isEmpty() ? QStringLiteral("the file could not be created") : reason;
    }
    {
        // The block makes the transaction object end before file.Close below.
        storage::TransactionScope transaction(file);
        // Keeps the first reason and ignores later ones; each stage tests failure before it runs,
        // so after an error control falls through to the rollback.
        auto step = [&](const QString& reason) {
            if (failure.isEmpty() && !reason.isEmpty())
                failure = reason;
            return failure.isEmpty();
        };
        file.SQLExecute(storage::LumoDatabase::MeterDataCreationSQL());
        step(file.Error() ? file.ErrorMessage() : QString());
        if (failure.isEmpty())
            step(AddMissingColumns(file, readingColumns, QStringLiteral("MeterData")));
        if (failure.isEmpty()) {
            file.SQLExecute(storage::LumoDatabase::MeterCreationSQL());
            step(file.Error() ? file.ErrorMessage() : QString());
        }
        if (failure.isEmpty())
            step(AddMissingColumns(file, meterColumns, QStringLiteral("Meter")));
        storage::RecordSetPtr meterRow;
        if (failure.isEmpty()) {
            storage::RowBatchCursor cursor(databaseFile, QStringLiteral("SELECT * FROM Meter WHERE Id = ?"), {meterId});
            meterRow = cursor.NextBatch(1);
            if (!meterRow && !cursor.AtEnd())
                step(cursor.ErrorMessage());
        }
        if (failure.isEmpty() && meterRow && meterRow->RecordCount() > 0) {
            meterRow->MoveFirst();
            storage::DatabaseRecord record = RecordSetToDatabaseRecord(*meterRow, QString());
            // The value is replaced with null and the column stays. The HasColumn test avoids
            // adding a column that this database lacks, which the insert would then fail on.
            for (const QString& secret : kSecretColumns)
                if (record.HasColumn(secret))
                    record.SetColumn(secret, QVariant());
            step(Insert(file, QStringLiteral("Meter"), record));
            // With 1200 available and a count of 50, what = 0 gives 0, 1 gives 1200 and 2 gives
            // 50. A result of 0 or less skips the copying, and the file holds the meter's row
            // alone.
            const qint64 wanted = what <= 0 ? 0 : what == 1 ? available : count;
            if (failure.isEmpty() && wanted > 0)
                step(CopyNewestReadings(file, databaseFile, meterId, wanted, control));
        }
        // CopyNewestReadings returns no failure when it leaves its loop because of a stop, so
        // without this test a partly filled file would be committed and renamed.
        if (failure.isEmpty() && stopped())
            failure = QStringLiteral("stopped");
        if (failure.isEmpty()) {
            transaction.Commit();
            // A commit can fail by itself, for instance on a full disk; the reason then prevents
            // the rename.
            if (file.Error())
                failure = file.ErrorMessage();
        } else {
            transaction.Rollback();
        }
    }
    file.Close();
    // Runs only after the commit and the close, when the contents are complete. On POSIX systems
    // the rename replaces an existing file at the path in one step, so a reader sees the old file
    // or the new one.
    if (failure.isEmpty() && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        failure = core::FileErrors::SystemReason(errno);
    // Covers the failures of the transaction as well as a failed rename.
    if (!failure.isEmpty())
        QFile::remove(partial);
    return failure;
}

namespace {
// Empty when the table is within what a meter export file holds; else why not. Its values are
// measured by SQLite, never read into memory.
QString SizeProblem(storage::PersistentDatabase& file, const QString& table)
{
    // Table and column names come from the file being examined, so double quotes in them are
    // doubled to keep each name one identifier: a"b becomes "a""b".
    const QString quotedTable = QLatin1Char('"') + QString(table).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                                QLatin1Char('"');
    storage::RecordSetPtr info = file.SQLSelect(QStringLiteral("PRAGMA table_info(") + quotedTable + QLatin1Char(')'));
    if (!info)
        return QStringLiteral("Its table \"%1\" cannot be read.").arg(table);
    if (info->RecordCount() > kMostColumns)
        return QStringLiteral("Its table \"%1\" has %2 columns; a meter file has at most %3.")
            .arg(table)
            .arg(info->RecordCount())
            .arg(kMostColumns);
    QStringList tooLong;
    for (info->MoveFirst(); !info->AtEOF(); info->MoveNext()) {
        QString column = info->StringValue(QStringLiteral("name"));
        // The cast makes length count bytes; for text it would count characters, and an accented
        // letter can take two bytes. A value of exactly kMostValueBytes passes, one byte more does
        // not. The length of a null is null, which never satisfies the comparison.
        tooLong << QStringLiteral("length(CAST(\"%1\" AS BLOB)) > %2")
                       .arg(column.replace(QLatin1Char('"'), QStringLiteral("\"\"")))
                       .arg(kMostValueBytes);
    }
    if (tooLong.isEmpty())
        return {};
    // One row is enough to refuse the file, so LIMIT 1 lets SQLite stop at the first value that is
    // too long.
    storage::RecordSetPtr found = file.SQLSelect(QStringLiteral("SELECT 1 FROM ") + quotedTable +
                                                 QStringLiteral(" WHERE ") + tooLong.join(QStringLiteral(" OR ")) +
                                                 QStringLiteral(" LIMIT 1"));
    if (!found)
        return QStringLiteral("Its table \"%1\" cannot be read.").arg(table);
    if (found->RecordCount() > 0)
        return QStringLiteral("Its table \"%1\" holds a value of more than %2 bytes, more than any meter file "
                              "holds.")
            .arg(table)
            .arg(QLocale().toString(kMostValueBytes));
    return {};
}
}  // namespace

// The status starts as WrongType, so each plain early return reports that; only the size check and
// the successful end set another. The file pointer is filled on success alone.
OpenedFile Open(const QString& path)
{
    OpenedFile opened;
    auto file = std::make_unique<storage::PersistentDatabase>();
    file->SetDatabaseFile(path);
    if (!file->Connect())
        return opened;
    storage::RecordSetPtr tables =
        file->SQLSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    if (!tables) {
        file->Close();
        return opened;
    }
    QStringList names;
    for (tables->MoveFirst(); !tables->AtEOF(); tables->MoveNext()) {
        const QString name = tables->StringValue(QStringLiteral("name"));
        // SQLite keeps tables of its own under this prefix, such as sqlite_sequence; they do not
        // count towards the two expected ones.
        if (!name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            names << name;
    }
    // The query orders by byte value, which would put "meter" after "MeterData". Sorting without
    // regard to case fixes the positions tested below.
    names.sort(Qt::CaseInsensitive);
    if (names.size() != 2 || names.at(0).compare(QLatin1String("Meter"), Qt::CaseInsensitive) != 0 ||
        names.at(1).compare(QLatin1String("MeterData"), Qt::CaseInsensitive) != 0) {
        file->Close();
        return opened;
    }
    // Has to precede the SELECT below, which loads whole values into memory.
    for (const QString& table : names) {
        const QString problem = SizeProblem(*file, table);
        if (!problem.isEmpty()) {
            file->Close();
            opened.status = OpenedFile::TooLarge;
            opened.reason = problem;
            return opened;
        }
    }
    storage::RecordSetPtr meter = file->SQLSelect(QStringLiteral("SELECT * FROM Meter"));
    // An import is for a single meter, so an empty Meter table is refused just like one with
    // several rows.
    if (!meter || meter->RecordCount() != 1) {
        file->Close();
        return opened;
    }
    meter->MoveFirst();
    opened.meterRow = *meter;
    // The connection stays open and now belongs to the caller, who needs it to count and copy the
    // readings.
    opened.file = std::move(file);
    opened.status = OpenedFile::Opened;
    return opened;
}

qint64 ReadingCount(storage::PersistentDatabase& file)
{
    storage::RecordSetPtr rows = file.SQLSelect(QStringLiteral("SELECT COUNT(*) AS Readings FROM MeterData"));
    // A failed query also gives 0, so a caller cannot tell it from a file without readings.
    if (!rows || rows->RecordCount() == 0)
        return 0;
    rows->MoveFirst();
    return rows->IntegerValue(QStringLiteral("Readings"));
}

QString CopyReadings(storage::PersistentDatabase& file, storage::LumoDatabase& target, qint64 meterId, qint64 number)
{
    storage::RecordSetPtr rows = file.SQLSelect(QStringLiteral("SELECT * FROM MeterData"));
    if (!rows)
        return file.ErrorMessage();
    const QStringList targetColumns = target.AllColumns(QStringLiteral("MeterData"));
    const QSet<QString> textColumns = TextColumns(target, QStringLiteral("MeterData"));
    // Declared before the transaction and so destroyed after it: the transaction object is gone
    // before exclusive access is released.
    storage::ExclusiveAccess access(target, QStringLiteral("WindowMeterInfo.ImportData"));
    storage::TransactionScope transaction(target);
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
        const storage::DatabaseRecord copied = RecordSetToDatabaseRecord(*rows, QStringLiteral("ID"));
        storage::DatabaseRecord record;
        for (const auto& [column, value] : copied.Columns()) {
            // The file's meter id and number belong to the database it was exported from; they are
            // dropped here and replaced below with those of the receiving meter.
            if (!HasColumn(targetColumns, column) || column.compare(QLatin1String("MeterID"), Qt::CaseInsensitive) == 0 ||
                column.compare(QLatin1String("MeterNumber"), Qt::CaseInsensitive) == 0)
                continue;
            // Other installations write an empty column as empty text: a number or date column
            // keeps its default then (empty, or the table's default value).
            if (StandsForEmptyColumn(value, column, textColumns))
                continue;
            record.SetColumn(column, value);
        }
        record.IntegerColumn(QStringLiteral("MeterID"), meterId);
        record.IntegerColumn(QStringLiteral("MeterNumber"), number);
        target.InsertRecord(QStringLiteral("MeterData"), record);
        if (target.Error()) {
            // Read before the rollback, which runs on the same database and may change its error
            // state.
            const QString reason = target.ErrorMessage();
            transaction.Rollback();
            return reason.isEmpty() ? QStringLiteral("a reading could not be stored") : reason;
        }
    }
    // A file without readings arrives here with nothing inserted, and that counts as success
    // unless the commit itself reports an error.
    transaction.Commit();
    if (target.Error())
        return target.ErrorMessage();
    return {};
}

}  // namespace lumo::ui::meterinfo::MeterExportFile
