#pragma once

#include "meters/MeterManager.h"

#include <functional>
#include <memory>

class QWidget;

namespace lumo::ui::meterinfo {

// Both roads to a new number of a stored meter (the Setup panel's field with OK, and the Advanced
// panel's "Set meter number" once the meter has taken it) go through here: the manager renumbers
// the meter beside the window (MeterManager::RenumberMeter: row, readings, triggers and reports
// in one transaction on the write lane) while a progress sheet over `window` shows it; every way
// out of the sheet (Cancel, Escape, Ctrl+W, the close box, a quit) is Cancel, which leaves the
// meter as it was when it comes before the commit. A failure is told with the engine's reason
// ("The meter could not be saved."). `ended` runs on the main thread with the outcome, unless
// `window` has gone. False (nothing started, `ended` never runs) when the meter is not stored.
// Main thread.
bool RenumberUnderSheet(QWidget* window, meters::MeterManager& manager,
                        const std::shared_ptr<meters::Meter>& meter, qint64 number,
                        const std::shared_ptr<meters::Meter>& settings, meters::MeterManager::RenumberDone ended);
// The Advanced panel's road: the meter answers to `number` already, so its record's move cannot be
// given up (MeterManager::RenumberToTakenNumber): the sheet has no Cancel, no close box and no way
// out until the move has ended (a quit still ends it, and the next start finishes it), it says so
// and that the meter answers to the new number already, and a failure tells that the meter answers
// to the new number and how its readings get there (at the next start; with OK on the Setup page
// where not even the note of the move could be written).
bool FollowTakenNumberUnderSheet(QWidget* window, meters::MeterManager& manager,
                                 const std::shared_ptr<meters::Meter>& meter, qint64 number,
                                 meters::MeterManager::RenumberDone ended);

}  // namespace lumo::ui::meterinfo
