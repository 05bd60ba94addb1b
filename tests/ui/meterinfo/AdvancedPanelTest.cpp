// The Advanced page of the meter settings window against the meter simulator (TCP and a
// pseudo-terminal): its layout by meter model, the lists, each command's write frame compared
// byte for byte with what the simulated meter received, the number and password stored with the
// meter once the meter accepted them, the discovery through the wildcard address, a refused
// password, a silent meter and replies with a spoiled check byte.
#include "MeterCommandFixture.h"

#include "core/tasks/WorkCarrier.h"
#include "meters/Meter.h"
#include "meters/MeterNumberingRules.h"
#include "platform/SecretStore.h"
#include "platform/TerminationSignals.h"
#include "protocol/CommunicationProtocol.h"
#include "protocol/TimeoutTimer.h"
#include "support/ChoiceRoads.h"
#include "support/DatabaseInAShell.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/SqlFiles.h"
#include "support/StatementSteps.h"
#include "ui/controls/ActivityListbox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/ProgressSheet.h"
#include "ui/controls/WindowEnterPassword.h"
#include "ui/meterinfo/ContainerControlMeterInfoAdvanced.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/ContainerControlMeterInfoWaitForCommandToFinish.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QToolButton>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>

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

    // The switcher names the page in view both ways, its segment chosen by any road.
    for (const lumo::test::Road road : lumo::test::kEveryRoad) {
        SCOPED_TRACE(lumo::test::RoadName(road));
        lumo::test::ChooseBy(road, panel.ViewSegment[1], panel.ViewSegment[0], Qt::Key_Right);
        EXPECT_EQ(panel.PagePanel1->currentIndex(), 1);
        EXPECT_TRUE(panel.ViewSegment[1]->isChecked());
        lumo::test::ChooseBy(road, panel.ViewSegment[0], panel.ViewSegment[1], Qt::Key_Left);
        EXPECT_EQ(panel.PagePanel1->currentIndex(), 0);
        EXPECT_FALSE(panel.ViewSegment[1]->isChecked());
    }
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
    // The question names the factory password in the one form the Enter Password sheet uses.
    const QString factory = QStringLiteral("The factory default password of Vantrel meters is 0.");
    ASSERT_FALSE(Dialogs().Shown().isEmpty());
    EXPECT_TRUE(Dialogs().Shown().last().contains(factory + QLatin1Char(' '))) << Dialogs().Shown().last().toStdString();
    EXPECT_TRUE(controls::WindowEnterPassword::MessagePasswordRequired().endsWith(factory));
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

// The child process's end, as the parent asks it.
constexpr const char* kChildRole = "LUMO_NUMBER_MOVE_CHILD";

// Advanced > Set meter number once the meter has taken the number: the move of its record to the
// new number is held under way (its statement), and whatever comes then, the row, the readings,
// the trigger and the chart settings end under the number the meter answers to, and the meter is
// read under it.
class AdvancedNumberMove : public AdvancedPanel {
protected:
    // The meter's number before and after; a child takes them from its parent.
    qint64 kOld = qEnvironmentVariableIsSet("LUMO_NUMBER_MOVE_OLD")
                      ? qEnvironmentVariable("LUMO_NUMBER_MOVE_OLD").toLongLong()
                      : 400000000007;
    qint64 kNew = qEnvironmentVariableIsSet("LUMO_NUMBER_MOVE_NEW")
                      ? qEnvironmentVariable("LUMO_NUMBER_MOVE_NEW").toLongLong()
                      : 4321;
    QString Told() const
    {
        return QStringLiteral("The meter \"Simulated\" now has the meter number %1.").arg(kNew);
    }

    void TearDown() override
    {
        mRelease = true;
        mHold.reset();
        AdvancedPanel::TearDown();
    }
    // The meter's report, under kOld.
    void StoreReport()
    {
        lumo::test::AsTestsOwn([&] {
            Database->SQLExecute(
                QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, "
                               "Destination) VALUES ('KilowattHour', 'Daily', ?, 0, '')"),
                {kOld});
        });
    }
    qint64 ReportsUnder(qint64 number) const
    {
        return Count(QStringLiteral("SELECT COUNT(*) FROM Reports WHERE MeterNumber = ?"), number);
    }
    // The meter's three readings, its trigger and its chart settings, under kOld.
    void StoreRecord()
    {
        StoreReadings(Meter, 3);
        lumo::test::AsTestsOwn([&] {
            Database->SQLExecute(
                QStringLiteral("UPDATE Meter SET ChartSettings = '{\"Span\":7}' WHERE Id = ?"),
                {Meter->PersistentObjectInterface_Id()});
            Database->SQLExecute(
                QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, "
                               "MeterNumber) VALUES ('Peak', 1, 1, 0, ?)"),
                {kOld});
        });
    }
    // The meter on the simulator's TCP port with three readings, a trigger and chart settings of
    // its own, the window on its Advanced page.
    ContainerControlMeterInfoAdvanced& Arrange()
    {
        ContainerControlMeterInfoAdvanced& panel = Open(4, kOld, true);
        StoreRecord();
        return panel;
    }
    // Set with the new number typed: returns once the move's statement is held under way (the
    // meter has answered, and the move is noted as owed).
    controls::ProgressSheet* SetUnderHeldMove(ContainerControlMeterInfoAdvanced& panel)
    {
        mHeld = false;
        mRelease = false;
        mHold.emplace(Database->DatabaseFile(), [this](const QByteArray& statement) {
            if (!statement.startsWith("UPDATE Meter SET"))
                return;
            mHeld = true;
            while (!mRelease)
                QThread::msleep(1);
        });
        panel.TextFieldMeterNumber->SetText(QString::number(kNew));
        panel.ButtonSetMeterNumber->click();
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return mHeld.load(); }));
        return Window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress"));
    }
    // Set with the new number typed, and the box that contains `expected` waited for; `told`, where
    // given, what it said.
    void SetAndWaitForTheBox(ContainerControlMeterInfoAdvanced& panel, const QString& expected,
                             QString* told = nullptr)
    {
        Dialogs().ExpectMessage(expected);
        const qsizetype shown = Dialogs().Shown().size();
        panel.TextFieldMeterNumber->SetText(QString::number(kNew));
        panel.ButtonSetMeterNumber->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > shown; }));
        if (told)
            *told = Dialogs().Shown().last();
        Dialogs().VerifyAllUsed();
    }
    // The next start, its box that the meter has its new number waited for; `told`, where given,
    // what it said.
    void StartAgainAndWaitForTheBox(std::shared_ptr<meters::MeterManager>& next, QString* told = nullptr)
    {
        Dialogs().ExpectMessage(Told());
        const qsizetype before = Dialogs().Shown().size();
        next = StartAgain();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > before; }));
        if (told)
            *told = Dialogs().Shown().last();
        Dialogs().VerifyAllUsed();
    }
    // The frame that writes a number has reached the simulated meter since `mark`.
    bool WriteFrameSince(qsizetype mark) const
    {
        const QList<QByteArray> frames = Simulator.ReceivedFrames().mid(mark);
        return std::any_of(frames.cbegin(), frames.cend(),
                           [](const QByteArray& frame) { return frame.contains(QByteArray("W1\x02", 3)); });
    }
    qint64 Count(const QString& sql, qint64 number) const
    {
        return lumo::test::AsTestsOwn(
            [&] { return Database->SQLSelect(sql, {number})->FieldAt(1).toLongLong(); });
    }
    // Lets the held move go on: its sheet goes, the user is told it succeeded, and the record is
    // under the new number.
    void ReleaseTheMoveAndExpectItsEnd()
    {
        Dialogs().ExpectMessage(QStringLiteral("Meter Number Changed Successfully"));
        const qsizetype shown = Dialogs().Shown().size();
        mRelease = true;
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] { return !Window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress")); }));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > shown; }));
        Dialogs().VerifyAllUsed();
        ExpectRecordUnder(kNew, kOld);
    }
    // The row, the readings, the trigger and the chart settings all under `number`, none under
    // the other.
    void ExpectRecordUnder(qint64 number, qint64 other, qint64 readings = 3) const
    {
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Number = ? AND ChartSettings = "
                                       "'{\"Span\":7}'"),
                        number),
                  1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Number = ?"), other), 0);
        EXPECT_EQ(ReadingsUnder(number), readings);
        EXPECT_EQ(ReadingsUnder(other), 0);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers WHERE MeterNumber = ?"), number),
                  1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers WHERE MeterNumber = ?"), other), 0);
    }
    // The manager's next round reads the meter under `number`: its start frame reaches the
    // simulated meter, and the reading is stored under that number.
    void ExpectReadUnder(meters::MeterManager& manager, qint64 number, qint64 readingsBefore)
    {
        const auto meter = manager.ReturnMeterByMeterNumber(number);
        ASSERT_TRUE(meter);
        EXPECT_FALSE(manager.IsMeterPaused(number));
        meter->SetTimerInterval(60); // due again at once
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->BasedOnTimerIntervalIsReadyToRead; }));
        protocol::test::WaitUntilConversationsEnded(Simulator);
        Mark = Simulator.ReceivedFrames().size();
        manager.Handler_Timer_Action();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !manager.IsJobInProgress(); }));
        EXPECT_EQ(Frames().value(0), StartFrame(4, number));
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return ReadingsUnder(number) > readingsBefore; }));
    }
    // The next start: a new meter manager over the same file.
    std::shared_ptr<meters::MeterManager> StartAgain()
    {
        MeterInfoServices::InstallMeterManager({});
        Manager.reset();
        Manager = std::make_shared<meters::MeterManager>(Store);
        MeterInfoServices::InstallMeterManager(Manager);
        return Manager;
    }

    // A child's meter in the parent's database file (LUMO_NUMBER_MOVE_FILE), on the parent's
    // simulated meter (LUMO_NUMBER_MOVE_PORT), with three readings, a trigger and chart settings,
    // the window on its Advanced page; null where that failed.
    ContainerControlMeterInfoAdvanced* ArrangeInParentsFile()
    {
        CloseDatabase();
        OpenDatabase(qEnvironmentVariable("LUMO_NUMBER_MOVE_FILE"));
        TcpPort = quint16(qEnvironmentVariableIntValue("LUMO_NUMBER_MOVE_PORT"));
        Simulated = nullptr;
        Meter = meters::RemoteMeterV3::Create(QStringLiteral("Simulated"), kOld, 12,
                                              QStringLiteral("127.0.0.1"), TcpPort, 60);
        Meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        if (!lumo::test::SaveMeterAndWait(*Manager, Meter))
            return nullptr;
        auto reading = std::make_shared<readings::MeterData>(Meter->PersistentObjectInterface_Id());
        reading->MeterNumber = kOld;
        Meter->LatestMeterData = reading;
        Meter->SetPassword(1357);
        StoreRecord();
        Window = WindowMeterInfo::Present(Meter, WindowMeterInfo::Setup);
        if (!Idle(Window))
            return nullptr;
        Window->ClickToolbarItem(QStringLiteral("ToolItemAdvanced"));
        return qobject_cast<ContainerControlMeterInfoAdvanced*>(Window->ContainerControlMeterInfoAdvanced1);
    }

    // The same for a child that a termination signal ends through the program's quit path:
    // `ending` is set once the signal has come.
    void ArrangeChildEndedByTermination(platform::TerminationSignals& termination, std::atomic<bool>& ending,
                                        ContainerControlMeterInfoAdvanced*& panel)
    {
        ASSERT_TRUE(termination.IsActive());
        QObject::connect(&termination, &platform::TerminationSignals::Requested, &termination,
                         [&ending] { ending = true; });
        panel = ArrangeInParentsFile();
        ASSERT_TRUE(panel);
    }
    // The numbers of a round that ends the child by `signal`, each of its own (the simulated meter
    // of the round before answers to its new one), and the round's database file.
    QString BeginRound(int signal, qint64 oldBase, qint64 newBase, const char* fileStem)
    {
        kOld = oldBase + signal;
        kNew = newBase + signal;
        return QDir::homePath() + QStringLiteral("/%1 %2.db").arg(QLatin1String(fileStem)).arg(signal);
    }

    // A child process of this test program in the role `role`, on the database file `file` (made
    // here, so that the child finds it whole), the simulated meter's port and this test's numbers.
    void PrepareChild(QProcess& child, const QString& file, const char* role)
    {
        CloseDatabase();
        OpenDatabase(file);
        CloseDatabase();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildRole), QString::fromLatin1(role));
        environment.insert(QStringLiteral("LUMO_NUMBER_MOVE_FILE"), file);
        environment.insert(QStringLiteral("LUMO_NUMBER_MOVE_PORT"), QString::number(TcpPort));
        environment.insert(QStringLiteral("LUMO_NUMBER_MOVE_OLD"), QString::number(kOld));
        environment.insert(QStringLiteral("LUMO_NUMBER_MOVE_NEW"), QString::number(kNew));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
    }
    // A child's end once a termination signal has come (`ending`): the program's quit, the long
    // works stopped, then what the window still has open.
    void QuitOnceTerminated(const std::atomic<bool>& ending)
    {
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ending.load(); }, 110000));
        EXPECT_TRUE(core::WorkCarrier::StopAll(core::WorkCarrier::kQuitWaitMilliseconds));
        ASSERT_TRUE(lumo::test::WaitUntil([&] {
            return !Window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress"));
        }));
        CloseWindows();
        mHold.reset();
    }
    // The next start, on the file `file` a child left: the user is told that the meter now has
    // kNew, the record is under it and owes nothing, and the meter is read under it.
    void ExpectMovedAtTheNextStart(const QString& file)
    {
        Dialogs().ExpectMessage(Told());
        const qsizetype shown = Dialogs().Shown().size();
        OpenDatabase(file);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > shown; },
                                          lumo::test::kHangGuardMs));
        Dialogs().VerifyAllUsed();
        ExpectRecordUnder(kNew, kOld);
        EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
        ExpectReadUnder(*Manager, kNew, 3);
    }
    // Starts the child test `childTest` in the role `role` on the file `file`, with a simulated
    // meter of this round's number kOld on the simulator's TCP port.
    void StartChild(QProcess& child, const QString& file, const char* role, const char* childTest)
    {
        Simulated = Simulator.AddMeter({4, 1, kOld, 1357});
        if (!TcpPort)
            TcpPort = Simulator.StartTcp();
        ASSERT_NE(TcpPort, 0);
        PrepareChild(child, file, role);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=AdvancedNumberMove.%1").arg(QString::fromLatin1(childTest))});
        ASSERT_TRUE(child.waitForStarted(lumo::test::kHangGuardMs));
    }
    // Ends the child by `signal`: a SIGTERM through its quit path (the child's test passes), a
    // SIGKILL as a crash does. `said` takes the rest of what it wrote.
    static void EndChild(QProcess& child, int signal, QByteArray& said)
    {
        ASSERT_EQ(::kill(pid_t(child.processId()), signal), 0);
        const bool ended = child.waitForFinished(lumo::test::kHangGuardMs);
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        ASSERT_TRUE(ended);
        said += child.readAllStandardOutput();
        if (signal == SIGTERM) {
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
            EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
        } else {
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        }
    }

    std::optional<lumo::test::StatementSteps> mHold;
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mRelease{false};
};

// The sheet has no Cancel once the meter has its new number: Escape, Ctrl+W and the close box do
// nothing (the move goes on, the sheet stays), and once the move has ended the user is told, the
// record is under the new number and the meter is read under it.
TEST_F(AdvancedNumberMove, NoWayOutOfTheSheetLeavesTheRecordBehind)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    controls::ProgressSheet* sheet = SetUnderHeldMove(panel);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(Simulated->Settings().Number, kNew);
    EXPECT_FALSE(sheet->CancelButton->isVisible());
    EXPECT_FALSE(sheet->CancelButton->isEnabled());
    const core::WorkHandle work = sheet->Work();
    struct Case {
        const char* name;
        std::function<void(controls::ProgressSheet&)> leave;
    };
    const Case cases[] = {
        {"Cancel", [](controls::ProgressSheet& s) { s.CancelButton->click(); }},
        {"Escape", [](controls::ProgressSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"Ctrl+W", [](controls::ProgressSheet& s) { QTest::keySequence(&s, QKeySequence::Close); }},
        {"title bar close",
         [](controls::ProgressSheet& s) {
             QCloseEvent close;
             QCoreApplication::sendEvent(s.windowHandle(), &close);
         }},
        {"close", [](controls::ProgressSheet& s) { s.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave(*sheet);
        QCoreApplication::processEvents();
        EXPECT_FALSE(work.IsCancelled());
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(Window->isVisible());
    }
    ReleaseTheMoveAndExpectItsEnd();
    EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
    EXPECT_EQ(Meter->Number(), kNew);
    Window->Cancel();
    ExpectReadUnder(*Manager, kNew, 3);
}

// The sheet of a move that cannot be given up, as a screen reader reads it: it says that the meter
// answers to the new number and why the sheet stays, and it offers no button and no close box.
// Once the move has ended, the Setup page's box holds the one number the meter now has.
TEST_F(AdvancedNumberMove, TheSheetSaysWhyItStaysAndTheSetupBoxThenHoldsTheOneNumber)
{
    // Numbers the Setup page's box shows.
    kOld = 300000077;
    kNew = 300000088;
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    ASSERT_EQ(Window->ContainerControlMeterInfoSetup1->ComboBoxMeterNumber->count(), 1);
    controls::ProgressSheet* sheet = SetUnderHeldMove(panel);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(sheet);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Dialog);
    QStringList texts;
    QStringList buttons;
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        ASSERT_TRUE(child);
        if (child->state().invisible)
            continue;
        if (child->role() == QAccessible::StaticText)
            texts << child->text(QAccessible::Name);
        if (child->role() == QAccessible::PushButton || child->role() == QAccessible::Button)
            buttons << child->text(QAccessible::Name);
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("Moving the readings to the new meter number..."),
                                  QStringLiteral("The meter now answers to the meter number %1, and its "
                                                 "readings are being moved to it. If Vantrel Lumo is quit "
                                                 "now, the move is finished at the next start.")
                                      .arg(kNew)}));
    EXPECT_TRUE(buttons.isEmpty()) << buttons.join(QLatin1Char(',')).toStdString();

    ReleaseTheMoveAndExpectItsEnd();
    Window->ClickToolbarItem(QStringLiteral("ToolItemSetup"));
    const QComboBox& box = *Window->ContainerControlMeterInfoSetup1->ComboBoxMeterNumber;
    EXPECT_EQ(box.currentText(), QString::number(kNew));
    EXPECT_EQ(box.count(), 1);
    // OK with nothing touched asks nothing and leaves the meter under its number.
    Window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
    storage::StorageWorkers::WaitForIdle();
    Dialogs().VerifyAllUsed();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Number = ?"), kNew), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Number = ?"), kOld), 0);
    EXPECT_EQ(ReadingsUnder(kNew), 3);
    EXPECT_EQ(ReadingsUnder(kOld), 0);
}

// A quit while the move runs (the carrier's works stopped) leaves the move owed: the row keeps the
// old number, noted as owing the new one; the next start moves the record before the meter is
// read, tells the user, and the meter is read under the number it answers to.
TEST_F(AdvancedNumberMove, AQuitLeavesTheMoveOwedAndTheNextStartFinishesIt)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    controls::ProgressSheet* sheet = SetUnderHeldMove(panel);
    ASSERT_TRUE(sheet);
    const core::WorkHandle work = sheet->Work();
    core::WorkCarrier::StopAll(0);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return work.IsCancelled(); }));
    mRelease = true;
    ASSERT_TRUE(lumo::test::WaitUntil(
        [&] { return !Window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress")); }));
    Dialogs().VerifyAllUsed();
    ExpectRecordUnder(kOld, kNew);
    const auto owed = lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers(); });
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_EQ(owed.front(), std::make_pair(Meter->PersistentObjectInterface_Id(), kNew));
    CloseWindows();
    mHold.reset();

    Dialogs().ExpectMessage(Told());
    const qsizetype shown = Dialogs().Shown().size();
    const auto next = StartAgain();
    // Not read under either number before the move has ended.
    EXPECT_TRUE(next->IsMeterPaused(kOld));
    EXPECT_TRUE(next->IsMeterPaused(kNew));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return next->ReturnMeterByMeterNumber(kNew) != nullptr; }));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > shown; }));
    Dialogs().VerifyAllUsed();
    ExpectRecordUnder(kNew, kOld);
    EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
    ExpectReadUnder(*next, kNew, 3);
}

// A move the database refuses (here another program's row holds the number) is told with the
// engine's reason and with what it means: the meter answers only to its new number, and the next
// start moves the readings, which it does once the number is free.
TEST_F(AdvancedNumberMove, ARefusedMoveIsToldAndFinishedAtTheNextStart)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    lumo::test::AsTestsOwn([&] {
        Database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number) VALUES ('Elsewhere', ?)"),
                             {kNew});
    });
    QString told;
    ASSERT_NO_FATAL_FAILURE(SetAndWaitForTheBox(panel, QStringLiteral("The meter could not be saved."), &told));
    EXPECT_TRUE(told.contains(QStringLiteral("UNIQUE"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("The meter now answers only to the meter number %1.").arg(kNew)))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("at the next start"))) << told.toStdString();
    EXPECT_EQ(Simulated->Settings().Number, kNew);
    EXPECT_EQ(ReadingsUnder(kOld), 3);
    const auto owed = lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers(); });
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_EQ(owed.front(), std::make_pair(Meter->PersistentObjectInterface_Id(), kNew));
    EXPECT_TRUE(Window->isVisible());
    CloseWindows();

    lumo::test::AsTestsOwn(
        [&] { Database->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Name = 'Elsewhere'")); });
    std::shared_ptr<meters::MeterManager> next;
    ASSERT_NO_FATAL_FAILURE(StartAgainAndWaitForTheBox(next));
    ExpectRecordUnder(kNew, kOld);
    ExpectReadUnder(*next, kNew, 3);
}

// The same refusal where the note of the move owed is refused too: the note of the number sent
// still stands, so the box says that the next start asks the meter, which it does, and moves the
// readings once the meter answers to the new number.
TEST_F(AdvancedNumberMove, ARefusedMoveWhoseOwedNoteWasRefusedTooIsFinishedAtTheNextStart)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    lumo::test::AsTestsOwn([&] {
        Database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number) VALUES ('Elsewhere', ?)"),
                             {kNew});
        Database->SQLExecute(QStringLiteral(
            "CREATE TRIGGER RefuseOwed BEFORE INSERT ON Variables WHEN NEW.name LIKE 'owedmeternumber.%' "
            "AND NEW.value NOT LIKE '%unanswered' BEGIN SELECT RAISE(ABORT, 'no owed note'); END"));
    });
    QString told;
    ASSERT_NO_FATAL_FAILURE(SetAndWaitForTheBox(panel, QStringLiteral("The meter could not be saved."), &told));
    EXPECT_TRUE(told.contains(QStringLiteral("At the next start Vantrel Lumo asks the meter for that number")))
        << told.toStdString();
    EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
    EXPECT_EQ(lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().size(); }), 1u);
    CloseWindows();

    lumo::test::AsTestsOwn([&] {
        Database->SQLExecute(QStringLiteral("DROP TRIGGER RefuseOwed"));
        Database->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Name = 'Elsewhere'"));
    });
    std::shared_ptr<meters::MeterManager> next;
    QString moved;
    ASSERT_NO_FATAL_FAILURE(StartAgainAndWaitForTheBox(next, &moved));
    EXPECT_TRUE(moved.contains(QStringLiteral("before Vantrel Lumo last quit, and answers to it now")))
        << moved.toStdString();
    ExpectRecordUnder(kNew, kOld);
    EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().empty(); }));
    ExpectReadUnder(*next, kNew, 3);
}

// The child's side of the tests below: in the parent's database file (LUMO_NUMBER_MOVE_FILE), on
// the parent's simulated meter (LUMO_NUMBER_MOVE_PORT), Set meter number under a held move; says
// "UNDER WAY" once the meter has answered and the move's statement is held. A SIGTERM ends it
// through the program's quit path (the carrier's works stopped, the database closed).
TEST_F(AdvancedNumberMove, Child)
{
    if (qEnvironmentVariable(kChildRole) != QLatin1String("1"))
        GTEST_SKIP() << "run by the termination tests";
    platform::TerminationSignals termination;
    std::atomic<bool> ending{false};
    ContainerControlMeterInfoAdvanced* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(ArrangeChildEndedByTermination(termination, ending, panel));
    // Held until the quit path has stopped the move (or, for a kill, for good).
    std::mutex guard;
    core::WorkHandle move;
    const QDeadlineTimer giveUp(110000);
    mHold.emplace(Database->DatabaseFile(), [&](const QByteArray& statement) {
        if (!statement.startsWith("UPDATE Meter SET"))
            return;
        if (!mHeld.exchange(true)) {
            std::printf("UNDER WAY\n");
            std::fflush(stdout);
        }
        while (!giveUp.hasExpired()) {
            {
                std::lock_guard lock(guard);
                if (move.IsValid() && move.IsCancelled())
                    return;
            }
            QThread::msleep(1);
        }
    });
    panel->TextFieldMeterNumber->SetText(QString::number(kNew));
    panel->ButtonSetMeterNumber->click();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return mHeld.load(); }));
    auto* sheet = Window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress"));
    ASSERT_TRUE(sheet);
    {
        std::lock_guard lock(guard);
        move = sheet->Work();
    }
    QuitOnceTerminated(ending);
}

// A SIGTERM and a kill -9 of the process while the move runs, after the meter's answer: the next
// start finds the move owed, finishes it before the meter is read and tells the user; the row,
// the readings, the trigger and the chart settings are then under the number the meter answers
// to, and the meter is read under it.
TEST_F(AdvancedNumberMove, ATerminationOrAKillAfterTheMetersAnswerIsFinishedAtTheNextStart)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        const QString file = BeginRound(signal, 400000000100, 4300, "Moved");
        QProcess child;
        StartChild(child, file, "1", "Child");
        QByteArray said;
        while (!said.contains("UNDER WAY") && child.waitForReadyRead(lumo::test::kHangGuardMs))
            said += child.readAllStandardOutput();
        ASSERT_TRUE(said.contains("UNDER WAY"))
            << said.toStdString() << child.readAllStandardError().toStdString();
        EXPECT_EQ(Simulated->Settings().Number, kNew); // the meter has answered
        EndChild(child, signal, said);

        ExpectMovedAtTheNextStart(file);
    }
}

// The child's side of the test below: Set meter number in the parent's file with a short busy
// timeout. Each writer of the program's own to the file waits, as it opens, until the parent lets
// it go ("WRITER n", then the file "<file>.go<n>"), so that the parent can take the write lock
// between two of them; "WAITING" once the move's own writer waits for the lock. A SIGTERM ends it
// through the program's quit path.
TEST_F(AdvancedNumberMove, LockedOutChild)
{
    if (qEnvironmentVariable(kChildRole) != QLatin1String("3"))
        GTEST_SKIP() << "run by the test of the move under another program's lock";
    platform::TerminationSignals termination;
    std::atomic<bool> ending{false};
    ContainerControlMeterInfoAdvanced* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(ArrangeChildEndedByTermination(termination, ending, panel));
    StoreReport();
    Database->SetBusyTimeout(300);
    const QString file = Database->DatabaseFile();
    std::atomic<bool> clicked{false};
    std::atomic<bool> moveWaits{false};
    std::atomic<bool> moveOpened{false};
    int writers = 0; // on the write lane only
    const QDeadlineTimer giveUp(110000);
    mHold.emplace(
        file, [](const QByteArray&) {}, 100,
        [&](const QByteArray& statement) {
            if (!clicked || moveWaits || ending)
                return;
            if (statement.startsWith("PRAGMA foreign_keys")) {
                moveOpened = statement.startsWith("PRAGMA foreign_keys = 1");
                std::printf("WRITER %d\n", ++writers);
                std::fflush(stdout);
                const QString go = file + QStringLiteral(".go%1").arg(writers);
                while (!QFile::exists(go) && !giveUp.hasExpired() && !ending)
                    QThread::msleep(1);
            } else if (moveOpened && statement.startsWith("BEGIN IMMEDIATE")) {
                moveWaits = true;
                std::printf("WAITING\n");
                std::fflush(stdout);
            }
        });
    clicked = true;
    panel->TextFieldMeterNumber->SetText(QString::number(kNew));
    panel->ButtonSetMeterNumber->click();
    QuitOnceTerminated(ending);
}

// The meter takes the number and answers while another program (the sqlcipher shell) holds the
// database's write lock, from right after the note of the number sent, for longer than the busy
// timeout: the note that the move is owed cannot be written, and the move waits for the lock. A
// quit (SIGTERM) or a kill -9 then, and the next start once the lock has gone: the note of the
// number sent is still there, the meter is asked and answers to the new number, the record moves
// to it, the user is told, and the meter is read under it.
TEST_F(AdvancedNumberMove, AQuitOrAKillWhileTheMoveWaitsForAnotherProgramsLockLeavesItsNote)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        const QString file = BeginRound(signal, 400000000400, 4600, "Locked out");
        const qsizetype mark = Simulator.ReceivedFrames().size();
        QProcess child;
        StartChild(child, file, "3", "LockedOutChild");
        // Each writer goes on at once, but the first after the meter's answer: the lock is taken
        // for it first, and kept.
        std::optional<lumo::test::DatabaseInAShell> other;
        QByteArray said;
        int letGo = 0;
        const auto lockTaken = [&file] {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(file).constData(), &db);
            const bool busy = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_BUSY;
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            return busy;
        };
        while (!said.contains("WAITING") && child.waitForReadyRead(lumo::test::kHangGuardMs)) {
            said += child.readAllStandardOutput();
            while (said.contains(QStringLiteral("WRITER %1\n").arg(letGo + 1).toLatin1())) {
                if (!other && WriteFrameSince(mark) && Simulated->Settings().Number == kNew) {
                    other.emplace(file, "BEGIN IMMEDIATE;");
                    ASSERT_TRUE(other->Ran());
                    ASSERT_TRUE(lockTaken());
                }
                ++letGo;
                QFile(file + QStringLiteral(".go%1").arg(letGo)).open(QIODevice::WriteOnly);
            }
        }
        ASSERT_TRUE(said.contains("WAITING"))
            << said.toStdString() << child.readAllStandardError().toStdString();
        ASSERT_TRUE(other.has_value()) << said.toStdString();
        // The owed note was refused: the note of the number sent is what stays.
        EXPECT_EQ(lumo::test::NumberOnFile(file, QStringLiteral("SELECT COUNT(*) FROM Variables WHERE name "
                                                                "LIKE 'owedmeternumber.%' AND value = '%1 %2 "
                                                                "unanswered'")
                                                     .arg(kNew)
                                                     .arg(kOld)
                                                     .toUtf8()
                                                     .constData()),
                  1);
        EndChild(child, signal, said);
        EXPECT_EQ(lumo::test::NumberOnFile(
                      file, QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = %1")
                                .arg(kOld)
                                .toUtf8()
                                .constData()),
                  3);
        other.reset(); // the lock goes with the other program

        ExpectMovedAtTheNextStart(file);
        EXPECT_EQ(ReportsUnder(kNew), 1);
        EXPECT_EQ(ReportsUnder(kOld), 0);
        EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().empty(); }));
    }
}

// The child's side of the test below: Set meter number, then nothing more until it is killed
// (the meter's answer comes late, or never).
TEST_F(AdvancedNumberMove, SendingChild)
{
    if (qEnvironmentVariable(kChildRole) != QLatin1String("2"))
        GTEST_SKIP() << "run by the kill test of a number whose answer never came";
    ContainerControlMeterInfoAdvanced* panel = ArrangeInParentsFile();
    ASSERT_TRUE(panel);
    panel->TextFieldMeterNumber->SetText(QString::number(kNew));
    panel->ButtonSetMeterNumber->click();
    std::printf("SET\n");
    std::fflush(stdout);
    lumo::test::WaitUntil([] { return false; }, 110000);
}

// A kill -9 after the frame that sets the number has reached the meter and before its answer: the
// next start asks the meter under the new number, then under the old, before it is read. It
// answers to the new one: the record moves and the user is told. To the old one (it never took
// the number): nothing moves, and a box says so. To neither: the record stays, the note stays
// for the next start, the user is told both numbers and the meter is read on under the row's.
TEST_F(AdvancedNumberMove, AKillBeforeTheMetersAnswerIsSettledByAskingTheMeterAtTheNextStart)
{
    enum class Answers { New, Old, Neither };
    struct Case {
        const char* name;
        Answers answers;
    };
    const Case cases[] = {{"answers to the new number", Answers::New},
                          {"answers to the old number", Answers::Old},
                          {"answers to neither", Answers::Neither}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        kOld = 400000000200 + round;
        kNew = 4400 + round;
        const QString file = QDir::homePath() + QStringLiteral("/Unanswered %1.db").arg(round);
        Simulated = Simulator.AddMeter({4, 1, kOld, 1357});
        SimulatedFault late;
        late.Replies = 1;
        late.OnlyRequest = 'W';
        if (c.answers == Answers::Old)
            late.Silent = true; // the write is not taken, and not answered
        else
            late.DelayMs = 600000; // taken at once, answered long after the kill
        Simulated->SetFault(late);
        if (!TcpPort)
            TcpPort = Simulator.StartTcp();
        ASSERT_NE(TcpPort, 0);
        QProcess child;
        PrepareChild(child, file, "2");
        const qsizetype mark = Simulator.ReceivedFrames().size();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AdvancedNumberMove.SendingChild")});
        ASSERT_TRUE(child.waitForStarted(lumo::test::kHangGuardMs));
        // The write frame has reached the meter (and the meter has taken the number where it does).
        const bool written = lumo::test::WaitUntil(
            [&] {
                const QList<QByteArray> frames = Simulator.ReceivedFrames().mid(mark);
                return std::any_of(
                           frames.cbegin(), frames.cend(),
                           [](const QByteArray& frame) { return frame.contains(QByteArray("W1\x02", 3)); }) &&
                       (c.answers == Answers::Old || Simulated->Settings().Number == kNew);
            },
            lumo::test::kHangGuardMs);
        ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
        ASSERT_TRUE(child.waitForFinished(lumo::test::kHangGuardMs));
        ASSERT_TRUE(written) << child.readAllStandardOutput().toStdString()
                             << child.readAllStandardError().toStdString();
        EXPECT_EQ(Simulated->Settings().Number, c.answers == Answers::Old ? kOld : kNew);
        if (c.answers == Answers::Neither) {
            SimulatedFault silent;
            silent.Replies = -1;
            silent.Silent = true;
            Simulated->SetFault(silent);
        } else {
            Simulated->SetFault({});
        }

        // The next start.
        const qsizetype shown = Dialogs().Shown().size();
        if (c.answers == Answers::New)
            Dialogs().ExpectMessage(Told());
        if (c.answers == Answers::Neither)
            Dialogs().ExpectMessage(
                QStringLiteral("The meter \"Simulated\" may have the meter number %1 or %2.")
                    .arg(kNew)
                    .arg(kOld));
        if (c.answers == Answers::Old)
            Dialogs().ExpectMessage(QStringLiteral("The meter \"Simulated\" did not take the meter number %1.").arg(kNew));
        OpenDatabase(file);
        EXPECT_TRUE(Manager->IsMeterPaused(kOld));
        EXPECT_TRUE(Manager->IsMeterPaused(kNew));
        const auto unanswered = [&] {
            return lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().size(); });
        };
        if (c.answers == Answers::Old) {
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return unanswered() == 0; }, lumo::test::kHangGuardMs));
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return !Manager->IsMeterPaused(kOld); }));
        }
        ASSERT_TRUE(
            lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > shown; }, lumo::test::kHangGuardMs));
        const QString told = Dialogs().Shown().isEmpty() ? QString() : Dialogs().Shown().last();
        Dialogs().VerifyAllUsed();
        EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
        switch (c.answers) {
        case Answers::New:
            ExpectRecordUnder(kNew, kOld);
            EXPECT_EQ(unanswered(), 0u);
            ExpectReadUnder(*Manager, kNew, 3);
            break;
        case Answers::Old:
            EXPECT_TRUE(told.contains(QStringLiteral("before the meter answered; asked now, it still answers to %1")
                                          .arg(kOld)))
                << told.toStdString();
            ExpectRecordUnder(kOld, kNew);
            ExpectReadUnder(*Manager, kOld, 3);
            break;
        case Answers::Neither: {
            EXPECT_TRUE(told.contains(QStringLiteral("goes on reading it"))) << told.toStdString();
            ExpectRecordUnder(kOld, kNew);
            EXPECT_EQ(unanswered(), 1u);
            // Read on under the row's number.
            EXPECT_FALSE(Manager->IsMeterPaused(kOld));
            const auto meter = Manager->ReturnMeterByMeterNumber(kOld);
            ASSERT_TRUE(meter);
            meter->SetTimerInterval(60);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->BasedOnTimerIntervalIsReadyToRead; }));
            protocol::test::WaitUntilConversationsEnded(Simulator);
            Mark = Simulator.ReceivedFrames().size();
            Manager->Handler_Timer_Action();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return !Frames().isEmpty(); }));
            EXPECT_EQ(Frames().value(0), StartFrame(4, kOld));
            ASSERT_TRUE(
                lumo::test::WaitUntil([&] { return !Manager->IsJobInProgress(); }, lumo::test::kHangGuardMs));
            Simulated->SetFault({});
            break;
        }
        }
    }
}

// The waiting panel's Cancel, then the window's Cancel, while the meter's answer is still coming:
// the window goes, and the answer is handled all the same. An ACK moves the record to the new
// number (the user is told) and the meter is read under it; a NAK leaves the record and clears
// the note.
TEST_F(AdvancedNumberMove, TheWindowsCancelWhileTheAnswerComesLeavesTheRecordWithTheMeter)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "ACK" : "NAK");
        kOld = accepted ? 400000000301 : 400000000302;
        kNew = accepted ? 4501 : 4502;
        ContainerControlMeterInfoAdvanced& panel = Arrange();
        SimulatedFault late;
        late.Replies = 1;
        late.OnlyRequest = 'W';
        late.DelayMs = 4000; // within the line's time-out
        late.Nak = !accepted;
        Simulated->SetFault(late);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        panel.TextFieldMeterNumber->SetText(QString::number(kNew));
        panel.ButtonSetMeterNumber->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return WriteFrameSince(mark); }));
        EXPECT_EQ(lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().size(); }), 1u);
        Window->ContainerControlMeterInfoWaitForCommandToFinish1->PushButton1->click();
        ASSERT_FALSE(Window->UserInterface_IsUIProcessing());
        QPointer<WindowMeterInfo> window(Window);
        Window->OKCancelControl1->CancelButton->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return window.isNull(); }));
        Window = nullptr;
        EXPECT_EQ(Meter->Number(), kOld); // the answer has not come yet

        if (accepted) {
            Dialogs().ExpectMessage(Told());
            const qsizetype shown = Dialogs().Shown().size();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return Dialogs().Shown().size() > shown; },
                                              lumo::test::kHangGuardMs));
            Dialogs().VerifyAllUsed();
            ExpectRecordUnder(kNew, kOld);
            ExpectReadUnder(*Manager, kNew, 3);
        } else {
            ASSERT_TRUE(lumo::test::WaitUntil(
                [&] {
                    return lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().empty(); });
                },
                lumo::test::kHangGuardMs));
            Dialogs().VerifyAllUsed();
            ExpectRecordUnder(kOld, kNew);
            EXPECT_EQ(Simulated->Settings().Number, kOld);
            ExpectReadUnder(*Manager, kOld, 3);
        }
        EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
        EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().empty(); }));
        Simulated->SetFault({});
    }
}

// A number whose frame never went out (the meter did not answer its password check, so nothing
// was written) is a plain failure: the note written before is cleared, the user is told, and the
// record stays, as the meter does.
TEST_F(AdvancedNumberMove, ANumberThatNeverWentOutLeavesNoNote)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    SimulatedFault silent;
    silent.Replies = 1;
    silent.OnlyRequest = 'P';
    silent.Silent = true;
    Simulated->SetFault(silent);
    const qsizetype mark = Simulator.ReceivedFrames().size();
    ASSERT_NO_FATAL_FAILURE(
        SetAndWaitForTheBox(panel, QStringLiteral("Unable To Change The Meter Number, Please Try Again")));
    const QList<QByteArray> frames = Simulator.ReceivedFrames().mid(mark);
    EXPECT_FALSE(std::any_of(frames.cbegin(), frames.cend(), [](const QByteArray& frame) {
        return frame.contains(QByteArray("W1\x02", 3));
    }));
    storage::StorageWorkers::WaitForIdle();
    EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().empty(); }));
    EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
    EXPECT_EQ(Simulated->Settings().Number, kOld);
    ExpectRecordUnder(kOld, kNew);
    EXPECT_EQ(Meter->Number(), kOld);
}


// Another program holds the database's write lock when Set is pressed: the note of the number
// waits for it beyond the busy timeout, the panel says so, and nothing goes to the meter; once the
// lock goes the number is sent, taken and kept. A note the database refuses for a reason of its
// own is told with that reason, and nothing is sent.
TEST_F(AdvancedNumberMove, TheNoteOfTheNumberWaitsForAnotherProgramsLockAndARefusalIsToldWithItsReason)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    Dialogs().VerifyAllUsed();
    Database->SetBusyTimeout(300);
    const auto waitText = [&] {
        return Window ? Window->ContainerControlMeterInfoWaitForCommandToFinish1->WaitMessageLbl->text() : QString();
    };
    const auto sentToMeter = [&](qsizetype mark) {
        const QList<QByteArray> frames = Simulator.ReceivedFrames().mid(mark);
        return std::any_of(frames.cbegin(), frames.cend(), [](const QByteArray& frame) {
            return frame.contains(QByteArray("P1\x02", 3)) || frame.contains(QByteArray("W1\x02", 3));
        });
    };
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(Database->DatabaseFile()).constData(), &other), SQLITE_OK);
        const struct Closed {
            sqlite3* db;
            ~Closed() { sqlite3_close(db); }
        } closed{other};
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        panel.TextFieldMeterNumber->SetText(QString::number(kNew));
        panel.ButtonSetMeterNumber->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] {
            return waitText().contains(QStringLiteral("Another program holds the database"));
        })) << waitText().toStdString();
        EXPECT_TRUE(Window->UserInterface_IsUIProcessing());
        EXPECT_FALSE(sentToMeter(mark));
        EXPECT_EQ(Simulated->Settings().Number, kOld);
        Dialogs().ExpectMessage(QStringLiteral("Meter Number Changed Successfully"));
        ASSERT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ASSERT_TRUE(lumo::test::WaitUntil([] { return !Dialogs().Shown().isEmpty(); }));
    Dialogs().VerifyAllUsed();
    EXPECT_EQ(Simulated->Settings().Number, kNew);
    ExpectRecordUnder(kNew, kOld);
    ASSERT_TRUE(Idle(Window));

    // The database refuses the note.
    lumo::test::AsTestsOwn([&] {
        Database->SQLExecute(QStringLiteral("CREATE TRIGGER RefuseNotes BEFORE INSERT ON Variables BEGIN "
                                            "SELECT RAISE(ABORT, 'notes are refused here'); END"));
    });
    const qint64 refused = kNew + 1;
    const qsizetype mark = Simulator.ReceivedFrames().size();
    Dialogs().ExpectMessage(QStringLiteral("Unable To Change The Meter Number, Please Try Again"));
    panel.TextFieldMeterNumber->SetText(QString::number(refused));
    panel.ButtonSetMeterNumber->click();
    ASSERT_TRUE(lumo::test::WaitUntil([] { return !Dialogs().Shown().isEmpty(); }));
    const QString told = Dialogs().Shown().last();
    Dialogs().VerifyAllUsed();
    EXPECT_TRUE(told.contains(QStringLiteral("notes are refused here"))) << told.toStdString();
    EXPECT_FALSE(sentToMeter(mark));
    EXPECT_EQ(Simulated->Settings().Number, kNew);
    ASSERT_TRUE(Idle(Window));
    EXPECT_EQ(panel.MeterNumber(), quint64(kNew));
    lumo::test::AsTestsOwn([&] { Database->SQLExecute(QStringLiteral("DROP TRIGGER RefuseNotes")); });
    ExpectRecordUnder(kNew, refused);
}

// The program's protocols, whose time-outs come when the test says: the time-out of a silent
// meter's line (seconds) is its timer's ending, which the test brings at once.
class TimeOutsOnCall final : public meters::MeterProtocolFactory {
public:
    enum class Kind { Read, Change };
    std::shared_ptr<meters::MeterProtocol> ReadRegularData(const std::shared_ptr<meters::Meter>& meter,
                                                           std::shared_ptr<readings::MeterData> latest,
                                                           bool secondRequest) override
    {
        return Keep(Kind::Read, mProgram.ReadRegularData(meter, std::move(latest), secondRequest));
    }
    std::shared_ptr<meters::MeterProtocol> VerifyPassword(const std::shared_ptr<meters::Meter>& meter) override
    {
        return mProgram.VerifyPassword(meter);
    }
    std::shared_ptr<meters::MeterProtocol> Change(const std::shared_ptr<meters::Meter>& meter) override
    {
        return Keep(Kind::Change, mProgram.Change(meter));
    }
    std::shared_ptr<meters::MeterProtocol> ReadSixMonthData(const std::shared_ptr<meters::Meter>& meter) override
    {
        return mProgram.ReadSixMonthData(meter);
    }
    std::shared_ptr<meters::MeterProtocol> ReadTimeOfUse(const std::shared_ptr<meters::Meter>& meter,
                                                         bool withHolidays) override
    {
        return mProgram.ReadTimeOfUse(meter, withHolidays);
    }
    // Ends the oldest conversation of `kind` still waiting for the meter, as its time-out does;
    // false while none waits.
    bool TimeOut(Kind kind)
    {
        for (const auto& [made, weak] : mMade) {
            auto* waiting = dynamic_cast<protocol::CommunicationProtocol*>(weak.lock().get());
            if (made == kind && waiting && waiting->TimeoutTimer() && waiting->TimeoutTimer()->IsActive()) {
                waiting->iTimeoutable_Timeout();
                return true;
            }
        }
        return false;
    }

private:
    std::shared_ptr<meters::MeterProtocol> Keep(Kind kind, std::shared_ptr<meters::MeterProtocol> protocol)
    {
        mMade.emplace_back(kind, protocol);
        return protocol;
    }
    protocol::ProtocolFactory mProgram;
    std::vector<std::pair<Kind, std::weak_ptr<meters::MeterProtocol>>> mMade;
};

// A meter that takes its new number at once and answers 30 s later (a slow line, a busy meter),
// after the program's time-out, with the program's time-outs brought by the test.
class LateAnswer : public AdvancedNumberMove {
protected:
    void SetUp() override
    {
        AdvancedNumberMove::SetUp();
        meters::MeterProtocolFactory::Install(TimeOuts);
    }
    enum class Answer { TakesIt, NeverTakesIt, Busy };
    // Set with the new number typed; returns once the write frame has reached the meter, which
    // takes the number (or not) and answers after the program's time-out (or never).
    void SetAndWrite(ContainerControlMeterInfoAdvanced& panel, Answer meter)
    {
        SimulatedFault late;
        late.Replies = 1;
        late.OnlyRequest = 'W';
        late.DelayMs = 30000;
        late.Silent = meter == Answer::NeverTakesIt;
        Simulated->SetFault(late);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        panel.TextFieldMeterNumber->SetText(QString::number(kNew));
        panel.ButtonSetMeterNumber->click();
        ASSERT_TRUE(lumo::test::WaitUntil([&] {
            return WriteFrameSince(mark) && (meter == Answer::NeverTakesIt || Simulated->Settings().Number == kNew);
        }));
        if (meter == Answer::Busy)
            AnswerNothing();
    }
    // Until its late answer the meter answers nothing.
    void AnswerNothing()
    {
        SimulatedFault busy;
        busy.Replies = -1;
        busy.Silent = true;
        Simulated->SetFault(busy);
    }
    void TimeOut(TimeOutsOnCall::Kind kind)
    {
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return TimeOuts->TimeOut(kind); }));
    }
    QString WaitText() const
    {
        return Window ? Window->ContainerControlMeterInfoWaitForCommandToFinish1->WaitMessageLbl->text() : QString();
    }
    QString MayHaveEither() const
    {
        return QStringLiteral("The meter \"Simulated\" may have the meter number %1 or %2.").arg(kNew).arg(kOld);
    }
    // The message shown next, once it has come; every answer of the script is then used (and
    // what was shown forgotten).
    static QString NextShown()
    {
        EXPECT_TRUE(lumo::test::WaitUntil([] { return !lumo::test::Dialogs().Shown().isEmpty(); },
                                          lumo::test::kHangGuardMs));
        const QString shown = lumo::test::Dialogs().Shown().isEmpty() ? QString() : lumo::test::Dialogs().Shown().last();
        lumo::test::Dialogs().VerifyAllUsed();
        return shown;
    }
    qsizetype Unanswered() const
    {
        return qsizetype(lumo::test::AsTestsOwn([&] { return Database->UnansweredMeterNumbers().size(); }));
    }
    // The activity list's lines that hold `text`.
    static int ActivityLines(const controls::ActivityListbox& list, const QString& text)
    {
        int lines = 0;
        for (int row = 0; row < list.RowCount(); ++row)
            lines += list.Cell(row, 1).contains(text) ? 1 : 0;
        return lines;
    }

    std::shared_ptr<TimeOutsOnCall> TimeOuts = std::make_shared<TimeOutsOnCall>();
};

// The meter takes the number and is busy until its late answer. After the time-out the window
// says that the meter may have the number and that it is being asked; asked under both numbers,
// it answers to neither, and the window says so. The user sets the number again, as told: the
// meter is asked first about the number sent before, and nothing new is sent to it. The user
// quits; the meter answers again. The next start asks it, moves the record (readings, trigger,
// report, chart settings) to the new number and tells the user; the meter is read under it.
TEST_F(LateAnswer, ASecondSetAndAQuitLeaveTheRecordToFollowTheMeterAtTheNextStart)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    StoreReport();
    lumo::test::Dialogs().VerifyAllUsed();
    SetAndWrite(panel, Answer::Busy);
    TimeOut(TimeOutsOnCall::Kind::Change);
    ASSERT_TRUE(lumo::test::WaitUntil([&] {
        return WaitText() == QStringLiteral("The meter may have taken the meter number %1: it did not answer in time. "
                                            "Vantrel Lumo is asking the meter which number it answers to...")
                                 .arg(kNew);
    })) << WaitText().toStdString();
    EXPECT_TRUE(Window->UserInterface_IsUIProcessing());
    EXPECT_EQ(Unanswered(), 1);
    TimeOut(TimeOutsOnCall::Kind::Read); // under the number sent
    lumo::test::Dialogs().ExpectMessage(MayHaveEither());
    TimeOut(TimeOutsOnCall::Kind::Read); // under the row's
    QString told = NextShown();
    EXPECT_TRUE(told.contains(QStringLiteral("did not answer in time; asked now, it answers to neither number")))
        << told.toStdString();
    EXPECT_FALSE(Window->UserInterface_IsUIProcessing());
    EXPECT_EQ(panel.MeterNumber(), quint64(kOld));

    // Set again.
    const qsizetype again = Simulator.ReceivedFrames().size();
    panel.TextFieldMeterNumber->SetText(QString::number(kNew));
    panel.ButtonSetMeterNumber->click();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return WaitText().contains(QStringLiteral("sent to it earlier")); }))
        << WaitText().toStdString();
    TimeOut(TimeOutsOnCall::Kind::Read);
    lumo::test::Dialogs().ExpectMessage(MayHaveEither());
    TimeOut(TimeOutsOnCall::Kind::Read);
    told = NextShown();
    EXPECT_TRUE(told.contains(QStringLiteral("so no new number was sent"))) << told.toStdString();
    for (const QByteArray& frame : Simulator.ReceivedFrames().mid(again))
        EXPECT_FALSE(frame.contains(QByteArray("P1\x02", 3)) || frame.contains(QByteArray("W1\x02", 3)));

    // The quit, and the meter answers again.
    Window->Cancel();
    Window = nullptr;
    CloseWindows();
    EXPECT_EQ(Unanswered(), 1);
    Simulated->SetFault({});
    lumo::test::Dialogs().ExpectMessage(Told());
    StartAgain();
    told = NextShown();
    EXPECT_TRUE(told.contains(QStringLiteral("before Vantrel Lumo last quit, and answers to it now")))
        << told.toStdString();
    ExpectRecordUnder(kNew, kOld);
    EXPECT_EQ(ReportsUnder(kNew), 1);
    EXPECT_EQ(ReportsUnder(kOld), 0);
    EXPECT_EQ(Unanswered(), 0);
    ExpectReadUnder(*Manager, kNew, 3);
}

// After a time-out whose frame went out the meter is asked at once, as soon as its line is free,
// under the number sent and then under its old one, whether the window waits or was left (the
// waiting panel's Cancel, then the window's close box) and another window for the meter is open
// by then. Answered under the new number, the record moves and the user is told (by the window,
// under its sheet; else by a box), and the open window follows it. Under the old one, the user is
// told that it did not take the number (the window's message, else a box; and the activity list). Under
// neither, the Caution is a box once; the next start, asking again, puts it in the activity list.
TEST_F(LateAnswer, ANumberWhoseAnswerDidNotComeIsAskedForAtOnce)
{
    struct Case {
        const char* name;
        bool windowLeft;
        Answer meter;
    };
    const Case cases[] = {
        {"the window waits; the meter took it", false, Answer::TakesIt},
        {"the window waits; the meter did not take it", false, Answer::NeverTakesIt},
        {"the window waits; the meter is busy", false, Answer::Busy},
        {"the window left; the meter took it", true, Answer::TakesIt},
        {"the window left; the meter did not take it", true, Answer::NeverTakesIt},
        {"the window left; the meter is busy", true, Answer::Busy},
    };
    controls::ActivityListbox activity(Manager);
    activity.ApplyMainWindowDesign();
    activity.setGeometry(0, 0, 900, 20 * 12);
    activity.show();
    const QString notTaken = QStringLiteral("still answers to the number");
    const QString neither = QStringLiteral("it answers to neither. Vantrel Lumo reads it on under");
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        kOld = 400000000500 + round;
        kNew = 4700 + round;
        ContainerControlMeterInfoAdvanced& panel = Arrange();
        lumo::test::Dialogs().VerifyAllUsed();
        SetAndWrite(panel, c.meter);
        if (c.windowLeft) {
            Window->ContainerControlMeterInfoWaitForCommandToFinish1->PushButton1->click();
            QPointer<WindowMeterInfo> left(Window);
            Window->close();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return left.isNull(); }));
            // Another window for the meter, open when its answer is settled.
            Window = WindowMeterInfo::Present(Meter, WindowMeterInfo::Setup);
        }
        const int notTakenBefore = ActivityLines(activity, notTaken);
        switch (c.meter) {
        case Answer::TakesIt:
            lumo::test::Dialogs().ExpectMessage(c.windowLeft ? Told()
                                                             : QStringLiteral("Meter Number Changed Successfully"));
            break;
        case Answer::NeverTakesIt:
            lumo::test::Dialogs().ExpectMessage(
                c.windowLeft ? QStringLiteral("The meter \"Simulated\" did not take the meter number %1.").arg(kNew)
                             : QStringLiteral("Unable To Change The Meter Number, Please Try Again"));
            break;
        case Answer::Busy:
            lumo::test::Dialogs().ExpectMessage(MayHaveEither());
            break;
        }
        // The time-out, unless the window's end (which gave the meter's line back) ended the write.
        if (c.windowLeft)
            TimeOuts->TimeOut(TimeOutsOnCall::Kind::Change);
        else
            TimeOut(TimeOutsOnCall::Kind::Change);
        if (c.meter != Answer::TakesIt)
            TimeOut(TimeOutsOnCall::Kind::Read); // no meter answers to the number sent
        if (c.meter == Answer::Busy)
            TimeOut(TimeOutsOnCall::Kind::Read);
        if (c.meter == Answer::NeverTakesIt) {
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return ActivityLines(activity, notTaken) > notTakenBefore; }));
            NextShown();
            EXPECT_TRUE(lumo::test::WaitUntil([&] { return Unanswered() == 0; })); // cleared on the write lane
        } else {
            const QString told = NextShown();
            if (c.windowLeft && c.meter == Answer::TakesIt) {
                EXPECT_TRUE(told.contains(QStringLiteral("The meter took its new number without answering in time.")))
                    << told.toStdString();
            }
            if (c.meter == Answer::Busy) {
                EXPECT_TRUE(told.contains(QStringLiteral("did not answer in time"))) << told.toStdString();
                EXPECT_EQ(Unanswered(), 1);
            }
        }
        if (c.meter == Answer::TakesIt) {
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return Meter->Number() == kNew; }));
            ExpectRecordUnder(kNew, kOld);
            // The open window holds the meter, under its new number.
            ASSERT_TRUE(Idle(Window));
            EXPECT_EQ(Window->MeterNumber(), kNew);
            EXPECT_TRUE(Manager->IsMeterPaused(kNew));
            EXPECT_FALSE(Manager->IsMeterPaused(kOld));
        } else {
            ExpectRecordUnder(kOld, kNew);
        }
        ASSERT_TRUE(Idle(Window));
        EXPECT_TRUE(lumo::test::Dialogs().Shown().isEmpty());
        Window->Cancel();
        Window = nullptr;
        CloseWindows();
        EXPECT_TRUE(lumo::test::AsTestsOwn([&] { return Database->OwedMeterNumbers().empty(); }));
        if (c.meter != Answer::Busy) {
            Simulated->SetFault({});
            const qint64 number = c.meter == Answer::TakesIt ? kNew : kOld;
            ExpectReadUnder(*Manager, number, 3);
            // The next round's meter is the only one read.
            ASSERT_TRUE(lumo::test::RemoveMeterAndWait(*Manager, number));
            continue;
        }
        // The next start asks again; answered to neither, no box this time: the activity list.
        const int neitherBefore = ActivityLines(activity, neither);
        StartAgain();
        TimeOut(TimeOutsOnCall::Kind::Read);
        TimeOut(TimeOutsOnCall::Kind::Read);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ActivityLines(activity, neither) > neitherBefore; }));
        EXPECT_TRUE(lumo::test::Dialogs().Shown().isEmpty());
        EXPECT_EQ(Unanswered(), 1);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !Manager->IsMeterPaused(kOld); }));
        Simulated->SetFault({});
        ASSERT_TRUE(lumo::test::RemoveMeterAndWait(*Manager, kOld));
        EXPECT_EQ(Unanswered(), 0); // the removal's mark takes the note
    }
}

// The meter takes its new number and answers neither ACK nor NAK: a garbled answer (STX "ZZZ"
// ETX) or bytes without end. That is settled as a missing answer is: the meter is asked under the
// number sent, answers to it, its record moves and the user is told; never "Unable To Change".
TEST_F(LateAnswer, AGarbledOrEndlessAnswerIsSettledAsAMissingOneIs)
{
    struct Case {
        const char* name;
        QByteArray answer;
        bool endless;
    };
    const Case cases[] = {{"garbled", QByteArray("\x02ZZZ\x03"), false}, {"endless", {}, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        kOld = 400000000600 + round;
        kNew = 4800 + round;
        ContainerControlMeterInfoAdvanced& panel = Arrange();
        lumo::test::Dialogs().VerifyAllUsed();
        SimulatedFault garbled;
        garbled.Replies = 1;
        garbled.OnlyRequest = 'W';
        garbled.Answer = c.answer;
        garbled.Endless = c.endless;
        Simulated->SetFault(garbled);
        const qsizetype mark = Simulator.ReceivedFrames().size();
        QString told;
        ASSERT_NO_FATAL_FAILURE(SetAndWaitForTheBox(panel, QStringLiteral("Meter Number Changed Successfully"), &told));
        EXPECT_FALSE(told.contains(QStringLiteral("Unable"))) << told.toStdString();
        EXPECT_EQ(Simulated->Settings().Number, kNew);
        // Asked under the number sent, after the write.
        const QList<QByteArray> frames = protocol::test::WithoutLateStops(Simulator.ReceivedFrames().mid(mark));
        const auto write = std::find_if(frames.cbegin(), frames.cend(), [](const QByteArray& frame) {
            return frame.contains(QByteArray("W1\x02", 3));
        });
        ASSERT_NE(write, frames.cend());
        EXPECT_NE(std::find(write, frames.cend(), StartFrame(4, kNew)), frames.cend());
        ExpectRecordUnder(kNew, kOld);
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return Unanswered() == 0; }));
        ASSERT_TRUE(Idle(Window));
        EXPECT_EQ(Window->MeterNumber(), kNew);
        Window->Cancel();
        Window = nullptr;
        CloseWindows();
        ExpectReadUnder(*Manager, kNew, 3);
        ASSERT_TRUE(lumo::test::RemoveMeterAndWait(*Manager, kNew));
    }
}

// The meter took the number without answering, and when asked it answered to neither (it was busy).
// Once it answers again the user sets another number: asked first about the one sent before, the
// meter answers to it; the record follows that number and the user is told so, and the number
// typed is then sent under it. The meter and its record end under the number typed.
TEST_F(LateAnswer, ASecondSetOfAnotherNumberFollowsTheEarlierOneAndThenSendsTheNewOne)
{
    ContainerControlMeterInfoAdvanced& panel = Arrange();
    lumo::test::Dialogs().VerifyAllUsed();
    SetAndWrite(panel, Answer::Busy);
    TimeOut(TimeOutsOnCall::Kind::Change);
    TimeOut(TimeOutsOnCall::Kind::Read);
    lumo::test::Dialogs().ExpectMessage(MayHaveEither());
    TimeOut(TimeOutsOnCall::Kind::Read);
    NextShown();
    ASSERT_TRUE(Idle(Window));
    EXPECT_EQ(Unanswered(), 1);

    Simulated->SetFault({});
    const qint64 typed = kNew + 50;
    const qsizetype mark = Simulator.ReceivedFrames().size();
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The meter already had the meter number %1, sent to it earlier without an answer").arg(kNew));
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("Meter Number Changed Successfully"));
    panel.TextFieldMeterNumber->SetText(QString::number(typed));
    panel.ButtonSetMeterNumber->click();
    ASSERT_TRUE(lumo::test::WaitUntil([] { return lumo::test::Dialogs().Shown().size() >= 2; }));
    const QStringList shown = lumo::test::Dialogs().Shown();
    lumo::test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("now sends it the meter number %1").arg(typed)))
        << shown.first().toStdString();
    EXPECT_TRUE(WriteFrameSince(mark));
    EXPECT_EQ(Simulated->Settings().Number, typed);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Meter->Number() == typed; }));
    ExpectRecordUnder(typed, kOld);
    EXPECT_EQ(ReadingsUnder(kNew), 0);
    EXPECT_EQ(Unanswered(), 0);
    ASSERT_TRUE(Idle(Window));
    EXPECT_EQ(panel.MeterNumber(), quint64(typed));
    EXPECT_EQ(Window->MeterNumber(), typed);
    Window->Cancel();
    Window = nullptr;
    CloseWindows();
    ExpectReadUnder(*Manager, typed, 3);
}

// The question after a late answer waits while another meter's job holds the line (its read
// waits for an answer), and comes soon after that job ends.
TEST_F(LateAnswer, TheQuestionAfterALateAnswerWaitsForTheLinesOtherJob)
{
    // The other meter on the same line, its read under way and unanswered until its time-out.
    const qint64 kOther = 400000000701;
    const auto otherSimulated = Simulator.AddMeter({4, 1, kOther, 1357});
    if (!TcpPort)
        TcpPort = Simulator.StartTcp();
    const std::shared_ptr<meters::Meter> other = meters::RemoteMeterV3::Create(
        QStringLiteral("Other"), kOther, 12, QStringLiteral("127.0.0.1"), TcpPort, 60);
    ASSERT_TRUE(lumo::test::SaveMeterAndWait(*Manager, other));
    SimulatedFault silent;
    silent.Replies = -1;
    silent.Silent = true;
    otherSimulated->SetFault(silent);
    other->SetTimerInterval(60); // due at once
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return other->BasedOnTimerIntervalIsReadyToRead; }));
    Manager->Handler_Timer_Action();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Manager->IsJobInProgress(); }));

    ContainerControlMeterInfoAdvanced& panel = Arrange();
    lumo::test::Dialogs().VerifyAllUsed();
    SetAndWrite(panel, Answer::TakesIt);
    const qsizetype mark = Simulator.ReceivedFrames().size();
    const auto asked = [&] {
        const QList<QByteArray> frames = Simulator.ReceivedFrames().mid(mark);
        return frames.contains(StartFrame(4, kNew));
    };
    TimeOut(TimeOutsOnCall::Kind::Change);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return WaitText().contains(QStringLiteral("is asking the meter")); }))
        << WaitText().toStdString();
    EXPECT_TRUE(lumo::test::StaysFalse(asked, 1000));

    // The other job ends: the question follows within a few of the settling's looks at the line
    // (a bound far above any machine's, far below a slow look's).
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("Meter Number Changed Successfully"));
    TimeOut(TimeOutsOnCall::Kind::Read);
    EXPECT_TRUE(lumo::test::WaitUntil(asked, 10000));
    NextShown();
    ExpectRecordUnder(kNew, kOld);
    otherSimulated->SetFault({});
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
