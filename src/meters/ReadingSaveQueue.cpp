#include "meters/ReadingSaveQueue.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "readings/MeterData.h"
#include "storage/PersistentDatabase.h"
#include "storage/SaveWaits.h"
#include "storage/StorageWorkers.h"

#include <QDebug>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

namespace lumo::meters {

namespace {

namespace Names = core::NotificationNames;
using Outcome = MeterStore::SaveOutcome;

// Between two tries while the lock is held.
constexpr int kRetryMs = 500;
// How long one try waits for the lock. Our exclusive access is held meanwhile: it stays short.
constexpr int kLockWaitMs = 20;
// How long a read's readings wait for a try of their own before the read is answered Waiting
// without a word, when a long work of ours holds the write lane (a renumbering, an import) or the
// write lock (the batches of a removal): its meter, and every other, is read on meanwhile.
constexpr int kOwnWorkWaitMs = 250;

// The meter's row as the transaction under way finds it.
struct MeterRow {
    std::optional<qint64> number; // none when not read
    bool removed = false;         // gone, or marked as being removed
};

MeterRow CurrentRow(storage::PersistentDatabase& database, qint64 meterRowId)
{
    const storage::RecordSetPtr row =
        database.SQLSelect(QStringLiteral("SELECT Number FROM Meter WHERE Id = ?"), {meterRowId});
    if (!row || database.Error())
        return {};
    if (row->RecordCount() == 0)
        return {std::nullopt, true};
    row->MoveFirst();
    const qint64 number = row->FieldAt(1).toLongLong();
    if (number < 0)
        return {std::nullopt, true};
    return {number, false};
}

QDateTime TakenAt(const readings::MeterData& reading)
{
    return reading.ComputerDate.isValid() ? reading.ComputerDate : reading.MeterDate;
}

void Widen(ReadingSpan& span, const readings::MeterData& reading)
{
    const QDateTime taken = TakenAt(reading);
    ++span.count;
    if (taken.isValid() && (!span.first.isValid() || taken < span.first))
        span.first = taken;
    if (taken.isValid() && (!span.last.isValid() || taken > span.last))
        span.last = taken;
}

std::function<void(std::size_t)>& BeforeEachTry()
{
    static std::function<void(std::size_t)> hook;
    return hook;
}

} // namespace

void ReadingSaveQueue::SetBeforeEachTry(std::function<void(std::size_t place)> hook)
{
    BeforeEachTry() = std::move(hook);
}

struct ReadingSaveQueue::Batch {
    Readings readings; // the read's own, main thread only
    // What the write lane stores: copies taken as the batch is handed in, so that no thread but
    // the main one ever touches the read's readings. Their row Ids go to the read's readings
    // once their transaction has committed.
    Readings stored;
    Done done;
    QPointer<QObject> context;
    bool guarded = false;
    qint64 queuedAt = 0; // monotonic microseconds
    bool toldWaiting = false;
    bool settled = false; // its final answer is given
};

ReadingSaveQueue::ReadingSaveQueue(storage::PersistentDatabase& database, qint64 maximumWaiting,
                                   const core::Clock* clock, QObject* parent)
    : QObject(parent), mDatabase(database), mMaximumWaiting(maximumWaiting), mClock(clock)
{
    mRetry.setSingleShot(true);
    connect(&mRetry, &QTimer::timeout, this, &ReadingSaveQueue::Attempt);
    mLaneLate.setSingleShot(true);
    connect(&mLaneLate, &QTimer::timeout, this, [this] {
        // Only a try the lane has not reached: one under way that waits for the lock is another
        // program's to hold up, and is told as such.
        if (!mAttempting || !mAttemptBegan || mAttemptBegan->load())
            return;
        // A long work of ours holds the lane; else what is ahead of the try is short, or waits
        // for another program's lock, and the try tells that once it has met it.
        if (storage::OwnWriteHold::HeldSince(mAttemptMark))
            HeldByOwnWork();
        else
            mLaneLate.start(kOwnWorkWaitMs);
    });
}

ReadingSaveQueue::~ReadingSaveQueue()
{
    if (!mBatches.empty())
        storage::SetSaveWaiting(false);
}

const core::Clock& ReadingSaveQueue::ClockSource() const
{
    return mClock ? *mClock : core::Clock::System();
}

void ReadingSaveQueue::Save(Readings readings, Done done, QObject* context)
{
    auto batch = std::make_shared<Batch>();
    batch->readings = std::move(readings);
    for (const auto& reading : batch->readings)
        batch->stored.append(reading ? std::make_shared<readings::MeterData>(*reading) : nullptr);
    batch->done = std::move(done);
    batch->context = context;
    batch->guarded = context != nullptr;
    batch->queuedAt = ClockSource().MonotonicMicroseconds();
    const qint64 count = batch->readings.size();
    // One read's readings are always taken; beyond the bound, later reads are not kept.
    if (!mBatches.empty() && mWaitingReadings + count > mMaximumWaiting) {
        mNotKept += count;
        if (!mToldNotKept) {
            mToldNotKept = true;
            ReadingSpan kept;
            for (const BatchPtr& waiting : mBatches)
                for (const auto& reading : waiting->readings)
                    if (reading)
                        Widen(kept, *reading);
            core::NotificationCenterSingleton::NotificationManager().Post(
                std::make_shared<core::Notifications::Readings_NotKept>(
                    QVariantList{kept.count, kept.first, kept.last}));
        }
        AnswerLater(batch, Outcome::NotKept);
        return;
    }
    {
        std::lock_guard lock(mBatchesMutex);
        mBatches.push_back(batch);
    }
    mWaitingReadings += count;
    if (mWaiting || mHeldByOwnWork) {
        batch->toldWaiting = true;
        AnswerLater(batch, Outcome::Waiting);
    }
    if (!mAttempting && !mRetry.isActive())
        Attempt();
}

std::shared_ptr<readings::MeterData> ReadingSaveQueue::NewestWaiting(qint64 meterRowId) const
{
    std::lock_guard lock(mBatchesMutex);
    for (auto batch = mBatches.crbegin(); batch != mBatches.crend(); ++batch)
        for (auto reading = (*batch)->readings.crbegin(); reading != (*batch)->readings.crend(); ++reading)
            if (*reading && (*reading)->MeterId() == meterRowId)
                return *reading;
    return nullptr;
}

ReadingSaveQueue::Result ReadingSaveQueue::SaveBatch(storage::PersistentDatabase& database,
                                                     const Readings& readings, int waitMs)
{
    std::vector<qint64> idsBefore;
    for (const auto& reading : readings)
        idsBefore.push_back(reading ? reading->PersistentObjectInterface_Id() : 0);
    if (!database.BeginImmediateTransaction(waitMs))
        return storage::PersistentDatabase::IsLockedError(database.ErrorCode()) ? Result::Locked
                                                                                : Result::Failed;
    bool saved = true;
    qint64 code = 0;
    try {
        std::map<qint64, MeterRow> rows; // meter row Id -> its row now
        for (const auto& reading : readings) {
            if (!reading)
                continue;
            // A meter renumbered while its readings waited here: they are stored under the number
            // its row holds now (the reference to the row would refuse the old one).
            auto row = rows.find(reading->MeterId());
            if (row == rows.end())
                row = rows.emplace(reading->MeterId(), CurrentRow(database, reading->MeterId())).first;
            // A meter removed while its readings waited here: they are not stored, so that nothing
            // of it stays (its removal takes only what was stored before its row went).
            if (row->second.removed)
                continue;
            if (row->second.number)
                reading->MeterNumber = *row->second.number;
            database.SavePersistentObject(reading.get());
            if (database.Error()) {
                saved = false;
                code = database.ErrorCode();
                break;
            }
        }
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved) {
        database.Commit();
        if (database.Error()) {
            saved = false;
            code = database.ErrorCode();
        }
    } else {
        database.Rollback();
    }
    if (saved)
        return Result::Saved;
    // Nothing of the read was kept: its readings take their old Ids again, so that the next try
    // inserts them instead of updating a row that has taken one of those Ids meanwhile.
    for (qsizetype i = 0; i < readings.size(); ++i)
        if (readings[i])
            readings[i]->SetPersistentObjectInterface_Id(idsBefore[std::size_t(i)]);
    return storage::PersistentDatabase::IsLockedError(code) ? Result::Locked : Result::Failed;
}

std::vector<ReadingSaveQueue::Result> ReadingSaveQueue::SaveInOrder(storage::PersistentDatabase& database,
                                                                    const std::vector<Readings>& batches,
                                                                    int waitMs)
{
    std::vector<Result> results;
    for (const Readings& readings : batches) {
        if (const auto& hook = BeforeEachTry())
            hook(results.size());
        results.push_back(SaveBatch(database, readings, waitMs));
        if (results.back() == Result::Locked)
            break;
    }
    return results;
}

void ReadingSaveQueue::Attempt()
{
    if (mBatches.empty() || mAttempting)
        return;
    mAttempting = true;
    const quint64 attempt = ++mAttemptId;
    std::vector<BatchPtr> batches(mBatches.begin(), mBatches.end());
    std::vector<Readings> readings;
    for (const BatchPtr& batch : batches)
        readings.push_back(batch->stored);
    storage::PersistentDatabase* database = &mDatabase;
    QPointer<ReadingSaveQueue> self(this);
    mAttemptBegan = std::make_shared<std::atomic<bool>>(false);
    mAttemptMark = storage::OwnWriteHold::Mark();
    storage::StorageWorkers::RunInOrder(
        database->WriteLane(), [database, attempt, readings = std::move(readings), began = mAttemptBegan,
                                batches = std::move(batches), self = std::move(self)]() mutable {
            *began = true;
            const std::uint64_t mark = storage::OwnWriteHold::Mark();
            std::vector<Result> results = SaveInOrder(*database, readings, kLockWaitMs);
            // A lock met while a work of ours held it (a removal's batch) is ours.
            const bool ours = storage::OwnWriteHold::HeldSince(mark);
            storage::StorageWorkers::PostToMain([self = std::move(self), attempt,
                                                 batches = std::move(batches), results = std::move(results),
                                                 ours] {
                if (self && attempt == self->mAttemptId)
                    self->AttemptEnded(batches, results, ours);
            });
        });
    mLaneLate.start(kOwnWorkWaitMs);
}

void ReadingSaveQueue::AttemptEnded(const std::vector<BatchPtr>& batches, const std::vector<Result>& results,
                                    bool heldByOurs)
{
    mAttempting = false;
    mLaneLate.stop();
    mHeldByOwnWork = false;
    if (Settle(batches, results)) {
        storage::SetSaveWaiting(true);
        const qint64 waitedUs =
            mBatches.empty() ? 0 : ClockSource().MonotonicMicroseconds() - mBatches.front()->queuedAt;
        // A long work of ours that holds the lock in batches (a removal): the meters are read
        // on, and the activity list is not told of another program.
        if (heldByOurs)
            HeldByOwnWork();
        else if (mWaiting || waitedUs >= qint64(mDatabase.BusyTimeout()) * 1000)
            TellWaiting();
        mRetry.start(kRetryMs);
        return;
    }
    storage::SetSaveWaiting(false);
    if (!mBatches.empty())
        Attempt(); // handed in while the try ran
    else
        EndWaiting();
}

bool ReadingSaveQueue::Settle(const std::vector<BatchPtr>& batches, const std::vector<Result>& results)
{
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i] == Result::Locked)
            return true;
        const BatchPtr& batch = batches[i];
        if (mBatches.empty() || mBatches.front() != batch)
            continue; // answered meanwhile (by the quit's last try)
        if (results[i] == Result::Saved)
            for (qsizetype r = 0; r < batch->readings.size(); ++r)
                if (batch->readings[r] && batch->stored[r])
                    batch->readings[r]->SetPersistentObjectInterface_Id(batch->stored[r]->PersistentObjectInterface_Id());
        PopFront();
        if (mWaiting)
            mSavedWhileWaiting += batch->readings.size();
        Answer(*batch, results[i] == Result::Saved ? Outcome::Saved : Outcome::Failed);
    }
    return false;
}

void ReadingSaveQueue::HeldByOwnWork()
{
    mHeldByOwnWork = true;
    AnswerWaiting();
}

void ReadingSaveQueue::AnswerWaiting()
{
    const std::deque<BatchPtr> batches = mBatches;
    for (const BatchPtr& batch : batches) {
        if (batch->toldWaiting)
            continue;
        batch->toldWaiting = true;
        Answer(*batch, Outcome::Waiting);
    }
}

void ReadingSaveQueue::TellWaiting()
{
    if (!mWaiting) {
        mWaiting = true;
        qWarning().noquote() << "Saving readings waits: another program holds the database's write lock";
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::Readings_SavingWaits>());
    }
    AnswerWaiting();
}

void ReadingSaveQueue::EndWaiting()
{
    if (!mWaiting && mNotKept == 0)
        return;
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Readings_SavingResumed>(
            QVariantList{mSavedWhileWaiting, mNotKept}));
    mWaiting = false;
    mToldNotKept = false;
    mSavedWhileWaiting = 0;
    mNotKept = 0;
}

void ReadingSaveQueue::PopFront()
{
    mWaitingReadings -= mBatches.front()->readings.size();
    std::lock_guard lock(mBatchesMutex);
    mBatches.pop_front();
}

core::WorkHandle ReadingSaveQueue::SaveWaitingNow(std::function<void(const QList<ReadingSpan>& unsaved)> told)
{
    mRetry.stop();
    mLaneLate.stop(); // the quit's own try: it answers every read itself
    ++mAttemptId; // the try under way ends before this one, on the same lane; its late answer is dropped
    mAttempting = true; // and none begins after it: what is handed in meanwhile waits for its end
    std::vector<BatchPtr> batches(mBatches.begin(), mBatches.end());
    std::vector<Readings> readings;
    for (const BatchPtr& batch : batches)
        readings.push_back(batch->stored);
    // Written on the write lane, read on the main thread once the work has ended.
    auto results = std::make_shared<std::vector<Result>>();
    // The try runs on the write lane whatever becomes of the work (a termination cancels what the
    // quit waits for): what it stores is never left out.
    const core::WorkLane tryFirst = [lane = mDatabase.WriteLane(), database = &mDatabase,
                                     wait = mDatabase.BusyTimeout(), readings = std::move(readings),
                                     results](std::function<void()> run) {
        storage::StorageWorkers::RunInOrder(lane, [database, wait, readings, results, run = std::move(run)] {
            // A read the try under way saved is found by its row Id and not stored again.
            *results = SaveInOrder(*database, readings, wait);
            run();
        });
    };
    const core::Work<void> work = core::WorkCarrier::StartOn<void>(
        QStringLiteral("Saving the readings that wait"), tryFirst, [](core::WorkControl&) {});
    work.WhenEnded(this, [this, batches = std::move(batches), results, told = std::move(told)] {
        Settle(batches, *results);
        const QList<ReadingSpan> unsaved = DropWaiting();
        mAttempting = false;
        mLaneLate.stop();
        mHeldByOwnWork = false;
        if (told)
            told(unsaved);
    });
    return work;
}

QList<ReadingSpan> ReadingSaveQueue::DropWaiting()
{
    QList<ReadingSpan> unsaved;
    while (!mBatches.empty()) {
        const BatchPtr batch = mBatches.front();
        PopFront();
        for (const auto& reading : batch->readings) {
            if (!reading)
                continue;
            auto span = std::find_if(unsaved.begin(), unsaved.end(), [&](const ReadingSpan& s) {
                return s.meterNumber == reading->MeterNumber;
            });
            if (span == unsaved.end()) {
                unsaved.append(ReadingSpan{reading->MeterNumber, 0, {}, {}});
                span = unsaved.end() - 1;
            }
            Widen(*span, *reading);
        }
        Answer(*batch, Outcome::NotKept);
    }
    storage::SetSaveWaiting(false);
    mWaiting = false;
    mToldNotKept = false;
    mSavedWhileWaiting = 0;
    mNotKept = 0;
    return unsaved;
}

void ReadingSaveQueue::Answer(Batch& batch, MeterStore::SaveOutcome outcome)
{
    // A Waiting told on the next turn of the event loop never comes after the final answer.
    if (batch.settled)
        return;
    batch.settled = outcome != Outcome::Waiting;
    if ((batch.guarded && !batch.context) || !batch.done)
        return;
    batch.done(outcome);
}

void ReadingSaveQueue::AnswerLater(const BatchPtr& batch, MeterStore::SaveOutcome outcome)
{
    QTimer::singleShot(0, this, [batch, outcome] { Answer(*batch, outcome); });
}

} // namespace lumo::meters
