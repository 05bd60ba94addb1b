// The Control panel switching a simulated v.4 meter's relays over a real TCP connection and a
// real pseudo-terminal. Each write is written here from the meter's frame layout and compared
// byte for byte with what the simulator received.
#include "SimulatedMeterFixture.h"

#include "meters/Meter.h"
#include "protocol/ProtocolFactory.h"
#include "protocol/ProtocolTestSupport.h"
#include "simulator/MeterSimulator.h"
#include "support/ChoiceRoads.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/WindowEnterPassword.h"
#include "ui/meterinfo/ContainerControlMeterInfoRelay.h"

#include <QRadioButton>
#include <QTimer>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;

constexpr qint64 kRelayMeter = 400012345;
constexpr qint64 kRelayPassword = 24680;

QByteArray RelayWrite(const char* reg, const char* value)
{
    return SimulatedMeterFixture::Write(reg, value);
}

class RelayPanel : public SimulatedMeterFixture {
protected:
    RelayPanel() : SimulatedMeterFixture(QStringLiteral("Pump"), kRelayMeter, kRelayPassword) {}
    void SetUp() override
    {
        SimulatedMeterFixture::SetUp();
        simulator::SimulatedReading values = Device->Values();
        values.Output[0] = true;
        values.Output[1] = false;
        Device->SetValues(values);
    }
    // The window on the Control panel, after its own read of the meter's latest data.
    ContainerControlMeterInfoRelay* Open(const std::shared_ptr<meters::Meter>& meter)
    {
        Window = WindowMeterInfo::Present(meter, WindowMeterInfo::Relay);
        EXPECT_TRUE(WaitIdle());
        Window->ClickToolbarItem(QStringLiteral("ToolItemRelay"));
        auto* panel = dynamic_cast<ContainerControlMeterInfoRelay*>(Window->ContainerControlMeterInfoRelay1);
        EXPECT_TRUE(panel);
        EXPECT_EQ(Window->CurrentPanel(), panel);
        return panel;
    }
    // Sets relay `index` (0 or 1) as the user does and presses Set.
    static void Choose(ContainerControlMeterInfoRelay* panel, int index, bool on, const QString& seconds, bool forTime)
    {
        (on ? panel->RadioButtonOpen : panel->RadioButtonClosed)[index]->click();
        if (panel->CheckBoxDurationEnabled[index]->Value() != forTime)
            panel->CheckBoxDurationEnabled[index]->click();
        if (forTime)
            panel->NumberFieldSeconds[index]->SetText(seconds);
        panel->PulseSet[index]->click();
    }
};

TEST_F(RelayPanel, RelaysAreSwitchedOverTcpAndSerialWithTheStoredPassword)
{
    for (const bool overTcp : {true, false}) {
        SCOPED_TRACE(overTcp ? "TCP" : "serial");
        simulator::SimulatedReading values = Device->Values();
        values.Output[0] = true;
        values.Output[1] = false;
        Device->SetValues(values);
        auto meter = Stored(overTcp, kRelayPassword);
        ContainerControlMeterInfoRelay* panel = Open(meter);
        // The state as the window's read found it.
        EXPECT_TRUE(panel->RadioButtonOpen[0]->isChecked());
        EXPECT_TRUE(panel->RadioButtonClosed[1]->isChecked());
        EXPECT_TRUE(panel->PulseSet[0]->isEnabled());

        // Relay 1 off for 10 seconds: no password prompt (one is on record).
        qsizetype mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Relay 1 Changed Successfully"));
        Choose(panel, 0, false, QStringLiteral("10"), true);
        EXPECT_TRUE(Window->UserInterface_IsUIProcessing());
        ASSERT_TRUE(WaitIdle());
        QList<QByteArray> frames = FramesSince(mark);
        EXPECT_TRUE(frames.contains(RelayWrite("0081", "00010")));
        EXPECT_FALSE(Device->Values().Output[0]);
        EXPECT_FALSE(meter->LatestMeterData->Output1On);
        EXPECT_EQ(meter->Status(), 0);

        // Relay 2 on with "For" unticked: the field's seconds stay behind and 0 goes out.
        panel->CheckBoxDurationEnabled[1]->click();
        panel->NumberFieldSeconds[1]->SetText(QStringLiteral("55"));
        panel->CheckBoxDurationEnabled[1]->click();
        EXPECT_FALSE(panel->NumberFieldSeconds[1]->isEnabled());
        mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Relay 2 Changed Successfully"));
        Choose(panel, 1, true, {}, false);
        ASSERT_TRUE(WaitIdle());
        frames = FramesSince(mark);
        EXPECT_TRUE(frames.contains(RelayWrite("0082", "10000")));
        EXPECT_EQ(panel->NumberFieldSeconds[1]->Text(), QStringLiteral("55"));
        EXPECT_TRUE(Device->Values().Output[1]);
        EXPECT_TRUE(meter->LatestMeterData->Output2On);
        // The display without a new reading shows the choice.
        panel->DisplayMeterInformation(meter);
        EXPECT_TRUE(panel->RadioButtonClosed[0]->isChecked());
        EXPECT_TRUE(panel->RadioButtonOpen[1]->isChecked());

        // The longest duration the field takes.
        mark = Simulator.ReceivedFrames().size();
        Dialogs().ExpectMessage(QStringLiteral("Relay 1 Changed Successfully"));
        Choose(panel, 0, true, QStringLiteral("99999"), true);
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(FramesSince(mark).contains(RelayWrite("0081", "19999")));
        Window->Cancel();
        CloseWindows();
    }
}

TEST_F(RelayPanel, SetNeedsOnOrOffAndADurationOfOneSecondOrMore)
{
    // Nothing read yet: neither On nor Off, so Set is disabled and never sends "Off".
    auto meter = Stored(true, kRelayPassword);
    Window = WindowMeterInfo::Create(meter);
    auto* panel = dynamic_cast<ContainerControlMeterInfoRelay*>(Window->ContainerControlMeterInfoRelay1);
    ASSERT_TRUE(panel);
    for (int index = 0; index < 2; ++index) {
        EXPECT_FALSE(panel->RadioButtonOpen[index]->isChecked());
        EXPECT_FALSE(panel->RadioButtonClosed[index]->isChecked());
        EXPECT_FALSE(panel->PulseSet[index]->isEnabled());
        EXPECT_FALSE(panel->NumberFieldSeconds[index]->isEnabled());
    }
    const qsizetype mark = Simulator.ReceivedFrames().size();
    panel->PulseSet[0]->click();
    panel->RadioButtonOpen[0]->click();
    EXPECT_TRUE(panel->PulseSet[0]->isEnabled());
    EXPECT_FALSE(panel->PulseSet[1]->isEnabled());

    // "For" ticked without a positive duration: the message, nothing sent.
    for (const QString& seconds : {QString(), QStringLiteral("0"), QStringLiteral("-5")}) {
        SCOPED_TRACE(seconds.toStdString());
        Dialogs().ExpectMessage(QStringLiteral("Please Enter A Duration 1 Second Or Longer."));
        Choose(panel, 0, true, seconds, true);
        EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    }
    EXPECT_TRUE(FramesSince(mark).isEmpty());
    delete Window;
}

// On and Off are chosen by every road a user has (a click, Space, an arrow key, a screen reader's
// "Toggle"): a choice where there was none enables Set, one button shows it, and Set sends it.
TEST_F(RelayPanel, OnAndOffAreChosenByEveryRoad)
{
    auto meter = Stored(true, kRelayPassword);
    {
        // Nothing read yet: neither is chosen.
        Window = WindowMeterInfo::Create(meter);
        auto* unread = dynamic_cast<ContainerControlMeterInfoRelay*>(Window->ContainerControlMeterInfoRelay1);
        ASSERT_TRUE(unread);
        const lumo::test::Road firstRoads[] = {lumo::test::Road::Mouse, lumo::test::Road::Toggle};
        for (int index = 0; index < 2; ++index) {
            SCOPED_TRACE(lumo::test::RoadName(firstRoads[index]));
            ASSERT_FALSE(unread->PulseSet[index]->isEnabled());
            lumo::test::ChooseBy(firstRoads[index], unread->RadioButtonClosed[index]);
            EXPECT_TRUE(unread->PulseSet[index]->isEnabled());
            EXPECT_FALSE(unread->RelayOn(index + 1));
            EXPECT_TRUE(unread->RadioButtonClosed[index]->isChecked());
        }
        delete Window;
    }

    ContainerControlMeterInfoRelay* panel = Open(meter);
    ASSERT_TRUE(panel->RelayOn(1));
    bool on = true;
    for (const lumo::test::Road road : lumo::test::kEveryRoad) {
        for (const bool next : {false, true}) {
            SCOPED_TRACE(std::string(lumo::test::RoadName(road)) + (next ? " to On" : " to Off"));
            // Off stands right of On.
            lumo::test::ChooseBy(road, (next ? panel->RadioButtonOpen : panel->RadioButtonClosed)[0],
                                 (on ? panel->RadioButtonOpen : panel->RadioButtonClosed)[0],
                                 next ? Qt::Key_Left : Qt::Key_Right);
            EXPECT_EQ(panel->RelayOn(1), next);
            EXPECT_NE(panel->RadioButtonOpen[0]->isChecked(), panel->RadioButtonClosed[0]->isChecked());
            EXPECT_TRUE(panel->PulseSet[0]->isEnabled());
            on = next;
        }
    }
    // The last choice, Off by a screen reader's "Toggle", is what Set sends.
    lumo::test::ChooseBy(lumo::test::Road::Toggle, panel->RadioButtonClosed[0]);
    ASSERT_FALSE(panel->RelayOn(1));
    const qsizetype mark = Simulator.ReceivedFrames().size();
    Dialogs().ExpectMessage(QStringLiteral("Relay 1 Changed Successfully"));
    panel->PulseSet[0]->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FramesSince(mark).contains(RelayWrite("0081", "00000")));
    EXPECT_FALSE(Device->Values().Output[0]);
    Window->Cancel();
}

TEST_F(RelayPanel, PasswordsAreAskedForAndAWrongStoredOneIsForgotten)
{
    auto meter = Stored(true, 11111);  // not the meter's
    ContainerControlMeterInfoRelay* panel = Open(meter);

    // The meter refuses the stored password: the message, and it is forgotten; the choice stays.
    Dialogs().ExpectMessage(QStringLiteral("Invalid Password, Please Try Again"));
    Choose(panel, 0, false, {}, false);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(meter->Password(), -1);
    EXPECT_TRUE(panel->RadioButtonClosed[0]->isChecked());
    EXPECT_TRUE(Device->Values().Output[0]);

    // The next Set asks; cancelling the prompt sends nothing.
    qsizetype mark = SettledMark();
    Dialogs().ExpectSheet(QStringLiteral("Enter Password"), [](QObject* dialog) {
        qobject_cast<controls::WindowEnterPassword*>(dialog)->reject();
    });
    panel->PulseSet[0]->click();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(FramesSince(mark).isEmpty());

    // The right password entered: it is checked, stored and used for the write.
    Dialogs().ExpectSheet(QStringLiteral("Enter Password"), [](QObject* dialog) {
        auto* prompt = qobject_cast<controls::WindowEnterPassword*>(dialog);
        prompt->TextFieldPassword->SetText(QString::number(kRelayPassword));
        prompt->OKCancelControl1->ActionButton->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return prompt->result() == QDialog::Accepted; }));
    });
    mark = Simulator.ReceivedFrames().size();
    Dialogs().ExpectMessage(QStringLiteral("Relay 1 Changed Successfully"));
    panel->PulseSet[0]->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(meter->Password(), kRelayPassword);
    EXPECT_TRUE(FramesSince(mark).contains(RelayWrite("0081", "00000")));
    EXPECT_FALSE(Device->Values().Output[0]);
    Window->Cancel();
}

TEST_F(RelayPanel, ARefusedWriteShowsTheFailureAndTheLastReadState)
{
    auto meter = Stored(false, kRelayPassword);
    ContainerControlMeterInfoRelay* panel = Open(meter);
    simulator::SimulatedFault refuse;
    refuse.Replies = 1;
    refuse.Nak = true;
    refuse.OnlyRequest = 'W';
    Device->SetFault(refuse);
    Dialogs().ExpectMessage(QStringLiteral("Unable To Change The Relay 2, Please Try Again"));
    Choose(panel, 1, true, QStringLiteral("5"), true);
    ASSERT_TRUE(WaitIdle());
    // Back to the state of the latest reading (Off); the password stays.
    EXPECT_TRUE(panel->RadioButtonClosed[1]->isChecked());
    EXPECT_FALSE(meter->LatestMeterData->Output2On);
    EXPECT_EQ(meter->Password(), kRelayPassword);
    EXPECT_EQ(meter->Status(), 0);
    Window->Cancel();
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
