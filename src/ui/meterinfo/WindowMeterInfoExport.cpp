// The meter settings window's single-meter export and import.
#include "ui/meterinfo/WindowMeterInfo.h"

#include "app/preferences/AppPreferences.h"
#include "app/preferences/NativePreferenceKeys.h"
#include "app/shell/FileTypes.h"
#include "meters/Meter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "platform/DialogService.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"
#include "storage/StorageWorkers.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/meterinfo/MeterExportDialog.h"
#include "maintenance/MeterExportFile.h"
#include "ui/meterinfo/MeterExportProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

namespace lumo::ui::meterinfo {

namespace {
// The open and save dialogs' filter: the file type, and the ".mtr" ending the export suggests.
QStringList MeterFileFilters()
{
    QString name = QStringLiteral("Meter Export");
    if (const app::FileType* type = app::FileTypes1::Meter())
        name = type->Name;
    return {name + QStringLiteral(" (*.meter *.mtr)")};
}

void Tell(QWidget* window, const QString& message, const QString& explanation = {})
{
    platform::MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    request.parent = window;
    platform::Dialogs().ShowMessage(request);
}

// How work run beside the window under its sheet ended.
struct Outcome {
    bool finished = false;  // false: the sheet went first (a quit); the work was asked to stop
    QString failure;        // empty: done
};

// Runs `work` (given the control, answering the failure or empty) on the storage workers (on
// `lane` when given: after the work before it, before the work after it) while `sheet` shows how
// far it has come; Cancel and every other way out of the sheet stop it. Returns when the sheet
// has gone. Main thread.
template <typename Work>
Outcome RunUnderSheet(MeterExportProgress* sheet, const std::shared_ptr<MeterExportFile::WriteControl>& run,
                      const QString& lane, Work work)
{
    const QPointer<MeterExportProgress> target(sheet);
    run->progress = [target](qint64 done, qint64 total) {
        storage::StorageWorkers::PostToMain([target, done, total] {
            if (target)
                target->SetProgress(done, total);
        });
    };
    QObject::connect(sheet, &MeterExportProgress::CancelRequested, sheet, [run] { run->Stop(); });
    auto body = [run, target, work] {
        const QString failure = work(run.get());
        storage::StorageWorkers::PostToMain([target, failure] {
            if (target)
                target->Finish(failure);
        });
    };
    if (lane.isEmpty())
        storage::StorageWorkers::Run(body);
    else
        storage::StorageWorkers::RunInOrder(lane, body);
    platform::Dialogs().RunSheet(sheet);
    // The sheet also goes when the window closes under it (a quit): the work then stops by itself.
    Outcome outcome;
    outcome.finished = target && target->Finished();
    if (outcome.finished)
        outcome.failure = target->Failure();
    else
        run->Stop();
    if (target)
        target->deleteLater();
    return outcome;
}
}  // namespace

void WindowMeterInfo::Export()
{
    const MeterPtr meter = GetSelfMeter();
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!meter || !database)
        return;
    auto* dialog = new MeterExportDialog(this);
    // The readings are counted beside the window; a count that comes after the dialog has gone
    // is dropped.
    const QPointer<MeterExportDialog> target(dialog);
    const QString databaseFile = database->DatabaseFile();
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    storage::StorageWorkers::Run([target, databaseFile, meterId] {
        QString error;
        const std::optional<quint64> count =
            storage::LumoDatabase::NumberOfReadsForMeter(databaseFile, meterId, &error);
        storage::StorageWorkers::PostToMain([target, count, error] {
            if (!target)
                return;
            if (count)
                target->SetAvailableReadings(qint64(*count));
            else
                target->ReadingsNotCounted(error);
        });
    });
    platform::Dialogs().RunSheet(dialog);
    const bool ok = dialog->ButtonPressed == QLatin1String("OK");
    const qint64 what = dialog->what->ListIndex();
    const qint64 count = dialog->nReadings->Text().toLongLong();
    const qint64 available = dialog->maxReadings;
    dialog->deleteLater();
    if (!ok)
        return;
    platform::FileRequest request;
    request.title = QStringLiteral("Export Meter Settings and Data");
    request.suggestedName = QStringLiteral("Meter ") + QString::number(meter->Number()) + QStringLiteral(".mtr");
    request.filters = MeterFileFilters();
    request.parent = this;
    const QString file = platform::Dialogs().ChooseSaveFile(request);
    if (file.isEmpty())
        return;
    QFile::remove(file);
    Export(file, what, count, available);
}

void WindowMeterInfo::Export(const QString& file, qint64 what, qint64 count, qint64 available)
{
    const MeterPtr meter = GetSelfMeter();
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!meter || !database || mExportRun)
        return;
    // The file is written beside the window over a connection of its own; the sheet shows how far
    // it has come and stops it. The folder is kept first, so that the next start finds what a
    // process ended mid-way leaves there.
    preferences::NativePreferenceKeys::LastMeterExportFolder.Set(preferences::NativeStore(),
                                                                QFileInfo(file).absolutePath());
    auto run = std::make_shared<MeterExportFile::WriteControl>();
    mExportRun = run;
    const QString databaseFile = database->DatabaseFile();
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    const QPointer<WindowMeterInfo> self(this);
    const Outcome outcome = RunUnderSheet(
        new MeterExportProgress(this), run, QString(),
        [databaseFile, meterId, file, what, count, available](MeterExportFile::WriteControl* control) {
            return MeterExportFile::Write(databaseFile, meterId, file, what, count, available, control);
        });
    if (!self)
        return;
    mExportRun.reset();
    // A stop asked for is no failure to tell.
    if (outcome.finished && !run->Stopped() && !outcome.failure.isEmpty())
        Tell(this, QStringLiteral("Error creating export file: ") + outcome.failure);
}

void WindowMeterInfo::Import()
{
    platform::FileRequest request;
    request.title = QStringLiteral("Import Meter Settings");
    request.filters = MeterFileFilters();
    request.parent = this;
    const QString file = platform::Dialogs().ChooseOpenFile(request);
    if (!file.isEmpty())
        ImportFile(file);
}

bool WindowMeterInfo::IsImporting() const
{
    return dbImport != nullptr;
}

void WindowMeterInfo::ImportFile(const QString& path)
{
    auto reject = [this] {
        if (dbImport)
            dbImport->Close();
        dbImport.reset();
        Tell(this, QStringLiteral("Selected file is not of the correct type!"));
    };
    if (dbImport)
        dbImport->Close();
    dbImport.reset();
    MeterExportFile::OpenedFile opened = MeterExportFile::Open(path);
    if (opened.status == MeterExportFile::OpenedFile::TooLarge) {
        Tell(this, QStringLiteral("The file cannot be imported: it is not a meter file of Vantrel Lumo."),
             opened.reason + QStringLiteral(" Nothing was imported."));
        return;
    }
    if (opened.status != MeterExportFile::OpenedFile::Opened)
        return reject();
    dbImport = std::move(opened.file);
    storage::RecordSet& row = opened.meterRow;
    const qint64 number = row.IntegerValue(QStringLiteral("Number"));
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (database && database->LookupMeterIDForNumber(number) > 0) {
        dbImport->Close();
        dbImport.reset();
        Tell(this, QStringLiteral("A meter with the same meter number (") + QString::number(number) +
                       QStringLiteral(") already exists!"));
        return;
    }
    // The file's row Id and group belong to another database: the meter is new here, and it
    // must not pick up the secrets or the group that this database keeps under those Ids. An
    // empty text stands for an empty column (no password, no daily reset hour, no group).
    storage::RecordSet fresh = MeterExportFile::EmptyColumnsRestored(row, {});
    fresh.Edit();
    fresh.SetField(QStringLiteral("Id"), qint64(0));
    fresh.EndEdit();
    const MeterPtr meter = meters::Meter::CreateMeter(fresh);
    if (!meter)
        return reject();
    meter->SetPersistentObjectInterface_Id(0);
    const auto manager = MeterInfoServices::Manager();
    if (meter->GroupID() != 0 && (!manager || !manager->ReturnGroupByID(meter->GroupID())))
        meter->SetGroupID(0);
    storage::RecordSetPtr newest = MeterExportFile::NewestReading(*dbImport);
    if (newest && newest->RecordCount() > 0) {
        newest->MoveFirst();
        storage::RecordSet reading = MeterExportFile::EmptyColumnsRestored(
            *newest, MeterExportFile::TextColumns(*dbImport, QStringLiteral("MeterData")));
        const auto readings = readings::MeterData::ReadingsFromRecordSet(reading, meter->MtrClkTimezone());
        if (!readings.empty())
            meter->LatestMeterData = readings.front();
    }
    mMeter = meter;
    mAllowToolbar = meter->LatestMeterData != nullptr;
    SetToolbarVisible(true);
    ShowAndHideMeterSpecificUserInterfaceElements();
    ShowPanel(Setup);
}

bool WindowMeterInfo::ImportData(const MeterPtr& meter)
{
    if (!dbImport)
        return true;
    const QString path = dbImport->DatabaseFile();
    const qint64 count = MeterExportFile::ReadingCount(*dbImport);
    dbImport->Close();
    dbImport.reset();
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!meter || !database || count <= 0)
        return true;
    platform::MessageRequest question;
    question.title = QStringLiteral("Import Meter Readings");
    question.message = QStringLiteral("Also import ") + QLocale().toString(count) + QStringLiteral(" meter readings?");
    question.actionButton = QStringLiteral("Yes");
    question.cancelButton = QStringLiteral("No");
    question.icon = platform::DialogIcon::Question;
    if (platform::Dialogs().ShowMessage(question) != platform::DialogResult::Action)
        return true;
    // The meter and its readings go in one transaction on the write lane, beside the window:
    // the meter with all its readings or, after a failure, a stop or the end of the process,
    // neither (and the same file can be imported again). The meter's own settings are stored
    // over the row when it is added.
    auto run = std::make_shared<MeterExportFile::WriteControl>();
    const QString databaseFile = database->DatabaseFile();
    const qint64 number = meter->Number();
    auto added = std::make_shared<qint64>(0);
    const Outcome outcome = RunUnderSheet(
        new MeterExportProgress(QStringLiteral("Import Meter Readings"), QStringLiteral("Importing meter readings..."),
                                this),
        run, database->WriteLane(), [path, databaseFile, number, added](MeterExportFile::WriteControl* control) {
            const MeterExportFile::Added result = MeterExportFile::AddMeter(path, databaseFile, number, control);
            *added = result.meterId;
            return result.failure;
        });
    if (!outcome.finished)
        return false;  // the program quits
    if (outcome.failure.isEmpty() && *added > 0) {
        meter->SetPersistentObjectInterface_Id(*added);
        return true;
    }
    const QString neither = QStringLiteral("Neither the meter nor any of its readings was stored; the file can be "
                                           "imported again.");
    if (run->Stopped())
        Tell(nullptr, QStringLiteral("The import was stopped."), neither);
    else
        Tell(nullptr, QStringLiteral("The meter readings could not be imported."), outcome.failure + QLatin1Char(' ') + neither);
    return false;
}

}  // namespace lumo::ui::meterinfo
