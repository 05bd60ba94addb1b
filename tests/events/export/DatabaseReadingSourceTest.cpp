#include "ExportTestSupport.h"

#include "events/export/CSVMeterDataExporter.h"
#include "events/export/DatabaseReadingSource.h"
#include "storage/LumoDatabase.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using lumo::events::CSVMeterDataExporter;
using lumo::events::DatabaseReadingSource;
using lumo::events::MeterDataExporter;
using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;

namespace {

QDateTime AtOffset(int day, int hour, int minute, int offsetHours)
{
    return QDateTime(QDate(2024, 11, day), QTime(hour, minute), Qt::OffsetFromUTC, offsetHours * 3600);
}

// A real application database holding one New York meter's readings around the end of daylight
// saving time on 3 November 2024, when the clock went from 01:59 -04:00 back to 01:00 -05:00.
class DatabaseReadingSourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        meterId = lumo::test::OpenWithBarn(db, file, *meters, QStringLiteral("America/New_York"));
        ASSERT_NE(meterId, 0);
        lumo::readings::InstallMeterLookup(meters);

        // Saved out of order; the energy register counts up in the order of the instants.
        const std::pair<QDateTime, double> readings[] = {
            {AtOffset(3, 1, 10, -5), 4},  // after 01:30 -04:00, although its text sorts before it
            {AtOffset(2, 23, 50, -4), 1}, // the day before
            {AtOffset(3, 0, 30, -4), 2},  {AtOffset(3, 1, 30, -4), 3}, {AtOffset(3, 2, 30, -5), 5},
            {AtOffset(3, 23, 59, -5), 6}, {AtOffset(4, 0, 10, -5), 7},  // the day after
        };
        for (const auto& [date, kwh] : readings) {
            MeterData reading;
            reading.MeterNumber = 4242;
            reading.MeterModel = MeterData::ModelV4;
            reading.SetMeterId(meterId);
            reading.MeterDate = date;
            reading.ComputerDate = date;
            reading.DecimalPlaces = 2;
            reading.KilowattHour = kwh;
            db->SavePersistentObject(&reading);
            ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        }
    }
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        db->Close();
    }

    std::unique_ptr<DatabaseReadingSource> Source(std::optional<QDateTime> start, std::optional<QDateTime> end)
    {
        return std::make_unique<DatabaseReadingSource>(file, QList<qint64>{meterId}, QList<qint64>{4242}, start, end);
    }

    static QStringList Energies(DatabaseReadingSource& source)
    {
        QStringList values;
        for (auto batch = source.NextBatch(); !batch.empty(); batch = source.NextBatch())
            for (const auto& reading : batch)
                values << QString::number(reading->KilowattHour);
        return values;
    }

    LumoDatabase* db = nullptr;
    QString file;
    qint64 meterId = 0;
    std::shared_ptr<lumo::test::ExportMeters> meters = std::make_shared<lumo::test::ExportMeters>();
};

}  // namespace

TEST_F(DatabaseReadingSourceTest, WholeDaysInTheOrderOfTheirInstants)
{
    // Dates with their own offset, so the days are the same in every zone the tests run in.
    struct Case {
        std::optional<QDateTime> start, end;
        QStringList energies;
    };
    const Case cases[] = {
        {AtOffset(3, 17, 0, -4), AtOffset(3, 6, 0, -5), {"2", "3", "4", "5", "6"}},  // times of day play no part
        {std::nullopt, AtOffset(3, 6, 0, -5), {"1", "2", "3", "4", "5", "6"}},
        {AtOffset(3, 17, 0, -4), std::nullopt, {"2", "3", "4", "5", "6", "7"}},
        {AtOffset(5, 0, 0, -5), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto source = Source(c.start, c.end);
        ASSERT_TRUE(source->Open()) << source->Failure().toStdString();
        EXPECT_EQ(source->Total(), quint64(c.energies.size()));
        EXPECT_EQ(Energies(*source), c.energies);
        EXPECT_TRUE(source->Failure().isEmpty());
    }
}

TEST_F(DatabaseReadingSourceTest, ExportToFileParsesBackWithTheCatalogueTexts)
{
    const QString path = QDir::homePath() + QStringLiteral("/Barn.csv");
    const QStringList keys{QStringLiteral("Meter Number"), QStringLiteral("Total Kilowatt Hour"),
                           QStringLiteral("Meter Date")};
    CSVMeterDataExporter writer;
    QSignalSpy started(&writer, &MeterDataExporter::Started);
    QSignalSpy complete(&writer, &MeterDataExporter::Complete);
    writer.Setup(QStringLiteral("Barn"), Source(AtOffset(3, 0, 0, -4), AtOffset(3, 0, 0, -5)), keys, keys);
    writer.RunToFile(path);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return complete.count() == 1; }));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].value<quint64>(), 5u);

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto rows = lumo::test::ParseCSV(written.readAll());
    ASSERT_EQ(rows.size(), 6u);
    // Titles are the caller's headings, cells the key's local form.
    EXPECT_EQ(rows[0][2], QStringLiteral("Meter Date"));
    EXPECT_EQ(writer.Keys()[2], QStringLiteral("Meter Date (Localized)"));
    const QStringList energies{"2.00", "3.00", "4.00", "5.00", "6.00"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[std::size_t(i) + 1][0], QStringLiteral("4242"));
        EXPECT_EQ(rows[std::size_t(i) + 1][1], energies[i]);
    }
    // The meter's clock as it read then, without an offset, whatever the season of the export:
    // the repeated autumn hour shows twice (01:30 daylight time, then 01:10 standard time).
    EXPECT_EQ(rows[2][2], AtOffset(3, 1, 30, -4).toOffsetFromUtc(-4 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(rows[2][2].right(8), QStringLiteral("01:30:00"));
    EXPECT_EQ(rows[3][2].right(8), QStringLiteral("01:10:00"));
}

TEST_F(DatabaseReadingSourceTest, AMissingFileIsAFailureNotAnEmptyExport)
{
    DatabaseReadingSource source(QDir::homePath() + QStringLiteral("/nothing here.db"), {meterId}, {4242},
                                 std::nullopt, std::nullopt);
    EXPECT_FALSE(source.Open());
    EXPECT_FALSE(source.Failure().isEmpty());
}

// The streamed export (rows read a batch at a time, each column's key looked up once, the meter
// once per row) writes, byte for byte, what each reading gives for each key on its own through
// the catalogue, also for awkward stored values.
TEST_F(DatabaseReadingSourceTest, StreamedRowsEqualWhatEachReadingSaysOfItself)
{
    // NULLs (not in ComputerDate: a reading without one is given the time of its reading),
    // negatives, big whole numbers, texts with quotes, commas and line feeds, a v.3 row
    // and a zTower-model row among the v.4 ones, dates on both sides of the change of 3 November.
    const char* const rows[] = {
        "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour, Voltage1, "
        "Power1, Current1, CurrentDirectionL1Forward, Firmware, Checksum, Cos1, Cos1Sign, DecimalPlaces, Pulse1Count, "
        "Pulse1Ratio, FiveACTRatio, MaxDemandPeriod, AutoResetMaxDemand) VALUES (?, 4242, 12, '2024-11-03 01:59:59 "
        "-04:00', '2024-11-03 05:59:59', -12.345, -0.005, -9223372036854775807, 2.675, 0, 'V\"4\", beta\nline', "
        "'a,b', 0.995, 'C', 1, 9007199254740993, 2147483648, 1200, 4, 3)",
        "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour, Voltage1, "
        "Power1, Firmware, DecimalPlaces) VALUES (?, 4242, 12, '2024-11-03 01:00:00 -05:00', '2024-11-03 06:00:00', "
        "NULL, NULL, NULL, NULL, 7)",
        "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour, Power2, "
        "Pulse2Count, Checksum) VALUES (?, 4242, 11, '2024-11-03 03:00:00 -05:00', '2024-11-03 08:00:00', "
        "123456789012.345, 4000000000, -1.5, '\"\"')",
        "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour) VALUES (?, 4242, "
        "14, '2024-11-03 00:15:00 -04:00', '2024-11-03 04:15:00', 1)",
    };
    for (const char* row : rows) {
        db->SQLExecute(QString::fromUtf8(row), {meterId});
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    QStringList keys{QStringLiteral("Meter Number")};
    for (const QString& key : MeterData::AllKeysUnique())
        if (!keys.contains(key))
            keys << key;

    for (int format : {0, 1}) {
        const auto writer = lumo::events::MakeCSVExporter(format);
        writer->Setup(QStringLiteral("Barn"), Source(AtOffset(2, 0, 0, -4), AtOffset(4, 0, 0, -5)), keys, keys);
        const QByteArray streamed = writer->RunSynchronous();

        // The same rows as readings, each asked key by key.
        QVariantList values{meterId};
        const QString sql = DatabaseReadingSource::SQL(1, AtOffset(2, 0, 0, -4), AtOffset(4, 0, 0, -5), values);
        auto records = db->SQLSelect(sql, values);
        ASSERT_TRUE(records);
        const auto readings = MeterData::ReadingsFromRecordSet(*records);
        ASSERT_EQ(readings.size(), 11u);
        // The catalogue's own answers, key by key (plain CSV), and the writer over the same
        // readings handed over as a list (both formats).
        const auto listed = lumo::events::MakeCSVExporter(format);
        listed->Setup(QStringLiteral("Barn"), readings, keys, keys);
        EXPECT_EQ(streamed, listed->RunSynchronous()) << "format " << format;
        if (format == 0) {
            QStringList lines{QString::fromUtf8(streamed).split(QLatin1Char('\n')).first()};
            for (const auto& reading : readings) {
                QStringList cells;
                for (const QString& key : writer->Keys())
                    for (QString cell : reading->ExportableValues(key, QString()))
                        cells << QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                                     QLatin1Char('"');
                lines << cells.join(QLatin1Char(','));
            }
            EXPECT_EQ(QString::fromUtf8(streamed), lines.join(QLatin1Char('\n')));
        }

        // The awkward cells parse back as the catalogue writes them.
        const auto parsed = lumo::test::ParseCSV(streamed);
        ASSERT_EQ(parsed.size(), 12u);
        const qsizetype firmware = keys.indexOf(QStringLiteral("Firmware"));
        const qsizetype checksum = keys.indexOf(QStringLiteral("Checksum"));
        int awkward = 0;
        for (const QStringList& row : parsed) {
            ASSERT_EQ(row.size(), keys.size());
            awkward += row[firmware] == QStringLiteral("V\"4\", beta\nline") ? 1 : 0;
            awkward += row[checksum] == QStringLiteral("\"\"") ? 1 : 0;
        }
        EXPECT_EQ(awkward, 2);
    }
}
