// The Advanced page of the meter settings window against the meter simulator (TCP and a
// pseudo-terminal): its layout by meter model, the lists, each command's write frame compared
// byte for byte with what the simulated meter received, the number and password stored with the
// meter once the meter accepted them, the discovery through the wildcard address, a refused
// password, a silent meter and replies with a spoiled check byte.
#include "MeterCommandFixture.h"

#include "meters/Meter.h"
#include "platform/SecretStore.h"
#include "ui/controls/CrossPlatformControls.h"
#include "support/SavedMeters.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/WindowEnterPassword.h"
#include "ui/meterinfo/ContainerControlMeterInfoAdvanced.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "support/MainThreadPlans.h"

#include <QStackedWidget>
#include <QToolButton>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;
using simulator::SimulatedFault;
using simulator::SimulatedMeter;

class AdvancedPanel : public MeterCommandFixture {
protected:
    // A stored meter of the generation on the simulator's TCP port (or its pseudo-terminal) with a
    // latest reading (CT ratio 200, pulse output 800), the window on the Advanced page, reached
    // through its toolbar. `simulatedNumber` is the number the simulated meter answers to.
    ContainerControlMeterInfoAdvanced& Open(int generation, qint64 number, bool overTcp, qint64 password = 1357,
                                            qint64 simulatedNumber = 0, qint64 modelOfMeter = 0)
    {
        Simulated = Simulator.AddMeter({generation, 1, simulatedNumber ? simulatedNumber : number, 1357});
        const qint64 model = modelOfMeter ? modelOfMeter
                             : generation == 2 ? 1
                             : generation == 3 ? 11
                             : generation == 4 ? 12
                                               : 13;
        if (overTcp) {
            if (!TcpPort)
                TcpPort = Simulator.StartTcp();
            const quint16 port = TcpPort;
            Meter = generation == 2
                        ? std::shared_ptr<meters::Meter>(meters::RemoteMeterV2::Create(
                              QStringLiteral("Simulated"), number, model, QStringLiteral("127.0.0.1"), port, 60))
                        : meters::RemoteMeterV3::Create(QStringLiteral("Simulated"), number, model,
                                                        QStringLiteral("127.0.0.1"), port, 60);
        } else {
            Meter = meters::LocalMeterV3::Create(QStringLiteral("Simulated"), number, model,
                                                 Simulator.StartPseudoTerminal(), 60);
        }
        Meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, Meter));
        auto reading = std::make_shared<readings::MeterData>(Meter->PersistentObjectInterface_Id());
        reading->MeterNumber = number;
        reading->MeterDate = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::OffsetFromUTC, -5 * 3600);
        reading->CTRatio = 200;
        reading->PulseOutputRatio = 800;
        Meter->LatestMeterData = reading;
        Meter->SetPassword(password);
        Window = WindowMeterInfo::Present(Meter, WindowMeterInfo::Setup);
        EXPECT_TRUE(Idle(Window));
        Window->ClickToolbarItem(QStringLiteral("ToolItemAdvanced"));
        auto* panel = qobject_cast<ContainerControlMeterInfoAdvanced*>(Window->ContainerControlMeterInfoAdvanced1);
        EXPECT_TRUE(panel);
        EXPECT_EQ(Window->CurrentPanel(), panel);
        if (panel && LookRequested()) {
            HoldForALook(QStringLiteral("ToolItemAdvanced"), [panel] {
                if (qEnvironmentVariableIntValue("LUMO_SEE_PAGE") == 1)
                    panel->ViewSegment[1]->click();
            });
        }
        return *panel;
    }
    qint64 ReadingsUnder(qint64 number) const
    {
        const lumo::test::TestsOwnStatements own;
        return Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM MeterData WHERE MeterNumber = ?"), {number})
            ->IntegerValue(QStringLiteral("n"));
    }
    qint64 StoredNumber() const
    {
        return Database->SQLSelect(QStringLiteral("SELECT Number FROM Meter WHERE Id = ?"),
                                   {Meter->PersistentObjectInterface_Id()})
            ->IntegerValue(QStringLiteral("Number"));
    }
    static bool Writes(const QList<QByteArray>& frames)
    {
        return std::any_of(frames.begin(), frames.end(), [](const QByteArray& f) { return f.startsWith("\x01W1"); });
    }

    // The next reply to a start frame goes out with a spoiled check byte.
    void SpoilNextStartReply()
    {
        SimulatedFault spoiled;
        spoiled.Replies = 1;
        spoiled.OnlyRequest = 'A';
        spoiled.BadCheck = true;
        Simulated->SetFault(spoiled);
    }

    quint16 TcpPort = 0;
};

TEST_F(AdvancedPanel, GroupsAndHeightsFollowTheMeterModel)
{
    struct Case {
        int generation;
        bool ct, pulse, lcd;
        int pageTop, pageHeight, panelHeight, ctRows;
    };
    for (const Case& c : {Case{2, false, false, false, 14, 314, 342, 0}, Case{3, true, false, false, 14, 437, 465, 12},
                          Case{4, true, true, true, 50, 560, 624, 12}, Case{5, true, true, true, 50, 560, 624, 12}}) {
        SCOPED_TRACE(c.generation);
        ContainerControlMeterInfoAdvanced& panel = Open(c.generation, 100000000000 * c.generation + 1, true);
        EXPECT_EQ(panel.GroupBoxCTRatio->isVisibleTo(&panel), c.ct);
        EXPECT_EQ(panel.grpPulseOutputRatio->isVisibleTo(&panel), c.pulse);
        EXPECT_EQ(panel.LCDVisible(), c.lcd);
        EXPECT_EQ(panel.ViewSwitcher->y() >= 0, c.lcd);
        EXPECT_EQ(panel.PagePanel1->y(), c.pageTop);
        EXPECT_EQ(panel.PagePanel1->height(), c.pageHeight);
        EXPECT_EQ(panel.height(), c.panelHeight);
        EXPECT_EQ(panel.PopupMenuCTRatio->count(), c.ctRows);
        EXPECT_EQ(Window->ContentHeight(),
                  Window->Separator1->height() + c.panelHeight + Window->OKCancelControl1->height());
        // The reading's values: number, CT ratio row, the password in both fields.
        EXPECT_EQ(panel.MeterNumber(), quint64(100000000000 * c.generation + 1));
        EXPECT_EQ(panel.CTRatio(), c.ct ? 200 : 0);
        EXPECT_EQ(panel.NewPassword(), 1357);
        EXPECT_EQ(panel.NewPasswordConfirm(), 1357);
        EXPECT_EQ(panel.TextFieldNewPassword->echoMode(), QLineEdit::Password);
        CloseWindows();
    }
}

TEST_F(AdvancedPanel, ListsPagesAndTheSwitcher)
{
    ContainerControlMeterInfoAdvanced& panel = Open(4, 400000000002, true);
    // CT 200: 18 pulse rows, the reading's 800 chosen.
    EXPECT_EQ(panel.PopupMenuCTRatio->itemText(0), QStringLiteral("100A : 26.6mA"));
    EXPECT_EQ(panel.popPulseOutputRatio->count(), 18);
    EXPECT_EQ(panel.popPulseOutputRatio->currentText(), QStringLiteral("800 imp/kWh"));
    // The nearest value after a change of CT ratio; a tie goes to the larger value.
    struct Case {
        qint64 ct, before, chosen;
        int rows;
        const char* text;
    };
    for (const Case& c : {Case{400, 800, 400, 15, "400 imp/kWh"}, Case{100, 60, 64, 21, "64 imp/kWh"},
                          Case{100, 90, 100, 21, "100 imp/kWh"}, Case{1500, 64, 80, 13, "80 imp/3 kWh"},
                          Case{600, 100, 100, 18, "100 imp/3 kWh"}}) {
        SCOPED_TRACE(c.ct);
        panel.popPulseOutputRatio->AddValueWithRowTag(QStringLiteral("reference"), c.before);
        panel.popPulseOutputRatio->setCurrentIndex(panel.popPulseOutputRatio->count() - 1);
        Meter->LatestMeterData->CTRatio = c.ct;
        panel.PopulatePulseOutputRatios();
        EXPECT_EQ(panel.popPulseOutputRatio->count(), c.rows);
        EXPECT_EQ(panel.PulseOutputRatio(), c.chosen);
        EXPECT_EQ(panel.popPulseOutputRatio->currentText(), QLatin1String(c.text));
    }
    // A CT ratio without pulse values: the placeholder, and Set has nothing to send.
    Meter->LatestMeterData->CTRatio = 250;
    panel.PopulatePulseOutputRatios();
    ASSERT_EQ(panel.popPulseOutputRatio->count(), 1);
    EXPECT_EQ(panel.popPulseOutputRatio->itemText(0), QStringLiteral("No Values Currently Defined"));
    EXPECT_FALSE(panel.ButtonSetCTRatio1->isEnabled());
    panel.SetCTRatio(250);
    EXPECT_EQ(panel.PopupMenuCTRatio->currentIndex(), -1);
    EXPECT_EQ(panel.CTRatio(), 0);
    EXPECT_FALSE(panel.ButtonSetCTRatio->isEnabled());

    // The switcher names the page in view both ways.
    panel.ViewSegment[1]->click();
    EXPECT_EQ(panel.PagePanel1->currentIndex(), 1);
    EXPECT_TRUE(panel.ViewSegment[1]->isChecked());
    panel.ViewSegment[0]->click();
    EXPECT_EQ(panel.PagePanel1->currentIndex(), 0);
    panel.ViewSegment[1]->click();
    panel.SetLCDVisible(false);  // withdrawn while shown
    EXPECT_EQ(panel.PagePanel1->currentIndex(), 0);
    EXPECT_TRUE(panel.ViewSegment[0]->isChecked());
    EXPECT_EQ(panel.PagePanel1->y(), 14);
    EXPECT_EQ(panel.height(), 14 + panel.PanelHeight() + 14);
    EXPECT_EQ(ContainerControlMeterInfoAdvanced::CaptionGeneral(QStringLiteral("de")), QStringLiteral("General"));
    EXPECT_EQ(ContainerControlMeterInfoAdvanced::CaptionLCD(), QStringLiteral("LCD Values"));
}

TEST_F(AdvancedPanel, ANewNumberIsValidatedWrittenAndStoredWithTheMeterAtOnce)
{
    const qint64 number = 400000000003;
    ContainerControlMeterInfoAdvanced& panel = Open(4, number, true);
    StoreReadings(Meter, 3);
    // The field's validation.
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {Case{"", false}, Case{"0", false}, Case{"-5", false}, Case{"2147483648", false},
                          Case{"400000000003", false}, Case{"1", true}, Case{"2147483647", true}}) {
        SCOPED_TRACE(c.text);
        panel.TextFieldMeterNumber->SetText(QLatin1String(c.text));
        EXPECT_EQ(panel.ButtonSetMeterNumber->isEnabled(), c.valid);
        EXPECT_EQ(panel.TextFieldMeterNumber->toolTip().isEmpty(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(panel.TextFieldMeterNumber->toolTip(),
                      QStringLiteral("Valid meter numbers are between 1 and 2147483647"));
        }
    }
    panel.TextFieldMeterNumber->SetText(QStringLiteral("1234"));
    Press(panel.ButtonSetMeterNumber, QStringLiteral("Meter Number Changed Successfully"));
    ExpectWrite(4, number, "0010", "000000001234");
    EXPECT_EQ(Simulated->Settings().Number, 1234);
    // Kept with the meter at once: the live meter, its row, its readings, its pause, the Setup page.
    EXPECT_EQ(Meter->Number(), 1234);
    EXPECT_EQ(Meter->LatestMeterData->MeterNumber, 1234);
    EXPECT_EQ(StoredNumber(), 1234);
    EXPECT_EQ(ReadingsUnder(1234), 3);
    EXPECT_EQ(ReadingsUnder(number), 0);
    EXPECT_TRUE(Manager->IsMeterPaused(1234));
    EXPECT_FALSE(Manager->IsMeterPaused(number));
    EXPECT_EQ(Window->MeterNumber(), 1234);
    // Cancel afterwards leaves the program reading the meter under its new number.
    Window->Cancel();
    EXPECT_FALSE(Manager->IsMeterPaused(1234));
    EXPECT_EQ(Manager->ReturnMeterByMeterNumber(1234), Meter);
}

TEST_F(AdvancedPanel, ANumberAnotherStoredMeterHasIsRefusedBeforeAnythingIsSent)
{
    const qint64 number = 400000000005;
    ContainerControlMeterInfoAdvanced& panel = Open(4, number, true);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(
        *Manager, meters::RemoteMeterV3::Create(QStringLiteral("Barn"), 1234, 12, QStringLiteral("127.0.0.1"),
                                                TcpPort, 60)));
    panel.TextFieldMeterNumber->SetText(QStringLiteral("1234"));
    ASSERT_TRUE(panel.ButtonSetMeterNumber->isEnabled());
    Mark = Simulator.ReceivedFrames().size();
    Dialogs().ExpectMessage(QStringLiteral("Meter number already in use"));
    panel.ButtonSetMeterNumber->click();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return !Frames().isEmpty(); }, 300)) << "nothing reaches the meter";
    EXPECT_EQ(Simulated->Settings().Number, number);
    EXPECT_EQ(Meter->Number(), number);
    EXPECT_EQ(StoredNumber(), number);
}

// The meter's own number is no other meter's: Set sends it again, with another stored meter in
// the list.
TEST_F(AdvancedPanel, TheMetersOwnNumberIsSentAgain)
{
    const qint64 number = 1234567;
    ContainerControlMeterInfoAdvanced& panel = Open(4, number, true);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(
        *Manager, meters::RemoteMeterV3::Create(QStringLiteral("Barn"), 7654321, 12,
                                                QStringLiteral("127.0.0.1"), TcpPort, 60)));
    panel.TextFieldMeterNumber->SetText(QStringLiteral("1234567"));
    ASSERT_TRUE(panel.ButtonSetMeterNumber->isEnabled());
    Press(panel.ButtonSetMeterNumber, QStringLiteral("Meter Number Changed Successfully"));
    ExpectWrite(4, number, "0010", "000001234567");
    EXPECT_EQ(Simulated->Settings().Number, number);
    EXPECT_EQ(Meter->Number(), number);
    EXPECT_EQ(StoredNumber(), number);
}

TEST_F(AdvancedPanel, AFailedNumberChangePutsTheReadingsNumberBack)
{
    const qint64 number = 400000000004;
    ContainerControlMeterInfoAdvanced& panel = Open(4, number, false);
    const qint64 shown = Window->MeterNumber();
    // The reply to the start frame with a spoiled check byte.
    SpoilNextStartReply();
    panel.TextFieldMeterNumber->SetText(QStringLiteral("77"));
    Press(panel.ButtonSetMeterNumber, QStringLiteral("Unable To Change The Meter Number, Please Try Again"));
    EXPECT_FALSE(Writes(Frames()));
    EXPECT_EQ(panel.MeterNumber(), quint64(number));
    EXPECT_EQ(Window->MeterNumber(), shown);
    EXPECT_EQ(Meter->Number(), number);
    EXPECT_EQ(StoredNumber(), number);
    EXPECT_EQ(Meter->Status(), 0);
}

TEST_F(AdvancedPanel, DiscoveryReadsThroughTheWildcardAndLeavesTheMeterItsNumber)
{
    const qint64 number = 400000000005;
    const qint64 onTheLine = 1500000005;
    ContainerControlMeterInfoAdvanced& panel = Open(4, number, true, -1, onTheLine);
    // Discovery asks for no password.
    Press(panel.ButtonDiscoverMeterNumber, QStringLiteral("Meter Number (1500000005) discovered successfully"));
    ASSERT_FALSE(Frames().isEmpty());
    EXPECT_EQ(Frames().first(), StartFrame(4, ContainerControlMeterInfoAdvanced::WildcardMeterNumber));
    EXPECT_EQ(Meter->Number(), number);
    EXPECT_EQ(Meter->Password(), -1);
    EXPECT_EQ(panel.MeterNumber(), quint64(onTheLine));
    EXPECT_TRUE(panel.ButtonSetMeterNumber->isEnabled());
    EXPECT_EQ(Window->MeterNumber(), onTheLine);  // the Setup page follows
    EXPECT_TRUE(Manager->IsMeterPaused(number));

    // A reply with a spoiled check byte: the failure text, the field and the meter as they were.
    SpoilNextStartReply();
    panel.TextFieldMeterNumber->SetText(QStringLiteral("42"));
    Press(panel.ButtonDiscoverMeterNumber, QStringLiteral("Unable To Discover The Meter Number, Please Try Again"));
    EXPECT_EQ(panel.MeterNumber(), 42u);
    EXPECT_EQ(Meter->Number(), number);
    EXPECT_EQ(Meter->Status(), 0);
}

TEST_F(AdvancedPanel, ThePasswordChangeNeedsTwoEqualFilledFieldsAndIsKeptInTheSecretStore)
{
    const qint64 number = 500000000006;
    ContainerControlMeterInfoAdvanced& panel = Open(5, number, false);
    // Empty or negative fields: Set is disabled and a press sends nothing.
    for (const auto& [first, second] : {std::pair{"", ""}, std::pair{"2468", ""}, std::pair{"-5", "-5"}}) {
        panel.TextFieldNewPassword->SetText(QLatin1String(first));
        panel.TextFieldNewPasswordConfirm->SetText(QLatin1String(second));
        EXPECT_FALSE(panel.ButtonSetMeterPassword->isEnabled()) << first << "/" << second;
    }
    Mark = Simulator.ReceivedFrames().size();
    panel.ButtonSetMeterPassword->click();
    EXPECT_TRUE(Frames().isEmpty());

    panel.TextFieldNewPassword->SetText(QStringLiteral("2468"));
    panel.TextFieldNewPasswordConfirm->SetText(QStringLiteral("2469"));
    Dialogs().ExpectMessage(QStringLiteral("Passwords do not match"));
    panel.ButtonSetMeterPassword->click();
    Dialogs().VerifyAllUsed();

    // Cancelled at the confirmation: nothing sent.
    panel.TextFieldNewPasswordConfirm->SetText(QStringLiteral("002468"));  // equal as numbers
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter password?"),
                            platform::DialogResult::Cancel);
    panel.ButtonSetMeterPassword->click();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(Frames().isEmpty());

    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter password?"));
    Press(panel.ButtonSetMeterPassword, QStringLiteral("Password Changed Successfully"));
    ExpectWrite(5, number, "0020", "00002468");
    EXPECT_EQ(Meter->Password(), 2468);
    EXPECT_EQ(platform::Secrets().Read(meters::Meter::SecretKey(QStringLiteral("Password"),
                                                                Meter->PersistentObjectInterface_Id())),
              QStringLiteral("2468"));
    // The next command uses the new password without asking.
    panel.SetCTRatio(400);
    Press(panel.ButtonSetCTRatio, QStringLiteral("CT Ratio Changed Successfully"));
    ExpectWrite(5, number, "00D0", "0400", 2468);
    EXPECT_EQ(Meter->LatestMeterData->CTRatio, 400);
    EXPECT_EQ(panel.PulseOutputRatio(), 400);  // rebuilt for CT 400, nearest to 800
}

TEST_F(AdvancedPanel, ASilentMeterEmptiesThePasswordFields)
{
    ContainerControlMeterInfoAdvanced& panel = Open(4, 400000000007, false);
    SimulatedFault silent;
    silent.Replies = 1;
    silent.OnlyRequest = 'W';
    silent.Silent = true;
    Simulated->SetFault(silent);
    panel.TextFieldNewPassword->SetText(QStringLiteral("11"));
    panel.TextFieldNewPasswordConfirm->SetText(QStringLiteral("11"));
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter password?"));
    Press(panel.ButtonSetMeterPassword, QStringLiteral("Unable To Change The Password, Please Try Again"));
    EXPECT_TRUE(panel.TextFieldNewPassword->Text().isEmpty());
    EXPECT_TRUE(panel.TextFieldNewPasswordConfirm->Text().isEmpty());
    EXPECT_FALSE(panel.ButtonSetMeterPassword->isEnabled());
    EXPECT_EQ(Meter->Password(), 1357);
    EXPECT_EQ(Simulated->Settings().Password, 1357);
}

TEST_F(AdvancedPanel, RatiosAndARefusedPassword)
{
    const qint64 number = 400000000008;
    ContainerControlMeterInfoAdvanced& panel = Open(4, number, true, 9999);
    panel.SetCTRatio(1000);
    Press(panel.ButtonSetCTRatio, QStringLiteral("Invalid Password, Please Try Again"));
    EXPECT_EQ(Meter->Password(), -1);
    EXPECT_EQ(panel.CTRatio(), 1000);  // the choice is kept
    EXPECT_FALSE(Writes(Frames()));

    // The next command asks; the prompt cancelled sends nothing.
    Dialogs().ExpectSheet(QStringLiteral("Enter Password"), [](QObject* dialog) {
        auto* prompt = qobject_cast<controls::WindowEnterPassword*>(dialog);
        ASSERT_TRUE(prompt);
        prompt->OKCancelControl1->CancelButton->click();
    });
    Mark = Simulator.ReceivedFrames().size();
    panel.ButtonSetCTRatio1->click();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_TRUE(Frames().isEmpty());

    Meter->SetPassword(1357);
    panel.SetPulseOutputRatio(100);
    Press(panel.ButtonSetCTRatio1, QStringLiteral("Pulse Output Ratio Changed Successfully"));
    ExpectWrite(4, number, "00D4", "0100");
    EXPECT_EQ(Meter->LatestMeterData->PulseOutputRatio, 100);
    EXPECT_EQ(Simulated->Values().PulseOutputRatio, 100);

    // A spoiled check byte on the start reply: the failure text, the reading's ratio back.
    SpoilNextStartReply();
    panel.SetPulseOutputRatio(16);
    Press(panel.ButtonSetCTRatio1, QStringLiteral("Unable To Change The Pulse Output Ratio, Please Try Again"));
    EXPECT_EQ(panel.PulseOutputRatio(), 100);
    EXPECT_FALSE(Writes(Frames()));
}

// The M8 (model 8, a v.2 meter) takes 5 A transformers: its list offers "5A : 5A" (stored as 0)
// and each primary current as 60000 divided by the current.
TEST_F(AdvancedPanel, TheModelEightCtRatioTable)
{
    ContainerControlMeterInfoAdvanced& panel = Open(2, 200000000008, true, 1357, 0, 8);
    EXPECT_TRUE(panel.GroupBoxCTRatio->isVisibleTo(&panel));
    struct Row {
        const char* text;
        qint64 tag;
    };
    const Row rows[] = {{"5A : 5A", 0},       {"100A : 5A", 600},  {"200A : 5A", 300},  {"400A : 5A", 150},
                        {"600A : 5A", 100},   {"800A : 5A", 75},   {"1000A : 5A", 60},  {"1200A : 5A", 50},
                        {"1500A : 5A", 40},   {"2000A : 5A", 30},  {"3000A : 5A", 20},  {"4000A : 5A", 15},
                        {"5000A : 5A", 12}};
    ASSERT_EQ(panel.PopupMenuCTRatio->count(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        EXPECT_EQ(panel.PopupMenuCTRatio->itemText(i), QString::fromLatin1(rows[i].text)) << i;
        panel.PopupMenuCTRatio->setCurrentIndex(i);
        EXPECT_EQ(panel.CTRatio(), rows[i].tag) << rows[i].text;
    }
    // The reading's ratio picks its row; the meter's 200 is no row of this list.
    EXPECT_EQ(Meter->LatestMeterData->CTRatio, 200);
    for (const Row& row : {rows[3], rows[0], rows[12]}) {
        panel.SetCTRatio(row.tag);
        EXPECT_EQ(panel.PopupMenuCTRatio->currentText(), QString::fromLatin1(row.text));
    }
    panel.SetCTRatio(200);
    EXPECT_EQ(panel.PopupMenuCTRatio->currentIndex(), -1);
}

TEST_F(AdvancedPanel, LcdItemsAreCountedAndWrittenInOrder)
{
    const qint64 number = 400000000009;
    ContainerControlMeterInfoAdvanced& panel = Open(4, number, true);
    panel.ViewSegment[1]->click();
    EXPECT_EQ(panel.chkLcdKey[12]->text(), QString::fromUtf8("13. Cos\u0398 L1 (Power Factor)"));
    EXPECT_EQ(panel.chkLcdKey[21]->x(), 306);

    // Select All ticks all; too many is refused with the count's own text.
    panel.btnSelectAll->click();
    EXPECT_EQ(panel.LcdDisplayKeys().size(), 42u);
    EXPECT_EQ(panel.btnSelectAll->text(), QStringLiteral("Unselect All"));
    Mark = Simulator.ReceivedFrames().size();
    Dialogs().ExpectMessage(QStringLiteral("Warning, Too Many Values Selected.  Please Uncheck Two Values"));
    panel.btnSetLcdDisplay->click();
    panel.chkLcdKey[5]->SetValue(false);
    Dialogs().ExpectMessage(QStringLiteral("Warning, Too Many Values Selected.  Please Uncheck One Value"));
    panel.btnSetLcdDisplay->click();
    Dialogs().VerifyAllUsed();
    EXPECT_TRUE(Frames().isEmpty());
    panel.btnSelectAll->click();
    EXPECT_TRUE(panel.LcdDisplayKeys().empty());
    EXPECT_EQ(panel.btnSelectAll->text(), QStringLiteral("Select All"));

    for (const int index : {41, 0, 1})
        panel.chkLcdKey[index]->SetValue(true);
    Press(panel.btnSetLcdDisplay, QStringLiteral("LCD Display Changed Successfully"));
    ExpectWrite(4, number, "00D2", "010242" + QByteArray(74, '0'));
    EXPECT_EQ(Simulated->Register("D2"), "010242" + QByteArray(74, '0'));
    EXPECT_TRUE(panel.chkLcdKey[41]->Value());  // the ticks stay
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
