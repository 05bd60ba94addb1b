#pragma once

#include "ui/meterinfo/SocketEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lumo::meters {
class Meter;
}

namespace lumo::ui::meterinfo {

// The panels of the meter settings window, in the numbering the window's callers use.
struct MeterInfoPanels {
    // Numbered from 0 (Setup) to 12 (Translation) in this order.
    enum Panels : qint64 {
        Setup, General, Advanced, Pulse, Relay, Rates, Data, WattVision, Dout, Din, Ain, Misc, Translation
    };
};

// The rules of the meter settings window, kept apart from its widgets: its toolbar items and
// their panels, which items and panels apply to which kind of meter, what a latest-data read's
// result means, the texts it builds from a meter, and what an edited meter hands on to the meter
// the panels build. Pure functions over values and meters; any thread.
namespace WindowMeterInfoRules {

using Panels = MeterInfoPanels::Panels;

// ---- the toolbar
struct ToolItem {
    const char* Name;
    const char* Caption;
    Panels Panel;
    const char* Picture;  // the picture's file name without ".png" / "@2x.png"
};
// Left to right on the toolbar; the Translation item comes before the Other item.
const std::vector<ToolItem>& ToolItems();
// The panel of a toolbar item's name; none for any other name.
std::optional<Panels> PanelOfToolItem(const QString& name);
// The toolbar item of a panel.
QString ToolItemOf(Panels panel);
// The zTower's items, which only a zTower's window keeps.
QStringList ZTowerToolItems();
// The panel a request ends on: the requested one when the toolbar offers it, else Setup.
Panels ChosenPanel(const QStringList& offeredItems, qint64 requested);
// Rates and Data are filled from the meter each time they are shown.
bool RefilledWhenShown(Panels panel);

// ---- kinds of meter
struct MeterKind {
    bool ZTower = false;
    bool Cloud = false;    // a Nimbo meter
    bool CloudV3 = false;  // a Nimbo meter of the newer kind
    bool V4OrV5 = false;
    qint64 Model = 0;
    bool SerialOrTcp = false;  // a meter on a serial line or a Tessio server (the zTower's too)
};
MeterKind KindOf(const meters::Meter& meter);
// The toolbar items an edited meter's window does without.
QStringList ToolItemsWithout(const MeterKind& kind);
// The items taken away when only Setup and Advanced can be offered (a failed latest-data read).
QStringList ToolItemsWithoutAdvancedOnly(const MeterKind& kind);
// The window shows the meter in its panels before it waits for the meter (all but a zTower's).
bool DisplaysBeforeWaiting(const MeterKind& kind);
// The window waits for the meter to be idle and reads its latest data when it has none (all but
// a cloud meter's).
bool WaitsForTheMeter(const MeterKind& kind);
// The General panel's resettable-kWh group applies to v.4 and v.5 meters only (serial and TCP).
bool HidesResettableKWh(const MeterKind& kind);
// A zone chosen for the meter's clock asks whether to set the clock (serial and TCP meters; a cloud
// meter's clock is the gateway's).
bool AsksAboutZoneChange(const MeterKind& kind);
// The panels that show a meter, and those that write their settings into the meter being built,
// in their order (Setup builds the meter itself and is not among the latter).
std::vector<Panels> DisplayingPanels(bool zTower);
std::vector<Panels> SavingPanels(bool zTower);

// ---- the latest-data read
// The result's source of the read: v.4 and v.5 meters take two requests.
QString LatestDataSource(bool twoRequests);
bool IsLatestDataSource(const CommandSource& source);
enum class LatestDataOutcome {
    None,        // not a result of the read, or not a failure or success the window acts on
    BadPassword, // any failure of kind 3: the stored password is dropped
    ReadFailed,  // only Setup and Advanced are offered
    Read,        // the result's last reading becomes the meter's latest
};
// What a result (a Success with readings, or an Error with its kind) means.
LatestDataOutcome OutcomeOf(const SocketEvent& event);
QString OutcomeMessage(LatestDataOutcome outcome);

// ---- texts
QString EditTitle(const QString& meterName);
// The question asked when the user picks a zone for a meter's clock.
QString ClockAdjustMessage(const QString& meterName, const QString& fromZone, const QString& toZone);
// The offset (hours) of the chosen zone at `now` when it differs from the meter's zone's offset;
// none when the clock needs no adjusting or no zone was chosen.
std::optional<double> MovedClockOffset(const QDateTime& now, const QString& meterZone, const QString& chosenZone);

// ---- saving
// What the meter built from the panels takes over from the edited meter (null: a new meter): its
// row (not for an import, whose row belongs to another database), group and place in the list
// (999 for a new meter), latest reading, and what no panel of the window edits.
void CarryOver(const meters::Meter* edited, bool importing, meters::Meter& built);
// Whether saving `built` in place of `edited` gives a stored meter a new number, which its
// readings follow beside the window before the window closes.
bool RenumbersStoredMeter(const meters::Meter& edited, const meters::Meter& built);
// The box of a save that the database refused: `reasons` are the engine's, one per meter not
// stored; `adding` for new meters; `stays` when the window stays open with what was typed.
QString SaveRefusedMessage(bool adding);
QString SaveRefusedExplanation(const QStringList& reasons, bool adding, bool stays);
// The box of an OK while the meter's record moves to a new number it took.
QString MoveUnderWayMessage();

}  // namespace WindowMeterInfoRules
}  // namespace lumo::ui::meterinfo
