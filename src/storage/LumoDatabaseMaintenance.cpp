// Maintenance of the application database: clean-up, optimisation, benchmark and removal of readings.
#include "storage/LumoDatabase.h"

#include "core/util/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>

#include <sqlcipher/sqlite3.h>

namespace lumo::storage {

bool LumoDatabase::NeedsCleanup()
{
    if (!IsConnected())
        return false;
    if (PersistentDatabase::NeedsCleanup())
        return true;
    if (HasCleanedOrphans())
        return false;
    RecordSetPtr orphans = SQLSelect(QStringLiteral("SELECT COUNT(id) AS orphan_count FROM meterdata WHERE meterid NOT IN "
                                                    "(SELECT DISTINCT id FROM meter);"));
    if (orphans && orphans->RecordCount() > 0 && orphans->IntegerValue(QStringLiteral("orphan_count")) > 0)
        return true;
    SetHasCleanedOrphans(true);
    return false;
}

void LumoDatabase::CleanUp()
{
    {
        TransactionScope transaction(*this);
        SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE MeterID NOT IN (SELECT DISTINCT ID FROM Meter);"));
        SetHasCleanedOrphans(true);
        transaction.Commit();
    }
    PersistentDatabase::CleanUp();
}

double LumoDatabase::Benchmark()
{
    RecordSetPtr busiest = SQLSelect(QStringLiteral("SELECT \"meterid\", COUNT(*) AS \"recordcount\" FROM \"meterdata\" "
                                                    "GROUP BY \"meterid\" ORDER BY \"recordcount\" DESC LIMIT 1;"));
    if (!busiest || busiest->RecordCount() != 1)
        return 0;
    const qint64 meterId = busiest->IntegerValue(QStringLiteral("meterid"));
    QElapsedTimer timer;
    timer.start();
    SQLSelect(QStringLiteral("SELECT * FROM \"meterdata\" WHERE \"meterid\" = ? ORDER BY \"date\" DESC LIMIT 100;"),
              {meterId});
    return std::round(double(timer.nsecsElapsed()) / 1000.0 * 0.001);
}

bool LumoDatabase::Optimize(const std::function<bool()>& stop)
{
    const int interval = ThreadYieldInterval();
    SetThreadYieldInterval(250);
    bool ended = false;
    for (const char* statement : {"REINDEX", "VACUUM", "ANALYZE", "ANALYZE sqlite_master"}) {
        ended = stop && stop();
        if (ended)
            break;
        SQLExecute(QString::fromLatin1(statement));
        ended = (ErrorCode() & 0xff) == SQLITE_INTERRUPT;
        if (ended)
            break;
    }
    SetThreadYieldInterval(interval);
    if (ended)
        return false;
    SetPropertyValue(QStringLiteral("lastoptimized"), SQLDateTimeInGMT(core::Clock::System().Now()));
    SetPropertyValue(QStringLiteral("benchmarktime"), Benchmark());
    SetShouldOptimize(false);
    return true;
}

namespace {

// Readings are removed by date in batches, each its own transaction, so that a save or a
// window's query waits for one batch at most. Every commit costs far more than a row (the pages
// of the indexes led by the meter, the free-page bookkeeping and the journal's checkpoints are
// written again for each batch): removing 30 days of 20 meters (172,800 readings) took 1.53x the
// time of one statement in batches of 2,000 rows, 1.23x in batches of 10,000 and 1.14x in batches
// of 20,000, and each batch more costs its commit again. So every batch holds as many rows as fit
// in about kRemovalBatchMilliseconds at the rate measured on the batch before, but never fewer
// than kFewestRemovalBatchRows (about 0.25 s on a quick machine, and the size of the first batch)
// nor more than kMostRemovalBatchRows.
constexpr qint64 kFewestRemovalBatchRows = 20000;
constexpr qint64 kMostRemovalBatchRows = 200000;
constexpr qint64 kRemovalBatchMilliseconds = 250;

// The size of the batch after one of `rows` rows that held the database `milliseconds`.
qint64 NextRemovalBatch(qint64 rows, qint64 milliseconds)
{
    const qint64 fitting = rows * kRemovalBatchMilliseconds / std::max<qint64>(milliseconds, 1);
    return std::clamp(fitting, kFewestRemovalBatchRows, kMostRemovalBatchRows);
}

bool OnWorkerThread()
{
    return QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread();
}

// Deletes the readings that meet `condition`, at most `limit` of them (all when negative), in
// batches of their own transaction. Stops at the first failure (logged by SQLExecute), or before
// a batch once `stop` answers true; the batches before stay deleted. Answers the number of
// readings deleted.
qint64 DeleteReadingsInBatches(LumoDatabase& db, const QString& condition, const QVariantList& values, qint64 limit,
                               const std::function<bool()>& stop = {})
{
    const bool onWorker = OnWorkerThread();
    const QString statement = QStringLiteral("DELETE FROM MeterData WHERE Id IN (SELECT Id FROM MeterData WHERE ") +
                              condition + QStringLiteral(" LIMIT ?)");
    qint64 removed = 0;
    qint64 size = kFewestRemovalBatchRows;
    while ((limit < 0 || removed < limit) && !(stop && stop())) {
        const qint64 batch = limit < 0 ? size : std::min(size, limit - removed);
        qint64 deleted = 0;
        QElapsedTimer held;
        {
            ExclusiveAccess access(db, QStringLiteral("LumoDatabase.DeleteReadingsInBatches"));
            held.start();
            TransactionScope transaction(db);
            db.SQLExecute(statement, values + QVariantList{batch});
            if (db.Error()) {
                transaction.Rollback();
                return removed;
            }
            RecordSetPtr changes = db.SQLSelect(QStringLiteral("SELECT changes()"));
            deleted = changes && changes->RecordCount() > 0 ? changes->FieldAt(1).toLongLong() : 0;
            transaction.CommitOrRollback();
        }
        removed += deleted;
        if (deleted < batch)
            break;
        size = NextRemovalBatch(batch, held.elapsed());
        // The lock is not fair: give a waiting thread the time to wake and take it (a few
        // per cent of a batch).
        if (onWorker)
            QThread::msleep(10);
    }
    return removed;
}

}  // namespace

void LumoDatabase::RemoveData(const std::function<bool()>& stop)
{
    // The cut-off is an instant; stored times carry their own offsets (or none, then UTC).
    const QDateTime cutoff = core::Clock::System().Now().addSecs(-RemoveMeterDataDays() * 86400);
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("ComputerDate"), cutoff, values);
    DeleteReadingsInBatches(*this, condition, values, -1, stop);
}

void LumoDatabase::DeleteAllMeterDataOlderThanThisDate(const QDateTime& date, const std::function<bool()>& stop)
{
    if (!DoesTableExist(QStringLiteral("MeterData")))
        return;
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("Date"), date, values);
    DeleteReadingsInBatches(*this, condition, values, -1, stop);
}

void LumoDatabase::DeleteMeterDataOlderThanThisDate(const QDateTime& date, qint64 count)
{
    if (!DoesTableExist(QStringLiteral("MeterData")) || count <= 0)
        return;
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("Date"), date, values);
    DeleteReadingsInBatches(*this, condition, values, count);
}

void LumoDatabase::DeleteMeterData(qint64 meterId)
{
    const bool onWorker = OnWorkerThread();
    if (onWorker)
        QThread::currentThread()->setPriority(QThread::LowestPriority);
    if (!DoesTableExist(QStringLiteral("MeterData")))
        return;
    auto remove = Prepare(QStringLiteral("DELETE FROM \"MeterData\" WHERE \"ID\" IN (SELECT \"ID\" FROM \"MeterData\" "
                                         "WHERE \"MeterID\" = ? LIMIT 100);"));
    auto count = Prepare(QStringLiteral("SELECT COUNT(\"ID\") FROM \"MeterData\" WHERE \"MeterID\" = ?;"));
    remove->BindType(0, BindInteger);
    remove->Bind(0, meterId);
    count->BindType(0, BindInteger);
    count->Bind(0, meterId);
    for (;;) {
        RecordSetPtr left = count->SQLSelect();
        if (!left || left->RecordCount() == 0 || left->FieldAt(1).toLongLong() == 0)
            return;
        TransactionScope transaction(*this);
        remove->SQLExecute();
        if (Error()) {
            LogError();
            transaction.Rollback();
            return;
        }
        transaction.Commit();
        if (Error()) {
            LogError();
            return;
        }
        if (onWorker)
            QThread::msleep(100);
    }
}

void LumoDatabase::DeleteMeterChartSettings(qint64 meterId)
{
    auto statement = Prepare(QStringLiteral("DELETE FROM MeterCharts WHERE MeterID = ?;"));
    statement->BindType(0, BindInteger);
    TransactionScope transaction(*this);
    statement->SQLExecute({meterId});
    transaction.Commit();
}

qint64 LumoDatabase::ReturnNumberOfMeterDataOlderThanThisDate(const QDateTime& date)
{
    if (!DoesTableExist(QStringLiteral("MeterData")))
        return 0;
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("Date"), date, values);
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE ") + condition, values);
    if (!result || result->RecordCount() == 0)
        return 0;
    return result->FieldAt(1).toLongLong();
}

}  // namespace lumo::storage
