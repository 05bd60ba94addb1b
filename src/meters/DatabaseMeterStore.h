/*
 * Puts the meter store's row access, saves and removals on one LumoDatabase, which the store
 * refers to but does not own. MeterRows, GroupRows and the other direct queries return their
 * result to the caller. The Async calls, except ForgetUnansweredNumberAsync, take a callback for
 * the outcome together with a QObject context. Calls that return a core::WorkHandle give the
 * caller a hold on the work they start.
 */
#pragma once

#include "meters/MeterStore.h"
#include "meters/ReadingSaveQueue.h"

#include <memory>
#include <optional>

namespace lumo::storage {
class LumoDatabase;
}

namespace lumo::meters {

// The meter store over the application database (LumoDatabase). A failed statement throws
// core::DatabaseException with the database's message. Readings are saved through a
// ReadingSaveQueue (made here, so on the main thread), which keeps at most `maximumWaiting` of
// them while another program holds the database.
class DatabaseMeterStore final : public MeterStore {
public:
    // The database is kept by reference, so it must outlive the store. Because the second argument
    // has a default, explicit is needed to stop a LumoDatabase from converting to a store
    // silently.
    explicit DatabaseMeterStore(storage::LumoDatabase& database,
                                qint64 maximumWaiting = ReadingSaveQueue::kMaximumWaiting);
    ~DatabaseMeterStore() override;

    storage::RecordSet MeterRows() override;
    storage::RecordSet GroupRows() override;
    void Save(storage::PersistentObjectInterface& object) override;
    // The raw pointers pass no ownership: the caller keeps the objects, which must stay alive at
    // least until this call returns.
    void SaveAsync(const std::vector<const storage::PersistentObjectInterface*>& saves,
                   const std::vector<const storage::PersistentObjectInterface*>& deletions,
                   std::function<void(RowsOutcome outcome)> done, QObject* context) override;
    bool HasReadings(qint64 meterRowId) override;
    // The newest reading, stored or still waiting to be stored.
    std::shared_ptr<readings::MeterData> ReturnLatestMeterData(const std::shared_ptr<Meter>& meter) override;
    // The list holds shared pointers and is taken by value, so a kept copy holds the readings
    // alive after the caller has let go of its own.
    void SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                           std::function<void(SaveOutcome outcome)> done, QObject* context) override;
    core::WorkHandle SaveWaitingReadingsNow(std::function<void(const QList<ReadingSpan>&)> told) override;
    core::WorkHandle RemoveMeterDataAsync(qint64 meterRowId, std::function<void(RemovalOutcome outcome)> done,
                                          QObject* context) override;
    // Default arguments are chosen by the static type of the call, so a call through MeterStore
    // uses the default declared there. Keep the two declarations in step.
    core::WorkHandle UpdateMeterRowAsync(qint64 meterRowId, std::vector<std::pair<QString, QVariant>> changes,
                                         std::function<void(RowOutcome outcome)> done, QObject* context,
                                         std::function<void()> beforeMove = {}) override;
    core::WorkHandle UpdateMeterRowOwedAsync(qint64 meterRowId, qint64 owedNumber,
                                             std::vector<std::pair<QString, QVariant>> changes,
                                             std::function<void(RowOutcome outcome)> done, QObject* context,
                                             std::function<void()> beforeMove = {}) override;
    std::vector<std::pair<qint64, qint64>> OwedMeterNumbers() override;
    void NoteUnansweredNumberAsync(qint64 meterRowId, qint64 number,
                                   std::function<void(const QString& failure)> done, QObject* context,
                                   std::function<void()> waiting = {}) override;
    void ForgetUnansweredNumberAsync(qint64 meterRowId, qint64 number) override;
    std::vector<UnansweredNumber> UnansweredMeterNumbers() override;

private:
    // An empty owedNumber differs from an owed number of 0: pass std::nullopt when there is none,
    // not zero.
    core::WorkHandle UpdateRow(qint64 meterRowId, std::optional<qint64> owedNumber,
                               std::vector<std::pair<QString, QVariant>> changes,
                               std::function<void(RowOutcome outcome)> done, QObject* context,
                               std::function<void()> beforeMove);
    void Check(const QString& what);
    storage::LumoDatabase& mDatabase;
    std::unique_ptr<ReadingSaveQueue> mSaves;
};

}  // namespace lumo::meters
