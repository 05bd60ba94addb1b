/*
 * Runs one export as a row with a title, a bar and a status line. Start creates an exporter that
 * writes to the destination; its Complete, Failed or Stopped signal then leads to the handler that
 * releases it and ends the row. mExporter is set while work is running, mCancelled and mCompleted
 * tell how far the row has got. Each ending sets mCompleted before emitting FinishedChanged, so a
 * listener finds the final state.
 */
#include "ui/tools/export/ExportContainer.h"

#include "core/util/NumberPattern.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/export/DatabaseReadingSource.h"
#include "meters/Meter.h"
#include "platform/DialogService.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "ui/controls/WorkProgress.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo::ui::tools {

ExportContainer::ExportContainer(QString destination, QList<MeterChoice> meters, QStringList keys,
                                 std::optional<QDateTime> startDate, std::optional<QDateTime> endDate, int format,
                                 QWidget* parent)
    : QWidget(parent),
      mDestination(std::move(destination)),
      mMeters(std::move(meters)),
      mKeys(std::move(keys)),
      mStartDate(std::move(startDate)),
      mEndDate(std::move(endDate)),
      mFormat(format),
      mLabel1(new QLabel(this)),
      mProgressBar(new QProgressBar(this)),
      mLabel2(new QLabel(this))
{
    setFixedHeight(124);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 0);
    layout->setSpacing(12);
    QFont bold = mLabel1->font();
    bold.setBold(true);
    mLabel1->setFont(bold);
    mLabel1->setText(QStringLiteral("Exporting ") + QFileInfo(mDestination).fileName() + QStringLiteral("..."));
    mProgressBar->setRange(0, 100);
    mProgressBar->setValue(0);
    mProgressBar->setAccessibleName(QStringLiteral("Progress"));
    mLabel2->setText(QStringLiteral("Waiting to start"));
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    layout->addWidget(mLabel1);
    layout->addWidget(mProgressBar);
    layout->addWidget(mLabel2);
    layout->addStretch();
    layout->addWidget(separator);
}

ExportContainer::~ExportContainer() = default;

// Has to be called before Start, which hands the button to the progress display; a button set
// later does not reach a display already made.
void ExportContainer::SetCancelButton(QPushButton* cancel)
{
    mCancelButton = cancel;
}

// Uses nothing of the row, so Start can hand it to the exporter as a plain function. Both numbers
// get the separators of the user's locale.
QString ExportContainer::ProgressText(quint64 done, quint64 total)
{
    using core::NumberPattern::Format;
    const auto mode = core::NumberPattern::SeparatorMode::Locale;
    return QStringLiteral("Exporting ") + Format(double(done), QStringLiteral("-0,"), mode) + QStringLiteral(" of ") +
           Format(double(total), QStringLiteral("-0,"), mode) + QStringLiteral(" records...");
}

QString ExportContainer::StatusText() const
{
    return mLabel2->text();
}

int ExportContainer::ProgressValue() const
{
    return mProgressBar->value();
}

int ExportContainer::ProgressMaximum() const
{
    return mProgressBar->maximum();
}

void ExportContainer::Start()
{
    // A row runs at most one export: a second call, or a call after Cancel, does nothing.
    if (mCancelled || mCompleted || mExporter)
        return;
    // A file set on the row wins over the application's database. With neither, the empty name is
    // passed on to the reading source.
    QString file = mDatabaseFile;
    if (file.isEmpty()) {
        if (auto* database = storage::LumoDatabase::GetInstance(true))
            file = database->DatabaseFile();
    }
    // The meters as they are now: the manager may have moved one to a number the meter took since
    // the window listed it.
    const auto lookup = readings::InstalledMeterLookup();
    // Parallel lists: the same index in both means the same meter, so each pass of the loop must
    // add to both.
    QList<qint64> ids;
    QList<qint64> numbers;
    for (const auto& meter : mMeters) {
        ids << meter.RowId;
        const auto held = lookup ? lookup->ReturnMeterById(meter.RowId) : nullptr;
        // A meter listed as 5 and since renumbered 7 is exported as 7. If there is no lookup or
        // the meter is no longer found, the listed number is used.
        numbers << (held ? held->Number() : meter.Number);
    }
    // Ownership leaves the smart pointer here; the three handlers below release the exporter. They
    // are connected before the run starts, so that no outcome is missed.
    mExporter = events::MakeCSVExporter(mFormat, this).release();
    connect(mExporter, &events::MeterDataExporter::Complete, this, [this] { ExporterComplete(); });
    connect(mExporter, &events::MeterDataExporter::Failed, this, &ExportContainer::ExporterFailed);
    connect(mExporter, &events::MeterDataExporter::Stopped, this, &ExportContainer::ExporterStopped);
    mExporter->Setup(QFileInfo(mDestination).fileName(),
                     std::make_unique<events::DatabaseReadingSource>(file, ids, numbers, mStartDate, mEndDate), mKeys,
                     mKeys);
    mExporter->SetProgressWording(&ExportContainer::ProgressText);
    // Indeterminate while records are gathered, as there is no total to measure against yet.
    mProgressBar->setRange(0, 0);
    mLabel2->setText(QStringLiteral("Gathering records..."));
    mExporter->RunToFile(mDestination, true);  // the export folder comes with its first file
    // The bar and the status line follow the work; the sheet's Cancel is the row's.
    delete mProgress;
    mProgress = new controls::WorkProgress(mLabel2, mProgressBar, mCancelButton, this);
    mProgress->Follow(mExporter->Work());
}

void ExportContainer::Cancel()
{
    if (mCancelled || mCompleted)
        return;
    // Set before anything else, so a row cancelled while waiting cannot be started afterwards.
    // With an exporter running, Kill only asks it to stop and ExporterStopped finishes the row;
    // without one there is no work to wait for and the row finishes here.
    mCancelled = true;
    if (mExporter) {
        mExporter->Kill();
        return;  // finished when its work has ended
    }
    mCompleted = true;
    emit FinishedChanged();
}

void ExportContainer::ExporterStopped()
{
    // Deferred, since this runs inside a signal of the exporter itself. Clearing the pointer right
    // away keeps Cancel from calling Kill on an exporter that is done.
    mExporter->deleteLater();
    mExporter = nullptr;
    mCancelled = true;  // also when a quit stopped the work
    mCompleted = true;
    emit FinishedChanged();
}

void ExportContainer::ExporterComplete()
{
    // Both counts are read before the exporter is released, because the rest of the method runs
    // without it.
    const quint64 total = mExporter->TotalRecords();
    const quint64 skipped = mExporter->SkippedRecords();
    mExporter->deleteLater();
    mExporter = nullptr;
    // Tested before the skipped count, so an export without records ends here and mWritten is not
    // set.
    if (total == 0) {
        // The row counts as finished only once the message has been answered: the sheet closes
        // (and is deleted) when every row has finished, which must not happen while the message,
        // its child, is still open on it.
        ShowStatus(QStringLiteral("No records found"));
        platform::MessageRequest request;
        request.message = QStringLiteral("No exportable readings found");
        request.explanation = QStringLiteral("The file \"") + QFileInfo(mDestination).fileName() +
                              QStringLiteral("\" will not be created because no readings were found for the "
                                             "selected criteria.");
        request.parent = window();
        platform::Dialogs().ShowMessage(request);
        Complete(QStringLiteral("No records found"));
        return;
    }
    // Set before the message about skipped readings: the file exists by then, even if some
    // readings are not in it.
    mWritten = true;
    mSkipped = skipped;
    if (skipped > 0) {
        // Readings that could not be converted are not in the file: the user is told how many
        // (the row finishes after the message, as above).
        const QString status = skipped == 1 ? QStringLiteral("Finished, 1 reading skipped")
                                            : QStringLiteral("Finished, %1 readings skipped").arg(skipped);
        ShowStatus(status);
        platform::MessageRequest request;
        request.message = skipped == 1 ? QStringLiteral("1 reading could not be exported")
                                       : QStringLiteral("%1 readings could not be exported").arg(skipped);
        request.explanation = QStringLiteral("The file \"") + QFileInfo(mDestination).fileName() +
                              QStringLiteral("\" holds every other reading. The readings left out could not be read "
                                             "from the database.");
        request.icon = platform::DialogIcon::Caution;
        request.parent = window();
        platform::Dialogs().ShowMessage(request);
        Complete(status);
        return;
    }
    Complete(QStringLiteral("Finished"));
}

void ExportContainer::ExporterFailed(const QString& message)
{
    mExporter->deleteLater();
    mExporter = nullptr;
    // The label and bar show the outcome while the message is open, but mCompleted is not set
    // until it has been answered.
    ShowStatus(QStringLiteral("Not exported"));
    platform::MessageRequest request;
    request.message = QStringLiteral("The export file could not be written");
    request.explanation = message;
    request.icon = platform::DialogIcon::Caution;
    request.parent = window();
    platform::Dialogs().ShowMessage(request);
    Complete(QStringLiteral("Not exported"));  // after the message: see ExporterComplete
}

void ExportContainer::ShowStatus(const QString& status)
{
    mLabel2->setText(status);
    // The range is restored first, because the bar may still be indeterminate and would not show
    // 100 as full. It is filled for failed and empty exports too; the text tells them apart.
    mProgressBar->setRange(0, 100);
    mProgressBar->setValue(100);
}

void ExportContainer::Complete(const QString& status)
{
    // Label and bar are set before the signal, since a listener may close the sheet in response;
    // nothing here touches the row after the emit.
    mCompleted = true;
    ShowStatus(status);
    emit FinishedChanged();
}

}  // namespace lumo::ui::tools
