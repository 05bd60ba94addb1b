#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumo::core {
class FileSink;
}

namespace lumo::readings {
class MeterData;
}

namespace lumo::events {

// Where the readings of an export come from: a batch at a time, in export order, one call at a
// time (an export's reader stage reads the next batches while the batches before are made and
// written: the export's one read-ahead). A source serves one export.
class ExportReadingSource {
public:
    virtual ~ExportReadingSource();
    // The meter numbers of the export (they choose the form of the date keys); known before Open.
    virtual QList<qint64> MeterNumbers() const = 0;
    // Prepares the readings and counts them; false, with Failure set, when they cannot be read.
    virtual bool Open() = 0;
    virtual quint64 Total() const = 0;
    // The next readings; empty at the end and after a failure (Failure then set).
    virtual std::vector<std::shared_ptr<readings::MeterData>> NextBatch() = 0;
    virtual QString Failure() const { return {}; }
    // Readings read but left out because they could not be made (after the last batch).
    virtual quint64 Skipped() const { return 0; }
    // Asks a read under way to stop; any thread.
    virtual void Interrupt() {}
    // True when the readings may carry values assigned by key (MeterData::SetValue), which the
    // writers then ask for: readings handed over as a list, a report's summary rows.
    virtual bool MayCarryAssignedValues() const { return false; }
};

// Turns readings into one block of bytes: an optional header, one part per reading and an
// optional footer, the parts joined by a separator (none after the last part). A format is a
// subclass answering ExportHeader and ExportRecord (the CSV writers).
//
// Two ways to run an export, after a Setup each time:
// - Run / RunToFile: as a work of the carrier (Work(), which a progress row follows). Started,
//   Progress (as the carrier's watcher tells the work's progress) and then exactly one of
//   Complete, Failed or Stopped arrive on the exporter's (main) thread.
//   RunToFile streams the output into a temporary file that takes the final name only when the
//   whole export has been written; a failure or Kill leaves no file under that name. With
//   `makeFolder`, the file's missing folder is made with the first bytes written (an export that
//   writes nothing makes none); without, a missing folder fails the export.
// - RunSynchronous: on the calling thread; the output is returned and failures are thrown.
//
// The readings come from an ExportReadingSource, read a batch at a time, so an export of a
// large database holds one batch of readings and, with RunToFile, one chunk of output at once.
//
// Main thread (the exporter's thread) for every operation but RunSynchronous.
class MeterDataExporter : public QObject {
    Q_OBJECT

public:
    explicit MeterDataExporter(QObject* parent = nullptr);
    ~MeterDataExporter() override;

    // Prepares an export of these readings. Throws UnsupportedOperationException ("Export is
    // already running.") while a Run is under way. Without readings `Keys` and `Headings` keep
    // their former lists and the export is empty.
    virtual void Setup(const QString& name, std::vector<std::shared_ptr<readings::MeterData>> readings,
                       const QStringList& keys, const QStringList& headings);
    void Setup(const QString& name, std::vector<std::shared_ptr<readings::MeterData>> readings,
               const QStringList& keys, const QStringList& headings, const QByteArray& separator);
    // The same over readings that a source reads while the export runs.
    virtual void Setup(const QString& name, std::unique_ptr<ExportReadingSource> source, const QStringList& keys,
                       const QStringList& headings);
    void Setup(const QString& name, std::unique_ptr<ExportReadingSource> source, const QStringList& keys,
               const QStringList& headings, const QByteArray& separator);

    void Run();
    void RunToFile(const QString& path, bool makeFolder = false);
    // The next start: removes the folders that exports made (RunToFile with `makeFolder`,
    // recorded in the settings until the export ended) and that an export ended with its process
    // left empty. Only while no export runs (at start-up, under the instance lock).
    static void RemoveLeftoverFolders();
    // `stop` asked ends the export at its next batch (a read under way is interrupted); what was
    // made until then is returned, and the caller, seeing the stop, keeps none of it.
    QByteArray RunSynchronous(const core::WorkStop& stop = core::WorkStop::Never());
    // The same with the output written into `into` as it is made, in pieces that each end where a
    // record, the header or the footer ends, so that it is never held whole. A piece that `into`
    // refuses ends the export with RuntimeException ("The output could not be written.").
    void RunSynchronous(core::FileSink& into, const core::WorkStop& stop = core::WorkStop::Never());
    // Stops a running export (its work's Cancel, as a quit's StopAll does); Stopped follows
    // instead of Complete. Nothing happens when idle.
    void Kill();
    // From Run until its end has been raised.
    bool IsRunning() const { return mRunning; }
    // The work of the last Run: its range is the readings (scaled to fit), its value those done,
    // its text what `wording` (SetProgressWording) makes of them.
    const core::WorkHandle& Work() const { return mWork; }
    // The progress text of a run from the readings done and their total; called on the work's
    // thread. None: the work reports no text.
    using ProgressWording = QString (*)(quint64 done, quint64 total);
    void SetProgressWording(ProgressWording wording) { mWording = wording; }

    quint64 TotalRecords() const;
    quint64 RecordsFinished() const { return mRecordsFinished.load(); }
    // Readings of the last export that the source could not make and left out.
    quint64 SkippedRecords() const { return mSkipped.load(); }
    const QStringList& Keys() const { return mKeys; }
    const QStringList& Headings() const { return mHeadings; }

    // Encoding name, extension and MIME type of the format ("", "", "application/octet-stream").
    virtual QString EncodingName() const;
    virtual QString FileExtension() const;
    virtual QString MIMEType() const;
    QString Filename() const { return mTag + FileExtension(); }
    QString Label() const { return mTag; }
    // Decodes output of this format; empty without an encoding. Throws UnsupportedFormatException
    // for bytes that are invalid in the encoding.
    QString ConvertDataToText(const QByteArray& data) const;

signals:
    void Started(quint64 totalRecords);
    void Progress(quint64 recordsDone, quint64 totalRecords);
    void Complete(const QByteArray& output);  // the output; empty for RunToFile
    void Failed(const QString& message);
    void Stopped();

protected:
    // Stops a running work and waits for its body; a subclass calls it first in its destructor,
    // so that the body never calls into a half-destroyed object.
    void StopAndWait();
    // False when the readings come fresh from database rows, which never carry values assigned
    // by key (MeterData::SetValue): a key's answer then depends on the reading's model alone.
    bool ReadingsMayCarryAssignedValues() const { return mAssignedValues; }

    // True when ExportRecord may run on several threads at once (for different readings): the
    // records of several batches are then made at once, and written in their order.
    virtual bool ConcurrentRecords() const { return false; }
    // The format's parts, on the processing thread; none leaves no trace in the output.
    virtual std::optional<QByteArray> ExportHeader(const readings::MeterData& first, const QStringList& headings);
    virtual std::optional<QByteArray> ExportRecord(const readings::MeterData& reading, const QStringList& keys);
    virtual std::optional<QByteArray> ExportFooter(const readings::MeterData& last, const QStringList& keys);

private:
    class Sink;
    class MemorySink;
    class PiecesSink;
    class FileSink;
    class Pipeline;
    struct PipelineBatch;
    enum class State { Idle, Running, Done, Failed, Stopped };

    void Start(std::unique_ptr<Sink> sink);
    // RunSynchronous's export into `sink`, on the calling thread.
    void ProcessHere(Sink& sink, const core::WorkStop& stop);
    // The export into `sink`; ends early once `stop` is asked, telling `progress` (when given)
    // between batches.
    void Process(Sink& sink, const core::WorkStop& stop, core::WorkControl* progress = nullptr);
    void Body(core::WorkControl& control);
    // The records of the batch's readings, joined by the separator, on a stage's thread.
    void MakeRecords(PipelineBatch& batch, const core::WorkStop& stop);
    void Ended();
    void WaitForBody();

    QString mTag;
    std::unique_ptr<ExportReadingSource> mSource;
    QStringList mKeys;
    QStringList mHeadings;
    QByteArray mSeparator;
    core::WorkHandle mWork;
    ProgressWording mWording = nullptr;
    std::unique_ptr<Sink> mSink;
    std::atomic<quint64> mRecordsFinished = 0;
    std::atomic<quint64> mSkipped = 0;
    std::atomic<qint64> mTotal = -1;  // -1 until the source has counted
    std::atomic<State> mState = State::Idle;
    bool mRunning = false;
    bool mStartedRaised = false;
    bool mListSource = true;
    bool mAssignedValues = true;
    std::mutex mFailureMutex;
    QString mFailure;
};

}  // namespace lumo::events
