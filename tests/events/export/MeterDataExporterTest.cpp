// The export's stages (the reader, the record maker and the writer) as one export runs them.
#include "events/export/MeterDataExporter.h"

#include "core/util/RuntimeException.h"
#include "readings/MeterData.h"

#include "support/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lumo::events {
namespace {

using readings::MeterData;

// What the source saw of its export, kept by the test: the source goes with the export's end.
struct Seen {
    std::atomic<int> handedOut{0};   // batches given
    std::atomic<int> mostAhead{0};   // batches given beyond those written, at most
    std::atomic<bool> blocked{false}; // a read is held
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;  // the held read may end (the test gives up on the export)
};

// Batches of one reading each, the reading's value its place in the export. Its read of batch
// `blockAt` is held until the read is interrupted (or the test gives up), and then ends the
// readings; its read of batch `throwAt` throws. Told the export's writer, it records how far its
// reads ran ahead of the batches written.
class Source final : public ExportReadingSource {
public:
    Source(Seen& seen, int batches, int blockAt = -1, int throwAt = -1)
        : mSeen(seen), mBatches(batches), mBlockAt(blockAt), mThrowAt(throwAt)
    {
    }
    QList<qint64> MeterNumbers() const override { return {7}; }
    bool Open() override { return true; }
    quint64 Total() const override { return quint64(mBatches); }
    std::vector<std::shared_ptr<MeterData>> NextBatch() override
    {
        const int next = mSeen.handedOut;
        if (next == mThrowAt)
            throw core::RuntimeException(QStringLiteral("the readings could not be read"));
        if (next == mBlockAt) {
            std::unique_lock lock(mSeen.mutex);
            mSeen.blocked = true;
            mSeen.changed.wait(lock, [this] { return mInterrupted || mSeen.released; });
            return {};
        }
        if (next == mBatches)
            return {};
        if (Writer) {
            const int ahead = next + 1 - int(Writer->RecordsFinished());
            mSeen.mostAhead = std::max(mSeen.mostAhead.load(), ahead);
        }
        auto reading = std::make_shared<MeterData>();
        reading->MeterNumber = 7;
        reading->MeterModel = MeterData::ModelV4;
        reading->Voltage1 = next;
        ++mSeen.handedOut;
        return {reading};
    }
    void Interrupt() override
    {
        std::lock_guard lock(mSeen.mutex);
        mInterrupted = true;
        mSeen.changed.notify_all();
    }

    const MeterDataExporter* Writer = nullptr;

private:
    Seen& mSeen;
    const int mBatches;
    const int mBlockAt;
    const int mThrowAt;
    bool mInterrupted = false; // guarded by mSeen.mutex
};

// A format of one record a reading (its value), made in turn by one maker: its header holds the
// writer until released, and its record of the value `throwAt` throws once `beforeThrow` answers.
class Format final : public MeterDataExporter {
public:
    ~Format() override { StopAndWait(); }

    std::atomic<bool> HoldHeader{false};
    std::atomic<bool> HeaderHeld{false};
    int ThrowAt = -1;
    std::function<bool()> BeforeThrow = [] { return true; };
    // The record of the value `PadAt` (of every value at -1) carries this many bytes "x" behind it.
    int PadAt = -1;
    qsizetype Padding = 0;

protected:
    std::optional<QByteArray> ExportHeader(const MeterData&, const QStringList&) override
    {
        HeaderHeld = HoldHeader.load();
        while (HoldHeader)
            QThread::msleep(1);
        return QByteArray("value");
    }
    std::optional<QByteArray> ExportRecord(const MeterData& reading, const QStringList&) override
    {
        if (int(reading.Voltage1) == ThrowAt) {
            while (!BeforeThrow())
                QThread::msleep(1);
            throw core::RuntimeException(QStringLiteral("the record cannot be made"));
        }
        const int value = int(reading.Voltage1);
        return QByteArray::number(value) + QByteArray(PadAt < 0 || value == PadAt ? Padding : 0, 'x');
    }
};

// Runs `format`'s export of `source` to its end and answers how it ended ("Complete: <records>",
// "Failed: <message>", "Stopped"), `meanwhile` called once it runs. An export that does not end
// is given up: the source's held read is let go, and an export still running after that is left
// to itself (it would hold up the test's end).
QString RunToItsEnd(std::unique_ptr<Format>& format, std::unique_ptr<Source> source, Seen& seen,
                    const std::function<void()>& meanwhile = {})
{
    source->Writer = format.get();
    format->Setup(QStringLiteral("Barn"), std::move(source), {QStringLiteral("Voltage 1")},
                  {QStringLiteral("Voltage 1")}, QByteArray("\n"));
    QString end;
    QObject::connect(format.get(), &MeterDataExporter::Complete,
                     [&](const QByteArray& output) { end = QStringLiteral("Complete: ") + QString::fromUtf8(output); });
    QObject::connect(format.get(), &MeterDataExporter::Failed,
                     [&](const QString& message) { end = QStringLiteral("Failed: ") + message; });
    QObject::connect(format.get(), &MeterDataExporter::Stopped, [&] { end = QStringLiteral("Stopped"); });
    format->Run();
    if (meanwhile)
        meanwhile();
    if (!test::WaitUntil([&] { return !end.isEmpty(); })) {
        {
            std::lock_guard lock(seen.mutex);
            seen.released = true;
            seen.changed.notify_all();
        }
        const bool late = test::WaitUntil([&] { return !end.isEmpty(); }, 5000);
        QObject::disconnect(format.get(), nullptr, nullptr, nullptr);
        if (!late)
            (void)format.release();
        return QStringLiteral("did not end (") + end + QLatin1Char(')');
    }
    QObject::disconnect(format.get(), nullptr, nullptr, nullptr);
    return end;
}

// The records "value\n0\n1\n…" of readings 0 to `count` - 1.
QString Records(int count)
{
    QString records = QStringLiteral("value");
    for (int i = 0; i < count; ++i)
        records += QStringLiteral("\n%1").arg(i);
    return records;
}

// While the writer is held at its first batch, the reader reads no further than the few batches
// between the read and the write (one for the one maker and the next one read, with the one being
// written): an export of any size holds a few batches at once.
TEST(ExportStages, TheReaderRunsNoFurtherAheadOfTheWriterThanItsBound)
{
    Seen seen;
    auto format = std::make_unique<Format>();
    format->HoldHeader = true;
    const QString end = RunToItsEnd(format, std::make_unique<Source>(seen, 200), seen, [&] {
        EXPECT_TRUE(test::WaitUntil([&] { return format->HeaderHeld && seen.handedOut >= 3; }));
        format->HoldHeader = false;
    });
    EXPECT_EQ(end, QStringLiteral("Complete: ") + Records(200));
    EXPECT_LE(seen.mostAhead, 3) << "batches read beyond those written";
}

// A stage that fails ends the export as failed in the stage's own words, and so does a stop, as a
// stop: the stages that wait meanwhile (for a batch to make or to write, for room, in the
// source's read) are woken and end with it.
TEST(ExportStages, AFailingStageOrAStopEndsEveryStage)
{
    struct Case {
        const char* what;
        int blockAt;      // the source's read held from this batch on
        int throwAt;      // the source's read of this batch throws
        int recordThrows; // the record of this reading throws
        bool stop;
        QString told;
    };
    const Case cases[] = {
        {"the reader's first read throws", -1, 0, -1, false, QStringLiteral("Failed: the readings could not be read")},
        {"a record throws", -1, -1, 2, false, QStringLiteral("Failed: the record cannot be made")},
        {"a record throws while the next read is held", 1, -1, 0, false,
         QStringLiteral("Failed: the record cannot be made")},
        {"a stop while the read is held", 3, -1, -1, true, QStringLiteral("Stopped")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        auto format = std::make_unique<Format>();
        format->ThrowAt = c.recordThrows;
        if (c.blockAt >= 0)
            format->BeforeThrow = [&seen] { return seen.blocked.load(); };
        const QString end =
            RunToItsEnd(format, std::make_unique<Source>(seen, 1'000'000, c.blockAt, c.throwAt), seen, [&] {
                if (!c.stop)
                    return;
                EXPECT_TRUE(test::WaitUntil([&] { return seen.blocked.load(); }));
                format->Kill();
            });
        EXPECT_EQ(end, c.told);
    }
}

// The output handed back is one block of exactly its own size, whatever the sizes of the parts it
// was made of: an output kept by a report's run costs the document's bytes and no spare room (a
// block grown by appends has up to its size again beside it), also when the later records are
// longer than the first ones told, or one part alone is larger than the rest together.
TEST(ExportStages, TheOutputIsHeldInABlockOfItsOwnSize)
{
    struct Case {
        const char* what;
        int readings;
        int padAt;
        qsizetype padding;
    };
    const Case cases[] = {
        {"a few short records", 20, -1, 0},
        {"records over several megabytes", 300, -1, 20'000},
        {"short records, then one larger than a megabyte, then short ones again", 40, 20, 1'500'000},
        {"longer records after the first", 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        Format format;
        format.PadAt = c.padAt;
        format.Padding = c.padding;
        format.Setup(QStringLiteral("Barn"), std::make_unique<Source>(seen, c.readings), {QStringLiteral("Voltage 1")},
                     {QStringLiteral("Voltage 1")}, QByteArray("\n"));
        const QByteArray output = format.RunSynchronous();
        QByteArray expected("value");
        for (int i = 0; i < c.readings; ++i)
            expected += '\n' + QByteArray::number(i) + QByteArray(c.padAt < 0 || i == c.padAt ? c.padding : 0, 'x');
        EXPECT_EQ(output.size(), expected.size());
        EXPECT_TRUE(output == expected);
        EXPECT_EQ(output.capacity(), output.size()) << "spare room beside the output";
    }
}

}  // namespace
}  // namespace lumo::events
