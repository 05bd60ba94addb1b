// The meter's row of table "Meter": its look-ups, and the writes of a meter's removal (the mark
// and the row's deletion) and of its renumbering, each on a writer of its own.
#include "storage/LumoDatabase.h"

#include "storage/InterruptScope.h"
#include "storage/SaveWaits.h"
#include "storage/SharedConnection.h"
#include "storage/WriteLockWaits.h"

#include "platform/DatabaseConnection.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lumo::storage {

using detail::InterruptScope;

qint64 LumoDatabase::LookupMeterIDForNumber(qint64 meterNumber)
{
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT ID FROM Meter WHERE Number = ?;"), {meterNumber});
    if (!result || result->RecordCount() != 1)
        return 0;
    return result->IntegerValue(QStringLiteral("ID"));
}

qint64 LumoDatabase::LookupMeterNumberForID(qint64 meterId)
{
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT Number FROM Meter WHERE ID = ?;"), {meterId});
    if (!result || result->RecordCount() != 1)
        return 0;
    return result->IntegerValue(QStringLiteral("Number"));
}

namespace {

// A short writer of its own to the database's file (the steps of a meter's removal and of its
// renumbering), with the references enforced or not: it holds only the engine's write lock, so
// that the window's statements on the database's own connection go on beside it. Its lock waits
// are the program's own (BusyWait), so that a removal of readings lets it in between two steps.
class OwnWriter final {
public:
    // `stopWait` (when given) ends a lock wait under way early, as the stop of its work asks.
    OwnWriter(const QString& file, bool enforceReferences, int busyMilliseconds,
              std::function<bool()> stopWait = {})
    {
        if (!mConnection.Open(
                file, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busyMilliseconds, std::move(stopWait)}))
            return;
        mDb = mConnection.Handle();
        Exec(enforceReferences ? "PRAGMA foreign_keys = 1;" : "PRAGMA foreign_keys = 0;");
    }
    ~OwnWriter()
    {
        if (mDb && !sqlite3_get_autocommit(mDb))
            sqlite3_exec(mDb, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    OwnWriter(const OwnWriter&) = delete;
    OwnWriter& operator=(const OwnWriter&) = delete;

    bool IsOpen() const { return mDb != nullptr; }
    sqlite3* Handle() const { return mDb; }
    // The failure of the commit that failed, else of the last statement: for what the file
    // system refused, the system's reason.
    QString Reason() const
    {
        if (mCommitCode != SQLITE_OK)
            return mCommitReason;
        return mDb ? detail::FailureReason(mDb) : detail::FailureReason(mConnection);
    }
    int Code() const
    {
        if (mCommitCode != SQLITE_OK)
            return mCommitCode;
        return mDb ? sqlite3_errcode(mDb) : mConnection.Code();
    }
    bool Exec(const char* sql) { return mDb && sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Runs one statement with its values bound; the rows go to `row` (column values in order).
    bool Run(const QString& sql, const QVariantList& values,
             const std::function<void(const std::vector<QVariant>&)>& row = {})
    {
        sqlite3_stmt* statement = nullptr;
        if (!mDb || sqlite3_prepare_v2(mDb, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            return false;
        for (int i = 0; i < values.size(); ++i)
            detail::BindValue(statement, i + 1, values[i], 0);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (!row)
                continue;
            std::vector<QVariant> cells;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                cells.push_back(detail::ReadCell(statement, c));
            row(cells);
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }

    // Begins the transaction with the write lock taken, trying again while another connection
    // holds it, until `stop` asks to end. False with nothing begun.
    bool Begin(const core::WorkStop& stop)
    {
        while (!stop.IsCancelled()) {
            if (Exec("BEGIN IMMEDIATE;"))
                return true;
            if ((Code() & 0xff) != SQLITE_BUSY && (Code() & 0xff) != SQLITE_LOCKED)
                return false;
        }
        return false;
    }
    // Ends the transaction; false (rolled back) when the commit failed.
    bool Commit()
    {
        const bool committed = Exec("COMMIT;");
        if (!committed) {
            mCommitReason = Reason();
            mCommitCode = mDb ? sqlite3_errcode(mDb) : SQLITE_CANTOPEN;
            if (mDb && !sqlite3_get_autocommit(mDb))
                sqlite3_exec(mDb, "ROLLBACK;", nullptr, nullptr, nullptr);
        }
        WriteLockReleased(mDb);
        return committed;
    }
    // Ends the transaction unless the engine has ended it already (a failed statement on a full
    // disk rolls it back).
    void Rollback()
    {
        if (mDb && !sqlite3_get_autocommit(mDb))
            sqlite3_exec(mDb, "ROLLBACK;", nullptr, nullptr, nullptr);
        WriteLockReleased(mDb);
    }
    // From now on a commit of this writer becomes a rollback once `stop` is asked, up to the
    // moment the engine begins to write it: a stop that comes while the COMMIT is under way
    // keeps nothing, as one that comes before it. `stop` outlives the writer.
    void RollBackCommitOnStop(const core::WorkStop& stop)
    {
        if (mDb)
            sqlite3_commit_hook(mDb, &OwnWriter::CommitHook, const_cast<core::WorkStop*>(&stop));
    }

private:
    static int CommitHook(void* stop) { return static_cast<const core::WorkStop*>(stop)->IsCancelled() ? 1 : 0; }

    platform::DatabaseConnection mConnection;
    sqlite3* mDb = nullptr;
    int mCommitCode = SQLITE_OK;
    QString mCommitReason;
};

// The key in table Variables of the number a meter's row owes (letter case as the store keeps
// its keys).
QString OwedNumberKey(qint64 meterId)
{
    return QStringLiteral("owedmeternumber.") + QString::number(meterId);
}
constexpr QLatin1String kOwedNumberPattern("owedmeternumber.%");
// The last word of the note of a number sent to the meter whose answer has not come.
constexpr QLatin1String kUnansweredMark("unanswered");

// Clears the number the meter's row owes, in the writer's transaction; true also when the store
// of such notes is missing (an older file that never had one).
bool ForgetOwedNumber(OwnWriter& writer, qint64 meterId)
{
    bool hasTable = false;
    if (!writer.Run(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Variables' "
                                   "COLLATE NOCASE"),
                    {}, [&hasTable](const std::vector<QVariant>&) { hasTable = true; }))
        return false;
    return !hasTable ||
           writer.Run(QStringLiteral("DELETE FROM Variables WHERE name = ?"), {OwedNumberKey(meterId)});
}

QString Interrupted(const OwnWriter& writer, const QString& reason)
{
    return (writer.Code() & 0xff) == SQLITE_INTERRUPT ? QString() : reason;
}

// One transaction of `write` on a writer of its own with the references enforced. The write lock
// is waited for as long as another program holds it, until the stop asks to end; a stop before
// the commit (asked, or the interrupt of the statement under way) keeps nothing of it. Our own
// hold meanwhile: a renumbering holds the write lane, a removal's last step the lock beside it.
LumoDatabase::RowUpdate UpdateOwnRow(const QString& file, const core::WorkStop& stop,
                                     const std::function<bool(OwnWriter&)>& write)
{
    const OwnWriteHold hold;
    LumoDatabase::RowUpdate update;
    OwnWriter writer(file, true, 250);
    if (!writer.IsOpen()) {
        update.failure = writer.Reason();
        return update;
    }
    InterruptScope interrupt(stop, [db = writer.Handle()] { sqlite3_interrupt(db); });
    if (!interrupt.Armed())
        return update;
    writer.RollBackCommitOnStop(stop);
    if (!writer.Begin(stop)) {
        update.failure = stop.IsCancelled() ? QString() : Interrupted(writer, writer.Reason());
        return update;
    }
    if (!write(writer)) {
        update.failure = Interrupted(writer, writer.Reason());
        writer.Rollback();
        return update;
    }
    if (stop.IsCancelled()) {
        writer.Rollback();
        return update;
    }
    update.committed = writer.Commit();
    if (!update.committed)
        update.failure = stop.IsCancelled() ? QString() : Interrupted(writer, writer.Reason());
    return update;
}

}  // namespace

QString LumoDatabase::MarkMeterDeleted(qint64 meterId, const core::WorkStop& stop,
                                       const std::function<void()>& waiting, bool* stopped)
{
    if (stopped)
        *stopped = false;
    const OwnWriteHold hold;
    // One row and a few of its followers: the lock is waited for as a save waits for it, and
    // then for as long as another program holds it (told once), until the stop asks to end. A
    // stop that comes while the lock is free ends nothing: the mark is made.
    OwnWriter writer(DatabaseFile(), false, BusyTimeout(), [&stop] { return stop.IsCancelled(); });
    if (!writer.IsOpen())
        return writer.Reason();
    bool told = false;
    while (!writer.Exec("BEGIN IMMEDIATE;")) {
        const int code = writer.Code() & 0xff;
        if (code != SQLITE_BUSY && code != SQLITE_LOCKED)
            return writer.Reason();
        if (stop.IsCancelled()) {
            if (stopped)
                *stopped = true;
            return {};
        }
        if (!told && waiting) {
            told = true;
            waiting();
        }
    }
    std::optional<qint64> number;
    if (!writer.Run(QStringLiteral("SELECT Number FROM Meter WHERE Id = ?"), {meterId},
                    [&number](const std::vector<QVariant>& row) { number = row[0].toLongLong(); })) {
        const QString reason = writer.Reason();
        writer.Rollback();
        return reason;
    }
    if (!number || *number < 0) {
        writer.Rollback();
        return {};
    }
    // What follows the meter's number by a reference that cascades its updates, but for the
    // readings.
    std::vector<std::pair<QString, QString>> followers; // table, column
    QStringList tables;
    bool ok = writer.Run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                        "'sqlite_%' AND name <> 'MeterData' COLLATE NOCASE"),
                         {}, [&tables](const std::vector<QVariant>& row) { tables << row[0].toString(); });
    for (const QString& table : tables) {
        ok = ok && writer.Run(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(QuoteIdentifier(table)), {},
                              [&](const std::vector<QVariant>& row) {
                                  // id, seq, table, from, to, on_update, on_delete, match
                                  if (row.size() >= 6 &&
                                      row[2].toString().compare(QLatin1String("Meter"), Qt::CaseInsensitive) == 0 &&
                                      row[4].toString().compare(QLatin1String("Number"), Qt::CaseInsensitive) == 0 &&
                                      row[5].toString().compare(QLatin1String("CASCADE"), Qt::CaseInsensitive) == 0)
                                      followers.emplace_back(table, row[3].toString());
                              });
    }
    ok = ok && writer.Run(QStringLiteral("UPDATE Meter SET Number = ? WHERE Id = ?"), {-meterId, meterId});
    // A number it owed goes with it: the row is no longer to follow the meter.
    ok = ok && ForgetOwedNumber(writer, meterId);
    for (const auto& [table, column] : followers)
        ok = ok && writer.Run(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?")
                                  .arg(QuoteIdentifier(table), QuoteIdentifier(column)),
                              {-meterId, *number});
    if (!ok) {
        const QString reason = writer.Reason();
        writer.Rollback();
        return reason;
    }
    return writer.Commit() ? QString() : writer.Reason();
}

LumoDatabase::RowUpdate LumoDatabase::DeleteMarkedMeterRow(qint64 meterId, const core::WorkStop& stop)
{
    return UpdateOwnRow(DatabaseFile(), stop, [meterId](OwnWriter& writer) {
        return writer.Run(QStringLiteral("DELETE FROM Meter WHERE Id = ? AND Number < 0"), {meterId});
    });
}

LumoDatabase::RowUpdate LumoDatabase::UpdateMeterRow(qint64 meterId,
                                                     const std::vector<std::pair<QString, QVariant>>& changes,
                                                     const core::WorkStop& stop)
{
    QString refused;
    RowUpdate update = UpdateOwnRow(DatabaseFile(), stop, [&](OwnWriter& writer) {
        QStringList columns;
        if (!writer.Run(QStringLiteral("PRAGMA table_info(\"Meter\")"), {},
                        [&columns](const std::vector<QVariant>& row) { columns << row[1].toString(); }))
            return false;
        QStringList assignments;
        QVariantList values;
        bool renumbers = false;
        for (const auto& [name, value] : changes) {
            if (name.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0)
                continue;
            renumbers = renumbers || name.compare(QLatin1String("Number"), Qt::CaseInsensitive) == 0;
            const auto column =
                std::find_if(columns.cbegin(), columns.cend(), [&name = name](const QString& c) {
                    return c.compare(name, Qt::CaseInsensitive) == 0;
                });
            if (column == columns.cend()) {
                refused = QStringLiteral("no such column: ") + name;
                return false;
            }
            assignments << QuoteIdentifier(*column) + QStringLiteral(" = ?");
            values << value;
        }
        if (assignments.isEmpty())
            return true;
        // A row marked as deleted (or gone) takes nothing: the removal under way goes on.
        if (!writer.Run(QStringLiteral("UPDATE Meter SET ") + assignments.join(QStringLiteral(", ")) +
                            QStringLiteral(" WHERE Id = ? AND Number >= 0"),
                        values << meterId))
            return false;
        if (sqlite3_changes(writer.Handle()) == 0) {
            refused = QStringLiteral("The meter has been removed.");
            return false;
        }
        // The number given now is the one the row is to have: a number it owed is settled.
        return !renumbers || ForgetOwedNumber(writer, meterId);
    });
    if (!refused.isEmpty())
        update.failure = refused;
    // The readings rewritten under the new number grew the journal as large as they are.
    if (update.committed)
        GiveBackJournalLater(DatabaseFile());
    return update;
}

QString LumoDatabase::MarkMeterNumberOwed(qint64 meterId, qint64 number)
{
    return NoteMeterNumber(meterId, number, false);
}

QString LumoDatabase::MarkMeterNumberUnanswered(qint64 meterId, qint64 number, const core::WorkStop& stop,
                                               const std::function<void()>& waiting)
{
    return NoteMeterNumber(meterId, number, true, &stop, waiting);
}

QString LumoDatabase::NoteMeterNumber(qint64 meterId, qint64 number, bool unanswered, const core::WorkStop* stop,
                                      const std::function<void()>& waiting)
{
    const OwnWriteHold hold; // the renumbering's first step on the write lane
    // One row: the lock is waited for as a save waits for it; with a stop, then for as long as
    // another program holds it (told once), until the stop asks to end.
    OwnWriter writer(DatabaseFile(), false, BusyTimeout(), [stop] { return stop && stop->IsCancelled(); });
    if (!writer.IsOpen())
        return writer.Reason();
    bool told = false;
    while (!writer.Exec("BEGIN IMMEDIATE;")) {
        const int code = writer.Code() & 0xff;
        if (!stop || (code != SQLITE_BUSY && code != SQLITE_LOCKED))
            return writer.Reason();
        if (stop->IsCancelled())
            return QStringLiteral("The wait for another program's lock on the database was ended.");
        if (!told && waiting) {
            told = true;
            waiting();
        }
    }
    // The note names the number owed and the one the row holds now: it is finished only while
    // the row still holds that one. A number sent to the meter and not yet answered is marked so.
    if (!writer.Run(
            QStringLiteral("INSERT OR REPLACE INTO Variables (name, value) SELECT ?, ? || ' ' || Number "
                           "|| ? FROM Meter WHERE Id = ?"),
            {OwedNumberKey(meterId), QString::number(number),
             unanswered ? QString(QLatin1Char(' ') + kUnansweredMark) : QString(), meterId})) {
        const QString reason = writer.Reason();
        writer.Rollback();
        return reason;
    }
    return writer.Commit() ? QString() : writer.Reason();
}

QString LumoDatabase::ForgetUnansweredMeterNumber(qint64 meterId, qint64 number)
{
    const OwnWriteHold hold; // on the write lane, as the note's own writes
    OwnWriter writer(DatabaseFile(), false, BusyTimeout());
    if (!writer.Exec("BEGIN IMMEDIATE;"))
        return writer.Reason();
    // Only the note of that number that still waits for the answer: one the answer has made owed
    // since stays.
    if (!writer.Run(QStringLiteral("DELETE FROM Variables WHERE name = ? AND value LIKE ?"),
                    {OwedNumberKey(meterId), QStringLiteral("%1 % ").arg(number) + kUnansweredMark})) {
        const QString reason = writer.Reason();
        writer.Rollback();
        return reason;
    }
    return writer.Commit() ? QString() : writer.Reason();
}

std::vector<LumoDatabase::NotedNumber> LumoDatabase::NotedMeterNumbers(bool unanswered)
{
    std::vector<NotedNumber> noted;
    if (!DoesTableExist(QStringLiteral("Variables")))
        return noted;
    RecordSetPtr rows = SQLSelect(QStringLiteral("SELECT name, value FROM Variables WHERE name LIKE ?"),
                                  {QString(kOwedNumberPattern)});
    if (!rows) {
        LogError();
        return noted;
    }
    const qsizetype prefix = kOwedNumberPattern.size() - 1;
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
        bool idOk = false;
        bool numberOk = false;
        bool heldOk = true;
        const qint64 id = rows->FieldAt(1).toString().mid(prefix).toLongLong(&idOk);
        // "<owed> <held when noted>", with the mark of a number not yet answered after it, or the
        // owed number alone as earlier releases wrote it.
        QStringList parts = rows->FieldAt(2).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool waiting = parts.size() == 3 && parts.last() == kUnansweredMark;
        if (waiting)
            parts.removeLast();
        const qint64 number = parts.value(0).toLongLong(&numberOk);
        const qint64 held = parts.size() > 1 ? parts.at(1).toLongLong(&heldOk) : 0;
        if (!idOk || !numberOk || !heldOk || parts.size() > 2 || id <= 0 || number <= 0 ||
            waiting != unanswered)
            continue;
        const qint64 now = LookupMeterNumberForID(id);
        // A row gone (0) or being deleted (negative) owes nothing, and neither does one that holds
        // another number than when it was noted (renumbered since, by an older release perhaps):
        // that note is dropped at the row's next renumbering.
        if (now > 0 && (held == 0 || now == held) && (!waiting || held > 0))
            noted.push_back({id, number, now});
    }
    return noted;
}

std::vector<std::pair<qint64, qint64>> LumoDatabase::OwedMeterNumbers()
{
    std::vector<std::pair<qint64, qint64>> owed;
    for (const NotedNumber& note : NotedMeterNumbers(false))
        owed.emplace_back(note.rowId, note.number);
    return owed;
}

std::vector<LumoDatabase::NotedNumber> LumoDatabase::UnansweredMeterNumbers()
{
    return NotedMeterNumbers(true);
}

}  // namespace lumo::storage
