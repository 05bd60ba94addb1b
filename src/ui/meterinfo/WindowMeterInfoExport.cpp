// The meter settings window's single-meter export and import.
#include "ui/meterinfo/WindowMeterInfo.h"

#include "app/shell/FileTypes.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/Application.h"
#include "core/util/RuntimeException.h"
#include "maintenance/MeterExportFile.h"
#include "meters/Meter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "platform/DialogService.h"
#include "platform/OpenDialogs.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"
#include "storage/StorageWorkers.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/WindowMenuWindow.h"
#include "ui/meterinfo/MeterExportDialog.h"
#include "ui/meterinfo/MeterExportProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <optional>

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

// Runs `body` (given the work's control; it throws the reason of a failure) as a work of the
// carrier under `sheet`, which follows it and owns every way out. Returns once the sheet has
// gone: with the work ended, or (the window closed under the sheet: a quit) cancelled and still
// ending. Main thread.
// `running` (when given) holds the work while the sheet shows.
// `lane` (when given) is where the body runs (the carrier's own threads without one).
template <typename T, typename Body>
core::Work<T> RunUnderSheet(MeterExportProgress* sheet, const QString& name, Body body,
                            core::WorkHandle* running = nullptr, const core::WorkLane& lane = {})
{
    const core::Work<T> work = core::WorkCarrier::StartOn<T>(name, lane, std::move(body));
    if (running)
        *running = work;
    sheet->Follow(work);
    const QPointer<MeterExportProgress> target(sheet);
    platform::Dialogs().RunSheet(sheet);
    if (work.IsRunning())
        work.Cancel();
    if (target)
        target->deleteLater();
    return work;
}

// The program is ending: a work it stopped is not told.
bool Quitting()
{
    return (core::App() && core::App()->ShutdownStarted()) || controls::WindowMenuWindow::ClosingForQuit();
}

void ThrowIfFailed(const QString& failure)
{
    if (!failure.isEmpty())
        throw core::RuntimeException(failure);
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
    Export(file, what, count, available);
}

void WindowMeterInfo::Export(const QString& file, qint64 what, qint64 count, qint64 available)
{
    const MeterPtr meter = GetSelfMeter();
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!meter || !database || IsExporting())
        return;
    // The file is written beside the window over a connection of its own; the sheet shows how far
    // it has come and stops it. The work keeps the folder first, so that the next start finds
    // what a process ended mid-way leaves there; then the file the user chose to replace goes.
    const QString databaseFile = database->DatabaseFile();
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    const QPointer<WindowMeterInfo> self(this);
    auto* sheet = new MeterExportProgress(this);
    const core::Work<bool> work = RunUnderSheet<bool>(
        sheet, QStringLiteral("Meter export"),
        [databaseFile, meterId, file, what, count, available](core::WorkControl& control) {
            preferences::NativePreferenceKeys::LastMeterExportFolder.Set(preferences::NativeStore(),
                                                                        QFileInfo(file).absolutePath());
            QFile::remove(file);
            ThrowIfFailed(MeterExportFile::Write(databaseFile, meterId, file, what, count, available, &control));
            return true;
        },
        &mExportWork);
    if (!self)
        return;
    mExportWork = {};
    // A stop asked for (Cancel, a quit) is no failure to tell.
    if (work.IsRunning() || work.IsCancelled() || work.Succeeded())
        return;
    Tell(this, QStringLiteral("Error creating export file: ") + work.Failure());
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
    // The file's checks read every value it holds, and its readings are counted: beside the
    // window, under a sheet. The file's connection is handed over once its work has ended.
    struct Picked {
        MeterExportFile::OpenedFile opened;
        std::optional<storage::RecordSet> newest;  // empty columns restored
        qint64 readings = 0;
    };
    const core::Work<std::shared_ptr<Picked>> work = RunUnderSheet<std::shared_ptr<Picked>>(
        new MeterExportProgress(QStringLiteral("Import Meter Settings"),
                                QStringLiteral("Reading the meter file..."), this),
        // Cancel (and every other way out of the sheet) stops the read where it is.
        QStringLiteral("Meter file check"), [path](core::WorkControl& control) {
            auto picked = std::make_shared<Picked>();
            picked->opened = MeterExportFile::Open(path, &control);
            if (picked->opened.status != MeterExportFile::OpenedFile::Opened)
                return picked;
            storage::PersistentDatabase& file = *picked->opened.file;
            if (const storage::RecordSetPtr newest = MeterExportFile::NewestReading(file, &control);
                newest && newest->RecordCount() > 0) {
                newest->MoveFirst();
                picked->newest = MeterExportFile::EmptyColumnsRestored(
                    *newest, MeterExportFile::TextColumns(file, QStringLiteral("MeterData")));
            }
            picked->readings = MeterExportFile::ReadingCount(file, &control);
            return picked;
        });
    if (work.IsRunning() || work.IsCancelled())
        return;
    if (!work.Succeeded())
        return reject();
    const std::shared_ptr<Picked> picked = work.Result();
    MeterExportFile::OpenedFile& opened = picked->opened;
    if (opened.status == MeterExportFile::OpenedFile::InUse) {
        Tell(this, QStringLiteral("The meter file is in use, or it was not closed."),
             QStringLiteral("Another program has the file open, or ended without closing it, and its last changes "
                            "are not finished. Nothing was read from it. Close the other program, then import the "
                            "file again."));
        return;
    }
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
    if (picked->newest) {
        const auto readings = readings::MeterData::ReadingsFromRecordSet(*picked->newest, meter->MtrClkTimezone());
        if (!readings.empty())
            meter->LatestMeterData = readings.front();
    }
    mImportReadings = picked->readings;
    mMeter = meter;
    mAllowToolbar = meter->LatestMeterData != nullptr;
    SetToolbarVisible(true);
    ShowAndHideMeterSpecificUserInterfaceElements();
    ShowPanel(Setup);
}

WindowMeterInfo::Imported WindowMeterInfo::ImportData(const MeterPtr& meter)
{
    if (!dbImport)
        return Imported::Done;
    const QString path = dbImport->DatabaseFile();
    const qint64 count = mImportReadings;
    // The file is let go of once the meter is to be added: the window then goes.
    const auto letGo = [this](Imported imported) {
        if (dbImport)
            dbImport->Close();
        dbImport.reset();
        return imported;
    };
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!meter || !database || count <= 0)
        return letGo(Imported::Done);
    platform::MessageRequest question;
    question.title = QStringLiteral("Import Meter Readings");
    question.message = QStringLiteral("Also import ") + QLocale().toString(count) + QStringLiteral(" meter readings?");
    question.actionButton = QStringLiteral("Yes");
    question.cancelButton = QStringLiteral("No");
    question.icon = platform::DialogIcon::Question;
    question.parent = this;  // the window's own question: it goes with the window
    const bool withReadings = platform::Dialogs().ShowMessage(question) == platform::DialogResult::Action;
    // Answered by the window's closing (another settings window opened, a quit): the window goes
    // as Cancel has it, and no meter is added without the readings the user may have wanted.
    if (platform::OpenDialogs::IsClosing(this))
        return letGo(Imported::Ended);
    if (!withReadings)
        return letGo(Imported::Done);
    // The meter and its readings go in one transaction on the write lane, beside the window:
    // the meter with all its readings or, after a failure, a stop or the end of the process,
    // neither (and the same file can be imported again). The meter's own settings are stored
    // over the row when it is added.
    const QString databaseFile = database->DatabaseFile();
    const QString lane = database->WriteLane();
    const qint64 number = meter->Number();
    const QPointer<WindowMeterInfo> self(this);
    // The new row's Id once committed: written by the work before it returns and read here after
    // it has ended, also after a Cancel that came too late to stop the commit.
    auto committed = std::make_shared<qint64>(0);
    // The readings of the file that had no date, written with the Id.
    auto undated = std::make_shared<qint64>(0);
    const core::Work<qint64> work = RunUnderSheet<qint64>(
        new MeterExportProgress(QStringLiteral("Import Meter Readings"), QStringLiteral("Importing meter readings..."),
                                this),
        QStringLiteral("Meter import"),
        [path, databaseFile, number, committed, undated](core::WorkControl& control) {
            const MeterExportFile::Added result = MeterExportFile::AddMeter(path, databaseFile, number, &control);
            ThrowIfFailed(result.failure);
            *undated = result.undated;
            *committed = result.meterId;
            return result.meterId;
        },
        // On the write lane, in order with the saves of readings: those handed in meanwhile are
        // stored after it.
        &mImportWork, storage::StorageWorkers::InOrder(lane));
    if (!self)
        return Imported::Ended;
    mImportWork = {};
    if (work.IsRunning() || (work.IsCancelled() && (Quitting() || platform::OpenDialogs::IsClosing(this))))
        return letGo(
            Imported::Ended); // the program quits, or the window goes: a stop it asked for is not told
    if (*committed > 0) {
        meter->SetPersistentObjectInterface_Id(*committed);
        if (*undated > 0)
            Tell(nullptr, QStringLiteral("The meter readings were imported."),
                 QLocale().toString(*undated) + QStringLiteral(" of the ") + QLocale().toString(count) +
                     QStringLiteral(" readings have no date the import could read; they were imported as the "
                                    "file holds them."));
        return letGo(Imported::Done);
    }
    const QString neither = QStringLiteral("Neither the meter nor any of its readings was stored; the file can be "
                                           "imported again.");
    if (work.IsCancelled()) {
        Tell(nullptr, QStringLiteral("The import was stopped."), neither);
        return letGo(Imported::Ended);
    }
    QString reason = work.Failure();
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    Tell(nullptr, QStringLiteral("The meter readings could not be imported."), reason + QLatin1Char(' ') + neither);
    return Imported::Refused;
}

}  // namespace lumo::ui::meterinfo
