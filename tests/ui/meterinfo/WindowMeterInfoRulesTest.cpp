// The meter settings window's rules without a window: toolbar items and panels, what applies to
// which kind of meter, what a latest-data result means, the zone question and what an edited
// meter hands on to the meter built from the panels.
#include "ui/meterinfo/WindowMeterInfoRules.h"

#include "meters/LocalMeter.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "readings/MeterData.h"
#include "ztower/LocalMeterZTower.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace lumo::ui::meterinfo::test {
namespace {

namespace InfoRules = WindowMeterInfoRules;
using P = MeterInfoPanels;
using Kind = InfoRules::MeterKind;

TEST(WindowMeterInfoRules, ToolItemsAndTheirPanels)
{
    QStringList names;
    for (const InfoRules::ToolItem& item : InfoRules::ToolItems())
        names << QString::fromLatin1(item.Name);
    EXPECT_EQ(names, (QStringList{"ToolItemSetup", "ToolItemGeneral", "ToolItemAdvanced", "ToolItemPulse",
                                  "ToolItemRelay", "ToolItemRates", "ToolItemData", "ToolItemWattVision", "ToolItemDout",
                                  "ToolItemDin", "ToolItemAin", "ToolItemTranslation", "ToolItemMisc"}));
    const struct {
        const char* name;
        std::optional<P::Panels> panel;
    } cases[] = {
        {"ToolItemSetup", P::Setup}, {"ToolItemRelay", P::Relay},           {"ToolItemWattVision", P::WattVision},
        {"ToolItemMisc", P::Misc},   {"ToolItemTranslation", P::Translation}, {"toolitemsetup", std::nullopt},
        {"", std::nullopt},          {"ToolItemOther", std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(InfoRules::PanelOfToolItem(QString::fromLatin1(row.name)), row.panel) << row.name;
        if (row.panel) {
            EXPECT_EQ(InfoRules::ToolItemOf(*row.panel), QString::fromLatin1(row.name));
        }
    }
    EXPECT_EQ(InfoRules::ZTowerToolItems(),
              (QStringList{"ToolItemDout", "ToolItemDin", "ToolItemAin", "ToolItemMisc", "ToolItemTranslation"}));
}

TEST(WindowMeterInfoRules, APanelNotOnTheToolbarFallsBackToSetup)
{
    const QStringList cloud = {"ToolItemSetup", "ToolItemPulse", "ToolItemWattVision"};
    const struct {
        QStringList offered;
        qint64 requested;
        P::Panels chosen;
    } cases[] = {
        {cloud, P::Pulse, P::Pulse},  {cloud, P::WattVision, P::WattVision}, {cloud, P::General, P::Setup},
        {cloud, P::Dout, P::Setup},   {cloud, 13, P::Setup},                 {cloud, -1, P::Setup},
        {{}, P::Pulse, P::Setup},     {{"ToolItemDin"}, P::Din, P::Din},
    };
    for (const auto& row : cases)
        EXPECT_EQ(InfoRules::ChosenPanel(row.offered, row.requested), row.chosen) << row.requested;
    for (const auto& item : InfoRules::ToolItems())
        EXPECT_EQ(InfoRules::RefilledWhenShown(item.Panel), item.Panel == P::Rates || item.Panel == P::Data) << item.Name;
}

TEST(WindowMeterInfoRules, TheKindOfARealMeter)
{
    const struct {
        const char* label;
        std::shared_ptr<meters::Meter> meter;
        bool zTower, cloud, cloudV3, v4OrV5, serialOrTcp;
    } cases[] = {
        {"M7 serial", meters::LocalMeterV2::Create("a", 3093, 9, "/dev/ttyS1", 60), false, false, false, false, true},
        {"v.3 Tessio", meters::RemoteMeterV3::Create("b", 10000001, 11, "h", 1, 60), false, false, false, false, true},
        {"v.5 serial", meters::LocalMeterV3::Create("c", 550000001, 13, "/dev/ttyS1", 60), false, false, false, true, true},
        {"cloud v.3", meters::NimboMeterV2::Create("d", 10000002, 11, "k1", 60, 60, QString()), false, true, false, false, false},
        {"cloud v.4", meters::NimboMeterV3::Create("e", 300000001, 12, "k1", 60, 60, QString()), false, true, true, true, false},
        {"zTower", ztower::LocalMeterZTower::Create("f", 77, 14, "/dev/ttyS1", 8, QString(), 60), true, false, false, false, true},
    };
    for (const auto& row : cases) {
        const Kind kind = InfoRules::KindOf(*row.meter);
        EXPECT_EQ(kind.ZTower, row.zTower) << row.label;
        EXPECT_EQ(kind.Cloud, row.cloud) << row.label;
        EXPECT_EQ(kind.CloudV3, row.cloudV3) << row.label;
        EXPECT_EQ(kind.V4OrV5, row.v4OrV5) << row.label;
        EXPECT_EQ(kind.Model, row.meter->Model()) << row.label;
        EXPECT_EQ(InfoRules::AsksAboutZoneChange(kind), row.serialOrTcp) << row.label;
    }
}

TEST(WindowMeterInfoRules, WhatEachKindOfMeterDoesWithout)
{
    const QStringList meterOnly = {"ToolItemGeneral", "ToolItemPulse", "ToolItemRelay",
                                   "ToolItemRates",   "ToolItemData",  "ToolItemWattVision"};
    const QStringList zTowerItems = InfoRules::ZTowerToolItems();
    const struct {
        const char* label;
        Kind kind;
        QStringList without, withoutAdvancedOnly;
        bool displaysFirst, waits, hidesResettable;
    } cases[] = {
        {"v.2", {.Model = 11}, {"ToolItemRelay", "ToolItemPulse"}, meterOnly + zTowerItems, true, true, true},
        {"model 9 keeps Pulse", {.Model = 9}, {"ToolItemRelay"}, meterOnly + zTowerItems, true, true, true},
        {"v.4", {.V4OrV5 = true, .Model = 12}, {}, meterOnly + zTowerItems, true, true, false},
        {"zTower", {.ZTower = true, .Model = 14}, meterOnly, meterOnly + zTowerItems, false, true, false},
        {"cloud older",
         {.Cloud = true, .Model = 11},
         QStringList{"ToolItemRelay", "ToolItemRates", "ToolItemGeneral", "ToolItemAdvanced", "ToolItemData"} +
             zTowerItems + QStringList{"ToolItemPulse"},
         zTowerItems, true, false, false},
        {"cloud newer v.4",
         {.Cloud = true, .CloudV3 = true, .V4OrV5 = true, .Model = 12},
         QStringList{"ToolItemGeneral", "ToolItemAdvanced", "ToolItemData"} + zTowerItems,
         zTowerItems, true, false, false},
        {"cloud newer v.3",
         {.Cloud = true, .CloudV3 = true, .Model = 11},
         QStringList{"ToolItemGeneral", "ToolItemAdvanced", "ToolItemData"} + zTowerItems + QStringList{"ToolItemPulse"},
         zTowerItems, true, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(InfoRules::ToolItemsWithout(row.kind), row.without);
        EXPECT_EQ(InfoRules::ToolItemsWithoutAdvancedOnly(row.kind), row.withoutAdvancedOnly);
        EXPECT_EQ(InfoRules::DisplaysBeforeWaiting(row.kind), row.displaysFirst);
        EXPECT_EQ(InfoRules::WaitsForTheMeter(row.kind), row.waits);
        EXPECT_EQ(InfoRules::HidesResettableKWh(row.kind), row.hidesResettable);
    }
}

TEST(WindowMeterInfoRules, ThePanelsThatShowAndSaveAMeter)
{
    using V = std::vector<P::Panels>;
    EXPECT_EQ(InfoRules::DisplayingPanels(false), (V{P::Setup, P::Advanced, P::General, P::Pulse, P::Relay, P::WattVision}));
    EXPECT_EQ(InfoRules::DisplayingPanels(true), (V{P::Setup, P::Advanced, P::Dout, P::Din, P::Ain, P::Misc, P::Translation}));
    const V meterPanels = {P::Advanced, P::Data, P::General, P::Pulse, P::Rates, P::Relay, P::WattVision};
    EXPECT_EQ(InfoRules::SavingPanels(false), meterPanels);
    V zTower = meterPanels;
    zTower.insert(zTower.end(), {P::Dout, P::Din, P::Ain, P::Translation, P::Misc});
    EXPECT_EQ(InfoRules::SavingPanels(true), zTower);
}

TEST(WindowMeterInfoRules, WhatALatestDataResultMeans)
{
    using O = InfoRules::LatestDataOutcome;
    EXPECT_EQ(InfoRules::LatestDataSource(false), QStringLiteral("SocketReadLatestData"));
    EXPECT_EQ(InfoRules::LatestDataSource(true), QStringLiteral("SocketReadLatestData2"));
    const QVariant readings = QVariant::fromValue(QList<std::shared_ptr<readings::MeterData>>{});
    const QString ours = QStringLiteral("SocketReadLatestData");
    const QString ours2 = QStringLiteral("SocketReadLatestData2");
    const QString other = QStringLiteral("SocketOther");
    using E = SocketEvent;
    const struct {
        const char* label;
        SocketEvent record;
        O outcome;
    } cases[] = {
        {"read", E::Success(ours, readings), O::Read},
        {"two requests read", E::Success(ours2, readings), O::Read},
        {"a success without readings", E::Success(ours), O::None},
        {"another source's success", E::Success(other, readings), O::None},
        {"a time-out", E::Error(ours, 1, QStringLiteral("late")), O::ReadFailed},
        {"a failure without a kind", E::Error(ours2, 0), O::ReadFailed},
        {"a bad password", E::Error(ours, 3, QStringLiteral("password")), O::BadPassword},
        {"any source's bad password", E::Error(other, 3), O::BadPassword},
        {"another source's failure", E::Error(other, 2), O::None},
        {"letter case counts", E::Error(QStringLiteral("socketreadlatestdata"), 1), O::None},
        {"an unknown outcome", {ours, E::Outcome::Timeout, 1, QString(), QVariant()}, O::None},
        {"an outcome the read never has", {ours, E::Outcome::SocketError, 2, QString(), QVariant()}, O::None},
        {"no result", SocketEvent{}, O::None},
    };
    for (const auto& row : cases)
        EXPECT_EQ(InfoRules::OutcomeOf(row.record), row.outcome) << row.label;
    EXPECT_EQ(InfoRules::OutcomeMessage(O::BadPassword), QStringLiteral("Invalid Password, Please Try Again"));
    EXPECT_EQ(InfoRules::OutcomeMessage(O::ReadFailed), QStringLiteral("Unable To Read Latest Meter Data"));
    EXPECT_TRUE(InfoRules::OutcomeMessage(O::Read).isEmpty());
}

TEST(WindowMeterInfoRules, TextsAndTheZoneQuestion)
{
    EXPECT_EQ(InfoRules::EditTitle(QStringLiteral("Barn")), QStringLiteral("Edit Meter Barn"));
    EXPECT_EQ(InfoRules::ClockAdjustMessage(QStringLiteral("Barn"), QStringLiteral("America/New_York"),
                                        QStringLiteral("Europe/London")),
              QStringLiteral("The clock for meter 'Barn' will need to be adjusted with the change in timezone from "
                             "America/New_York to Europe/London"));
    // Moments given in UTC, so that the answer does not hang on the zone the test runs in.
    const QDateTime winter(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
    const QDateTime summer(QDate(2026, 7, 15), QTime(12, 0), QTimeZone::utc());
    const struct {
        QDateTime now;
        const char* meterZone;
        const char* chosen;
        std::optional<double> offset;
    } cases[] = {
        {winter, "America/New_York", "Europe/London", 0.0},
        {summer, "America/New_York", "Europe/London", 1.0},
        {winter, "America/New_York", "America/Toronto", std::nullopt},  // the same offset
        {winter, "Asia/Kolkata", "Asia/Colombo", std::nullopt},
        {winter, "UTC", "Asia/Kolkata", 5.5},
        {summer, "Europe/London", "UTC", 0.0},
        {winter, "Europe/London", "UTC", std::nullopt},  // London keeps UTC in winter
        {winter, "America/New_York", "", std::nullopt},
    };
    for (const auto& row : cases) {
        const std::optional<double> offset =
            InfoRules::MovedClockOffset(row.now, QString::fromLatin1(row.meterZone), QString::fromLatin1(row.chosen));
        EXPECT_EQ(offset, row.offset) << row.meterZone << " -> " << row.chosen << " at " << row.now.toString(Qt::ISODate).toStdString();
    }
}

TEST(WindowMeterInfoRules, WhatAnEditedMeterHandsOn)
{
    auto edited = meters::LocalMeterV3::Create("Barn", 550000001, 13, "/dev/ttyS1", 60);
    edited->SetPersistentObjectInterface_Id(42);
    edited->SetGroupID(7);
    edited->SetSortOrder(3);
    edited->SetPassword(2468);
    edited->SetResetMaxDemandOnThisHour(5);
    edited->NeedsDailyClockSet = true;
    edited->LastClockSet = QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc());
    edited->Pulse2Settings.PulseName = QStringLiteral("Garden");
    edited->Pulse3SubtractCount = 77;
    edited->BaudRate = 10;
    edited->ChartSettings.insert(QStringLiteral("Style"), 2);
    edited->LatestMeterData = std::make_shared<readings::MeterData>(42);

    const struct {
        const char* label;
        bool importing;
        qint64 id;
    } cases[] = {{"an edit keeps the row", false, 42}, {"an import takes a new row", true, 0}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        auto built = meters::LocalMeterV3::Create("Barn", 550000001, 13, "/dev/ttyS2", 60);
        InfoRules::CarryOver(edited.get(), row.importing, *built);
        EXPECT_EQ(built->PersistentObjectInterface_Id(), row.id);
        EXPECT_EQ(built->GroupID(), 7);
        EXPECT_EQ(built->SortOrder(), 3);
        EXPECT_EQ(built->Password(), 2468);
        EXPECT_EQ(built->ResetMaxDemandOnThisHour(), 5);
        EXPECT_TRUE(built->NeedsDailyClockSet);
        EXPECT_EQ(built->LastClockSet, edited->LastClockSet);
        EXPECT_EQ(built->Pulse2Settings.PulseName, QStringLiteral("Garden"));
        EXPECT_EQ(built->Pulse3SubtractCount, 77);
        EXPECT_EQ(built->BaudRate, 10);
        EXPECT_EQ(built->ChartSettings, edited->ChartSettings);
        EXPECT_EQ(built->LatestMeterData, edited->LatestMeterData);
    }

    // A Tessio meter built from a serial one takes everything but the serial port's rate.
    auto remote = meters::RemoteMeterV3::Create("Barn", 550000001, 13, "h", 1, 60);
    InfoRules::CarryOver(edited.get(), false, *remote);
    EXPECT_EQ(remote->Password(), 2468);
    EXPECT_EQ(remote->PersistentObjectInterface_Id(), 42);

    // A new meter goes to the end of the list, in no group.
    auto fresh = meters::LocalMeterV3::Create("New", 550000002, 13, "/dev/ttyS1", 60);
    fresh->SetGroupID(4);
    fresh->SetSortOrder(1);
    InfoRules::CarryOver(nullptr, false, *fresh);
    EXPECT_EQ(fresh->GroupID(), 0);
    EXPECT_EQ(fresh->SortOrder(), 999);
    EXPECT_EQ(fresh->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(fresh->LatestMeterData, nullptr);
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
