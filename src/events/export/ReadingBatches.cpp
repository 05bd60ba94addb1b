#include "events/export/ReadingBatches.h"

#include "readings/MeterData.h"
#include "storage/RowBatchCursor.h"

namespace lumo::events {

namespace {

constexpr int kBatchRows = 1000;

}  // namespace

struct ReadingBatches::Stepped {
    storage::CopiedRows rows;
    // What NextRows answered, and the cursor's state after it.
    bool any = false;
    bool atEnd = false;
    QString error;
};

ReadingBatches::ReadingBatches() = default;

ReadingBatches::~ReadingBatches()
{
    // A step under way (the first one's sort, say) ends at once.
    if (mStepping.joinable()) {
        std::lock_guard lock(mCursorMutex);
        mCursor->Interrupt();
    }
    StopStepping();
}

std::unique_ptr<storage::RowBatchCursor> ReadingBatches::OpenCursor(const QString& databaseFile, const QString& sql,
                                                                    const QVariantList& values)
{
    auto cursor = std::make_unique<storage::RowBatchCursor>(databaseFile, sql, values);
    if (!cursor->IsOpen()) {
        FailWith(*cursor);
        return nullptr;
    }
    return cursor;
}

void ReadingBatches::ReadFrom(std::unique_ptr<storage::RowBatchCursor> cursor, QSet<QString> leftOut)
{
    mReader = std::make_unique<readings::MeterData::StatementReader>(std::move(leftOut));
    std::lock_guard lock(mCursorMutex);
    mCursor = std::move(cursor);
    if (mInterrupted && mCursor)
        mCursor->Interrupt();
}

void ReadingBatches::FailWith(const storage::RowBatchCursor& cursor)
{
    Fail(cursor.ErrorMessage());
}

void ReadingBatches::Fail(const QString& reason)
{
    mFailure = QStringLiteral("The readings could not be read: %1").arg(reason);
}

void ReadingBatches::StartStepping()
{
    // One batch being read into readings here, one being stepped into there.
    for (int i = 0; i < 2; ++i)
        mFree.push_back(std::make_unique<Stepped>());
    // The first batch is stepped here: its first step (a sort of the statement's) fills the
    // engine's cache of its usual size, whose memory, freed once the rows come, then serves the
    // readings made on this thread rather than staying with the stepping thread's.
    auto first = std::move(mFree.back());
    mFree.pop_back();
    if (StepInto(std::move(first)))
        mStepping = std::thread([this] { Step(); });
}

void ReadingBatches::StopStepping()
{
    {
        std::lock_guard lock(mSteppingMutex);
        mStopStepping = true;
    }
    mSteppingChanged.notify_all();
    if (mStepping.joinable())
        mStepping.join();
}

bool ReadingBatches::StepInto(std::unique_ptr<Stepped> batch)
{
    try {
        batch->any = mCursor->NextRows(kBatchRows, batch->rows);
        batch->atEnd = mCursor->AtEnd();
        batch->error = mCursor->ErrorMessage();
    } catch (const std::bad_alloc&) {
        batch->any = false;
        batch->atEnd = false;
        batch->error = QStringLiteral("out of memory");
    }
    const bool more = batch->any;
    {
        std::lock_guard lock(mSteppingMutex);
        mFilled.push_back(std::move(batch));
    }
    mSteppingChanged.notify_all();
    return more;
}

void ReadingBatches::Step()
{
    for (;;) {
        std::unique_ptr<Stepped> batch;
        {
            std::unique_lock lock(mSteppingMutex);
            mSteppingChanged.wait(lock, [this] { return mStopStepping || mInterrupted || !mFree.empty(); });
            if (mStopStepping || mInterrupted)
                return;
            batch = std::move(mFree.back());
            mFree.pop_back();
        }
        if (!StepInto(std::move(batch)))
            return;
    }
}

// The readings are made here from the cells the stepping thread copied, by one reader for the
// whole statement, while the cursor steps the next batch.
std::vector<std::shared_ptr<readings::MeterData>> ReadingBatches::Next()
{
    if (!mCursor || mEnded)
        return {};
    if (!mStepping.joinable() && !mInterrupted)
        StartStepping();
    for (;;) {
        std::unique_ptr<Stepped> batch;
        {
            std::unique_lock lock(mSteppingMutex);
            mSteppingChanged.wait(lock, [this] { return mInterrupted || !mFilled.empty(); });
            if (!mInterrupted) {
                batch = std::move(mFilled.front());
                mFilled.pop_front();
            }
        }
        if (!batch) {
            StopStepping();
            return {};
        }
        if (!batch->any) {
            mEnded = true;
            if (!batch->atEnd || !batch->error.isEmpty())
                Fail(batch->error);
            StopStepping();
            return {};
        }
        QStringList errors;
        auto readings = mReader->Read(batch->rows, &errors);
        mSkipped += quint64(errors.size());
        {
            std::lock_guard lock(mSteppingMutex);
            mFree.push_back(std::move(batch));
        }
        mSteppingChanged.notify_all();
        if (!readings.empty())
            return readings;
    }
}

void ReadingBatches::Interrupt()
{
    mInterrupted = true;
    {
        std::lock_guard lock(mCursorMutex);
        if (mCursor)
            mCursor->Interrupt();
    }
    // Taken, so that neither thread misses the stop between its look and its wait.
    { std::lock_guard lock(mSteppingMutex); }
    mSteppingChanged.notify_all();
}

}  // namespace lumo::events
