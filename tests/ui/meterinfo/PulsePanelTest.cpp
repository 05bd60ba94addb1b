// The Pulse panel and its pulse input editor: the editor's rules offscreen, and the panel
// writing a simulated v.4 meter's pulse ratios over a real TCP connection, each write compared
// byte for byte with what the simulator received.
#include "MeterInfoFixture.h"

#include "meters/Meter.h"
#include "protocol/ProtocolFactory.h"
#include "protocol/ProtocolTestSupport.h"
#include "simulator/MeterSimulator.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/meterinfo/ContainerControlMeterInfoPulse.h"
#include "ui/meterinfo/PulseEditor.h"

#include "support/SavedMeters.h"
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;

// The simulated meter and the stored meter carry the same number, and the tests also use it to
// find the saved meter again.
constexpr qint64 kNumber = 400054321;
constexpr qint64 kPassword = 13579;

// A request frame of a v.4 meter, sealed as the meters' layouts seal it.
QByteArray Sealed(const QByteArray& body)
{
    // Seals the body with the project's test helper, so that an expected frame can be compared
    // whole with the frames the simulator recorded.
    return protocol::test::Sealed(4, body);
}

TEST(PulseEditorRules, TemplatesUnitsAndTheTwoAmounts)
{
    // Qt needs the application object before the first widget is built, so it comes before the
    // editor and outlives it.
    lumo::test::TestApplication app;
    PulseEditor editor;
    editor.NameField->SetText(QStringLiteral("Well"));
    EXPECT_FALSE(editor.RatioModified());
    // A new editor starts with gallons, a pulse value of 1 and a ratio of 1000, hence 1 x 1000 =
    // 1000.
    EXPECT_EQ(editor.ActualAmountField->text(), QStringLiteral("1 Travex Pulse Increment = 1 gal x 1000 = 1000 US Gallons"));

    // A template sets both units and the pulse value, keeps the name and the ratio.
    editor.TemplateMenu->SetListIndex(7);
    // Settings() reports what the editor holds now. Row 7 brings cubic meters for input and output
    // alike, which is why the conversion factor is 1.
    meters::MeterPulseSettings settings = editor.Settings();
    EXPECT_EQ(settings.TemplateName, QStringLiteral("Flow Meter H"));
    EXPECT_EQ(settings.InputUnit, QStringLiteral("Cubic Meter"));
    EXPECT_EQ(settings.OutputUnit, QStringLiteral("Cubic Meter"));
    EXPECT_DOUBLE_EQ(settings.PulseValue, 0.01);
    EXPECT_DOUBLE_EQ(settings.ConversionFactor, 1.0);
    EXPECT_EQ(settings.PulseName, QStringLiteral("Well"));
    EXPECT_EQ(editor.PulseRatioField->Text(), QStringLiteral("1000"));
    // Choosing a template leaves the ratio unmarked, so it can't lead to a ratio write or a
    // warning about one.
    EXPECT_FALSE(editor.RatioModified());

    // Typing a pulse value leaves the template for "Custom".
    editor.PulseValueField->SetText(QStringLiteral("0.1"));
    // A unit may be typed as well as picked, in any case. The amounts follow at once: 0.1 x 1000 =
    // 100.
    editor.InputUnitSelector->setEditText(QStringLiteral("cubic FOOT"));
    EXPECT_EQ(editor.Settings().TemplateName, QStringLiteral("Custom"));
    EXPECT_EQ(editor.ActualAmountField->text(), QStringLiteral("1 Travex Pulse Increment = 0.1ft³ x 1000 = 100 Cubic Feet"));

    // Gallons to liters: the standard factor, rounded at eight decimals, and the converted text.
    editor.SetSettings(meters::MeterPulseSettings(QStringLiteral("Tank")));
    editor.OutputUnitSelector->setEditText(QStringLiteral("Liter"));
    // The field holds 3.785411784 cut to eight decimals, and the amount is 1000 times that, shown
    // with three.
    EXPECT_EQ(editor.ConvertToField->Text(), QStringLiteral("3.78541178"));
    EXPECT_EQ(editor.ConvertedAmountField->text(), QStringLiteral("1 Travex Pulse Increment = 3785.412 Liters"));
    editor.OutputUnitSelector->setEditText(QStringLiteral("100 Cubic Feet"));
    EXPECT_EQ(editor.Settings().TemplateName, QStringLiteral("Custom"));
    editor.InputUnitSelector->setEditText(QStringLiteral("gallons"));  // not a unit: cubic feet
    // The output is still the hundred cubic feet entered above, but an unknown input puts both
    // sides in cubic feet. The text therefore says 1000 Cubic Feet and not 10 of the larger unit.
    EXPECT_EQ(editor.ConvertedAmountField->text(), QStringLiteral("1 Travex Pulse Increment = 1000 Cubic Feet"));

    // The ratio: a host's value is no edit; an emptied field becomes "1" and is one.
    editor.SetPulseRatio(250.4);
    EXPECT_EQ(editor.PulseRatioField->Text(), QStringLiteral("250"));
    EXPECT_FALSE(editor.RatioModified());
    editor.PulseRatioField->SetText(QString());
    EXPECT_EQ(editor.PulseRatioField->Text(), QStringLiteral("1"));
    EXPECT_TRUE(editor.RatioModified());
    int raised = 0;
    QObject::connect(&editor, &PulseEditor::SetRatio, [&] { ++raised; });
    editor.SetRatioButton->click();
    EXPECT_EQ(raised, 1);
    // The only listener here is the counter, so it is the editor itself that drops the mark when
    // the button is clicked, without waiting for the outcome of a write.
    EXPECT_FALSE(editor.RatioModified());

    // The button's position is only settled once the editor is shown and laid out at a known size.
    editor.show();
    editor.resize(600, 375);
    EXPECT_EQ(editor.ResetPulseButton->x(), 232);
}

// The pulse input ratio is a whole number: a decimal separator typed into it (the locale's or
// ".") is refused with a tip at the field, in German and in the C locale.
TEST(PulseEditorRules, ADecimalSeparatorInTheRatioIsRefusedWithATip)
{
    lumo::test::TestApplication app;
    // A default-constructed QLocale is a copy of the current default. The default applies to the
    // whole process, so it is kept here and put back at the end for the tests that follow.
    const QLocale previous;
    PulseEditor editor;
    editor.SetSettings(meters::MeterPulseSettings(QStringLiteral("Tank")));
    editor.show();
    // The tip and the key events need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, lumo::test::kHangGuardMs));
    // German writes decimals with a comma and the C locale with a period. Trying both characters
    // in both locales shows that the locale's other separator is refused as well.
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        for (const char* separator : {",", "."}) {
            SCOPED_TRACE(locale.name().toStdString() + " " + separator);
            QLocale::setDefault(locale);
            // A tip left from the previous round could satisfy the checks below by itself, so it
            // is hidden first.
            QToolTip::hideText();
            // With everything selected, the typed "1" replaces the old content, so the field must
            // hold exactly "1" once the separator is refused.
            editor.PulseRatioField->selectAll();
            QTest::keyClicks(editor.PulseRatioField, QStringLiteral("1") + QLatin1String(separator));
            EXPECT_EQ(editor.PulseRatioField->Text(), QStringLiteral("1"));
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Whole numbers only"))) << QToolTip::text().toStdString();
        }
    }
    QToolTip::hideText();
    QLocale::setDefault(previous);
}

// Gives each test a simulated meter with known ratios behind a local TCP port. The tests store a
// meter that points at this port, open its window and wait until it is idle before they look at
// the panel.
class PulsePanel : public MeterInfoFixture {
protected:
    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        protocol::ProtocolFactory::InstallDefault();
        Device = Simulator.AddMeter({4, 0, kNumber, kPassword});
        // The values are fetched, changed and set as a whole, so the ones not named here keep what
        // the simulator gave them.
        simulator::SimulatedReading values = Device->Values();
        values.PulseRatio[0] = 10;
        values.PulseRatio[1] = 20;
        values.PulseRatio[2] = 30;
        values.PulseCount[0] = 5000;
        Device->SetValues(values);
        Port = Simulator.StartTcp();
        // Port 0 means that the server didn't start. A fatal failure in SetUp makes GoogleTest
        // skip the test body, so no test tries to connect to it.
        ASSERT_NE(Port, 0);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base is taken down first, and the factory is removed last so
        // that no later test finds it installed.
        MeterInfoFixture::TearDown();
        meters::MeterProtocolFactory::Install(nullptr);
    }
    bool WaitIdle(WindowMeterInfo* window)
    {
        // Both conditions are needed. A window with no request running may still have a panel
        // switch pending on its timer, and the panel would then change under the test. Callers
        // assert the result, because the wait can end without the window becoming idle.
        return lumo::test::WaitUntil(
            [window] { return !window->UserInterface_IsUIProcessing() && !window->PanelSwitchTimer->isActive(); });
    }

    simulator::MeterSimulator Simulator;
    // The tests use this handle to read back what the meter accepted, to change its counts and to
    // make it refuse a request.
    std::shared_ptr<simulator::SimulatedMeter> Device;
    quint16 Port = 0;
};

TEST_F(PulsePanel, RatiosAreWrittenCountsResetAndSettingsSaved)
{
    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Pump"), kNumber, 12, QStringLiteral("127.0.0.1"), Port, 60);
    meter->SetPassword(kPassword);
    meter->Pulse2Settings.PulseName = QStringLiteral("Garden");
    // No step below touches input 3's offset, so finding 77 in the saved meter at the end shows
    // that OK keeps it.
    meter->Pulse3SubtractCount = 77;
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Pulse);
    ASSERT_TRUE(WaitIdle(window));
    window->ClickToolbarItem(QStringLiteral("ToolItemPulse"));
    auto* panel = dynamic_cast<ContainerControlMeterInfoPulse*>(window->ContainerControlMeterInfoPulse1);
    ASSERT_TRUE(panel);
    // PulseRatio() and SubtractCount() count the inputs from 1, while the Editor array counts from
    // 0: Editor[1] belongs to input 2.
    EXPECT_EQ(panel->PulseRatio(1), 10);
    EXPECT_EQ(panel->PulseRatio(3), 30);
    EXPECT_EQ(panel->Editor[1]->NameField->Text(), QStringLiteral("Garden"));

    // Input 2's ratio 345 goes out as four digits.
    PulseEditor& second = *panel->Editor[1];
    second.PulseRatioField->SetText(QStringLiteral("345"));
    // Only frames received after this point are searched, so traffic from the first reading can't
    // satisfy the check.
    const qsizetype mark = Simulator.ReceivedFrames().size();
    // The expected message is registered before the click, because it may appear before the wait
    // below returns.
    Dialogs().ExpectMessage(QStringLiteral("Pulse Input 2 Ratio Changed Successfully"));
    second.SetRatioButton->click();
    ASSERT_TRUE(WaitIdle(window));
    // The literal is split because a hex escape takes every hex digit that follows; unsplit, \x02
    // would swallow "00A1" too. The ratio 345 is padded to 0345.
    EXPECT_TRUE(Simulator.ReceivedFrames().mid(mark).contains(Sealed("W1\x02" "00A1(0345)\x03")));
    // The new ratio must have arrived in the device and also in the meter's own latest data, from
    // which the panel is filled.
    EXPECT_EQ(Device->Values().PulseRatio[1], 345);
    EXPECT_EQ(meter->LatestMeterData->Pulse2Ratio, 345);

    // A refused write: the failure, and the last reported ratio again.
    simulator::SimulatedFault refuse;
    // One refusal, limited to requests that begin with W such as the frame above, so that other
    // requests are still answered.
    refuse.Replies = 1;
    refuse.Nak = true;
    refuse.OnlyRequest = 'W';
    Device->SetFault(refuse);
    panel->Editor[0]->PulseRatioField->SetText(QStringLiteral("99"));
    Dialogs().ExpectMessage(QStringLiteral("Unable To Change The Pulse Input 1 Ratio, Please Try Again"));
    panel->Editor[0]->SetRatioButton->click();
    ASSERT_TRUE(WaitIdle(window));
    // The typed 99 is gone and the panel shows 10 again, the ratio the meter still has.
    EXPECT_EQ(panel->PulseRatio(1), 10);

    // Reset input 1's count, edit input 3's ratio without sending it, then OK: one warning.
    panel->Editor[0]->ResetPulseButton->click();
    // The reset moves the count of the latest reading into the panel's offset. The stored meter
    // doesn't get it until OK.
    EXPECT_EQ(panel->SubtractCount(1), meter->LatestMeterData->Pulse1Count);
    panel->Editor[2]->PulseRatioField->SetText(QStringLiteral("31"));
    panel->Editor[2]->NameField->SetText(QStringLiteral("Barn"));
    // The warning uses the name typed a moment ago, not the stored one. Input 1 isn't mentioned,
    // since its refused edit is no longer pending.
    Dialogs().ExpectMessage(QStringLiteral("Barn Ratio Not Set"));
    window->Save(false);
    const auto saved = Manager->ReturnMeterByMeterNumber(kNumber);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Pulse1SubtractCount, static_cast<qint64>(meter->LatestMeterData->Pulse1Count));
    EXPECT_EQ(saved->Pulse2Settings.PulseName, QStringLiteral("Garden"));
    EXPECT_EQ(saved->Pulse3Settings.PulseName, QStringLiteral("Barn"));
    EXPECT_EQ(saved->Pulse3SubtractCount, 77);
}

// Each input's "Reset Pulse Count" takes that input's count of the latest reading as its offset,
// leaves the other inputs' offsets alone, and the offsets reach the stored meter with OK.
TEST_F(PulsePanel, EachInputsResetTakesItsOwnCount)
{
    // The counts are set before the window opens, so that its first reading already carries them.
    // They differ so that a mix-up between inputs would show.
    simulator::SimulatedReading values = Device->Values();
    values.PulseCount[0] = 5000;
    values.PulseCount[1] = 6100;
    values.PulseCount[2] = 7200;
    Device->SetValues(values);
    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Pump"), kNumber, 12, QStringLiteral("127.0.0.1"), Port, 60);
    meter->SetPassword(kPassword);
    // Three different offsets, so that a reset landing on the wrong input or a copied offset is
    // noticed.
    meter->Pulse1SubtractCount = 11;
    meter->Pulse2SubtractCount = 22;
    meter->Pulse3SubtractCount = 33;
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Pulse);
    ASSERT_TRUE(WaitIdle(window));
    window->ClickToolbarItem(QStringLiteral("ToolItemPulse"));
    auto* panel = dynamic_cast<ContainerControlMeterInfoPulse*>(window->ContainerControlMeterInfoPulse1);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(meter->LatestMeterData);
    const qint64 counts[3] = {qint64(meter->LatestMeterData->Pulse1Count), qint64(meter->LatestMeterData->Pulse2Count),
                              qint64(meter->LatestMeterData->Pulse3Count)};
    // These are assertions because the loop proves nothing if the reading didn't bring the
    // expected counts.
    ASSERT_EQ(counts[0], 5000);
    ASSERT_EQ(counts[1], 6100);
    ASSERT_EQ(counts[2], 7200);
    qint64 expected[3] = {11, 22, 33};
    // All three offsets are checked after every click. After input 1 they are 5000, 22, 33; after
    // input 2 they are 5000, 6100, 33; after input 3 each holds its own count.
    for (int input = 1; input <= 3; ++input) {
        SCOPED_TRACE(input);
        QTest::mouseClick(panel->Editor[input - 1]->ResetPulseButton, Qt::LeftButton);
        expected[input - 1] = counts[input - 1];
        for (int other = 1; other <= 3; ++other)
            EXPECT_EQ(panel->SubtractCount(other), expected[other - 1]) << "input " << other;
    }
    window->Save(false);
    const auto saved = Manager->ReturnMeterByMeterNumber(kNumber);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Pulse1SubtractCount, 5000);
    EXPECT_EQ(saved->Pulse2SubtractCount, 6100);
    EXPECT_EQ(saved->Pulse3SubtractCount, 7200);
}

TEST_F(PulsePanel, ACloudMeterWithoutAReadingKeepsItsStoredSettings)
{
    auto meter = meters::NimboMeterV3::Create(QStringLiteral("Barn"), 300000077, 12, QStringLiteral("k1"), 60, 60, QString());
    meter->Pulse1Settings.PulseName = QStringLiteral("Trough");
    meter->Pulse1Settings.InputUnit = QStringLiteral("Liter");
    meter->Pulse2SubtractCount = 1234;
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Pulse);
    ASSERT_TRUE(WaitIdle(window));
    auto* panel = dynamic_cast<ContainerControlMeterInfoPulse*>(window->ContainerControlMeterInfoPulse1);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Editor[0]->NameField->Text(), QStringLiteral("Trough"));
    // Without a reading there is no ratio to edit, so the field is disabled and the button hidden.
    // isHidden() tells an explicit hide from a button that is merely on a page not shown.
    EXPECT_FALSE(panel->Editor[0]->PulseRatioField->isEnabled());
    EXPECT_TRUE(panel->Editor[0]->SetRatioButton->isHidden());
    panel->Editor[1]->ResetPulseButton->click();  // no reading: nothing changes
    EXPECT_EQ(panel->SubtractCount(2), 1234);
    // Rebuilds the meters from what the panels hold, without saving. Settings that the panels
    // failed to take over from the stored meter would be missing here.
    const std::vector<MeterPtr> rebuilt = window->RecreateMetersFromAllContainerControls();
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0]->Pulse1Settings.PulseName, QStringLiteral("Trough"));
    EXPECT_EQ(rebuilt[0]->Pulse1Settings.InputUnit, QStringLiteral("Liter"));
    EXPECT_EQ(rebuilt[0]->Pulse2SubtractCount, 1234);
    window->Cancel();
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
