/*
 * Checks the texts a reading produces: formatted ones for people, plain ones for export, and the
 * exact bytes written into an export cell. Some of them need the reading's meter, which is found
 * through a lookup installed for the whole process, so the fixture installs one before each test
 * and removes it afterwards. The tests then steer the results by changing the reading, the meter
 * behind the lookup, or the number that connects the two.
 */
#include "ReadingFixtures.h"

#include "meters/LocalMeter.h"
#include "readings/ExportCells.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"

#include <gtest/gtest.h>

using lumo::readings::MeterData;

namespace {

// A lookup that knows at most one meter. The search by id returns it for any id, while the search
// by number returns it only on a match, so a test can make the meter disappear by changing the
// reading's number.
class OneMeter final : public lumo::readings::MeterLookup {
public:
    std::shared_ptr<lumo::meters::Meter> ReturnMeterById(qint64) const override { return Meter; }
    std::shared_ptr<lumo::meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        return Meter && Meter->Number() == number ? Meter : nullptr;
    }
    // This member has the same name as the meter type, which is why the type is written with its
    // full namespace here.
    std::shared_ptr<lumo::meters::Meter> Meter;
};

class MeterDataTexts : public testing::Test {
protected:
    void SetUp() override
    {
        lookup->Meter = lumo::meters::LocalMeterV3::Create(QStringLiteral("Barn"), 15234, MeterData::ModelV4,
                                                           QStringLiteral("/dev/null"), -1);
        // The installed lookup outlives the test object unless it is taken out again, so TearDown
        // must stay paired with this call.
        lumo::readings::InstallMeterLookup(lookup);
        reading = lumo::test::FilledMeterReading(MeterData::ModelV4, 1);
        // The number must equal the one given to the meter above, or the lookup by number finds
        // nothing and texts such as the meter's name are lost.
        reading.MeterNumber = 15234;
    }
    void TearDown() override { lumo::readings::InstallMeterLookup(nullptr); }

    // The fixture keeps its own pointer so that a test can alter the meter after the lookup has
    // been installed.
    std::shared_ptr<OneMeter> lookup = std::make_shared<OneMeter>();
    MeterData reading;
};

}  // namespace

TEST_F(MeterDataTexts, HumanTextsByKey)
{
    // The number formats differ by key. Voltages drop trailing zeros, so 120.50 gives "120.5" and
    // 240 gives "240"; the frequency keeps two decimals; energy is expected as "1234.50" with
    // DecimalPlaces at 2. Counts and ratios are grouped by thousands.
    reading.Voltage2 = 120.50;
    reading.Voltage3 = 240;
    reading.Frequency = 60;
    reading.Output2On = true;
    // An input that is not high reads as "Closed", so the text runs opposite to what the flag's
    // false value may suggest.
    reading.PulseInput1Hi = false;
    reading.CurrentDirectionL3Forward = true;
    reading.DecimalPlaces = 2;
    reading.KilowattHour = 1234.5;
    reading.Pulse1Ratio = 1000;
    reading.Pulse2Count = 1234567;
    const struct {
        const char* Key;
        const char* Text;
    } cases[] = {
        {"Voltage 2", "120.5"},           {"Voltage 3", "240"},
        {"Frequency (Hz)", "60.00"},      {"Meter Number", "15234"},
        {"Output 2", "On"},               {"Pulse Input State 1", "Closed"},
        {"Current Direction L3", "Forward"}, {"Total Kilowatt Hour", "1234.50"},
        {"Pulse 1 Ratio", "1,000:1"},     {"Pulse 2 Count", "1,234,567"},
        {"Meter Name", "Barn"},           {"No Such Key", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reading.HumanValue(QString::fromLatin1(c.Key)), QString::fromLatin1(c.Text)) << c.Key;

    // Days count from 1 for Sunday to 7 for Saturday; 0, the column's default, has no name and
    // gives an empty text.
    for (const auto& [day, name] : std::vector<std::pair<qint64, const char*>>{{1, "Sunday"}, {7, "Saturday"}, {0, ""}}) {
        reading.DayOfWeek = day;
        EXPECT_EQ(reading.HumanValue(QStringLiteral("Meter Day of Week")), QString::fromLatin1(name));
    }
    EXPECT_TRUE(reading.HumanValue(QStringLiteral("Meter Date")).endsWith(QStringLiteral(" (UTC+0)")));
    // No meter has number 1, so the lookup returns null. Both texts below depend on the meter and
    // must fall back to the second argument.
    reading.MeterNumber = 1;  // meter no longer loaded
    EXPECT_EQ(reading.HumanValue(QStringLiteral("Meter Date"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(reading.HumanValue(QStringLiteral("Pulse 2 Value"), QStringLiteral("-")), QStringLiteral("-"));
}

// The unit grows with the length of the span: 999 ms stays in milliseconds, 1500 / 1000 = 1.5 sec,
// 90000 / 60000 = 1.5 min and 7200000 / 3600000 = 2 hr. Keys count inputs from 1, so "Din[1]" is
// element 0 of the list.
TEST_F(MeterDataTexts, ZTowerTimeSpansAndPlainTexts)
{
    MeterData tower = lumo::test::FilledZTowerReading();
    tower.DinPreviousHiMs = {999, 1500, 90000, 7200000};
    // These values are already in seconds, so 59 keeps its unit and 90 / 60 gives 1.5 min.
    tower.DinTotalLoSec = {59, 90, 0, 0};
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Din[1] Previous High")), QStringLiteral("999 msec"));
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Din[2] Previous High")), QStringLiteral("1.5 sec"));
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Din[3] Previous High")), QStringLiteral("1.5 min"));
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Din[4] Previous High")), QStringLiteral("2 hr"));
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Din[1] Total Low")), QStringLiteral("59 sec"));
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Din[2] Total Low")), QStringLiteral("1.5 min"));
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Digital Output 4")), QStringLiteral("254"));
    // An unknown key gives "0" for this reading, whereas the V4 reading above gives an empty text.
    EXPECT_EQ(tower.HumanValue(QStringLiteral("Not A Key")), QStringLiteral("0"));
    // Export keeps the raw milliseconds, without scaling or a unit.
    EXPECT_EQ(tower.ExportableValues(QStringLiteral("Din[2] Previous High")), QStringList{QStringLiteral("1500")});
    // The expected count is the largest unsigned 64-bit value; passing it through a signed type
    // would print -1.
    EXPECT_EQ(tower.ExportableValues(QStringLiteral("Din[1] Resettable count")),
              QStringList{QStringLiteral("18446744073709551615")});
}

TEST_F(MeterDataTexts, ExportCellsByKeyAndAssignedValues)
{
    // The offset is 5 * 3600 + 1800 = 19800 seconds, or +05:30.
    reading.MeterDate = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::OffsetFromUTC, 5 * 3600 + 1800);
    reading.DayOfWeek = 3;
    reading.Pulse1Count = 1234567;
    reading.Pulse1Ratio = 1000;
    reading.Voltage1 = 120.5;
    // Export texts leave out the thousands separators, keep two decimals for the voltage and give
    // the day as its number.
    EXPECT_EQ(reading.ExportableValues(QStringLiteral("Pulse 1 Count")), QStringList{QStringLiteral("1234567")});
    EXPECT_EQ(reading.ExportableValues(QStringLiteral("Pulse 1 Ratio")), QStringList{QStringLiteral("1000:1")});
    EXPECT_EQ(reading.ExportableValues(QStringLiteral("Voltage 1")), QStringList{QStringLiteral("120.50")});
    EXPECT_EQ(reading.ExportableValues(QStringLiteral("Meter Day of Week")), QStringList{QStringLiteral("3")});
    // The known key is "Frequency (Hz)", so this one is unknown and yields a single empty cell,
    // not an empty list.
    EXPECT_EQ(reading.ExportableValues(QStringLiteral("Frequency")), QStringList{QString()});

    // The meter's zone has the same offset as the reading's date, so the wall time stays 10:00 and
    // the offset is written after it.
    lookup->Meter->SetMtrClkTimezone(QStringLiteral("Asia/Kolkata"));
    EXPECT_EQ(reading.ExportableValues(QStringLiteral("Meter Date")),
              QStringList{QStringLiteral("2024-03-01 10:00:00 +05:30")});

    MeterData assigned = reading;
    // An assigned list gives one text per element, in order, and each number is written without
    // padding zeros.
    assigned.SetValue(QStringLiteral("count"), QVariantList{0.5, 0.25, 12.5, 3, 0});
    EXPECT_EQ(assigned.ExportableValues(QStringLiteral("count")),
              (QStringList{QStringLiteral("0.5"), QStringLiteral("0.25"), QStringLiteral("12.5"), QStringLiteral("3"),
                           QStringLiteral("0")}));
    // An assigned date replaces the reading's own under the same key. Exactly midnight is written
    // as the date alone; one second later the time appears, and neither form carries an offset.
    assigned.SetValue(QStringLiteral("Meter Date"), QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(assigned.ExportableValues(QStringLiteral("Meter Date")), QStringList{QStringLiteral("2024-03-01")});
    assigned.SetValue(QStringLiteral("Meter Date"), QDateTime(QDate(2024, 3, 1), QTime(0, 0, 1), Qt::UTC));
    EXPECT_EQ(assigned.ExportableValues(QStringLiteral("Meter Date")),
              QStringList{QStringLiteral("2024-03-01 00:00:01")});
    // An empty list gives no cells at all, unlike an unknown key.
    assigned.SetValue(QStringLiteral("empty"), QVariantList{});
    EXPECT_TRUE(assigned.ExportableValues(QStringLiteral("empty")).isEmpty());
}

// A text cell written straight from the reading (the meter's name, the firmware) is the text's
// UTF-8 bytes, from the first character past ASCII on (U+0080 is C2 80, never a byte of its own),
// whatever the characters around it.
TEST_F(MeterDataTexts, ExportCellsWriteTextsAsTheirUtf8Bytes)
{
    const lumo::readings::ExportCells cells({QStringLiteral("Meter Name"), QStringLiteral("Firmware")});
    // The cases sit on the edges of UTF-8 lengths: U+007F is the last one-byte character and
    // U+0080 the first of two bytes, followed by characters of three and four bytes. The literal
    // before "b" is split because a hex escape would otherwise take the b as another digit.
    const struct {
        const char16_t* text;
        QByteArray bytes;
    } cases[] = {
        {u"\u007f", "\x7f"},
        {u"\u0080", "\xc2\x80"},
        {u"a\u0080b", "a\xc2\x80" "b"},
        {u"\u00ff", "\xc3\xbf"},
        {u"\u20ac 5", "\xe2\x82\xac 5"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        lookup->Meter->SetName(text);
        reading.Firmware = text;
        // The row is built after both texts are set, once per case, so each case is read from its
        // own values.
        const lumo::readings::ExportCells::Row row(reading);
        for (std::size_t column : {0u, 1u}) {
            QByteArray bytes;
            {
                // The inner block ends the writer's life before the bytes are compared, so its
                // destructor has run by then.
                lumo::core::ByteWriter out(bytes);
                cells.Append(row, column, out);
            }
            EXPECT_EQ(bytes.toHex(' '), c.bytes.toHex(' ')) << "column " << column;
        }
    }
}
