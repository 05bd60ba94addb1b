// Maintenance of the application database: clean-up, optimisation, benchmark and removal of readings.
#include "storage/LumoDatabase.h"

#include "core/util/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>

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

void LumoDatabase::Optimize()
{
    const int interval = ThreadYieldInterval();
    SetThreadYieldInterval(250);
    for (const char* statement : {"REINDEX", "VACUUM", "ANALYZE", "ANALYZE sqlite_master"})
        SQLExecute(QString::fromLatin1(statement));
    SetThreadYieldInterval(interval);
    SetPropertyValue(QStringLiteral("lastoptimized"), SQLDateTimeInGMT(core::Clock::System().Now()));
    SetPropertyValue(QStringLiteral("benchmarktime"), Benchmark());
    SetShouldOptimize(false);
}

namespace {

// Rows per transaction when readings are removed by date: the database lock is held for one
// batch at a time, so saves and window queries get in between.
constexpr qint64 kRemovalBatchRows = 2000;

bool OnWorkerThread()
{
    return QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread();
}

// Deletes the readings that meet `condition`, at most `limit` of them (all when negative), in
// batches of their own transaction. Stops at the first failure (logged by SQLExecute); the
// batches before it stay deleted. Answers the number of readings deleted.
qint64 DeleteReadingsInBatches(LumoDatabase& db, const QString& condition, const QVariantList& values, qint64 limit)
{
    const bool onWorker = OnWorkerThread();
    const QString statement = QStringLiteral("DELETE FROM MeterData WHERE Id IN (SELECT Id FROM MeterData WHERE ") +
                              condition + QStringLiteral(" LIMIT ?)");
    qint64 removed = 0;
    while (limit < 0 || removed < limit) {
        const qint64 batch = limit < 0 ? kRemovalBatchRows : std::min(kRemovalBatchRows, limit - removed);
        qint64 deleted = 0;
        {
            ExclusiveAccess access(db, QStringLiteral("LumoDatabase.DeleteReadingsInBatches"));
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
        // The lock is not fair: give a waiting thread the chance to take it.
        if (onWorker)
            QThread::msleep(1);
    }
    return removed;
}

}  // namespace

void LumoDatabase::RemoveData()
{
    // The cut-off is an instant; stored times carry their own offsets (or none, then UTC).
    const QDateTime cutoff = core::Clock::System().Now().addSecs(-RemoveMeterDataDays() * 86400);
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("ComputerDate"), cutoff, values);
    DeleteReadingsInBatches(*this, condition, values, -1);
}

void LumoDatabase::DeleteAllMeterDataOlderThanThisDate(const QDateTime& date)
{
    if (!DoesTableExist(QStringLiteral("MeterData")))
        return;
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("Date"), date, values);
    DeleteReadingsInBatches(*this, condition, values, -1);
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
