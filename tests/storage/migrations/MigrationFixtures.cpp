/*
 * Writes database files in four historical layouts and reads a file back as text or as sets of
 * names, all through the SQLite C interface. The text constants hold CREATE TABLE statements that
 * layouts share; some stop before the closing parenthesis so that a writer can append the columns
 * its version added. Each layout writer runs one script for the tables and the version row, then a
 * second for sample rows with the edge cases that the upgrade tests check. Dump and ShapeOf open a
 * connection of their own, so a file can be compared before and after an upgrade.
 */
#include "MigrationFixtures.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

namespace lumo::test {

namespace {

// The readings table of the earliest layout: 45 columns from Id to ChecksumCalculated.
const char* const kMeterData45 =
    "CREATE TABLE MeterData(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, MeterNumber INTEGER, MeterModel "
    "INTEGER, Cos1 DOUBLE, Cos1Sign VARCHAR, Cos2 DOUBLE, Cos2Sign VARCHAR, Cos3 DOUBLE, Cos3Sign VARCHAR, Current1 "
    "DOUBLE, Current2 DOUBLE, Current3 DOUBLE, Date TIMESTAMP, Firmware VARCHAR, FiveACTRatio INTEGER, KilowattHour "
    "DOUBLE, KilowattHourT1 DOUBLE, KilowattHourT2 DOUBLE, KilowattHourT3 DOUBLE, KilowattHourT4 DOUBLE, MaxDemand "
    "DOUBLE, MaxDemandPeriod INTEGER, Power1 INTEGER, Power2 INTEGER, Power3 INTEGER, Power4 INTEGER, Pulse1Count "
    "DOUBLE, Pulse1Ratio INTEGER, Pulse2Count DOUBLE, Pulse2Ratio INTEGER, Pulse3Count DOUBLE, Pulse3Ratio INTEGER, "
    "Pulse4Count DOUBLE, Pulse4Ratio INTEGER, ReverseKilowattHour DOUBLE, ReverseKilowattHourT1 DOUBLE, "
    "ReverseKilowattHourT2 DOUBLE, ReverseKilowattHourT3 DOUBLE, ReverseKilowattHourT4 DOUBLE, Voltage1 DOUBLE, "
    "Voltage2 DOUBLE, Voltage3 DOUBLE, Checksum VARCHAR, ChecksumCalculated VARCHAR";

// The columns that 0.0.0.275 appended, then TotalReactivePower where 0.0.0.281 put it.
const char* const kColumns275 =
    "ReactiveKilowattHour DOUBLE, KilowattHourL1 DOUBLE, KilowattHourL2 DOUBLE, KilowattHourL3 DOUBLE, "
    "ReverseKilowattHourL1 DOUBLE, ReverseKilowattHourL2 DOUBLE, ReverseKilowattHourL3 DOUBLE, ResettableKilowattHour "
    "DOUBLE, ResettableReverseKilowattHour DOUBLE, ReactivePowerL1 DOUBLE, ReactivePowerL2 DOUBLE, ReactivePowerL3 "
    "DOUBLE, TotalReactivePower DOUBLE, Frequency DOUBLE, PulseInput1Hi BOOLEAN, PulseInput2Hi BOOLEAN, PulseInput3Hi "
    "BOOLEAN, CurrentDirectionL1Forward BOOLEAN, CurrentDirectionL2Forward BOOLEAN, CurrentDirectionL3Forward BOOLEAN, "
    "Output1On BOOLEAN, Output2On BOOLEAN, DecimalPlaces INTEGER, AutoResetMaxDemand INTEGER, CFRatio INTEGER";

const char* const kMeter275 =
    "CREATE TABLE Meter (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR, Number INTEGER, Model INTEGER, "
    "TimerInterval INTEGER, Password INTEGER, ResetMaxDemandOnThisHour INTEGER, SerialPortPath VARCHAR, RemoteAddress "
    "VARCHAR, RemotePort INTEGER, WattVisionHouseID VARCHAR, WattVisionSecretKey VARCHAR";

const char* const kSmtpSettings =
    "CREATE TABLE SMTPSettings(Id INTEGER PRIMARY KEY AUTOINCREMENT, Server VARCHAR, Username VARCHAR, Password "
    "VARCHAR, Port INTEGER, FromAddress VARCHAR";

const char* const kSmtpReport328 =
    "CREATE TABLE SMTPReport(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, ToAddress VARCHAR, OnDate DATE, "
    "Frequency INTEGER, Message VARCHAR,ToName VARCHAR,Subject VARCHAR,Signature VARCHAR,Title VARCHAR,"
    "IncludeSixMonthData INTEGER,IncludeLatestMeterData INTEGER,IncludeLatestMeterDataPartial INTEGER,"
    "AttachAllMeterDataCSV INTEGER)";

const char* const kSmtpLog301 =
    "CREATE TABLE SMTPLog(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, Message VARCHAR, DateAdded TIMESTAMP)";

// Returns the statements that create the version table with its single row. An upgrade starts from
// the version stored here and runs only the newer steps, so the text has to match the layout
// written with it. It ends in a semicolon and can close a longer script.
QString Version(const char* version)
{
    return QStringLiteral("CREATE TABLE DatabaseVersion(Id INTEGER PRIMARY KEY AUTOINCREMENT, Version VARCHAR);"
                          "INSERT INTO DatabaseVersion (Version) VALUES ('%1');")
        .arg(QLatin1String(version));
}

// Joins a constant to the tail its layout needs, such as kMeter275 with ");" to give a finished
// statement. The result is a QString, so the pieces of a script can be added with +, which two
// plain char pointers would not allow.
QString Sql(const char* first, const char* rest = "")
{
    return QString::fromLatin1(first) + QString::fromLatin1(rest);
}

}  // namespace

// sqlite3_open creates the file if there is none, which is how the layout writers start. It
// expects the path in UTF-8. No key is set, so the file is plain SQLite. A failed open is recorded
// without ending the test.
RawDatabase::RawDatabase(const QString& path)
{
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &mDb), SQLITE_OK);
}

RawDatabase::~RawDatabase()
{
    // Closing is refused with SQLITE_BUSY while a prepared statement is still alive, so Column has
    // to finalize each one it makes.
    sqlite3_close(mDb);
}

// The whole script goes to the engine in one call, which stops at the first statement that fails.
// Unless the script opens a transaction itself, the statements before that one stay in the file.
void RawDatabase::Exec(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(mDb, sql.toUtf8().constData(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql.toStdString();
    // The engine allocates the message only on an error; sqlite3_free accepts the null pointer
    // that is left otherwise.
    sqlite3_free(message);
}

// Steps one prepared statement and collects one field of each row. Only the first statement in
// `sql` is prepared; text after it is ignored. A statement that does not compile fails the test
// and gives an empty list, which looks the same as a query without rows.
QStringList RawDatabase::Column(const QString& sql, int index)
{
    QStringList values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(mDb) << "\n" << sql.toStdString();
        return values;
    }
    // The type is asked for before the text, since reading a value as text may convert it. For a
    // null, sqlite3_column_text returns a null pointer, so the word NULL stands in; a stored text
    // 'NULL' reads the same here.
    while (sqlite3_step(statement) == SQLITE_ROW)
        values << (sqlite3_column_type(statement, index) == SQLITE_NULL
                       ? QStringLiteral("NULL")
                       : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index))));
    sqlite3_finalize(statement);
    return values;
}

// Keeps three results apart in a failed comparison: "<no row>" when nothing matched, "NULL" for a
// null and an empty string for empty text. Further rows are dropped, so a query that can return
// several needs an ORDER BY to have a definite answer.
QString RawDatabase::Value(const QString& sql)
{
    const QStringList values = Column(sql);
    return values.isEmpty() ? QStringLiteral("<no row>") : values.first();
}

// Lists the schema by type and name, then each table with its rows in rowid order, so the text
// does not depend on the order in which tables or indexes were made. sqlite_sequence is listed too
// once an AUTOINCREMENT table exists, so the counters for new Ids are compared as well. A row
// holding 7.5 and a null appears as 7.5|NULL.
QString Dump(const QString& path)
{
    RawDatabase raw(path);
    QString dump;
    // IFNULL is needed because || gives NULL as soon as one part is NULL, and indexes that the
    // engine makes by itself have no sql.
    for (const QString& entry :
         raw.Column(QStringLiteral("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY "
                                   "type, name")))
        dump += entry + QLatin1Char('\n');
    for (const QString& table : raw.Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER "
                                                          "BY name"))) {
        dump += QStringLiteral("== ") + table + QLatin1Char('\n');
        // quote() keeps the storage class: 1, '1' and 1.0 dump differently.
        QStringList columns;
        // Field 1 of table_info is the column name. Inside quote() a null becomes the word NULL; a
        // bare null would turn the whole joined row into NULL. The double quotes let a column bear
        // the name of a keyword, such as Key in DataTriggerCriteria.
        for (const QString& column :
             raw.Column(QStringLiteral("PRAGMA table_info('%1')").arg(table), 1))
            columns << QStringLiteral("quote(\"%1\")").arg(column);
        // Without columns the SELECT below would have an empty list and would not compile.
        if (columns.isEmpty())
            continue;
        // Both values go into one arg() call, which replaces the markers in a single pass, so a
        // percent sign within a column name is not taken for the second marker.
        for (const QString& row : raw.Column(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY rowid")
                                                 .arg(columns.join(QStringLiteral(" || '|' || ")), table)))
            dump += row + QLatin1Char('\n');
    }
    return dump;
}

// Reduces a file to names, without types, defaults or column order, so that an upgraded database
// can be compared with a new one although their CREATE texts differ. Names are put in lower case
// because SQLite ignores case in them: the layouts write both MeterData and meterdata.
SchemaShape ShapeOf(const QString& path)
{
    RawDatabase raw(path);
    SchemaShape shape;
    // Tables whose names start with sqlite_ belong to the engine. sqlite_sequence, for one,
    // appears only once an AUTOINCREMENT table has been made.
    for (const QString& table : raw.Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                          "name NOT LIKE 'sqlite_%'"))) {
        auto& columns = shape.columns[table.toLower()];
        for (const QString& column : raw.Column(QStringLiteral("PRAGMA table_info('%1')").arg(table), 1))
            columns.insert(column.toLower());
    }
    for (const QString& index :
         raw.Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")))
        shape.indexes.insert(index.toLower());
    for (const QString& trigger : raw.Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")))
        shape.triggers.insert(trigger.toLower());
    return shape;
}

// The two dated readings lie in June and January, so a zone with summer time needs a different
// offset for each. Reading 3 has a text that is no date, and reading 7 has none at all. The jump
// from Id 3 to 7 shows whether a rebuild keeps the Ids or numbers the rows afresh. The second
// report belongs to meter 99, which does not exist.
void WriteLayout0_0_0_270(const QString& path)
{
    RawDatabase raw(path);
    raw.Exec(Sql(kMeter275, ");") + Sql(kMeterData45, ");") +
             QStringLiteral("CREATE TABLE SMTPReport(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, FromAddress "
                            "VARCHAR, ToAddress VARCHAR, OnDay INTEGER, Message VARCHAR);") +
             Sql(kSmtpSettings, ");") +
             QStringLiteral("CREATE TABLE SMTPLog(Id INTEGER PRIMARY KEY AUTOINCREMENT, Server VARCHAR, Username "
                            "VARCHAR, Password VARCHAR, Port INTEGER, FromAddress VARCHAR);") +
             Version("0.0.0.270"));
    // KilowattHour 5 is written as an integer, but a DOUBLE column has REAL affinity and stores
    // 5.0, which is how the upgrade tests read it back.
    raw.Exec(QStringLiteral(
        "INSERT INTO Meter (Id, Name, Number, Model, TimerInterval) VALUES (1, 'Main', 1001, 2, 60), (2, 'Barn', 1002, "
        "3, 300);"
        "INSERT INTO MeterData (Id, MeterId, MeterNumber, MeterModel, Date, KilowattHour, ReverseKilowattHour, "
        "Pulse1Count, Pulse4Count, Voltage1, Firmware) VALUES "
        "(1, 1, 1001, 2, '2015-06-01 12:00:00', 100.5, 1.25, 7, 9, 230.1, 'v2'),"
        "(2, 1, 1001, 2, '2015-01-15 00:30:00', 101.75, 1.5, 8, 10, 229.9, 'v2'),"
        "(3, 2, 1002, 3, 'not a date', 5, 0, 0, 0, 231, NULL),"
        "(7, 2, 1002, 3, NULL, 6, 0, 0, 0, 232, NULL);"
        "INSERT INTO SMTPReport (MeterId, ToAddress, OnDay, Message) VALUES (1, 'a@example.com', 3, 'kept'), (99, "
        "'b@example.com', 4, 'meter gone');"));
}

// TotalReactivePower, Frequency and CFRatio get values that cannot be confused (3.5, 50.01 and
// 800), so one that lands in a neighbouring column is noticed. In the same way ComputerDate is
// five seconds after Date.
void WriteLayout0_0_0_330(const QString& path)
{
    RawDatabase raw(path);
    raw.Exec(Sql(kMeter275, ");") + Sql(kMeterData45, ", ") + QString::fromLatin1(kColumns275) +
             QStringLiteral(", ComputerDate TIMESTAMP);") + Sql(kSmtpReport328, ";") +
             Sql(kSmtpSettings, ", ToAddress VARCHAR);") + Sql(kSmtpLog301, ";") + Version("0.0.0.330"));
    raw.Exec(QStringLiteral(
        "INSERT INTO Meter (Id, Name, Number, Model) VALUES (1, 'Main', 1001, 2);"
        "INSERT INTO MeterData (Id, MeterId, MeterNumber, Date, ComputerDate, KilowattHour, TotalReactivePower, "
        "Frequency, CFRatio, AutoResetMaxDemand) VALUES (5, 1, 1001, '2016-03-01 08:00:00', '2016-03-01 08:00:05', 12.5, "
        "3.5, 50.01, 800, 1);"
        "INSERT INTO SMTPReport (MeterId, ToAddress, Title, IncludeSixMonthData) VALUES (1, 'r@example.com', 'Monthly', "
        "1);"
        "INSERT INTO SMTPLog (MeterId, Message, DateAdded) VALUES (1, 'sent', '2016-03-02 00:00:00');"));
}

// Many rows refer to things that are not there. Report 4 lists meters 1, 99 and 2, of which 99
// does not exist, and names Voltage1 twice; report 5 lists only the missing meter 98. Trigger 1 is
// linked to meters 1 and 2 and to the missing 77, trigger 2 has no address, trigger 3 has no
// criteria, and trigger 42 occurs only in links and criteria. The reading of meter 3 carries the
// number that the meter shares with meter 1.
void WriteLayout1_3_0_2(const QString& path)
{
    RawDatabase raw(path);
    // A BOOLEAN column has NUMERIC affinity, which leaves a text alone when it is not a number.
    // The sample readings can therefore hold 'TRUE' and 'false' as words beside the 1 and 0 of
    // other rows.
    raw.Exec(Sql(kMeter275,
                 ", ApiKey VARCHAR, WattVisionApiID VARCHAR, MinReadInterval INTEGER, NimboServer VARCHAR, "
                 "IsChecksumEnabled BOOLEAN NOT NULL DEFAULT TRUE);") +
             Sql(kMeterData45, ", ") + QString::fromLatin1(kColumns275) +
             QStringLiteral(", ComputerDate TIMESTAMP, Sequence INTEGER);"
                            "CREATE INDEX INDEXDate ON MeterData (Date);"
                            "CREATE INDEX meterdata_computerdate_idx ON meterdata(computerdate);"
                            "CREATE INDEX meterdata_meterid_idx ON meterdata(meterid);") +
             Sql(kSmtpReport328, ";") +
             Sql(kSmtpSettings, ", ToAddress VARCHAR, ConnectionType INTEGER, AllowLumoMail BOOLEAN NOT NULL DEFAULT "
                                "FALSE, RemainingLumoMail INTEGER NOT NULL DEFAULT 50, LastLumoMailSent DATE DEFAULT "
                                "NULL);") +
             Sql(kSmtpLog301, ";") +
             QStringLiteral(
                 "CREATE TABLE Reports (ID INTEGER PRIMARY KEY, Name VARCHAR(64) NOT NULL, SelectedColumns TEXT NOT "
                 "NULL, RecordCount INTEGER NOT NULL DEFAULT 1000, Meters TEXT NOT NULL, Schedule TEXT NOT NULL "
                 "DEFAULT '!0 * * * *', Action INTEGER NOT NULL, Destination TEXT NOT NULL, OutputFormat INTEGER NOT "
                 "NULL DEFAULT 0, Enabled BOOL NOT NULL DEFAULT TRUE);"
                 "CREATE TABLE DataTriggers (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, "
                 "MatchAllCriteria INTEGER NOT NULL, Enabled INTEGER NOT NULL, Period INTEGER NOT NULL, ActionType "
                 "INTEGER NOT NULL DEFAULT 0, ActionParameters TEXT NOT NULL DEFAULT '');"
                 "CREATE TABLE DataTriggerMeters (TriggerID INTEGER NOT NULL, MeterID INTEGER NOT NULL);"
                 "CREATE TABLE DataTriggerCriteria (ID INTEGER PRIMARY KEY AUTOINCREMENT, TriggerID INTEGER NOT NULL, "
                 "Key TEXT NOT NULL, Operator INTEGER NOT NULL, Value REAL NOT NULL);"
                 "CREATE TABLE DataTriggerActions (ID INTEGER NOT NULL PRIMARY KEY, TriggerID INTEGER NOT NULL, Type "
                 "INTEGER NOT NULL, Parameters TEXT NOT NULL DEFAULT '{}');"
                 "CREATE TABLE MeterCharts (ID INTEGER PRIMARY KEY, MeterID INTEGER, choice1 TEXT, choice2 TEXT, "
                 "choice3 TEXT, choice4 TEXT, numberofreads INTEGER);") +
             Version("1.3.0.2"));
    // Meter 3 shares its number with meter 1. The checksum switch holds the words of its default.
    raw.Exec(QStringLiteral(
        "INSERT INTO Meter (Id, Name, Number, Model, TimerInterval, MinReadInterval) VALUES (1, 'Main', 1001, 2, 60, "
        "60), (2, 'Barn', 1002, 3, 300, 60), (3, 'Spare', 1001, 2, 60, 60);"
        "INSERT INTO MeterData (Id, MeterId, MeterNumber, Date, ComputerDate, KilowattHour, PulseInput1Hi, Output2On) "
        "VALUES (1, 1, 1001, '2017-07-04 09:15:00', '2017-07-04 09:15:02', 500.5, 'TRUE', 0), (2, 2, 1002, "
        "'2017-12-24 23:59:59', '2017-12-24 23:59:59', 12, 1, 'false'), (3, 3, 1001, '2017-07-05 10:00:00', "
        "'2017-07-05 10:00:00', 7, 0, 0);"
        "INSERT INTO SMTPSettings (Server, Username, Port) VALUES ('smtp.example.com', 'me', 587);"
        "INSERT INTO Reports (ID, Name, SelectedColumns, RecordCount, Meters, Schedule, Action, Destination, "
        "OutputFormat) VALUES (4, 'Usage', 'Voltage1,Total Kilowatt Hour,Voltage1', 50, '1,99,2', '0 6 * * *', 0, "
        "'ops@example.com', 1), (5, 'Nowhere', 'Power1 (Watts1)', 10, '98', '0 7 * * *', 1, '00ff', 0);"
        "INSERT INTO DataTriggers (ID, Name, MatchAllCriteria, Enabled, Period, ActionType, ActionParameters) VALUES "
        "(1, 'High', 1, 1, 3, 2, '{\"Address\":\"alerts@example.com\"}'), (2, 'Blank', 0, 1, 5, 0, ''), (3, 'Empty', 1, "
        "1, 1, 0, '{\"Address\":\"x@example.com\"}');"
        "INSERT INTO DataTriggerMeters (TriggerID, MeterID) VALUES (1, 1), (1, 2), (2, 2), (3, 1), (42, 1), (1, 77);"
        "INSERT INTO DataTriggerCriteria (TriggerID, Key, Operator, Value) VALUES (1, 'Voltage1', 2, 240.5), (1, "
        "'Current1 (Amps1)', 1, 0.25), (2, 'Total Kilowatt Hour', 3, 1000), (42, 'Voltage2', 1, 1);"
        "INSERT INTO MeterCharts (MeterID, choice1, choice2, choice3, choice4, numberofreads) VALUES (2, 'Voltage 1', "
        "'Voltage 2', 'Voltage 3', 'Total Kilowatt Hour', 60);"));
}

void WriteLayout1_7_1_2(const QString& path)
{
    RawDatabase raw(path);
    raw.Exec(
        Sql(kMeter275,
            ", ApiKey VARCHAR, WattVisionApiID VARCHAR, MinReadInterval INTEGER, NimboServer VARCHAR, "
            "IsChecksumEnabled BOOLEAN NOT NULL DEFAULT 1, Type INTEGER NOT NULL DEFAULT 0, GroupID INTEGER DEFAULT "
            "NULL, Sort INTEGER NOT NULL DEFAULT 0, Timezone VARCHAR(35) NOT NULL DEFAULT 'GMT', Pulse1Settings TEXT "
            "NOT NULL DEFAULT '{}', Pulse2Settings TEXT NOT NULL DEFAULT '{}', Pulse3Settings TEXT NOT NULL DEFAULT "
            "'{}', Pulse1SubtractCount INTEGER NOT NULL DEFAULT 0, Pulse2SubtractCount INTEGER NOT NULL DEFAULT 0, "
            "Pulse3SubtractCount INTEGER NOT NULL DEFAULT 0, NeedsDailyClockSet INTEGER NOT NULL DEFAULT 0, "
            "LastClockSetDate DATE, ReadsToPull INTEGER NOT NULL DEFAULT 1000, ChartSettings TEXT NOT NULL DEFAULT "
            "'{}');") +
        "CREATE TABLE MeterGroup (ID INTEGER PRIMARY KEY AUTOINCREMENT, GroupName TEXT NOT NULL DEFAULT '', Sort "
        "INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX Meter_GroupID_IDX ON Meter(GroupID);" +
        Sql(kMeterData45, ", ") + QString::fromLatin1(kColumns275) +
        QStringLiteral(", ComputerDate TIMESTAMP, Sequence INTEGER, GroupMonth INTEGER, DiffKilowattHour REAL NOT NULL "
                       "DEFAULT 0, DiffForwardKilowattHour REAL NOT NULL DEFAULT 0, DiffReverseKilowattHour REAL NOT "
                       "NULL DEFAULT 0, DiffNetKilowattHour REAL NOT NULL DEFAULT 0, DiffsCalculated INTEGER NOT NULL "
                       "DEFAULT 0);"
                       "CREATE INDEX INDEXDate ON MeterData (Date);"
                       "CREATE INDEX meterdata_computerdate_idx ON meterdata(computerdate);"
                       "CREATE INDEX meterdata_meterid_idx ON meterdata(meterid);"
                       "CREATE INDEX meterdata_date_ridx ON meterdata(date DESC);"
                       "CREATE INDEX meterdata_meterid_date_idx ON meterdata(meterid, date);"
                       "CREATE INDEX meterdata_meterid_date_desc_idx ON meterdata(meterid, date DESC);"
                       "CREATE INDEX meterdata_groupmonth_idx ON meterdata(groupmonth);"
                       "CREATE INDEX meterdata_diffscalculated_idx ON MeterData(DiffsCalculated);") +
        Sql(kSmtpReport328, ";") +
        Sql(kSmtpSettings, ", ToAddress VARCHAR, ConnectionType INTEGER, AllowLumoMail BOOLEAN NOT NULL DEFAULT 0, "
                           "RemainingLumoMail INTEGER NOT NULL DEFAULT 50, LastLumoMailSent DATE DEFAULT NULL);") +
        Sql(kSmtpLog301, ";") +
        "CREATE TABLE Reports (ID INTEGER PRIMARY KEY, Name VARCHAR(64) NOT NULL, SelectedColumns TEXT NOT NULL, "
        "RecordCount INTEGER NOT NULL DEFAULT 1000, Meters TEXT NOT NULL, Schedule TEXT NOT NULL DEFAULT '!0 * * * *', "
        "Action INTEGER NOT NULL, Destination TEXT NOT NULL, OutputFormat INTEGER NOT NULL DEFAULT 0, Enabled BOOL NOT "
        "NULL DEFAULT 1);"
        "CREATE TABLE DataTriggers (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, MatchAllCriteria INTEGER "
        "NOT NULL, Enabled INTEGER NOT NULL, Period INTEGER NOT NULL, ActionType INTEGER NOT NULL DEFAULT 0, "
        "ActionParameters TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE DataTriggerMeters (TriggerID INTEGER NOT NULL, MeterID INTEGER NOT NULL);"
        "CREATE TABLE DataTriggerCriteria (ID INTEGER PRIMARY KEY AUTOINCREMENT, TriggerID INTEGER NOT NULL, Key TEXT "
        "NOT NULL, Operator INTEGER NOT NULL, Value REAL NOT NULL);"
        "CREATE TABLE DataTriggerActions (ID INTEGER NOT NULL PRIMARY KEY, TriggerID INTEGER NOT NULL, Type INTEGER NOT "
        "NULL, Parameters TEXT NOT NULL DEFAULT '{}');"
        "CREATE TABLE Variables (Name TEXT PRIMARY KEY, Value TEXT);" +
        Version("1.7.1.2"));
    // Readings 10 and 12 are the first of their meters and yet have differences, 4.5 and 2, so a
    // test can see which of them an upgrade resets. Reading 11 agrees with the totals: 1004 less
    // 1000 is 4. Reading 13 belongs to meter 77, which does not exist, and is marked as not
    // calculated.
    raw.Exec(QStringLiteral(
        "INSERT INTO Meter (Id, Name, Number, Model, Type, ChartSettings) VALUES (1, 'Local', 2001, 4, 1, "
        "'{\"graph0\":1}'), (2, 'Remote', 2002, 4, 3, '{}');"
        "INSERT INTO MeterData (Id, MeterId, MeterNumber, Date, ComputerDate, KilowattHour, GroupMonth, "
        "DiffKilowattHour, DiffForwardKilowattHour, DiffsCalculated, Pulse1Count) VALUES "
        "(10, 1, 2001, '2019-01-01 00:05:00', '2019-01-01 00:05:00', 1000, 201901, 4.5, 4.5, 1, 3),"
        "(11, 1, 2001, '2019-01-01 00:10:00', '2019-01-01 00:10:00', 1004, 201901, 4, 4, 1, 4),"
        "(12, 2, 2002, '2019-01-01 00:05:00', '2019-01-01 00:05:00', 50, 201901, 2, 2, 1, 0),"
        "(13, 77, 2077, '2019-01-02 00:00:00', '2019-01-02 00:00:00', 9, 201901, 1, 1, 0, 0);"));
}

}  // namespace lumo::test
