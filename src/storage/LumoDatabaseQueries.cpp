// Single-statement reading and look-up queries of the application database.
#include "storage/LumoDatabase.h"

#include "storage/RowBatchCursor.h"

namespace lumo::storage {

// Reads meter readings, carriers and mail rows, and gives the caller null, zero or an empty value
// where nothing was found. Blocking reads go through SQLSelect or through the helpers CountWith
// and LookupText, which prepare a statement and declare its bind type. The overloads with a
// callback hand AsyncSelect a lambda that prepares and binds the same text as their blocking twin.
// Paging by offset and paging after a known reading both sort by ComputerDate, while the latest
// readings are chosen by Date.
RecordSetPtr LumoDatabase::ReturnLatestMeterData(qint64 meterId)
{
    RecordSetPtr row = ReturnLatestMeterDatas(meterId, 1);
    // Null from the call above stands for a failed query as well as for a meter without readings,
    // so the error is logged whatever came back.
    LogError();
    if (!row || row->RecordCount() != 1)
        return nullptr;
    return row;
}

// The false given to TimeOrder asks for the newest first. The placeholders are the meter's ID,
// then the row limit.
QString LumoDatabase::ReturnLatestMeterDatasSQL()
{
    return QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? ORDER BY ") +
           TimeOrder(QStringLiteral("Date"), false) + QStringLiteral(" LIMIT ?");
}

// An empty result becomes null, so a caller cannot tell "no readings" from a failed query by the
// pointer alone. SQLite takes a negative LIMIT as no limit, so a negative count would return every
// reading of the meter.
RecordSetPtr LumoDatabase::ReturnLatestMeterDatas(qint64 meterId, qint64 count)
{
    RecordSetPtr rows = SQLSelect(ReturnLatestMeterDatasSQL(), {meterId, count});
    if (!rows || rows->RecordCount() == 0)
        return nullptr;
    return rows;
}

namespace {
const QString kMeterDataById = QStringLiteral("SELECT * FROM MeterData WHERE Id = ?");
} // namespace

// Id is the primary key, so there is one row at most; null means no such reading or a failed
// query.
RecordSetPtr LumoDatabase::ReturnMeterData(qint64 readingId)
{
    RecordSetPtr row = SQLSelect(kMeterDataById, {readingId});
    if (!row || row->RecordCount() == 0)
        return nullptr;
    return row;
}

void LumoDatabase::ReturnMeterData(qint64 readingId, QueryFinishedDelegate callback, QObject* context)
{
    // The ID is captured by value and stays valid after this call has returned; the database
    // object itself is captured by pointer and must still exist when the lambda runs.
    AsyncSelect(
        [this, readingId] {
            auto statement = Prepare(kMeterDataById);
            statement->BindType({BindInteger});
            statement->Bind(QVariantList{readingId});
            return statement;
        },
        std::move(callback), context);
}

// There is no ORDER BY, so no order is promised; the paged queries below are the ones that sort.
PersistentObjectIterator LumoDatabase::ReturnAllReadingsForMeter(qint64 meterId)
{
    return PersistentObjectIterator(SQLSelect(QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ?"), {meterId}));
}

QString LumoDatabase::ReturnXReadingsForMeterSQL(bool newestFirst)
{
    // By instant, not by the stored text: after the autumn clock change the texts of its repeated
    // hour interleave.
    return QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? ORDER BY ") +
           TimeOrder(QStringLiteral("ComputerDate"), !newestFirst) + QStringLiteral(" LIMIT ?, ?");
}

// The values follow the placeholders: SQLite's "LIMIT ?, ?" takes the offset first. Offset 200
// with count 100 skips 200 readings and returns the 201st to the 300th.
QVariantList LumoDatabase::ReturnXReadingsForMeterValues(qint64 meterId, qint64 offset, qint64 count)
{
    return {meterId, offset, count};
}

PersistentObjectIterator LumoDatabase::ReturnXReadingsForMeter(qint64 meterId, qint64 offset, qint64 count,
                                                               bool newestFirst)
{
    return PersistentObjectIterator(
        SQLSelect(ReturnXReadingsForMeterSQL(newestFirst), ReturnXReadingsForMeterValues(meterId, offset, count)));
}

void LumoDatabase::ReturnXReadingsForMeter(qint64 meterId, qint64 offset, qint64 count, bool newestFirst,
                                           QueryFinishedDelegate callback, QObject* context)
{
    AsyncSelect(
        [this, meterId, offset, count, newestFirst] {
            auto statement = Prepare(ReturnXReadingsForMeterSQL(newestFirst));
            // One type for each placeholder, in the order of ReturnXReadingsForMeterValues; a
            // placeholder added to the text needs an entry in both.
            statement->BindType({BindInteger, BindInteger, BindInteger});
            statement->Bind(ReturnXReadingsForMeterValues(meterId, offset, count));
            return statement;
        },
        std::move(callback), context);
}

// Continues from the last reading seen instead of skipping a number of rows, so readings that
// arrive meanwhile do not shift the next page. The pair of instant and ID settles equal instants:
// after reading 40, reading 39 of the same instant still qualifies and 41 does not. This holds
// only while TimeOrder sorts by the same pair. If the reading named has been deleted, the inner
// SELECT yields NULLs, no row compares as smaller, and the page is empty.
QString LumoDatabase::ReturnReadingsForMeterAfterSQL(bool first)
{
    // The order of ReturnXReadingsForMeter: in the hour that a clock repeats in autumn the texts
    // of its two passes interleave, and a page cut by text repeats or skips readings.
    const QString order = QStringLiteral(" ORDER BY ") + TimeOrder(QStringLiteral("ComputerDate"), false) +
                          QStringLiteral(" LIMIT ?");
    if (first)
        return QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ?") + order;
    return QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? AND (") + ComputerInstantColumn() +
           QStringLiteral(", ID) < (SELECT ") + ComputerInstantColumn() +
           QStringLiteral(", ID FROM MeterData WHERE ID = ?)") + order;
}

void LumoDatabase::ReturnReadingsForMeterAfter(qint64 meterId, qint64 afterReadingId, qint64 count,
                                               QueryFinishedDelegate callback, QObject* context)
{
    AsyncSelect(
        [this, meterId, afterReadingId, count] {
            // Zero or a negative ID asks for the newest page. That text has two placeholders and
            // the other has three, so the bindings below must branch on the same flag.
            const bool first = afterReadingId <= 0;
            auto statement = Prepare(ReturnReadingsForMeterAfterSQL(first));
            if (first) {
                statement->BindType({BindInteger, BindInteger});
                statement->Bind(QVariantList{meterId, count});
            } else {
                statement->BindType({BindInteger, BindInteger, BindInteger});
                statement->Bind(QVariantList{meterId, afterReadingId, count});
            }
            return statement;
        },
        std::move(callback), context);
}

namespace {
// Runs a query of one value and one placeholder. A failed query and a missing row both give 0, and
// so does a NULL value, so callers cannot tell a failure from a true zero.
quint64 CountWith(LumoDatabase& db, const QString& sql, qint64 value)
{
    auto statement = db.Prepare(sql);
    statement->BindType(0, PersistentDatabase::BindInteger);
    RecordSetPtr result = statement->SQLSelect({value});
    if (!result || result->RecordCount() == 0)
        return 0;
    return quint64(result->FieldAt(1).toLongLong());
}
}  // namespace

quint64 LumoDatabase::NumberOfReadsForMeter(qint64 meterId)
{
    return CountWith(*this, QStringLiteral("SELECT COUNT(id) FROM MeterData WHERE MeterID = ?;"), meterId);
}

// Unlike the overload above, this one reads from the named file through RowBatchCursor and keeps
// failure apart from zero: nullopt is a failed read, 0 a meter without readings.
std::optional<quint64> LumoDatabase::NumberOfReadsForMeter(const QString& databaseFile, qint64 meterId,
                                                           QString* error)
{
    const std::optional<qint64> count = RowBatchCursor::SingleValue(
        databaseFile, QStringLiteral("SELECT COUNT(id) FROM MeterData WHERE MeterID = ?;"), {meterId}, error);
    if (!count)
        return std::nullopt;
    return quint64(*count);
}

// False also when the query failed, since CountWith gives 0 then.
bool LumoDatabase::HasReadsForMeter(qint64 meterId)
{
    // One seek into the meter's index: the answer costs the same for ten readings or ten million.
    return CountWith(*this, QStringLiteral("SELECT EXISTS (SELECT 1 FROM MeterData WHERE MeterID = ?);"), meterId) != 0;
}

quint64 LumoDatabase::NumberOfReadsForMeterNumber(qint64 meterNumber)
{
    return CountWith(*this, QStringLiteral("SELECT COUNT(id) FROM MeterData WHERE MeterNumber = ?;"), meterNumber);
}

qint64 LumoDatabase::FirstYear(qint64 meterId)
{
    if (meterId <= 0)
        return 0;
    // The text from strftime, such as '2024', is turned into a number by CountWith. The year is
    // that of UTC: a first reading at 20:00 on 31 December in New York already counts for the next
    // year. Without readings MIN is NULL and the result is 0.
    return qint64(CountWith(*this,
                            QStringLiteral("SELECT strftime('%Y', MIN(") + InstantColumn() +
                                QStringLiteral("), 'unixepoch') FROM MeterData WHERE MeterID = ?;"),
                            meterId));
}

QStringList LumoDatabase::AllCarriers()
{
    QStringList names;
    // The prefix names a database attached as "carriers"; unless it is attached, the query fails
    // and the list stays empty.
    RecordSetPtr result =
        SQLSelect(QStringLiteral("SELECT carrier_name FROM carriers.carriers ORDER BY major DESC, LOWER(carrier_name);"));
    if (!result)
        return names;
    for (result->MoveFirst(); !result->AtEOF(); result->MoveNext())
        names << result->StringValue(QStringLiteral("carrier_name"));
    return names;
}

namespace {
// The argument is trimmed and lowered to meet the LOWER(...) in the caller's SQL: " Example.COM "
// looks for "example.com". `column` must be a name the SELECT returns.
QString LookupText(LumoDatabase& db, const QString& sql, const QString& argument, const QString& column)
{
    auto statement = db.Prepare(sql);
    statement->BindType(0, PersistentDatabase::BindText);
    RecordSetPtr result = statement->SQLSelect({argument.trimmed().toLower()});
    if (!result || result->RecordCount() == 0)
        return {};
    return result->StringValue(column);
}
}  // namespace

QString LumoDatabase::LookupCarrierForDomain(const QString& domain)
{
    return LookupText(*this,
                      QStringLiteral("SELECT carrier_name FROM carriers.carriers WHERE LOWER(domain) = ? LIMIT 1;"),
                      domain, QStringLiteral("carrier_name"));
}

QString LumoDatabase::LookupDomainForCarrier(const QString& carrierName)
{
    return LookupText(*this,
                      QStringLiteral("SELECT domain FROM carriers.carriers WHERE LOWER(carrier_name) = ? LIMIT 1;"),
                      carrierName, QStringLiteral("domain"));
}

// The settings are the single row with Id 1; rows with another Id are not looked at.
RecordSetPtr LumoDatabase::ReturnSMTPSettings()
{
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT * FROM SMTPSettings WHERE Id = 1"));
    return result && result->RecordCount() > 0 ? result : nullptr;
}

RecordSetPtr LumoDatabase::ReturnSMTPReport(qint64 meterId)
{
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT * FROM SMTPReport WHERE MeterId = ?"), {meterId});
    return result && result->RecordCount() > 0 ? result : nullptr;
}

// The query has no LIMIT: the result holds the meter's whole log, with the latest entry in its
// first row.
RecordSetPtr LumoDatabase::ReturnLatestSMTPLog(qint64 meterId)
{
    RecordSetPtr result =
        SQLSelect(QStringLiteral("SELECT * FROM SMTPLog WHERE MeterId = ? ORDER BY DateAdded DESC"), {meterId});
    return result && result->RecordCount() > 0 ? result : nullptr;
}

// A failed query and an empty log both give nullopt, so an iterator that is returned has at least
// one row.
std::optional<PersistentObjectIterator> LumoDatabase::ReturnAllSMTPLog(qint64 meterId)
{
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT * FROM SMTPLog WHERE MeterId = ?"), {meterId});
    if (!result || result->RecordCount() == 0)
        return std::nullopt;
    return PersistentObjectIterator(result);
}

}  // namespace lumo::storage
