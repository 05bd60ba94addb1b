#pragma once

#include <QtGlobal>

namespace lumo::meters {

// The user's enabled state of each meter, by meter number, kept in the XML preference
// "metersEnabledState" as "+number" (enabled) or "-number" entries joined by commas, in the order
// the numbers were first seen. A number not seen before is enabled (and recorded so). The table is
// loaded from the installed preferences on first use and again after other preferences are
// installed. Main thread.
class MeterEnabledStates final {
public:
    static bool IsEnabled(qint64 meterNumber);
    static void SetEnabled(qint64 meterNumber, bool enabled);
    // The meter of `from` now has the number `to` (its renumbering): `to` takes its state, and
    // `from` is no longer recorded.
    static void Move(qint64 from, qint64 to);
    // The meter of that number is removed: a meter given the number later starts enabled.
    static void Forget(qint64 meterNumber);
    // Forgets the loaded table (other preferences were installed).
    static void Reset();
};

}  // namespace lumo::meters
