// The zTower panels of the meter settings window, driven through the window's own objects
// against the simulated zTower on a real pseudo-terminal: what each panel sends (checked against
// what the device received, in order), what it shows, and how it reports time-outs, CRC faults
// and the device's response codes.
#include "ZTowerFixture.h"

#include "support/ChoiceRoads.h"

#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationReceiver.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/NumberField.h"
#include "ui/meterinfo/ContainerControlMeterInfoAin.h"
#include "ui/meterinfo/ContainerControlMeterInfoDout.h"
#include "ui/meterinfo/ContainerControlMeterInfoMisc.h"
#include "ui/meterinfo/ContainerControlMeterInfoTranslation.h"
#include "maintenance/MeterExportFile.h"
#include "ui/meterinfo/ZTowerPinList.h"
#include "ztower/AutoDetectBitRate.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QLabel>
#include <QTest>
#include <QLineEdit>
#include <QRadioButton>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;

// Every "zTowerTranslationChange" posted while it lives, with the set it carried.
class TranslationSpy final : public core::NotificationReceiver {
public:
    // Listening lasts exactly as long as the object does, so where a test declares its spy decides
    // what is counted: declared before the window opens, it also catches anything posted while the
    // panels fill.
    TranslationSpy() { core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, QStringLiteral("zTowerTranslationChange")); }
    ~TranslationSpy() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        // Sets grow in the order of posting, so back() is the latest one. Holding the shared
        // pointer keeps a posted set readable after the panel has moved on to another.
        Sets.push_back(notification.Data(0).value<std::shared_ptr<const ztower::NameAndScaleSubstitution>>());
    }
    std::vector<std::shared_ptr<const ztower::NameAndScaleSubstitution>> Sets;
};

// ---------------------------------------------------------------- an imported meter

TEST_F(ZTowerPanels, ImportedMeterFillsThePanelsAndTheOtherPanelReadsStatusClockAndAdjustment)
{
    // Entries are parted by "||" and their fields by "$$". A digital entry has key, name and a
    // flag; an analog one has key, name, scale, offset, units and a flag that is 1 when the input
    // is shown raw.
    auto source = Stored(QStringLiteral("Digital Output 2$$Pump$$0||Analog Input 2$$Level$$100$$0$$%$$0"));
    const QString path = QDir::homePath() + QStringLiteral("/Tower.mtr");
    // Write returns an error text, so empty means success. The export has to happen while the
    // first database is still open; the test then moves to another database, so that what the
    // window shows must come from the file.
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), source->PersistentObjectInterface_Id(), path, 0, 0, 0).isEmpty());
    CloseDatabase();
    OpenDatabase(QDir::homePath() + QStringLiteral("/Other.db"));
    // Two minutes behind local time. The pattern further down allows 1.98 to 2.02 minutes, because
    // the clock text is rounded and a second may pass between the read and the check.
    Device->SetClockOffsetSeconds(-120);

    WindowMeterInfo* window = WindowMeterInfo::Present();
    // Taken before the import, so that the read the window starts by itself falls inside the
    // counted range.
    const int opened = Mark();
    ExpectFileCheck();
    window->ImportFile(path);
    // Requests run in the background; neither the device's log nor the panel's labels may be
    // checked before the window is idle again.
    ASSERT_TRUE(WaitIdle(window));
    ASSERT_TRUE(window->GetSelfMeter() && window->GetSelfMeter()->IsZTower());
    EXPECT_EQ(OpcodesSince(opened), QList<int>{8});  // the window's own read of the latest data
    // A zTower's window offers the Setup and Advanced panels only.
    EXPECT_EQ(window->ToolbarItemNames(), (QStringList{"ToolItemSetup", "ToolItemAdvanced"}));

    auto* names = As<ContainerControlMeterInfoTranslation>(window->ContainerControlMeterInfoTranslation1);
    ASSERT_EQ(names->AinSubstitutionsList->RowCount(), 8);
    ASSERT_EQ(names->DinDoutSubstitutionsList->RowCount(), 8);
    ASSERT_EQ(names->PulseSubstitutionsList->RowCount(), 4);
    // This list holds the four inputs first and the outputs after them, so output n is in row n +
    // 3: output 2 is row 5.
    EXPECT_EQ(names->DinDoutSubstitutionsList->Cell(5, 0), QStringLiteral("Digital Out 2"));
    EXPECT_EQ(names->DinDoutSubstitutionsList->Cell(5, 1), QStringLiteral("Pump"));
    EXPECT_EQ(names->AinSubstitutionsList->Cell(1, 2), QStringLiteral("100"));
    // Column 7 is the scaled value at full scale, scale + offset: 100 + 0 gives 100. Column 6
    // beside it is the value at zero, which is the offset alone.
    EXPECT_EQ(names->AinSubstitutionsList->Cell(1, 7), QStringLiteral("100"));

    auto* other = As<ContainerControlMeterInfoMisc>(window->ContainerControlMeterInfoMisc1);
    EXPECT_EQ(other->bitrate->text(), QStringLiteral("9600 bps, 8-N-1"));
    EXPECT_EQ(other->bitrates->currentText(), QStringLiteral("9600 bps"));
    int mark = Mark();
    Choose(window, other);
    // Choosing the panel starts a chain: 2 reads the status, 22 the clock and 21 the clock
    // adjustment, in that order. Later tests rely on this order to show where a chain stops.
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{2, 22, 21}));
    const QStringList status = other->status->text().split(QLatin1Char('\n'));
    ASSERT_EQ(status.size(), 5);
    EXPECT_EQ(status[0], QStringLiteral("Serial/Meter Number: 600000000123"));
    EXPECT_EQ(status[1], QStringLiteral("Device Info: 0x2A"));
    EXPECT_EQ(status[2], QStringLiteral("Firmware Version: 0x113"));
    EXPECT_EQ(status[3], QStringLiteral("Lifetime: 2.06 min"));
    EXPECT_TRUE(status[4].startsWith(QStringLiteral("Chip ID: 0x7A546F776572")));
    EXPECT_TRUE(other->datetime->text().contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(-(1\\.98|2|2\\.02) min from local\\)$"))))
        << other->datetime->text().toStdString();
    EXPECT_EQ(other->adjust->text(), QStringLiteral("Currently: Add 0 × 30.517578125 ns every second"));
    EXPECT_EQ(window->CurrentPanel(), other);
    SaveRender(other, QStringLiteral("other"));

    // The file keeps no password: a write goes out without the device's and is refused; the
    // port stays at its rate.
    mark = Mark();
    Dialogs().ExpectMessage(QStringLiteral("Bad Password"));
    other->bitrates->SetListIndex(2);
    other->SetBitRateBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), QList<int>{5});
    // 0 means that no rate was set in this window. A refused write has to leave it so, or the save
    // would hand the rebuilt meter a rate the device does not use.
    EXPECT_EQ(other->newBaudRate, 0);
    EXPECT_EQ(other->bitrate->text(), QStringLiteral("9600 bps, 8-N-1"));
    window->Cancel();
}

// ---------------------------------------------------------------- the Other panel

TEST_F(ZTowerPanels, OtherPanelSetsClockAndAdjustmentWithTheFieldsChecked)
{
    WindowMeterInfo* window = Open(Stored());
    auto* other = As<ContainerControlMeterInfoMisc>(window->ContainerControlMeterInfoMisc1);
    // Before any read: the design values.
    EXPECT_EQ(other->status->text(), QStringLiteral("-"));
    // The second row of the sign list. The sign is chosen here and the amount typed without one,
    // which is why a typed minus is refused below.
    EXPECT_EQ(other->adjustSign->currentText(), QStringLiteral("Subtract"));
    EXPECT_EQ(other->adjustAmount->Text(), QStringLiteral("22"));
    EXPECT_FALSE(other->SetDateTimeAdjustBtn->isEnabled());
    EXPECT_TRUE(other->baudAdjust->isHidden());
    Choose(window, other);

    // Moved after the panel's first read, so the label still holds the old difference. 5000
    // seconds would show as far more than one second, so the pattern below can match only if the
    // clock was really written and read again.
    Device->SetClockOffsetSeconds(-5000);
    int mark = Mark();
    other->SetDateTimeBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    // 23 writes the clock; the panel then repeats the clock and adjustment reads but not the
    // status read.
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{23, 22, 21}));
    EXPECT_TRUE(other->datetime->text().contains(QRegularExpression(QStringLiteral("\\((-)?[01] sec from local\\)$"))))
        << other->datetime->text().toStdString();

    // Field checks: colours and the button, the sign alone changes nothing.
    struct Case {
        const char *amount, *period;
        bool enabled;
    } cases[] = {{"128", "1", false}, {"-1", "1", false}, {"0", "256", true}, {"5", "0", false}, {"5", "257", false},
                 {"", "10", false},   {"127", "256", true}, {"5", "10", true}};
    // The button is on for an amount of 0 to 127 with a period of 1 to 256, both ends included.
    // The limits follow from the message: the period travels as period - 1 in one byte, so 256
    // becomes 255, and the amount as a signed byte. An empty field counts as invalid.
    for (const Case& c : cases) {
        other->adjustAmount->SetText(QString::fromLatin1(c.amount));
        other->adjustPeriod->SetText(QString::fromLatin1(c.period));
        EXPECT_EQ(other->SetDateTimeAdjustBtn->isEnabled(), c.enabled) << c.amount << " " << c.period;
    }
    other->adjustAmount->SetText(QStringLiteral("128"));
    EXPECT_TRUE(other->adjustAmount->styleSheet().contains(QStringLiteral("#FF0000")));
    // Choosing a sign must not switch the button on while the amount is still out of range.
    other->adjustSign->SetListIndex(0);
    EXPECT_FALSE(other->SetDateTimeAdjustBtn->isEnabled());
    other->adjustAmount->SetText(QStringLiteral("5"));
    EXPECT_TRUE(other->adjustAmount->styleSheet().contains(QStringLiteral("#000000")));

    other->adjustSign->SetListIndex(1);
    mark = Mark();
    other->SetDateTimeAdjustBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    // A single request: the reply to the write already carries the adjustment, so the label below
    // is filled without a second read.
    EXPECT_EQ(OpcodesSince(mark), QList<int>{21});
    // -5 as a signed byte is 256 - 5 = 251, or FB. Unlike the bit rate and output messages, this
    // one carries no password.
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("0109FB"));  // write, period 10 - 1, amount -5
    EXPECT_EQ(other->adjust->text(), QStringLiteral("Currently: Subtract 5 × 30.517578125 ns every 10 seconds"));
    // The 9 in the message comes back to the field as 9 + 1, so the user sees the period that was
    // typed.
    EXPECT_EQ(other->adjustPeriod->Text(), QStringLiteral("10"));
    window->Cancel();
}

// Three numberings meet in this test: the row in the list, the device's own rate code, and the
// code kept in the meter. Row 2 is device code 2, meter code 12 and 38400 bps.
TEST_F(ZTowerPanels, OtherPanelChangesAndFindsTheBitRateAndItsSaveHandsItOn)
{
    auto meter = Stored();
    WindowMeterInfo* window = Open(meter);
    auto* other = As<ContainerControlMeterInfoMisc>(window->ContainerControlMeterInfoMisc1);

    // A device that names a rate no zTower has: a clear message, the port as it was.
    simulator::ZTowerState state = Device->State();
    state.UartReplyCode = 9;
    Device->SetState(state);
    other->bitrates->SetListIndex(3);
    Dialogs().ExpectMessage(QStringLiteral("unknown baud rate"));
    other->SetBitRateBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    // The port's rate may change only after a reply the panel understands. Had it moved on the
    // faulty reply, the port would sit at a rate the device was not known to use.
    EXPECT_EQ(meter->BaudRate, 8);
    EXPECT_EQ(other->newBaudRate, 0);
    EXPECT_FALSE(other->baudAdjust->isHidden());  // shown at the click

    state = Device->State();
    // -1 takes the forced reply away, so the device answers with the rate it was really asked for.
    state.UartReplyCode = -1;
    Device->SetState(state);
    other->bitrates->SetListIndex(2);
    const int mark = Mark();
    other->SetBitRateBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), QList<int>{5});
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A6902"));  // password, rate 2
    // The device and the meter have to change together: if one of them stayed behind, the next
    // request would go out at the wrong rate.
    EXPECT_EQ(Device->State().BaudRateCode, 2);
    EXPECT_EQ(meter->BaudRate, 12);
    EXPECT_EQ(other->newBaudRate, 12);
    EXPECT_EQ(other->bitrate->text(), QStringLiteral("38400 bps, 8-N-1"));

    // A search on the meter's port: the device answers at the first rate tried.
    other->BitRateSearch->SetTryTime(500);
    // A pseudo-terminal has no real line speed, so the device answers at 9600 bps although it was
    // just set to 38400.
    Dialogs().ExpectMessage(QStringLiteral("The zTower was found at a baud rate of 9600 bps"));
    other->DetectBitRateBtn->click();
    // The search runs on its own and not as one of the window's requests, so the test waits for
    // the search itself to end.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !other->BitRateSearch->IsRunning(); }));
    EXPECT_EQ(meter->BaudRate, 8);
    // A rate found by searching counts like a rate set by hand: it goes to the open meter and is
    // kept for the save.
    EXPECT_EQ(other->newBaudRate, 8);
    EXPECT_EQ(other->tryLabel->text(), QString());

    other->bitrates->SetListIndex(5);
    other->SetBitRateBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(other->newBaudRate, 15);
    // What the window's save hands the meter it rebuilds (the Setup panel cannot rebuild a
    // zTower yet, so OK does not get this far).
    auto rebuilt = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), qint64(kSerial), 14, Pty, 8, {}, 60);
    other->SaveMeterInformation(rebuilt);
    EXPECT_EQ(rebuilt->BaudRate, 15);
    // A panel that set no rate has nothing to hand on. The meter still holds 15 from the save
    // before, and the second save must leave that alone.
    ContainerControlMeterInfoMisc untouched;
    untouched.SaveMeterInformation(rebuilt);
    EXPECT_EQ(rebuilt->BaudRate, 15);
    window->Cancel();
}

// Every rate set on the device is handed to the meter the window's save rebuilds, the lowest
// (9600 bps, the default code) as well as the others.
TEST_F(ZTowerPanels, EveryRateSetOnTheDeviceReachesTheSavedMeter)
{
    auto meter = Stored();
    WindowMeterInfo* window = Open(meter);
    auto* other = As<ContainerControlMeterInfoMisc>(window->ContainerControlMeterInfoMisc1);
    struct Case {
        int row;
        qint64 code;
    };
    // Row 0 comes after another rate both times, so going back to code 8 is a real change and not
    // the starting value left in place. It is the case a check for "rate not at its default" would
    // miss.
    for (const Case& c : {Case{1, 10}, Case{0, 8}, Case{4, 14}, Case{0, 8}}) {
        SCOPED_TRACE(c.row);
        other->bitrates->SetListIndex(c.row);
        other->SetBitRateBtn->click();
        ASSERT_TRUE(WaitIdle(window));
        EXPECT_EQ(meter->BaudRate, c.code);
        EXPECT_EQ(other->newBaudRate, c.code);
        // The rebuilt meter starts at 15, a code that none of the cases uses; a save that handed
        // nothing on would therefore fail in every round.
        auto rebuilt = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), qint64(kSerial), 14, Pty, 15, {}, 60);
        other->SaveMeterInformation(rebuilt);
        EXPECT_EQ(rebuilt->BaudRate, c.code);
    }
    window->Cancel();
}

// The first argument of Fault makes the device stay silent, the second makes its replies carry a
// bad checksum. The second call replaces the first, so the faults are met one at a time.
TEST_F(ZTowerPanels, OtherPanelReportsATimeOutAndACrcFaultAndStopsItsChain)
{
    WindowMeterInfo* window = Open(Stored());
    auto* other = As<ContainerControlMeterInfoMisc>(window->ContainerControlMeterInfoMisc1);
    Fault(true, false);
    int mark = Mark();
    Dialogs().ExpectMessage(QStringLiteral("Unable to communicate with zTower! It might be switched off, disconnected, or using a different baud rate."));
    Choose(window, other);
    // One request, with no second try and without 22 and 21: after a silent device the rest of the
    // chain would just bring one time-out after another.
    EXPECT_EQ(OpcodesSince(mark), QList<int>{2});
    EXPECT_EQ(other->status->text(), QStringLiteral("-"));
    EXPECT_EQ(other->datetime->text(), QStringLiteral("-"));

    Fault(false, true);
    mark = Mark();
    Dialogs().ExpectMessage(QStringLiteral("Bad CRC Checksum"));
    // Choosing the same panel again starts its chain from the beginning, so a failed read does not
    // block the next attempt.
    Choose(window, other);
    EXPECT_EQ(OpcodesSince(mark), QList<int>{2});
    // A chain that breaks off must also end the window's busy state, since no later reply will
    // come to do it.
    EXPECT_FALSE(window->UserInterface_IsUIProcessing());
    window->Cancel();
}

// ---------------------------------------------------------------- digital outputs

TEST_F(ZTowerPanels, OutputsAreReadSwitchedAndGivenWaveformsWithTheDevicesAnswers)
{
    // Output 2 alone has a stored name, so the rows show both cases: "Pump" where a name is stored
    // and the default elsewhere.
    WindowMeterInfo* window = Open(Stored(QStringLiteral("Digital Output 2$$Pump$$0")));
    auto* outputs = As<ContainerControlMeterInfoDout>(window->ContainerControlMeterInfoDout1);
    controls::AlternatingListBox* list = outputs->pinsList;
    // Before any read: four rows of "?", nothing chosen.
    ASSERT_EQ(list->RowCount(), 4);
    // RowText joins the cells with tabs: pin number, name, level and waveform.
    EXPECT_EQ(list->RowText(0), QStringLiteral("1\t?\t?\t?"));
    EXPECT_FALSE(outputs->DoutReadCurrentValuesBtn->isEnabled());
    EXPECT_FALSE(outputs->DoutValueGroupBox->isEnabled());

    int mark = Mark();
    Choose(window, outputs);
    // 8 brings the levels of the outputs in one reply; 53 asks for the waveform of one output and
    // is therefore sent four times.
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{8, 53, 53, 53, 53}));
    // Pins are counted from 0 in the messages and from 1 on the screen. Message 0 after the mark
    // is the read of the levels, hence the 1 + pin.
    for (int pin = 0; pin < 4; ++pin)
        EXPECT_EQ(BodySince(mark, 1 + pin), QByteArray(1, char(pin)));
    EXPECT_EQ(list->RowText(0), QStringLiteral("1\tDigital Output 1\t1\tNone"));
    EXPECT_EQ(list->RowText(1), QStringLiteral("2\tPump\t0\tNone"));
    EXPECT_EQ(list->Cell(2, 2), QStringLiteral("1"));
    EXPECT_TRUE(outputs->DoutReadCurrentValuesBtn->isEnabled());

    list->SetListIndex(2);
    EXPECT_EQ(outputs->doutPin->text(), QStringLiteral("3 (Digital Output 3)"));
    EXPECT_EQ(outputs->DoutValueGroupBox->Caption, QStringLiteral("Digital Output 3 Value"));
    // The two buttons mirror the level that was read, 1 for this output, and the level serves as
    // the index into DoutValue.
    EXPECT_TRUE(outputs->DoutValue[1]->isChecked());
    EXPECT_FALSE(outputs->DoutValue[0]->isChecked());
    ASSERT_EQ(outputs->currentWaveform->RowCount(), 1);
    EXPECT_EQ(outputs->currentWaveform->Cell(0, 0), QStringLiteral("No current waveform"));
    EXPECT_FALSE(outputs->DoutSetWaveformBtn->isEnabled());  // high and low 0
    EXPECT_FALSE(outputs->DoutClearWaveformBtn->isEnabled());

    // Output 3 switched by each road the pair takes (an arrow key only moves between its two
    // buttons), the level shown chosen again too: DO Set Level, then the whole read again.
    struct Switch {
        lumo::test::Road road;
        int level;
    };
    // The output starts at level 1, so the first three steps change it and the fourth chooses the
    // 0 already shown. That last step must still send its request rather than be dropped as no
    // change.
    for (const auto& [road, level] : {Switch{lumo::test::Road::Mouse, 0}, Switch{lumo::test::Road::Space, 1},
                                      Switch{lumo::test::Road::Toggle, 0}, Switch{lumo::test::Road::Toggle, 0}}) {
        SCOPED_TRACE(std::string(lumo::test::RoadName(road)) + " to " + std::to_string(level));
        mark = Mark();
        lumo::test::ChooseBy(road, outputs->DoutValue[size_t(level)]);
        ASSERT_TRUE(WaitIdle(window));
        EXPECT_EQ(OpcodesSince(mark), (QList<int>{48, 8, 53, 53, 53, 53}));
        // Password, pin 2 (output 3 on the screen), the level, and a last byte of 0 for a plain
        // switch. Clear sends 1 in that last place.
        EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A6902") + char(level) + '\0');
        EXPECT_EQ(Device->State().DoutLevel[2], level);
        EXPECT_EQ(list->Cell(2, 2), QString::number(level));
        EXPECT_TRUE(outputs->DoutValue[size_t(level)]->isChecked());
        EXPECT_FALSE(outputs->DoutValue[size_t(1 - level)]->isChecked());
    }

    // A waveform on output 2.
    list->SetListIndex(1);
    // The captions take the name of the output in the selected row, so they have to be right
    // before any field under them is used.
    EXPECT_EQ(outputs->DoutWaveformGroupBox->Caption, QStringLiteral("Pump Waveform"));
    outputs->DoutHigh->SetText(QStringLiteral("10"));
    outputs->DoutLow->SetText(QStringLiteral("5"));
    outputs->DoutCycles->SetText(QStringLiteral("3"));
    outputs->DoutFinalValue->SetValue(true);
    ASSERT_TRUE(outputs->DoutSetWaveformBtn->isEnabled());
    mark = Mark();
    outputs->DoutSetWaveformBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{52, 8, 53, 53, 53, 53}));
    // Password, pin 1, 10 seconds high and 5 low as four bytes each, 3 cycles as two bytes and the
    // final level as one, with the high byte first in each number.
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A6901""0000000A""00000005""0003""01"));
    EXPECT_EQ(list->Cell(1, 3), QStringLiteral("Dout[2] Waveform"));
    ASSERT_EQ(outputs->currentWaveform->RowCount(), 7);
    EXPECT_EQ(outputs->currentWaveform->RowText(1), QStringLiteral("High\t10 sec"));
    // The field is filled again from the waveform the device reports, so this 3 has made the whole
    // round trip.
    EXPECT_EQ(outputs->DoutCycles->Text(), QStringLiteral("3"));
    EXPECT_TRUE(outputs->DoutClearWaveformBtn->isEnabled());
    SaveRender(outputs, QStringLiteral("outputs"));

    // The waveform owns the output: a plain level is refused (147), and nothing is read again.
    mark = Mark();
    // The expected message is announced before the click, since the refusal is reported while
    // WaitIdle runs.
    Dialogs().ExpectMessage(QStringLiteral("Dout Pin Busy"));
    outputs->DoutValue[0]->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), QList<int>{48});

    // Clear releases it at the level last read.
    mark = Mark();
    outputs->DoutClearWaveformBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{48, 8, 53, 53, 53, 53}));
    // Again pin 1 with level 1, but the last byte is now 1. That is the difference between this
    // request, which ends the waveform, and the plain one just refused as busy.
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A69010101"));
    EXPECT_EQ(list->Cell(1, 3), QStringLiteral("None"));

    // Nothing chosen: the editor empties and Off/On send nothing.
    list->SetListIndex(-1);
    EXPECT_EQ(outputs->doutPin->text(), QStringLiteral("-"));
    EXPECT_EQ(outputs->DoutHigh->Text(), QString());
    EXPECT_FALSE(outputs->DoutValue[0]->isEnabled());
    // The pins are 0 to 3; a number past the end gives an empty name instead of reading beyond the
    // list.
    EXPECT_EQ(outputs->NameForPin(4), QString());
    window->Cancel();
}

// Three places show an output's name and they are renewed at different times: the translation
// panel at the edit, the captions at the next selection, and the list of outputs at the next read.
TEST_F(ZTowerPanels, OutputNamesFollowTheTranslationPanelAtTheNextSelection)
{
    WindowMeterInfo* window = Open(Stored());
    auto* outputs = As<ContainerControlMeterInfoDout>(window->ContainerControlMeterInfoDout1);
    auto* names = As<ContainerControlMeterInfoTranslation>(window->ContainerControlMeterInfoTranslation1);
    Choose(window, outputs);
    outputs->pinsList->SetListIndex(0);
    EXPECT_EQ(outputs->DoutValueGroupBox->Caption, QStringLiteral("Digital Output 1 Value"));
    // Row 4 is the first output, after the four inputs, and column 1 is the name.
    ASSERT_TRUE(names->DinDoutSubstitutionsList->EditCell(4, 1));
    names->DinDoutSubstitutionsList->ActiveEditor()->setText(QStringLiteral("Siren"));
    names->DinDoutSubstitutionsList->CommitEdit();
    EXPECT_EQ(outputs->DoutValueGroupBox->Caption, QStringLiteral("Digital Output 1 Value"));  // not at once
    // Going through "nothing chosen" makes the second call a real change of selection, which is
    // what fetches the name again.
    outputs->pinsList->SetListIndex(-1);
    outputs->pinsList->SetListIndex(0);
    EXPECT_EQ(outputs->DoutValueGroupBox->Caption, QStringLiteral("Siren Value"));
    EXPECT_EQ(outputs->pinsList->Cell(0, 1), QStringLiteral("Digital Output 1"));  // until the next read
    // A panel that never saw a set of names uses the default pin names.
    ContainerControlMeterInfoDout lone;
    // Pin 1 gives "Digital Output 2", as NameForPin takes the number used in the messages and not
    // the one on the screen.
    EXPECT_EQ(lone.NameForPin(1), QStringLiteral("Digital Output 2"));
    window->Cancel();
}

// ---------------------------------------------------------------- analog inputs

TEST_F(ZTowerPanels, AnalogValuesAndWatchesAreReadSetAndReadBack)
{
    // A default-constructed QLocale holds the default in force now. It is kept because setDefault
    // acts on the whole process and would otherwise reach later tests.
    const QLocale previous;
    // The expected texts use a decimal point, which a locale with a decimal comma would change.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    WindowMeterInfo* window = Open(Stored(QStringLiteral("Analog Input 2$$Level$$100$$0$$%$$0||Analog Input 3$$Raw$$1$$0$$Vdd$$1||Digital Output 2$$Pump$$0")));
    auto* inputs = As<ContainerControlMeterInfoAin>(window->ContainerControlMeterInfoAin1);
    controls::AlternatingListBox* list = inputs->pinsList;
    // Unlike the outputs, which start with four rows of "?", this list stays empty until values
    // are read.
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_FALSE(inputs->ReadCurrentValuesBtn->isEnabled());
    EXPECT_EQ(inputs->levelUnits->currentText(), QStringLiteral("3.3V"));

    int mark = Mark();
    Choose(window, inputs);
    // 17 brings the values of the eight inputs in one reply; 19 then asks for the level watch of
    // one input at a time.
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{17, 19, 19, 19, 19, 19, 19, 19, 19}));
    for (int pin = 0; pin < 8; ++pin)
        EXPECT_EQ(BodySince(mark, 1 + pin), QByteArray(1, char(pin)));
    ASSERT_EQ(list->RowCount(), 8);
    EXPECT_EQ(list->RowText(0), QStringLiteral("1\tAnalog Input 1\t0\t0.000\t0.000\t\t"));
    // 2048 / 4095 is 0.50012, shown as 0.500 of Vdd; times 3.3 V it is 1.650, and with scale 100
    // and offset 0 it is 50.012 %. Input 3 in the next row is marked raw, so its scaled value is
    // "n/a".
    EXPECT_EQ(list->RowText(1), QStringLiteral("2\tLevel\t2048\t0.500\t1.650\t50.012 %\t"));
    EXPECT_EQ(list->RowText(2), QStringLiteral("3\tRaw\t4095\t1.000\t3.300\tn/a\t"));
    EXPECT_TRUE(inputs->ReadCurrentValuesBtn->isEnabled());
    // Another row comes before output 1 in this list, so the row number equals the output's number
    // here, while in the lists of pins row 0 is pin 1.
    EXPECT_EQ(inputs->levelDoutPin->List(2), QStringLiteral("2 (Pump)"));

    list->SetListIndex(1);
    EXPECT_EQ(inputs->ainPin->text(), QStringLiteral("2 (Level)"));
    EXPECT_TRUE(inputs->levelGreaterThan->isEnabled());
    ASSERT_EQ(inputs->levelCurrentSettings->RowCount(), 1);
    // The device's answer that no watch exists is a normal result: it fills one row and raises no
    // message. A list without rows means that nothing was read yet.
    EXPECT_EQ(inputs->levelCurrentSettings->Cell(0, 1), QStringLiteral("No watch found"));  // 145
    EXPECT_FALSE(inputs->ClearLevelWatchBtn->isEnabled());
    EXPECT_FALSE(inputs->SetLevelWatchBtn->isEnabled());  // both bounds 0

    // A watch in raw units on input 2, driving output 2.
    inputs->levelUnits->SetListIndex(0);
    inputs->levelGreaterThan->SetText(QStringLiteral("1000"));
    inputs->levelLessThan->SetText(QStringLiteral("3000"));
    inputs->levelMinTrueSec->SetText(QStringLiteral("2"));
    inputs->levelMinFalseSec->SetText(QStringLiteral("3"));
    inputs->levelHigh->SetText(QStringLiteral("4"));
    inputs->levelLow->SetText(QStringLiteral("5"));
    inputs->levelCycles->SetText(QStringLiteral("6"));
    inputs->levelDoutPin->SetListIndex(2);
    inputs->levelInitialLevel->SetValue(true);
    ASSERT_TRUE(inputs->SetLevelWatchBtn->isEnabled());
    mark = Mark();
    inputs->SetLevelWatchBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    // After the set, the watch of this one input is read back; the values and the other seven
    // watches are not.
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{18, 19}));
    // Password, pin 1, bounds 1000 (03E8) and 3000 (0BB8), the times 2 and 3 as two bytes each,
    // the restart mode, output 2 as pin 1, high 4 and low 5 as four bytes each, 6 cycles, and the
    // initial level 1 followed by two zero bytes.
    const QByteArray expected = QByteArray::fromHex("00007A69""01""03E8""0BB8""0002""0003""00""01""00000004""00000005""0006""010000");
    // (the no-watch reply read before left restart mode 0 in the editor)
    EXPECT_EQ(BodySince(mark, 0), expected);
    EXPECT_EQ(BodySince(mark, 1), QByteArray(1, '\x01'));
    EXPECT_EQ(list->Cell(1, 6), QString::fromUtf8("\u2714\uFE0E 2"));
    EXPECT_EQ(list->Cell(0, 6), QString());
    ASSERT_EQ(inputs->levelCurrentSettings->RowCount(), 17);
    EXPECT_EQ(inputs->levelCurrentSettings->RowText(0), QStringLiteral("Range (raw)\t1000 < Ain < 3000"));
    EXPECT_TRUE(inputs->ClearLevelWatchBtn->isEnabled());
    SaveRender(inputs, QStringLiteral("inputs"));

    // In Vdd the bounds show 0.244 and 0.733; set again unedited, the raw bounds stay 1000 and 3000.
    inputs->levelUnits->SetListIndex(1);
    EXPECT_EQ(inputs->levelGreaterThan->Text(), QStringLiteral("0.244"));
    EXPECT_EQ(inputs->levelLessThan->Text(), QStringLiteral("0.733"));
    mark = Mark();
    // The shown text is rounded, so turning it back would shift the bounds: 0.244 × 4095 is about
    // 999 and 0.733 × 4095 about 3002. The panel sends the raw bounds it keeps beside the fields,
    // which an unedited text does not touch.
    inputs->SetLevelWatchBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(BodySince(mark, 0), expected);

    // No output row chosen: Set stays off, as nothing sensible could be sent.
    inputs->levelDoutPin->SetListIndex(-1);
    EXPECT_FALSE(inputs->SetLevelWatchBtn->isEnabled());
    // Row 0 is a valid choice as well; -1 alone counts as nothing chosen.
    inputs->levelDoutPin->SetListIndex(0);
    EXPECT_TRUE(inputs->SetLevelWatchBtn->isEnabled());

    // Clear: a range no value lies in, whatever the editor shows.
    mark = Mark();
    inputs->ClearLevelWatchBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{18, 19}));
    // The lower bound is 4095 (0FFF) and the upper 0, and no value is above the first and below
    // the second. The remaining fields are sent as zero although the editor still holds the values
    // typed before.
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A69""01""0FFF""0000""0000""0000""00""00""00000000""00000000""0000""000000"));

    // A time-out on a watch read ends the chain with its message; the button is left as it was.
    Fault(true, false);
    // Set by hand so that the chain of watch reads starts part-way, at input 3, without the read
    // of the values that normally comes first.
    inputs->nextPin = 2;
    Dialogs().ExpectMessage(QStringLiteral("Unable to communicate with zTower!"));
    inputs->GetCurrentLevelWatch(true);
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_TRUE(inputs->ReadCurrentValuesBtn->isEnabled());
    QLocale::setDefault(previous);
    window->Cancel();
}

// Here the raw bounds come from typing alone, with no reply from the device to fall back on, so a
// units change has to convert what the user typed instead of clearing it.
TEST_F(ZTowerPanels, AnalogBoundsTypedBeforeAnyWatchReadSurviveAUnitsChange)
{
    WindowMeterInfo* window = Open(Stored());
    auto* inputs = As<ContainerControlMeterInfoAin>(window->ContainerControlMeterInfoAin1);
    inputs->LoadAinValues(nullptr);  // the rows of a read whose values have not come yet
    inputs->pinsList->SetListIndex(0);
    EXPECT_EQ(inputs->levelCurrentSettings->RowCount(), 0);
    inputs->levelUnits->SetListIndex(0);
    inputs->levelGreaterThan->SetText(QStringLiteral("1000"));
    inputs->levelLessThan->SetText(QStringLiteral("3000"));
    // The same 1000 is now shown as 1000 / 4095 = 0.244. The raw bound must stay at 1000, or going
    // back to raw units would show 999.
    inputs->levelUnits->SetListIndex(1);
    EXPECT_EQ(inputs->levelGreaterThan->Text(), QStringLiteral("0.244"));
    EXPECT_EQ(inputs->levelGreaterThanRaw, 1000);
    inputs->levelUnits->SetListIndex(0);
    EXPECT_EQ(inputs->levelGreaterThan->Text(), QStringLiteral("1000"));
    EXPECT_EQ(inputs->levelLessThan->Text(), QStringLiteral("3000"));
    // Typing takes the text as the bound: 0.5 Vdd is raw 2048.
    inputs->levelUnits->SetListIndex(1);
    inputs->levelLessThan->SetText(QStringLiteral("0.5"));
    // 0.5 × 4095 is 2047.5, rounded to 2048.
    EXPECT_EQ(inputs->levelLessThanRaw, 2048);
    window->Cancel();
}

// Bounds typed key by key: a decimal point is taken in "Vdd" and "3.3V", refused in "Raw".
TEST_F(ZTowerPanels, AnalogBoundsTakeDecimalsUnlessTheUnitsAreRaw)
{
    WindowMeterInfo* window = Open(Stored());
    auto* inputs = As<ContainerControlMeterInfoAin>(window->ContainerControlMeterInfoAin1);
    inputs->LoadAinValues(nullptr);
    inputs->pinsList->SetListIndex(0);
    struct Case {
        int units;  // 0 Raw, 1 Vdd, 2 3.3V
        const char* typed;
        const char* shown;
        // A range, because some products fall between two raw steps: 1.65 / 3.3 × 4095 is 2047.5
        // and can land on either side in floating point, and 0.25 × 4095 is 1023.75.
        int lowestRaw, highestRaw;
    };
    for (const Case& c : {Case{1, "0.5", "0.5", 2048, 2048}, Case{2, "1.65", "1.65", 2047, 2048},
                          Case{1, "0.25", "0.25", 1023, 1024}, Case{0, "10.5", "105", 105, 105}}) {
        // Done before the field is emptied, as the change of units writes the converted bound into
        // it.
        inputs->levelUnits->SetListIndex(c.units);
        controls::NumberField* field = inputs->levelLessThan;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Key events go through the field's input check one character at a time, which SetText
        // would not show. In raw units the point is dropped and the digits around it stay, so
        // "10.5" becomes "105".
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->Text(), QString::fromLatin1(c.shown)) << c.units << " " << c.typed;
        EXPECT_GE(inputs->levelLessThanRaw, c.lowestRaw) << c.typed;
        EXPECT_LE(inputs->levelLessThanRaw, c.highestRaw) << c.typed;
    }
    window->Cancel();
}

// ---------------------------------------------------------------- pin names

TEST_F(ZTowerPanels, TranslationEditsArePostedAtOnceAndReachTheMeterOnlyThroughTheSave)
{
    // The second entry has a key that no list shows. It is there to prove that an edit elsewhere
    // does not lose it.
    auto meter = Stored(QStringLiteral("Analog Input 4$$Tank$$2.12346$$0.5$$m$$0||Unlisted Key$$Keep$$0"));
    WindowMeterInfo* window = Open(meter);
    auto* names = As<ContainerControlMeterInfoTranslation>(window->ContainerControlMeterInfoTranslation1);
    ZTowerPinList* analog = names->AinSubstitutionsList;
    EXPECT_EQ(analog->RowText(0), QStringLiteral("Analog In 1\tAnalog Input 1\t1\t0\tVdd\t\t0\t1"));
    // The scale is rounded for display, 2.12346 to 2.123. The last cell is 2.12346 + 0.5 =
    // 2.62346, shown as 2.6.
    EXPECT_EQ(analog->RowText(3), QStringLiteral("Analog In 4\tTank\t2.123\t0.5\tm\t\t0.5\t2.6"));
    EXPECT_EQ(names->PulseSubstitutionsList->RowText(0), QStringLiteral("Din[1] Lifetime count\tDin[1] Lifetime count\t1\t"));
    EXPECT_EQ(names->DinDoutSubstitutionsList->Cell(0, 0), QStringLiteral("Digital In 1"));

    // Created after the window is open, so the count starts with the first edit.
    TranslationSpy spy;
    // Goes the way a user does, through the cell's editor, as the commit is what checks the text
    // and posts the set. A failed ASSERT leaves this lambda but not the test around it.
    auto commit = [](ZTowerPinList* list, int row, int column, const QString& text) {
        ASSERT_TRUE(list->EditCell(row, column));
        list->ActiveEditor()->setText(text);
        list->CommitEdit();
    };
    // A scale must be a number above zero. Refused text stays in the cell in red, while the
    // computed column goes on using the last valid scale, 1.
    for (const char* refused : {"abc", "0", "-2"}) {
        commit(analog, 0, 2, QString::fromLatin1(refused));
        EXPECT_EQ(names->TextColour(analog, 0, 2), QColor(0xFF0000)) << refused;
        EXPECT_EQ(analog->Cell(0, 7), QStringLiteral("1"));
    }
    ASSERT_EQ(spy.Sets.size(), 3u);  // a refused value is posted too, with the last valid one
    commit(analog, 0, 2, QStringLiteral("2"));
    // No colour at all means the list's normal text colour; the red has to go as soon as the text
    // is valid.
    EXPECT_FALSE(names->TextColour(analog, 0, 2).has_value());
    EXPECT_EQ(analog->Cell(0, 7), QStringLiteral("2"));
    // An offset may be negative, unlike a scale. The value at zero becomes -1.5 and the one at
    // full scale 2 - 1.5 = 0.5.
    commit(analog, 0, 3, QStringLiteral("-1.5"));
    EXPECT_EQ(analog->Cell(0, 6), QStringLiteral("-1.5"));
    EXPECT_EQ(analog->Cell(0, 7), QStringLiteral("0.5"));
    // Column 5 is a check box, so it is set through the model and its check role and not through a
    // text editor. With raw chosen, scale and offset have no effect: the results read "n/a" and
    // the scale turns grey.
    analog->Model().setData(analog->Model().index(0, 5), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(analog->Cell(0, 6), QStringLiteral("n/a"));
    EXPECT_EQ(names->TextColour(analog, 0, 2), QColor(0x7F7F7F));
    // An empty name is a valid edit and must stay empty, not turn back into the default name.
    commit(names->DinDoutSubstitutionsList, 0, 1, QString());
    ASSERT_FALSE(spy.Sets.empty());
    const auto posted = spy.Sets.back();
    EXPECT_EQ(posted->TitleForKey(QStringLiteral("Digital Input 1")), QString());
    EXPECT_EQ(posted->TitleForKey(QStringLiteral("Unlisted Key")), QStringLiteral("Keep"));
    // The selected row is not painted as editable.
    EXPECT_TRUE(names->PaintsEditable(analog, 1, 1));
    analog->SetListIndex(1);
    EXPECT_FALSE(names->PaintsEditable(analog, 1, 1));
    // Column 0 holds the fixed pin label, so it is not painted as editable even in a row that is
    // not selected.
    EXPECT_FALSE(names->PaintsEditable(analog, 2, 0));
    SaveRender(names, QStringLiteral("translation"));

    // Before the save, the meter keeps its own set; the save hands the rebuilt meter a set of
    // its own with every edit.
    EXPECT_EQ(meter->GetSubstitutions()->TitleForKey(QStringLiteral("Digital Input 1")), QStringLiteral("Digital Input 1"));
    auto rebuilt = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), qint64(kSerial), 14, Pty, 8, {}, 60);
    names->SaveMeterInformation(rebuilt);
    const auto saved = rebuilt->GetSubstitutions();
    // The saved meter must not share the panel's set, or a later edit in the panel would change
    // the meter behind the save.
    EXPECT_NE(saved.get(), names->subs.get());
    EXPECT_EQ(saved->TitleForKey(QStringLiteral("Digital Input 1")), QString());
    EXPECT_TRUE(saved->ShowRawForKey(QStringLiteral("Analog Input 1")));
    EXPECT_EQ(saved->TitleForKey(QStringLiteral("Unlisted Key")), QStringLiteral("Keep"));
    EXPECT_EQ(saved->TitleForKey(QStringLiteral("Analog Input 4")), QStringLiteral("Tank"));
    // Cancelled, the stored meter keeps its names.
    window->Cancel();
    // Database work is done by background workers. Waiting for them makes sure that a write
    // wrongly started by Cancel would have landed before the stored meter is looked at.
    storage::StorageWorkers::WaitForIdle();
    const auto stored = std::dynamic_pointer_cast<ztower::LocalMeterZTower>(Manager->ReturnMeterByMeterNumber(qint64(kSerial)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetSubstitutions()->TitleForKey(QStringLiteral("Digital Input 1")), QStringLiteral("Digital Input 1"));
}

TEST_F(ZTowerPanels, TranslationSavedWithoutAnEditPostsNothingAndHandsOnAnEqualSet)
{
    auto meter = Stored(QStringLiteral("Digital Output 3$$Fan$$0"));
    // The serialised text is compared because the save hands over another object; equal text means
    // that the names, scales, offsets and their order came through unchanged.
    const QString before = meter->GetSubstitutions()->serialised();
    // Declared before the window opens, so filling the panel must not post anything either.
    TranslationSpy spy;
    WindowMeterInfo* window = Open(meter);
    auto rebuilt = ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), qint64(kSerial), 14, Pty, 8, {}, 60);
    window->ContainerControlMeterInfoTranslation1->SaveMeterInformation(rebuilt);
    EXPECT_TRUE(spy.Sets.empty());
    EXPECT_EQ(rebuilt->GetSubstitutions()->serialised(), before);
    // A panel that never displayed a meter leaves the rebuilt meter's set alone.
    ContainerControlMeterInfoTranslation fresh;
    // The meter is given a set of its own, so a panel with nothing to save would be caught if it
    // replaced that set with an empty or default one.
    auto other = ztower::LocalMeterZTower::Create(QStringLiteral("Other"), 5, 14, Pty, 8, QStringLiteral("Digital Input 2$$Door$$0"), 60);
    fresh.SaveMeterInformation(other);
    EXPECT_EQ(other->GetSubstitutions()->TitleForKey(QStringLiteral("Digital Input 2")), QStringLiteral("Door"));
    window->Cancel();
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
