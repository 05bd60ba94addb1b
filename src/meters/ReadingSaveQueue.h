#pragma once

#include "meters/MeterStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lumo::core {
class Clock;
}
namespace lumo::storage {
class PersistentDatabase;
}

namespace lumo::meters {

// The readings of each read on their way into the database. A read's readings are stored in one
// transaction on the database's write lane, all or none, after those of every read handed in
// before; they leave the queue only once their transaction has committed, so each is stored once.
//
// While another program holds the database's write lock, the readings wait here. They are tried
// again every half second, and a try holds the database for a few milliseconds only, so the
// window's own queries go on. A read whose readings have waited as long as the database's busy
// timeout is answered Waiting (its meter is read on meanwhile), and the activity list is told once
// that saving waits. At most `maximumWaiting` readings wait: those of later reads are dropped
// (answered NotKept), told once with the span of the readings kept. Once the queue has drained,
// the activity list is told that saving goes on, with how many readings were not kept.
//
// A long work of ours holds the meters no longer than another program's lock does: while it holds
// the write lane (a renumbering, an import) or, beside the lane, the write lock in batches (a
// removal), saying so by its storage::OwnWriteHold, a read whose readings have not been tried
// within a quarter of a second, or whose try met the lock the work held, is answered Waiting
// without a word, and so is every read after it until a try ends; their readings are stored once
// the work lets them through, in order, each once. Any other work of ours (a transfer, an export)
// changes nothing: a lock met beside it is another program's, told as such.
//
// The write lane stores copies of a read's readings, taken as they are handed in; the read's own
// objects (the meter's LatestMeterData among them) stay the main thread's, and take their row Ids
// once their transaction has committed.
//
// Main thread, but for NewestWaiting (any thread).
class ReadingSaveQueue final : public QObject {
    Q_OBJECT
public:
    using Readings = QList<std::shared_ptr<readings::MeterData>>;
    using Done = std::function<void(MeterStore::SaveOutcome outcome)>;
    static constexpr qint64 kMaximumWaiting = 10'000;

    explicit ReadingSaveQueue(storage::PersistentDatabase& database, qint64 maximumWaiting = kMaximumWaiting,
                              const core::Clock* clock = nullptr, QObject* parent = nullptr);
    ~ReadingSaveQueue() override;

    // As MeterStore::SaveReadingsAsync.
    void Save(Readings readings, Done done, QObject* context);
    // The newest reading of the meter (its row Id) that waits to be stored, or null.
    std::shared_ptr<readings::MeterData> NewestWaiting(qint64 meterRowId) const;
    qint64 WaitingCount() const { return mWaitingReadings; }
    // As MeterStore::SaveWaitingReadingsNow: after the try under way, one more try on the write
    // lane waits up to the busy timeout; readings still unsaved are then dropped (answered
    // NotKept) and handed to `told`.
    core::WorkHandle SaveWaitingNow(std::function<void(const QList<ReadingSpan>& unsaved)> told);
    // Called on the write lane before each read's try, with the read's place in that try (0 for
    // the oldest waiting). A seam for tests: set while no try runs.
    static void SetBeforeEachTry(std::function<void(std::size_t place)> hook);

private:
    struct Batch;
    using BatchPtr = std::shared_ptr<Batch>;
    enum class Result { Saved, Locked, Failed };

    static Result SaveBatch(storage::PersistentDatabase& database, const Readings& readings, int waitMs);
    // Each batch in turn until one meets the lock (its result is the last one).
    static std::vector<Result> SaveInOrder(storage::PersistentDatabase& database,
                                           const std::vector<Readings>& batches, int waitMs);
    const core::Clock& ClockSource() const;
    void Attempt();
    // `heldByOurs`: a long work of ours held the lane or the lock while the try ran.
    void AttemptEnded(const std::vector<BatchPtr>& batches, const std::vector<Result>& results,
                      bool heldByOurs);
    // Answers and removes the batches the results settle; true when the lock stopped the try.
    bool Settle(const std::vector<BatchPtr>& batches, const std::vector<Result>& results);
    // Answers every batch still waiting NotKept and ends the spell of waiting; returns them by meter.
    QList<ReadingSpan> DropWaiting();
    // A long work of ours holds the write lane or the write lock: every read waiting here is
    // answered Waiting without a word, and so is every read handed in until the try under way ends.
    void HeldByOwnWork();
    // Answers Waiting every read waiting here that has not been told so.
    void AnswerWaiting();
    void TellWaiting();
    void EndWaiting();
    void PopFront();
    static void Answer(Batch& batch, MeterStore::SaveOutcome outcome);
    void AnswerLater(const BatchPtr& batch, MeterStore::SaveOutcome outcome);

    storage::PersistentDatabase& mDatabase;
    const qint64 mMaximumWaiting;
    const core::Clock* mClock;
    mutable std::mutex mBatchesMutex; // guards mBatches against NewestWaiting; written on the main thread
    std::deque<BatchPtr> mBatches;
    qint64 mWaitingReadings = 0;
    bool mAttempting = false;
    quint64 mAttemptId = 0; // the try whose answer is awaited
    QTimer mRetry;
    QTimer mLaneLate; // the try under way has not reached the lane within kOwnWorkWaitMs
    std::shared_ptr<std::atomic<bool>> mAttemptBegan; // the try under way has reached the lane
    std::uint64_t mAttemptMark = 0; // the holds of our own works when the try was handed in (OwnWriteHold)
    bool mHeldByOwnWork = false;
    // The current spell of waiting: told, saved after it began, not kept.
    bool mWaiting = false;
    bool mToldNotKept = false;
    qint64 mSavedWhileWaiting = 0;
    qint64 mNotKept = 0;
};

} // namespace lumo::meters
