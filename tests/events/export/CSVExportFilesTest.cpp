// The bytes of CSV export files, compared with files written by an earlier build of the writers:
// readings of every kind (the v.2, v.3, v.4 and v.5 meters and the zTower device), read from a
// real database file and handed over as a list, by both writers. A change to the writers that
// changes one byte of a file shows here.
//
// LUMO_WRITE_EXPORT_FILES=<folder> writes the files there instead of comparing (to renew them
// after an intended change of format).
#include "ExportTestSupport.h"

#include "../../readings/ReadingFixtures.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/export/DatabaseReadingSource.h"
#include "storage/LumoDatabase.h"
#include "support/TestEnvironment.h"
#include "ztower/LocalMeterZTower.h"
#include "readings/PinSubstitutions.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using lumo::events::CSVMeterDataExporter;
using lumo::events::DatabaseReadingSource;
using lumo::events::MakeCSVExporter;
using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;

namespace {

// One meter of the test set. The number also names the meter's own export file.
struct MeterKind {
    QString name;
    qint64 number;
    int model;
    QString zone;
};

// The order matters: it sets the order of the rows handed to the writers and the indexes used in
// the second test. The first name holds quotes and a comma, characters that CSV has to quote.
const MeterKind kMeters[] = {
    {QStringLiteral("Old \"Shed\", left"), 1001, 1, QStringLiteral("America/New_York")},
    {QStringLiteral("Pump"), 1011, MeterData::ModelV3, QStringLiteral("Asia/Kolkata")},
    {QStringLiteral("Barn"), 1012, MeterData::ModelV4, QStringLiteral("America/New_York")},
    {QStringLiteral("Mill"), 1013, MeterData::ModelV5, QStringLiteral("Europe/Berlin")},
    {QStringLiteral("Tower"), 1014, MeterData::ModelZTower, QStringLiteral("UTC")},
};

QString ExpectedFolder()
{
    // The macro has to be a string literal, as it is joined to the path at compile time.
    return QStringLiteral(LUMO_SOURCE_DIR "/tests/events/export/files");
}

// Sets up, for each test, a database with five meters of four readings each, the matching meter
// objects behind the process-wide lookup, and the list of columns. Both tests draw their readings
// from Filled, so a change there alters the database files and the list files alike.
class CSVExportFiles : public testing::Test {
protected:
    void SetUp() override
    {
        lumo::ztower::InstallZTowerPinLookup();
        db = LumoDatabase::GetInstance(true);
        file = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
        ASSERT_TRUE(db->Initialize(file));
        for (const MeterKind& kind : kMeters) {
            // Every row is named 'm'; the name from the table goes into the meter object only.
            db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('m', %1, %2)")
                               .arg(kind.number)
                               .arg(kind.model));
            // Read before the readings are saved, since those insert rows of their own and would
            // change the last row id.
            const qint64 id = db->LastRowID();
            std::shared_ptr<lumo::meters::Meter> meter;
            if (kind.model == MeterData::ModelZTower) {
                auto tower = lumo::ztower::LocalMeterZTower::Create(kind.name, kind.number, kind.model,
                                                                    QStringLiteral("/dev/null"), 8, QString(), 60);
                // Edited on a copy and handed back. Only two pins are changed, so the files cover
                // pins with the tower's own settings as well as altered ones.
                auto pins = std::make_shared<lumo::ztower::NameAndScaleSubstitution>(*tower->GetSubstitutions());
                for (const auto& entry : pins->substitutions()) {
                    if (entry->keyName == QStringLiteral("Analog Input 2")) {
                        entry->scaled = true, entry->multiplier = 2.5, entry->offset = -1.25;
                        entry->units = QStringLiteral("bar");
                    } else if (entry->keyName == QStringLiteral("Digital Input 3")) {
                        entry->showRaw = true;
                    }
                }
                tower->SetSubstitutions(pins);
                meter = tower;
            } else {
                // One class stands for the four models that are not a zTower; only the model
                // number tells them apart.
                auto local = lumo::meters::LocalMeterV3::Create(kind.name, kind.number, kind.model,
                                                                QStringLiteral("/dev/null"), -1);
                local->Pulse1Settings.PulseName = QStringLiteral("Water");
                local->Pulse1Settings.PulseValue = 0.5;
                local->Pulse1Settings.InputUnit = QStringLiteral("US Gallon");
                local->Pulse1Settings.OutputUnit = QStringLiteral("Liter");
                local->Pulse1Settings.ConversionFactor = 3.785;
                // One more than the Pulse1Count of 29 that Filled gives seed 2, so a count below
                // its subtract count is covered.
                local->Pulse1SubtractCount = 30;
                local->Pulse2Settings.InputUnit = QStringLiteral("kWh");
                local->Pulse3SubtractCount = 5;
                meter = local;
            }
            meter->SetMtrClkTimezone(kind.zone);
            meters->List.emplace_back(id, meter);
            // ids and numbers are filled in step: the first test pairs them by index.
            ids << id;
            numbers << kind.number;
            for (qint64 seed = 0; seed < 4; ++seed) {
                MeterData reading = Filled(kind, seed);
                // Ties the reading to its meter's row. Filled sets the meter number but not this
                // id.
                reading.SetMeterId(id);
                db->SavePersistentObject(&reading);
                ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
            }
        }
        lumo::readings::InstallMeterLookup(meters);
        // Meter Number is put first and skipped when it comes up again, so it makes one column.
        // The other columns follow the order of AllKeysUnique, so a change of that order changes
        // the kept files.
        keys << QStringLiteral("Meter Number");
        for (const QString& key : MeterData::AllKeysUnique())
            if (!keys.contains(key))
                keys << key;
    }
    // Runs even when an assertion in SetUp has failed. The lookups are process-wide, so they are
    // emptied to keep this test's meters and pins from reaching the next one.
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        lumo::readings::InstallPinSubstitutionLookup({});
        db->Close();
    }

    // Readings that reach the corners of the cell rules: signs, zeros, every kWh scale digit,
    // fractions that round halfway, lines that run in reverse.
    static MeterData Filled(const MeterKind& kind, qint64 seed)
    {
        // The zTower fixture takes no seed, so its four readings differ only by what is set below.
        MeterData r = kind.model == MeterData::ModelZTower ? lumo::test::FilledZTowerReading()
                                                           : lumo::test::FilledMeterReading(kind.model, seed);
        r.MeterNumber = kind.number;
        // The hour and the offset rise together, so all four seeds are one instant: 01:59:30 at -5
        // hours and 04:59:30 at -2 hours are both 06:59:30 UTC. That is 30 seconds before New York
        // moves to summer time.
        r.MeterDate = QDateTime(QDate(2024, 3, 10), QTime(1 + int(seed), 59, 30), Qt::OffsetFromUTC,
                                (-5 + int(seed)) * 3600);
        r.ComputerDate = r.MeterDate.addSecs(7);
        // Gives 0, 1, 2 and 7 decimal places for seeds 0 to 3.
        r.DecimalPlaces = seed == 3 ? 7 : seed;
        r.CurrentDirectionL1Forward = seed % 2 == 0;
        r.CurrentDirectionL2Forward = seed == 2;
        switch (seed) {
        case 1:
            // 10.505, 230.605 and 59.995 are halfway cases at two decimals that a double holds
            // only approximately, so the digit written depends on how the writer rounds. 1235.25
            // is held exactly and is a tie at one decimal. -0.001 rounds to a zero that may keep
            // its sign, and 1e16 lies beyond the range in which a double holds every integer.
            r.Current1 = 10.505, r.Current2 = 0.004, r.Current3 = 6.5;
            r.Voltage1 = 230.605, r.Voltage2 = 0, r.Voltage3 = -0.001;
            r.Frequency = 59.995, r.KilowattHour = 1235.25, r.ReverseKilowattHour = 0.05;
            r.Power1 = -6, r.Power2 = 0, r.Power3 = 1234567;
            r.MaxDemand = 1e16, r.TotalReactivePower = -0.1;
            if (r.IsZTower())
                r.Ain = {0, -1.5, 2.125, 1e6, -1e-7, 3.3, 0.3333333, 99.995};
            break;
        case 2:
            // 99999.999 gains a digit when rounded to two decimals: 100000.00.
            r.Current1 = -3.125, r.Voltage1 = 99999.999, r.KilowattHour = -12.345, r.Pulse1Count = 29;
            r.Cos1 = 0.995, r.Cos2 = -0.5;
            break;
        case 3:
            // Both texts start with a character that a spreadsheet may take for the start of a
            // formula; the kept files pin down how each writer puts them.
            r.Firmware = QStringLiteral("=cmd|' /C calc'!A0");
            r.Checksum = QStringLiteral("-2+3");
            break;
        // Seed 0 keeps the fixture's own measurements.
        default:
            break;
        }
        return r;
    }

    void Compare(const QString& name, const QByteArray& bytes) const
    {
        lumo::test::CompareWithKeptFile(ExpectedFolder(), "LUMO_WRITE_EXPORT_FILES", name, bytes);
    }

    LumoDatabase* db = nullptr;
    QString file;
    // Parallel lists, in the order of kMeters.
    QList<qint64> ids, numbers;
    QStringList keys;
    std::shared_ptr<lumo::test::ExportMeters> meters = std::make_shared<lumo::test::ExportMeters>();
};

}  // namespace

TEST_F(CSVExportFiles, EveryKindOfReadingFromTheDatabaseFile)
{
    // Each format writes six files, one for all meters and one for each of the five, so twelve in
    // all.
    for (int format : {0, 1}) {
        const QString stem = format == 0 ? QStringLiteral("plain") : QStringLiteral("spreadsheet");
        // All meters at once (their offsets differ: the plain date keys), then each meter alone
        // (the localized ones).
        auto all = MakeCSVExporter(format);
        all->Setup(QStringLiteral("all"),
                   std::make_unique<DatabaseReadingSource>(file, ids, numbers, std::nullopt, std::nullopt), keys,
                   keys);
        Compare(stem + QStringLiteral("-all.csv"), all->RunSynchronous());
        for (qsizetype i = 0; i < ids.size(); ++i) {
            auto one = MakeCSVExporter(format);
            one->Setup(QStringLiteral("one"),
                       std::make_unique<DatabaseReadingSource>(file, QList<qint64>{ids[i]}, QList<qint64>{numbers[i]},
                                                               std::nullopt, std::nullopt),
                       keys, keys);
            // Named after the meter number, as in plain-1014.csv, so the names do not depend on
            // row ids.
            Compare(stem + QStringLiteral("-%1.csv").arg(numbers[i]), one->RunSynchronous());
        }
    }
}

TEST_F(CSVExportFiles, ReadingsHandedOverWithAssignedValues)
{
    // Four readings per meter in table order, so the index is 4 * meter + seed: 1 and 2 are the
    // first meter's seeds 1 and 2, and 5 is Pump's seed 1.
    std::vector<std::shared_ptr<MeterData>> readings;
    for (const MeterKind& kind : kMeters)
        for (qint64 seed = 0; seed < 4; ++seed)
            readings.push_back(std::make_shared<MeterData>(Filled(kind, seed)));
    readings[1]->SetValue(QStringLiteral("Voltage 1"), 0.123456);
    // A list in one cell, mixing a fraction, a negative integer, a date at midnight, a date with a
    // time, and text, so each kind of element is written at least once.
    readings[2]->SetValue(QStringLiteral("Total Kilowatt Hour"),
                          QVariantList{1234.567, qint64(-3), QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC),
                                       QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC), QStringLiteral("x")});
    readings[5]->SetValue(QStringLiteral("Current 1 (Amps 1)"), -0.5);
    for (int format : {0, 1}) {
        auto writer = MakeCSVExporter(format);
        // Both writers get the same reading objects, so anything the first changed in them would
        // show in the second one's file.
        writer->Setup(QStringLiteral("list"), readings, keys, keys);
        Compare((format == 0 ? QStringLiteral("plain") : QStringLiteral("spreadsheet")) + QStringLiteral("-list.csv"),
                writer->RunSynchronous());
    }
}
