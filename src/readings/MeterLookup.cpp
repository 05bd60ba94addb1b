#include "readings/MeterLookup.h"

#include <mutex>

namespace lumo::readings {

namespace {
std::mutex gLookupMutex;
std::shared_ptr<MeterLookup> gLookup;
}  // namespace

MeterLookup::~MeterLookup() = default;

void InstallMeterLookup(std::shared_ptr<MeterLookup> lookup)
{
    std::lock_guard lock(gLookupMutex);
    gLookup = std::move(lookup);
}

std::shared_ptr<MeterLookup> InstalledMeterLookup()
{
    std::lock_guard lock(gLookupMutex);
    return gLookup;
}

}  // namespace lumo::readings
