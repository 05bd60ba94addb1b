#include "events/export/ReadingBatches.h"

#include "readings/MeterData.h"
#include "storage/RowBatchCursor.h"

namespace lumo::events {

namespace {

constexpr int kBatchRows = 1000;

}  // namespace

ReadingBatches::ReadingBatches() = default;

ReadingBatches::~ReadingBatches() = default;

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

// The readings are made straight from the rows as the cursor steps them, by one reader for the
// whole statement.
std::vector<std::shared_ptr<readings::MeterData>> ReadingBatches::Next()
{
    if (!mCursor)
        return {};
    for (;;) {
        if (mInterrupted)
            return {};
        QStringList errors;
        bool any = false;
        auto readings = mReader->Read(
            [this](const std::function<void(const storage::StatementRow&)>& each) {
                return mCursor->NextRows(kBatchRows, each);
            },
            any, &errors);
        mSkipped += quint64(errors.size());
        if (!any) {
            if (!mCursor->AtEnd() || !mCursor->ErrorMessage().isEmpty())
                Fail(mCursor->ErrorMessage());
            return {};
        }
        if (!readings.empty())
            return readings;
    }
}

void ReadingBatches::Interrupt()
{
    mInterrupted = true;
    std::lock_guard lock(mCursorMutex);
    if (mCursor)
        mCursor->Interrupt();
}

}  // namespace lumo::events
