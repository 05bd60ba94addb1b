/*
 * Fetches pages and summaries in the background and hands back only answers that are still wanted.
 * A page request stores its id in a shared atomic and queues a job; the job checks the id before
 * reading, and again on the main thread before a signal goes out. Summaries follow the same rule
 * with their own current id and a task that can be cancelled. Both draw ids from one counter, so
 * an id is never shared between the two kinds.
 */
#include "readings/ReadingPages.h"

#include "meters/Meter.h"
#include "readings/MeterFacts.h"
#include "storage/LumoDatabaseSummaryTask.h"
#include "storage/StorageWorkers.h"
#include "storage/StatementRow.h"
#include "core/util/DateExtensions.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace lumo::readings {

ReadingPages::ReadingPages(storage::LumoDatabase& database, QObject* parent)
    : QObject(parent), mDatabase(database), mPageRequest(std::make_shared<std::atomic<quint64>>(0))
{
}

// Moves the ids on, so that a job still waiting in the queue returns before it touches the
// database.
ReadingPages::~ReadingPages()
{
    CancelAll();
}

namespace {

// The page's readings newest first, as the list shows them (see RequestListPage). The text of the
// computer date is read only where the instant is missing, so that the engine reads the index
// of instants alone.
std::optional<MeterDataList> ListPage(storage::LumoDatabase& database, qint64 meterId, qint64 offset, qint64 count)
{
    const QString instant = storage::LumoDatabase::ComputerInstantColumn();
    // The placeholders take meter, offset and count in that order, as LIMIT ?, ? reads the offset
    // first.
    const QString sql = QStringLiteral("SELECT Id, %1, CASE WHEN %1 IS NULL THEN ComputerDate END FROM MeterData "
                                       "WHERE MeterId = ? ORDER BY %2 LIMIT ?, ?")
                            .arg(instant, storage::LumoDatabase::TimeOrder(QStringLiteral("ComputerDate"), false));
    MeterDataList page;
    // A negative count cast to size_t would be huge and make reserve throw. The upper bound limits
    // only the memory taken ahead; a longer page still grows.
    page.reserve(std::size_t(std::clamp<qint64>(count, 0, 1 << 16)));
    const bool ok = database.SQLSelectEach(
        sql, storage::LumoDatabase::ReturnXReadingsForMeterValues(meterId, offset, count),
        [&](const storage::StatementRow& row) {
            auto reading = std::make_shared<MeterData>();
            reading->SetMeterId(meterId);
            reading->SetPersistentObjectInterface_Id(row.Integer(0));
            if (!row.IsNull(1)) {
                reading->ComputerDate = QDateTime::fromSecsSinceEpoch(row.Integer(1), Qt::UTC);
            } else if (const auto date = core::DateExtensions::ParseSQLDateTime(row.Text(2))) {
                reading->ComputerDate = *date;
            } else {
                // As a whole reading is read: a computer date that cannot be read is now.
                const QDateTime now = QDateTime::currentDateTime();
                // Freezes the present local offset into the date while keeping the instant.
                reading->ComputerDate = now.toOffsetFromUtc(now.offsetFromUtc());
            }
            page.push_back(std::move(reading));
        });
    // A failed query discards the rows gathered so far; an empty page is a success.
    if (!ok)
        return std::nullopt;
    return page;
}

}  // namespace

quint64 ReadingPages::RequestPage(const meters::Meter& meter, qint64 offset, qint64 count)
{
    return Request(PageKind::Readings, meter, offset, count);
}

quint64 ReadingPages::RequestListPage(const meters::Meter& meter, qint64 offset, qint64 count)
{
    return Request(PageKind::List, meter, offset, count);
}

quint64 ReadingPages::Request(PageKind kind, const meters::Meter& meter, qint64 offset, qint64 count)
{
    // Both page kinds share one current id: list request 2 supersedes readings request 1, while
    // summary request 3 leaves page 2 current.
    const quint64 id = ++mNextId;
    *mPageRequest = id;
    // The meter is read now, on the calling thread; the job gets copies and never touches it.
    const qint64 meterId = meter.PersistentObjectInterface_Id();
    const QString meterZone = meter.MtrClkTimezone();
    storage::LumoDatabase* database = &mDatabase;
    const auto current = mPageRequest;
    const QPointer<ReadingPages> self(this);
    storage::StorageWorkers::Run([kind, database, current, self, id, meterId, meterZone, offset, count] {
        if (*current != id)
            return;
        // Read straight from the page's statement into readings.
        QStringList errors;
        auto page = kind == PageKind::List
                        ? ListPage(*database, meterId, offset, count)
                        : MeterData::ReadingsFromQuery(*database, storage::LumoDatabase::ReturnXReadingsForMeterSQL(true),
                                                       storage::LumoDatabase::ReturnXReadingsForMeterValues(meterId, offset, count),
                                                       meterZone, &errors);
        const bool failed = !page;
        const QString message = failed ? database->ErrorMessage() : QString();
        MeterDataList readings;
        // If superseded during the query, the list stays empty; the check on the main thread drops
        // the answer.
        if (!failed && *current == id)
            readings = std::move(*page);
        storage::StorageWorkers::PostToMain([self, id, meterId, failed, message, readings = std::move(readings),
                                             errors = std::move(errors)] {
            // Checked again here, as a newer request or the object's end may have come after the
            // post.
            if (!self || *self->mPageRequest != id)
                return;
            if (failed)
                emit self->PageFailed(id, meterId, message);
            else
                emit self->PageReady(id, meterId, readings, errors);
        });
    });
    return id;
}

quint64 ReadingPages::RequestSummary(const meters::Meter& meter, const QString& key,
                                     storage::LumoDatabase::GroupingType grouping, const QDateTime& first,
                                     const QDateTime& last)
{
    const quint64 id = ++mNextId;
    mSummaryRequest = id;
    // Should the old task still answer, its id no longer matches and the answer is dropped.
    if (mSummary)
        mSummary->Cancel();
    const qint64 meterId = meter.PersistentObjectInterface_Id();
    const QPointer<ReadingPages> self(this);
    mSummary = mDatabase.LookupSummaries(
        meterId, MeterFacts::ZoneOffsetHours(meter), key, grouping, first, last,
        [self, id, meterId](std::optional<QHash<QString, double>> totals) {
            if (!self || self->mSummaryRequest != id)
                return;
            // Released before the signal: a slot may request the next summary at once, and a later
            // reset would drop that new task.
            self->mSummary.reset();
            if (totals)
                emit self->SummaryReady(id, meterId, *totals);
            else
                emit self->SummaryFailed(id, meterId);
        },
        this);
    // The delay lets the caller receive the id before the signal that carries it.
    if (!mSummary) {
        // Nothing was started: answer after this call, like any other answer.
        QTimer::singleShot(0, this, [this, id, meterId] {
            if (mSummaryRequest == id)
                emit SummaryFailed(id, meterId);
        });
    }
    return id;
}

void ReadingPages::CancelAll()
{
    // Takes a number that no request will carry, so every outstanding id stops matching.
    const quint64 none = ++mNextId;
    *mPageRequest = none;
    mSummaryRequest = none;
    if (mSummary)
        mSummary->Cancel();
    mSummary.reset();
}

}  // namespace lumo::readings
