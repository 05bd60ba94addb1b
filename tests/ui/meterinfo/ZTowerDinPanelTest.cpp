// The zTower digital-input panel against the simulated device on a real pseudo-terminal: the
// 21-command read and its order, the figures of each input, watches set, read back and cleared,
// the reset of the resettable count, faults part-way through the read, and the editors' rules.
#include "ZTowerFixture.h"

#include "app/help/InfoButton.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/ContainerControlMeterInfoDin.h"
#include "ui/meterinfo/ZTowerDinRules.h"
#include "ztower/PinCommand.h"

#include <QLabel>
#include <QLocale>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;
namespace Rules = ZTowerDinRules;

// Opcode 32 goes out once, then five blocks of four, one command per input, so index i from 1 up
// belongs to zero-based input (i - 1) % 4. The fault tests count on this order: index 11 is the
// third 37, the count watch of input 3, and index 20 is the last 41, the rate watch of input 4.
const QList<int> kFullRead = {32, 33, 33, 33, 33, 34, 34, 34, 34, 37, 37, 37, 37, 39, 39, 39, 39, 41, 41, 41, 41};

// Gives each test a simulated device with known input figures and a fixed number format. Input 3
// carries a value in nearly every field, input 2 just a resettable count of 99, and inputs 1 and 4
// stay at zero, so a figure taken from the wrong input shows up.
class ZTowerDinPanel : public ZTowerPanels {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below already use Device.
        ZTowerPanels::SetUp();
        mLocale = QLocale();
        // The expected texts hold "1,234,567" and "2.25 min", whose separators depend on the
        // default locale. It is process-wide, so the old one is kept and put back in TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The state is taken as a whole, changed and handed back, so fields not named here keep
        // what the base fixture gave them.
        simulator::ZTowerState state = Device->State();
        state.DinLevel = {1, 0, 1, 0};
        state.DinResettableCount = {0, 99, 1234567, 0};
        state.DinCurrentLevelMSec = {0, 0, 250, 0};
        // The figures are picked to cross display units: 1500 ms reads as 1.5 sec, 135000 ms as
        // 2.25 min, and below, in seconds, 90 reads as 1.5 min and 5400 as 1.5 hr.
        state.DinPreviousHiMs = {0, 0, 1500, 0};
        state.DinPreviousLoMs = {0, 0, 135000, 0};
        state.DinTotalHiSec = {0, 0, 90, 0};
        state.DinTotalLoSec = {0, 0, 5400, 0};
        state.DinLifetimeCount = {0, 0, 42, 0};
        Device->SetState(state);
    }
    void TearDown() override
    {
        QLocale::setDefault(mLocale);
        ZTowerPanels::TearDown();
    }
    QLocale mLocale;
    // Arms a single fault: skip replies pass untouched and the next one is hit, so skip is also
    // the index in kFullRead of the command that fails. A silent fault ends in a time-out and is
    // armed with code -1; otherwise responseCode is what the device answers.
    void FaultAfter(int skip, bool silent, int responseCode)
    {
        simulator::SimulatedFault fault;
        fault.Replies = 1;
        fault.Skip = skip;
        fault.Silent = silent;
        fault.ResponseCode = responseCode;
        Device->SetFault(fault);
    }
};

TEST_F(ZTowerDinPanel, AFullReadSendsTwentyOneCommandsAndEachInputShowsItsFigures)
{
    WindowMeterInfo* window = Open(Stored(QStringLiteral("Digital Output 2$$Pump$$0")));
    auto* din = As<ContainerControlMeterInfoDin>(window->ContainerControlMeterInfoDin1);
    // Before any read: no rows, the Pulse page, every figure "-".
    EXPECT_EQ(din->pinsList->RowCount(), 0);
    EXPECT_EQ(din->tabs->Value(), 0);
    EXPECT_EQ(din->resettableCount->text(), QStringLiteral("-"));
    EXPECT_EQ(din->dinPin->text(), QStringLiteral("-"));
    EXPECT_FALSE(din->ReadCurrentValuesBtn->isEnabled());
    // Each watch page has its help; the two names are crossed over, as the help data keys them.
    EXPECT_EQ(din->info_level_watch->ID(), QStringLiteral("info_din_rate"));
    EXPECT_EQ(din->info_level_watch->parentWidget(), din->levelCurrentSettings->parentWidget());
    EXPECT_EQ(din->info_rate_watch->ID(), QStringLiteral("info_din_level"));
    EXPECT_EQ(din->info_rate_watch->parentWidget(), din->rateCurrentSettings->parentWidget());
    // The form's design row goes when the panel opens: the tabs then show their empty states.
    EXPECT_EQ(din->countCurrentSettings->RowCount(), 0);
    // A control built on its own still holds the design row, which shows that the zero rows above
    // come from opening the panel and not from a form that was empty all along.
    ContainerControlMeterInfoDin built;
    ASSERT_EQ(built.countCurrentSettings->RowCount(), 1);
    EXPECT_EQ(built.countCurrentSettings->Cell(0, 0), QStringLiteral("Din Current Level"));
    EXPECT_EQ(built.countReloadx->currentText(), QStringLiteral("Limit to"));

    // The mark is taken just before the action, so the opcode and body checks see no traffic from
    // opening the window.
    const int mark = Mark();
    Choose(window, din);
    EXPECT_EQ(OpcodesSince(mark), kFullRead);
    // Starts at 1 because command 32 is not tied to an input. Each other body is a single
    // zero-based input byte: i = 12 gives 11 % 4 = 3, input 4.
    for (int i = 1; i < kFullRead.size(); ++i)
        EXPECT_EQ(BodySince(mark, i), QByteArray(1, char((i - 1) % 4))) << i;
    ASSERT_EQ(din->pinsList->RowCount(), 4);
    // The last three columns, 3 to 5, are the count, level and rate watch marks; empty means the
    // read finished and found no watch.
    EXPECT_EQ(din->pinsList->RowText(0), QStringLiteral("1\tDigital Input 1\t1\t\t\t"));
    EXPECT_EQ(din->pinsList->Cell(1, 2), QStringLiteral("0"));
    EXPECT_TRUE(din->ReadCurrentValuesBtn->isEnabled());
    // Five rows are one for no output plus the four outputs, so the row number equals the
    // one-based output number. The stored name "Pump" therefore turns up in row 2.
    EXPECT_EQ(din->levelDoutPin->RowCount(), 5);
    EXPECT_EQ(din->levelDoutPin->List(2), QStringLiteral("2 (Pump)"));

    din->pinsList->SetListIndex(2);
    EXPECT_EQ(din->dinPin->text(), QStringLiteral("3 (Digital Input 3)"));
    EXPECT_EQ(din->resettableCount->text(), QStringLiteral("1,234,567"));
    EXPECT_EQ(din->currentWidth->text(), QStringLiteral("250 msec"));
    EXPECT_EQ(din->previousHigh->text(), QStringLiteral("1.5 sec"));
    EXPECT_EQ(din->previousLow->text(), QStringLiteral("2.25 min"));
    EXPECT_EQ(din->lifetimeHigh->text(), QStringLiteral("1.5 min"));
    EXPECT_EQ(din->lifetimeLow->text(), QStringLiteral("1.5 hr"));
    EXPECT_EQ(din->lifetimeCount->text(), QStringLiteral("42"));
    ASSERT_EQ(din->countCurrentSettings->RowCount(), 1);
    EXPECT_EQ(din->countCurrentSettings->Cell(0, 1), QStringLiteral("No watch found"));  // 145 goes on
    EXPECT_FALSE(din->ClearCountWatchBtn->isEnabled());
    SaveRender(din, QStringLiteral("inputs"));

    // A second start-up: the Dout menus are rebuilt, not doubled; the selection goes.
    Choose(window, din);
    EXPECT_EQ(din->countDoutPin->RowCount(), 5);
    EXPECT_EQ(din->dinPin->text(), QStringLiteral("-"));
    EXPECT_EQ(din->resettableCount->text(), QStringLiteral("-"));
    EXPECT_FALSE(din->tabs->isEnabled());
    window->Cancel();
}

TEST_F(ZTowerDinPanel, WatchesAreSetReadBackAndClearedAndTheCountIsReset)
{
    WindowMeterInfo* window = Open(Stored());
    auto* din = As<ContainerControlMeterInfoDin>(window->ContainerControlMeterInfoDin1);
    Choose(window, din);
    din->pinsList->SetListIndex(1);

    // A count watch on input 2 driving output 2, reloading always.
    din->tabs->SetValue(1);
    din->countDoutPin->SetListIndex(2);
    din->countReloadx->SetListIndex(1);
    // Continuous reload is carried as 65535 in the same field that holds a typed limit, so the
    // field is filled and hidden rather than left empty.
    EXPECT_EQ(din->countReloadTimes->Text(), QStringLiteral("65535"));
    EXPECT_TRUE(din->countReloadTimes->isHidden());
    din->countIncrement->SetText(QStringLiteral("5"));
    din->countHigh->SetText(QStringLiteral("1"));
    din->countLow->SetText(QStringLiteral("7"));
    din->countCycles->SetText(QStringLiteral("2"));
    // A click on a disabled button does nothing in Qt, so without this stop a rejected field would
    // surface later as a puzzling empty opcode list.
    ASSERT_TRUE(din->SetCountWatchBtn->isEnabled());
    int mark = Mark();
    din->SetCountWatchBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{36, 37}));
    // After the four leading bytes come input 01 (zero-based, input 2), the increment 5 in eight
    // bytes, reload FFFF, a zero byte, output 01 (menu row 2 less one), high 1 and low 7 in four
    // bytes each, cycles 2 in two, and three zero bytes.
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A69""01""0000000000000005""FFFF""00""01""00000001""00000007""0002""000000"));
    EXPECT_EQ(BodySince(mark, 1), QByteArray(1, '\x01'));
    // The mark comes from the read-back and shows the output one-based again: 01 on the wire, 2 on
    // screen. U+FE0E asks for the text form of the check mark instead of the emoji.
    EXPECT_EQ(din->pinsList->Cell(1, 3), QString::fromUtf8("\u2714\uFE0E 2"));
    EXPECT_EQ(din->countCurrentSettings->RowText(1), QStringLiteral("Reload\tContinuous"));
    EXPECT_TRUE(din->ClearCountWatchBtn->isEnabled());

    // A level watch with no output: 255 goes out, the mark has no number.
    din->tabs->SetValue(2);
    din->levelDinLevel->SetValue(true);
    din->levelMinTrueSec->SetText(QStringLiteral("2"));
    din->levelMinFalseSec->SetText(QStringLiteral("3"));
    din->levelRestart->SetListIndex(2);
    din->levelDoutPin->SetListIndex(0);
    din->levelHigh->SetText(QStringLiteral("4"));
    // A low time of 0 is accepted because high is 4; the level check refuses the pair when both
    // are 0.
    din->levelLow->SetText(QStringLiteral("0"));
    din->levelCycles->SetText(QStringLiteral("0"));
    ASSERT_TRUE(din->SetLevelWatchBtn->isEnabled());
    mark = Mark();
    din->SetLevelWatchBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{38, 39}));
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A69""01""01""0002""0003""02""FF""00000004""00000000""0000""000000"));
    EXPECT_EQ(din->pinsList->Cell(1, 4), QString::fromUtf8("\u2714\uFE0E"));
    EXPECT_EQ(din->levelCurrentSettings->RowText(1), QStringLiteral("Restart\tAfter detection, AND after reset"));

    // A rate watch: the minimum first to the protocol, the maximum first on the wire.
    din->tabs->SetValue(3);
    din->rateMinMSec->SetText(QStringLiteral("10"));
    din->rateMaxMsec->SetText(QStringLiteral("20"));
    din->rateAllowedHits->SetText(QStringLiteral("3"));
    din->rateDoutPin->SetListIndex(4);
    din->rateHigh->SetText(QStringLiteral("1"));
    din->rateLow->SetText(QStringLiteral("2"));
    ASSERT_TRUE(din->SetRateWatchBtn->isEnabled());
    mark = Mark();
    din->SetRateWatchBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{40, 41}));
    // Skips the four leading bytes and the input byte: 0x14 is the maximum 20, 0x0A the minimum
    // 10. Swapped values would still make a body of the right length, so the order is pinned here.
    EXPECT_EQ(BodySince(mark, 0).mid(5, 8), QByteArray::fromHex("00000014""0000000A"));
    EXPECT_EQ(din->pinsList->Cell(1, 5), QString::fromUtf8("\u2714\uFE0E 4"));
    EXPECT_EQ(din->rateCurrentSettings->RowText(2), QStringLiteral("Max\t20 msec"));

    // Clearing the count watch: every field after the input is 0, whatever the editor holds.
    din->tabs->SetValue(1);
    mark = Mark();
    din->ClearCountWatchBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{36, 37}));
    // Clearing uses the same opcode 36 as setting. The 25 zeros match the length of the set body
    // after the input byte: 8 + 2 + 1 + 1 + 4 + 4 + 2 + 3.
    EXPECT_EQ(BodySince(mark, 0), QByteArray::fromHex("00007A69""01") + QByteArray(25, '\0'));

    // Reset: one pulse-information read-back for the same input.
    din->tabs->SetValue(0);
    EXPECT_EQ(din->resettableCount->text(), QStringLiteral("99"));
    mark = Mark();
    din->ResetCountBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    EXPECT_EQ(OpcodesSince(mark), (QList<int>{35, 33}));
    EXPECT_EQ(BodySince(mark, 1), QByteArray(1, '\x01'));
    // The label and the device are checked apart: the label proves the read-back reached the page,
    // the state below proves the count itself went to 0.
    EXPECT_EQ(din->resettableCount->text(), QStringLiteral("0"));
    EXPECT_EQ(Device->State().DinResettableCount[1], 0u);

    // Nothing selected: Set, Clear and Reset send nothing.
    din->pinsList->SetListIndex(-1);
    mark = Mark();
    // Called directly with -1, so the method's own handling of "no input" is tested and not just
    // the state of a button.
    din->ResetCount(true, -1);
    din->SetCountWatchBtn->click();
    // No job may be running at this point; otherwise the empty opcode list below could merely mean
    // that nothing had been sent yet.
    EXPECT_FALSE(window->UserInterface_IsUIProcessing());
    EXPECT_EQ(OpcodesSince(mark), QList<int>{});
    window->Cancel();
}

TEST_F(ZTowerDinPanel, FaultsPartWayThroughTheReadStopItWhereItWas)
{
    WindowMeterInfo* window = Open(Stored());
    auto* din = As<ContainerControlMeterInfoDin>(window->ContainerControlMeterInfoDin1);
    // A time-out at the count watch of input 3 (the twelfth reply).
    FaultAfter(11, true, -1);
    // The expected message is registered before the read starts, since the box comes up while
    // Choose is still running.
    Dialogs().ExpectMessage(QStringLiteral("Unable to communicate with zTower!"));
    int mark = Mark();
    Choose(window, din);
    // The command whose reply is lost still counts as sent: 1 + 4 + 4 + 3 = 12.
    EXPECT_EQ(OpcodesSince(mark), kFullRead.mid(0, 12));
    EXPECT_EQ(din->pinsList->Cell(1, 3), QString());
    // "..." marks a cell whose answer has not come. Input 2 was answered before the fault and is
    // blank; inputs 3 and 4 keep the dots, as does the level column, whose block was never
    // reached.
    EXPECT_EQ(din->pinsList->Cell(2, 3), QStringLiteral("..."));
    EXPECT_EQ(din->pinsList->Cell(3, 3), QStringLiteral("..."));
    EXPECT_EQ(din->pinsList->Cell(0, 4), QStringLiteral("..."));
    EXPECT_FALSE(din->ReadCurrentValuesBtn->isEnabled());

    // Device codes part-way: 146 and 147 are errors on a read; 145 is an answer.
    const struct {
        int skip, code;
        // Skip 3 lands on the pulse read (33) of input 3 and skip 16 on the level watch read (39)
        // of input 4, so the reads stop after 4 and 17 commands. Each fault covers one reply and
        // is used up before the next round.
        const char* message;
    } codes[] = {{3, 146, "No Waveform Found"}, {16, 147, "Dout Pin Busy"}};
    for (const auto& c : codes) {
        FaultAfter(c.skip, false, c.code);
        Dialogs().ExpectMessage(QString::fromLatin1(c.message));
        mark = Mark();
        Choose(window, din);
        EXPECT_EQ(OpcodesSince(mark), kFullRead.mid(0, c.skip + 1)) << c.code;
    }
    // Index 7 is the counts read (34) of input 3, a command that does not ask about a watch at
    // all.
    FaultAfter(7, false, 145);
    mark = Mark();
    Choose(window, din);
    EXPECT_EQ(OpcodesSince(mark), kFullRead);  // a counts reply of "no watch" carries no figures, and the read goes on
    // A CRC fault at the rate watch of input 4.
    simulator::SimulatedFault crc;
    crc.Replies = 1;
    crc.Skip = 20;
    crc.BadCheck = true;
    Device->SetFault(crc);
    Dialogs().ExpectMessage(QStringLiteral("Bad CRC Checksum"));
    mark = Mark();
    Choose(window, din);
    // The fault sits on the last command, so the opcode list is the same as for a good read; the
    // dots left in the final cell are what tell the two apart.
    EXPECT_EQ(OpcodesSince(mark), kFullRead);
    EXPECT_EQ(din->pinsList->Cell(3, 5), QStringLiteral("..."));

    // A failed read-back leaves nothing behind that cuts the next full read short.
    din->pinsList->SetListIndex(0);
    // With one reply skipped, the reset (35) is answered and its read-back (33) times out.
    FaultAfter(1, true, -1);
    Dialogs().ExpectMessage(QStringLiteral("Unable to communicate with zTower!"));
    din->ResetCountBtn->click();
    ASSERT_TRUE(WaitIdle(window));
    // The flag must be true again even though the read-back failed; the full read below confirms
    // that all 21 commands go out.
    EXPECT_TRUE(din->onceOnly);
    mark = Mark();
    Choose(window, din);
    EXPECT_EQ(OpcodesSince(mark), kFullRead);
    window->Cancel();
}

// Checks the editor rules as plain functions, with no window or device, on values at and just past
// their limits.
TEST(ZTowerDinRules, EditorChecks)
{
    struct Case {
        const char* label;
        Rules::Check check;
        // One flag per argument, in the order the check takes them; false marks a field to be
        // shown as wrong.
        std::vector<bool> fields;
        // In each row this is true exactly when all the field flags are true.
        bool set;
    };
    // Some rows pin how fields affect each other. The rate maximum must be at least 2 above the
    // minimum: 7 and 9 pass, 7 and 8 fail, and the maximum is the one flagged. High and low both 0
    // flag each other, yet in the level row with an empty minimum and in the rate form values the
    // pair stays unflagged, as an earlier field has already failed.
    const Case cases[] = {
        {"count form values", Rules::CheckCountWatch("0", "0", "0", "0", "1"), {false, false, true, false, true}, false},
        {"count high 0 low 5", Rules::CheckCountWatch("0", "5", "0", "1", "1"), {true, true, true, true, true}, true},
        {"count high 65535", Rules::CheckCountWatch("65535", "5", "0", "1", "1"), {false, true, true, true, true}, false},
        {"count reload 65535", Rules::CheckCountWatch("1", "1", "0", "1", "65535"), {true, true, true, true, true}, true},
        {"count reload 65536", Rules::CheckCountWatch("1", "1", "0", "1", "65536"), {true, true, true, true, false}, false},
        {"count increment 2e9", Rules::CheckCountWatch("1", "1", "0", "2000000000", "1"), {true, true, true, false, true}, false},
        {"level min 65535, high 65535", Rules::CheckLevelWatch("65535", "1", "65535", "1", "0"), {true, true, false, true, true}, false},
        {"level high and low 0", Rules::CheckLevelWatch("1", "1", "0", "0", "0"), {true, true, false, false, true}, false},
        {"level bad min, high and low 0", Rules::CheckLevelWatch("", "1", "0", "0", "0"), {false, true, true, true, true}, false},
        {"rate 7 and 9", Rules::CheckRateWatch("7", "9", "1", "1", "0", "0"), std::vector<bool>(6, true), true},
        {"rate 7 and 8", Rules::CheckRateWatch("7", "8", "1", "1", "0", "0"), {true, false, true, true, true, true}, false},
        {"rate 8 and 9", Rules::CheckRateWatch("8", "9", "1", "1", "0", "0"), {true, false, true, true, true, true}, false},
        {"rate min 6", Rules::CheckRateWatch("6", "9", "1", "1", "0", "0"), {false, true, true, true, true, true}, false},
        {"rate min no number", Rules::CheckRateWatch("x", "9", "1", "1", "0", "0"), {false, true, true, true, true, true}, false},
        {"rate form values", Rules::CheckRateWatch("1", "1", "1", "0", "0", "0"), {false, false, true, true, true, true}, false},
        {"rate hits 255", Rules::CheckRateWatch("7", "9", "255", "1", "0", "0"), {true, true, false, true, true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.check.Fields, c.fields);
        EXPECT_EQ(c.check.Set, c.set);
    }
    EXPECT_EQ(Rules::ReloadFor(0, 7), std::make_pair(quint64(0), false));
    EXPECT_EQ(Rules::ReloadFor(1, 7), std::make_pair(quint64(65535), false));
    // 65535 already stands for continuous, so a typed limit of 65535 is lowered to 65534, and the
    // second value is true to report it.
    EXPECT_EQ(Rules::ReloadFor(2, 65535), std::make_pair(quint64(65534), true));
    // Menu row to wire number is row less one, with 255 for both row 0 and no selection (-1).
    // DoutRowOf goes the other way: 2 gives row 3, and 255 gives row 0.
    EXPECT_EQ(Rules::DoutPinFor(0), 255);
    EXPECT_EQ(Rules::DoutPinFor(-1), 255);
    EXPECT_EQ(Rules::DoutPinFor(2), 1);
    EXPECT_EQ(Rules::DoutRowOf(2), 3);
    EXPECT_EQ(Rules::DoutRowOf(255), 0);
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
