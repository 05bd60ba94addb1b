// The Setup panel's form behaviour that needs no stored meter.
#include "MeterInfoFixture.h"

#include "support/ChoiceRoads.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"

#include <QLineEdit>
#include <QRadioButton>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;

class SetupPanel : public MeterInfoFixture {};

TEST_F(SetupPanel, ANewPanelShowsItsDesignStateAndModels)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    EXPECT_EQ(setup.TextFieldMeterName->Text(), QStringLiteral("Default Name"));
    EXPECT_EQ(setup.MeterNumStr(), QString());
    EXPECT_EQ(setup.TabPanelLocalOrRemote->Value(), 0);
    EXPECT_TRUE(setup.PopupMenuPreconfigured->isHidden());
    EXPECT_TRUE(setup.CheckBoxIsChecksumEnabled->isHidden());
    EXPECT_TRUE(setup.OverrideNimboServer->isHidden());
    QStringList models;
    for (int row = 0; row < setup.PopupMenuMeterModel->RowCount(); ++row)
        models << setup.PopupMenuMeterModel->List(row);
    EXPECT_EQ(models, (QStringList{"Vantrel-Travex v.3", "Vantrel-Travex Pulse v.4", "Vantrel-Travex HV v.5",
                                   "Vantrel-M2 v.2", "Vantrel-M1 v.2", "Vantrel-M8 v.2", "Vantrel-M7 v.2",
                                   "Vantrel-M3 v.2", "Vantrel-M4 v.2", "Vantrel-M6 v.2", "Vantrel-M5 v.2"}));
    EXPECT_EQ(setup.PopupMenuMeterModel->ListIndex(), 0);
    EXPECT_EQ(setup.PopupMenuReadInterval->ListIndex(), 1);
    // GMT as the last zone: GMT country, the one zone, disabled.
    EXPECT_EQ(setup.CountryMenu->List(setup.CountryMenu->ListIndex()), QStringLiteral("GMT"));
    EXPECT_EQ(setup.TimezoneMenu->List(setup.TimezoneMenu->ListIndex()), QStringLiteral("America/Danmarkshavn"));
    EXPECT_FALSE(setup.TimezoneMenu->isEnabled());
    // The demo meters ship without user keys.
    EXPECT_GE(setup.PopupMenuPreconfigured->RowCount(), 18);
    window->Cancel();
}

TEST_F(SetupPanel, TheNumberFollowsTheModelAndNamesTheMeter)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    setup.ComboBoxMeterNumber->lineEdit()->insert(QStringLiteral("300000084"));
    EXPECT_EQ(setup.PopupMenuMeterModel->List(setup.PopupMenuMeterModel->ListIndex()),
              QStringLiteral("Vantrel-Travex Pulse v.4"));
    setup.PopupMenuMeterModel->SelectValue(QStringLiteral("Vantrel-M6 v.2"));
    setup.ComboBoxMeterNumber->lineEdit()->selectAll();
    setup.ComboBoxMeterNumber->lineEdit()->insert(QStringLiteral("12345"));
    EXPECT_EQ(setup.PopupMenuMeterModel->List(setup.PopupMenuMeterModel->ListIndex()), QStringLiteral("Vantrel-M6 v.2"));
    QFocusEvent leave(QEvent::FocusOut);
    QCoreApplication::sendEvent(setup.ComboBoxMeterNumber, &leave);
    EXPECT_EQ(setup.TextFieldMeterName->Text(), QStringLiteral("Meter 12345"));
    // On the cloud tab only v.3 to v.5 models are taken.
    setup.SwitchToSettingsTab(2);
    Dialogs().ExpectMessage(QStringLiteral("Nimbo Meters Are Only Available For v.3, v.4 and v.5 Meters"));
    setup.PopupMenuMeterModel->setEnabled(true);
    setup.PopupMenuMeterModel->SelectValue(QStringLiteral("Vantrel-M2 v.2"));
    EXPECT_EQ(setup.PopupMenuMeterModel->List(setup.PopupMenuMeterModel->ListIndex()),
              QStringLiteral("Vantrel-Travex Pulse v.4"));
    window->Cancel();
}

TEST_F(SetupPanel, ServerOverrideIsStoredPerMeterNumber)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    EXPECT_FALSE(setup.OverrideNimboServer->isEnabled());
    setup.ComboBoxMeterNumber->lineEdit()->insert(QStringLiteral("12345"));
    EXPECT_TRUE(setup.OverrideNimboServer->isEnabled());
    EXPECT_EQ(setup.OverrideNimboServerAddress->Text(), meters::NimboMeter::DefaultServer());
    setup.OverrideNimboServer->click();
    setup.OverrideNimboServerAddress->SetText(QStringLiteral("  gw.example.net "));
    auto& preferences = meters::MeterPreferences::Installed();
    EXPECT_TRUE(preferences.Value(QStringLiteral("OverrideNimboServer12345"), false).toBool());
    EXPECT_EQ(preferences.Value(QStringLiteral("OverrideNimboServerAddress12345"), QString()).toString(),
              QStringLiteral("gw.example.net"));
    window->Cancel();
}

TEST_F(SetupPanel, UntickingTheChecksumAsksFirst)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to disable the checksum?"), platform::DialogResult::Cancel);
    setup.CheckBoxIsChecksumEnabled->click();
    EXPECT_TRUE(setup.CheckBoxIsChecksumEnabled->Value());
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to disable the checksum?"));
    setup.CheckBoxIsChecksumEnabled->click();
    EXPECT_FALSE(setup.CheckBoxIsChecksumEnabled->Value());
    window->Cancel();
}

TEST_F(SetupPanel, TheMeterBuiltFollowsTabCloudKindAndCountry)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    // USB without a port row and without a number; the GMT country gives "GMT" whatever the zone row.
    setup.PopupMenuLocalSerialPort->SetListIndex(-1);
    ASSERT_EQ(setup.CountryMenu->List(setup.CountryMenu->ListIndex()), QStringLiteral("GMT"));
    MeterPtr meter = setup.ReturnMeter();
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->Type(), meters::Meter::TypeLocalMeterV3);
    EXPECT_EQ(meter->Number(), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<meters::LocalMeter>(meter)->SerialPortPath(), QString());
    EXPECT_EQ(meter->MtrClkTimezone(), QStringLiteral("GMT"));
    // The cloud tab: the kind comes from the stored cloud kind, not the model.
    setup.SwitchToSettingsTab(2);
    struct Case {
        qint64 kind;
        int readsToPull;
        qint64 type, pulled;
    } cases[] = {{7, 1, meters::Meter::TypeNimboMeterV3, 1},
                 {6, 0, meters::Meter::TypeNimboMeterV2, 1000},
                 {0, 1, meters::Meter::TypeNimboMeterV2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        setup.nimbometertype = c.kind;
        setup.RadioNimboMeterReadsToPull[c.readsToPull]->setChecked(true);
        meter = setup.ReturnMeter();
        ASSERT_TRUE(meter);
        EXPECT_EQ(meter->Type(), c.type);
        EXPECT_EQ(meter->ReadsToPull, c.pulled);
    }
    // No zone row chosen: no meter.
    setup.TimezoneMenu->SetListIndex(-1);
    EXPECT_FALSE(setup.ReturnMeter());
    window->Cancel();
}

// The reads to pull are chosen by every road a user has (a click, Space, an arrow key, a screen
// reader's "Toggle"): one button shows the choice and the meter built takes it.
TEST_F(SetupPanel, TheReadsToPullAreChosenByEveryRoad)
{
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    setup.SwitchToSettingsTab(2);
    ASSERT_TRUE(setup.RadioNimboMeterReadsToPull[0]->isChecked());
    int before = 0;
    for (const lumo::test::Road road : lumo::test::kEveryRoad) {
        for (const int reads : {1, 0}) {
            SCOPED_TRACE(std::string(lumo::test::RoadName(road)) + " to " + std::to_string(reads));
            // "Latest Read Only" (1) stands right of "All Available Reads" (0).
            lumo::test::ChooseBy(road, setup.RadioNimboMeterReadsToPull[reads],
                                 setup.RadioNimboMeterReadsToPull[before], reads == 1 ? Qt::Key_Right : Qt::Key_Left);
            EXPECT_TRUE(setup.RadioNimboMeterReadsToPull[reads]->isChecked());
            EXPECT_FALSE(setup.RadioNimboMeterReadsToPull[1 - reads]->isChecked());
            const MeterPtr meter = setup.ReturnMeter();
            ASSERT_TRUE(meter);
            EXPECT_EQ(meter->ReadsToPull, reads == 0 ? 1000 : 1);
            before = reads;
        }
    }
    window->Cancel();
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
