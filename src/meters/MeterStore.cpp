/*
 * Gives stores that keep no waiting readings or number notes their fallback behaviour, and holds
 * the one store shared by the process. Fallbacks return empty results or forward to the plain row
 * update. Install and Installed go through one mutex.
 */
#include "meters/MeterStore.h"

#include <mutex>

namespace lumo::meters {

namespace {
std::mutex gStoreMutex;
std::shared_ptr<MeterStore> gStore;
}  // namespace

MeterStore::~MeterStore() = default;

core::WorkHandle MeterStore::SaveWaitingReadingsNow(std::function<void(const QList<ReadingSpan>&)>)
{
    return {};
}

core::WorkHandle MeterStore::UpdateMeterRowOwedAsync(qint64 meterRowId, qint64,
                                                     std::vector<std::pair<QString, QVariant>> changes,
                                                     std::function<void(RowOutcome outcome)> done,
                                                     QObject* context, std::function<void()> beforeMove)
{
    return UpdateMeterRowAsync(meterRowId, std::move(changes), std::move(done), context, std::move(beforeMove));
}

std::vector<std::pair<qint64, qint64>> MeterStore::OwedMeterNumbers()
{
    return {};
}

void MeterStore::NoteUnansweredNumberAsync(qint64, qint64, std::function<void(const QString& failure)> done,
                                           QObject*, std::function<void()>)
{
    // Called before this function returns and without a look at the context; the empty string
    // reports success.
    if (done)
        done(QString());
}

void MeterStore::ForgetUnansweredNumberAsync(qint64, qint64) {}

std::vector<MeterStore::UnansweredNumber> MeterStore::UnansweredMeterNumbers()
{
    return {};
}

std::shared_ptr<MeterStore> MeterStore::Installed()
{
    std::lock_guard lock(gStoreMutex);
    // The copy is taken under the lock and keeps the store alive for the caller even if Install
    // replaces it.
    return gStore;
}

void MeterStore::Install(std::shared_ptr<MeterStore> store)
{
    std::lock_guard lock(gStoreMutex);
    gStore = std::move(store);
}

}  // namespace lumo::meters
