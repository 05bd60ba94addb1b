// Maintenance of the application database: clean-up, optimisation, benchmark and removal of readings.
#include "storage/LumoDatabase.h"

#include "core/util/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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

void LumoDatabase::RemoveData()
{
    // The cut-off is an instant; stored times carry their own offsets, so both sides are
    // compared in UTC.
    const QDateTime cutoff = core::Clock::System().Now().addSecs(-RemoveMeterDataDays() * 86400);
    SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE DATETIME(ComputerDate, 'UTC') < ?"),
               {SQLDateTimeInGMT(cutoff)});
}

void LumoDatabase::DeleteAllMeterDataOlderThanThisDate(const QDateTime& date)
{
    if (!DoesTableExist(QStringLiteral("MeterData")))
        return;
    TransactionScope transaction(*this);
    SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE DATETIME(Date, 'UTC') < ?"), {SQLDateTimeInGMT(date)});
    transaction.CommitOrRollback();
}

void LumoDatabase::DeleteMeterDataOlderThanThisDate(const QDateTime& date, qint64 count)
{
    if (!DoesTableExist(QStringLiteral("MeterData")))
        return;
    TransactionScope transaction(*this);
    SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE Id in ( SELECT Id FROM MeterData WHERE DATETIME(Date, 'UTC') "
                              "< ? LIMIT ?)"),
               {SQLDateTimeInGMT(date), count});
    transaction.CommitOrRollback();
}

void LumoDatabase::DeleteMeterData(qint64 meterId)
{
    const bool onWorker = QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread();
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
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE DATETIME(Date, 'UTC') < ?"),
                                    {SQLDateTimeInGMT(date)});
    if (!result || result->RecordCount() == 0)
        return 0;
    return result->FieldAt(1).toLongLong();
}

}  // namespace lumo::storage
