// The program's database and meter store, as the meter benches open and close them.
#pragma once

#include "meters/DatabaseMeterStore.h"
#include "meters/MeterStore.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lumo::bench {

struct BenchMeterStore {
    storage::LumoDatabase* database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> store;
};

// The program's database on `file`, with a meter store of its own installed; the bench ends when
// the file does not open.
inline BenchMeterStore OpenMeterStore(const QString& file)
{
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(file)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        std::exit(1);
    }
    auto store = std::make_shared<meters::DatabaseMeterStore>(*database);
    meters::MeterStore::Install(store);
    return {database, store};
}

// Once the store's writes are done: the store uninstalled and the database closed.
inline void CloseMeterStore(storage::LumoDatabase& database)
{
    storage::StorageWorkers::WaitForIdle();
    meters::MeterStore::Install(nullptr);
    database.Close();
}

}  // namespace lumo::bench
