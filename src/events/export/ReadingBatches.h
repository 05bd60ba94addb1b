#pragma once

#include "readings/MeterData.h"

#include <QSet>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumo::storage {
class RowBatchCursor;
}

namespace lumo::events {

// The readings of one statement over the readings table, read a batch at a time from a cursor of
// their own (storage::RowBatchCursor), as an export's source hands them on: the rows that cannot
// be turned into readings are counted and passed over, a failure of the cursor is told in its own
// words, and an interrupt ends the reading with an empty batch and no failure of its own.
//
// The cursor steps on a thread of its own, one batch ahead of the readings: it copies each batch's
// cells out of the engine (storage::CopiedRows) while the batch before is made into readings on
// the thread that asks for them, so that the engine's work and the readings' overlap. At most two
// batches of cells are there at once, and no readings but those of the batch handed on; the
// readings are made, reset and made again on the asking thread alone. The stepping thread starts
// once the first batch asked for is stepped (on the asking thread), ends with the reading (its
// end, a failure, an interrupt) and is joined by then, at the latest when the batches go.
//
// One thread opens and reads; `Interrupt` may be called from any thread at any time, also before
// the cursor is there. Neither copied nor moved (its mutex).
class ReadingBatches final {
public:
    ReadingBatches();
    ~ReadingBatches();

    // A cursor over the statement, not yet read; null when the file cannot be opened or the
    // statement not prepared (Failure then says why). Read from once handed to `ReadFrom`.
    std::unique_ptr<storage::RowBatchCursor> OpenCursor(const QString& databaseFile, const QString& sql,
                                                        const QVariantList& values);
    // The cursor the batches come from; an interrupt asked already stops it at once. `leftOut`:
    // the columns of table "MeterData" that its statement leaves out on purpose
    // (readings::MeterData::ResultColumns), whose fields keep their defaults; any other column a
    // reading is read from that the statement lacks fails every row, as ever.
    void ReadFrom(std::unique_ptr<storage::RowBatchCursor> cursor, QSet<QString> leftOut = {});
    // The failure of a use of the cursor before it was handed over (its own error message).
    void FailWith(const storage::RowBatchCursor& cursor);

    // The next readings (a batch whose rows all failed to read is passed over); empty at the end,
    // after a failure, after an interrupt, and before a cursor was handed over.
    std::vector<std::shared_ptr<readings::MeterData>> Next();
    void Interrupt();

    bool Interrupted() const { return mInterrupted; }
    // "The readings could not be read: …"; empty while none.
    QString Failure() const { return mFailure; }
    // Rows left out so far because they could not be turned into readings.
    quint64 Skipped() const { return mSkipped; }

private:
    // A batch's cells as the stepping thread copied them, and what the cursor said after them.
    struct Stepped;
    void Fail(const QString& reason);
    // The stepping thread's work: the cursor's batches into the free buffers, until the end, a
    // failure or a stop.
    void Step();
    // The cursor's next batch into `batch`, handed on as filled; false after the last.
    bool StepInto(std::unique_ptr<Stepped> batch);
    void StartStepping();
    void StopStepping();

    std::unique_ptr<storage::RowBatchCursor> mCursor;
    // Made with the cursor; its readings may outlive it.
    std::unique_ptr<readings::MeterData::StatementReader> mReader;
    std::mutex mCursorMutex;
    // Under mSteppingMutex: the buffers the stepping thread may fill, those filled and not yet
    // read (in the order of the read), and whether it is to stop.
    std::mutex mSteppingMutex;
    std::condition_variable mSteppingChanged;
    std::vector<std::unique_ptr<Stepped>> mFree;
    std::deque<std::unique_ptr<Stepped>> mFilled;
    bool mStopStepping = false;
    std::thread mStepping;
    // The reading thread's: the cursor has given its last batch (at its end, or failing).
    bool mEnded = false;
    std::atomic<bool> mInterrupted = false;
    QString mFailure;
    quint64 mSkipped = 0;
};

}  // namespace lumo::events
