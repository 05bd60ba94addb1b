#include "meters/DatabaseMeterStore.h"

#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterGroup.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentObjectIterator.h"
#include "storage/StorageWorkers.h"

namespace lumo::meters {

DatabaseMeterStore::DatabaseMeterStore(storage::LumoDatabase& database, qint64 maximumWaiting)
    : mDatabase(database), mSaves(std::make_unique<ReadingSaveQueue>(database, maximumWaiting))
{
}

DatabaseMeterStore::~DatabaseMeterStore() = default;

void DatabaseMeterStore::Check(const QString& what)
{
    if (mDatabase.Error())
        throw core::DatabaseException(what + QStringLiteral(": ") + mDatabase.ErrorMessage(),
                                      int(mDatabase.ErrorCode()));
}

namespace {
storage::RecordSet AllRows(storage::LumoDatabase& database, const QString& table)
{
    storage::RecordSetPtr rows =
        database.SQLSelect(QStringLiteral("SELECT * FROM ") + storage::PersistentDatabase::QuoteIdentifier(table));
    return rows ? *rows : storage::RecordSet();
}
}  // namespace

storage::RecordSet DatabaseMeterStore::MeterRows()
{
    storage::ExclusiveAccess access(mDatabase, QStringLiteral("MeterManager.Constructor"));
    storage::RecordSet rows = AllRows(mDatabase, QStringLiteral("Meter"));
    Check(QStringLiteral("Loading the meters"));
    return rows;
}

storage::RecordSet DatabaseMeterStore::GroupRows()
{
    storage::ExclusiveAccess access(mDatabase, QStringLiteral("MeterManager.Constructor"));
    storage::RecordSet rows = AllRows(mDatabase, QStringLiteral("MeterGroup"));
    Check(QStringLiteral("Loading the meter groups"));
    return rows;
}

void DatabaseMeterStore::Save(storage::PersistentObjectInterface& object)
{
    const qint64 idBefore = object.PersistentObjectInterface_Id();
    mDatabase.SavePersistentObject(&object);
    if (mDatabase.Error()) {
        if (idBefore == 0)
            object.SetPersistentObjectInterface_Id(0);
        Check(QStringLiteral("Saving ") + object.PersistentObjectInterface_TableName());
    }
}

void DatabaseMeterStore::Delete(storage::PersistentObjectInterface& object)
{
    mDatabase.DeletePersistentObject(object, true);
    Check(QStringLiteral("Deleting from ") + object.PersistentObjectInterface_TableName());
}

void DatabaseMeterStore::BeginTransaction()
{
    mDatabase.BeginTransaction();
    if (mDatabase.Error()) {
        mDatabase.Rollback();  // every begin is answered, also a failed one
        Check(QStringLiteral("Beginning a transaction"));
    }
}

void DatabaseMeterStore::Commit()
{
    mDatabase.CommitOrRollback();
    Check(QStringLiteral("Committing"));
}

void DatabaseMeterStore::Rollback()
{
    mDatabase.Rollback();
}

bool DatabaseMeterStore::HasReadings(qint64 meterRowId)
{
    const bool has = mDatabase.HasReadsForMeter(meterRowId);
    Check(QStringLiteral("Looking for readings"));
    return has;
}

std::shared_ptr<readings::MeterData> DatabaseMeterStore::ReturnLatestMeterData(const std::shared_ptr<Meter>& meter)
{
    // A reading that waits to be stored is newer than any stored one: the next reading's
    // differences are taken from it.
    if (auto waiting = mSaves->NewestWaiting(meter->PersistentObjectInterface_Id()))
        return waiting;
    storage::RecordSetPtr rows = mDatabase.ReturnLatestMeterData(meter->PersistentObjectInterface_Id());
    if (!rows || rows->RecordCount() == 0)
        return nullptr;
    rows->MoveFirst();
    auto reading = std::make_shared<readings::MeterData>();
    reading->GetFromRecordSet(*rows, meter);
    return reading;
}

void DatabaseMeterStore::SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                                           std::function<void(SaveOutcome outcome)> done, QObject* context)
{
    mSaves->Save(std::move(readings), std::move(done), context);
}

QList<ReadingSpan> DatabaseMeterStore::SaveWaitingReadingsNow()
{
    return mSaves->SaveWaitingNow();
}

void DatabaseMeterStore::RemoveMeterDataAsync(qint64 meterRowId)
{
    storage::LumoDatabase* database = &mDatabase;
    storage::StorageWorkers::Run([database, meterRowId] {
        if (storage::RecordSetPtr report = database->ReturnSMTPReport(meterRowId)) {
            const qint64 reportId = report->IntegerValue(QStringLiteral("Id"));
            database->SQLExecute(QStringLiteral("DELETE FROM SMTPReport WHERE Id = ?"), {reportId});
        }
        database->DeleteMeterData(meterRowId);
        database->DeleteMeterChartSettings(meterRowId);
        database->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Id = ?"), {meterRowId});
    });
}

}  // namespace lumo::meters
