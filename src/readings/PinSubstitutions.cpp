#include "readings/PinSubstitutions.h"

#include <mutex>

namespace lumo::readings {

namespace {
std::mutex gSubstitutionMutex;
PinSubstitutionLookup gSubstitutionLookup;
} // namespace

PinSubstitutions::~PinSubstitutions() = default;

void InstallPinSubstitutionLookup(PinSubstitutionLookup lookup)
{
    std::lock_guard lock(gSubstitutionMutex);
    gSubstitutionLookup = std::move(lookup);
}

std::shared_ptr<const PinSubstitutions> SubstitutionsFor(const meters::Meter& meter)
{
    PinSubstitutionLookup lookup;
    {
        std::lock_guard lock(gSubstitutionMutex);
        lookup = gSubstitutionLookup;
    }
    return lookup ? lookup(meter) : nullptr;
}

} // namespace lumo::readings
