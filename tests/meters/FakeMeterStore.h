#pragma once

#include "meters/Meter.h"
#include "meters/MeterStore.h"
#include "readings/MeterData.h"

#include <QTimer>

#include <utility>

namespace lumo::meters::test {

// A store in memory for the read cycle: readings "saved" on the next turn of the event loop.
class FakeMeterStore final : public MeterStore {
public:
    storage::RecordSet MeterRows() override { return {}; }
    storage::RecordSet GroupRows() override { return {}; }
    void Save(storage::PersistentObjectInterface&) override { ++Saves; }
    // Answered on the next turn of the event loop; a new row gets the next Id.
    void SaveAsync(const std::vector<const storage::PersistentObjectInterface*>& saves,
                   const std::vector<const storage::PersistentObjectInterface*>&,
                   std::function<void(RowsOutcome)> done, QObject* context) override
    {
        RowsOutcome outcome;
        for (const auto* object : saves) {
            ++Saves;
            outcome.ids.push_back(object->PersistentObjectInterface_Id() > 0
                                      ? object->PersistentObjectInterface_Id()
                                      : ++LastRowId);
        }
        QTimer::singleShot(0, context, [done, outcome] { done(outcome); });
    }
    bool HasReadings(qint64) override
    {
        ++Lookups;
        return StoredReadings > 0;
    }
    std::shared_ptr<readings::MeterData> ReturnLatestMeterData(const std::shared_ptr<Meter>&) override { return nullptr; }
    void SaveReadingsAsync(QList<std::shared_ptr<readings::MeterData>> readings,
                           std::function<void(SaveOutcome)> done, QObject* context) override
    {
        if (Waits) {
            // Another program holds the database: the readings wait until Release.
            Held.append({readings.size(), done});
            QTimer::singleShot(0, context, [done] { done(SaveOutcome::Waiting); });
            return;
        }
        const bool ok = SaveSucceeds;
        QTimer::singleShot(0, context, [this, readings, done, ok] {
            if (ok)
                StoredReadings += readings.size();
            done(ok ? SaveOutcome::Saved : SaveOutcome::Failed);
        });
    }
    // Answers every waiting save, in order.
    void Release(SaveOutcome outcome)
    {
        const auto held = std::exchange(Held, {});
        for (const auto& [count, done] : held) {
            if (outcome == SaveOutcome::Saved)
                StoredReadings += count;
            done(outcome);
        }
    }
    core::WorkHandle RemoveMeterDataAsync(qint64, std::function<void(RemovalOutcome)> done, QObject* context) override
    {
        QTimer::singleShot(0, context, [done] { done({true, true, {}}); });
        return {};
    }
    core::WorkHandle UpdateMeterRowAsync(qint64, std::vector<std::pair<QString, QVariant>> changes,
                                         std::function<void(RowOutcome)> done, QObject* context,
                                         std::function<void()> beforeMove = {}) override
    {
        if (beforeMove)
            beforeMove();
        RowUpdates.push_back(changes);
        QTimer::singleShot(0, context, [done] { done({true, {}}); });
        return {};
    }
    std::vector<std::vector<std::pair<QString, QVariant>>> RowUpdates;

    qint64 StoredReadings = 0;
    bool SaveSucceeds = true;
    bool Waits = false;
    QList<std::pair<qsizetype, std::function<void(SaveOutcome)>>> Held;
    int Saves = 0;
    qint64 LastRowId = 1000;
    int Lookups = 0; // HasReadings calls
};

// Installs a store for its lifetime.
template <class Store>
class ScopedStore {
public:
    ScopedStore() : Instance(std::make_shared<Store>()) { MeterStore::Install(Instance); }
    ~ScopedStore() { MeterStore::Install(nullptr); }
    Store* operator->() const { return Instance.get(); }
    std::shared_ptr<Store> Instance;
};

}  // namespace lumo::meters::test
