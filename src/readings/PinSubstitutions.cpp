#include "readings/PinSubstitutions.h"

#include "readings/ReadingKeys.h"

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

double StoredValueForShown(const PinSubstitutions& pins, const QString& key, double shown)
{
    if (pins.ShowRawForKey(key))
        return shown;
    const double value = pins.IsScaledForKey(key) ? pins.UnScaleForKey(key, shown) : shown;
    const ReadingKeys::KeyInfo* info = ReadingKeys::Find(key);
    if (info && info->Id == ReadingKeys::KeyId::AnalogInput)
        return value * kAnalogInputFullScale;
    return value;
}

} // namespace lumo::readings
