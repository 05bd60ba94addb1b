// Readings searches over date ranges and over several meters.
#include "storage/LumoDatabase.h"

#include "storage/PersistentDatabaseTemporaryTable.h"
#include "storage/StorageWorkers.h"

namespace lumo::storage {

// Changes both bounds in place unless respectTime is set. A start at 14:30 and an end at 09:10 on
// the same day become 00:00:00 and 23:59:59, so the range covers that whole day. Missing or
// invalid bounds are left alone, and RangeClause then adds no condition for them.
void LumoDatabase::PrepareRange(std::optional<QDateTime>& start, std::optional<QDateTime>& end, bool respectTime)
{
    if (respectTime)
        return;
    if (start && start->isValid())
        start->setTime(QTime(0, 0, 0));
    if (end && end->isValid())
        end->setTime(QTime(23, 59, 59));
}

// Builds conditions to append to an existing WHERE: each starts with " AND ", so some test must
// already stand before it. Bound values go into values in the order of their question marks. Both
// bounds are inclusive, and with neither bound usable the result is empty and values is unchanged.
QString LumoDatabase::RangeClause(const QString& column, const std::optional<QDateTime>& start,
                                  const std::optional<QDateTime>& end, QVariantList& values)
{
    QString clause;
    // Where the column has a companion instant column, one comparison on whole epoch seconds per
    // bound is enough, and the widened text test below isn't needed.
    if (const QString instant = InstantColumnFor(column); !instant.isEmpty()) {
        if (start && start->isValid()) {
            clause += QStringLiteral(" AND ") + instant + QStringLiteral(" >= ?");
            values << start->toSecsSinceEpoch();
        }
        if (end && end->isValid()) {
            clause += QStringLiteral(" AND ") + instant + QStringLiteral(" <= ?");
            values << end->toSecsSinceEpoch();
        }
        return clause;
    }
    // Each bound is tested twice: on the stored text, widened by the widest offset so that an
    // index finds every candidate, and on the instant, which decides.
    if (start && start->isValid()) {
        clause += QStringLiteral(" AND ") + column + QStringLiteral(" >= ? AND ") + InstantOf(column) +
                  QStringLiteral(" >= ?");
        // Two values for two question marks, widened one first. Swapping them would apply the
        // exact bound to the raw text and the loose one to the instant.
        values << SQLDateTimeInGMT(start->addSecs(-kStoredTextSlackHours * 3600)) << SQLDateTimeInGMT(*start);
    }
    if (end && end->isValid()) {
        clause += QStringLiteral(" AND ") + column + QStringLiteral(" <= ? AND ") + InstantOf(column) +
                  QStringLiteral(" <= ?");
        values << SQLDateTimeInGMT(end->addSecs(kStoredTextSlackHours * 3600)) << SQLDateTimeInGMT(*end);
    }
    return clause;
}

// Gives the SQL expression for the moment that the stored text stands for. A plain index on the
// column can't serve a comparison on this expression, which is why callers pair it with a test on
// the bare column.
QString LumoDatabase::InstantOf(const QString& column)
{
    return QStringLiteral("DATETIME(") + column + QStringLiteral(")");
}

// Strict "older than" test without a leading AND, unlike RangeClause. The widened value must be
// appended before OlderThanInstantClause runs, since that call appends the value for the second
// question mark.
QString LumoDatabase::OlderThanClause(const QString& column, const QDateTime& date, QVariantList& values)
{
    values << SQLDateTimeInGMT(date.addSecs(kStoredTextSlackHours * 3600));
    return column + QStringLiteral(" < ? AND ") + OlderThanInstantClause(column, date, values);
}

QString LumoDatabase::OlderThanInstantClause(const QString& column, const QDateTime& date,
                                             QVariantList& values)
{
    if (const QString instant = InstantColumnFor(column); !instant.isEmpty()) {
        values << date.toSecsSinceEpoch();
        return instant + QStringLiteral(" < ?");
    }
    values << SQLDateTimeInGMT(date);
    return InstantOf(column) + QStringLiteral(" < ?");
}

// Id breaks ties between equal times and follows the same direction, so descending is the exact
// reverse of ascending and a LIMIT or OFFSET cuts at a definite row. Without an instant column,
// "Date" ascending gives "Date ASC, Id ASC".
QString LumoDatabase::TimeOrder(const QString& column, bool ascending)
{
    const QString instant = InstantColumnFor(column);
    const QString direction = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    return (instant.isEmpty() ? column : instant) + direction + QStringLiteral(", Id") + direction;
}

// The meter ID's question mark comes first in the text, but its value isn't added to values: the
// caller has to put it in front of the range values. The bounds are taken by value, so rounding
// them here doesn't reach the caller.
QString LumoDatabase::ReadingsInRangeSQL(std::optional<QDateTime> start, std::optional<QDateTime> end,
                                        bool respectTime, bool useComputerDate, QVariantList& values,
                                        const QString& columns)
{
    PrepareRange(start, end, respectTime);
    const QString column = useComputerDate ? QStringLiteral("ComputerDate") : QStringLiteral("Date");
    const QString clause = RangeClause(column, start, end, values);
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM MeterData WHERE MeterID = ?") + clause +
           QStringLiteral(" ORDER BY ") + TimeOrder(column, true);
}

// Takes two values, meter ID then row limit. The limit applies after sorting, so descending yields
// the newest rows and ascending the oldest ones.
QString LumoDatabase::NewestReadingsSQL(bool ascending, const QString& columns)
{
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM MeterData WHERE MeterID = ? ORDER BY ") +
           TimeOrder(QStringLiteral("Date"), ascending) + QStringLiteral(" LIMIT ?");
}

// Runs one SELECT per entry of texts, with the values at the same index, and returns the combined
// rows. Both lists must be equally long and not empty; the callers return early when there are no
// meters. Every text must select the same columns in the same order, because the INSERT names
// none, and those columns must include the ones finalOrder sorts by.
std::optional<PersistentObjectIterator> LumoDatabase::MergeSearch(const QStringList& texts,
                                                                  const QList<QVariantList>& values,
                                                                  const QString& finalOrder,
                                                                  const QVariantList& finalValues)
{
    // A single search already carries its own order and limit, so finalOrder and finalValues are
    // ignored and no temporary table is made.
    if (texts.size() == 1)
        return PersistentObjectIterator(SQLSelect(texts.first(), values.first()));
    // Holds the database from the first insert to the last read, so that no other thread's
    // work lands between; the temporary table goes when the rows are read.
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.MergeSearch"));
    // When the call comes through RunSearchTask, a transaction scope is already open on this
    // database, so this one nests inside it.
    TransactionScope transaction(*this);
    auto table = PersistentDatabaseTemporaryTable::Create(*this, texts.first(), values.first());
    for (int i = 1; i < texts.size(); ++i)
        SQLExecute(QStringLiteral("INSERT INTO ") + table->TableName() + QStringLiteral(" ") + texts[i], values[i]);
    transaction.Commit();
    // Each part was sorted only within its own meter, so the merged rows need sorting again.
    return PersistentObjectIterator(
        SQLSelect(QStringLiteral("SELECT * FROM ") + table->TableName() + finalOrder, finalValues));
}

std::optional<PersistentObjectIterator> LumoDatabase::ReturnReadingsForMeters(const QList<qint64>& meterIds,
                                                                              std::optional<QDateTime> start,
                                                                              std::optional<QDateTime> end,
                                                                              bool respectTime, bool useComputerDate)
{
    if (meterIds.isEmpty())
        return std::nullopt;
    const QString column = useComputerDate ? QStringLiteral("ComputerDate") : QStringLiteral("Date");
    QVariantList rangeValues;
    // The text and range values are built once and are the same for every meter; only the leading
    // meter ID differs.
    const QString text = ReadingsInRangeSQL(start, end, respectTime, useComputerDate, rangeValues);
    const QString order = QStringLiteral(" ORDER BY ") + TimeOrder(column, true);
    QStringList texts;
    QList<QVariantList> values;
    for (qint64 meterId : meterIds) {
        texts << text;
        values << (QVariantList{meterId} + rangeValues);
    }
    return MergeSearch(texts, values, order, {});
}

// Returns at most numRecords rows over all the meters together, not per meter. Each meter supplies
// up to numRecords candidates, which is enough even if one meter holds the whole answer. With
// three meters and a limit of 10, up to 30 rows are merged and 10 come back.
std::optional<PersistentObjectIterator> LumoDatabase::ReturnReadingsForMeters(const QList<qint64>& meterIds,
                                                                              qint64 numRecords, bool sortAscending)
{
    if (meterIds.isEmpty())
        return std::nullopt;
    // Must sort in the same direction as the text for each meter, or the final limit would cut at
    // the wrong end.
    const QString order =
        QStringLiteral(" ORDER BY ") + TimeOrder(QStringLiteral("Date"), sortAscending) + QStringLiteral(" LIMIT ?");
    const QString text = NewestReadingsSQL(sortAscending);
    QStringList texts;
    QList<QVariantList> values;
    for (qint64 meterId : meterIds) {
        texts << text;
        values << QVariantList{meterId, numRecords};
    }
    return MergeSearch(texts, values, order, {numRecords});
}

namespace {
// Runs one search on a worker inside a transaction and reports on the main thread.
void RunSearchTask(LumoDatabase& db, std::function<std::optional<PersistentObjectIterator>()> search,
                   PersistentDatabase::LookupFinishedDelegate callback, QObject* context)
{
    // A null guard can mean that no context was given or that the context has been destroyed. This
    // flag tells the two apart, so a search without a context still reports.
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    // The database is captured by reference, so it must outlive the task.
    StorageWorkers::Run([&db, search = std::move(search), callback = std::move(callback), guard, guarded]() mutable {
        std::optional<PersistentObjectIterator> records;
        bool error = false;
        QString message;
        {
            // The inner block ends the transaction before the callback is posted. Error state is
            // copied while the scope is open, so it describes the search and not later work on the
            // database.
            TransactionScope transaction(db);
            records = search();
            error = db.Error();
            message = db.ErrorMessage();
            transaction.Commit();
        }
        // The context has gone, so the result is dropped and the callback never runs.
        if (guarded && !guard)
            return;
        StorageWorkers::PostToMain(
            [callback = std::move(callback), records = std::move(records), error, message]() mutable {
                callback(std::move(records), error, message);
            },
            guarded ? guard.data() : nullptr);
    });
}
}  // namespace

void LumoDatabase::ReturnReadingsForMeters(const QList<qint64>& meterIds, std::optional<QDateTime> start,
                                           std::optional<QDateTime> end, bool respectTime, bool useComputerDate,
                                           LookupFinishedDelegate callback, QObject* context)
{
    RunSearchTask(
        *this,
        [this, meterIds, start, end, respectTime, useComputerDate] {
            return ReturnReadingsForMeters(meterIds, start, end, respectTime, useComputerDate);
        },
        std::move(callback), context);
}

void LumoDatabase::ReturnReadingsForMeters(const QList<qint64>& meterIds, qint64 numRecords, bool sortAscending,
                                           LookupFinishedDelegate callback, QObject* context)
{
    RunSearchTask(
        *this, [this, meterIds, numRecords, sortAscending] { return ReturnReadingsForMeters(meterIds, numRecords, sortAscending); },
        std::move(callback), context);
}

std::optional<PersistentObjectIterator> LumoDatabase::ReturnReadingsForMeter(qint64 meterId,
                                                                             std::optional<QDateTime> start,
                                                                             std::optional<QDateTime> end,
                                                                             bool respectTime, bool useComputerDate)
{
    // A list of one takes the single search path in MergeSearch, without a temporary table.
    return ReturnReadingsForMeters({meterId}, start, end, respectTime, useComputerDate);
}

std::optional<PersistentObjectIterator> LumoDatabase::ReturnReadingsForMeter(qint64 meterId, qint64 numRecords,
                                                                             bool sortAscending)
{
    return ReturnReadingsForMeters({meterId}, numRecords, sortAscending);
}

std::optional<PersistentObjectIterator> LumoDatabase::ReturnReadingsForMetersByComputerDate(
    const QList<qint64>& meterIds, std::optional<QDateTime> start, std::optional<QDateTime> end, bool respectTime)
{
    return ReturnReadingsForMeters(meterIds, start, end, respectTime, true);
}

// Sets first and last only when at least two readings match. With none or one, both keep whatever
// the caller had in them, so callers should clear them beforehand.
void LumoDatabase::ReturnFirstAndLastReading(qint64 meterId, std::optional<QDateTime> start,
                                             std::optional<QDateTime> end, RecordSetPtr& first, RecordSetPtr& last,
                                             bool respectTime, bool useComputerDate)
{
    PrepareRange(start, end, respectTime);
    const QString column = useComputerDate ? QStringLiteral("ComputerDate") : QStringLiteral("Date");
    QVariantList values{meterId};
    // Shared by all three queries below. The two row lookups need the same order for the offset to
    // point at the last row; on the count it has no effect, as that yields a single row.
    const QString where = QStringLiteral("MeterID = ?") + RangeClause(column, start, end, values) +
                          QStringLiteral(" ORDER BY ") + TimeOrder(column, true);
    // Held across the three queries so that the count still fits when it is used as an offset.
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.ReturnFirstAndLastReading"));
    RecordSetPtr count = SQLSelect(QStringLiteral("SELECT COUNT(ID) As Num FROM MeterData WHERE ") + where, values);
    if (!count || count->RecordCount() == 0)
        return;
    const qint64 n = count->IntegerValue(QStringLiteral("Num"));
    if (n < 2)
        return;
    RecordSetPtr firstRow = SQLSelect(QStringLiteral("SELECT * FROM MeterData WHERE ") + where + QStringLiteral(" LIMIT 1"),
                                      values);
    // The offset counts from zero: with five matches, n - 1 is 4 and skips to the fifth row. Its
    // value goes last because its question mark ends the text.
    RecordSetPtr lastRow = SQLSelect(QStringLiteral("SELECT * FROM MeterData WHERE ") + where +
                                         QStringLiteral(" LIMIT 1 OFFSET ?"),
                                     values + QVariantList{n - 1});
    if (firstRow && firstRow->RecordCount() == 1)
        first = firstRow;
    if (lastRow && lastRow->RecordCount() == 1)
        last = lastRow;
}

}  // namespace lumo::storage
