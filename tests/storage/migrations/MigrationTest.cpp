/*
 * Upgrades database files and compares the result with a database created new. A typical test
 * writes an old layout or stamps a new file with an older version, runs Upgrade(), closes the
 * database and reads the file over a separate raw connection. The fixture holds the shared
 * LumoDatabase instance and records progress calls in `passes` and user messages in `messages`.
 * The application version belongs to the whole process and decides where an upgrade ends, so a
 * test that changes it does so before it creates any database. Further tests cover refused
 * statements, an exception and a file that is already current.
 */
#include "MigrationFixtures.h"

#include "storage/LumoDatabase.h"
#include "storage/StorageHooks.h"
#include "storage/migrations/MigrationEnvironment.h"
#include "storage/migrations/MigrationSteps.h"

#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <future>

using namespace lumo::storage;
using lumo::test::RawDatabase;

namespace {

// The address that Environment() answers with. It turns up in the action of a migrated trigger
// that named no recipient.
const QString kContact = QStringLiteral("me@example.com");

class MigrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = LumoDatabase::GetInstance(true);
        // The handler captures this fixture, so TearDown has to replace it before the fixture is
        // gone. Message and explanation are joined into one entry, so the size of `messages` is
        // the number of messages shown.
        StorageHooks::SetUserMessageHandler(
            [this](const QString& message, const QString& explanation, bool) { messages << message + explanation; });
    }
    void TearDown() override
    {
        StorageHooks::SetUserMessageHandler({});
        // The version outlives the test, so it is put back to the one that the tests which set
        // none count on. With 2.3.1 left in place, their upgrades would run one step more.
        StorageHooks::SetApplicationVersion(QStringLiteral("2.1.0.3"));
        db->ClearUpdateException();
        db->Close();
    }

    QString PathFor(const QString& name) const { return QDir::homePath() + QLatin1Char('/') + name + ".db"; }

    // The shape of a database that the running release creates.
    lumo::test::SchemaShape FreshShape()
    {
        const QString path = PathFor(QStringLiteral("fresh"));
        // An earlier file goes first, so that the shape comes from a database made now, under the
        // application version set at this moment. The database is closed again before the shape is
        // read, which leaves the instance free for the file under test.
        QFile::remove(path);
        EXPECT_TRUE(db->Initialize(path));
        db->Close();
        return lumo::test::ShapeOf(path);
    }

    // Builds a new object for each call, so the failure test can replace contactAddress in its own
    // copy without changing what other upgrades get.
    MigrationEnvironment Environment()
    {
        MigrationEnvironment environment;
        environment.contactAddress = [] { return kContact; };
        environment.progress = [this](int done, int total, const QString& version) {
            passes.push_back({done, total, version});
        };
        return environment;
    }

    // A new file of this release at `path` with one meter and one reading of it, left open.
    void NewFileWithOneReading(const QString& path)
    {
        QFile::remove(path);
        // A -wal file left beside a removed database could be replayed into the new file of the
        // same name.
        QFile::remove(path + "-wal");
        ASSERT_TRUE(db->Initialize(path));
        // This is the first row of a new table, so the meter gets Id 1, which the reading below
        // refers to.
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model, Type) VALUES ('M', 42, 2, 1)"));
        db->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, KilowattHour, "
                                      "DinTotalLoSec4) VALUES (1, 42, '2020-02-02 02:02:02', '2020-02-02 02:02:02', 7.5, 9)"));
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }

    // Opens the old file and upgrades it under exclusive access. A file that does not ask for an
    // upgrade fails the test here. The access ends with this function but the database stays open,
    // so callers close it before they examine the file through RawDatabase.
    bool Upgrade(const QString& path)
    {
        EXPECT_TRUE(db->Initialize(path));
        EXPECT_TRUE(db->NeedsUpdate());
        ExclusiveAccess access(*db, QStringLiteral("MigrationTest"));
        return db->UpdateDatabase(Environment());
    }

    // The same tables with the same columns as a new database, at least its indexes. The one
    // column an upgrade adds that a new database never had is SMTPSettings.ToAddress (0.0.0.309).
    void ExpectCurrentShape(const QString& path, const lumo::test::SchemaShape& fresh)
    {
        auto shape = lumo::test::ShapeOf(path);
        if (shape.columns.count("smtpsettings"))
            shape.columns["smtpsettings"].erase("toaddress");
        // Plain strings make gtest print readable names when two sets differ.
        auto names = [](const std::set<QString>& set) {
            std::set<std::string> plain;
            for (const QString& name : set)
                plain.insert(name.toStdString());
            return plain;
        };
        // Columns have to match exactly, while indexes and triggers are checked in one direction,
        // so an upgraded file may have more of them than a new one. The loop over shape.columns
        // finds whole tables that an upgrade left behind, such as a renamed copy from a rebuild.
        // The assertion ends only this function, not the test that called it.
        for (const auto& [table, columns] : fresh.columns) {
            ASSERT_TRUE(shape.columns.count(table)) << table.toStdString();
            EXPECT_EQ(names(shape.columns.at(table)), names(columns)) << table.toStdString();
        }
        for (const auto& [table, columns] : shape.columns)
            EXPECT_TRUE(fresh.columns.count(table)) << "left over: " << table.toStdString();
        for (const QString& index : fresh.indexes)
            EXPECT_TRUE(shape.indexes.count(index)) << "missing index " << index.toStdString();
        for (const QString& trigger : fresh.triggers)
            EXPECT_TRUE(shape.triggers.count(trigger)) << "missing trigger " << trigger.toStdString();
        RawDatabase raw(path);
        EXPECT_EQ(raw.Value("PRAGMA integrity_check"), "ok");
        // Value() takes the first row, so if there were several version rows, the greatest in text
        // order would count.
        EXPECT_EQ(raw.Value("SELECT Version FROM DatabaseVersion ORDER BY Version DESC"),
                  StorageHooks::ApplicationVersion());
        // WAL mode is recorded in the file itself, so this new connection reports the mode in
        // which the file was left.
        EXPECT_EQ(raw.Value("PRAGMA journal_mode"), "wal");
    }

    // One progress call. An upgrade makes one for each step and a last one with `done` equal to
    // `total`, so there is one more entry than steps run. A test that upgrades several times has
    // to clear `passes` in between.
    struct Pass {
        int done;
        int total;
        QString version;
    };
    LumoDatabase* db = nullptr;
    std::vector<Pass> passes;
    QStringList messages;
};

// Joins rows into one text, so that a failed comparison shows both lists in full.
std::string Lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Reads the text as local time of the process, so the result depends on the ScopedTimeZone in
// force. In New York 2015-06-01 12:00:00 becomes 16:00:00 and 2015-01-15 00:30:00 becomes
// 05:30:00. In Kolkata the second one falls on the day before, at 19:00:00.
QString Utc(const QString& localText)
{
    return QDateTime::fromString(localText, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toUTC()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

TEST_F(MigrationTest, TheStepTableAscendsFromTheFirstToTheLastVersion)
{
    const auto table = MigrationSteps::Table();
    ASSERT_EQ(table.size(), 59u);
    EXPECT_STREQ(table.front().version, "0.0.0.275");
    EXPECT_STREQ(table[17].version, "1.0.1.6");
    EXPECT_STREQ(table[33].version, "1.5.2");
    EXPECT_STREQ(table[57].version, "2.1.0.3");
    EXPECT_STREQ(table.back().version, "2.3.1");
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_TRUE(lumo::core::AppHelper::IsV1Old(table[i - 1].version, table[i].version)) << table[i].version;
}

// Each historical layout is brought to the layout of a new database, column by column, in
// every kind of time zone (the oldest steps turn local reading times into UTC).
TEST_F(MigrationTest, TheEarliestLayoutReachesTheCurrentOneWithEveryReading)
{
    const auto fresh = FreshShape();
    // New York and Kolkata lie on either side of UTC, and New York changes its offset between
    // January and June, the months of the two dated readings.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        lumo::test::ScopedTimeZone timeZone(zone);
        const QString path = PathFor(QStringLiteral("layout270"));
        QFile::remove(path);
        QFile::remove(path + "-wal");
        lumo::test::WriteLayout0_0_0_270(path);
        passes.clear();
        ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
        ASSERT_EQ(passes.size(), 59u);  // 58 steps and the end
        EXPECT_EQ(passes.front().version, "0.0.0.275");
        EXPECT_EQ(passes.back().done, passes.back().total);
        db->Close();
        ExpectCurrentShape(path, fresh);

        RawDatabase raw(path);
        // The DOUBLE columns hold REAL values, so a count of 7 reads as 7.0. The Ids have to keep
        // their gap between 3 and 7.
        EXPECT_EQ(Lines(raw.Column("SELECT Id || ':' || KilowattHour || ':' || ReverseKilowattHour || ':' || Pulse1Count || "
                             "':' || Pulse4Count || ':' || Voltage1 FROM MeterData ORDER BY Id")),
                  Lines(QStringList{"1:100.5:1.25:7.0:9.0:230.1", "2:101.75:1.5:8.0:10.0:229.9", "3:5.0:0.0:0.0:0.0:231.0",
                               "7:6.0:0.0:0.0:0.0:232.0"}));
        // Local times became UTC; a text that is no date is kept; no date stays none.
        EXPECT_EQ(Lines(raw.Column("SELECT IFNULL(Date, 'NULL') FROM MeterData ORDER BY Id")),
                  Lines(QStringList{Utc("2015-06-01 12:00:00"), Utc("2015-01-15 00:30:00"), "not a date +00:00", "NULL"}));
        // Taken apart, 10GMT1000 is 1 for the checksum switch, 0 for the type, the zone GMT and
        // 1000 reads. The layout has none of these columns, so these are the values the upgrade
        // gave to existing meters.
        EXPECT_EQ(Lines(raw.Column("SELECT IsChecksumEnabled || Type || Timezone || ReadsToPull FROM Meter ORDER BY Id")),
                  Lines(QStringList{"10GMT1000", "10GMT1000"}));
        // The joined text above would show a stored '1' just like the number 1; typeof tells them
        // apart.
        EXPECT_EQ(raw.Value("SELECT typeof(IsChecksumEnabled) FROM Meter"), "integer");
        // The e-mail reports of the first layout cannot be read by later releases.
        EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM SMTPReport"), "0");
        EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM Reports"), "0");
        EXPECT_TRUE(messages.isEmpty());
    }
}

// The readings of 0.0.0.277 have TotalReactivePower last; the rebuild of 0.0.0.281 moves it
// before Frequency. Every value stays in the column of its name.
TEST_F(MigrationTest, TheColumnOrderRebuildKeepsEveryValueInItsColumn)
{
    lumo::test::ScopedTimeZone timeZone("UTC");
    const auto fresh = FreshShape();
    const QString path = PathFor(QStringLiteral("layout277"));
    QFile::remove(path);
    lumo::test::WriteLayout0_0_0_270(path);
    {
        RawDatabase raw(path);
        QString added;
        for (const char* column :
             {"ReactiveKilowattHour DOUBLE", "KilowattHourL1 DOUBLE", "KilowattHourL2 DOUBLE", "KilowattHourL3 DOUBLE",
              "ReverseKilowattHourL1 DOUBLE", "ReverseKilowattHourL2 DOUBLE", "ReverseKilowattHourL3 DOUBLE",
              "ResettableKilowattHour DOUBLE", "ResettableReverseKilowattHour DOUBLE", "ReactivePowerL1 DOUBLE",
              "ReactivePowerL2 DOUBLE", "ReactivePowerL3 DOUBLE", "Frequency DOUBLE", "PulseInput1Hi BOOLEAN",
              "PulseInput2Hi BOOLEAN", "PulseInput3Hi BOOLEAN", "CurrentDirectionL1Forward BOOLEAN",
              "CurrentDirectionL2Forward BOOLEAN", "CurrentDirectionL3Forward BOOLEAN", "Output1On BOOLEAN",
              "Output2On BOOLEAN", "DecimalPlaces INTEGER", "AutoResetMaxDemand BOOLEAN", "CFRatio INTEGER",
              "TotalReactivePower DOUBLE"})
            added += QStringLiteral("ALTER TABLE MeterData ADD COLUMN %1;").arg(QLatin1String(column));
        raw.Exec(added + QStringLiteral(
                             "UPDATE DatabaseVersion SET Version = '0.0.0.277';"
                             "UPDATE MeterData SET ReactivePowerL3 = 3.25, Frequency = 59.95, PulseInput1Hi = 1, "
                             "Output2On = 0, DecimalPlaces = 2, AutoResetMaxDemand = 1, CFRatio = 800, "
                             "TotalReactivePower = 7.75 WHERE Id = 1;"));
    }
    ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
    db->Close();
    ExpectCurrentShape(path, fresh);
    RawDatabase raw(path);
    // A rebuild that copied by position would put 59.95, the frequency, into TotalReactivePower,
    // which follows ReactivePowerL3 in the new order. Values that differ from their neighbours
    // make such a shift visible.
    EXPECT_EQ(raw.Value("SELECT KilowattHour || '|' || ReactivePowerL3 || '|' || TotalReactivePower || '|' || Frequency "
                        "|| '|' || PulseInput1Hi || '|' || Output2On || '|' || DecimalPlaces || '|' || "
                        "AutoResetMaxDemand || '|' || CFRatio || '|' || Voltage1 FROM MeterData WHERE Id = 1"),
              "100.5|3.25|7.75|59.95|1|0|2|1|800|230.1");
    EXPECT_EQ(Lines(raw.Column("SELECT Id FROM MeterData ORDER BY Id")), Lines(QStringList{"1", "2", "3", "7"}));
}

// Starts from 0.0.0.330. An upgrade from the earliest layout loses its e-mail reports, as the test
// for that layout expects. Here the report table already has its later form, so its row, the mail
// log and the additional reading columns must come through.
TEST_F(MigrationTest, ALayoutWhoseMailTablesAreNewerKeepsTheirRows)
{
    lumo::test::ScopedTimeZone timeZone("UTC");
    const auto fresh = FreshShape();
    const QString path = PathFor(QStringLiteral("layout330"));
    lumo::test::WriteLayout0_0_0_330(path);
    ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
    db->Close();
    ExpectCurrentShape(path, fresh);
    RawDatabase raw(path);
    EXPECT_EQ(raw.Value("SELECT Id || '|' || TotalReactivePower || '|' || Frequency || '|' || CFRatio || '|' || "
                        "AutoResetMaxDemand || '|' || ComputerDate FROM MeterData"),
              "5|3.5|50.01|800|1|2016-03-01 08:00:05");
    EXPECT_EQ(raw.Value("SELECT ToAddress || Title || IncludeSixMonthData FROM SMTPReport"), "r@example.com" "Monthly1");
    EXPECT_EQ(raw.Value("SELECT Message FROM SMTPLog"), "sent");
}

// Report 4 listed meters 1, 99 and 2. It becomes "Usage" for number 1001 and "Usage (2)" for 1002,
// as meter 99 does not exist. Its columns "Voltage1,Total Kilowatt Hour,Voltage1" lose the
// duplicate, take the current spelling and gain Computer Date, with one summary type for each
// column. The bare address of its destination becomes JSON. Report 5 named no existing meter and
// is gone.
TEST_F(MigrationTest, ReportsTriggersAndChartsOfTheOlderModelAreCarriedOver)
{
    // Berlin is two hours ahead of UTC in July and one in December, so 09:15:00 becomes 07:15:00
    // and 23:59:59 becomes 22:59:59.
    lumo::test::ScopedTimeZone timeZone("Europe/Berlin");
    const auto fresh = FreshShape();
    const QString path = PathFor(QStringLiteral("layout1302"));
    lumo::test::WriteLayout1_3_0_2(path);
    ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
    db->Close();
    ExpectCurrentShape(path, fresh);
    RawDatabase raw(path);

    // Meter 3 shared its number with meter 1: it keeps its readings under a free number.
    EXPECT_EQ(Lines(raw.Column("SELECT Id || ':' || Number FROM Meter ORDER BY Id")), Lines(QStringList{"1:1001", "2:1002", "3:1003"}));
    // Readings carry the meter's number besides its Id, so reading 3 has to change along with its
    // meter. Left at 1001 it would look like a reading of meter 1.
    EXPECT_EQ(Lines(raw.Column("SELECT Id || ':' || MeterNumber || ':' || Date FROM MeterData ORDER BY Id")),
              Lines(QStringList{"1:1001:2017-07-04 07:15:00", "2:1002:2017-12-24 22:59:59", "3:1003:2017-07-05 08:00:00"}));
    // Words stored for booleans are numbers now.
    EXPECT_EQ(Lines(raw.Column("SELECT quote(PulseInput1Hi) || quote(Output2On) FROM MeterData ORDER BY Id")),
              Lines(QStringList{"10", "10", "00"}));
    // quote() puts quotation marks around a text and none around a number, so a bare 1 also proves
    // the storage class.
    EXPECT_EQ(Lines(raw.Column("SELECT quote(IsChecksumEnabled) FROM Meter")), Lines(QStringList{"1", "1", "1"}));
    EXPECT_EQ(raw.Value("SELECT quote(AllowLumoMail) || RemainingLumoMail FROM SMTPSettings"), "050");
    EXPECT_EQ(Lines(raw.Column("SELECT ReadsToPull FROM Meter ORDER BY Id")), Lines(QStringList{"1000", "1", "1000"}));

    // One report per meter that still exists; the old keys in their current words.
    EXPECT_EQ(Lines(raw.Column("SELECT Name || '|' || MeterNumber || '|' || SelectedColumns || '|' || "
                         "SelectedColumnSummaryTypes || '|' || RecordCount || '|' || Schedule || '|' || Action || '|' "
                         "|| Destination || '|' || OutputFormat || '|' || quote(Enabled) FROM Reports ORDER BY ID")),
              Lines(QStringList{"Usage|1001|Voltage 1,Total Kilowatt Hour,Computer Date|1,1,1|50|0 6 * * *|0|"
                           "{\"Address\":\"ops@example.com\"}|1|1",
                           "Usage (2)|1002|Voltage 1,Total Kilowatt Hour,Computer Date|1,1,1|50|0 6 * * *|0|"
                           "{\"Address\":\"ops@example.com\"}|1|1"}));

    // One trigger per meter, rules copied, the e-mail settings as an action.
    EXPECT_EQ(Lines(raw.Column("SELECT Name || '|' || MeterNumber || '|' || MatchAllCriteria || Enabled || '|' || Period || "
                         "'|' || Schedule || '|' || ErrorDetection FROM DataTriggers ORDER BY ID")),
              Lines(QStringList{"High (1001)|1001|11|3|* * * * *|0", "High (1002)|1002|11|3|* * * * *|0",
                           "Blank|1002|01|5|* * * * *|0"}));
    // Trigger 1 has two rules and two existing meters, which makes four rows, and trigger 2 adds
    // one. The keys Voltage1 and Current1 (Amps1) take the spelling with spaces. The value 1000
    // reads as 1000.0 because the column is REAL.
    EXPECT_EQ(Lines(raw.Column("SELECT t.MeterNumber || '|' || c.Key || '|' || c.Operator || '|' || c.Value FROM "
                         "DataTriggerCriteria c JOIN DataTriggers t ON t.ID = c.TriggerID ORDER BY c.ID")),
              Lines(QStringList{"1001|Voltage 1|2|240.5", "1001|Current 1 (Amps 1)|1|0.25", "1002|Voltage 1|2|240.5",
                           "1002|Current 1 (Amps 1)|1|0.25", "1002|Total Kilowatt Hour|3|1000.0"}));
    // Both copies of "High" keep the address of the old trigger. "Blank" had no parameters, so its
    // action gets the contact address from Environment().
    EXPECT_EQ(Lines(raw.Column("SELECT a.Type || '|' || a.Parameters FROM DataTriggerActions a JOIN DataTriggers t ON t.ID = "
                         "a.TriggerID ORDER BY t.ID")),
              Lines(QStringList{"0|{\"TriggerType\":0,\"MessageBody\":\"\",\"ToAddress\":\"alerts@example.com\"}",
                           "0|{\"TriggerType\":0,\"MessageBody\":\"\",\"ToAddress\":\"alerts@example.com\"}",
                           "0|{\"TriggerType\":0,\"MessageBody\":\"\",\"ToAddress\":\"me@example.com\"}"}));
    // The MeterCharts row of meter 2 becomes JSON in that meter's own ChartSettings, with the 60
    // reads as a number. Meters without such a row have the empty object.
    EXPECT_EQ(Lines(raw.Column("SELECT ChartSettings FROM Meter ORDER BY Id")),
              Lines(QStringList{"{}",
                           "{\"Realtime\":{\"Choice1\":\"Voltage 1\",\"Choice2\":\"Voltage 2\",\"Choice3\":\"Voltage "
                           "3\",\"Choice4\":\"Total Kilowatt Hour\",\"NumberOfReads\":60}}",
                           "{}"}));

    // What was repaired or left behind is told to the user once.
    ASSERT_EQ(messages.size(), 1);
    // All four notices stand in the one message: the renumbered meter 3, report 5 without an
    // existing meter, trigger 3 without criteria, and trigger 2, whose recipient had to be filled
    // in.
    for (const char* part : {"\"Spare\" had the number 1001", "Report \"Nowhere\"", "Trigger \"Empty\"",
                             "Trigger \"Blank\" named no e-mail recipient"})
        EXPECT_TRUE(messages.first().contains(QLatin1String(part))) << part << "\n" << messages.first().toStdString();
}

// A cloud meter of the first cloud kind (type 5, which later releases no longer load) becomes a
// cloud meter of the next kind on the legacy gateway; other meters keep their server.
TEST_F(MigrationTest, ALegacyCloudMeterBecomesACloudMeterOfTheNextKind)
{
    const QString path = PathFor(QStringLiteral("legacycloud"));
    lumo::test::WriteLayout1_3_0_2(path);
    {
        RawDatabase raw(path);
        raw.Exec(QStringLiteral("ALTER TABLE Meter ADD COLUMN Type INTEGER NOT NULL DEFAULT 0;"
                                "INSERT INTO Meter (Id, Name, Number, Model, Type, ApiKey) VALUES "
                                "(9, 'Cloud', 1009, 2, 5, 'key-9');"
                                "UPDATE Meter SET NimboServer = 'own.example' WHERE Id = 1;"));
    }
    ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
    db->Close();
    RawDatabase raw(path);
    // Type 5 turns into 6 and the missing server is filled in, while the ApiKey stays with the
    // meter.
    EXPECT_EQ(raw.Value("SELECT Type || ' ' || NimboServer || ' ' || ApiKey FROM Meter WHERE Id = 9"),
              "6 " + MigrationSteps::LegacyCloudServer() + " key-9");
    EXPECT_EQ(raw.Value("SELECT IFNULL(NimboServer, '') FROM Meter WHERE Id = 1"), "own.example");
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM Meter WHERE Type = 5"), "0");
}

// Reading 10, the first of meter 1, goes from a difference of 4.5 to 0.0, and reading 11 keeps its
// 4.0. Reading 12 is the first of meter 2, whose type is 3 and not 1, and keeps 2.0. Reading 13
// belongs to the missing meter 77; it keeps 1.0 and stays marked as not calculated.
TEST_F(MigrationTest, ReadingsWithGroupMonthAreRebuiltWithEveryValueAndIndex)
{
    lumo::test::ScopedTimeZone timeZone("UTC");
    const auto fresh = FreshShape();
    const QString path = PathFor(QStringLiteral("layout1712"));
    lumo::test::WriteLayout1_7_1_2(path);
    ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
    db->Close();
    ExpectCurrentShape(path, fresh);
    RawDatabase raw(path);
    // Every reading kept with its Id, a reading of a deleted meter too; the first reading of
    // the local meter starts its differences at 0.
    EXPECT_EQ(Lines(raw.Column("SELECT Id || '|' || MeterId || '|' || KilowattHour || '|' || DiffKilowattHour || '|' || "
                         "DiffForwardKilowattHour || '|' || DiffsCalculated || '|' || Pulse1Count || '|' || DayOfWeek "
                         "|| '|' || PulseDiffsCalculated FROM MeterData ORDER BY Id")),
              Lines(QStringList{"10|1|1000.0|0.0|0.0|1|3.0|0|0", "11|1|1004.0|4.0|4.0|1|4.0|0|0",
                           "12|2|50.0|2.0|2.0|1|0.0|0|0", "13|77|9.0|1.0|1.0|0|0.0|0|0"}));
    // ExpectCurrentShape lets additional indexes pass, so the one on GroupMonth is looked for by
    // name.
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'meterdata_groupmonth_idx'"), "0");
    EXPECT_EQ(raw.Value("SELECT ChartSettings FROM Meter WHERE Id = 1"), "{\"graph0\":1}");
    // The AUTOINCREMENT counter has to come through the rebuild at the highest Id, 13, so that the
    // next reading gets 14.
    EXPECT_EQ(raw.Value("SELECT seq FROM sqlite_sequence WHERE name = 'MeterData'"), "13");
}

// The words older engines stored for booleans in the readings become numbers in the one pass
// of 2.3.1 that rewrites every reading for its instants. A later upgrade does not look through the
// readings again (a word put there by hand stays), while the small tables still are.
TEST_F(MigrationTest, BooleanWordsInReadingsGoWithTheirRewriteAndAreNotSoughtAgain)
{
    lumo::test::ScopedTimeZone timeZone("UTC");
    StorageHooks::SetApplicationVersion(QStringLiteral("2.3.1"));
    const QString path = PathFor(QStringLiteral("words"));
    QFile::remove(path);
    QFile::remove(path + "-wal");
    lumo::test::WriteLayout1_3_0_2(path);
    ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
    db->Close();
    {
        RawDatabase raw(path);
        // An instant counts seconds since 1970 in UTC: 2017-07-04 09:15:00 is 1499159700, and the
        // ComputerDate two seconds later is 1499159702. The test runs in the UTC zone, so the old
        // local times are not shifted on the way.
        EXPECT_EQ(Lines(raw.Column(
                      "SELECT quote(PulseInput1Hi) || quote(Output2On) || '|' || DateInstant || '|' || "
                      "ComputerDateInstant FROM MeterData ORDER BY Id")),
                  Lines(QStringList{"10|1499159700|1499159702", "10|1514159999|1514159999",
                                    "00|1499248800|1499248800"}));
        raw.Exec(QStringLiteral("UPDATE MeterData SET PulseInput1Hi = 'TRUE' WHERE Id = 3;"
                                "UPDATE Meter SET IsChecksumEnabled = 'false' WHERE Id = 2;"));
    }

    // The step table ends at 2.3.1, so no step is due for this version. The upgrade still stamps
    // the file and turns the word in the Meter table into 0, while reading 3 keeps the word just
    // written.
    StorageHooks::SetApplicationVersion(QStringLiteral("2.3.2"));
    passes.clear();
    ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
    db->Close();
    EXPECT_EQ(passes.size(), 2u);  // the version stamp and the end
    RawDatabase raw(path);
    EXPECT_EQ(raw.Value("SELECT quote(PulseInput1Hi) FROM MeterData WHERE Id = 3"), "'TRUE'");
    EXPECT_EQ(raw.Value("SELECT quote(IsChecksumEnabled) FROM Meter WHERE Id = 2"), "0");
}

// Every step meets a database that already has what it adds: a new database stamped with an
// older version goes through the remaining steps and stays as it was.
TEST_F(MigrationTest, EveryStepPassesOverWhatIsAlreadyThere)
{
    lumo::test::ScopedTimeZone timeZone("UTC");
    StorageHooks::SetApplicationVersion(QStringLiteral("2.3.1"));
    const auto fresh = FreshShape();
    struct Case {
        const char* stored;
        const char* firstStep;
        size_t passes;
    };
    const Case cases[] = {{"", "0.0.0.275", 60},       {"1.4.0.9", "1.4.0.10", 32}, {"1.6.2", "1.6.3", 25},
                          {"1.9.0.9", "1.9.0.15", 14}, {"2.0.2.13b", "2.0.2.14", 9}, {"2.1.0.3", "2.3.1", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString path = PathFor(QStringLiteral("stamped"));
        // A failed assertion inside the helper ends only the helper; this macro ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(NewFileWithOneReading(path));
        db->SQLExecute(QStringLiteral("UPDATE DatabaseVersion SET Version = ?"), {QString::fromLatin1(c.stored)});
        db->Close();
        passes.clear();
        ASSERT_TRUE(Upgrade(path)) << db->ErrorMessage().toStdString();
        db->Close();
        ASSERT_EQ(passes.size(), c.passes);
        EXPECT_EQ(passes.front().version, QLatin1String(c.firstStep));
        ExpectCurrentShape(path, fresh);
        RawDatabase raw(path);
        // The run from an empty version also goes through the steps that turn local times into
        // UTC. With the zone set to UTC they have nothing to shift, so the date has to come out
        // unchanged.
        EXPECT_EQ(raw.Value("SELECT MeterNumber || '|' || Date || '|' || KilowattHour || '|' || DinTotalLoSec4 FROM "
                            "MeterData"),
                  "42|2020-02-02 02:02:02|7.5|9");
    }
}

// A failure at any point, a failed statement or an exception, leaves the file as it was and the
// database free for other threads.
TEST_F(MigrationTest, AFailureMidwayLeavesTheFileAsItWas)
{
    lumo::test::ScopedTimeZone timeZone("America/New_York");
    struct Case {
        const char* name;
        bool exception;
    };
    for (const Case& c : {Case{"a refused statement", false}, Case{"an exception", true}}) {
        SCOPED_TRACE(c.name);
        const QString path = PathFor(QStringLiteral("failing"));
        QFile::remove(path);
        QFile::remove(path + "-wal");
        lumo::test::WriteLayout1_3_0_2(path);
        // The temporary connection closes at the end of its statement, before the database opens
        // the file. RAISE(ABORT) undoes only the statement that met it and leaves the transaction
        // open, so undoing the steps before it is up to the upgrade.
        if (!c.exception) {
            // Step 1.8.0 gives meter 3 a free number; this file refuses it.
            RawDatabase(path).Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Number ON Meter BEGIN SELECT "
                                                  "RAISE(ABORT, 'injected refusal'); END;"));
        }
        ASSERT_TRUE(db->Initialize(path));
        // Taken after Initialize, so that anything opening the file may change is already in it
        // and the comparison below shows the upgrade alone.
        const QString before = lumo::test::Dump(path);
        MigrationEnvironment environment = Environment();
        if (c.exception)  // asked for at step 1.8.4.0, for the trigger without a recipient
            environment.contactAddress = []() -> QString { throw lumo::core::RuntimeException("no address here", 42); };
        bool result = true;
        {
            // The block ends the exclusive access before another thread asks for the database
            // below.
            ExclusiveAccess access(*db, QStringLiteral("MigrationTest"));
            result = db->UpdateDatabase(environment);
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(passes.size(), 17u);  // 1.3.0.3 to 1.8.0
        if (c.exception) {
            // The exception does not leave UpdateDatabase: its code and text become the error
            // state of the database, and the caller sees only `false`.
            EXPECT_EQ(db->ErrorCode(), 42);
            EXPECT_EQ(db->ErrorMessage(), "no address here");
        } else {
            EXPECT_TRUE(db->ErrorMessage().contains("injected refusal")) << db->ErrorMessage().toStdString();
        }
        EXPECT_FALSE(db->InTransaction());
        // The query runs on a thread of its own, because a lock left behind by this thread might
        // go unnoticed by the thread that holds it. It has five seconds to answer, and the version
        // it reads must be the one from before the upgrade.
        auto other = std::async(std::launch::async, [this] {
            return db->SQLSelect(QStringLiteral("SELECT Version FROM DatabaseVersion"))->StringValue("Version");
        });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(other.get(), "1.3.0.2");
        EXPECT_EQ(lumo::test::Dump(path), before);
        EXPECT_TRUE(messages.isEmpty());
        db->Close();
        passes.clear();
    }
}

// The step that gives the readings their instants runs in the upgrade's own transaction: a
// statement of it refused after its columns were added leaves the file as it was, with the
// engine's reason, and the database free.
TEST_F(MigrationTest, ARefusedRewriteForTheInstantsLeavesTheFileAsItWas)
{
    lumo::test::ScopedTimeZone timeZone("UTC");
    StorageHooks::SetApplicationVersion(QString::fromLatin1(MigrationSteps::kReadingsRewrittenAt));
    const QString path = PathFor(QStringLiteral("refused-instants"));
    // The one reading matters: the trigger made below fires for each row updated, so with an empty
    // table it would never refuse anything.
    ASSERT_NO_FATAL_FAILURE(NewFileWithOneReading(path));
    db->Close();
    {
        // The readings table as 2.1.0.3 left it: no instants, their indexes or triggers.
        RawDatabase raw(path);
        raw.Exec(QStringLiteral("ALTER TABLE MeterData RENAME TO Readings; ") + LumoDatabase::MeterDataCreationSQL() +
                 QStringLiteral("; INSERT INTO MeterData (Id, MeterId, MeterNumber, Date, ComputerDate, KilowattHour) "
                                "SELECT Id, MeterId, MeterNumber, Date, ComputerDate, KilowattHour FROM Readings; "
                                "DROP TABLE Readings; UPDATE DatabaseVersion SET Version = '2.1.0.3'; "
                                "CREATE TRIGGER refuse BEFORE UPDATE ON MeterData BEGIN SELECT RAISE(ABORT, "
                                "'injected refusal'); END;"));
    }
    ASSERT_TRUE(db->Initialize(path));
    // Makes sure that the file really lacks what the step adds; if the columns were there, the
    // step could pass over them and the refusal might not come.
    ASSERT_TRUE(db->LacksReadingInstants());
    const QString before = lumo::test::Dump(path);
    bool result = true;
    {
        ExclusiveAccess access(*db, QStringLiteral("MigrationTest"));
        result = db->UpdateDatabase(Environment());
    }
    EXPECT_FALSE(result);
    EXPECT_TRUE(db->ErrorMessage().contains("injected refusal")) << db->ErrorMessage().toStdString();
    EXPECT_FALSE(db->InTransaction());
    // Asked of the still open database and not only of the file: it must not go on believing in
    // columns that were rolled back.
    EXPECT_TRUE(db->LacksReadingInstants());
    EXPECT_EQ(lumo::test::Dump(path), before);
    EXPECT_EQ(db->SQLSelect(QStringLiteral("SELECT Version FROM DatabaseVersion"))->StringValue("Version"), "2.1.0.3");
}

// Initialize makes a new file at the running version, so no step is due. The upgrade then has to
// succeed without a single progress call, not even the closing one, and leave schema and rows
// equal.
TEST_F(MigrationTest, ACurrentDatabaseIsLeftUntouched)
{
    const QString path = PathFor(QStringLiteral("current"));
    ASSERT_TRUE(db->Initialize(path));
    const QString before = lumo::test::Dump(path);
    ExclusiveAccess access(*db, QStringLiteral("MigrationTest"));
    EXPECT_TRUE(db->UpdateDatabase(Environment()));
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(lumo::test::Dump(path), before);
}
