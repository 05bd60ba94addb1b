#include "storage/LumoDatabaseSummaryTask.h"

#include "storage/StorageHooks.h"
#include "storage/StorageWorkers.h"

namespace lumo::storage {

namespace {
const QHash<QString, QString>& KeyColumns()
{
    static const QHash<QString, QString> columns = [] {
        QHash<QString, QString> map;
        map.insert(QStringLiteral("total kilowatt hour"), QStringLiteral("DiffKilowattHour"));
        map.insert(QStringLiteral("reverse kilowatt hour"), QStringLiteral("DiffReverseKilowattHour"));
        map.insert(QStringLiteral("forward kilowatt hour"), QStringLiteral("DiffForwardKilowattHour"));
        map.insert(QStringLiteral("net kilowatt hour"), QStringLiteral("DiffNetKilowattHour"));
        for (int input = 1; input <= 3; ++input) {
            const QString column = QStringLiteral("DiffPulse%1Count").arg(input);
            for (const char* kind : {"count", "value", "converted"})
                map.insert(QStringLiteral("pulse %1 %2").arg(input).arg(QLatin1String(kind)), column);
        }
        for (int input = 1; input <= 4; ++input)
            map.insert(QStringLiteral("din[%1] lifetime count").arg(input), QStringLiteral("DiffPulse%1Count").arg(input));
        return map;
    }();
    return columns;
}
}  // namespace

QString LumoDatabase::SummaryColumnForKey(const QString& key)
{
    return KeyColumns().value(key.toLower());
}

QString LumoDatabase::SummaryPattern(GroupingType grouping)
{
    switch (grouping) {
    case GroupingType::Monthly:
        return QStringLiteral("%Y-%m");
    case GroupingType::Daily:
        return QStringLiteral("%Y-%m-%d");
    case GroupingType::Hourly:
        return QStringLiteral("%Y-%m-%d %H");
    }
    return {};
}

QString LumoDatabase::SummarySQL(const QString& column, const QString& pattern, double gmtOffsetHours)
{
    const QString offset = QString::number(gmtOffsetHours, 'f', 2) + QStringLiteral(" hours");
    return QStringLiteral("SELECT SUM(\"") + column + QStringLiteral("\") AS \"Value\", ") + QStringLiteral("strftime('") +
           pattern + QStringLiteral("', \"Date\", '") + offset + QStringLiteral("') AS \"GroupKey\" ") +
           QStringLiteral("FROM \"MeterData\" WHERE \"MeterID\" = ? AND datetime(\"Date\", '") + offset +
           QStringLiteral("') ") + QStringLiteral("BETWEEN ? AND ? AND \"Date\" BETWEEN ? AND ? GROUP BY \"GroupKey\" ORDER BY \"Date\";");
}

QVariantList LumoDatabase::SummaryWindow(const QDateTime& first, const QDateTime& last, double gmtOffsetHours)
{
    // The stored text is the reading's local time in its own offset (-12 to +14 hours); the
    // text window around the range lets the index on meter and date find the candidates, and
    // the test on the instant decides.
    const qint64 shift = qint64(gmtOffsetHours * 3600.0);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime from = first;
    QDateTime to = last;
    from.setTimeSpec(Qt::UTC);
    to.setTimeSpec(Qt::UTC);
    return {from.addSecs(-shift - 30 * 3600).toString(format), to.addSecs(-shift + 30 * 3600).toString(format)};
}

std::shared_ptr<LumoDatabaseSummaryTask> LumoDatabase::LookupSummaries(qint64 meterId, double gmtOffsetHours,
                                                                       const QString& key, GroupingType grouping,
                                                                       const QDateTime& first, const QDateTime& last,
                                                                       SummariesDelegate callback, QObject* context)
{
    if (meterId <= 0)
        return nullptr;
    const QString column = SummaryColumnForKey(key);
    const QString pattern = SummaryPattern(grouping);
    if (column.isEmpty() || pattern.isEmpty())
        return nullptr;  // an unknown key or period would make a meaningless statement
    auto statement = Prepare(SummarySQL(column, pattern, gmtOffsetHours));
    if (Error())
        return nullptr;
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    statement->Bind(0, meterId, BindInteger);
    statement->Bind(1, first.toString(format), BindText);
    statement->Bind(2, last.toString(format), BindText);
    const QVariantList window = SummaryWindow(first, last, gmtOffsetHours);
    statement->Bind(3, window[0], BindText);
    statement->Bind(4, window[1], BindText);
    auto task = std::make_shared<LumoDatabaseSummaryTask>(statement, std::move(callback), context);
    task->RunAsynchronously();
    return task;
}

LumoDatabaseSummaryTask::LumoDatabaseSummaryTask(PreparedStatementPtr query, LumoDatabase::SummariesDelegate callback,
                                                 QObject* context)
    : mQuery(std::move(query)), mCallback(std::move(callback)), mContext(context), mGuarded(context != nullptr)
{
}

void LumoDatabaseSummaryTask::RunAsynchronously()
{
    auto self = shared_from_this();
    StorageWorkers::Run([self] {
        if (!self->mCancelled)
            self->RunQuery();
        StorageWorkers::PostToMain([self] { self->Finish(); }, self->mGuarded ? self->mContext.data() : nullptr);
    });
}

void LumoDatabaseSummaryTask::RunSynchronously()
{
    RunQuery();
    Finish();
}

void LumoDatabaseSummaryTask::Cancel()
{
    mCancelled = true;
}

void LumoDatabaseSummaryTask::RunQuery()
{
    RecordSetPtr rows = mQuery->SQLSelect();
    if (!rows) {
        mSummaries.reset();
        StorageHooks::DebugLog(QStringLiteral("Database Error: ") + mQuery->Owner()->ErrorMessage());
        return;
    }
    QHash<QString, double> totals;
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext())
        totals.insert(rows->StringValue(QStringLiteral("GroupKey")), rows->DoubleValue(QStringLiteral("Value")));
    mSummaries = std::move(totals);
}

void LumoDatabaseSummaryTask::Finish()
{
    if (!mCancelled && mCallback)
        mCallback(std::move(mSummaries));
    mCallback = {};
    mQuery.reset();
    mSummaries.reset();
    mFinished = true;
}

}  // namespace lumo::storage
