#pragma once

#include "core/util/NumberPattern.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace lumo::meters {
class Meter;
}

namespace lumo::readings {

// A zTower meter's names, scaling and units of its pins, as the reading texts apply them. The
// zTower meter kind implements it and installs the lookup below at start-up; until then no meter
// has substitutions, and the texts take the forms of a meter without them (values unscaled, no
// units, keys as titles). Implementations are read from any thread.
class PinSubstitutions {
public:
    virtual ~PinSubstitutions();
    // The scaled value as text; `decimals` negative means at most that many decimals (-999: the
    // set's default of at most 3). A pin shown raw writes `raw` with no decimals. `mode`: Locale
    // for a text shown to the user, Fixed for a file.
    virtual QString FormattedForKey(const QString& key, double value, quint32 raw, int decimals,
                                    core::NumberPattern::SeparatorMode mode) const = 0;
    // The pin's units, "Raw" for a pin shown raw, empty for a key without an entry.
    virtual QString UnitsForKey(const QString& key) const = 0;
    // The pin's user name for its key; for a counter or timer key of a pin, that name, a blank and
    // the key's generic part; any other key unchanged.
    virtual QString TitleForKey(const QString& key) const = 0;
    // True when the key's pin entry applies its multiplier and offset; false without an entry.
    virtual bool IsScaledForKey(const QString& key) const
    {
        (void)key;
        return false;
    }
    // True when the key's pin entry shows the raw device number.
    virtual bool ShowRawForKey(const QString& key) const
    {
        (void)key;
        return false;
    }
    // Undoes the pin's scaling: (value - offset) / multiplier for a scaled entry; unchanged for an
    // entry that is not scaled or a key without one (the default). The show-raw flag is not
    // consulted: StoredValueForShown below is the whole way from a shown value to a stored one.
    virtual double UnScaleForKey(const QString& key, double value) const
    {
        (void)key;
        return value;
    }
    // The shown value of a device value: `raw` for a pin shown raw, the scaled value for a scaled
    // pin, `value` unchanged for a key without an entry (the default).
    virtual double ScaleForKey(const QString& key, double value, quint32 raw) const
    {
        (void)key;
        (void)raw;
        return value;
    }
};

// A zTower analog input is stored as the device count, 0 to this full scale, and shown (unless
// shown raw) as the pin's scaling of its fraction of the full scale.
inline constexpr double kAnalogInputFullScale = 4095.0;

// The stored value behind a value shown for `key` in the units the user sees, such as a rule's
// threshold: for an analog input the count whose shown value it is (the raw count itself when the
// pin is shown raw); for a counter with a scaled entry the unscaled count; else unchanged.
double StoredValueForShown(const PinSubstitutions& pins, const QString& key, double shown);

// The substitutions of a meter, or null (every meter but the zTower kind).
using PinSubstitutionLookup = std::function<std::shared_ptr<const PinSubstitutions>(const meters::Meter&)>;

// Installs (or, with an empty function, removes) the lookup. Thread-safe.
void InstallPinSubstitutionLookup(PinSubstitutionLookup lookup);
// The substitutions of `meter` through the installed lookup; null when none is installed.
std::shared_ptr<const PinSubstitutions> SubstitutionsFor(const meters::Meter& meter);

} // namespace lumo::readings
