#pragma once

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

namespace lumo::meters {
class Meter;
}

namespace lumo::readings {

using MeterDataList = std::vector<std::shared_ptr<MeterData>>;

// What a window shows of a meter's stored readings, fetched without making it wait: a page of
// the meter's readings as MeterData objects and the totals of a period summary. The query and
// the conversion run on the database workers; the answer comes back on the main thread.
//
// Every request gets an id. Only the answer to the newest request of its kind is delivered: an
// answer that arrives after a newer request (the user picked another meter meanwhile) is
// dropped, and a superseded page is not even converted.
//
// Main thread only; signals are emitted on the main thread. Answers outstanding when the object
// goes are dropped.
class ReadingPages final : public QObject {
    Q_OBJECT
public:
    explicit ReadingPages(storage::LumoDatabase& database, QObject* parent = nullptr);
    ~ReadingPages() override;

    // The meter's readings from `offset`, at most `count`, newest first by the instant of their
    // computer date, then Id (the readings list asks for offset 0 and 1001, and pages on in the
    // same order). The meter's zone is read here, once for the page. Answers with PageReady or
    // PageFailed.
    quint64 RequestPage(const meters::Meter& meter, qint64 offset, qint64 count);
    // The same page as a list of readings shows it: each reading holds only its row Id, its
    // meter's row and its computer date (read from the instant the file keeps beside it, or from
    // its text where the instant is missing), all that the readings list shows of it. Read from
    // the meter's index of instants alone, without the readings' rows, so that it is quick and
    // leaves no page of readings in the engine's cache. Answers with PageReady or PageFailed.
    quint64 RequestListPage(const meters::Meter& meter, qint64 offset, qint64 count);
    // The totals of `key` per period of `grouping` from `first` to `last` (both in the meter's
    // present offset, ends included). Answers with SummaryReady or SummaryFailed.
    quint64 RequestSummary(const meters::Meter& meter, const QString& key,
                           storage::LumoDatabase::GroupingType grouping, const QDateTime& first,
                           const QDateTime& last);
    // Drops the answers of every outstanding request.
    void CancelAll();

    quint64 CurrentPageRequest() const { return *mPageRequest; }
    quint64 CurrentSummaryRequest() const { return mSummaryRequest; }

signals:
    // `errors`: the texts of rows that could not be read (left out of `readings`).
    void PageReady(quint64 requestId, qint64 meterId, const lumo::readings::MeterDataList& readings,
                   const QStringList& errors);
    void PageFailed(quint64 requestId, qint64 meterId, const QString& message);
    // Period key (such as 2024-03-17 for a day) to total; periods without readings are absent.
    void SummaryReady(quint64 requestId, qint64 meterId, const QHash<QString, double>& totals);
    // The summary could not be started or its query failed.
    void SummaryFailed(quint64 requestId, qint64 meterId);

private:
    enum class PageKind { Readings, List };
    quint64 Request(PageKind kind, const meters::Meter& meter, qint64 offset, qint64 count);

    storage::LumoDatabase& mDatabase;
    // Shared with the workers, which skip the conversion of a superseded page.
    std::shared_ptr<std::atomic<quint64>> mPageRequest;
    quint64 mNextId = 0;
    quint64 mSummaryRequest = 0;
    std::shared_ptr<storage::LumoDatabaseSummaryTask> mSummary;
};

}  // namespace lumo::readings
