#include "events/reports/MeterReportWorker.h"

#include "storage/BackupState.h"
#include "storage/RecordedPaths.h"

#include "core/http/SpooledBody.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "core/util/FileErrors.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "core/util/WholeFileWriter.h"
#include "events/HistoryEvent.h"
#include "events/HistoryManager.h"
#include "events/email/EmailSupport.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/export/ExportFileNames.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportReadings.h"
#include "events/reports/ReportSummary.h"
#include "meters/Meter.h"
#include "platform/MemoryTuning.h"
#include "preferences/AppFolders.h"
#include "readings/PinSubstitutions.h"
#include "storage/LumoDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QByteArrayView>
#include <QPointer>

#include <condition_variable>
#include <cerrno>
#include <mutex>

#include <sys/stat.h>

namespace lumo::events {

namespace {

// A sub-folder this run makes is named in the settings from before it is made until the run is
// done with it, so that the next start removes it when the process ended in between and left it
// empty.
const storage::RecordedPaths& kFoldersBeingFilled = storage::RecordedPaths::ReportFoldersBeingFilled();

std::mutex gRunsMutex;
std::condition_variable gRunsEnded;
int gRunsUnderWay = 0;

const QString kFallbackName = QStringLiteral("Report");

template <class Notice>
void Post(const QVariant& data)
{
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<Notice>(QVariantList{data}));
}

QString Stamp(const QDateTime& runDate)
{
    return core::DateExtensions::YYYYMMDDHHMMSS(core::Date::FromDateTime(runDate));
}

// The pieces in which the document is read back from its spool.
constexpr qint64 kDocumentPieceBytes = 256 * 1024;

// The document as the writer makes it, into its spool. Each piece ends where a record, the header
// or the footer ends, so its text is checked piece by piece, as the attachments carry it, without
// the document being read again.
class DocumentSink final : public core::FileSink {
public:
    explicit DocumentSink(core::SpooledBody& spool) : mSpool(spool) {}
    bool Write(QByteArrayView piece) override
    {
        mValid = mValid && piece.isValidUtf8();
        return mSpool.Write(piece);
    }
    bool StartAgain() override
    {
        mValid = true;
        return mSpool.StartAgain();
    }
    bool Valid() const { return mValid; }

private:
    core::SpooledBody& mSpool;
    bool mValid = true;
};

} // namespace

// ---- MeterReport's run --------------------------------------------------------------------------

void MeterReport::Run(bool threaded)
{
    MeterReportWorker::Create(*this, core::Clock::System())->Run(threaded);
}

// ---- the worker ---------------------------------------------------------------------------------

std::shared_ptr<MeterReportWorker>
MeterReportWorker::Create(const MeterReport& report, const core::Clock& clock, HistoryManager* history)
{
    return std::shared_ptr<MeterReportWorker>(new MeterReportWorker(report.Clone(), clock, history));
}

MeterReportWorker::MeterReportWorker(std::shared_ptr<MeterReport> report, const core::Clock& clock,
                                     HistoryManager* history)
    : mReport(std::move(report)), mClock(clock), mHistory(history)
{
    if (const auto meter = mReport->SelectedMeter()) {
        mMeterFound = true;
        if (mReport->Action() == MeterReport::Email)
            mEmailBody = meter->ReplaceShorthandsWithValues(mReport->EmailBodyFormat());
    }
}

MeterReportWorker::~MeterReportWorker() = default;

void MeterReportWorker::Run(bool threaded)
{
    // No report runs while a backup copies the database.
    if (storage::BackupState::BackingUp())
        return;
    if (!threaded) {
        Process();
        return;
    }
    Start(nullptr, {});
}

core::WorkHandle MeterReportWorker::Run(QObject* context, Ended ended)
{
    return Start(context, std::move(ended));
}

core::WorkHandle MeterReportWorker::Start(QObject* context, Ended ended)
{
    {
        std::lock_guard lock(gRunsMutex);
        ++gRunsUnderWay;
    }
    // Written by the work before it returns, read on the main thread after it has ended: also a
    // run that a quit cancelled meanwhile tells what it did.
    struct Result {
        Outcome outcome = Outcome::NotRun;
        QString failure;
    };
    auto result = std::make_shared<Result>();
    // Counted out whatever becomes of the work, also when it is dropped before it began.
    std::shared_ptr<void> counted(nullptr, [](void*) {
        std::lock_guard lock(gRunsMutex);
        --gRunsUnderWay;
        gRunsEnded.notify_all();
    });
    const core::Work<void> work = core::WorkCarrier::Start<void>(
        QStringLiteral("The report ") + mReport->Name,
        [self = shared_from_this(), result, counted](core::WorkControl& control) mutable {
            if (!storage::BackupState::BackingUp())
                result->outcome = self->Process(&result->failure, control);
            counted.reset();
        });
    if (ended && context)
        work.WhenEnded(context,
                       [result, ended = std::move(ended)] { ended(result->outcome, result->failure); });
    return work;
}

void MeterReportWorker::WaitForRuns()
{
    std::unique_lock lock(gRunsMutex);
    gRunsEnded.wait(lock, [] { return gRunsUnderWay == 0; });
}

int MeterReportWorker::RunsUnderWay()
{
    std::lock_guard lock(gRunsMutex);
    return gRunsUnderWay;
}

QString MeterReportWorker::SaveErrorMessage(const QString& path, const QString& reason)
{
    // The system's own reason when it gave one ("No space left on device").
    if (!reason.isEmpty())
        return QStringLiteral("Could not write to %1: %2.").arg(QDir::toNativeSeparators(path), reason);
    return QStringLiteral("Could not write to %1: Disk is full or permission denied.")
        .arg(QDir::toNativeSeparators(path));
}

MeterReportWorker::Outcome MeterReportWorker::Process(QString* failed, const core::WorkStop& stop)
{
    QString failure;
    QString told;
    Outcome outcome = Outcome::Failed;
    try {
        outcome = ProcessUnguarded(failure, told, stop);
    } catch (const core::RuntimeException& error) {
        failure = error.Message();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    // A run that its stop ended on the way (its read broken off) is no failure of the report.
    if (outcome == Outcome::Failed && stop.IsCancelled())
        outcome = Outcome::Stopped;
    if (outcome == Outcome::Failed && !failure.isEmpty()) {
        // A failure before the history event was made: record it on its own.
        qWarning().noquote() << "Report" << mReport->Name << "could not be produced:" << failure;
        auto event = std::make_shared<HistoryEvent>(mClock);
        event->Subject = QStringLiteral("Report ") + mReport->Name;
        event->Body = QStringLiteral("The report could not be produced: ") + failure;
        (mHistory ? *mHistory : HistoryManager::SharedManager()).AddEvent(event);
    }
    if (failed && outcome == Outcome::Failed)
        *failed = failure.isEmpty() ? told : failure;
    // What the run's readings took is handed back to the system, not kept for the next run.
    platform::GiveBackFreedMemory();
    return outcome;
}

MeterReportWorker::Outcome MeterReportWorker::ProcessUnguarded(QString& failure, QString& told,
                                                               const core::WorkStop& stop)
{
    MeterReport& report = *mReport;
    const auto meter = report.SelectedMeter();
    if (!meter || !mMeterFound) {
        failure = QStringLiteral("Could not find selected meter.");
        return Outcome::Failed;
    }

    // 1. The run's time, on the meter's clock.
    const QDateTime now = mClock.Now();
    const QDateTime runDate = core::DateExtensions::AtGMTOffset(now, meter->GMTOffsetAtDate(now));

    // 2 to 5. The readings of the range go from the database through the summary into the writer
    // a batch at a time (ReportReadings), so that a run holds its document and a few batches,
    // whatever the number of readings. The summary's functions are checked before anything is
    // read; pin names come from the meter.
    auto* database = storage::LumoDatabase::GetInstance(false);
    if (!database)
        throw core::NilObjectException(QStringLiteral("The database is not open."));
    if (report.RecordRange < 0 || report.RecordRange > 2)
        return Outcome::NotRun;
    const auto substitutions = readings::SubstitutionsFor(*meter);
    std::unique_ptr<ReportSummary> summary;
    if (report.Summarizing())
        summary = std::make_unique<ReportSummary>(report);
    const QStringList typeNames = summary ? summary->TypeNames() : QStringList();

    // 7. Keys and titles.
    const bool summarizing = report.Summarizing();
    QStringList keys;
    QStringList titles;
    for (qsizetype i = 0; i < report.ColumnNames.size(); ++i) {
        const QString& key = report.ColumnNames.at(i);
        QString title = key;
        if (substitutions) {
            title = substitutions->TitleForKey(key);
            const QString units = substitutions->UnitsForKey(key).trimmed();
            if (!units.isEmpty())
                title += QStringLiteral(" [") + units + QStringLiteral("]");
        }
        keys << key;
        if (summarizing && key.compare(report.SummaryKey, Qt::CaseInsensitive) != 0) {
            const QStringList types = typeNames.value(i).split(QLatin1Char('\t'));
            for (const QString& type : types)
                titles << (type.compare(QStringLiteral("Value"), Qt::CaseInsensitive) == 0
                               ? title
                               : title + QStringLiteral(" (") + type + QLatin1Char(')'));
        } else {
            titles << title;
        }
    }
    if (summarizing) {
        keys << QStringLiteral("Count");
        titles << QStringLiteral("Count");
    }

    // 8, 9. The document, made once into a spool on the disk, never held whole: the file, the
    // history's attachment and the e-mail read it back a piece at a time.
    const MeterReport::Actions action = report.Action();
    const bool render =
        action == MeterReport::File || (action == MeterReport::Email && report.EmailIncludeFullReport());
    std::unique_ptr<CSVMeterDataExporter> writer;
    core::BodySourcePtr document;
    qint64 documentSize = 0;
    QString fileName;
    if (render) {
        if (report.Format != MeterReport::CSV && report.Format != MeterReport::ExcelCSV) {
            Post<core::Notifications::ReportStarted>(QVariant::fromValue(mReport));
            return Outcome::NotRun;
        }
        writer = MakeCSVExporter(int(report.Format));
        QString name = meter->Name();
        if (report.EmailIncludeDateInFilename())
            name = Stamp(runDate) + QLatin1Char(' ') + name;
        // The meter's name loses its ":" and, holding any other character, stays one name inside
        // the chosen folder.
        const QString safeName =
            ExportFileNames::SafeName(core::StringExtensions::RemoveInvalidFileNameCharacters(name), kFallbackName);
        writer->Setup(safeName,
                      std::make_unique<ReportReadings>(report, database->DatabaseFile(), meter->PersistentObjectInterface_Id(),
                                                       meter->Number(), now, std::move(summary)),
                      keys, titles);
        const QString folder = preferences::AppFolders::ApplicationSupport();
        const auto unwritten = [&folder](const QString& reason) {
            return core::RuntimeException(QStringLiteral("Its document could not be written into \"%1\": %2")
                                              .arg(QDir::toNativeSeparators(folder), reason));
        };
        QString unmade;
        const auto spool = core::SpooledBody::Create(folder, &unmade);
        if (!spool)
            throw unwritten(unmade);
        DocumentSink sink(*spool);
        try {
            writer->RunSynchronous(sink, stop);
        } catch (const core::RuntimeException&) {
            // A piece the spool refused: the system's reason.
            if (!spool->Failure().isEmpty())
                throw unwritten(spool->Failure());
            throw;
        }
        fileName = safeName + writer->FileExtension();
        if (!sink.Valid())
            throw core::UnsupportedFormatException(QStringLiteral("The data is not valid UTF-8."));
        documentSize = spool->Size();
        document = spool->Finish();
    }
    // A stop asked while the readings were read leaves nothing: no file, mail or history event.
    if (stop.IsCancelled())
        return Outcome::Stopped;
    // 6. Once the readings are read and summarised.
    Post<core::Notifications::ReportStarted>(QVariant::fromValue(mReport));

    // 10. The history event.
    auto event = std::make_shared<HistoryEvent>(mClock);
    event->Subject = QStringLiteral("Report ") + report.Name;
    event->ContentType = QStringLiteral("text/plain");
    const auto attach = [&] {
        auto attachment = std::make_shared<HistoryAttachment>();
        attachment->Filename = fileName;
        attachment->ContentType = writer->MIMEType();
        attachment->SetContents(document, documentSize);
        event->Attachments.push_back(attachment);
    };

    // 11. Delivery.
    QStringList problems;
    if (action == MeterReport::File) {
        const auto folder = report.DestinationFolder();
        if (!folder) {
            problems << QStringLiteral("The report has no destination folder.");
        } else if (QString problem; !CheckFolder(folder->Path(), &problem)) {
            problems << problem;
        } else {
            const QString subFolderName = ExportFileNames::SafeName(
                report.Name + QStringLiteral(" - ") + Stamp(runDate), kFallbackName, true);
            const QString subFolder = QDir(folder->Path()).filePath(subFolderName);
            const bool madeHere = !QFileInfo::exists(subFolder);
            const storage::RecordedPaths::Held named(kFoldersBeingFilled,
                                                         madeHere ? subFolder : QString());
            if (!CheckFolder(subFolder, &problem)) {
                problems << problem;
            } else if (!WriteFile(QDir(subFolder).filePath(fileName), document, &problem)) {
                problems << problem;
                // A folder made for this run and left empty by the failed write goes with it.
                if (madeHere)
                    QDir().rmdir(subFolder);
            }
        }
        attach();
    } else if (action == MeterReport::Email) {
        QList<MailAttachment> attachments;
        if (render) {
            MailAttachment attachment;
            attachment.name = fileName;
            attachment.mimeType = writer->MIMEType();
            attachment.encoding = writer->EncodingName();
            attachment.body = document;
            attachments << attachment;
            attach();
        }
        event->Body = mEmailBody;
        QString body = mEmailBody;
        if (!attachments.isEmpty())
            body += QStringLiteral("\n\n\n");
        const QString subject =
            QStringLiteral("Vantrel Lumo Report \"%1\" for %2")
                .arg(report.Name, runDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (!EmailSupport::SendEmail(report.DestinationAddress(), subject, body, &attachments))
            problems << QStringLiteral("The e-mail could not be sent: ") + EmailSupport::ReadinessProblem();
    }

    // 12. Finished only when delivered; a failure is told in the event itself.
    Outcome outcome = Outcome::Finished;
    if (problems.isEmpty()) {
        Post<core::Notifications::ReportFinished>(QVariant::fromValue(mReport));
    } else {
        outcome = Outcome::Failed;
        told = problems.join(QLatin1Char('\n'));
        const QString notDelivered = QStringLiteral("The report was not delivered.\n") + told;
        event->Body =
            event->Body.isEmpty() ? notDelivered : notDelivered + QStringLiteral("\n\n") + event->Body;
        qWarning().noquote() << "Report" << report.Name << ":" << problems.join(QStringLiteral("; "));
    }
    (mHistory ? *mHistory : HistoryManager::SharedManager()).AddEvent(event);
    return outcome;
}

void MeterReportWorker::RemoveLeftoverFolders()
{
    kFoldersBeingFilled.RemoveEmptyFolders();
}

bool MeterReportWorker::CheckFolder(const QString& path, QString* message)
{
    const QFileInfo info(path);
    QString reason;
    bool ok = info.isDir();
    if (info.exists() && !ok) {
        reason = core::FileErrors::SystemReason(ENOTDIR);
    } else if (!ok) {
        QDir().mkpath(info.absolutePath());
        errno = 0;
        const bool made = ::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0777) == 0;
        // Taken before the look that follows, whose own failure would set it anew.
        const int error = made ? 0 : errno;
        ok = made || QFileInfo(path).isDir();
        if (!ok)
            reason = core::FileErrors::SystemReason(error);
    }
    if (!ok) {
        const QString told = SaveErrorMessage(path, reason);
        if (message)
            *message = told;
        Post<core::Notifications::ReportExport_SaveError>(told);
        qWarning().noquote() << told;
    }
    return ok;
}

bool MeterReportWorker::WriteFile(const QString& path, const core::BodySourcePtr& document, QString* message)
{
    QString reason;
    const bool ok = core::WriteWholeFileNow(
        path,
        [&document](core::FileSink& sink, QString* failure) {
            bool taken = true;
            const bool read = core::ReadEachPiece(
                *document, kDocumentPieceBytes, [&](QByteArrayView piece) { return taken = sink.Write(piece); },
                failure);
            return read && taken;
        },
        core::FileAccess::AsTheUserHasIt, &reason);
    if (!ok) {
        *message = SaveErrorMessage(path, reason);
        Post<core::Notifications::ReportExport_SaveError>(*message);
        qWarning().noquote() << *message;
    }
    return ok;
}

} // namespace lumo::events
