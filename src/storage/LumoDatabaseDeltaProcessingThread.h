#pragma once

#include <functional>

#include "storage/LumoDatabase.h"

#include <QThread>

#include <atomic>
#include <deque>

namespace lumo::storage {

// Fills the difference columns of readings whose differences are still pending, meter by
// meter, 1000 updates per transaction, pausing after each batch as long as the recent average
// batch. One energy pass and one pulse pass at most per run; a pass that completes clears its
// flag in the Variables store. Runs on its own thread; Stop() asks it to end after the batch.
class LumoDatabaseDeltaProcessingThread final : public QThread {
public:
    // The database defaults to LumoDatabase::GetInstance(true), taken when the thread starts.
    explicit LumoDatabaseDeltaProcessingThread(LumoDatabase* source = nullptr, QObject* parent = nullptr);
    ~LumoDatabaseDeltaProcessingThread() override;

    void Stop() { mStop = true; }
    // Both passes on the calling thread.
    void RunPasses();
    // The pause after each batch is scaled by this factor (1 = as long as the average batch).
    void SetPauseFactor(double factor) { mPauseFactor = factor; }
    qint64 BatchesCompleted() const { return mBatchesCompleted; }

    // Batch timing (microseconds).
    void BeginBatch();
    qint64 CompleteBatch();
    double CurrentAverage() const;
    double BatchTimesTotal() const;

    // The meters with readings whose `flag` (diffscalculated or pulsediffscalculated) is 0, and
    // one meter's such readings in their order (parameter: the meter's Id) with `columns`.
    static QString PendingMetersSQL(const QString& flag);
    static QString PendingReadingsSQL(const QString& flag, const QStringList& columns);

protected:
    void run() override;

private:
    bool RunDiffCalculation();
    bool RunPulseDiffCalculation();
    bool ProcessDeltasForMeter(qint64 meterId);
    bool ProcessPulseDeltasForMeter(qint64 meterId);
    // Runs `updateRow` for each row of `pending` (by its "id"), committing every thousand rows and
    // pausing after each batch; false when a row fails (its batch rolled back) or on a stop.
    bool UpdateInBatches(RecordSet& pending, const std::function<void(qint64 id)>& updateRow);
    void Pause(qint64 milliseconds);

    LumoDatabase* Source;
    PreparedStatementPtr Statement;
    PreparedStatementPtr PulseStatement;
    double BatchStartTime = 0;
    std::deque<double> BatchTimes;
    std::atomic<bool> mStop{false};
    double mPauseFactor = 1.0;
    std::atomic<qint64> mBatchesCompleted{0};
};

}  // namespace lumo::storage
