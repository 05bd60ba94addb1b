/*
 * Moves attachment rows from the old table to a new one in short transactions, so that an
 * interruption costs at most the step under way. Each round of Run reads up to 16 old rows, cuts
 * that list to the step's byte budget, checks the disk's room, then copies and deletes the rows in
 * one transaction. The database itself holds the progress: rows still in the old table are still
 * to do, and the presence of the new table tells a later Run to go on. When a round finds no rows,
 * the tables are swapped and the layout version is set in that same transaction. Returning free
 * pages to the disk is a separate call that the store makes afterwards.
 */
#include "events/HistoryLayoutMove.h"

#include "core/trace/LogTracers.h"
#include "storage/PersistentDatabase.h"
#include "storage/RecordSet.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace lumo::events {

namespace {

// These names go to the blob calls, while the SQL texts below spell the same names out, so a
// renamed table or column has to change in both places.
const QString kOld = QStringLiteral("attachments");
const QString kMoved = QStringLiteral("attachments_moved");
const QString kContent = QStringLiteral("attachment_content");

// The contents column stands last so that a zeroblob can be filled in place. The two index names
// differ from those of the old table, because index names are shared by the whole database and
// both tables exist during the move. The indexes follow their table through the later rename.
const QStringList& CreateStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"attachments_moved\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, "
                       "\"event_id\" TEXT NOT NULL REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE "
                       "INITIALLY DEFERRED, \"attachment_name\" TEXT NOT NULL, \"attachment_mime_type\" TEXT NOT NULL, "
                       "\"attachment_size\" INT64 NOT NULL, \"attachment_content\" TEXT NOT NULL);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"attachments_id_nocase_idx\" ON \"attachments_moved\"(\"attachment_id\" "
                       "COLLATE NOCASE);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"attachments_event_id_nocase_idx\" ON \"attachments_moved\"(\"event_id\" "
                       "COLLATE NOCASE);"),
    };
    return statements;
}

// The order matters: the drop frees the table name for the rename, and takes the old indexes with
// it, which frees the name "attachments_event_id_idx" for the new table.
const QStringList& LastStatements()
{
    static const QStringList statements = {
        QStringLiteral("DROP TABLE \"attachments\";"),
        QStringLiteral("ALTER TABLE \"attachments_moved\" RENAME TO \"attachments\";"),
        QStringLiteral("CREATE INDEX \"attachments_event_id_idx\" ON \"attachments\"(\"event_id\");"),
        QStringLiteral("PRAGMA user_version = 4;"),
    };
    return statements;
}

// The next rows of the older table, oldest first: whether each is to be kept (its event is there
// and it was not moved already, by a step whose delete did not follow), and the kind of its value.
const QString kNextRows = QStringLiteral(
    "SELECT a.rowid AS \"row\", typeof(a.\"attachment_content\") AS \"kind\", (a.\"event_id\" IN (SELECT "
    "\"event_id\" FROM \"events\") AND NOT EXISTS (SELECT 1 FROM \"attachments_moved\" m WHERE m.\"attachment_id\" = "
    "a.\"attachment_id\")) AS \"keep\" FROM \"attachments\" a ORDER BY a.rowid LIMIT 16;");
// Used before the first step has committed: the other query names "attachments_moved", and the
// engine refuses a statement on a table that does not exist.
const QString kFirstRows = QStringLiteral(
    "SELECT rowid AS \"row\", typeof(\"attachment_content\") AS \"kind\", \"event_id\" IN (SELECT \"event_id\" FROM "
    "\"events\") AS \"keep\" FROM \"attachments\" ORDER BY rowid LIMIT 16;");
// The first parameter is the size in bytes and the second the old rowid. The row gets zeros of the
// final length, which CopyBlob then overwrites.
const QString kMoveWithRoom = QStringLiteral(
    "INSERT INTO \"attachments_moved\" (\"attachment_id\", \"event_id\", \"attachment_name\", \"attachment_mime_type\", "
    "\"attachment_size\", \"attachment_content\") SELECT \"attachment_id\", \"event_id\", \"attachment_name\", "
    "\"attachment_mime_type\", \"attachment_size\", zeroblob(?) FROM \"attachments\" WHERE rowid = ?;");
const QString kMoveWhole = QStringLiteral(
    "INSERT INTO \"attachments_moved\" (\"attachment_id\", \"event_id\", \"attachment_name\", \"attachment_mime_type\", "
    "\"attachment_size\", \"attachment_content\") SELECT \"attachment_id\", \"event_id\", \"attachment_name\", "
    "\"attachment_mime_type\", \"attachment_size\", \"attachment_content\" FROM \"attachments\" WHERE rowid = ?;");
const QString kDeleteOld = QStringLiteral("DELETE FROM \"attachments\" WHERE rowid = ?;");

qint64 PragmaValue(storage::PersistentDatabase& data, const QString& name)
{
    const auto records = data.SQLSelect(QStringLiteral("PRAGMA ") + name + QStringLiteral(";"));
    if (data.Error() || !records || records->RecordCount() == 0)
        return -1;
    records->MoveFirst();
    return records->FieldAt(1).toLongLong();
}

qint64 FreePageBytes(storage::PersistentDatabase& data)
{
    return std::max<qint64>(0, PragmaValue(data, QStringLiteral("freelist_count"))) *
           std::max<qint64>(0, PragmaValue(data, QStringLiteral("page_size")));
}

QString Megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

struct Row {
    qint64 row = 0;
    bool keep = false;
    bool inPieces = false;  // a text or blob, copied a piece at a time
    // Filled in for rows copied in pieces; it stays 0 for the others, which therefore take nothing
    // from the step's budget.
    qint64 bytes = 0;
};

}  // namespace

HistoryLayoutMove::HistoryLayoutMove(storage::PersistentDatabase& data, std::function<qint64()> freeBytes,
                                     std::function<bool()> stop)
    : mData(data), mFreeBytes(std::move(freeBytes)), mStop(std::move(stop))
{
}

bool HistoryLayoutMove::UnderWay(storage::PersistentDatabase& data)
{
    const auto records = data.SQLSelect(
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'attachments_moved';"));
    if (data.Error() || !records || records->RecordCount() == 0)
        return false;
    records->MoveFirst();
    return records->FieldAt(1).toLongLong() > 0;
}

qint64 HistoryLayoutMove::StepNeed(qint64 bytes)
{
    // The pages of the rows, with the engine's own share of each page (the key's check among them).
    const qint64 pages = bytes + bytes / 8 + 64 * 1024;
    // The first term is the log, the second the file's growth once its free pages are used up. For
    // 4 MiB of contents, pages is 4194304 + 524288 + 65536 = 4784128; with no free pages the need
    // is twice that plus the 16 MiB reserve, 26345472 bytes.
    return pages + std::max<qint64>(0, pages - FreePageBytes(mData)) + kReserveBytes;
}

HistoryLayoutMove::Result HistoryLayoutMove::Run()
{
    // The engine's failure as the move's outcome; its log is given back at once.
    const auto failed = [this](const QString& what) {
        // The low byte is the primary result code, so extended codes are sorted with their family.
        // Code and message are read before the rollback, which runs on the same connection and may
        // replace them.
        const qint64 code = mData.ErrorCode() & 0xff;
        Result result;
        // The engine's words come first and the statement after the line break: the store shows
        // the first line to the user as the damage found.
        result.reason = mData.ErrorMessage() + QLatin1Char('\n') + what;
        // An interrupt counts as a stop because the store interrupts the connection when it closes
        // during the move.
        result.outcome = code == SQLITE_INTERRUPT                       ? Outcome::Stopped
                         : code == SQLITE_FULL                          ? Outcome::NoRoom
                         : code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? Outcome::Damaged
                                                                         : Outcome::Failed;
        if (mData.InTransaction())
            mData.Rollback();
        mData.GiveBackJournal();
        return result;
    };
    // A move resumed from an earlier run starts with the table made; otherwise it counts as made
    // once the first step has committed.
    for (bool made = UnderWay(mData);; made = true) {
        if (mStop())
            return {Outcome::Stopped, {}};
        std::vector<Row> rows;
        // The table of the move is made by the first step (nothing is taken while there is no
        // room for it); the next steps leave out what a step cut short had moved already.
        const QString& next = made ? kNextRows : kFirstRows;
        const auto records = mData.SQLSelect(next);
        if (mData.Error() || !records)
            return failed(next);
        for (records->MoveFirst(); !records->AtEOF(); records->MoveNext()) {
            Row row;
            row.row = records->IntegerValue(QStringLiteral("row"));
            row.keep = records->IntegerValue(QStringLiteral("keep")) != 0;
            const QString kind = records->StringValue(QStringLiteral("kind"));
            row.inPieces = row.keep && (kind == QLatin1String("text") || kind == QLatin1String("blob"));
            rows.push_back(row);
        }
        // As many rows as fit the step's bytes, at least one.
        qint64 bytes = 0;
        std::size_t taken = 0;
        for (; taken < rows.size(); ++taken) {
            Row& row = rows[taken];
            if (row.inPieces) {
                row.bytes = mData.BlobBytes(kOld, kContent, row.row);
                if (row.bytes < 0)
                    return failed(QStringLiteral("the contents of attachment row %1").arg(row.row));
            }
            // With rows of 3, 1 and 2 MiB, the first two make exactly 4 MiB and are taken, and the
            // third waits for the next round. A first row of 10 MiB is taken alone, since the
            // limit is not applied to it.
            if (taken > 0 && bytes + row.bytes > kStepBytes)
                break;
            bytes += row.bytes;
        }
        rows.resize(taken);
        const qint64 need = StepNeed(bytes);
        // Checked before the transaction begins, so that a return here leaves nothing to roll
        // back. Even the last step, with no contents, needs the reserve and a little more.
        if (const qint64 free = mFreeBytes(); free < need)
            return {Outcome::NoRoom, QStringLiteral("the next step needs %1 free on the disk, which has %2")
                                         .arg(Megabytes(need), Megabytes(free))};

        mData.BeginTransaction();
        if (mData.Error())
            return failed(QStringLiteral("BEGIN TRANSACTION"));
        if (!made) {
            for (const QString& statement : CreateStatements()) {
                mData.SQLExecute(statement);
                if (mData.Error())
                    return failed(statement);
            }
        }
        for (const Row& row : rows) {
            if (row.keep && row.inPieces) {
                mData.SQLExecute(kMoveWithRoom, {row.bytes, row.row});
                if (mData.Error())
                    return failed(kMoveWithRoom);
                // LastRowID must be read right after the insert above, while it still names the
                // row just made.
                if (!mData.CopyBlob(kOld, kContent, row.row, kMoved, kContent, mData.LastRowID(), mStop))
                    return failed(QStringLiteral("the contents of attachment row %1").arg(row.row));
            } else if (row.keep) {
                mData.SQLExecute(kMoveWhole, {row.row});
                if (mData.Error())
                    return failed(kMoveWhole);
            }
            // Runs for rows that are not kept too: this is how attachments without an event are
            // dropped. Copy and delete commit together, so a rollback leaves the row in the old
            // table.
            mData.SQLExecute(kDeleteOld, {row.row});
            if (mData.Error())
                return failed(kDeleteOld);
        }
        // An empty list means the old table is empty, not that the budget was used up, since a
        // round with rows takes at least one. A history without attachments creates and swaps the
        // tables in a single transaction.
        if (rows.empty()) {
            // Nothing is left in the older table: the new one takes its name.
            for (const QString& statement : LastStatements()) {
                mData.SQLExecute(statement);
                if (mData.Error())
                    return failed(statement);
            }
        }
        mData.Commit();
        if (mData.Error())
            return failed(QStringLiteral("COMMIT TRANSACTION"));
        // Done before the next round measures the disk, because StepNeed counts the log of one
        // step.
        mData.GiveBackJournal();
        if (rows.empty())
            return {Outcome::Done, {}};
    }
}

// True also when nothing was given back, because there was too little to gain or too little room;
// false means that the engine failed. Call it outside a transaction, where VACUUM is refused.
bool HistoryLayoutMove::GiveBackFreePages(storage::PersistentDatabase& data, const std::function<qint64()>& freeBytes,
                                          QString* reason)
{
    const qint64 freePages = FreePageBytes(data);
    if (freePages < kFreePagesWorthGivingBack)
        return true;
    // With 10000 pages of 4096 bytes, 2500 of them free, 30720000 bytes are in use, and the need
    // is 61440000 plus the reserve, 78217216 bytes.
    const qint64 used = std::max<qint64>(0, PragmaValue(data, QStringLiteral("page_count"))) *
                            std::max<qint64>(0, PragmaValue(data, QStringLiteral("page_size"))) -
                        freePages;
    // The copy the engine makes (in its temporary folder, which may be on the same disk) and the
    // log that carries it back into the file.
    const qint64 need = 2 * used + kReserveBytes;
    if (const qint64 free = freeBytes(); free < need) {
        core::LogTracers::DBOpsGrpTrc().Warning(
            QStringLiteral("HistoryLayoutMove.GiveBackFreePages"),
            QStringLiteral("{0} of free pages stay in {1} for later events: giving them back needs {2} free on the disk, "
                           "which has {3}"),
            Megabytes(freePages), data.DatabaseFile(), Megabytes(need), Megabytes(free));
        return true;
    }
    data.SQLExecute(QStringLiteral("VACUUM;"));
    // Taken before the log is given back, so that the result speaks of the VACUUM itself.
    const bool done = !data.Error();
    if (!done && reason)
        *reason = data.ErrorMessage() + QStringLiteral("\nVACUUM");
    data.GiveBackJournal();
    return done;
}

}  // namespace lumo::events
