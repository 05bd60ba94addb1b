// The Control and Rates panels of a cloud meter (gateway generation 3) through the program's
// gateway client: relays switched, the rates read; the gateway played by a local HTTPS server.
#include "program/CloudMeterLookup.h"

#include "cloud/FakeGateway.h"
#include "../ui/meterinfo/MeterInfoFixture.h"

#include "core/http/CURLConnection.h"
#include "meters/TimeOfUseData.h"
#include "platform/SecretStore.h"
#include "protocol/CommandNimbo.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/meterinfo/ContainerControlMeterInfoRates.h"
#include "ui/meterinfo/ContainerControlMeterInfoRelay.h"

#include <QRadioButton>
#include <QTabBar>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

namespace lumo::program {
namespace {

using lumo::test::Dialogs;
using ui::meterinfo::ContainerControlMeterInfoRelay;
using ui::meterinfo::WindowMeterInfo;

// Drives the relay and rates panels of a meter window against a local gateway, so that clicks
// travel through CloudGatewayCommand and an HTTP transfer before coming back as dialogs, button
// states and meter fields. The fixture points static settings at that gateway and resets the host,
// certificate file and command factory afterwards. A test scripts the gateway's answer and the
// expected dialog first, then clicks, waits for the window to be idle, and only then checks the
// meter, the panel and the recorded requests.
constexpr qint64 kNumber = 300000042;

class CloudGateway : public ui::meterinfo::test::MeterInfoFixture {
protected:
    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        core::CURLConnection::SetCertificateAuthorityFile(Gateway.CaFile());
        protocol::CommandNimboV3::SetGatewayApiHost(Gateway.Host());
        platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());
        ui::meterinfo::MeterInfoServices::InstallGatewayCommand(
            [](QObject* parent) { return std::make_unique<CloudGatewayCommand>(parent); });
        Meter = meters::NimboMeterV3::Create(QStringLiteral("Barn"), kNumber, 12, QStringLiteral("key-1"), 60, 60, QString());
        // The reading has to exist before the window opens: the panel takes its first button
        // states from it, relay 1 off and relay 2 on.
        Meter->LatestMeterData = std::make_shared<readings::MeterData>(1);
        Meter->LatestMeterData->Output1On = false;
        Meter->LatestMeterData->Output2On = true;
        Window = WindowMeterInfo::Present(Meter, WindowMeterInfo::Relay);
        // A fatal failure here or below makes GoogleTest skip the test body, so the tests can use
        // Window and Panel without checking them again.
        ASSERT_TRUE(Idle(Window));
        Window->ClickToolbarItem(QStringLiteral("ToolItemRelay"));
        Panel = dynamic_cast<ContainerControlMeterInfoRelay*>(Window->ContainerControlMeterInfoRelay1);
        ASSERT_TRUE(Panel);
    }
    void TearDown() override
    {
        // The fixture's own cleanup runs while the gateway settings still hold; they are static
        // and would otherwise carry over into later tests.
        MeterInfoFixture::TearDown();
        ui::meterinfo::MeterInfoServices::InstallGatewayCommand({});
        protocol::CommandNimboV3::SetGatewayApiHost(QString());
        core::CURLConnection::SetCertificateAuthorityFile(QString());
    }
    bool WaitIdle()
    {
        return lumo::test::WaitUntil([this] { return !Window->UserInterface_IsUIProcessing(); });
    }
    // Works the panel as a user would. The index counts from 0, so 0 is "Relay 1". On is the
    // panel's Open button, which reaches the gateway as Status "Closed"; off is the Closed button
    // and is sent as "Open". Empty seconds mean no duration, sent as 0.
    void Set(int index, bool on, const QString& seconds)
    {
        (on ? Panel->RadioButtonOpen : Panel->RadioButtonClosed)[index]->click();
        // A click toggles the box, so it is clicked only when its state differs from the one
        // wanted; an unconditional click would clear a box already ticked.
        if (Panel->CheckBoxDurationEnabled[index]->Value() != !seconds.isEmpty())
            Panel->CheckBoxDurationEnabled[index]->click();
        if (!seconds.isEmpty())
            Panel->NumberFieldSeconds[index]->SetText(seconds);
        Panel->PulseSet[index]->click();
    }
    static nlohmann::json Command(const cloud::test::FakeGateway::Request& request)
    {
        // A missing key yields null here, because the non-const operator[] inserts it, so a wrong
        // body fails the comparison in the test; a body that is not JSON throws.
        return nlohmann::json::parse(request.Body)["Settings"][0]["RelayDurationSet"];
    }

    // Built anew with the fixture for each test, so the recorded requests start empty and can be
    // counted exactly.
    cloud::test::FakeGateway Gateway;
    std::shared_ptr<meters::NimboMeterV3> Meter;
    WindowMeterInfo* Window = nullptr;
    ContainerControlMeterInfoRelay* Panel = nullptr;
};

TEST_F(CloudGateway, RelaysAreSwitchedThroughTheGatewayWithoutAPassword)
{
    EXPECT_TRUE(Panel->RadioButtonClosed[0]->isChecked());
    EXPECT_TRUE(Panel->RadioButtonOpen[1]->isChecked());
    Gateway.Answer("/setMeter", 200, R"({"ok":true})");
    Meter->SetPassword(-1);  // none on record: still no prompt, the gateway needs none
    Dialogs().ExpectMessage(QStringLiteral("Relay 1 Changed Successfully"));  // no password prompt
    Set(0, true, QStringLiteral("30"));
    ASSERT_TRUE(WaitIdle());
    // The -1 set above has become 0 after the successful change.
    EXPECT_EQ(Meter->Password(), 0);
    EXPECT_TRUE(Meter->LatestMeterData->Output1On);

    Dialogs().ExpectMessage(QStringLiteral("Relay 2 Changed Successfully"));
    Set(1, false, {});
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Meter->LatestMeterData->Output2On);

    const auto requests = Gateway.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The key and the number are those given to Create in SetUp.
    EXPECT_EQ(requests[0].Target, "/setMeter?key=key-1&meter=300000042");
    EXPECT_EQ(Command(requests[0])["Relay"], "Relay_1");
    EXPECT_EQ(Command(requests[0])["Duration"], 30);
    EXPECT_EQ(Command(requests[0])["Status"], "Closed");
    EXPECT_EQ(Command(requests[1])["Relay"], "Relay_2");
    EXPECT_EQ(Command(requests[1])["Duration"], 0);
    EXPECT_EQ(Command(requests[1])["Status"], "Open");
}

TEST_F(CloudGateway, GatewayFailuresAndSilenceAreReported)
{
    // A refusal: the failure, and the state of the latest reading again.
    Gateway.Answer("/setMeter", 500, R"({"error":"busy"})");
    Dialogs().ExpectMessage(QStringLiteral("Unable To Change The Relay 2, Please Try Again"));
    Set(1, false, QStringLiteral("5"));
    ASSERT_TRUE(WaitIdle());
    // The click chose Closed; Open is checked again because Output2On is still true.
    EXPECT_TRUE(Panel->RadioButtonOpen[1]->isChecked());
    EXPECT_EQ(Meter->Password(), 0);

    // No answer within five seconds: the time-out message; the choice stays.
    Gateway.Answer("/setMeter", 200, R"({"ok":true})", 6500);
    Dialogs().ExpectMessage(QStringLiteral("Request timed out!"));
    Set(0, true, {});
    ASSERT_TRUE(WaitIdle());
    // Unlike after the refusal, the button stays on Open although Output1On is still false.
    EXPECT_TRUE(Panel->RadioButtonOpen[0]->isChecked());
    EXPECT_FALSE(Meter->LatestMeterData->Output1On);
}

TEST_F(CloudGateway, ATransferThatCannotStartKeepsThePasswordOnRecord)
{
    // A gateway host the HTTP client cannot form a URL with: its transfer error code is 3,
    // which on this road is no password refusal.
    protocol::CommandNimboV3::SetGatewayApiHost(QStringLiteral("bad host"));
    {
        // Establishes first that this host really gives code 3; otherwise the panel check below
        // could pass on some other failure. The spy must be connected before the call, or the
        // error could be missed.
        CloudGatewayCommand probe;
        QSignalSpy failed(&probe, &ui::meterinfo::NimboGatewayCommand::Error);
        probe.ChangeRelay(kNumber, QStringLiteral("key-1"), 1, true, 0);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return failed.size() == 1; }));
        ASSERT_EQ(failed[0][0].toLongLong(), 3);
    }
    Dialogs().ExpectMessage(QStringLiteral("Unable To Change The Relay 1, Please Try Again"));
    Set(0, true, {});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Meter->Password(), 0);
    EXPECT_TRUE(Panel->RadioButtonClosed[0]->isChecked());
    EXPECT_TRUE(Gateway.Requests().empty());
}

TEST_F(CloudGateway, TheRatesOfACloudMeterAreReadThroughTheGatewayAndNotWritten)
{
    Gateway.Answer("/readMeter", 200, R"([{"Meter":"300000042"}])");
    Window->ClickToolbarItem(QStringLiteral("ToolItemRates"));
    auto* rates = dynamic_cast<ui::meterinfo::ContainerControlMeterInfoRates*>(Window->ContainerControlMeterInfoRates1);
    ASSERT_TRUE(rates);
    // The click only starts the read, so the result is awaited first; an idle window alone would
    // not show that the data had arrived.
    ASSERT_TRUE(lumo::test::WaitUntil([this] { return Meter->LatestTimeOfUse != nullptr; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Meter->LatestTimeOfUse->MeterNumber, kNumber);
    const auto requests = Gateway.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/readMeter");
    // The read names its parameter "meters", where the relay command uses "meter". Searching for a
    // part leaves room for other parameters in the target.
    EXPECT_NE(requests[0].Target.find("key=key-1&meters=300000042"), std::string::npos) << requests[0].Target;
    // Shown (the v.3 model offers all four views), but the gateway takes no time-of-use writes.
    EXPECT_EQ(rates->ViewSwitcher->count(), 4);
    for (auto* button : {rates->ButtonSetSchedule, rates->ButtonSetSeasons, rates->ButtonSetHolidays,
                         rates->ButtonSetSchedules})
        EXPECT_FALSE(button->isEnabled());
}

// The gateway's transfer code 3 on the Rates read is a failed read, as on the Control panel: the
// password on record stays.
TEST_F(CloudGateway, ARatesReadThatCannotStartKeepsThePasswordOnRecord)
{
    protocol::CommandNimboV3::SetGatewayApiHost(QStringLiteral("bad host"));
    // A nonzero password makes a reset to 0 or -1 visible.
    Meter->SetPassword(2468);
    Dialogs().ExpectMessage(QStringLiteral("Unable To Read The Rates Data, Please Try Again"));
    // Counted before the click, so that the wait below ends on a new dialog and not on an earlier
    // one. A failed read leaves LatestTimeOfUse null, so there is no result to wait for instead.
    const qsizetype shown = Dialogs().Shown().size();
    Window->ClickToolbarItem(QStringLiteral("ToolItemRates"));
    ASSERT_TRUE(lumo::test::WaitUntil([shown] { return Dialogs().Shown().size() > shown; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Meter->Password(), 2468);
    EXPECT_FALSE(Meter->LatestTimeOfUse);
    EXPECT_TRUE(Gateway.Requests().empty());
}

}  // namespace
}  // namespace lumo::program
