#include "StorageFixture.h"

#include "storage/StorageHooks.h"
#include "storage/PersistentDatabasePreparedStatement.h"
#include "storage/StoredBoolean.h"

#include "support/MainThreadPlans.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <thread>

#include <gtest/gtest-spi.h>

using namespace lumo::storage;

namespace {
class LumoDatabaseSchemaTest : public lumo::test::StorageFixture {};

QString DeclaredDefault(LumoDatabase& db, const QString& table, const QString& column)
{
    auto info = db.SQLSelect(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"));
    for (info->MoveFirst(); !info->AtEOF(); info->MoveNext())
        if (info->StringValue(QStringLiteral("name")) == column)
            return info->StringValue(QStringLiteral("dflt_value"));
    return QStringLiteral("<missing>");
}
}  // namespace

TEST_F(LumoDatabaseSchemaTest, ANewFileHoldsEveryTableWithItsDefaultsAndVersion)
{
    // SQLite keeps its own tables under names beginning with sqlite_, such as sqlite_sequence for
    // AUTOINCREMENT, and these are left out. The order is by character code, capitals before small
    // letters, so DataTriggers comes before DatabaseVersion.
    auto tables = db->SQLSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                               "'sqlite_%' ORDER BY name"));
    QStringList names;
    for (tables->MoveFirst(); !tables->AtEOF(); tables->MoveNext())
        names << tables->StringValue(QStringLiteral("name"));
    EXPECT_EQ(names,
              (QStringList{"DataTriggerActions", "DataTriggerChanges", "DataTriggerCriteria", "DataTriggers",
                           "DatabaseVersion", "Meter", "MeterData", "MeterGroup", "ReportChanges", "Reports",
                           "SMTPLog", "SMTPReport", "SMTPSettings", "Variables"}));

    // The text is compared character by character, so the order of the keys and the form 1.0 of
    // the numbers are part of what is checked. Only PulseName depends on the argument.
    const QString pulse1 = QStringLiteral("{\"ConversionFactor\":1.0,\"InputUnit\":\"US Gallon\",\"OutputUnit\":\"US "
                                          "Gallon\",\"PulseName\":\"Pulse 1\",\"PulseValue\":1.0,\"TemplateName\":"
                                          "\"Custom\"}");
    EXPECT_EQ(LumoDatabase::DefaultPulseSettingsText(QStringLiteral("Pulse 1")), pulse1);
    // The added quotes are those of the SQL literal in the table's declaration, which table_info
    // reports unchanged.
    EXPECT_EQ(DeclaredDefault(*db, "Meter", "Pulse1Settings"), "'" + pulse1 + "'");
    EXPECT_EQ(DeclaredDefault(*db, "Meter", "Pulse3Settings"),
              "'" + LumoDatabase::DefaultPulseSettingsText(QStringLiteral("Pulse 3")) + "'");
    EXPECT_EQ(DeclaredDefault(*db, "Meter", "SerialPortBaudRate"), "8");
    EXPECT_EQ(DeclaredDefault(*db, "SMTPSettings", "RemainingLumoMail"), "50");
    EXPECT_EQ(DeclaredDefault(*db, "DataTriggers", "IgnoreDuration"), "0");
    // A new file carries the version of the application that made it, so there is nothing to
    // migrate straight after creation.
    EXPECT_EQ(db->ReturnDatabaseVersion().Version, StorageHooks::ApplicationVersion());
    EXPECT_FALSE(db->NeedsUpdate());
}

TEST_F(LumoDatabaseSchemaTest, MeterDataHasTheNinetyOneColumnsInOrder)
{
    // The ninety-one of the file layout, then the instants of each reading's date and computer
    // date.
    auto info = db->SQLSelect(QStringLiteral("PRAGMA table_info(MeterData)"));
    // This has to be an ASSERT: the loop below indexes Rows() up to 92, which would run past the
    // end if columns were missing.
    ASSERT_EQ(info->RecordCount(), 93);
    // The index is the column's position counted from 0, so the last of the 93 columns is 92. Only
    // landmarks are listed; a column inserted or removed before one of them shifts it and fails
    // the test.
    struct Expected {
        int index;
        const char* name;
        const char* type;
    };
    const Expected expected[] = {{0, "Id", "INTEGER"},
                                 {14, "Date", "TIMESTAMP"},
                                 {16, "ComputerDate", "TIMESTAMP"},
                                 {62, "PulseInput1Hi", "BOOLEAN"},
                                 {72, "CFRatio", "INTEGER"},
                                 {73, "DiffKilowattHour", "REAL"},
                                 {82, "PulseDiffsCalculated", "INTEGER"},
                                 {90, "DinTotalLoSec4", "INTEGER"},
                                 {91, "DateInstant", "INTEGER"},
                                 {92, "ComputerDateInstant", "INTEGER"}};
    for (const auto& column : expected) {
        // A row of table_info holds the position, the name, the declared type and then further
        // details, hence row[1] and row[2]. These indexes count from 0, while FieldAt elsewhere in
        // these tests counts from 1.
        const auto& row = info->Rows()[size_t(column.index)];
        EXPECT_EQ(row[1].toString(), QString::fromLatin1(column.name)) << column.index;
        EXPECT_EQ(row[2].toString(), QString::fromLatin1(column.type)) << column.index;
    }
    // The creation statement ends with DinTotalLoSec4, the column at position 90. The two instant
    // columns of the finished table are therefore not in this text, and a table made from it alone
    // would lack them.
    EXPECT_TRUE(LumoDatabase::MeterDataCreationSQL().startsWith(
        "CREATE TABLE MeterData(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER REFERENCES Meter(ID) ON DELETE "
        "CASCADE ON UPDATE CASCADE, "));
    EXPECT_TRUE(LumoDatabase::MeterDataCreationSQL().endsWith(", DinTotalLoSec4 INTEGER DEFAULT 0)"));

    const qint64 meter = AddMeter(5001);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Had the count
    // passed through a double on its way in or out, it would come back as 9007199254740992.
    db->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, DinResettablePulseCount1, "
                                  "DinResettablePulseCount4, DinTotalLoSec1, DinTotalLoSec4) VALUES (?, 5001, "
                                  "9007199254740993, 4, 5, 8)"),
                   {meter});
    EXPECT_FALSE(db->Error());
    EXPECT_EQ(Count(QStringLiteral("SELECT DinResettablePulseCount1 FROM MeterData")), 9007199254740993LL);
}

// The tables hang on a meter in different ways: readings hold both its Id and its number, triggers
// and reports its number, and criteria only the ID of their trigger. The test fills one row of
// each, renumbers the meter, then deletes it and counts what is left.
TEST_F(LumoDatabaseSchemaTest, DeletingOrRenumberingAMeterCarriesItsRowsAlong)
{
    const qint64 meter = AddMeter(100);
    AddMeter(200);
    AddReading({.meterId = meter, .meterNumber = 100, .date = QStringLiteral("2024-01-01 00:00:00 +00:00")});
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, MeterNumber) "
                                  "VALUES ('t', 1, 1, 0, 100)"));
    // LastRowID has to be read before the next insert, which would replace it with the ID of its
    // own row.
    const qint64 trigger = db->LastRowID();
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggerCriteria (TriggerID, Key, Operator, Value) VALUES (?, 'k', 1, 2)"),
                   {trigger});
    db->SQLExecute(QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, Destination) VALUES "
                                  "('a', 'r', 100, 0, '/tmp')"));
    // This row is the exception: it names the meter by MeterId but is expected to outlive it, as
    // the last count of the test shows.
    db->SQLExecute(QStringLiteral("INSERT INTO SMTPReport (MeterId) VALUES (?)"), {meter});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();

    db->SQLExecute(QStringLiteral("UPDATE Meter SET Number = 101 WHERE Id = ?"), {meter});
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 101")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Reports WHERE MeterNumber = 101")), 1);

    // Number 200 belongs to the second meter, so the insert must be refused. Error() speaks of the
    // latest statement, which is why the successful DELETE below reads as free of errors again.
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number) VALUES ('dup', 200)"));
    EXPECT_TRUE(db->Error()) << "two meters with one number";

    db->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Id = ?"), {meter});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers")), 0);
    // The criteria go in two steps: deleting the meter deletes the trigger, and deleting the
    // trigger deletes its criteria.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggerCriteria")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Reports")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM SMTPReport")), 1);
}

// The file counts the changes of each meter number's trigger rows itself: every write of any
// of the three tables, by any statement, the cascades of a meter renumbered or deleted among
// them; the counting comes to a file of an older release when it is opened.
TEST_F(LumoDatabaseSchemaTest, TheFileCountsTheChangesOfEachMetersTriggers)
{
    const qint64 first = AddMeter(100);
    AddMeter(200);
    // The stamp is optional. It is empty when the file has no working count, while a number that
    // no meter bears, such as 101 at the start, still has a stamp.
    const auto stamp = [this](qint64 number) { return db->TriggerChangeStamp(number); };
    const auto stampOfEach = [&] { return std::vector{stamp(100), stamp(101), stamp(200)}; };
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, MeterNumber) "
                                  "VALUES ('t', 1, 1, 0, 100)"));
    const qint64 trigger = db->LastRowID();
    // The statements run in this order on the same rows, and each is judged against the stamps
    // taken just before it. Moving the trigger from meter 100 to 200 changes both meters, since
    // one loses a row and the other gains it. The update with ID = -1 matches no row and changes
    // nothing. After the renumbering to 101, the next step, to -1, leaves 100 alone and changes
    // 101; the final DELETE then touches only -1, which is not among the three watched numbers.
    const struct {
        const char* write;
        QVariantList values;
        std::vector<bool> changed;  // meters 100, 101, 200
    } writes[] = {
        {"INSERT INTO DataTriggerCriteria (TriggerID, Key, Operator, Value) VALUES (?, 'k', 1, 2)", {trigger},
         {true, false, false}},
        {"INSERT INTO DataTriggerActions (TriggerID, Type) VALUES (?, 1)", {trigger}, {true, false, false}},
        {"UPDATE DataTriggerCriteria SET Value = 3 WHERE TriggerID = ?", {trigger}, {true, false, false}},
        {"UPDATE DataTriggers SET Enabled = 0 WHERE ID = ?", {trigger}, {true, false, false}},
        {"UPDATE DataTriggers SET Enabled = 0 WHERE ID = -1", {}, {false, false, false}},
        {"UPDATE DataTriggers SET MeterNumber = 200 WHERE ID = ?", {trigger}, {true, false, true}},
        {"UPDATE DataTriggers SET MeterNumber = 100 WHERE ID = ?", {trigger}, {true, false, true}},
        {"DELETE FROM DataTriggerActions WHERE TriggerID = ?", {trigger}, {true, false, false}},
        {"DELETE FROM DataTriggerCriteria WHERE TriggerID = ?", {trigger}, {true, false, false}},  // a lone rule row
        {"INSERT OR REPLACE INTO DataTriggerActions (ID, TriggerID, Type) VALUES (7, ?, 1)", {trigger},
         {true, false, false}},
        {"UPDATE Meter SET Number = 101 WHERE Id = ?", {first}, {true, true, false}},  // a renumbering
        {"UPDATE Meter SET Number = -1 WHERE Id = ?", {first}, {false, true, false}},  // a deletion
        {"DELETE FROM Meter WHERE Id = ?", {first}, {false, false, false}},
    };
    for (const auto& write : writes) {
        // Taken anew for each statement, so a change made by one write is not credited to the
        // next.
        const auto before = stampOfEach();
        db->SQLExecute(QString::fromLatin1(write.write), write.values);
        ASSERT_FALSE(db->Error()) << write.write << ": " << db->ErrorMessage().toStdString();
        const auto after = stampOfEach();
        for (std::size_t m = 0; m < after.size(); ++m) {
            ASSERT_TRUE(after[m]) << write.write;
            // The comparison works in both directions: a meter that should have changed and did
            // not fails, and so does one that changed without cause.
            EXPECT_EQ(*after[m] != *before[m], write.changed[m]) << write.write << ", meter " << m;
        }
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers")), 0) << "the deletion's cascade";
    // Number -1 is looked at separately, because the last renumbering moved the trigger to it and
    // the deletion of the meter removed the trigger from there.
    ASSERT_TRUE(stamp(-1));
    EXPECT_GT(stamp(-1)->changes, 0);

    // A file of an older release: no counting until it is opened by this one; a schema change
    // alone changes the stamp.
    const auto counted = stamp(200);
    // One counting trigger goes along with the table of counts. The trigger is chosen to match the
    // UPDATE at the end of the test, which would leave the stamp unchanged if reopening restored
    // the table without it.
    for (const char* sql : {"DROP TRIGGER datatriggers_count_update", "DROP TABLE DataTriggerChanges"})
        db->SQLExecute(QString::fromLatin1(sql));
    EXPECT_FALSE(stamp(200)) << "the file keeps no count";
    ASSERT_TRUE(db->Initialize(DatabasePath()));
    ASSERT_TRUE(stamp(200));
    // No trigger row of meter 200 was written between the two stamps, yet they must differ. A
    // count that starts over must not look like the old one, or someone holding the old stamp
    // would take what they read earlier as still current.
    EXPECT_NE(*stamp(200), *counted);
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, MeterNumber) "
                                  "VALUES ('t', 1, 1, 0, 200)"));
    const qint64 again = db->LastRowID();
    const auto inserted = stamp(200);
    db->SQLExecute(QStringLiteral("UPDATE DataTriggers SET Name = 'u' WHERE ID = ?"), {again});
    EXPECT_NE(*stamp(200), *inserted) << "the counting triggers are all there again";
}

// The file's own count of report changes moves with every write of a report row, whoever makes
// it, the cascades of a meter renumbered or deleted included, and with nothing else; a file whose
// counting is gone keeps no count until it is opened again.
TEST_F(LumoDatabaseSchemaTest, TheFileCountsTheChangesOfTheReports)
{
    const qint64 first = AddMeter(100);
    AddMeter(200);
    // Unlike the stamp of the triggers, this one takes no meter number: there is a single count
    // for all reports of the file.
    const auto stamp = [this] { return db->ReportChangeStamp(); };
    // The report has the fixed ID 5 so that INSERT OR REPLACE meets an existing row. The
    // statements marked false are the controls: an update that matches no row, and a write to
    // Meter that leaves its number, and so the reports, alone.
    const struct {
        const char* write;
        bool changed;
    } writes[] = {
        {"INSERT INTO Reports (ID, SelectedColumns, Name, MeterNumber, Action, Destination) VALUES (5, 'a', "
         "'r', 100, "
         "1, '{}')",
         true},
        {"UPDATE Reports SET Name = 's' WHERE ID = 5", true},
        {"UPDATE Reports SET Name = 's' WHERE ID = -1", false},
        {"INSERT OR REPLACE INTO Reports (ID, SelectedColumns, Name, MeterNumber, Action, Destination) "
         "VALUES (5, "
         "'a', 'r', 100, 1, '{}')",
         true},
        {"UPDATE Meter SET Name = 'other' WHERE Id = ?", false},
        {"UPDATE Meter SET Number = 101 WHERE Id = ?", true}, // a renumbering
        {"DELETE FROM Meter WHERE Id = ?", true},             // a removal
    };
    for (const auto& write : writes) {
        const auto before = stamp();
        ASSERT_TRUE(before) << write.write;
        // Only the statements on Meter have a placeholder, and it takes the first meter's Id. The
        // others get an empty list, so the number of values fits the number of placeholders.
        db->SQLExecute(QString::fromLatin1(write.write),
                       QString::fromLatin1(write.write).contains(QLatin1Char('?')) ? QVariantList{first}
                                                                                   : QVariantList{});
        ASSERT_FALSE(db->Error()) << write.write << ": " << db->ErrorMessage().toStdString();
        const auto after = stamp();
        ASSERT_TRUE(after) << write.write;
        EXPECT_EQ(*after != *before, write.changed) << write.write;
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Reports")), 0) << "the removal's cascade";

    // Here the table of counts stays and a single trigger is removed. That is enough for the stamp
    // to be empty: a count that misses deletions could stay the same while reports vanish, so it
    // is not given out at all.
    db->SQLExecute(QStringLiteral("DROP TRIGGER reports_count_delete"));
    EXPECT_FALSE(stamp()) << "the file keeps no count";
    ASSERT_TRUE(db->Initialize(DatabasePath()));
    ASSERT_TRUE(stamp());
}

// Triggers and reports may wait for a meter (an import of one this installation lacks). A file
// made when both tables required a meter gets the relaxed tables at its next opening, with its
// rows, their rules and actions, the tables' indexes and the references to the meters kept.
TEST_F(LumoDatabaseSchemaTest, TriggersAndReportsWithoutAMeterAreStoredInOlderFilesToo)
{
    // Returns the notnull flag of MeterNumber: 1 if a meter is required, 0 if NULL is allowed, and
    // -1 if the table or the column is not there, so a missing table cannot pass for a relaxed
    // one. The last return needs its qint64, since both returns of the lambda must have one type.
    const auto meterRequired = [this](const QString& table) {
        auto info = db->SQLSelect(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
        for (info->MoveFirst(); !info->AtEOF(); info->MoveNext())
            if (info->StringValue(QStringLiteral("name")) == QLatin1String("MeterNumber"))
                return info->IntegerValue(QStringLiteral("notnull"));
        return qint64(-1);
    };
    EXPECT_EQ(meterRequired(QStringLiteral("DataTriggers")), 0) << "a new file";
    EXPECT_EQ(meterRequired(QStringLiteral("Reports")), 0);

    // The tables as earlier releases made them.
    db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 0"));
    // Dropping a table also drops its indexes and triggers, so these tables begin without them.
    // The name index is made by hand because its survival is checked after the reopening.
    for (const char* sql :
         {"DROP TABLE DataTriggers", "DROP TABLE Reports",
          "CREATE TABLE \"DataTriggers\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Name\" TEXT NOT NULL, "
          "\"MatchAllCriteria\" INTEGER NOT NULL, \"Enabled\" INTEGER NOT NULL, \"Period\" INTEGER NOT NULL, "
          "\"Fulfilled\" BOOL DEFAULT 0, \"MeterNumber\" INTEGER NOT NULL REFERENCES \"Meter\"(\"Number\") ON "
          "DELETE CASCADE ON UPDATE CASCADE, \"Schedule\" TEXT NOT NULL DEFAULT '* * * * *', \"RestartTrigger\" "
          "INTEGER NOT NULL DEFAULT 0, \"PeriodCount\" INTEGER NOT NULL DEFAULT 0, \"PeriodType\" INTEGER DEFAULT 0, "
          "\"PeriodHours\" DOUBLE DEFAULT 24, \"ErrorDetection\" VARCHAR DEFAULT '5', \"TriggerType\" INTEGER "
          "DEFAULT 0, \"LeakDetection\" VARCHAR, \"IgnoreUntil\" TEXT, \"IgnoreDuration\" INTEGER NOT NULL DEFAULT 0)",
          "CREATE INDEX datatriggers_name_idx ON DataTriggers(Name)",
          "CREATE TABLE Reports (ID INTEGER PRIMARY KEY,SingleFile BOOLEAN NOT NULL DEFAULT 0,SelectedColumns TEXT "
          "NOT NULL,RecordCount INTEGER NOT NULL DEFAULT 1000,Name VARCHAR(64) NOT NULL,MeterNumber INTEGER NOT NULL "
          "REFERENCES Meter(Number) ON DELETE CASCADE ON UPDATE CASCADE,Schedule TEXT NOT NULL DEFAULT '!0 * * * *',"
          "Action INTEGER NOT NULL,Destination TEXT NOT NULL,OutputFormat INTEGER NOT NULL DEFAULT 0,Enabled BOOL NOT "
          "NULL DEFAULT 1,RecordRange INTEGER NOT NULL DEFAULT 0,SinceDate TIMESTAMP,BetweenFromDate TIMESTAMP,"
          "BetweenToDate TIMESTAMP,SelectedColumnSummaryTypes VARCHAR,SummaryKey VARCHAR,SummaryBreak VARCHAR,"
          "SummaryRangeFrom DOUBLE DEFAULT 0.0,SummaryRangeStep DOUBLE DEFAULT 1.0,IncludeCountColumn BOOLEAN NOT "
          "NULL DEFAULT 0,SummaryMaxLines INTEGER DEFAULT 0)"})
        db->SQLExecute(QString::fromLatin1(sql));
    db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    // The rows are added only now, under the old layout, so that the next opening has something to
    // carry over.
    AddMeter(100);
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, MeterNumber) "
                                  "VALUES ('t', 1, 1, 0, 100)"));
    const qint64 trigger = db->LastRowID();
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggerCriteria (TriggerID, Key, Operator, Value) VALUES (?, 'k', 1, 2)"),
                   {trigger});
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggerActions (TriggerID, Type) VALUES (?, 1)"), {trigger});
    db->SQLExecute(QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, Destination) VALUES "
                                  "('a', 'r', 100, 0, '/tmp')"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    // Shows that the old layout really is in force; without it the checks after the reopening
    // could pass on tables that were never strict.
    db->SQLExecute(QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, Destination) VALUES "
                                  "('a', 'none', NULL, 0, '/tmp')"));
    ASSERT_TRUE(db->Error()) << "the old layout requires a meter";
    ASSERT_EQ(meterRequired(QStringLiteral("Reports")), 1);

    ASSERT_TRUE(db->Initialize(DatabasePath()));
    EXPECT_EQ(meterRequired(QStringLiteral("DataTriggers")), 0);
    EXPECT_EQ(meterRequired(QStringLiteral("Reports")), 0);
    // Foreign keys must be on again after the rebuilding, or the deletion of the meter at the end
    // of this test would carry nothing along.
    EXPECT_EQ(Count(QStringLiteral("PRAGMA foreign_keys")), 1);
    // The trigger must keep its ID as well as its contents, since criteria and actions refer to it
    // by TriggerID alone.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers WHERE ID = ? AND MeterNumber = 100"), {trigger}), 1);
    // Dropping the old DataTriggers with foreign keys on would have emptied this table and the
    // actions through their cascades, even with the triggers themselves copied in time.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggerCriteria")), 1) << "the rules are kept";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggerActions")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Reports WHERE MeterNumber = 100")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'datatriggers_name_idx'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%Rebuilt%'")), 0);

    // No meter is taken; a meter that does not exist is still refused.
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, MeterNumber) "
                                  "VALUES ('waiting', 1, 1, 0, NULL)"));
    EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    db->SQLExecute(QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, Destination) VALUES "
                                  "('a', 'none', NULL, 0, '/tmp')"));
    EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    db->SQLExecute(QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, Destination) VALUES "
                                  "('a', 'ghost', 555, 0, '/tmp')"));
    EXPECT_TRUE(db->Error()) << "no meter 555";

    // The references still carry a meter's deletion to its triggers, their rules and reports.
    db->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Number = 100"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    // Trigger 't' and report 'r' went with meter 100, leaving 'waiting' and the second 'none'. The
    // first 'none' was refused by the old layout and never stored.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers")), 1) << "the one without a meter";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggerCriteria")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Reports")), 1);
}

// Two things to keep apart here: the probes for tables and columns ignore letter case, while
// DropIndexesForTable wants the table's name exactly as it was created.
TEST_F(LumoDatabaseSchemaTest, ProbesAndIndexOperations)
{
    EXPECT_TRUE(db->HasTable(QStringLiteral("meterdata")));
    EXPECT_FALSE(db->HasTable(QStringLiteral("MeterCharts")));
    // The column comes first and the table second. A missing table gives false, just as a missing
    // column does.
    EXPECT_TRUE(db->HasColumnInTable(QStringLiteral("groupid"), QStringLiteral("meter")));
    EXPECT_FALSE(db->HasColumnInTable(QStringLiteral("GroupID"), QStringLiteral("Missing")));

    // A present but empty list means that the call worked and found no index under this spelling.
    // The indexes of MeterData are untouched, as the ten dropped below show.
    const auto none = db->DropIndexesForTable(QStringLiteral("meterdata"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    // Dropping and recreating run in one transaction, so a rollback in between would bring the
    // indexes back.
    db->BeginTransaction();
    // The result holds the CREATE INDEX statements of the dropped indexes in their stored wording.
    // It is the only record of them until it is handed to CreateReplacementIndexes, so it must not
    // be thrown away.
    const auto dropped = db->DropIndexesForTable(QStringLiteral("MeterData"));
    ASSERT_TRUE(dropped);
    // The six of a new file, the page and the instant index and the two of the difference flags
    // of every opening.
    EXPECT_EQ(dropped->size(), 10);
    EXPECT_TRUE(dropped->contains(LumoDatabase::WaitingDifferenceIndexSQL(QStringLiteral("DiffsCalculated"))));
    EXPECT_TRUE(dropped->contains(QStringLiteral("CREATE INDEX meterdata_meterid_idx ON meterdata(meterid)")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='MeterData'")), 0);
    EXPECT_TRUE(db->CreateReplacementIndexes(dropped));
    db->Commit();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='MeterData'")), 10);

    // No list and an empty list both count as success, so the result of DropIndexesForTable can be
    // passed on without a look inside.
    EXPECT_TRUE(db->CreateReplacementIndexes(std::nullopt));
    EXPECT_TRUE(db->CreateReplacementIndexes(QStringList{}));
    // The second statement fails because its table does not exist. The count of 1 below tells what
    // happens to its neighbours: carrying on after the failure would give 2, undoing the earlier
    // work would give 0. So the first index stays and the third is not tried.
    EXPECT_FALSE(db->CreateReplacementIndexes(QStringList{QStringLiteral("CREATE INDEX extra_a ON Meter(Name)"),
                                                          QStringLiteral("CREATE INDEX broken ON Nowhere(x)"),
                                                          QStringLiteral("CREATE INDEX extra_c ON Meter(Model)")}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('extra_a', 'extra_c')")), 1);

    AddMeter(1);
    db->SQLExecute(QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, Destination) "
                                  "VALUES ('a', 'r', 1, 0, '/tmp')"));
    ASSERT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Reports")), 1);
    // This call begins the reporting tables afresh: the report stored just above is gone
    // afterwards. On a file in use it costs the user's reports.
    EXPECT_TRUE(db->CreateReportingTables());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Reports")), 0);
}

// Initialize has to serve existing files too: it puts back what is missing, here an index and the
// journal mode, without adding a second version row or touching the meters.
TEST_F(LumoDatabaseSchemaTest, InitializeKeepsAnExistingFileAndReopens)
{
    AddMeter(7);
    db->SQLExecute(QStringLiteral("DROP INDEX Meter_Number_UIDX"));
    // SQLite records write-ahead logging in the file itself, so leaving that mode here lasts until
    // something sets it again; the later reading of "wal" shows that opening does so.
    db->SQLExecute(QStringLiteral("PRAGMA journal_mode = DELETE"));
    ASSERT_TRUE(db->Initialize(DatabasePath()));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Meter_Number_UIDX'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DatabaseVersion")), 1);
    auto mode = db->SQLSelect(QStringLiteral("PRAGMA journal_mode"));
    EXPECT_EQ(mode->FieldAt(1).toString(), QStringLiteral("wal"));
    EXPECT_EQ(Count(QStringLiteral("PRAGMA foreign_keys")), 1);
    // SQLite takes this setting on a file without tables, or else through a VACUUM, so the 1 goes
    // back to the making of the file and has outlived the reopening.
    EXPECT_EQ(Count(QStringLiteral("PRAGMA auto_vacuum")), 1);

    // SQLite creates a missing file but not missing folders. The failure is told by the return
    // value.
    EXPECT_FALSE(db->Initialize(QDir::homePath() + QStringLiteral("/no/such/folder/db.sqlite")));
}

TEST_F(LumoDatabaseSchemaTest, TheFlagIndexesOfAnEarlierReleaseBecomeOnesOfTheWaitingReadings)
{
    const qint64 meter = AddMeter(1);
    AddReadings(meter, 1, 50);
    // Only DiffsCalculated is 0, so this reading waits in the first index and not in the second.
    // This is where the expected 1 and 0 of the second loop come from.
    const qint64 waiting = AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00",
                                       .diffsCalculated = 0, .pulseDiffsCalculated = 1});
    // Both name and sql are compared, because the old and the new form share their names; a look
    // at the name alone could not tell them apart.
    const QString stored =
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ? AND sql = ?");
    const QStringList flags{QStringLiteral("DiffsCalculated"), QStringLiteral("PulseDiffsCalculated")};
    const QStringList names{QStringLiteral("meterdata_diffscalculated_idx"),
                            QStringLiteral("meterdata_pulsediffscalculated_idx")};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Count(stored, {names[i], LumoDatabase::WaitingDifferenceIndexSQL(flags[i])}), 1);
        // As an earlier release made them: over every reading.
        db->SQLExecute(QStringLiteral("DROP INDEX ") + names[i]);
        db->SQLExecute(QStringLiteral("CREATE INDEX \"%1\" on \"MeterData\"(\"%2\")").arg(names[i], flags[i]));
    }
    // Gives both wide indexes their rows in sqlite_stat1, so that the opening finds old statistics
    // that no longer fit.
    db->SQLExecute(QStringLiteral("ANALYZE"));
    db->Close();

    // The next start puts the current form in their place, with its statistics; the waiting
    // reading is in it, the others are not.
    ASSERT_TRUE(db->Initialize(DatabasePath()));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(Count(stored, {names[i], LumoDatabase::WaitingDifferenceIndexSQL(flags[i])}), 1);
        // Both indexes had statistics before the reopening, so the 0 for the second one also shows
        // that its outdated row did not stay behind.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = ?"), {names[i]}), i == 0 ? 1 : 0)
            << "an index with no entry has no statistics";
        // INDEXED BY makes SQLite refuse the statement if it cannot use the named index. The query
        // thus proves, besides the count, that a condition of the form flag = 0 is enough for the
        // planner to use the narrower index.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData INDEXED BY %1 WHERE %2 = 0 AND MeterID = ?")
                            .arg(names[i], flags[i]),
                        {meter}),
                  i == 0 ? 1 : 0);
    }
    // Count returns the first field of the first row, which here is the Id itself and not a number
    // of rows.
    EXPECT_EQ(Count(QStringLiteral("SELECT Id FROM MeterData INDEXED BY meterdata_diffscalculated_idx WHERE "
                                   "DiffsCalculated = 0 AND MeterID = ?"),
                    {meter}),
              waiting);
}

TEST_F(LumoDatabaseSchemaTest, VersionsAndErrorsOfMigrations)
{
    EXPECT_EQ(LumoDatabase::GetInstance(false), db);
    EXPECT_EQ(LumoDatabase::GetInstance(true), db);

    db->SQLExecute(QStringLiteral("UPDATE DatabaseVersion SET Version = '2.0.2.30'"));
    EXPECT_TRUE(db->NeedsUpdate());
    // A pre-release mark is cut whatever its letter case: a newer beta's file is not migrated.
    const QString newerBeta = QString::number(StorageHooks::ApplicationVersion().section('.', 0, 0).toInt() + 1) +
                              QStringLiteral("B3");
    db->SQLExecute(QStringLiteral("UPDATE DatabaseVersion SET Version = ?"), {newerBeta});
    EXPECT_FALSE(db->NeedsUpdate()) << newerBeta.toStdString();
    // Several rows: the newest as a version, whatever text order says.
    db->SQLExecute(QStringLiteral("DELETE FROM DatabaseVersion"));
    for (const char* version : {"1.9.0.8", "1.9.0.15", "1.10.0.2", "1.9.0.9"})
        db->SQLExecute(QStringLiteral("INSERT INTO DatabaseVersion (Version) VALUES (?)"),
                       {QString::fromLatin1(version)});
    EXPECT_EQ(db->ReturnDatabaseVersion().Version, QStringLiteral("1.10.0.2"));
    db->SQLExecute(QStringLiteral("DELETE FROM DatabaseVersion WHERE Version = '1.10.0.2'"));
    EXPECT_EQ(db->ReturnDatabaseVersion().Version, QStringLiteral("1.9.0.15"));
    db->SQLExecute(QStringLiteral("DELETE FROM DatabaseVersion"));
    // Without a version row the record comes back with Id 0, and such a file counts as one that
    // needs the update.
    EXPECT_EQ(db->ReturnDatabaseVersion().Id(), 0);
    EXPECT_TRUE(db->NeedsUpdate());

    // After a statement that succeeds, ErrorCode() gives 1000 and a general message, not 0.
    // Whether something failed is therefore to be asked of Error().
    db->SQLExecute(QStringLiteral("SELECT 1"));
    EXPECT_EQ(db->ErrorCode(), 1000);
    EXPECT_EQ(db->ErrorMessage(), QStringLiteral("Unspecified runtime error."));
    // A migration step can set its own code and message, which stand in for the general ones. The
    // next failing statement replaces them: 1 is SQLite's general error, here for the missing
    // table.
    db->SetUpdateException(42, QStringLiteral("step failed"));
    EXPECT_EQ(db->ErrorCode(), 42);
    EXPECT_EQ(db->ErrorMessage(), QStringLiteral("step failed"));
    db->SQLExecute(QStringLiteral("SELECT * FROM Missing"));
    EXPECT_EQ(db->ErrorCode(), 1);
}

TEST_F(LumoDatabaseSchemaTest, VariablesAreStoredAsTextUnderLowerCaseKeys)
{
    // Nothing has been stored yet, so these are the values given for missing variables. Asking for
    // them stores no row either, as the count of exactly 2 after the two setters shows.
    EXPECT_FALSE(db->RemoveMeterData());
    EXPECT_FALSE(db->RemoveMeterDataAtStartup());
    EXPECT_FALSE(db->ShouldOptimize());
    EXPECT_FALSE(db->HasCleanedOrphans());
    EXPECT_EQ(db->RemoveMeterDataDays(), 0);
    EXPECT_EQ(db->LastBenchmarkTime(), 0.0);

    db->SetHasCleanedOrphans(true);
    db->SetRemoveMeterDataDays(30);
    auto stored = db->SQLSelect(QStringLiteral("SELECT Name, Value FROM Variables ORDER BY Name"));
    ASSERT_EQ(stored->RecordCount(), 2);
    // The first row can be read at once, without MoveFirst. Key and value are both text: the name
    // in lower case, the Boolean as "True".
    EXPECT_EQ(stored->StringValue("Name"), QStringLiteral("hascleanedorphans"));
    EXPECT_EQ(stored->StringValue("Value"), QStringLiteral("True"));
    EXPECT_TRUE(db->HasCleanedOrphans());
    EXPECT_EQ(db->PropertyValue(QStringLiteral("HASCLEANEDORPHANS")), QStringLiteral("True"));
    EXPECT_EQ(db->RemoveMeterDataDays(), 30);

    // The first call finds no waiting reading and stores the answer as "False". From then on the
    // stored flag is what counts, so whoever adds a waiting reading cannot rely on this call to
    // notice it.
    EXPECT_FALSE(db->NeedsDiffCalculation());
    EXPECT_EQ(db->PropertyValue(QStringLiteral("needsdiffcalculation")), QStringLiteral("False"));
    const qint64 meter = AddMeter(1);
    AddReading({.meterId = meter, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00", .diffsCalculated = 0});
    EXPECT_FALSE(db->NeedsDiffCalculation()) << "a stored flag is not recounted";
    EXPECT_FALSE(db->NeedsPulseDiffCalculation());

    const QString id = db->DatabaseID();
    // 36 characters are the 32 hexadecimal digits of a UUID and its four hyphens, without braces.
    // The ID is stored, as the same value after the reopening shows.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    ASSERT_TRUE(db->Initialize(DatabasePath()));
    EXPECT_EQ(db->DatabaseID(), id);
}

TEST_F(LumoDatabaseSchemaTest, AFullDiskIsReportedOnTheMainThreadAndEndsTheApplication)
{
    db->SQLExecute(QStringLiteral("PRAGMA journal_mode = DELETE"));
    auto pages = db->SQLSelect(QStringLiteral("PRAGMA page_count"));
    // Lets the file grow by a single page, after which SQLite answers as it would on a full disk.
    // The page count is read first because the limit is relative to the file's present size.
    db->SQLExecute(QStringLiteral("PRAGMA max_page_count = ") + QString::number(pages->FieldAt(1).toLongLong() + 1));
    const qint64 meter = AddMeter(1);
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("Disk is full"));
    bool failed = false;
    std::thread worker([&] {
        TransactionScope transaction(*db);
        // 500 rows of 500 characters make 250,000 characters, far more than one page can take, so
        // the limit is reached well before the loop runs out. It stops at the first failure, and
        // the bound keeps the test from hanging if none comes.
        for (int i = 0; i < 500 && !failed; ++i) {
            db->SQLExecute(QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Firmware) VALUES (?, 1, ?)"),
                           {meter, QString(500, QLatin1Char('x'))});
            // 13 is SQLITE_FULL; any other error would let the loop go on and leave failed false.
            failed = db->ErrorCode() == 13;
        }
        // On a full disk SQLite may already have ended the transaction by itself. The checks after
        // the join make sure that the scope still leaves neither an open transaction nor a held
        // lock behind.
        transaction.Rollback();
    });
    // The join also makes it sound to read failed here, since the worker writes it without a lock.
    worker.join();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->Lock().LockCount(), 0);
    // The main thread was held in join() while the worker ran, so the message may still be on its
    // way and has to be waited for.
    ASSERT_TRUE(lumo::test::WaitUntil([] { return !lumo::test::Dialogs().Shown().isEmpty(); }));
    EXPECT_TRUE(lumo::test::Dialogs().Shown().first().contains(QStringLiteral("There is no space left on the disk.")));
}

// A new file stores the Boolean defaults as the numbers 1 and 0, and a Boolean reads the same
// from either form, numbers or the texts of files written before.
TEST_F(LumoDatabaseSchemaTest, BooleanDefaultsAreNumbersAndBothFormsRead)
{
    const qint64 meter = AddMeter(7);
    // SingleFile, Enabled and IncludeCountColumn are left out on purpose, as are Fulfilled and
    // AllowLumoMail in the next two inserts, so that the declared defaults fill them.
    db->SQLExecute(QStringLiteral("INSERT INTO Reports (SelectedColumns, Name, MeterNumber, Action, Destination) "
                                  "VALUES ('', 'r', 7, 0, '')"));
    db->SQLExecute(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, MeterNumber) "
                                  "VALUES ('t', 1, 1, 1, 7)"));
    db->SQLExecute(QStringLiteral("INSERT INTO SMTPSettings (Server) VALUES ('s')"));
    struct Column {
        const char* sql;
        qint64 expected;
    };
    const Column columns[] = {
        {"SELECT IsChecksumEnabled FROM Meter WHERE Id = ?", 1},
        {"SELECT SingleFile FROM Reports WHERE MeterNumber = 7", 0},
        {"SELECT Enabled FROM Reports WHERE MeterNumber = 7", 1},
        {"SELECT IncludeCountColumn FROM Reports WHERE MeterNumber = 7", 0},
        {"SELECT Fulfilled FROM DataTriggers WHERE MeterNumber = 7", 0},
        {"SELECT AllowLumoMail FROM SMTPSettings", 0},
    };
    for (const Column& column : columns) {
        const QString sql = QString::fromLatin1(column.sql);
        const QVariantList values = sql.contains('?') ? QVariantList{meter} : QVariantList{};
        auto row = db->SQLSelect(sql, values);
        ASSERT_TRUE(row && row->RecordCount() == 1) << column.sql;
        const QVariant value = row->FieldAt(1);
        // The type is checked apart from the value because a text such as 'FALSE' also converts to
        // 0 and would pass the next line unnoticed.
        EXPECT_EQ(value.typeId(), QMetaType::LongLong) << column.sql << " holds " << value.toString().toStdString();
        EXPECT_EQ(value.toLongLong(), column.expected) << column.sql;
        EXPECT_EQ(StoredBoolean(value), column.expected == 1) << column.sql;
    }

    // A number is true unless it is 0, so 2.0 is true. Of the texts, "true" in the letter cases
    // shown and "1" are true; a null or an unknown word such as "maybe" reads as false and raises
    // no error.
    const std::pair<QVariant, bool> forms[] = {
        {QVariant(qint64(1)), true},  {QVariant(qint64(0)), false}, {QVariant(2.0), true},
        {QVariant("TRUE"), true},     {QVariant("FALSE"), false},   {QVariant("True"), true},
        {QVariant("false"), false},   {QVariant("1"), true},        {QVariant("0"), false},
        {QVariant(QString()), false}, {QVariant(), false},          {QVariant("maybe"), false},
    };
    for (const auto& [form, expected] : forms)
        EXPECT_EQ(StoredBoolean(form), expected) << form.toString().toStdString();

    // A variable written as a number by a later layout reads as the same Boolean.
    db->SetPropertyValue(QStringLiteral("shouldoptimize"), QStringLiteral("1"));
    EXPECT_TRUE(db->ShouldOptimize());
}

TEST_F(LumoDatabaseSchemaTest, TheMainThreadCheckSeesEveryStatementThatWouldReadAllTheReadings)
{
    std::vector<std::pair<QString, QString>> seen;
    // The check receives each statement with its query plan, and a text from
    // MainThreadPlanViolation that is not empty means a violation. The lambda refers to the local
    // seen, so it must not stay installed after this test.
    StorageHooks::SetMainThreadStatementCheck([&](const QString& statement, const QString& plan) {
        if (!lumo::test::MainThreadPlanViolation(statement, plan).isEmpty())
            seen.emplace_back(statement, plan);
    });
    const qint64 meter = AddMeter(1);
    struct Case {
        const char* sql;
        QVariantList values;
        bool violates;
    };
    // The plan decides, not the number of rows: MeterData is empty throughout this test. Sorting
    // by KilowattHour, or filtering on it, has no index to lean on and violates; a search by Id,
    // or by meter in the order of DateInstant, does not. Reading the whole of Meter is allowed,
    // since the rule concerns the readings.
    const Case cases[] = {
        {"SELECT * FROM MeterData WHERE MeterID = ? ORDER BY DateInstant DESC LIMIT 10", {meter}, false},
        {"SELECT COUNT(*) FROM MeterData", {}, true},
        {"SELECT * FROM MeterData WHERE MeterID = ? ORDER BY KilowattHour", {meter}, true},
        {"UPDATE MeterData SET KilowattHour = 1 WHERE Id = ?", {qint64(1)}, false},
        {"DELETE FROM MeterData WHERE KilowattHour > 5", {}, true},
        {"SELECT * FROM Meter", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        seen.clear();
        db->SQLSelect(QString::fromLatin1(c.sql), c.values);
        // Stops here on a wrong size, because front() on an empty vector is undefined.
        ASSERT_EQ(seen.size(), c.violates ? 1u : 0u);
        if (c.violates) {
            EXPECT_EQ(seen.front().first, QString::fromLatin1(c.sql));
        }
    }
    // A worker's statements are its own affair.
    seen.clear();
    std::thread worker([&] { db->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE KilowattHour < 3")); });
    worker.join();
    EXPECT_TRUE(seen.empty());
    // A statement counts where it runs: prepared here and run on a worker it is the worker's; run
    // here, from the cache or not, it is this thread's each time.
    const auto prepared = db->Prepare(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE KilowattHour < 4"));
    EXPECT_TRUE(seen.empty());
    std::thread runner([&] { prepared->SQLSelect(); });
    runner.join();
    EXPECT_TRUE(seen.empty());
    prepared->SQLSelect();
    prepared->SQLSelect();
    EXPECT_EQ(seen.size(), 2u);
    // The suites' check fails the test for a statement of the program, not for the test's own.
    lumo::test::InstallMainThreadPlanCheck();
    // The macro expects the statement to cause one non-fatal failure containing this text and
    // absorbs it. Without the failure the test itself would fail.
    EXPECT_NONFATAL_FAILURE(db->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData")), "scans the readings");
    {
        // The exemption lasts as long as this object lives, which is why it has a block of its
        // own.
        const lumo::test::TestsOwnStatements own;
        db->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
    }
    // The hook is set through a static call and not on db, so it would otherwise stay in place
    // beyond this test.
    StorageHooks::SetMainThreadStatementCheck({});
}
