// The rules of the zTower panels as tables: result messages, status, clock and bit-rate texts,
// the editors' checks, waveform and level-watch rows, unit conversions and pin titles.
#include "ui/meterinfo/ZTowerPanelRules.h"

#include "simulator/SimulatedZTower.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/PinCommand.h"
#include "ztower/ZTowerProtocols.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace lumo::ui::meterinfo::test {
namespace {

namespace TowerRules = ZTowerPanelRules;

// Packs a number most significant byte first, the order the reply bodies below are built in. Bits
// above the requested width are dropped without notice, so the caller must pass a width that holds
// the value: Big(258, 2) gives the bytes 01 02, while Big(258, 1) gives only 02.
QByteArray Big(quint64 value, int bytes)
{
    QByteArray out;
    // Counting the byte index down to 0 puts the highest byte out first; counting up would reverse
    // every field.
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// An analog level-watch reply as the device frames it.
ztower::PinCommand WatchReply(int responseCode, quint16 current, quint16 above, quint16 below, quint16 minTrue,
                              quint16 minFalse, quint8 restart, quint8 doPin, quint32 hi, quint32 lo, quint16 cycles,
                              quint16 hits)
{
    // With code 145, the "no watch" answer, the body stays empty and the remaining arguments are
    // ignored. Any other code gets the full 27 bytes.
    QByteArray body;
    // Field widths and order matter here, since one wrong width shifts every later field. The
    // three single bytes 1, 0, 1 before the hit count are the initial, interim and final levels,
    // which the row test expects back as "1", "0" and "1".
    if (responseCode != 145)
        body = Big(current, 2) + Big(above, 2) + Big(below, 2) + Big(minTrue, 2) + Big(minFalse, 2) + Big(restart, 1) +
               Big(doPin, 1) + Big(hi, 4) + Big(lo, 4) + Big(cycles, 2) + Big(1, 1) + Big(0, 1) + Big(1, 1) + Big(hits, 2);
    ztower::PinCommand reply(19, 77);
    // The frame repeats the 19 and 77 given to the command, so that the reply belongs to the
    // request it is set on.
    reply.SetResponse(simulator::SimulatedZTower::Frame(19, 77, responseCode, body));
    return reply;
}

// Covers both halves of failure handling: FailureRecord turns a numeric failure kind into an
// outcome (1 a timeout, 2 a socket error, 26 a device error), and FailureMessage turns an outcome
// and its number into the text for the user. Device response codes matter only to the Error
// outcome.
TEST(ZTowerPanelRules, ResultRecordsAndTheirMessages)
{
    using O = SocketEvent::Outcome;
    EXPECT_EQ(TowerRules::FailureRecord(QStringLiteral("S"), 1, 0, QString()).Result, O::Timeout);
    // Compares the whole record, so the error number 5 and the text "gone" must both survive, with
    // an empty payload.
    EXPECT_EQ(TowerRules::FailureRecord(QStringLiteral("S"), 2, 5, QStringLiteral("gone")),
              (SocketEvent{QStringLiteral("S"), O::SocketError, 5, QStringLiteral("gone"), QVariant()}));
    EXPECT_EQ(TowerRules::FailureRecord(QStringLiteral("S"), 26, 147, QString()).Result, O::Error);
    EXPECT_FALSE(SocketEvent::Success(QStringLiteral("S")).Payload.isValid());
    const struct {
        O outcome;
        qint64 number;
        const char* message;
    } cases[] = {
        {O::Timeout, 0,
         "Unable to communicate with zTower! It might be switched off, disconnected, or using a different "
         "baud rate."},
        {O::Timeout, 7, "Unable to communicate with zTower!"}, // whatever the number
        {O::SocketError, 13, "Problems communicating with zTower!"},
        {O::Error, 132, "Bad Password"},
        {O::Error, 129, "Bad CRC Checksum"},
        {O::Error, 145, "No Watch Found"},
        {O::Error, 146, "No Waveform Found"},
        {O::Error, 147, "Dout Pin Busy"},
        {O::Error, 200, "Unknown Response Code: 0xC8"},
        {O::Error, 0x100 + 133, "Bad Parameter"}, // the low 8 bits
        {O::Success, 0, ""},
        {O::Success, 132, ""}, // a success shows nothing, whatever its number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.outcome) << " " << c.number);
        const QString message = TowerRules::FailureMessage(c.outcome, c.number);
        // The empty case needs its own check, because every string starts with an empty prefix and
        // startsWith would pass on any message. The prefix comparison leaves the wording after the
        // listed text free.
        if (*c.message == '\0')
            EXPECT_TRUE(message.isEmpty());
        else
            EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.message))) << message.toStdString();
    }
}

// The status text is five lines joined by newlines, with the lifetime given in milliseconds: 1234
// reads as 1.23 sec and 5400000 as 1.5 hr. Device info and firmware are hexadecimal without
// padding, so 258 is 0x102.
TEST(ZTowerPanelRules, StatusLines)
{
    // Zero bytes between the two ends show that each chip ID byte takes two digits, and 10 must
    // appear as 0A. The last byte has its high bit set, which is negative where char is signed and
    // must still print as AB.
    QByteArray chip(16, '\0');
    chip[0] = 10;
    chip[15] = char(0xAB);
    EXPECT_EQ(TowerRules::StatusText(600000000123ULL, 43981, 258, 1234, chip),
              QStringLiteral("Serial/Meter Number: 600000000123\nDevice Info: 0xABCD\nFirmware Version: 0x102\n"
                             "Lifetime: 1.23 sec\nChip ID: 0x0A0000000000000000000000000000AB"));
    // An empty chip ID must still leave its line in place, with a bare 0x, so the count stays at
    // five.
    const QStringList lines = TowerRules::StatusText(5, 0, 0, 5400000, QByteArray()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], QStringLiteral("Device Info: 0x0"));
    EXPECT_EQ(lines[3], QStringLiteral("Lifetime: 1.5 hr"));
    EXPECT_EQ(lines[4], QStringLiteral("Chip ID: 0x"));
}

TEST(ZTowerPanelRules, ClockDifferenceFromLocalTime)
{
    // A fixed local time keeps the expected texts independent of when the test runs.
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 22, 10));
    // The difference is the device's time minus local time, so a slow device clock is negative.
    // Its size picks the unit and the sign is kept: 125 / 60 is 2.08 min, 3599 seconds are still
    // 59.98 min, 3600 become 1 hr, and -10800 become -3 hr.
    const struct {
        qint64 seconds;
        const char* ends;
    } cases[] = {{-2, "(-2 sec from local)"}, {0, "(0 sec from local)"},     {90, "(1.5 min from local)"},
                 {125, "(2.08 min from local)"}, {3599, "(59.98 min from local)"}, {3600, "(1 hr from local)"},
                 {-3 * 3600, "(-3 hr from local)"}};
    for (const auto& c : cases) {
        const QString text = TowerRules::ClockText(now.addSecs(c.seconds), now);
        EXPECT_TRUE(text.endsWith(QString::fromLatin1(c.ends))) << text.toStdString();
    }
    EXPECT_EQ(TowerRules::ClockText(now.addSecs(-2), now), QStringLiteral("2024-03-05 14:22:08 (-2 sec from local)"));
}

// The period is stored as one less than the seconds shown: 0 means every second and 255 every 256
// seconds, which lets the full range fit one byte. The sign of the amount chooses Add or Subtract,
// and zero counts as Add.
TEST(ZTowerPanelRules, ClockAdjustmentTextAndBytes)
{
    EXPECT_EQ(TowerRules::AdjustmentText(0, 22), QStringLiteral("Currently: Add 22 × 30.517578125 ns every second"));
    EXPECT_EQ(TowerRules::AdjustmentText(9, -5), QStringLiteral("Currently: Subtract 5 × 30.517578125 ns every 10 seconds"));
    EXPECT_EQ(TowerRules::AdjustmentText(255, 0), QStringLiteral("Currently: Add 0 × 30.517578125 ns every 256 seconds"));
    // The editor's values go the other way: period 256 becomes 255, and choice 1 in the last
    // argument negates the amount, while choice 0 leaves it positive.
    EXPECT_EQ(TowerRules::AdjustmentBytes(256, 127, 1), std::make_pair(quint8(255), qint8(-127)));
    EXPECT_EQ(TowerRules::AdjustmentBytes(1, 22, 0), std::make_pair(quint8(0), qint8(22)));
    // Each text is tried against the amount's range 0 to 127 and the period's range 1 to 256, both
    // ends included. Thus "128" fails as an amount but passes as a period, and "0" does the
    // reverse.
    const struct {
        const char* text;
        bool amount, period;
    } cases[] = {{"0", true, false}, {"127", true, true}, {"128", false, true}, {"-1", false, false},
                 {"256", false, true}, {"257", false, false}, {"", false, false}, {"abc", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TowerRules::NumberIn(QString::fromLatin1(c.text), 0, 127), c.amount);
        EXPECT_EQ(TowerRules::NumberIn(QString::fromLatin1(c.text), 1, 256), c.period);
    }
}

// The codes have gaps, so a row can't be computed from a code by subtraction: 10 is row 1 but 12
// is row 2 and 13 is row 3. An unlisted code gives row -1 and a text whose speed is blank, with
// the rest of the line unchanged.
TEST(ZTowerPanelRules, BitRates)
{
    const struct {
        qint64 code;
        int row;
        const char* text;
    } cases[] = {{8, 0, "9600 bps, 8-N-1"},    {10, 1, "19200 bps, 8-N-1"},  {12, 2, "38400 bps, 8-N-1"},
                 {13, 3, "57600 bps, 8-N-1"},  {14, 4, "115200 bps, 8-N-1"}, {15, 5, "230400 bps, 8-N-1"},
                 {0, -1, " bps, 8-N-1"},       {9, -1, " bps, 8-N-1"},       {-1, -1, " bps, 8-N-1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TowerRules::BitRateRow(c.code), c.row) << c.code;
        EXPECT_EQ(TowerRules::BitRateText(c.code), QString::fromLatin1(c.text)) << c.code;
    }
}

TEST(ZTowerPanelRules, WaveformEditorAndRows)
{
    // The three flags judge the fields one by one, while `set` says whether the waveform may be
    // sent. They differ for "0", "0", "5": every field is in range, yet nothing can be set because
    // high and low are both zero. One non-zero time is enough, as in "0", "3", "0".
    const struct {
        const char *high, *low, *cycles;
        bool highOk, lowOk, cyclesOk, set;
    } cases[] = {{"2000000000", "1", "0", true, true, true, true},  {"2000000001", "1", "0", false, true, true, false},
                 {"-1", "1", "0", false, true, true, false},        {"1", "1", "65535", true, true, true, true},
                 {"1", "1", "65536", true, true, false, false},      {"", "1", "1", false, true, true, false},
                 {"0", "0", "5", true, true, true, false},          {"0", "3", "0", true, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.high) + "/" + c.low + "/" + c.cycles);
        const TowerRules::WaveformCheck check = TowerRules::CheckWaveform(QString::fromLatin1(c.high),
                                                                QString::fromLatin1(c.low), QString::fromLatin1(c.cycles));
        EXPECT_EQ(check.High, c.highOk);
        EXPECT_EQ(check.Low, c.lowOk);
        EXPECT_EQ(check.Cycles, c.cyclesOk);
        EXPECT_EQ(check.Set, c.set);
    }
    // Keeps the default locale in force so that it can be put back at the end. The expected
    // "1,500" needs the United States digit grouping, and without the restore later tests in the
    // same process would inherit it. The checks in between are EXPECTs, which don't leave the test
    // early and so can't skip the restore.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ztower::WaveformData wave;
    wave.OwnerID = 16;
    wave.HiSec = 90;
    wave.LoSec = 30;
    wave.WaveCycles = 1500;
    wave.FinalLevel = 1;
    wave.Active = 1;
    wave.Count = 12;
    using Row = std::pair<QString, QString>;
    EXPECT_EQ(TowerRules::WaveformRows(wave),
              (std::vector<Row>{{"Owner", "Dout[1] Waveform"}, {"High", "1.5 min"}, {"Low", "30 sec"},
                                {"Wave Cycles", "1,500"}, {"Final Value", "1"}, {"Active", "Yes"}, {"Cycle Count", "12"}}));
    // 5000 / 3600 is 1.389, shown with two decimals.
    wave.HiSec = 5000;
    EXPECT_EQ(TowerRules::WaveformRows(wave)[1].second, QStringLiteral("1.39 hr"));
    ztower::WaveformData none;
    // This response code alone decides the result: one row with an empty value replaces the seven
    // usual ones.
    none.ResponseCode = 146;
    EXPECT_EQ(TowerRules::WaveformRows(none), (std::vector<Row>{{"No current waveform", ""}}));
    QLocale::setDefault(previous);
}

TEST(ZTowerPanelRules, AnalogUnits)
{
    // Units 0 are raw counts, 1 a fraction of Vdd and 2 volts on a 3.3 V scale. Raw input drops
    // its fraction, 12.9 giving 12, but scaled input goes to the nearest count: 0.25 × 4095 is
    // 1023.75 and gives 1024. Negative values and an unselected unit, -1, give 0.
    const struct {
        int units;
        double value;
        quint16 raw;
    } toRaw[] = {{0, 12.9, 12}, {1, 0.25, 1024}, {2, 3.3, 4095}, {1, 0.244, 999}, {-1, 5, 0}, {0, -3, 0}};
    for (const auto& c : toRaw)
        EXPECT_EQ(TowerRules::UnitsToRaw(c.units, c.value), c.raw) << c.units << " " << c.value;
    EXPECT_DOUBLE_EQ(TowerRules::RawToUnits(0, 4095), 4095);
    EXPECT_DOUBLE_EQ(TowerRules::RawToUnits(1, 4095), 1);
    EXPECT_DOUBLE_EQ(TowerRules::RawToUnits(2, 4095), 3.3);
    EXPECT_DOUBLE_EQ(TowerRules::RawToUnits(-1, 4095), 0);
    EXPECT_EQ(TowerRules::RangeMax(0), 4095);
    EXPECT_EQ(TowerRules::RangeMax(1), 1);
    EXPECT_EQ(TowerRules::RangeMax(2), 3.3);
}

TEST(ZTowerPanelRules, LevelWatchEditor)
{
    struct Case {
        const char* label;
        // All are strings as typed into the editor, and their positions are the indexes used in
        // the call below.
        QStringList fields;  // greater, less, min true, min false, high, low, cycles
        double rangeMax;
        int doutRow;
        // The letters must be listed in this order, since the loop below collects them in that
        // order and compares the strings exactly.
        QString invalid;     // the letters of the red fields: g l t f h o c
        bool set;
    };
    // Bounds are limited by the range of the chosen unit, so "2" is fine in raw counts but red
    // when the maximum is 1. The minimum times accept up to 65535, the waveform fields only up to
    // 65534. High and low both zero turn red together, but not while the bounds are already wrong.
    // A missing output row marks no field and still blocks setting.
    const Case cases[] = {
        {"valid", {"0", "1", "1", "1", "1", "0", "0"}, 4095, 0, "", true},
        {"both bounds 0", {"0", "0", "1", "1", "0", "0", "0"}, 4095, 0, "gl", false},
        {"raw 4095 and 4096", {"4095", "4096", "1", "1", "1", "1", "1"}, 4095, 0, "l", false},
        {"Vdd 1 and 2", {"1", "2", "1", "1", "1", "1", "1"}, 1, 0, "l", false},
        {"minus one", {"-1", "2", "1", "1", "1", "1", "1"}, 4095, 0, "g", false},
        {"empty bound", {"", "2", "1", "1", "1", "1", "1"}, 4095, 0, "g", false},
        {"min 65535", {"1", "2", "65535", "65535", "1", "1", "1"}, 4095, 0, "", true},
        {"min 65536", {"1", "2", "65536", "1", "1", "1", "1"}, 4095, 0, "t", false},
        {"waveform 65534", {"1", "2", "1", "1", "65534", "65534", "65534"}, 4095, 0, "", true},
        {"waveform 65535", {"1", "2", "1", "1", "65535", "1", "65535"}, 4095, 0, "hc", false},
        {"high and low 0", {"1", "2", "1", "1", "0", "0", "0"}, 4095, 0, "ho", false},
        {"high and low 0 after a bad bound", {"0", "0", "1", "1", "0", "0", "0"}, 4095, 0, "gl", false},
        {"no output row", {"1", "2", "1", "1", "1", "1", "1"}, 4095, -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TowerRules::LevelWatchCheck check = TowerRules::CheckLevelWatch(c.fields[0], c.fields[1], c.rangeMax, c.fields[2],
                                                                    c.fields[3], c.fields[4], c.fields[5], c.fields[6],
                                                                    c.doutRow);
        QString invalid;
        const std::pair<bool, char> flags[] = {{check.GreaterThan, 'g'}, {check.LessThan, 'l'}, {check.MinTrue, 't'},
                                               {check.MinFalse, 'f'},    {check.High, 'h'},     {check.Low, 'o'},
                                               {check.Cycles, 'c'}};
        // A flag is true for a valid field, so only the failed ones add their letter.
        for (const auto& [valid, letter] : flags)
            if (!valid)
                invalid += QLatin1Char(letter);
        EXPECT_EQ(invalid, c.invalid);
        EXPECT_EQ(check.Set, c.set);
    }
}

TEST(ZTowerPanelRules, LevelWatchRowsAndMark)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The values sit on either side of the unit changes: 59 stays in seconds, 60 becomes 1 min,
    // 3600 becomes 1 hr.
    const ztower::PinCommand watch = WatchReply(0, 2048, 1000, 3000, 59, 60, 1, 2, 3600, 5400, 1500, 1234);
    const auto rows = TowerRules::LevelWatchRows(watch);
    using Row = std::pair<QString, QString>;
    // The scaled rows divide by 4095 and keep three decimals: 1000 / 4095 is 0.244, and times 3.3
    // gives 0.806V. Cycles and hit count are grouped by the locale, while raw levels such as 2048
    // are not.
    EXPECT_EQ(rows, (std::vector<Row>{{"Range (raw)", "1000 < Ain < 3000"},
                                      {"Range (Vdd)", "0.244 < Ain < 0.733"},
                                      {"Range (3.3V)", "0.806V < Ain < 2.418V"},
                                      {"Restart", "After entering+leaving range, NOT after reset"},
                                      {"Dout Pin", "3"},
                                      {"Min TRUE", "59 sec"},
                                      {"Min FALSE", "1 min"},
                                      {"High", "1 hr"},
                                      {"Low", "1.5 hr"},
                                      {"Cycles", "1,500"},
                                      {"Initial Level", "1"},
                                      {"Interim Level", "0"},
                                      {"Final Level", "1"},
                                      {"Ain level (raw)", "2048"},
                                      {"Ain level (Vdd)", "0.500"},
                                      {"Ain level (3.3V)", "1.650V"},
                                      {"Hit Count", "1,234"}}));
    // The mark is a check sign, a variation selector asking for its plain text form rather than an
    // emoji, and the output pin counted from 1.
    EXPECT_EQ(TowerRules::WatchMark(watch), QString::fromUtf8("\u2714\uFE0E 3"));
    // A restart mode the device should not report reads as unknown, not as another mode.
    EXPECT_EQ(TowerRules::LevelWatchRows(WatchReply(0, 0, 1, 2, 0, 0, 7, 255, 0, 0, 0, 0))[3].second, QStringLiteral("Unknown"));
    // A reply without a watch has no body to read, so the rows and the mark must both rest on the
    // response code.
    const ztower::PinCommand none = WatchReply(145, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(TowerRules::LevelWatchRows(none), (std::vector<Row>{{"", "No watch found"}}));
    EXPECT_TRUE(TowerRules::WatchMark(none).isEmpty());
    QLocale::setDefault(previous);
}

// Titles are shortened only for the standard input and output names; other names pass unchanged.
// Numbered labels add 1 to the index and keep the parentheses even around an empty name.
TEST(ZTowerPanelRules, PinTitlesAndScaling)
{
    EXPECT_EQ(TowerRules::PinTitle(QStringLiteral("Analog Input 3")), QStringLiteral("Analog In 3"));
    EXPECT_EQ(TowerRules::PinTitle(QStringLiteral("Digital Output 2")), QStringLiteral("Digital Out 2"));
    EXPECT_EQ(TowerRules::PinTitle(QStringLiteral("Din[1] Lifetime count")), QStringLiteral("Din[1] Lifetime count"));
    const struct {
        qint64 index;
        const char* name;
        const char* label;
    } numbered[] = {{0, "Pump", "1 (Pump)"}, {3, "Digital Output 4", "4 (Digital Output 4)"}, {7, "", "8 ()"}};
    for (const auto& c : numbered)
        EXPECT_EQ(TowerRules::NumberedPin(c.index, QString::fromUtf8(c.name)), QString::fromUtf8(c.label)) << c.index;
    // Both parsers return a value and a validity flag, and the flag is what is compared. A
    // multiplier must be above zero, whereas an offset may be any number, so "0" and "-2" pass
    // only as offsets. Text that isn't a number fails both.
    const struct {
        const char* text;
        bool multiplier, offset;
    } numbers[] = {{"abc", false, false}, {"0", false, true}, {"-2", false, true}, {"2", true, true},
                   {"-1.5", false, true}, {"", false, false}};
    for (const auto& c : numbers) {
        EXPECT_EQ(TowerRules::MultiplierFrom(QString::fromLatin1(c.text)).second, c.multiplier) << c.text;
        EXPECT_EQ(TowerRules::OffsetFrom(QString::fromLatin1(c.text)).second, c.offset) << c.text;
    }
    // The two cells are the scaled values at inputs 0 and 1: 0 × 1 - 1.5 is -1.5 and 1 × 1 - 1.5
    // is -0.5.
    ztower::Substitution entry(QStringLiteral("Analog Input 1"), QStringLiteral("Tank"), true, 1, -1.5, QStringLiteral("m"), false);
    EXPECT_EQ(TowerRules::ComputedCells(entry), std::make_pair(QStringLiteral("-1.5"), QStringLiteral("-0.5")));
    // Without an offset the second cell is the multiplier itself, and 1.26 is rounded to one
    // decimal.
    entry.multiplier = 1.26;
    entry.offset = 0;
    EXPECT_EQ(TowerRules::ComputedCells(entry).second, QStringLiteral("1.3"));
    // Showing raw values switches the scaling off, so both cells read "n/a" although the
    // multiplier is still set.
    entry.showRaw = true;
    EXPECT_EQ(TowerRules::ComputedCells(entry), std::make_pair(QStringLiteral("n/a"), QStringLiteral("n/a")));
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test
