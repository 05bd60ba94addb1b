#pragma once

#include "meters/MeterStore.h"

namespace lumo::storage {
class LumoDatabase;
}

namespace lumo::meters {

// The meter store over the application database (LumoDatabase). A failed statement throws
// core::DatabaseException with the database's message.
class DatabaseMeterStore final : public MeterStore {
public:
    explicit DatabaseMeterStore(storage::LumoDatabase& database);

    storage::RecordSet MeterRows() override;
    storage::RecordSet GroupRows() override;
    void Save(storage::PersistentObjectInterface& object) override;
    void Delete(storage::PersistentObjectInterface& object) override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    qint64 NumberOfReadsForMeter(qint64 meterRowId) override;
    std::shared_ptr<readings::MeterData> ReturnLatestMeterData(const std::shared_ptr<Meter>& meter) override;
    void SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                           std::function<void(bool ok)> done, QObject* context) override;
    void RemoveMeterDataAsync(qint64 meterRowId) override;

private:
    void Check(const QString& what);
    storage::LumoDatabase& mDatabase;
};

}  // namespace lumo::meters
