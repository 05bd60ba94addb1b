// The schema of the application database: creation texts, creation steps, probes and the
// index operations the migrations use.
#include "storage/LumoDatabase.h"


#include <nlohmann/json.hpp>

#include <functional>

namespace lumo::storage {

namespace {

// Holds the SQL texts of the tables and indexes, runs them, and keeps counts that show when data
// triggers or reports have changed. A creation step runs its text and then asks for the error;
// some steps open a transaction, the others leave that to the caller. The counting steps put SQL
// triggers on tables that must exist by then, and those triggers raise a count on each write. The
// stamp methods read the count together with a mark of the opening and of the schema, and give no
// stamp when part of the counting is missing.
const char* const kMeterDataColumns[] = {
    "Id INTEGER PRIMARY KEY AUTOINCREMENT",
    "MeterId INTEGER REFERENCES Meter(ID) ON DELETE CASCADE ON UPDATE CASCADE",
    "MeterNumber INTEGER REFERENCES Meter(Number) ON DELETE CASCADE ON UPDATE CASCADE",
    "MeterModel INTEGER",
    "Sequence INTEGER",
    "Cos1 DOUBLE",
    "Cos1Sign VARCHAR",
    "Cos2 DOUBLE",
    "Cos2Sign VARCHAR",
    "Cos3 DOUBLE",
    "Cos3Sign VARCHAR",
    "Current1 DOUBLE",
    "Current2 DOUBLE",
    "Current3 DOUBLE",
    "Date TIMESTAMP",
    "DayOfWeek INTEGER NOT NULL DEFAULT 0",
    "ComputerDate TIMESTAMP",
    "Firmware VARCHAR",
    "FiveACTRatio INTEGER",
    "KilowattHour DOUBLE",
    "KilowattHourT1 DOUBLE",
    "KilowattHourT2 DOUBLE",
    "KilowattHourT3 DOUBLE",
    "KilowattHourT4 DOUBLE",
    "MaxDemand DOUBLE",
    "MaxDemandPeriod INTEGER",
    "Power1 INTEGER",
    "Power2 INTEGER",
    "Power3 INTEGER",
    "Power4 INTEGER",
    "Pulse1Count DOUBLE",
    "Pulse1Ratio INTEGER",
    "Pulse2Count DOUBLE",
    "Pulse2Ratio INTEGER",
    "Pulse3Count DOUBLE",
    "Pulse3Ratio INTEGER",
    "Pulse4Count DOUBLE",
    "Pulse4Ratio INTEGER",
    "ReverseKilowattHour DOUBLE",
    "ReverseKilowattHourT1 DOUBLE",
    "ReverseKilowattHourT2 DOUBLE",
    "ReverseKilowattHourT3 DOUBLE",
    "ReverseKilowattHourT4 DOUBLE",
    "Voltage1 DOUBLE",
    "Voltage2 DOUBLE",
    "Voltage3 DOUBLE",
    "Checksum VARCHAR",
    "ChecksumCalculated VARCHAR",
    "ReactiveKilowattHour DOUBLE",
    "KilowattHourL1 DOUBLE",
    "KilowattHourL2 DOUBLE",
    "KilowattHourL3 DOUBLE",
    "ReverseKilowattHourL1 DOUBLE",
    "ReverseKilowattHourL2 DOUBLE",
    "ReverseKilowattHourL3 DOUBLE",
    "ResettableKilowattHour DOUBLE",
    "ResettableReverseKilowattHour DOUBLE",
    "ReactivePowerL1 DOUBLE",
    "ReactivePowerL2 DOUBLE",
    "ReactivePowerL3 DOUBLE",
    "TotalReactivePower DOUBLE",
    "Frequency DOUBLE",
    "PulseInput1Hi BOOLEAN",
    "PulseInput2Hi BOOLEAN",
    "PulseInput3Hi BOOLEAN",
    "CurrentDirectionL1Forward BOOLEAN",
    "CurrentDirectionL2Forward BOOLEAN",
    "CurrentDirectionL3Forward BOOLEAN",
    "Output1On BOOLEAN",
    "Output2On BOOLEAN",
    "DecimalPlaces INTEGER",
    "AutoResetMaxDemand INTEGER",
    "CFRatio INTEGER",
    "\"DiffKilowattHour\" REAL NOT NULL DEFAULT 0",
    "\"DiffForwardKilowattHour\" REAL NOT NULL DEFAULT 0",
    "\"DiffReverseKilowattHour\" REAL NOT NULL DEFAULT 0",
    "\"DiffNetKilowattHour\" REAL NOT NULL DEFAULT 0",
    "\"DiffsCalculated\" INTEGER NOT NULL DEFAULT 0",
    "\"DiffPulse1Count\" INTEGER NOT NULL DEFAULT 0",
    "\"DiffPulse2Count\" INTEGER NOT NULL DEFAULT 0",
    "\"DiffPulse3Count\" INTEGER NOT NULL DEFAULT 0",
    "\"DiffPulse4Count\" INTEGER NOT NULL DEFAULT 0",
    "\"PulseDiffsCalculated\" INTEGER NOT NULL DEFAULT 0",
    "DinResettablePulseCount1 INTEGER DEFAULT 0",
    "DinResettablePulseCount2 INTEGER DEFAULT 0",
    "DinResettablePulseCount3 INTEGER DEFAULT 0",
    "DinResettablePulseCount4 INTEGER DEFAULT 0",
    "DinTotalLoSec1 INTEGER DEFAULT 0",
    "DinTotalLoSec2 INTEGER DEFAULT 0",
    "DinTotalLoSec3 INTEGER DEFAULT 0",
    "DinTotalLoSec4 INTEGER DEFAULT 0",
};
// Catches a forgotten comma in the list: two neighbouring literals would silently join into one
// broken column text, and the count would fall to 90. Adding a column means raising the number
// here.
static_assert(sizeof(kMeterDataColumns) / sizeof(kMeterDataColumns[0]) == 91);

// Needed by more than the look-up: SQLite accepts Meter(Number) as the target of a reference only
// if the column is unique. Without this index, writes to MeterData, DataTriggers or Reports fail
// as soon as references are enforced.
const QString kMeterNumberIndex = QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS Meter_Number_UIDX ON Meter(Number);");

// SQLite ignores letter case in table names, so "meterdata" is MeterData. The texts have no IF NOT
// EXISTS and fail on a table that already has these indexes.
const char* const kMeterDataIndexes[] = {
    "CREATE INDEX \"INDEXDate\" ON \"MeterData\" (\"Date\");",
    "CREATE INDEX \"meterdata_date_ridx\" ON \"meterdata\" (\"date\" DESC);",
    "CREATE INDEX \"meterdata_meterid_date_idx\" ON \"meterdata\" (\"meterid\", \"date\");",
    "CREATE INDEX \"meterdata_meterid_date_desc_idx\" ON \"meterdata\" (\"meterid\", \"date\" DESC);",
};

// The reference on MeterNumber carries a meter's renumbering or deletion into this table, on
// connections that enforce references. The text fails if the table exists, so
// CreateDataTriggerTables looks first.
QString DataTriggersSQL()
{
    return QStringLiteral("CREATE TABLE \"DataTriggers\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "\"Name\" TEXT NOT NULL, \"MatchAllCriteria\" INTEGER NOT NULL, "
                          "\"Enabled\" INTEGER NOT NULL, \"Period\" INTEGER NOT NULL, "
                          "\"Fulfilled\" BOOL DEFAULT 0, "
                          "\"MeterNumber\" INTEGER REFERENCES \"Meter\"(\"Number\") ON DELETE CASCADE ON "
                          "UPDATE CASCADE, "
                          "\"Schedule\" TEXT NOT NULL DEFAULT '* * * * *', "
                          "\"RestartTrigger\" INTEGER NOT NULL DEFAULT 0, \"PeriodCount\" INTEGER NOT NULL DEFAULT 0, "
                          "\"PeriodType\" INTEGER DEFAULT 0, \"PeriodHours\" DOUBLE DEFAULT 24, "
                          "\"ErrorDetection\" VARCHAR DEFAULT '5', \"TriggerType\" INTEGER DEFAULT 0, "
                          "\"LeakDetection\" VARCHAR, \"IgnoreUntil\" TEXT, "
                          "\"IgnoreDuration\" INTEGER NOT NULL DEFAULT ") +
           QString::number(0) + QStringLiteral(");");
}

// The deferred reference is checked at the commit, so within one transaction a criterion may be
// written before the trigger it belongs to.
const QString kDataTriggerCriteriaSQL = QStringLiteral(
    "CREATE TABLE \"DataTriggerCriteria\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"TriggerID\" INTEGER NOT NULL REFERENCES \"DataTriggers\"(\"ID\") ON DELETE CASCADE ON UPDATE CASCADE "
    "DEFERRABLE INITIALLY DEFERRED, \"Key\" TEXT NOT NULL, \"Operator\" INTEGER NOT NULL, \"Value\" REAL NOT NULL);");

// Without AUTOINCREMENT, SQLite may give a new action the ID of a deleted one, so an ID kept
// elsewhere does not identify an action for good.
const QString kDataTriggerActionsSQL = QStringLiteral(
    "CREATE TABLE \"DataTriggerActions\" (\"ID\" INTEGER NOT NULL PRIMARY KEY, "
    "\"TriggerID\" INTEGER NOT NULL REFERENCES \"DataTriggers\"(\"ID\") ON DELETE CASCADE ON UPDATE CASCADE "
    "DEFERRABLE INITIALLY DEFERRED, \"Type\" INTEGER NOT NULL, \"Parameters\" TEXT NOT NULL DEFAULT '{}');");

const QString kReportsSQL = QStringLiteral(
    "CREATE TABLE Reports (ID INTEGER PRIMARY KEY,SingleFile BOOLEAN NOT NULL DEFAULT 0,"
    "SelectedColumns TEXT NOT NULL,RecordCount INTEGER NOT NULL DEFAULT 1000,Name VARCHAR(64) NOT NULL,"
    "MeterNumber INTEGER REFERENCES Meter(Number) ON DELETE CASCADE ON UPDATE CASCADE,"
    "Schedule TEXT NOT NULL DEFAULT '!0 * * * *',Action INTEGER NOT NULL,Destination TEXT NOT NULL,"
    "OutputFormat INTEGER NOT NULL DEFAULT 0,Enabled BOOL NOT NULL DEFAULT 1,"
    "RecordRange INTEGER NOT NULL DEFAULT 0,SinceDate TIMESTAMP,BetweenFromDate TIMESTAMP,"
    "BetweenToDate TIMESTAMP,SelectedColumnSummaryTypes VARCHAR,SummaryKey VARCHAR,SummaryBreak VARCHAR,"
    "SummaryRangeFrom DOUBLE DEFAULT 0.0,SummaryRangeStep DOUBLE DEFAULT 1.0,"
    "IncludeCountColumn BOOLEAN NOT NULL DEFAULT 0,SummaryMaxLines INTEGER DEFAULT 0)");

// The counting of trigger changes: the table, then one SQL trigger per table and kind of write.
// Each raises the count of the meter numbers the row had before and has after the write (a
// child row's meter is its trigger's; a child deleted by the cascade of its trigger's deletion
// finds no trigger any more, and that deletion has raised the count already). A count row is
// made on the first write of a number. No conflict clause in the bodies: a writer's own clause
// (INSERT OR REPLACE) would take its place and could set a count back.
const QString kTriggerChangesTable = QStringLiteral("DataTriggerChanges");

// Two statements: the first makes the count row at 0 if it is missing, the second adds 1. The
// first write for meter number 1200 makes (1200, 0) and then (1200, 1); the next one finds the row
// and gives 2. A NULL number does nothing, as the first statement filters it out and "= NULL"
// matches no row in the second.
QString RaiseCount(const QString& number)
{
    return QStringLiteral("INSERT INTO DataTriggerChanges (MeterNumber, Changes) SELECT n, 0 FROM (SELECT %1 AS n) "
                          "WHERE n IS NOT NULL AND NOT EXISTS (SELECT 1 FROM DataTriggerChanges WHERE MeterNumber = n); "
                          "UPDATE DataTriggerChanges SET Changes = Changes + 1 WHERE MeterNumber = %1; ")
        .arg(number);
}

// One SQL trigger to be made. `body` is a function, so its text is put together only when the
// trigger is created.
struct CountingTrigger {
    const char* name;
    const char* table;
    const char* event;
    QString (*body)();
};

// `row` is NEW or OLD. The brackets let the subselect stand wherever RaiseCount puts a number; for
// a parent that is gone it yields NULL, which RaiseCount passes over.
QString TriggerOwnMeter(const char* row)
{
    return QStringLiteral("(SELECT MeterNumber FROM DataTriggers WHERE ID = %1.TriggerID)").arg(QLatin1String(row));
}

// An update raises the old and the new number: moving a trigger from meter 5 to meter 7 changes
// what both have. If the number stays the same, its count rises by 2, so the count shows that
// something changed and not how many writes there were. TriggerChangeStamp asks for every name in
// this list, so a database gives no stamp after an entry is added until CreateTriggerChangeCounts
// has run on it again.
const CountingTrigger kCountingTriggers[] = {
    {"datatriggers_count_insert", "DataTriggers", "INSERT", [] { return RaiseCount(QStringLiteral("NEW.MeterNumber")); }},
    {"datatriggers_count_update", "DataTriggers", "UPDATE",
     [] { return RaiseCount(QStringLiteral("OLD.MeterNumber")) + RaiseCount(QStringLiteral("NEW.MeterNumber")); }},
    {"datatriggers_count_delete", "DataTriggers", "DELETE", [] { return RaiseCount(QStringLiteral("OLD.MeterNumber")); }},
    {"datatriggercriteria_count_insert", "DataTriggerCriteria", "INSERT", [] { return RaiseCount(TriggerOwnMeter("NEW")); }},
    {"datatriggercriteria_count_update", "DataTriggerCriteria", "UPDATE",
     [] { return RaiseCount(TriggerOwnMeter("OLD")) + RaiseCount(TriggerOwnMeter("NEW")); }},
    {"datatriggercriteria_count_delete", "DataTriggerCriteria", "DELETE", [] { return RaiseCount(TriggerOwnMeter("OLD")); }},
    {"datatriggeractions_count_insert", "DataTriggerActions", "INSERT", [] { return RaiseCount(TriggerOwnMeter("NEW")); }},
    {"datatriggeractions_count_update", "DataTriggerActions", "UPDATE",
     [] { return RaiseCount(TriggerOwnMeter("OLD")) + RaiseCount(TriggerOwnMeter("NEW")); }},
    {"datatriggeractions_count_delete", "DataTriggerActions", "DELETE", [] { return RaiseCount(TriggerOwnMeter("OLD")); }},
};

// The counting of report changes: one count for the whole table, raised by every insert, update
// and deletion of a row of "Reports" (a meter's renumbering or removal cascades there too).
const QString kReportChangesTable = QStringLiteral("ReportChanges");

// The same two steps as RaiseCount, on the fixed row with ID 1: made at 0 if missing, then raised.
QString RaiseReportCount()
{
    return QStringLiteral("INSERT INTO ReportChanges (ID, Changes) SELECT 1, 0 WHERE NOT EXISTS "
                          "(SELECT 1 FROM ReportChanges WHERE ID = 1); "
                          "UPDATE ReportChanges SET Changes = Changes + 1 WHERE ID = 1; ");
}

const CountingTrigger kReportCountingTriggers[] = {
    {"reports_count_insert", "Reports", "INSERT", RaiseReportCount},
    {"reports_count_update", "Reports", "UPDATE", RaiseReportCount},
    {"reports_count_delete", "Reports", "DELETE", RaiseReportCount},
};

// Which openings and schema versions were found to count trigger changes (checked once per
// version: a schema change is what could have taken the counting triggers away).
struct CountingCheck {
    // Guards all the fields below, which are valid only together.
    std::mutex mutex;
    // Only compared with `this`, not followed, so it may outlive the object it points to.
    const LumoDatabase* database = nullptr;
    quint64 openings = 0;
    qint64 schemaVersion = -1;
    // The verdict for the three values above; a "no" is remembered just as a "yes" is.
    bool counting = false;
};
// One check for the whole process. Two databases asked in turn overwrite each other's entry, which
// costs a fresh check each time but gives no wrong answer, because the database is part of the
// comparison.
CountingCheck& LastCountingCheck()
{
    static CountingCheck check;
    return check;
}

// Makes the count's table and its SQL triggers in one transaction; false, after `logError`, when
// one cannot be made.
template <std::size_t Count>
bool MakeChangeCount(LumoDatabase& db, const QString& countTableSQL, const CountingTrigger (&triggers)[Count],
                     const std::function<void()>& logError)
{
    // SQLite makes tables and triggers within transactions, so either the whole counting appears
    // or none of it.
    TransactionScope transaction(db);
    db.SQLExecute(countTableSQL);
    for (const CountingTrigger& trigger : triggers) {
        // Stops after a failure of the table or of the trigger before; a failure of the last
        // trigger is caught by the test after the loop.
        if (db.Error())
            break;
        // IF NOT EXISTS leaves a trigger of the same name as it is, so a body changed in the lists
        // above does not reach a database that already has that trigger. Each body ends in "; ",
        // which SQLite needs before END. The four texts go in with one call of arg, so a percent
        // sign in one of them is not taken for a placeholder.
        db.SQLExecute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN %4END;")
                          .arg(QLatin1String(trigger.name), QLatin1String(trigger.event),
                               QLatin1String(trigger.table), trigger.body()));
    }
    if (db.Error()) {
        // Logged before the rollback, while the error is still that of the statement that failed.
        logError();
        transaction.Rollback();
        return false;
    }
    transaction.Commit();
    // The commit can fail as well, so the error is asked for once more.
    return !db.Error();
}

}  // namespace

// May be run again at any time, since the table and the triggers are made only where missing. True
// does not prove that changes are counted, as it is also the answer while a table is absent;
// TriggerChangeStamp checks for itself.
bool LumoDatabase::CreateTriggerChangeCounts()
{
    for (const auto& table : {QStringLiteral("DataTriggers"), QStringLiteral("DataTriggerCriteria"),
                              QStringLiteral("DataTriggerActions")})
        if (!DoesTableExist(table))
            return true;  // an upgrade that has not made them yet: its last step comes back here
    return MakeChangeCount(
        *this,
        QStringLiteral("CREATE TABLE IF NOT EXISTS DataTriggerChanges (MeterNumber INTEGER "
                       "PRIMARY KEY, Changes INTEGER NOT NULL DEFAULT 0);"),
        kCountingTriggers, [this] { LogError(); });
}

// Has to run after CreateReportingTables: dropping Reports takes its SQL triggers along, while
// ReportChanges and its count stay.
bool LumoDatabase::CreateReportChangeCount()
{
    if (!DoesTableExist(QStringLiteral("Reports")))
        return true; // an upgrade that has not made it yet: its last step comes back here
    return MakeChangeCount(*this,
                           QStringLiteral("CREATE TABLE IF NOT EXISTS ReportChanges (ID INTEGER PRIMARY KEY, "
                                          "Changes INTEGER NOT NULL DEFAULT 0);"),
                           kReportCountingTriggers, [this] { LogError(); });
}

// Two equal stamps mean that no counted write touched this meter's triggers in between. Nullopt
// means that the count cannot be relied on, because a query failed or a part of the counting is
// missing, and must not be read as "unchanged".
std::optional<LumoDatabase::TriggerStamp> LumoDatabase::TriggerChangeStamp(qint64 meterNumber)
{
    // Taken before the check's own lock, in the order every caller takes them.
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.TriggerChangeStamp"));
    // SQLite raises this number with each change of the schema, so a dropped trigger or table
    // shows up as a new version.
    const RecordSetPtr version = SQLSelect(QStringLiteral("PRAGMA schema_version;"));
    if (!version || version->RecordCount() != 1)
        return std::nullopt;
    TriggerStamp stamp{Openings(), version->FieldAt(1).toLongLong(), 0};
    CountingCheck& check = LastCountingCheck();
    bool counting = false;
    {
        // Held during the query too, so a second thread waits for the verdict and does not repeat
        // the check.
        std::lock_guard lock(check.mutex);
        const bool known = check.database == this && check.openings == stamp.openings &&
                           check.schemaVersion == stamp.schemaVersion;
        // Holds only if the entry is known; otherwise it is replaced below.
        counting = check.counting;
        if (!known) {
            QStringList names;
            QVariantList values;
            for (const CountingTrigger& trigger : kCountingTriggers) {
                names << QStringLiteral("?");
                values << QString::fromLatin1(trigger.name);
            }
            // Last in the list, because the table's placeholder comes after those of the trigger
            // names.
            values << kTriggerChangesTable;
            const RecordSetPtr found = SQLSelect(
                QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE (type = 'trigger' AND name IN (%1)) OR "
                               "(type = 'table' AND name = ?);")
                    .arg(names.join(QLatin1Char(','))),
                values);
            // A failed query leaves the stored entry alone, so the next call checks again.
            if (!found || found->RecordCount() != 1)
                return std::nullopt;
            // Nine triggers and the table make 10 rows. Only the names are compared, not the texts
            // of the triggers.
            counting = found->FieldAt(1).toLongLong() == qint64(std::size(kCountingTriggers)) + 1;
            check.database = this;
            check.openings = stamp.openings;
            check.schemaVersion = stamp.schemaVersion;
            // A "no" does not stick once the counting is made: creating the table or a trigger
            // changes the schema version, and the entry no longer matches.
            check.counting = counting;
        }
    }
    if (!counting)
        return std::nullopt;
    const RecordSetPtr count =
        SQLSelect(QStringLiteral("SELECT Changes FROM DataTriggerChanges WHERE MeterNumber = ?;"), {meterNumber});
    if (!count)
        return std::nullopt;
    // No row means that no write has been counted for this number yet, which is 0 changes.
    stamp.changes = count->RecordCount() == 1 ? count->FieldAt(1).toLongLong() : 0;
    return stamp;
}

std::optional<LumoDatabase::TriggerStamp> LumoDatabase::ReportChangeStamp()
{
    // One plain read, which the window's thread makes on its own reader without waiting for a
    // transaction under way (its snapshot is the last commit). The count is used only while the
    // table and its three SQL triggers are all there; the table's first page stands for the
    // schema's version (a table made again starts its count again, on a page of its own).
    QStringList names;
    QVariantList values;
    for (const CountingTrigger& trigger : kReportCountingTriggers) {
        names << QStringLiteral("?");
        values << QString::fromLatin1(trigger.name);
    }
    // The table's name is needed twice, for the root page in front and for the count of parts at
    // the end, which makes five values with the three trigger names between.
    values.prepend(kReportChangesTable);
    values << kReportChangesTable;
    const quint64 openings = Openings();
    // Parts and count come from one statement and therefore from one snapshot. If ReportChanges
    // does not exist, the statement cannot be prepared and there is no stamp.
    const RecordSetPtr found = SQLSelect(
        QStringLiteral(
            "SELECT (SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?), "
            "(SELECT COUNT(*) FROM "
            "sqlite_master WHERE (type = 'trigger' AND name IN (%1)) OR (type = 'table' AND name = ?)), "
            "(SELECT Changes FROM ReportChanges WHERE ID = 1);")
            .arg(names.join(QLatin1Char(','))),
        values);
    // Three triggers and the table must give 4.
    if (!found || found->RecordCount() != 1 ||
        found->FieldAt(2).toLongLong() != qint64(std::size(kReportCountingTriggers)) + 1)
        return std::nullopt;
    // The root page takes the place of the schema version here, so this stamp can be compared only
    // with others from this method. Before the first counted write the row with ID 1 is missing,
    // and its NULL reads as 0.
    return TriggerStamp{openings, found->FieldAt(1).toLongLong(), found->FieldAt(3).toLongLong()};
}

// ordered_json keeps the keys in the order they are set, so the text is the same each time.
// MeterCreationSQL puts it between single quotes without escaping, so the name must not contain an
// apostrophe; "Pulse 1" to "Pulse 3" have none.
QString LumoDatabase::DefaultPulseSettingsText(const QString& pulseName)
{
    nlohmann::ordered_json settings;
    settings["ConversionFactor"] = 1.0;
    settings["InputUnit"] = "US Gallon";
    settings["OutputUnit"] = "US Gallon";
    settings["PulseName"] = pulseName.toStdString();
    settings["PulseValue"] = 1.0;
    settings["TemplateName"] = "Custom";
    return QString::fromStdString(settings.dump());
}

// AUTOINCREMENT keeps the Id of a deleted meter from being given out again. The reference to
// MeterGroup may be declared before that table exists, so this can run ahead of AddMeterGroups. An
// existing Meter table is left as it is: a column added only here does not reach older databases,
// which need an ALTER TABLE step of their own.
QString LumoDatabase::MeterCreationSQL()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Meter (Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "Name VARCHAR NOT NULL, Number INTEGER NOT NULL, Model INTEGER, TimerInterval INTEGER, "
                          "Password INTEGER, ResetMaxDemandOnThisHour INTEGER, SerialPortPath VARCHAR, "
                          "RemoteAddress VARCHAR, RemotePort INTEGER, ApiKey VARCHAR, WattVisionHouseID VARCHAR, "
                          "WattVisionApiID VARCHAR, WattVisionSecretKey VARCHAR, MinReadInterval INTEGER, "
                          "NimboServer VARCHAR, IsChecksumEnabled BOOLEAN NOT NULL DEFAULT 1, "
                          "Type INTEGER NOT NULL DEFAULT 0, Timezone VARCHAR(35) NOT NULL DEFAULT 'GMT', "
                          "Pulse1Settings TEXT NOT NULL DEFAULT '") +
           DefaultPulseSettingsText(QStringLiteral("Pulse 1")) + QStringLiteral("', ") +
           QStringLiteral("Pulse2Settings TEXT NOT NULL DEFAULT '") +
           DefaultPulseSettingsText(QStringLiteral("Pulse 2")) + QStringLiteral("', ") +
           QStringLiteral("Pulse3Settings TEXT NOT NULL DEFAULT '") +
           DefaultPulseSettingsText(QStringLiteral("Pulse 3")) + QStringLiteral("', ") +
           QStringLiteral("Pulse1SubtractCount INTEGER NOT NULL DEFAULT 0, "
                          "Pulse2SubtractCount INTEGER NOT NULL DEFAULT 0, "
                          "Pulse3SubtractCount INTEGER NOT NULL DEFAULT 0, "
                          "NeedsDailyClockSet INTEGER NOT NULL DEFAULT 0, "
                          "LastClockSetDate DATE, "
                          "ReadsToPull INTEGER NOT NULL DEFAULT 1000, "
                          "Sort INTEGER NOT NULL DEFAULT 0, "
                          "GroupID INTEGER DEFAULT NULL REFERENCES MeterGroup(ID), "
                          "ChartSettings TEXT NOT NULL DEFAULT '{}' , "
                          "Substitutions TEXT DEFAULT '' , "
                          "SerialPortBaudRate INTEGER DEFAULT ") +
           QString::number(8) + QStringLiteral(")");
}

QString LumoDatabase::MeterDataCreationSQL()
{
    QStringList columns;
    for (const char* column : kMeterDataColumns)
        columns << QString::fromLatin1(column);
    return QStringLiteral("CREATE TABLE MeterData(") + columns.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Table and unique index are made in one transaction, as the references to Meter(Number) need
// both. No result is returned.
void LumoDatabase::CreateMeterTable()
{
    TransactionScope transaction(*this);
    SQLExecute(MeterCreationSQL());
    SQLExecute(kMeterNumberIndex);
    transaction.CommitOrRollback();
}

bool LumoDatabase::CreateMeterDataTable(bool withIndexes)
{
    TransactionScope transaction(*this);
    // Asked before anything is made, so that the table is not created outside a transaction when
    // opening one has failed.
    if (DidError()) {
        transaction.Rollback();
        return false;
    }
    SQLExecute(MeterDataCreationSQL());
    // The indexes are tried only after the table was made, and a failure of either undoes both. A
    // caller that fills the table first can pass false and call CreateMeterDataIndexes afterwards,
    // which spares SQLite the upkeep of four indexes for each row.
    if (DidError() || (withIndexes && !CreateMeterDataIndexes())) {
        transaction.Rollback();
        return false;
    }
    transaction.CommitOrRollback();
    return !DidError();
}

// Stops at the first failure and leaves the indexes made so far; undoing them is up to the
// caller's transaction, as in CreateMeterDataTable.
bool LumoDatabase::CreateMeterDataIndexes()
{
    for (const char* index : kMeterDataIndexes) {
        SQLExecute(QString::fromLatin1(index));
        if (DidError())
            return false;
    }
    return true;
}

// MeterId carries no reference to Meter in these tables, so deleting a meter does not remove its
// report or log rows. There is no transaction here: after a failure the earlier tables remain, and
// IF NOT EXISTS lets a later call go on from there.
bool LumoDatabase::CreateSMTPTables()
{
    const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS SMTPReport(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, "
                       "ToAddress VARCHAR, OnDate DATE, Frequency INTEGER, Message VARCHAR,ToName VARCHAR,"
                       "Subject VARCHAR,Signature VARCHAR,Title VARCHAR,IncludeSixMonthData INTEGER,"
                       "IncludeLatestMeterData INTEGER,IncludeLatestMeterDataPartial INTEGER,"
                       "AttachAllMeterDataCSV INTEGER)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS SMTPSettings(Id INTEGER PRIMARY KEY AUTOINCREMENT, Server VARCHAR, "
                       "Username VARCHAR, Password VARCHAR, Port INTEGER, ConnectionType INTEGER, "
                       "FromAddress VARCHAR, AllowLumoMail BOOLEAN NOT NULL DEFAULT 0, "
                       "RemainingLumoMail INTEGER NOT NULL DEFAULT ") +
            QString::number(50) + QStringLiteral(", ") + QStringLiteral("LastLumoMailSent DATE DEFAULT NULL )"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS SMTPLog(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, "
                       "Message VARCHAR, DateAdded TIMESTAMP)"),
    };
    for (const QString& statement : statements) {
        SQLExecute(statement);
        if (Error()) {
            LogError();
            return false;
        }
    }
    return true;
}

// Makes the table only; no version row is written here.
void LumoDatabase::CreateDatabaseVersionTable()
{
    TransactionScope transaction(*this);
    SQLExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS DatabaseVersion(Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "Version VARCHAR)"));
    transaction.CommitOrRollback();
}

// Deletes every stored report, since Reports is dropped and made anew. No transaction is opened,
// so a caller that wants the old table back after a failure must hold one. The SQL triggers that
// count report changes go with the old table, and CreateReportChangeCount must make them again.
bool LumoDatabase::CreateReportingTables()
{
    for (const QString& statement :
         {QStringLiteral("DROP TABLE IF EXISTS Reports"), QStringLiteral("DROP TABLE IF EXISTS Triggers"), kReportsSQL}) {
        SQLExecute(statement);
        if (Error()) {
            LogError();
            return false;
        }
    }
    return true;
}

bool LumoDatabase::CreateDataTriggerTables()
{
    const std::pair<QString, QString> tables[] = {
        {QStringLiteral("DataTriggers"), DataTriggersSQL()},
        {QStringLiteral("DataTriggerCriteria"), kDataTriggerCriteriaSQL},
        {QStringLiteral("DataTriggerActions"), kDataTriggerActionsSQL},
    };
    for (const auto& [name, statement] : tables) {
        // Tables already there keep their rows, so the step can be repeated after it stopped
        // halfway. A table made here is not counted until CreateTriggerChangeCounts has run.
        if (DoesTableExist(name))
            continue;
        SQLExecute(statement);
        if (Error()) {
            LogError();
            return false;
        }
    }
    return true;
}

// Brings an older Meter table up to the grouping columns that MeterCreationSQL already includes;
// on a table made from that text both ALTER steps are skipped. Every step can be repeated.
bool LumoDatabase::AddMeterGroups()
{
    auto run = [this](const QString& statement) {
        SQLExecute(statement);
        if (Error()) {
            LogError();
            return false;
        }
        return true;
    };
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS MeterGroup (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupName TEXT NOT NULL "
                            "DEFAULT '', Sort INTEGER NOT NULL DEFAULT 0);")))
        return false;
    // SQLite has no IF NOT EXISTS for a column, so its presence is asked first. A column added
    // with a reference must default to NULL while references are enforced.
    if (!HasColumnInTable(QStringLiteral("GroupID"), QStringLiteral("Meter")) &&
        !run(QStringLiteral("ALTER TABLE Meter ADD COLUMN GroupID INTEGER DEFAULT NULL REFERENCES MeterGroup(ID);")))
        return false;
    if (!HasColumnInTable(QStringLiteral("Sort"), QStringLiteral("Meter")) &&
        !run(QStringLiteral("ALTER TABLE Meter ADD COLUMN Sort INTEGER NOT NULL DEFAULT 0;")))
        return false;
    // Comes last because the index needs the GroupID column.
    return run(QStringLiteral("CREATE INDEX IF NOT EXISTS Meter_GroupID_IDX ON Meter(GroupID);"));
}

// The primary key on Name keeps one value per name, on which an INSERT OR REPLACE relies. The text
// fails if the table exists.
bool LumoDatabase::CreateVariablesTable()
{
    SQLExecute(QStringLiteral("CREATE TABLE Variables (Name TEXT PRIMARY KEY, Value TEXT);"));
    if (Error()) {
        LogError();
        return false;
    }
    return true;
}

// Compares here and not in the SQL, because "=" on sqlite_master heeds letter case while SQLite's
// table names do not: "meterdata" finds MeterData. False also when the query failed.
bool LumoDatabase::HasTable(const QString& tableName)
{
    RecordSetPtr tables = SQLSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table';"));
    if (!tables)
        return false;
    for (tables->MoveFirst(); !tables->AtEOF(); tables->MoveNext())
        if (tables->FieldAt(1).toString().compare(tableName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// False for a missing column, a missing table and a failed query alike. After a failed query,
// AddMeterGroups would go on to its ALTER TABLE, which reports an error if the column exists.
bool LumoDatabase::HasColumnInTable(const QString& columnName, const QString& tableName)
{
    QString escaped = tableName;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    RecordSetPtr columns = SQLSelect(QStringLiteral("PRAGMA table_info('") + escaped + QStringLiteral("');"));
    if (!columns)
        return false;
    for (columns->MoveFirst(); !columns->AtEOF(); columns->MoveNext())
        if (columns->StringValue(QStringLiteral("name")).compare(columnName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Returns the creation texts of the dropped indexes for CreateReplacementIndexes. On a failure
// midway the texts gathered so far are not returned, so only a rollback by the caller brings those
// indexes back.
std::optional<QStringList> LumoDatabase::DropIndexesForTable(const QString& tableName)
{
    // This comparison heeds letter case, so the name must be spelt as the table was created. An
    // index declared on "meterdata" is stored under the table's own spelling, MeterData.
    auto statement = Prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?;"));
    statement->BindType(0, BindText);
    RecordSetPtr indexes = statement->SQLSelect({tableName});
    if (!indexes || Error()) {
        LogError();
        return std::nullopt;
    }
    QStringList made;
    for (indexes->MoveFirst(); !indexes->AtEOF(); indexes->MoveNext()) {
        const QString sql = indexes->StringValue(QStringLiteral("sql"));
        if (sql.isEmpty())
            continue;  // the automatic index of a key cannot be dropped or made again
        // Kept before the drop, since the index's row in sqlite_master, and the text with it, goes
        // away with the index.
        made << sql;
        SQLExecute(QStringLiteral("DROP INDEX ") + QuoteIdentifier(indexes->StringValue(QStringLiteral("name"))) +
                   QStringLiteral(";"));
        if (Error()) {
            LogError();
            return std::nullopt;
        }
    }
    return made;
}

// Counterpart of DropIndexesForTable, to be run once the table has its final shape. It stops at
// the first text that fails, and indexes made before that stay unless the caller rolls back.
bool LumoDatabase::CreateReplacementIndexes(const std::optional<QStringList>& statements)
{
    // Nullopt counts as nothing to make and gives true, so a caller that must know whether the
    // drop failed has to look at the optional itself.
    if (!statements)
        return true;
    for (const QString& statement : *statements) {
        SQLExecute(statement);
        if (Error()) {
            LogError();
            return false;
        }
    }
    return true;
}

}  // namespace lumo::storage
