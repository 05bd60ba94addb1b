/*
 * Decides what the meter settings window offers and says for a given meter, without touching a
 * control. One table ties toolbar item names to panels, and the lookups in both directions read
 * it. KindOf boils a meter down to a few flags, from which the functions below it choose the items
 * to take off, whether to wait for the meter and which zone question applies. The rest covers the
 * save path (panels that take part, settings carried into the rebuilt meter, renumbering, refusal
 * texts) and the sorting of socket events into outcomes. Apart from CarryOver, which writes into
 * the meter it is given, the functions only return an answer.
 */
#include "ui/meterinfo/WindowMeterInfoRules.h"

#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "storage/TimezoneInfo.h"

namespace lumo::ui::meterinfo::WindowMeterInfoRules {

namespace {
using P = MeterInfoPanels;

QStringList Names(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QString::fromLatin1(name);
    return list;
}

// What the serial and TCP meters' panels offer that the zTower's and a cloud meter's do not.
const QStringList kMeterOnlyItems = Names({"ToolItemGeneral", "ToolItemPulse", "ToolItemRelay", "ToolItemRates",
                                           "ToolItemData", "ToolItemWattVision"});
}  // namespace

// Built on the first call and kept for the program's life, so references to it stay valid. The
// item name is the key used by the lists below: a name changed here must change there too, or the
// lookup finds nothing. The second column may differ from the name, as "Control" does for
// ToolItemRelay.
const std::vector<ToolItem>& ToolItems()
{
    static const std::vector<ToolItem> items = {
        {"ToolItemSetup", "Setup", P::Setup, "PictureMeterInfoSetup"},
        {"ToolItemGeneral", "General", P::General, "PictureMeterInfoGeneral"},
        {"ToolItemAdvanced", "Advanced", P::Advanced, "PictureMeterInfoAdvanced"},
        {"ToolItemPulse", "Pulse", P::Pulse, "PictureMeterInfoPulse"},
        {"ToolItemRelay", "Control", P::Relay, "PictureMeterInfoRelay"},
        {"ToolItemRates", "Rates", P::Rates, "PictureMeterInfoRates"},
        {"ToolItemData", "Data", P::Data, "PictureMeterInfoData"},
        {"ToolItemWattVision", "WattVision", P::WattVision, "PictureMeterInfoWattVision"},
        {"ToolItemDout", "Digital OUT", P::Dout, "PictureMeterInfoDout"},
        {"ToolItemDin", "Digital IN", P::Din, "PictureMeterInfoDin"},
        {"ToolItemAin", "Analog IN", P::Ain, "PictureMeterInfoAin"},
        {"ToolItemTranslation", "Translation", P::Translation, "PictureMeterInfoPinNames"},
        {"ToolItemMisc", "Other", P::Misc, "PictureMeterInfoMisc"},
    };
    return items;
}

// The match is exact, letter case included; a name without a row gives nullopt, which callers must
// tell apart from a real panel.
std::optional<Panels> PanelOfToolItem(const QString& name)
{
    for (const ToolItem& item : ToolItems())
        if (name == QLatin1String(item.Name))
            return item.Panel;
    return std::nullopt;
}

QString ToolItemOf(Panels panel)
{
    for (const ToolItem& item : ToolItems())
        if (item.Panel == panel)
            return QString::fromLatin1(item.Name);
    return {};
}

QStringList ZTowerToolItems()
{
    return Names({"ToolItemDout", "ToolItemDin", "ToolItemAin", "ToolItemMisc", "ToolItemTranslation"});
}

// `requested` is a plain number, so a value that is no panel at all, such as -1, is harmless: it
// matches nothing and Setup is chosen. The same happens to a real panel whose item is not among
// those offered, for example Relay once ToolItemRelay has been taken off.
Panels ChosenPanel(const QStringList& offeredItems, qint64 requested)
{
    for (const QString& name : offeredItems)
        if (const std::optional<Panels> panel = PanelOfToolItem(name); panel && *panel == requested)
            return *panel;
    return P::Setup;
}

// These two are also the panels that DisplayingPanels leaves out, although SavingPanels includes
// them.
bool RefilledWhenShown(Panels panel)
{
    return panel == P::Rates || panel == P::Data;
}

// The class tests look at the object's dynamic type, so the flags are not exclusive by
// construction; ToolItemsWithout therefore asks for ZTower first, then Cloud, and the first that
// holds decides.
MeterKind KindOf(const meters::Meter& meter)
{
    MeterKind kind;
    kind.ZTower = meter.IsZTower();
    kind.Cloud = dynamic_cast<const meters::NimboMeter*>(&meter) != nullptr;
    kind.CloudV3 = dynamic_cast<const meters::NimboMeterV3*>(&meter) != nullptr;
    kind.V4OrV5 = meter.IsV4() || meter.IsV5();
    kind.Model = meter.Model();
    kind.SerialOrTcp = dynamic_cast<const meters::LocalMeter*>(&meter) || dynamic_cast<const meters::RemoteMeter*>(&meter);
    return kind;
}

QStringList ToolItemsWithout(const MeterKind& kind)
{
    if (kind.ZTower)
        return kMeterOnlyItems;
    QStringList without;
    // A cloud meter that is neither CloudV3 nor V4OrV5 is left with Setup and WattVision. One that
    // is both keeps Setup, Pulse, Relay, Rates and WattVision.
    if (kind.Cloud) {
        if (!kind.CloudV3)
            without << Names({"ToolItemRelay", "ToolItemRates"});
        without << Names({"ToolItemGeneral", "ToolItemAdvanced", "ToolItemData"}) << ZTowerToolItems();
        if (!kind.V4OrV5)
            without << QStringLiteral("ToolItemPulse");
        return without;
    }
    // Example: model 9 with V4OrV5 false loses Relay alone, while another model with V4OrV5 false
    // loses Relay and Pulse.
    if (!kind.V4OrV5)
        without << QStringLiteral("ToolItemRelay");
    // The model 9 meter (v.2 with pulse inputs) keeps its Pulse panel.
    if (!kind.V4OrV5 && kind.Model != 9)
        without << QStringLiteral("ToolItemPulse");
    return without;
}

// For a meter that is not a cloud one this names eleven of the thirteen items, which leaves Setup
// and Advanced.
QStringList ToolItemsWithoutAdvancedOnly(const MeterKind& kind)
{
    return kind.Cloud ? ZTowerToolItems() : kMeterOnlyItems + ZTowerToolItems();
}

bool DisplaysBeforeWaiting(const MeterKind& kind)
{
    return !kind.ZTower;
}

// Together with DisplaysBeforeWaiting this gives three courses: a zTower waits without being
// displayed first, a cloud meter is displayed and not waited for, and the others are displayed and
// then waited for.
bool WaitsForTheMeter(const MeterKind& kind)
{
    return !kind.Cloud;
}

bool HidesResettableKWh(const MeterKind& kind)
{
    return !kind.ZTower && !kind.Cloud && !kind.V4OrV5;
}

bool AsksAboutZoneChange(const MeterKind& kind)
{
    return kind.SerialOrTcp;
}

std::vector<Panels> DisplayingPanels(bool zTower)
{
    if (zTower)
        return {P::Setup, P::Advanced, P::Dout, P::Din, P::Ain, P::Misc, P::Translation};
    return {P::Setup, P::Advanced, P::General, P::Pulse, P::Relay, P::WattVision};
}

// Setup is not in the list for either kind. A zTower's five own panels come after the seven common
// ones.
std::vector<Panels> SavingPanels(bool zTower)
{
    std::vector<Panels> panels = {P::Advanced, P::Data, P::General, P::Pulse, P::Rates, P::Relay, P::WattVision};
    if (zTower)
        panels.insert(panels.end(), {P::Dout, P::Din, P::Ain, P::Translation, P::Misc});
    return panels;
}

QString LatestDataSource(bool twoRequests)
{
    return twoRequests ? QStringLiteral("SocketReadLatestData2") : QStringLiteral("SocketReadLatestData");
}

// Both request names count, so the caller need not know whether one or two requests were made.
// Letter case matters.
bool IsLatestDataSource(const CommandSource& source)
{
    return source.Is(LatestDataSource(false), CommandSource::LetterCase::Counts) || source.Is(LatestDataSource(true), CommandSource::LetterCase::Counts);
}

LatestDataOutcome OutcomeOf(const SocketEvent& event)
{
    const bool ours = IsLatestDataSource(event.Source);
    if (event.Result == SocketEvent::Outcome::Error) {
        // Tested before the source is looked at: code 3 means a bad password whichever command met
        // it, while other errors matter only for the latest-data read.
        if (event.Code == 3)
            return LatestDataOutcome::BadPassword;
        return ours ? LatestDataOutcome::ReadFailed : LatestDataOutcome::None;
    }
    // A success without a valid payload is no reading and ends as None.
    if (event.Result == SocketEvent::Outcome::Success && ours && event.Payload.isValid())
        return LatestDataOutcome::Read;
    return LatestDataOutcome::None;
}

QString OutcomeMessage(LatestDataOutcome outcome)
{
    switch (outcome) {
    case LatestDataOutcome::BadPassword: return QStringLiteral("Invalid Password, Please Try Again");
    case LatestDataOutcome::ReadFailed: return QStringLiteral("Unable To Read Latest Meter Data");
    // Read and None have nothing to tell and give an empty text.
    default: return {};
    }
}

QString EditTitle(const QString& meterName)
{
    return QStringLiteral("Edit Meter ") + meterName;
}

QString ClockAdjustMessage(const QString& meterName, const QString& fromZone, const QString& toZone)
{
    return QStringLiteral("The clock for meter '") + meterName +
           QStringLiteral("' will need to be adjusted with the change in timezone from ") + fromZone +
           QStringLiteral(" to ") + toZone;
}

// Returns the chosen zone's whole offset, not the difference from the old one. Both zones are
// taken at the same `now`, so two differently named zones that agree at that moment give nullopt,
// as does an empty choice.
std::optional<double> MovedClockOffset(const QDateTime& now, const QString& meterZone, const QString& chosenZone)
{
    if (chosenZone.isEmpty())
        return std::nullopt;
    const storage::TimezoneInfo chosen = storage::TimezoneInfo::CreateTZI(now, chosenZone);
    const storage::TimezoneInfo present = storage::TimezoneInfo::CreateTZI(now, meterZone);
    if (chosen.gmtOffset == present.gmtOffset)
        return std::nullopt;
    return chosen.gmtOffset;
}

void CarryOver(const meters::Meter* edited, bool importing, meters::Meter& built)
{
    // A new meter has nothing to inherit: it gets no group and sort order 999, and its other
    // values stay as built.
    if (!edited) {
        built.SetGroupID(0);
        built.SetSortOrder(999);
        return;
    }
    if (edited->LatestMeterData)
        built.LatestMeterData = edited->LatestMeterData;
    // The Id ties the built meter to its stored row. An import must not take it from here, and an
    // Id of 0 means there is no row yet.
    if (!importing && edited->PersistentObjectInterface_Id() != 0)
        built.SetPersistentObjectInterface_Id(edited->PersistentObjectInterface_Id());
    built.SetGroupID(edited->GroupID());
    built.SetSortOrder(edited->SortOrder());
    built.ChartSettings = edited->ChartSettings;
    // What no panel of the window edits yet comes over from the edited meter.
    built.SetPassword(edited->Password());
    built.SetResetMaxDemandOnThisHour(edited->ResetMaxDemandOnThisHour());
    built.NeedsDailyClockSet = edited->NeedsDailyClockSet;
    built.LastClockSet = edited->LastClockSet;
    built.Pulse1Settings = edited->Pulse1Settings;
    built.Pulse2Settings = edited->Pulse2Settings;
    built.Pulse3Settings = edited->Pulse3Settings;
    built.Pulse1SubtractCount = edited->Pulse1SubtractCount;
    built.Pulse2SubtractCount = edited->Pulse2SubtractCount;
    built.Pulse3SubtractCount = edited->Pulse3SubtractCount;
    if (auto* local = dynamic_cast<meters::LocalMeter*>(&built))
        if (auto* editedLocal = dynamic_cast<const meters::LocalMeter*>(edited))
            local->BaudRate = editedLocal->BaudRate;
}

// Only a stored meter can be renumbered: Id 4 going from number 12 to 15 is true, the same change
// with Id 0 is false.
bool RenumbersStoredMeter(const meters::Meter& edited, const meters::Meter& built)
{
    return edited.PersistentObjectInterface_Id() > 0 && edited.Number() != built.Number();
}

QString SaveRefusedMessage(bool adding)
{
    return adding ? QStringLiteral("The meter could not be added.")
                  : QStringLiteral("The meter could not be saved.");
}

QString SaveRefusedExplanation(const QStringList& reasons, bool adding, bool stays)
{
    QStringList told;
    for (QString reason : reasons) {
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        // Compared after the full stop is added, so "Disk full" and "Disk full." from two stores
        // are told once.
        if (!told.contains(reason))
            told << reason;
    }
    QString explanation = QStringLiteral("The database refused it: ") + told.join(QLatin1Char(' '));
    explanation += adding ? QStringLiteral("\n\nThe meter was not added.")
                          : QStringLiteral("\n\nThe meter keeps its stored settings.");
    // Added only when the window remains open, since it invites another OK.
    if (stays)
        explanation +=
            QStringLiteral(" The window keeps what you entered: choose OK to try again, or Cancel.");
    return explanation;
}

QString MoveUnderWayMessage()
{
    return QStringLiteral("The meter's readings are being moved to its new meter number. Choose OK again once "
                          "they have moved: the window then shows the new number.");
}

}  // namespace lumo::ui::meterinfo::WindowMeterInfoRules
