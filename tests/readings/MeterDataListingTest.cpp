/*
 * Checks the texts a reading is turned into: export cells, human values, column titles, CSV lines,
 * the two-column list and the aligned text form. The fixture registers one meter in a process-wide
 * lookup and fills a reading that carries the meter's number. The reading finds its meter by that
 * number when a text is asked for, so the tests change the meter, or the number, between calls and
 * expect the next text to follow. For zTower readings a second lookup supplies pin names and
 * scaling. Both lookups are cleared after each test, because they would otherwise carry over into
 * the next one.
 */
#include "ReadingFixtures.h"

#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"
#include "readings/ReadingListBox.h"
#include "support/MetersByNumber.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

using lumo::readings::MeterData;

namespace {

// Pin names and scaling of a zTower meter, as the zTower kind will provide them: analog input 1
// is "Tank" in litres (scaled by 1000), lifetime count 2 is shown raw.
class TankPins final : public lumo::readings::PinSubstitutions {
public:
    QString FormattedForKey(const QString& key, double value, quint32 raw, int decimals,
                            lumo::core::NumberPattern::SeparatorMode) const override
    {
        // Decimals arrive as a negative count, so -5 prints five places, while -999 stands for the
        // default of three. The value is multiplied before it is rounded: 0.5001221 becomes
        // 500.122 with three places, where rounding first would leave 500.000.
        if (key == QStringLiteral("Analog Input 1"))
            return QString::number(value * 1000.0, 'f', decimals == -999 ? 3 : -decimals);
        // The raw count replaces the value, and the number of decimals plays no part.
        if (key == QStringLiteral("Din[2] Lifetime count"))
            return QString::number(raw);
        return QString::number(value, 'f', decimals == -999 ? 3 : -decimals);
    }
    QString UnitsForKey(const QString& key) const override
    {
        if (key == QStringLiteral("Analog Input 1"))
            return QStringLiteral("L");
        return key == QStringLiteral("Din[2] Lifetime count") ? QStringLiteral("Raw") : QString();
    }
    QString TitleForKey(const QString& key) const override
    {
        return key == QStringLiteral("Analog Input 1") ? QStringLiteral("Tank") : key;
    }
};

// The values list of the data page, as a real item model: column 0's tag is its user role.
class ModelListBox final : public lumo::readings::ReadingListBox {
public:
    int RowCount() const override { return Model.rowCount(); }
    void RemoveRow(int row) override { Model.removeRow(row); }
    void AddRow(const QStringList& cells) override
    {
        QList<QStandardItem*> items;
        // Pads the row to two cells, so a heading row given fewer texts still has an item in both
        // columns and reads back as an empty string. The model takes ownership of the items in
        // appendRow.
        for (int column = 0; column < std::max<int>(2, int(cells.size())); ++column)
            items << new QStandardItem(column < cells.size() ? cells[column] : QString());
        Model.appendRow(items);
    }
    void SetColumnCount(int count) override { Model.setColumnCount(count); }
    void SetHeading(int column, const QString& heading) override
    {
        Model.setHeaderData(column, Qt::Horizontal, heading);
    }
    void SetCell(int row, int column, const QString& text) override
    {
        Model.setData(Model.index(row, column), text);
    }
    void SetCellTag(int row, int column, bool tag) override
    {
        Model.setData(Model.index(row, column), tag, Qt::UserRole);
    }
    QString Cell(int row, int column) const { return Model.index(row, column).data().toString(); }
    // A row whose tag was not set holds an invalid variant in the user role, which converts to
    // false, so it counts as an ordinary row.
    bool Tag(int row) const { return Model.index(row, 0).data(Qt::UserRole).toBool(); }

    QStandardItemModel Model;
};

// A v.4 reading with its meter loaded and every field distinct, and the pulse example of the
// catalogue on input 1.
class ReadingTexts : public testing::Test {
protected:
    void SetUp() override
    {
        meter = lumo::meters::LocalMeterV3::Create(QStringLiteral("Barn"), 15234, MeterData::ModelV4,
                                                   QStringLiteral("/dev/null"), -1);
        meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        meter->Pulse1Settings.PulseName = QStringLiteral("Water");
        meter->Pulse1Settings.PulseValue = 0.5;
        meter->Pulse1Settings.InputUnit = QStringLiteral("US Gallon");
        meter->Pulse1Settings.OutputUnit = QStringLiteral("Liter");
        meter->Pulse1Settings.ConversionFactor = 3.785;
        meter->Pulse1SubtractCount = 30;
        // No subtract count is set for input 2, which leaves its three resettable cells empty. Its
        // two units differ in letter case alone, so the converted amount equals the plain one.
        meter->Pulse2Settings.PulseName = QStringLiteral("Gas");
        meter->Pulse2Settings.InputUnit = QStringLiteral("kWh");
        meter->Pulse2Settings.OutputUnit = QStringLiteral("KWH");
        // Differs from the name of input 1 in letter case alone. The title test relies on this
        // clash to get the "(2)" in "water (2) Count".
        meter->Pulse3Settings.PulseName = QStringLiteral("water");
        meter->Pulse3Settings.InputUnit = QString();
        meter->Pulse3SubtractCount = 5;
        meters->Meters.push_back(meter);
        // Must come before any text is asked for: without a meter found by number, names, meter
        // dates and energy totals come out empty.
        lumo::readings::InstallMeterLookup(meters);

        MeterData& r = reading;
        r.MeterNumber = 15234;
        r.MeterModel = MeterData::ModelV4;
        r.MeterDate = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::UTC);
        // Five seconds after the meter's date and with a fixed offset of its own, so a cell that
        // took the wrong one of the two dates would show it.
        r.ComputerDate = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 5), Qt::OffsetFromUTC, 0);
        // Days count from 1 for Sunday, so 6 is Friday, which is also the weekday of the meter
        // date above.
        r.DayOfWeek = 6;
        r.Firmware = QStringLiteral("V5.02");
        r.DecimalPlaces = 2;
        // Chosen to end on a half at the third decimal, so rounding shows in three cells: total
        // 1000.125 gives 1000.13, forward 1000.125 - 100.5 = 899.625 gives 899.63, and net 899.625
        // - 100.5 = 799.125 gives 799.13.
        r.KilowattHour = 1000.125;
        r.ReverseKilowattHour = 100.5;
        r.KilowattHourT1 = 11.1, r.KilowattHourT2 = 12.2, r.KilowattHourT3 = 13.3, r.KilowattHourT4 = 14.4;
        r.ReverseKilowattHourT1 = 21.1, r.ReverseKilowattHourT2 = 22.2, r.ReverseKilowattHourT3 = 23.3,
        r.ReverseKilowattHourT4 = 24.4;
        // A voltage of zero is still a value: it prints as "0.00" in the export and "0" for
        // people, not as an empty cell.
        r.Voltage1 = 120.5, r.Voltage2 = 121.25, r.Voltage3 = 0;
        r.Current1 = 5.125, r.Current2 = 6.5, r.Current3 = 7;
        r.CurrentDirectionL1Forward = true, r.CurrentDirectionL2Forward = false,
        r.CurrentDirectionL3Forward = true;
        r.Power1 = 1000, r.Power2 = 300, r.Power3 = 200, r.Power4 = 1500;
        r.Cos1 = 0.5, r.Cos2 = 1.0, r.Cos3 = 0.987;
        r.Cos1Sign = QStringLiteral("C"), r.Cos2Sign = QStringLiteral("L"), r.Cos3Sign = QString();
        r.MaxDemand = 12.75;
        r.MaxDemandPeriod = 4;
        r.CTRatio = 1500;
        // Worked through for input 1: the value is 100 * 10 * 0.5 = 500 gallons, and converted 500
        // * 3.785 = 1892.5 liters. The resettable count is 100 - 30 = 70, its amount 70 * 10 * 0.5
        // = 350, and converted 350 * 3.785 = 1324.75.
        r.Pulse1Count = 100, r.Pulse1Ratio = 10;
        r.Pulse2Count = 40, r.Pulse2Ratio = 1;
        r.Pulse3Count = 12.9, r.Pulse3Ratio = 3;
        r.ReactiveKilowattHour = 55.5;
        r.KilowattHourL1 = 31, r.KilowattHourL2 = 32, r.KilowattHourL3 = 33.5;
        r.ReverseKilowattHourL1 = 41.25, r.ReverseKilowattHourL2 = 42, r.ReverseKilowattHourL3 = 43;
        r.ResettableKilowattHour = 5.5, r.ResettableReverseKilowattHour = 6;
        r.ReactivePowerL1 = 1.5, r.ReactivePowerL2 = -2, r.ReactivePowerL3 = 3.25,
        r.TotalReactivePower = 2.75;
        r.Frequency = 60;
        r.PulseInput1Hi = true, r.PulseInput2Hi = false, r.PulseInput3Hi = true;
        r.Output1On = false, r.Output2On = true;
        r.AutoResetMaxDemand = 4;
        r.PulseOutputRatio = 800;
        r.Checksum = QStringLiteral("A1B2");
        r.ChecksumCalculated = QStringLiteral("A1B3");
    }
    // The lookups outlive the fixture, so both are emptied here; a later test would otherwise
    // still find this meter or these pins.
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        lumo::readings::InstallPinSubstitutionLookup({});
    }

    std::shared_ptr<lumo::test::MetersByNumber> meters = std::make_shared<lumo::test::MetersByNumber>();
    std::shared_ptr<lumo::meters::Meter> meter;
    MeterData reading;
};

// Reads the one export cell of a key. The key is taken as UTF-8 because the power factor keys
// contain a Greek theta. If no cell comes back, value(0) yields an empty string, so the test
// reports a failure instead of reading past the end.
QString Cell(const MeterData& r, const char* key)
{
    const QStringList cells = r.ExportableValues(QString::fromUtf8(key));
    EXPECT_EQ(cells.size(), 1) << key;
    return cells.value(0);
}

} // namespace

TEST_F(ReadingTexts, EveryTravexKeyHasItsExportCell)
{
    // The table follows the order of the catalogue, and the loop below compares both the key at
    // each position and its cell. A key that is added, dropped or moved in the catalogue needs the
    // same change here.
    const std::pair<const char*, const char*> expected[] = {
        {"Meter Name", "Barn"},
        {"Meter Number", "15234"},
        {"Meter Date", "2024-03-01 05:00:00 -05:00"},
        {"Meter Day of Week", "6"},
        {"Computer Date", "2024-03-01 10:00:05 +00:00"},
        {"Model", "Vantrel-Travex Pulse v.4"},
        {"Address", "15234"},
        {"Firmware", "V5.02"},
        {"Total Kilowatt Hour", "1000.13"},
        {"Forward Kilowatt Hour", "899.63"},
        {"Reverse Kilowatt Hour", "100.50"},
        {"Net Kilowatt Hour", "799.13"},
        {"Total Kilowatt Hour T1 (TOU1)", "11.10"},
        {"Total Kilowatt Hour T2 (TOU2)", "12.20"},
        {"Total Kilowatt Hour T3 (TOU3)", "13.30"},
        {"Total Kilowatt Hour T4 (TOU4)", "14.40"},
        {"Reverse Kilowatt Hour T1", "21.10"},
        {"Reverse Kilowatt Hour T2", "22.20"},
        {"Reverse Kilowatt Hour T3", "23.30"},
        {"Reverse Kilowatt Hour T4", "24.40"},
        {"Voltage 1", "120.50"},
        {"Voltage 2", "121.25"},
        {"Voltage 3", "0.00"},
        {"Current 1 (Amps 1)", "5.13"},
        {"Current 2 (Amps 2)", "-6.5"},
        {"Current 3 (Amps 3)", "7"},
        {"Power 1 (Watts 1)", "1000"},
        {"Power 2 (Watts 2)", "-300"},
        {"Power 3 (Watts 3)", "200"},
        {"Total Power (Watts)", "1500"},
        {"Total Net Watts", "900"},
        {"Cos\xce\xb8 1 (Power Factor 1)", "C0.50"},
        {"Cos\xce\xb8 2 (Power Factor 2)", "L1.00"},
        {"Cos\xce\xb8 3 (Power Factor 3)", "0.99"},
        {"Max Demand", "12.75"},
        {"Max Demand Period", "60 Minutes"},
        {"CT Ratio", "1500"},
        // The pulse example: C 100, R 10, D 30, P 0.5, F 3.785.
        {"Pulse 1 Count", "100"},
        {"Pulse 1 Value", "500.00 US Gallon"},
        {"Pulse 1 Converted", "1892.50 Liter"},
        {"Pulse 1 Resettable Count", "70"},
        {"Pulse 1 Resettable Amount", "350.00 US Gallon"},
        {"Pulse 1 Resettable Converted", "1324.75 Liter"},
        {"Pulse 1 Ratio", "10:1"},
        // Units equal but for letter case: no conversion; no subtract count: no resettable keys.
        {"Pulse 2 Count", "40"},
        {"Pulse 2 Value", "40.00 kWh"},
        {"Pulse 2 Converted", "40.00 KWH"},
        {"Pulse 2 Resettable Count", ""},
        {"Pulse 2 Resettable Amount", ""},
        {"Pulse 2 Resettable Converted", ""},
        {"Pulse 2 Ratio", "1:1"},
        // No input unit: only the resettable count (12.9 - 5, cut to 7).
        {"Pulse 3 Count", "12"},
        {"Pulse 3 Value", ""},
        {"Pulse 3 Converted", ""},
        {"Pulse 3 Resettable Count", "7"},
        {"Pulse 3 Resettable Amount", ""},
        {"Pulse 3 Resettable Converted", ""},
        {"Pulse 3 Ratio", "3:1"},
        {"Reactive Kilowatt Hour (kVARh)", "55.50"},
        {"Total Kilowatt Hour L1", "31.00"},
        {"Total Kilowatt Hour L2", "32.00"},
        {"Total Kilowatt Hour L3", "33.50"},
        {"Reverse Kilowatt Hour L1", "41.25"},
        {"Reverse Kilowatt Hour L2", "42.00"},
        {"Reverse Kilowatt Hour L3", "43.00"},
        {"Resettable Total Kilowatt Hour", "5.50"},
        {"Resettable Reverse Kilowatt Hour", "6.00"},
        {"Reactive Power L1 (VARs)", "1.5"},
        {"Reactive Power L2", "-2"},
        {"Reactive Power L3", "3.25"},
        {"Total Reactive Power", "2.75"},
        {"Frequency (Hz)", "60.00"},
        {"Pulse Input State 1", "Open"},
        {"Pulse Input State 2", "Closed"},
        {"Pulse Input State 3", "Open"},
        {"Current Direction L1", "Forward"},
        {"Current Direction L2", "Reverse"},
        {"Current Direction L3", "Forward"},
        {"Output 1", "Off"},
        {"Output 2", "On"},
        {"Decimal Places", "2"},
        {"Auto Reset Max Demand", "Hourly"},
        {"Settable Pulse Output Ratio", "800"},
        {"Checksum", "A1B2"},
        {"Checksum Calculated", "A1B3"},
    };
    const QStringList keys = reading.AllKeys();
    // Stops the test on a different length, since the loop indexes the key list with positions of
    // the table.
    ASSERT_EQ(keys.size(), qsizetype(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(keys[qsizetype(i)], QString::fromUtf8(expected[i].first));
        EXPECT_EQ(Cell(reading, expected[i].first), QString::fromUtf8(expected[i].second))
            << expected[i].first;
    }
}

TEST_F(ReadingTexts, HumanValuesOfTheSameReading)
{
    // Human texts differ from export cells in places: voltages lose trailing zeros, the weekday is
    // named, and pulse amounts get thousands separators, as in "1,892.5 Liter". Energy totals and
    // frequency keep their two fixed decimals. An unknown key gives an empty text and no error.
    const std::pair<const char*, const char*> expected[] = {
        {"Meter Number", "15234"},
        {"Meter Day of Week", "Friday"},
        {"Total Kilowatt Hour", "1000.13"},
        {"Voltage 1", "120.5"},
        {"Voltage 3", "0"},
        {"Current 2 (Amps 2)", "-6.5"},
        {"Frequency (Hz)", "60.00"},
        {"Max Demand", "12.75"},
        {"Total Reactive Power", "2.75"},
        {"Pulse 1 Count", "100"},
        {"Pulse 1 Value", "500 US Gallon"},
        {"Pulse 1 Converted", "1,892.5 Liter"},
        {"Pulse 1 Resettable Converted", "1,324.75 Liter"},
        {"Pulse 1 Ratio", "10:1"},
        {"Pulse 3 Count", "12"},
        {"Pulse 3 Value", ""},
        {"Output 2", "On"},
        {"Current Direction L2", "Reverse"},
        {"Auto Reset Max Demand", "Hourly"},
        {"Max Demand Period", "60 Minutes"},
        {"Cos\xce\xb8 1 (Power Factor 1)", "C0.50"},
        {"Checksum", "A1B2"},
        {"No Such Key", ""},
    };
    for (const auto& [key, text] : expected)
        EXPECT_EQ(reading.HumanValue(QString::fromUtf8(key)), QString::fromUtf8(text)) << key;

    // Checked in pieces, which leaves the wording of the date between weekday and time open. The
    // clock shown is the meter's: 10:00 UTC is 5:00 in New York in March.
    const QString date = reading.HumanValue(QStringLiteral("Meter Date"));
    EXPECT_TRUE(date.startsWith(QStringLiteral("Fri "))) << date.toStdString();
    EXPECT_TRUE(date.endsWith(QStringLiteral(" (UTC-5)"))) << date.toStdString();
    EXPECT_TRUE(date.contains(QStringLiteral("5:00:00"))) << date.toStdString();
}

TEST_F(ReadingTexts, DateCellsInEveryZone)
{
    // The meter's clock zone sets "Meter Date"; the computer's zone "Local Date". Each is the
    // clock as it read at the reading's moment (a winter date here), whatever the date today.
    for (const auto& [computerZone, localCell] : std::vector<std::pair<const char*, const char*>>{
             {"UTC", "2024-03-01 10:00:00 +00:00"},
             {"America/New_York", "2024-03-01 05:00:00 -05:00"},
             {"Asia/Kolkata", "2024-03-01 15:30:00 +05:30"}}) {
        // Created inside the loop body, so each computer zone covers one full round of meter
        // zones. All nine pairs are tried, which shows that neither zone leaks into the other's
        // cell.
        lumo::test::ScopedTimeZone zone(computerZone);
        for (const auto& [meterZone, meterCell] : std::vector<std::pair<const char*, const char*>>{
                 {"UTC", "2024-03-01 10:00:00 +00:00"},
                 {"America/New_York", "2024-03-01 05:00:00 -05:00"},
                 {"Asia/Kolkata", "2024-03-01 15:30:00 +05:30"}}) {
            meter->SetMtrClkTimezone(QString::fromLatin1(meterZone));
            EXPECT_EQ(Cell(reading, "Meter Date"), QString::fromLatin1(meterCell))
                << computerZone << meterZone;
            // The computer date carries its own offset, so it stays the same in all nine passes.
            EXPECT_EQ(Cell(reading, "Computer Date"), QStringLiteral("2024-03-01 10:00:05 +00:00"));
            EXPECT_EQ(Cell(reading, "Local Date"), QString::fromLatin1(localCell)) << computerZone;
            // The localized cells: the meter's clock without the offset written.
            EXPECT_EQ(Cell(reading, "Meter Date (Localized)"), QString::fromLatin1(meterCell).left(19));
            // Despite its key, the localized local date also follows the meter's clock, not the
            // computer's.
            EXPECT_EQ(Cell(reading, "Local Date (Localized)"), Cell(reading, "Meter Date (Localized)"));
        }
    }
    {
        // A summer reading keeps its summer offset on the computer's clock too.
        lumo::test::ScopedTimeZone zone("America/New_York");
        // Kept and put back, so the summer date does not reach the checks below. The meter is
        // still set to Asia/Kolkata from the last pass, and the local date must ignore that: 12:00
        // UTC on 1 July is 08:00 at -04:00.
        const QDateTime winter = reading.MeterDate;
        reading.MeterDate = QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC);
        EXPECT_EQ(Cell(reading, "Local Date"), QStringLiteral("2024-07-01 08:00:00 -04:00"));
        reading.MeterDate = winter;
    }
    reading.MeterNumber = 1; // meter deleted: the date cells are empty, the export goes on
    EXPECT_EQ(Cell(reading, "Meter Date"), QString());
    EXPECT_EQ(Cell(reading, "Pulse 1 Value"), QString());
    // The total is stored in the reading, yet its text still needs the meter and stays empty
    // without it, unlike the frequency below.
    EXPECT_EQ(Cell(reading, "Total Kilowatt Hour"), QString());
    EXPECT_EQ(Cell(reading, "Frequency (Hz)"), QStringLiteral("60.00")); // read without the meter
    EXPECT_EQ(reading.HumanValue(QStringLiteral("Total Kilowatt Hour")), QString());
}

TEST_F(ReadingTexts, ColumnTitles)
{
    meter->SetMtrClkTimezone(QStringLiteral("Asia/Kolkata"));
    // The pulse name replaces the leading "Pulse n" of a key and the rest stays as the caller
    // wrote it, which is why "pulse 3 ratio" gives "water (2) ratio". Localized date titles put
    // the zone text in parentheses, and that text brings its own pair, hence the doubled ones.
    const std::pair<const char*, const char*> expected[] = {
        {"Pulse 1 Count", "Water Count"},
        {"Pulse 2 Resettable Amount", "Gas Resettable Amount"},
        {"Pulse 3 Count", "water (2) Count"},
        {"pulse 3 ratio", "water (2) ratio"},
        {"Settable Pulse Output Ratio", "Settable Pulse Output Ratio (Pulses Per 3 kWh)"},
        {"Computer Date", "Reading Date"},
        {"Computer Date (Localized)", "Computer Date ((UTC+5:30))"},
        {"Meter Date (Localized)", "Meter Date ((UTC+5:30))"},
        {"Meter Date", "Meter Date"},
        {"Pulse 4 Count", "Pulse 4 Count"},
        {"Voltage 1", "Voltage 1"},
    };
    for (const auto& [key, title] : expected)
        EXPECT_EQ(reading.TranslateExportableKey(QString::fromLatin1(key)), QString::fromLatin1(title))
            << key;

    // Names are compared without regard to case and numbered in input order: the first stays
    // plain, the later ones get (2) and (3). Each keeps its own spelling.
    meter->Pulse1Settings.PulseName = QStringLiteral("Flow");
    meter->Pulse2Settings.PulseName = QStringLiteral("flow");
    meter->Pulse3Settings.PulseName = QStringLiteral("FLOW");
    EXPECT_EQ(reading.TranslateExportableKey(QStringLiteral("Pulse 1 Resettable Count")),
              QStringLiteral("Flow Resettable Count"));
    EXPECT_EQ(reading.TranslateExportableKey(QStringLiteral("Pulse 2 Resettable Count")),
              QStringLiteral("flow (2) Resettable Count"));
    EXPECT_EQ(reading.TranslateExportableKey(QStringLiteral("Pulse 3 Resettable Count")),
              QStringLiteral("FLOW (3) Resettable Count"));

    // Without the meter a key is its own title: nothing is thrown into a list or an export.
    reading.MeterNumber = 1;
    EXPECT_EQ(reading.TranslateExportableKey(QStringLiteral("Pulse 2 Count")),
              QStringLiteral("Pulse 2 Count"));
    // With no meter there is no zone to name, so the suffix is dropped and the plain title
    // remains.
    EXPECT_EQ(reading.TranslateExportableKey(QStringLiteral("Local Date (Localized)")),
              QStringLiteral("Local Date"));
}

TEST_F(ReadingTexts, CsvHeaderAndRowInCatalogueOrder)
{
    meter->SetName(QStringLiteral("Barn \"North\""));
    // A set has no order of its own, so the order of the cells must come from the catalogue. "Not
    // A Key" matches nothing there and gets no column.
    QSet<QString> columns{QStringLiteral("Voltage 1"),
                          QStringLiteral("Meter Name"),
                          QStringLiteral("Meter Date"),
                          QStringLiteral("Pulse 1 Count"),
                          QStringLiteral("Pulse 2 Resettable Count"),
                          QStringLiteral("Not A Key")};
    EXPECT_EQ(reading.CreateCSVHeader(columns, true),
              QStringLiteral("\"Meter Name\",\"Meter Number\",\"Meter Date\",\"Voltage 1\",\"Pulse 1 Count\","
                             "\"Pulse 2 Resettable Count\""));
    // The header call adds the meter number to the caller's own set, so a row written afterwards
    // with the same set has the same columns.
    EXPECT_TRUE(columns.contains(QStringLiteral("Meter Number")));
    // Quotes inside a cell are doubled, as CSV requires. The resettable count without a value
    // still writes an empty quoted cell; leaving it out would shift any later cells under the
    // wrong headings.
    EXPECT_EQ(reading.CreateCSVRow(columns, true),
              QStringLiteral(
                  "\"Barn \"\"North\"\"\",\"15234\",\"2024-03-01 05:00:00 -05:00\",\"120.50\",\"100\",\"\""));

    // With false as the second argument the header shows translated titles and the zone, and the
    // row shows the meter's clock without an offset. The expected zone text is taken from the
    // meter instead of being written out.
    const QString zone = meter->TimezoneUTCoffsetTxt();
    EXPECT_EQ(
        reading.CreateCSVHeader(columns, false),
        QStringLiteral("\"Meter Name\",\"Meter Number\",\"Meter Date (%1)\",\"Voltage 1\",\"Water Count\","
                       "\"Gas Resettable Count\"")
            .arg(zone));
    // The meter gives its offset in hours, possibly with a fraction, while Qt wants whole seconds:
    // -5 becomes -18000 and 5.5 becomes 19800.
    const QDateTime localized =
        reading.MeterDate.toOffsetFromUtc(int(std::lround(meter->GMTOffset() * 3600)));
    EXPECT_EQ(reading.CreateCSVRow(columns, false),
              QStringLiteral("\"Barn \"\"North\"\"\",\"15234\",\"%1\",\"120.50\",\"100\",\"\"")
                  .arg(localized.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

    // An empty choice still writes the meter number; an assigned list gives one cell per element.
    QSet<QString> none;
    EXPECT_EQ(reading.CreateCSVHeader(none, true), QStringLiteral("\"Meter Number\""));
    EXPECT_EQ(none, QSet<QString>{QStringLiteral("Meter Number")});
    // Keys match without regard to case, so the lower-case spelling already counts as the meter
    // number and no second entry is added.
    QSet<QString> meterNumberOnly{QStringLiteral("meter number")};
    // An assigned value takes the place of the one in the reading. A list of three elements writes
    // three cells under a single heading.
    reading.SetValue(QStringLiteral("Meter Number"), QVariantList{1, 2.5, QStringLiteral("a,\"b\"")});
    EXPECT_EQ(reading.CreateCSVHeader(meterNumberOnly, true), QStringLiteral("\"Meter Number\""));
    EXPECT_EQ(meterNumberOnly.size(), 1);
    EXPECT_EQ(reading.CreateCSVRow(meterNumberOnly, true), QStringLiteral("\"1\",\"2.5\",\"a,\"\"b\"\"\""));
}

TEST_F(ReadingTexts, DisplayListOfAMeterReading)
{
    ModelListBox list;
    // Starts with more rows than the reading needs, so the surplus must be removed and old texts
    // overwritten; a leftover row would break the count below.
    for (int i = 0; i < 200; ++i)
        list.AddRow({QStringLiteral("old"), QStringLiteral("row")});
    reading.ToListbox(list);

    const auto rows = reading.DisplayRows();
    ASSERT_EQ(list.RowCount(), int(rows.size()));
    EXPECT_EQ(list.Model.columnCount(), 2);
    EXPECT_EQ(list.Model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Data"));
    EXPECT_EQ(list.Model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_EQ(list.Cell(0, 0), QStringLiteral("Meter Name"));
    EXPECT_EQ(list.Cell(0, 1), QStringLiteral("Barn"));
    QStringList titles;
    for (int row = 0; row < list.RowCount(); ++row) {
        EXPECT_FALSE(list.Tag(row));
        EXPECT_EQ(list.Cell(row, 0), rows[std::size_t(row)].Title);
        // Keys without a value get no row at all, whereas the CSV row keeps an empty cell for
        // them.
        EXPECT_FALSE(list.Cell(row, 1).isEmpty());
        titles << list.Cell(row, 0);
    }
    EXPECT_FALSE(titles.contains(QStringLiteral("Meter Number")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Reading Date")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Water Resettable Converted")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Gas Resettable Count"))); // no value, no row
    EXPECT_EQ(titles.size(), 85 - 1 - 7); // less the meter number and seven pulse keys without a value

    // A reading whose meter is gone lists what it can, with keys as titles, and never throws.
    reading.MeterNumber = 77;
    // Fills the same list a second time with fewer rows. Name, number and meter date have no row
    // now, so the weekday moves up to the top.
    reading.ToListbox(list);
    EXPECT_EQ(list.Cell(0, 0), QStringLiteral("Meter Day of Week"));
    EXPECT_EQ(list.Cell(0, 1), QStringLiteral("Friday"));
    const auto gone = reading.DisplayRows();
    EXPECT_TRUE(std::any_of(gone.begin(), gone.end(), [](const auto& row) {
        // The pulse count is read without the meter, but its title falls back to the key because
        // "Water" is a setting of the meter. The last field marks heading rows.
        return row == MeterData::DisplayRow{QStringLiteral("Pulse 1 Count"), QStringLiteral("100"), false};
    }));
    EXPECT_EQ(list.RowCount(), int(gone.size()));
}

TEST_F(ReadingTexts, EveryZTowerKeyHasItsExportCell)
{
    // A second meter beside the first, which shows that the reading is matched by its number and
    // not by its place in the list.
    meters->Meters.push_back(lumo::meters::LocalMeterV3::Create(
        QStringLiteral("Tower"), 778, MeterData::ModelZTower, QStringLiteral("/dev/null"), -1));
    MeterData r = lumo::test::FilledZTowerReading();
    r.MeterNumber = 778;
    // Values for the five-decimal limit of the export: 0.000004 rounds away to "0", and trailing
    // zeros are dropped, so 1.5 stays "1.5".
    r.Ain = {2048, 1.5, -3.75, 4, 0.000004, 100000, 7, 8.125};
    r.LifetimeMSec = 7200000;
    // The large counts catch lossy conversions. 18446744073709551615 is the highest unsigned
    // 64-bit value and would turn negative in a signed type; 9007199254740993 is 2 to the power 53
    // plus 1, which a double cannot hold.
    const char* const expected[] = {
        "Tower",
        "778",
        "2024-03-05 14:07:09 -05:00",
        "3",
        "2024-03-05 20:07:11 +01:00",
        "Model=nil",
        "778",
        // analog inputs: unscaled, at most 5 decimals
        "2048",
        "1.5",
        "-3.75",
        "4",
        "0",
        "100000",
        "7",
        "8.125",
        // digital inputs
        "0",
        "1",
        "255",
        "128",
        // resettable and lifetime counts, every bit kept
        "18446744073709551615",
        "1",
        "2",
        "9223372036854775809",
        "18446744073709551615",
        "9223372036854775808",
        "9007199254740993",
        "42",
        // at current level, previous high, previous low (ms)
        "123456789012345",
        "18446744073709551614",
        "5",
        "6",
        "7",
        "8",
        "9223372036854788153",
        "10",
        "11",
        "12",
        "13",
        "18446744073709551516",
        // total high, total low (s)
        "4611686018427387907",
        "0",
        "9007199254740993",
        "1",
        "0",
        "9007199254740993",
        "3",
        "4",
        // digital outputs
        "1",
        "0",
        "1",
        "254",
    };
    const QStringList keys = r.AllKeys();
    ASSERT_EQ(keys.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(r.ExportableValues(keys[i]), QStringList{QString::fromLatin1(expected[i])})
            << keys[i].toStdString();

    // Durations pick a unit by size: 123456789012345 ms divided by 3600000 is 34293552.5 hours,
    // while 7 ms stays in milliseconds. "Lifetime" answers here although it has no cell in the
    // export list above.
    const std::pair<const char*, const char*> human[] = {
        {"Din[1] at current level", "34293552.5 hr"},
        {"Din[1] Previous High", "7 msec"},
        {"Din[2] Total High", "0 sec"},
        {"Digital Output 4", "254"},
        {"Meter Day of Week", "Tuesday"},
        {"Model", "Model=nil"},
        {"Address", "778"},
        {"Lifetime", "2 hr"},
    };
    for (const auto& [key, text] : human)
        EXPECT_EQ(r.HumanValue(QString::fromLatin1(key)), QString::fromLatin1(text)) << key;
}

TEST_F(ReadingTexts, DisplayListAndPinsOfAZTowerReading)
{
    auto tower = lumo::meters::LocalMeterV3::Create(QStringLiteral("Tower"), 778, MeterData::ModelZTower,
                                                    QStringLiteral("/dev/null"), -1);
    meters->Meters.push_back(tower);
    MeterData r = lumo::test::FilledZTowerReading();
    r.MeterNumber = 778;
    r.Ain[0] = 2048;
    r.Ain[1] = 2048;

    // Without the zTower kind's pin substitutions the analog inputs and pulse counters have no text.
    EXPECT_EQ(r.HumanValue(QStringLiteral("Analog Input 1")), QString());
    // The export falls back to the stored number where the human text is empty, so an export loses
    // no data when pin settings are absent.
    EXPECT_EQ(Cell(r, "Analog Input 2"), QStringLiteral("2048"));
    EXPECT_EQ(Cell(r, "Din[1] Lifetime count"), QStringLiteral("18446744073709551615"));
    std::vector<MeterData::DisplayRow> rows = r.DisplayRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], (MeterData::DisplayRow{QStringLiteral("Meter Name"), QStringLiteral("Tower"), false}));
    // No analog value: its group and title are left out, the digital inputs come next.
    auto digitalIn =
        std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.Title == "Digital IN"; });
    // Ends the test if the title is absent, because the next checks dereference the rows before
    // and after it.
    ASSERT_NE(digitalIn, rows.end());
    EXPECT_EQ(*(digitalIn - 1), (MeterData::DisplayRow{QString(), QString(), true}));
    EXPECT_EQ(*(digitalIn + 1),
              (MeterData::DisplayRow{QStringLiteral("Digital Input 1"), QStringLiteral("0"), false}));
    EXPECT_TRUE(
        std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.Title == "Analog IN"; }));

    // Installed halfway through on purpose: the same reading must give new texts without being
    // built again. Meters of another kind get a null pointer, meaning no substitutions.
    lumo::readings::InstallPinSubstitutionLookup(
        [](const lumo::meters::Meter& m) { return m.IsZTower() ? std::make_shared<TankPins>() : nullptr; });
    EXPECT_EQ(r.HumanValue(QStringLiteral("Analog Input 1")), QStringLiteral("500.122 L"));
    // Same stored 2048 as input 1, but without a scale or a unit. The blank between value and unit
    // is written even when the unit is empty.
    EXPECT_EQ(r.HumanValue(QStringLiteral("Analog Input 2")), QStringLiteral("0.500 "));
    // The export asks for five decimals and leaves the unit off; the zeros at the end stay because
    // the pin settings format the text.
    EXPECT_EQ(Cell(r, "Analog Input 1"), QStringLiteral("500.12210"));
    // The stored count is 9223372036854775808, 2 to the power 63. Its low 32 bits are zero, and
    // the raw argument is 32 bits wide, hence "0".
    EXPECT_EQ(r.HumanValue(QStringLiteral("Din[2] Lifetime count")), QStringLiteral("0 Raw"));
    EXPECT_EQ(r.TranslateExportableKey(QStringLiteral("Analog Input 1")), QStringLiteral("Tank"));

    ModelListBox list;
    r.ToListbox(list);
    rows = r.DisplayRows();
    ASSERT_EQ(list.RowCount(), int(rows.size()));
    int headings = 0, blank = 0;
    for (int row = 0; row < list.RowCount(); ++row) {
        // A tag adds one when true, so this counts all heading rows, and the next line counts
        // those among them with an empty title.
        headings += list.Tag(row);
        blank += list.Tag(row) && list.Cell(row, 0).isEmpty();
        if (list.Cell(row, 0) == QStringLiteral("Analog IN")) {
            EXPECT_TRUE(list.Tag(row - 1));
            EXPECT_TRUE(list.Tag(row));
            EXPECT_EQ(list.Cell(row + 1, 0), QStringLiteral("Tank"));
            EXPECT_EQ(list.Cell(row + 1, 1), QStringLiteral("500.122 L"));
        }
    }
    // Three titled groups (blank and title rows) and seven counter groups (one blank row each).
    EXPECT_EQ(headings, 3 * 2 + 7);
    // Ten blank rows and three titles make up the 13 tagged rows checked above.
    EXPECT_EQ(blank, 3 + 7);
}

TEST_F(ReadingTexts, TextFormAlignsTheValues)
{
    const QString text = reading.ToString();
    // A line break at the end would add an empty line to the split and upset both the count and
    // the column check.
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 85 - 1 - 7);
    const qsizetype colon = lines.first().indexOf(QStringLiteral(": "));
    for (const QString& line : lines)
        EXPECT_EQ(line.indexOf(QStringLiteral(": ")), colon) << line.toStdString();
    // "Model" stands nine blanks further right than "Frequency (Hz)".
    const auto lineOf = [&lines](const QString& title) {
        // Lines are trimmed first because titles are padded on the left up to the common colon.
        // The ": " after the title keeps a short title from matching a longer one that starts with
        // the same word. If nothing matches, the empty string makes the comparisons below fail.
        for (const QString& line : lines)
            if (line.trimmed().startsWith(title + QStringLiteral(": ")))
                return line;
        return QString();
    };
    const QString model = lineOf(QStringLiteral("Model"));
    const QString frequency = lineOf(QStringLiteral("Frequency (Hz)"));
    EXPECT_EQ(model.trimmed(), QStringLiteral("Model: Vantrel-Travex Pulse v.4"));
    EXPECT_EQ(frequency.trimmed(), QStringLiteral("Frequency (Hz): 60.00"));
    // The distance is the difference in title length: "Frequency (Hz)" has 14 characters and
    // "Model" has 5.
    EXPECT_EQ(model.indexOf(QLatin1Char('M')) - frequency.indexOf(QLatin1Char('F')), 9);
}
