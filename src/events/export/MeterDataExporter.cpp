#include "events/export/MeterDataExporter.h"

#include "core/util/FileErrors.h"
#include "core/util/RuntimeException.h"
#include "core/util/WholeFileWriter.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/RecordedPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace lumo::events {

using readings::MeterData;

ExportReadingSource::~ExportReadingSource() = default;

namespace {

// At most this often the work tells its progress (the watcher shows it at most 25 times a second).
constexpr qint64 kProgressPeriodMs = 20;
constexpr std::size_t kVectorBatch = 1000;
constexpr qsizetype kFileChunkBytes = 1 << 20;
// At most this many threads make records at once when the format allows it.
constexpr std::size_t kMostFormatters = 4;

// The readings of an export handed over as a list.
class ListSource final : public ExportReadingSource {
public:
    explicit ListSource(std::vector<std::shared_ptr<MeterData>> readings) : mReadings(std::move(readings))
    {
        for (const auto& reading : mReadings) {
            if (reading && !mNumbers.contains(reading->MeterNumber))
                mNumbers << reading->MeterNumber;
        }
    }
    QList<qint64> MeterNumbers() const override { return mNumbers; }
    bool Open() override { return true; }
    quint64 Total() const override { return mReadings.size(); }
    std::vector<std::shared_ptr<MeterData>> NextBatch() override
    {
        std::vector<std::shared_ptr<MeterData>> batch;
        while (mNext < mReadings.size() && batch.size() < kVectorBatch) {
            if (mReadings[mNext])
                batch.push_back(mReadings[mNext]);
            ++mNext;
        }
        return batch;
    }
    bool Empty() const { return mReadings.empty(); }
    bool MayCarryAssignedValues() const override { return true; }

private:
    std::vector<std::shared_ptr<MeterData>> mReadings;
    QList<qint64> mNumbers;
    std::size_t mNext = 0;
};

// True when the date keys take their local form: one meter, or meters whose clocks all have
// the same UTC offset now. A number without a configured meter among several counts as a
// different offset.
bool UseLocalDates(const QList<qint64>& numbers)
{
    if (numbers.size() <= 1)
        return true;
    const auto lookup = readings::InstalledMeterLookup();
    if (!lookup)
        return false;
    std::optional<double> offset;
    for (qint64 number : numbers) {
        const auto meter = lookup->ReturnMeterByMeterNumber(number);
        if (!meter)
            return false;
        const double own = meter->GMTOffset();
        if (offset && *offset != own)
            return false;
        offset = own;
    }
    return true;
}

// The folders that exports made for their file (RunToFile with `makeFolder`), each from before it
// is made until the export has ended.
const storage::RecordedPaths& kFoldersBeingFilled = storage::RecordedPaths::ExportFoldersBeingFilled();

}  // namespace

// Where the processing thread puts the output.
class MeterDataExporter::Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const QByteArray& bytes) = 0;
    // The output is expected to come to about `bytes` (a guess from the first records).
    virtual void Expect(qint64) {}
    // Called once processing ended well; false (with `error`) when the output could not be kept.
    virtual bool Finish(QString& error) = 0;
    virtual void Abandon() {}
};

// Keeps the output in one block whose room is taken once, from the size that the first records
// tell (Expect), and grown by a quarter whenever that guess fell short. The output is held once:
// never in pieces that a join copies into the block at the end (the pieces, freed, stay with the
// allocator and the process holds the output twice) nor in a block grown by appends of unknown
// size. Room taken and not written is never touched, so it takes no memory; TakeOutput gives it
// back.
class MeterDataExporter::MemorySink final : public Sink {
public:
    void Expect(qint64 bytes) override
    {
        if (bytes > mOutput.capacity())
            mOutput.reserve(qsizetype(bytes));
    }
    void Write(const QByteArray& bytes) override
    {
        if (bytes.isEmpty())
            return;
        if (mOutput.capacity() - mOutput.size() < bytes.size())
            mOutput.reserve(std::max({mOutput.size() + bytes.size(), mOutput.capacity() + mOutput.capacity() / 4,
                                      qsizetype(4096)}));
        mOutput.append(bytes);
    }
    bool Finish(QString&) override { return true; }
    // The output made so far, in one block of its own size; the sink is empty afterwards.
    QByteArray TakeOutput()
    {
        if (mOutput.capacity() > mOutput.size())
            mOutput.squeeze();
        return std::exchange(mOutput, QByteArray());
    }

private:
    QByteArray mOutput;
};

// Hands each piece on as it comes, to whoever keeps the output.
class MeterDataExporter::PiecesSink final : public Sink {
public:
    explicit PiecesSink(core::FileSink& into) : mInto(into) {}
    void Write(const QByteArray& bytes) override
    {
        if (!bytes.isEmpty() && !mInto.Write(bytes))
            throw core::RuntimeException(QStringLiteral("The output could not be written."));
    }
    bool Finish(QString&) override { return true; }

private:
    core::FileSink& mInto;
};

// Writes through a temporary file beside the destination that is renamed to it only at the end.
// With `makeFolder` the destination's folder is made with the first bytes, so that an export that
// ends before writing anything (no readings, a cancel, the end of the program) leaves no folder.
// Unbuffered: each chunk goes to the disk as it is written, so a disk that fills up fails that
// write with the system's reason. Lives on the processing thread from Open to Finish or Abandon.
class MeterDataExporter::FileSink final : public Sink {
public:
    FileSink(QString path, bool makeFolder) : mPath(std::move(path)), mMakeFolder(makeFolder) {}
    void Write(const QByteArray& bytes) override
    {
        if (!mFile) {
            if (mMakeFolder) {
                // The folder this export makes is recorded until its file is in (an abandoned
                // export's folder, left empty, stays recorded while the sink lives).
                const QString folder = QFileInfo(mPath).absolutePath();
                if (!QFileInfo::exists(folder))
                    mFolderMade.emplace(kFoldersBeingFilled, folder);
                QDir().mkpath(folder); // a failure is the open's below
            }
            mFile = std::make_unique<QSaveFile>(mPath);
            errno = 0;
            if (!mFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                Throw(errno);
        }
        if (mChunk.isEmpty() && bytes.size() >= kFileChunkBytes) {
            WriteOut(bytes); // a whole chunk already: not copied once more
            return;
        }
        mChunk.append(bytes);
        if (mChunk.size() >= kFileChunkBytes)
            Flush();
    }
    bool Finish(QString& error) override
    {
        try {
            if (!mFile)
                return true;  // nothing to write (no readings): no file is made
            Flush();
            errno = 0;
            if (!mFile->commit())
                Throw(errno);
            mFile.reset();
            mFolderMade.reset();
            return true;
        } catch (const core::RuntimeException& failure) {
            error = failure.Message();
            Abandon();
            return false;
        }
    }
    void Abandon() override
    {
        if (mFile)
            mFile->cancelWriting();
        mFile.reset();
    }

private:
    void Flush()
    {
        if (!mChunk.isEmpty())
            WriteOut(mChunk);
        mChunk.clear();
    }
    void WriteOut(const QByteArray& bytes)
    {
        errno = 0;
        if (mFile->write(bytes) != bytes.size())
            Throw(errno);
    }
    [[noreturn]] void Throw(int error)
    {
        const QString reason =
            mFile ? core::FileErrors::Reason(*mFile, error, QFileInfo(mPath).absolutePath()) : QString();
        throw core::RuntimeException(QStringLiteral("The file \"%1\" could not be written: %2")
                                         .arg(QFileInfo(mPath).fileName(), reason));
    }

    QString mPath;
    bool mMakeFolder;
    std::optional<storage::RecordedPaths::Held> mFolderMade;
    std::unique_ptr<QSaveFile> mFile;
    QByteArray mChunk;
};

// A batch of readings on its way through the stages of an export.
struct MeterDataExporter::PipelineBatch {
    std::vector<std::shared_ptr<MeterData>> readings; // until its records are made
    std::shared_ptr<MeterData> first;
    std::shared_ptr<MeterData> last;
    std::size_t count = 0;
    // The records joined by the separator, and whether there is one at all.
    QByteArray records;
    bool hasRecord = false;
    bool made = false;
    bool cut = false; // a stop ended its records before the last
};

// The stages of one export beside its writer (the processing thread): a reader that takes the
// source's batches in their order, and formatters that each make the records of one batch, any
// of the batches at once. The writer takes the batches' records in the order they were read.
// At most one batch more than there are formatters is between the read and the write (one for
// each formatter and the next one read), so an export of any size holds a few batches at once:
// the reader, the slowest stage, is seldom more than a batch ahead, and each batch further costs
// a thousand readings' memory beside the output. No stage waits for another unless it has nothing
// to do or no room.
// A stop, a failure of any stage or the end of the readings ends every stage; the stages'
// threads have all ended once End has returned (the destructor calls it).
class MeterDataExporter::Pipeline {
public:
    using Batch = PipelineBatch;

    Pipeline(MeterDataExporter& exporter, const core::WorkStop& stop, std::size_t formatters)
        : mExporter(exporter), mStop(stop), mCapacity(formatters + 1)
    {
        try {
            mThreads.emplace_back([this] { Guarded([this] { Read(); }); });
            for (std::size_t i = 0; i < formatters; ++i)
                mThreads.emplace_back([this] { Guarded([this] { Format(); }); });
        } catch (...) {
            End();
            throw;
        }
    }
    ~Pipeline() { End(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The next batch in the order of the read, once its records are made; none after the last
    // and once stopped. Throws what a stage failed with.
    std::shared_ptr<Batch> Next()
    {
        std::unique_lock lock(mMutex);
        mMade.wait(lock, [this] {
            return mFailure || mStopped || (mOrdered.empty() ? mReadEnded : mOrdered.front()->made);
        });
        if (mFailure)
            std::rethrow_exception(mFailure);
        if (mStopped || mOrdered.empty())
            return nullptr;
        auto batch = std::move(mOrdered.front());
        mOrdered.pop_front();
        mRoom.notify_one();
        return batch;
    }

    // Ends every stage and waits for their threads. Before the readings' end, the source's read
    // under way is interrupted.
    void End()
    {
        bool readEnded = false;
        {
            std::lock_guard lock(mMutex);
            mStopped = true;
            readEnded = mReadEnded;
        }
        mRoom.notify_all();
        mWork.notify_all();
        mMade.notify_all();
        if (!readEnded && mExporter.mSource)
            mExporter.mSource->Interrupt();
        for (std::thread& thread : mThreads)
            if (thread.joinable())
                thread.join();
    }

private:
    template <class Stage> void Guarded(Stage stage)
    {
        try {
            stage();
        } catch (...) {
            {
                std::lock_guard lock(mMutex);
                if (!mFailure)
                    mFailure = std::current_exception();
            }
            mRoom.notify_all();
            mWork.notify_all();
            mMade.notify_all();
        }
    }
    bool Ending() const { return mStopped || mFailure; }

    // Reads the batches in their order while there is room for them.
    void Read()
    {
        for (;;) {
            {
                std::unique_lock lock(mMutex);
                mRoom.wait(lock, [this] { return Ending() || mOrdered.size() < mCapacity; });
                if (Ending())
                    return;
            }
            auto batch = std::make_shared<Batch>();
            batch->readings = mExporter.mSource->NextBatch();
            const bool end = batch->readings.empty() || mStop.IsCancelled();
            {
                std::lock_guard lock(mMutex);
                if (end) {
                    mReadEnded = true;
                } else {
                    mOrdered.push_back(batch);
                    mToFormat.push_back(std::move(batch));
                }
            }
            if (end) {
                mWork.notify_all();
                mMade.notify_all();
                return;
            }
            mWork.notify_one();
        }
    }

    void Format()
    {
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock lock(mMutex);
                mWork.wait(lock, [this] { return Ending() || !mToFormat.empty() || mReadEnded; });
                if (Ending() || mToFormat.empty())
                    return;
                batch = std::move(mToFormat.front());
                mToFormat.pop_front();
            }
            mExporter.MakeRecords(*batch, mStop);
            // The readings go back to the source's memory (a statement's reader takes them back
            // and resets them on its own thread), but for the first and the last, for the writer.
            batch->readings.clear();
            {
                std::lock_guard lock(mMutex);
                batch->made = true;
            }
            mMade.notify_one();
        }
    }

    MeterDataExporter& mExporter;
    const core::WorkStop& mStop;
    const std::size_t mCapacity;
    std::mutex mMutex;
    std::condition_variable mRoom; // for the reader
    std::condition_variable mWork; // for the formatters
    std::condition_variable mMade; // for the writer
    // Read and not yet taken by the writer, in the order of the read; those still to be made.
    std::deque<std::shared_ptr<Batch>> mOrdered;
    std::deque<std::shared_ptr<Batch>> mToFormat;
    bool mReadEnded = false;
    bool mStopped = false;
    std::exception_ptr mFailure;
    std::vector<std::thread> mThreads;
};

void MeterDataExporter::MakeRecords(PipelineBatch& batch, const core::WorkStop& stop)
{
    batch.count = batch.readings.size();
    batch.first = batch.readings.front();
    batch.last = batch.readings.back();
    for (const auto& reading : batch.readings) {
        if (stop.IsCancelled()) {
            batch.cut = true;
            break;
        }
        const std::optional<QByteArray> record = ExportRecord(*reading, mKeys);
        if (!record)
            continue;
        if (batch.hasRecord) {
            batch.records += mSeparator;
        } else {
            // Records of one batch are much alike in length.
            batch.records.reserve((record->size() + mSeparator.size()) * qsizetype(batch.count));
            batch.hasRecord = true;
        }
        batch.records += *record;
    }
}

void MeterDataExporter::RemoveLeftoverFolders()
{
    kFoldersBeingFilled.RemoveEmptyFolders();
}

MeterDataExporter::MeterDataExporter(QObject* parent) : QObject(parent) {}

MeterDataExporter::~MeterDataExporter()
{
    StopAndWait();
}

void MeterDataExporter::StopAndWait()
{
    mWork.Cancel();
    WaitForBody();
}

void MeterDataExporter::WaitForBody()
{
    // Stopped (or done), the body returns within a batch of readings.
    while (!mWork.Wait(1000)) {
    }
}

void MeterDataExporter::Setup(const QString& name, std::vector<std::shared_ptr<MeterData>> readings,
                              const QStringList& keys, const QStringList& headings)
{
    Setup(name, std::move(readings), keys, headings, QByteArray());
}

void MeterDataExporter::Setup(const QString& name, std::vector<std::shared_ptr<MeterData>> readings,
                              const QStringList& keys, const QStringList& headings, const QByteArray& separator)
{
    auto source = std::make_unique<ListSource>(std::move(readings));
    const bool empty = source->Empty();
    if (empty) {
        // The lists stay as the last export left them.
        if (IsRunning())
            throw core::UnsupportedOperationException(QStringLiteral("Export is already running."));
        WaitForBody();
        mTag = name;
        mSeparator = separator;
        mSource = std::move(source);
        mSink.reset();
        mRecordsFinished = 0;
        mSkipped = 0;
        mTotal = 0;
        mState = State::Idle;
        return;
    }
    Setup(name, std::unique_ptr<ExportReadingSource>(std::move(source)), keys, headings, separator);
}

void MeterDataExporter::Setup(const QString& name, std::unique_ptr<ExportReadingSource> source,
                              const QStringList& keys, const QStringList& headings)
{
    Setup(name, std::move(source), keys, headings, QByteArray());
}

void MeterDataExporter::Setup(const QString& name, std::unique_ptr<ExportReadingSource> source,
                              const QStringList& keys, const QStringList& headings, const QByteArray& separator)
{
    if (IsRunning())
        throw core::UnsupportedOperationException(QStringLiteral("Export is already running."));
    WaitForBody();
    mTag = name;
    mSeparator = separator;
    mRecordsFinished = 0;
    mSkipped = 0;
    mTotal = -1;
    mState = State::Idle;
    mSink.reset();
    mSource = std::move(source);
    // A list is counted at once, so Run can announce its total before the worker starts.
    mListSource = dynamic_cast<ListSource*>(mSource.get()) != nullptr;
    mAssignedValues = mSource && mSource->MayCarryAssignedValues();
    if (mListSource)
        mTotal = qint64(mSource->Total());

    const bool local = UseLocalDates(mSource ? mSource->MeterNumbers() : QList<qint64>());
    mKeys.clear();
    for (const QString& key : keys)
        mKeys << (local ? MeterData::LocalizeKey(key) : MeterData::GeneralizeKey(key));
    mHeadings = headings;
    if (!mKeys.contains(QStringLiteral("Meter Number"), Qt::CaseInsensitive)) {
        mKeys.prepend(QStringLiteral("Meter Number"));
        mHeadings.prepend(QStringLiteral("Meter Number"));
    }
}

quint64 MeterDataExporter::TotalRecords() const
{
    const qint64 total = mTotal.load();
    if (total >= 0)
        return quint64(total);
    return mSource ? mSource->Total() : 0;
}

void MeterDataExporter::Run()
{
    Start(std::make_unique<MemorySink>());
}

void MeterDataExporter::RunToFile(const QString& path, bool makeFolder)
{
    Start(std::make_unique<FileSink>(path, makeFolder));
}

void MeterDataExporter::Start(std::unique_ptr<Sink> sink)
{
    if (IsRunning())
        throw core::UnsupportedOperationException(QStringLiteral("Export is already running."));
    WaitForBody();
    mSink = std::move(sink);
    mStartedRaised = false;
    mState = State::Running;
    mRunning = true;
    if (mTotal.load() >= 0) {
        mStartedRaised = true;
        emit Started(quint64(mTotal.load()));
    }
    mWork = core::WorkCarrier::Start<void>(QStringLiteral("The export of ") + mTag,
                                           [this](core::WorkControl& control) { Body(control); });
    // The carrier brings the work's progress to this thread.
    mWork.WhenProgress(this, [this](int, int, int) {
        const qint64 total = mTotal.load();
        if (total < 0 || !mRunning)
            return;
        if (!mStartedRaised) {
            mStartedRaised = true;
            emit Started(quint64(total));
        }
        emit Progress(mRecordsFinished.load(), quint64(total));
    });
    mWork.WhenEnded(this, [this] { Ended(); });
}

void MeterDataExporter::Body(core::WorkControl& control)
{
    // A stop also ends the source's read under way.
    ExportReadingSource* source = mSource.get();
    if (source && !control.SetInterrupt([source] { source->Interrupt(); }))
        return;
    try {
        Process(*mSink, control, &control);
        control.SetInterrupt({});
        if (control.IsCancelled()) {
            mSink->Abandon();
            mState = State::Stopped;
            return;
        }
        QString error;
        if (!mSink->Finish(error)) {
            std::lock_guard lock(mFailureMutex);
            mFailure = error;
            mState = State::Failed;
            return;
        }
        mState = State::Done;
    } catch (const std::exception& failure) {
        control.SetInterrupt({});
        mSink->Abandon();
        std::lock_guard lock(mFailureMutex);
        if (const auto* ours = dynamic_cast<const core::RuntimeException*>(&failure))
            mFailure = ours->Message();
        else
            mFailure = QString::fromUtf8(failure.what());
        mState = control.IsCancelled() ? State::Stopped : State::Failed;
    }
}

QByteArray MeterDataExporter::RunSynchronous(const core::WorkStop& stop)
{
    if (IsRunning())
        throw core::UnsupportedOperationException(QStringLiteral("Export is already running."));
    MemorySink sink;
    ProcessHere(sink, stop);
    return sink.TakeOutput();
}

void MeterDataExporter::RunSynchronous(core::FileSink& into, const core::WorkStop& stop)
{
    if (IsRunning())
        throw core::UnsupportedOperationException(QStringLiteral("Export is already running."));
    PiecesSink sink(into);
    ProcessHere(sink, stop);
}

void MeterDataExporter::ProcessHere(Sink& sink, const core::WorkStop& stop)
{
    // The source goes when the export ends, also when it ends in a failure.
    const std::shared_ptr<void> done(nullptr, [this](void*) { mSource.reset(); });
    // A stop breaks off a read under way (a statement that sorts the range before its first
    // row); the interrupt goes before the source does.
    ExportReadingSource* source = mSource.get();
    const bool going = !source || stop.SetInterrupt([source] { source->Interrupt(); });
    const std::shared_ptr<void> cleared(nullptr, [&stop](void*) { stop.SetInterrupt({}); });
    if (going)
        Process(sink, stop);
}

void MeterDataExporter::Kill()
{
    if (IsRunning())
        mWork.Cancel();
}

void MeterDataExporter::Process(Sink& sink, const core::WorkStop& stop, core::WorkControl* progress)
{
    if (!mSource)
        throw core::NilObjectException(QStringLiteral("Export without setup."));
    if (progress)
        progress->SetRange(0, 0);
    if (!mSource->Open())
        throw core::RuntimeException(mSource->Failure());
    mTotal = qint64(mSource->Total());

    // The progress range holds the readings, scaled down to what fits.
    const quint64 total = quint64(mTotal.load());
    const quint64 scale = std::max<quint64>(1, (total + INT_MAX - 1) / INT_MAX);
    QElapsedTimer sinceTold;
    bool ranged = false; // the follower has the range (giveRange)
    const auto tell = [&](bool now) {
        if (!ranged || (!now && sinceTold.isValid() && sinceTold.elapsed() < kProgressPeriodMs))
            return;
        sinceTold.start();
        const quint64 done = mRecordsFinished.load();
        if (mWording)
            progress->SetProgress(int(done / scale), mWording(done, total));
        else
            progress->SetProgress(int(done / scale));
    };
    // The range is given once the first readings are in (the engine may sort every reading of
    // several meters before it hands over the first): until then the follower shows the work busy,
    // never a count that stands still at none.
    const auto giveRange = [&] {
        if (ranged || !progress || total == 0)
            return;
        ranged = true;
        // The first text goes with the range: a value at its minimum carries none.
        if (mWording)
            progress->SetRange(0, int(total / scale), mWording(0, total));
        else
            progress->SetRange(0, int(total / scale));
    };

    // Parts are joined by the separator: it is written before every part but the first, so
    // nothing needs taking back at the end.
    bool partWritten = false;
    const auto append = [&](const std::optional<QByteArray>& part) {
        if (!part)
            return;
        if (partWritten)
            sink.Write(mSeparator);
        sink.Write(*part);
        partWritten = true;
    };

    // The output's size as the first batch tells it: its records' length for every reading, and a
    // sixteenth more, since later readings may write longer numbers.
    const auto expected = [&](const std::optional<QByteArray>& header, const PipelineBatch& batch) -> qint64 {
        const qint64 headerBytes = header ? header->size() + mSeparator.size() : 0;
        if (!batch.hasRecord || batch.count == 0)
            return headerBytes;
        const double perReading = double(batch.records.size() + mSeparator.size()) / double(batch.count);
        return headerBytes + qint64(perReading * double(total) * 17 / 16);
    };

    std::shared_ptr<MeterData> last;
    {
        // The records are made on as many threads as the process has cores (a few at most) when
        // the format allows it; the reader and this writer go on beside them.
        const std::size_t cores = std::size_t(std::max(1, QThread::idealThreadCount()));
        const std::size_t formatters =
            ConcurrentRecords() ? std::clamp<std::size_t>(cores, 1, kMostFormatters) : 1;
        Pipeline pipeline(*this, stop, formatters);
        bool first = true;
        while (const auto batch = pipeline.Next()) {
            if (stop.IsCancelled() || batch->cut)
                break;
            giveRange();
            if (first) {
                const std::optional<QByteArray> header = ExportHeader(*batch->first, mHeadings);
                sink.Expect(expected(header, *batch));
                append(header);
                first = false;
            }
            if (batch->hasRecord)
                append(batch->records);
            last = batch->last;
            mRecordsFinished += batch->count;
            tell(false);
        }
        pipeline.End();
    }
    if (!stop.IsCancelled())
        giveRange();
    tell(true);
    mSkipped = mSource->Skipped();
    if (!mSource->Failure().isEmpty() && !stop.IsCancelled())
        throw core::RuntimeException(mSource->Failure());
    if (last && !stop.IsCancelled())
        append(ExportFooter(*last, mKeys));
}

void MeterDataExporter::Ended()
{
    // A work stopped before its body began never left Running.
    State state = mState.load();
    if (state == State::Running)
        state = State::Stopped;
    auto sink = std::move(mSink);
    mSource.reset();
    mState = State::Idle;
    mRunning = false;
    if (state == State::Done) {
        if (!mStartedRaised) {
            mStartedRaised = true;
            emit Started(TotalRecords());
        }
        auto* memory = dynamic_cast<MemorySink*>(sink.get());
        emit Complete(memory ? memory->TakeOutput() : QByteArray());
    } else if (state == State::Failed) {
        QString message;
        {
            std::lock_guard lock(mFailureMutex);
            message = mFailure;
        }
        emit Failed(message);
    } else {
        emit Stopped();
    }
}

QString MeterDataExporter::EncodingName() const
{
    return {};
}

QString MeterDataExporter::FileExtension() const
{
    return {};
}

QString MeterDataExporter::MIMEType() const
{
    return QStringLiteral("application/octet-stream");
}

QString MeterDataExporter::ConvertDataToText(const QByteArray& data) const
{
    if (data.isNull() || EncodingName().isEmpty())
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        throw core::UnsupportedFormatException(QStringLiteral("The data is not valid UTF-8."));
    return text;
}

std::optional<QByteArray> MeterDataExporter::ExportHeader(const MeterData&, const QStringList&)
{
    return std::nullopt;
}

std::optional<QByteArray> MeterDataExporter::ExportRecord(const MeterData&, const QStringList&)
{
    return std::nullopt;
}

std::optional<QByteArray> MeterDataExporter::ExportFooter(const MeterData&, const QStringList&)
{
    return std::nullopt;
}

}  // namespace lumo::events
