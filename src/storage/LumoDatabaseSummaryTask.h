#pragma once

#include "storage/LumoDatabase.h"

#include <QPointer>

#include <atomic>

namespace lumo::storage {

// One period-summary query: runs its prepared statement once and reports the totals once.
// Made by LumoDatabase::LookupSummaries. Cancel() before the report drops the report.
class LumoDatabaseSummaryTask final : public std::enable_shared_from_this<LumoDatabaseSummaryTask> {
public:
    LumoDatabaseSummaryTask(PreparedStatementPtr query, LumoDatabase::SummariesDelegate callback,
                            QObject* context = nullptr);

    // The query on a worker thread, then the callback on the main thread.
    void RunAsynchronously();
    // The query and the callback on the calling thread.
    void RunSynchronously();
    // Gives up: the callback is not called (a query already running is asked to stop).
    void Cancel();
    bool IsFinished() const { return mFinished; }

private:
    void RunQuery();
    void Finish();

    PreparedStatementPtr mQuery;
    LumoDatabase::SummariesDelegate mCallback;
    std::optional<QHash<QString, double>> mSummaries;
    QPointer<QObject> mContext;
    bool mGuarded;
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mFinished{false};
};

}  // namespace lumo::storage
