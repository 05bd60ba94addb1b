// The upgrade steps that add columns, tables and indexes, and the ones that rewrite stored
// reading times. The conversions of stored rows are in MigrationConversions.cpp.
#include "storage/migrations/MigrationSteps.h"

#include "storage/LumoDatabase.h"

namespace lumo::storage {

namespace {

// Pairs a version text with a pointer to the member that runs for it. The method name is passed
// separately because it can't always be derived from the version, as with CreateVariablesTable at
// 1.5.2. The macro is undefined again after the table.
#define LUMO_STEP(version, name) {version, &MigrationSteps::name}

const MigrationSteps::Entry kSteps[] = {
    LUMO_STEP("0.0.0.275", UpdateDatabaseForVersion0_0_0_275),
    LUMO_STEP("0.0.0.277", UpdateDatabaseForVersion0_0_0_277),
    LUMO_STEP("0.0.0.281", UpdateDatabaseForVersion0_0_0_281),
    LUMO_STEP("0.0.0.284", UpdateDatabaseForVersion0_0_0_284),
    LUMO_STEP("0.0.0.301", UpdateDatabaseForVersion0_0_0_301),
    LUMO_STEP("0.0.0.309", UpdateDatabaseForVersion0_0_0_309),
    LUMO_STEP("0.0.0.328", UpdateDatabaseForVersion0_0_0_328),
    LUMO_STEP("0.0.0.334", UpdateDatabaseForVersion0_0_0_334),
    LUMO_STEP("0.0.0.336", UpdateDatabaseForVersion0_0_0_336),
    LUMO_STEP("0.0.0.337", UpdateDatabaseForVersion0_0_0_337),
    LUMO_STEP("0.0.0.345", UpdateDatabaseForVersion0_0_0_345),
    LUMO_STEP("0.0.0.349", UpdateDatabaseForVersion0_0_0_349),
    LUMO_STEP("0.0.0.378", UpdateDatabaseForVersion0_0_0_378),
    LUMO_STEP("0.0.0.379", UpdateDatabaseForVersion0_0_0_379),
    LUMO_STEP("0.0.0.446", UpdateDatabaseForVersion0_0_0_446),
    LUMO_STEP("0.0.0.447", UpdateDatabaseForVersion0_0_0_447),
    LUMO_STEP("0.0.0.506", UpdateDatabaseForVersion0_0_0_506),
    LUMO_STEP("1.0.1.6", UpdateDatabaseForVersion1_0_1_6),
    LUMO_STEP("1.0.1.12", UpdateDatabaseForVersion1_0_1_12),
    LUMO_STEP("1.1.1.2", UpdateDatabaseForVersion1_1_1_2),
    LUMO_STEP("1.1.1.5", UpdateDatabaseForVersion1_1_1_5),
    LUMO_STEP("1.3.0.0", UpdateDatabaseForVersion1_3_0_0),
    LUMO_STEP("1.3.0.1", UpdateDatabaseForVersion1_3_0_1),
    LUMO_STEP("1.3.0.3", UpdateDatabaseForVersion1_3_0_3),
    LUMO_STEP("1.4.0.0", UpdateDatabaseForVersion1_4_0_0),
    LUMO_STEP("1.4.0.3", UpdateDatabaseForVersion1_4_0_3),
    LUMO_STEP("1.4.0.4", UpdateDatabaseForVersion1_4_0_4),
    LUMO_STEP("1.4.0.9", UpdateDatabaseForVersion1_4_0_9),
    LUMO_STEP("1.4.0.10", UpdateDatabaseForVersion1_4_0_10),
    LUMO_STEP("1.4.2", UpdateDatabaseForVersion1_4_2),
    LUMO_STEP("1.4.3", UpdateDatabaseForVersion1_4_3),
    LUMO_STEP("1.4.3.2", UpdateDatabaseForVersion1_4_3_2),
    LUMO_STEP("1.4.4.1", UpdateDatabaseForVersion1_4_4_1),
    LUMO_STEP("1.5.2", CreateVariablesTable),
    LUMO_STEP("1.6.1", UpdateDatabaseForVersion1_6_1),
    LUMO_STEP("1.6.3", UpdateDatabaseForVersion1_6_3),
    LUMO_STEP("1.7.1", UpdateDatabaseForVersion1_7_1),
    LUMO_STEP("1.7.1.3", UpdateDatabaseForVersion1_7_1_3),
    LUMO_STEP("1.7.1.9", VerifyComparisonChartColumns),
    LUMO_STEP("1.8.0", UpdateDatabaseForVersion1_8_0),
    LUMO_STEP("1.8.3.7", UpdateDatabaseForVersion1_8_3_7),
    LUMO_STEP("1.8.4.0", UpdateDatabaseForVersion1_8_4_0),
    LUMO_STEP("1.9.0.4", UpdateDatabaseForVersion1_9_0_4),
    LUMO_STEP("1.9.0.5", UpdateDatabaseForVersion1_9_0_5),
    LUMO_STEP("1.9.0.7", UpdateDatabaseForVersion1_9_0_7),
    LUMO_STEP("1.9.0.8", UpdateDatabaseForVersion1_9_0_8),
    LUMO_STEP("1.9.0.15", UpdateDatabaseForVersion1_9_0_15),
    LUMO_STEP("2.0.2.1", UpdateDatabaseForVersion2_0_2_1),
    LUMO_STEP("2.0.2.2", UpdateDatabaseForVersion2_0_2_2),
    LUMO_STEP("2.0.2.3", VerifyPulseCountComparisonChartColumns),
    LUMO_STEP("2.0.2.13", UpdateDatabaseForVersion2_0_2_13),
    LUMO_STEP("2.0.2.14", UpdateDatabaseForVersion2_0_2_14),
    LUMO_STEP("2.0.2.15", UpdateDatabaseForVersion2_0_2_15),
    LUMO_STEP("2.0.2.21", UpdateDatabaseForVersion2_0_2_21),
    LUMO_STEP("2.0.2.27", UpdateDatabaseForVersion2_0_2_27),
    LUMO_STEP("2.0.2.30", UpdateDatabaseForVersion2_0_2_30),
    LUMO_STEP("2.1.0.2", UpdateDatabaseForVersion2_1_0_2),
    LUMO_STEP("2.1.0.3", UpdateDatabaseForVersion2_1_0_3),
    LUMO_STEP(MigrationSteps::kReadingsRewrittenAt, AddReadingInstants),
};
// A row lost or doubled in an edit stops the build here. The number has to be changed together
// with the table.
static_assert(std::size(kSteps) == 59);

#undef LUMO_STEP

// MeterData in the layout of 0.0.0.281: the columns of 0.0.0.275 with TotalReactivePower after
// ReactivePowerL3 and AutoResetMaxDemand as an integer.
const QString kMeterData281 = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS MeterData(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, MeterNumber INTEGER, "
    "MeterModel INTEGER, Cos1 DOUBLE, Cos1Sign VARCHAR, Cos2 DOUBLE, Cos2Sign VARCHAR, Cos3 DOUBLE, Cos3Sign VARCHAR, "
    "Current1 DOUBLE, Current2 DOUBLE, Current3 DOUBLE, Date TIMESTAMP, Firmware VARCHAR, FiveACTRatio INTEGER, "
    "KilowattHour DOUBLE, KilowattHourT1 DOUBLE, KilowattHourT2 DOUBLE, KilowattHourT3 DOUBLE, KilowattHourT4 DOUBLE, "
    "MaxDemand DOUBLE, MaxDemandPeriod INTEGER, Power1 INTEGER, Power2 INTEGER, Power3 INTEGER, Power4 INTEGER, "
    "Pulse1Count DOUBLE, Pulse1Ratio INTEGER, Pulse2Count DOUBLE, Pulse2Ratio INTEGER, Pulse3Count DOUBLE, "
    "Pulse3Ratio INTEGER, Pulse4Count DOUBLE, Pulse4Ratio INTEGER, ReverseKilowattHour DOUBLE, "
    "ReverseKilowattHourT1 DOUBLE, ReverseKilowattHourT2 DOUBLE, ReverseKilowattHourT3 DOUBLE, "
    "ReverseKilowattHourT4 DOUBLE, Voltage1 DOUBLE, Voltage2 DOUBLE, Voltage3 DOUBLE, Checksum VARCHAR, "
    "ChecksumCalculated VARCHAR, ReactiveKilowattHour DOUBLE, KilowattHourL1 DOUBLE, KilowattHourL2 DOUBLE, "
    "KilowattHourL3 DOUBLE, ReverseKilowattHourL1 DOUBLE, ReverseKilowattHourL2 DOUBLE, ReverseKilowattHourL3 DOUBLE, "
    "ResettableKilowattHour DOUBLE, ResettableReverseKilowattHour DOUBLE, ReactivePowerL1 DOUBLE, ReactivePowerL2 "
    "DOUBLE, ReactivePowerL3 DOUBLE, TotalReactivePower DOUBLE, Frequency DOUBLE, PulseInput1Hi BOOLEAN, "
    "PulseInput2Hi BOOLEAN, PulseInput3Hi BOOLEAN, CurrentDirectionL1Forward BOOLEAN, CurrentDirectionL2Forward "
    "BOOLEAN, CurrentDirectionL3Forward BOOLEAN, Output1On BOOLEAN, Output2On BOOLEAN, DecimalPlaces INTEGER, "
    "AutoResetMaxDemand INTEGER, CFRatio INTEGER)");

// The statement that adds a MeterData column of the layout of 0.0.0.275.
MigrationSteps::Column MeterDataColumn(const char* name, const char* type)
{
    // The name and type go into the SQL unquoted, so both must be plain words. ("Frequency",
    // "DOUBLE") gives "ALTER TABLE MeterData ADD COLUMN Frequency DOUBLE". There is no default, so
    // readings already stored hold NULL in the new column.
    const QString column = QString::fromLatin1(name);
    return {QStringLiteral("MeterData"), column,
            QStringLiteral("ALTER TABLE MeterData ADD COLUMN ") + column + QLatin1Char(' ') + QString::fromLatin1(type)};
}

// Takes the whole statement because defaults and NOT NULL differ from column to column. Table and
// name serve only the check for an existing column, and the statement is what runs, so the three
// must agree. With a misspelt name the check would miss the column, and adding it a second time
// would fail as a duplicate.
MigrationSteps::Column Added(const char* table, const char* name, const char* statement)
{
    return {QString::fromLatin1(table), QString::fromLatin1(name), QString::fromLatin1(statement)};
}

}  // namespace

std::span<const MigrationSteps::Entry> MigrationSteps::Table()
{
    // The span points into the array at namespace scope, so it stays valid for the whole run of
    // the program.
    return kSteps;
}

// The environment comes in by value and is moved on. Whatever its callbacks capture has to live as
// long as this object may call them.
MigrationSteps::MigrationSteps(LumoDatabase& database, MigrationEnvironment environment)
    : mDatabase(database), mEnvironment(std::move(environment))
{
}

// --- helpers ---

bool MigrationSteps::Run(const QString& sql)
{
    return Run(sql, {});
}

// Values are bound to the question marks in the statement, so they need no quoting. Table names,
// column names and column defaults can't be bound in SQLite, which is why the steps below put
// those into the text.
bool MigrationSteps::Run(const QString& sql, const QVariantList& values)
{
    // The execute logs a failure itself (and reports a full disk).
    mDatabase.SQLExecute(sql, values);
    // Success is read from the error state of the database object, so it has to be asked for
    // directly after the statement, before another one runs.
    return !mDatabase.Error();
}

bool MigrationSteps::TableExists(const QString& table)
{
    return mDatabase.HasTable(table);
}

bool MigrationSteps::ColumnExists(const QString& table, const QString& column)
{
    // The database method takes the column first and the table second, the reverse of this one.
    // Both are strings, so the compiler would not notice a swap.
    return mDatabase.HasColumnInTable(column, table);
}

// Lets a step meet a column that is already there, from an earlier step or a table created in a
// later layout. Only the name is compared. A column present with another type or default is left
// as it is and counts as success.
bool MigrationSteps::AddColumn(const Column& column)
{
    // A missing table is not "already there": the statement then fails and so does the step.
    if (ColumnExists(column.table, column.name))
        return true;
    return Run(column.statement);
}

bool MigrationSteps::AddColumns(std::initializer_list<Column> columns)
{
    // Columns are added in the order given, which is also their order in the table, since SQLite
    // appends them. The first failure ends the loop, and columns added before it are left to the
    // rollback of the upgrade.
    for (const Column& column : columns)
        if (!AddColumn(column))
            return false;
    return true;
}

// The name is checked, not the columns: an index of that name over other columns counts as
// present. The name passed must be the one inside the statement. SQLite keeps index names unique
// across the database, not per table.
bool MigrationSteps::CreateIndex(const QString& name, const QString& statement)
{
    if (mDatabase.DoesIndexExist(name))
        return true;
    return Run(statement);
}

// Updating an indexed column changes each index over it for each row, which is what dropping them
// first avoids. If a statement fails, the method returns without making the indexes again; the
// rollback of the upgrade's transaction brings them back. The statements run in order and
// unconditionally.
bool MigrationSteps::WithoutMeterDataIndexes(const QStringList& statements)
{
    // The rewrite of every reading runs with the table's indexes taken away, and the indexes are
    // made again once afterwards.
    const std::optional<QStringList> indexes = mDatabase.DropIndexesForTable(QStringLiteral("MeterData"));
    // No value means that the drop failed. An empty list is a different case, a table that had no
    // indexes, and the work goes on.
    if (!indexes)
        return false;
    for (const QString& statement : statements)
        if (!Run(statement))
            return false;
    return mDatabase.CreateReplacementIndexes(indexes);
}

QString MigrationSteps::ContactAddress() const
{
    // Calling an empty std::function throws, so an unset callback is tested first and gives a null
    // string, as for a user without an address.
    return mEnvironment.contactAddress ? mEnvironment.contactAddress() : QString();
}

// --- 0.0.0.275 to 0.0.0.506 ---

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_275()
{
    // An existing MeterData must be widened here, because CREATE TABLE IF NOT EXISTS further down
    // leaves an existing table untouched. Without the table, AddColumns would fail, so it is
    // skipped and the CREATE supplies the full layout.
    if (TableExists(QStringLiteral("MeterData")) &&
        !AddColumns({MeterDataColumn("ReactiveKilowattHour", "DOUBLE"), MeterDataColumn("KilowattHourL1", "DOUBLE"),
                     MeterDataColumn("KilowattHourL2", "DOUBLE"), MeterDataColumn("KilowattHourL3", "DOUBLE"),
                     MeterDataColumn("ReverseKilowattHourL1", "DOUBLE"),
                     MeterDataColumn("ReverseKilowattHourL2", "DOUBLE"),
                     MeterDataColumn("ReverseKilowattHourL3", "DOUBLE"),
                     MeterDataColumn("ResettableKilowattHour", "DOUBLE"),
                     MeterDataColumn("ResettableReverseKilowattHour", "DOUBLE"),
                     MeterDataColumn("ReactivePowerL1", "DOUBLE"), MeterDataColumn("ReactivePowerL2", "DOUBLE"),
                     MeterDataColumn("ReactivePowerL3", "DOUBLE"), MeterDataColumn("Frequency", "DOUBLE"),
                     MeterDataColumn("PulseInput1Hi", "BOOLEAN"), MeterDataColumn("PulseInput2Hi", "BOOLEAN"),
                     MeterDataColumn("PulseInput3Hi", "BOOLEAN"),
                     MeterDataColumn("CurrentDirectionL1Forward", "BOOLEAN"),
                     MeterDataColumn("CurrentDirectionL2Forward", "BOOLEAN"),
                     MeterDataColumn("CurrentDirectionL3Forward", "BOOLEAN"), MeterDataColumn("Output1On", "BOOLEAN"),
                     MeterDataColumn("Output2On", "BOOLEAN"), MeterDataColumn("DecimalPlaces", "INTEGER"),
                     MeterDataColumn("AutoResetMaxDemand", "BOOLEAN"), MeterDataColumn("CFRatio", "INTEGER")}))
        return false;
    QString meterData = kMeterData281;
    // The layout of 0.0.0.275 has TotalReactivePower not yet and AutoResetMaxDemand as a boolean.
    meterData.replace(QStringLiteral("TotalReactivePower DOUBLE, "), QString());
    meterData.replace(QStringLiteral("AutoResetMaxDemand INTEGER"), QStringLiteral("AutoResetMaxDemand BOOLEAN"));
    const QString statements[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Meter (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR, Number "
                       "INTEGER, Model INTEGER, TimerInterval INTEGER, Password INTEGER, ResetMaxDemandOnThisHour "
                       "INTEGER, SerialPortPath VARCHAR, RemoteAddress VARCHAR, RemotePort INTEGER, WattVisionHouseID "
                       "VARCHAR, WattVisionSecretKey VARCHAR)"),
        meterData,
        QStringLiteral("CREATE TABLE IF NOT EXISTS SMTPReport(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId INTEGER, "
                       "FromAddress VARCHAR, ToAddress VARCHAR, OnDay INTEGER, Message VARCHAR)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS SMTPSettings(Id INTEGER PRIMARY KEY AUTOINCREMENT, Server VARCHAR, "
                       "Username VARCHAR, Password VARCHAR, Port INTEGER, FromAddress VARCHAR)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS SMTPLog(Id INTEGER PRIMARY KEY AUTOINCREMENT, Server VARCHAR, "
                       "Username VARCHAR, Password VARCHAR, Port INTEGER, FromAddress VARCHAR)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS DatabaseVersion(Id INTEGER PRIMARY KEY AUTOINCREMENT, Version "
                       "VARCHAR)"),
    };
    for (const QString& statement : statements)
        if (!Run(statement))
            return false;
    return true;
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_277()
{
    return AddColumn(MeterDataColumn("TotalReactivePower", "DOUBLE"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_281()
{
    // A new column order: the rows move into a table made anew, every value into the column of
    // the same name, the Id included. A column that the new layout lacks is carried along at
    // its end rather than lost.
    if (!Run(QStringLiteral("ALTER TABLE MeterData RENAME TO MeterData_Old")) || !Run(kMeterData281))
        return false;
    RecordSetPtr oldColumns = mDatabase.SQLSelect(QStringLiteral("PRAGMA table_info('MeterData_Old');"));
    if (!oldColumns || oldColumns->RecordCount() == 0)
        return false;
    // Read once before the loop. Columns appended inside the loop need not be added to this list,
    // because a table can't hold the same column name twice.
    const QStringList newColumns = mDatabase.AllColumns(QStringLiteral("MeterData"));
    QStringList copied;
    for (oldColumns->MoveFirst(); !oldColumns->AtEOF(); oldColumns->MoveNext()) {
        const QString name = oldColumns->StringValue(QStringLiteral("name"));
        // SQLite ignores the case of column names. A case-sensitive comparison would take
        // "frequency" for a missing column and then fail to add it beside "Frequency".
        if (!newColumns.contains(name, Qt::CaseInsensitive) &&
            !Run(QStringLiteral("ALTER TABLE MeterData ADD COLUMN ") + LumoDatabase::QuoteIdentifier(name) +
                 QLatin1Char(' ') + oldColumns->StringValue(QStringLiteral("type"))))
            return false;
        // These names come from the database, not from this code, so they are quoted in case one
        // holds a space or is an SQL keyword.
        copied << LumoDatabase::QuoteIdentifier(name);
    }
    // The same list names the target and the source columns, so values are paired by name even
    // though the two tables order them differently. Columns new in this layout are not in the list
    // and stay NULL.
    const QString list = copied.join(QStringLiteral(", "));
    // The old table is dropped only after the copy has succeeded. Its indexes go with it, and none
    // are made here; the first index these steps create is the one at 0.0.0.345. Inserting the Ids
    // as they were also moves the AUTOINCREMENT counter on, so later readings get higher Ids.
    return Run(QStringLiteral("INSERT INTO MeterData (") + list + QStringLiteral(") SELECT ") + list +
               QStringLiteral(" FROM MeterData_Old")) &&
           Run(QStringLiteral("DROP TABLE MeterData_Old"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_284()
{
    return AddColumn(MeterDataColumn("ComputerDate", "TIMESTAMP"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_301()
{
    // The first SMTPLog had the columns of the settings by mistake; a log already in its real
    // form keeps its rows.
    if (ColumnExists(QStringLiteral("SMTPLog"), QStringLiteral("DateAdded")))
        return true;
    return Run(QStringLiteral("DROP TABLE IF EXISTS SMTPLog")) &&
           Run(QStringLiteral("CREATE TABLE IF NOT EXISTS SMTPLog(Id INTEGER PRIMARY KEY AUTOINCREMENT, MeterId "
                              "INTEGER, Message VARCHAR, DateAdded TIMESTAMP)"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_309()
{
    return AddColumn(Added("SMTPSettings", "ToAddress", "ALTER TABLE SMTPSettings ADD COLUMN ToAddress VARCHAR"));
}

// OnDate marks the later layout, where the first one has OnDay. The call to CreateSMTPTables
// follows in both cases, after the drop, so that a table of the old layout is out of its way.
bool MigrationSteps::UpdateDatabaseForVersion0_0_0_328()
{
    // The reports of the first layout (a day of the month) cannot be read by the later one and
    // are replaced; a table that already has the later layout keeps its reports.
    if (!ColumnExists(QStringLiteral("SMTPReport"), QStringLiteral("OnDate")) &&
        !Run(QStringLiteral("DROP TABLE IF EXISTS SMTPReport")))
        return false;
    return mDatabase.CreateSMTPTables();
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_334()
{
    // The text columns have no default, so reports already stored hold NULL in them. Any of the
    // three that the table already has is passed over.
    return AddColumns({Added("SMTPReport", "ToName", "ALTER TABLE SMTPReport ADD COLUMN ToName VARCHAR"),
                       Added("SMTPReport", "Subject", "ALTER TABLE SMTPReport ADD COLUMN Subject VARCHAR"),
                       Added("SMTPReport", "Signature", "ALTER TABLE SMTPReport ADD COLUMN Signature VARCHAR")});
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_336()
{
    return AddColumn(Added("SMTPReport", "Title", "ALTER TABLE SMTPReport ADD COLUMN Title VARCHAR"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_337()
{
    // Removes reports whose meter is gone. A report with a NULL MeterId goes as well, because NULL
    // equals no Id and the inner query finds nothing. With an empty Meter table all reports are
    // deleted.
    return Run(QStringLiteral("DELETE FROM SMTPReport WHERE NOT EXISTS (SELECT 1 FROM Meter WHERE Meter.Id = "
                              "SMTPReport.MeterId)"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_345()
{
    return CreateIndex(QStringLiteral("INDEXDate"), QStringLiteral("CREATE INDEX INDEXDate ON MeterData (Date)"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_349()
{
    return AddColumn(Added("Meter", "ApiKey", "ALTER TABLE Meter ADD COLUMN ApiKey VARCHAR"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_378()
{
    // All four are plain integers without a default, so for stored reports they are NULL, not 0,
    // until a value is written.
    return AddColumns(
        {Added("SMTPReport", "IncludeSixMonthData", "ALTER TABLE SMTPReport ADD COLUMN IncludeSixMonthData INTEGER"),
         Added("SMTPReport", "IncludeLatestMeterData",
               "ALTER TABLE SMTPReport ADD COLUMN IncludeLatestMeterData INTEGER"),
         Added("SMTPReport", "IncludeLatestMeterDataPartial",
               "ALTER TABLE SMTPReport ADD COLUMN IncludeLatestMeterDataPartial INTEGER"),
         Added("SMTPReport", "AttachAllMeterDataCSV", "ALTER TABLE SMTPReport ADD COLUMN AttachAllMeterDataCSV INTEGER")});
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_379()
{
    return AddColumn(
        Added("SMTPSettings", "ConnectionType", "ALTER TABLE SMTPSettings ADD COLUMN ConnectionType INTEGER"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_446()
{
    return AddColumn(MeterDataColumn("Sequence", "INTEGER"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_447()
{
    return AddColumn(Added("Meter", "WattVisionApiID", "ALTER TABLE Meter ADD COLUMN WattVisionApiID VARCHAR"));
}

bool MigrationSteps::UpdateDatabaseForVersion0_0_0_506()
{
    return AddColumn(Added("Meter", "MinReadInterval", "ALTER TABLE Meter ADD COLUMN MinReadInterval INTEGER"));
}

// --- 1.0.1.6 to 1.4.0.10 ---

bool MigrationSteps::UpdateDatabaseForVersion1_0_1_6()
{
    // The upgrade switches the journal to WAL before its transaction begins (the mode cannot
    // change inside one); here the statement finds it in place.
    return Run(QStringLiteral("PRAGMA journal_mode=WAL;"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_0_1_12()
{
    // Reports that a later step can read (one report over a list of meters, or one per meter
    // number) stay; anything else is replaced by the current table.
    const QString reports = QStringLiteral("Reports");
    // Either column is enough to keep the reports. On that path only the table named Triggers is
    // dropped and CreateReportingTables is not called. A missing Reports table, or one with
    // neither column, goes on to it.
    if (TableExists(reports) &&
        (ColumnExists(reports, QStringLiteral("Meters")) || ColumnExists(reports, QStringLiteral("MeterNumber"))))
        return Run(QStringLiteral("DROP TABLE IF EXISTS Triggers"));
    return mDatabase.CreateReportingTables();
}

// SQLite accepts a NOT NULL column on an existing table only with a default other than NULL, and
// the rows already there take that default. A stored settings row thus comes out with
// AllowLumoMail 0, RemainingLumoMail 50 and LastLumoMailSent NULL. The same rule explains the
// defaults on the NOT NULL columns in later steps.
bool MigrationSteps::UpdateDatabaseForVersion1_1_1_2()
{
    // Booleans are written as 1 and 0: this engine would store the words TRUE and FALSE as text.
    return AddColumns(
        {Added("Meter", "NimboServer", "ALTER TABLE Meter ADD COLUMN NimboServer VARCHAR"),
         Added("SMTPSettings", "AllowLumoMail", "ALTER TABLE SMTPSettings ADD COLUMN AllowLumoMail BOOLEAN NOT NULL "
                                                "DEFAULT 0"),
         {QStringLiteral("SMTPSettings"), QStringLiteral("RemainingLumoMail"),
          QStringLiteral("ALTER TABLE SMTPSettings ADD COLUMN RemainingLumoMail INTEGER NOT NULL DEFAULT ") +
              QString::number(50)},
         Added("SMTPSettings", "LastLumoMailSent",
               "ALTER TABLE SMTPSettings ADD COLUMN LastLumoMailSent DATE DEFAULT NULL")});
}

bool MigrationSteps::UpdateDatabaseForVersion1_1_1_5()
{
    // The default of 1 turns the flag on for meters that are already stored.
    return AddColumn(Added("Meter", "IsChecksumEnabled",
                           "ALTER TABLE Meter ADD COLUMN IsChecksumEnabled BOOLEAN NOT NULL DEFAULT 1"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_3_0_0()
{
    return mDatabase.CreateDataTriggerTables();
}

bool MigrationSteps::UpdateDatabaseForVersion1_3_0_1()
{
    // The lower-case names reach MeterData and its columns all the same, as SQLite ignores case in
    // them. The second index is tried only when the first is in place.
    return CreateIndex(QStringLiteral("meterdata_computerdate_idx"),
                       QStringLiteral("CREATE INDEX meterdata_computerdate_idx ON meterdata(computerdate);")) &&
           CreateIndex(QStringLiteral("meterdata_meterid_idx"),
                       QStringLiteral("CREATE INDEX meterdata_meterid_idx ON meterdata(meterid);"));
}

// With 'utc', datetime reads the text as local time of this computer and returns UTC without
// fractions of a second. On a computer two hours ahead, 14:00:00 becomes 12:00:00. For text it
// can't read it returns NULL, and COALESCE then keeps the old value. This step must run once per
// database: a second run would shift the times again by the same offset.
bool MigrationSteps::UpdateDatabaseForVersion1_3_0_3()
{
    // Local times of the computer become UTC. A text that is no date-time is kept as it stands
    // rather than lost.
    return WithoutMeterDataIndexes({QStringLiteral(
        "UPDATE MeterData SET Date = COALESCE(datetime(Date,'utc'), Date), ComputerDate = "
        "COALESCE(datetime(ComputerDate,'utc'), ComputerDate);")});
}

bool MigrationSteps::UpdateDatabaseForVersion1_4_0_0()
{
    // Meters already stored get type 0. The groups are added only once the column is there.
    return AddColumn(Added("Meter", "Type", "ALTER TABLE Meter ADD COLUMN Type INTEGER NOT NULL DEFAULT 0;")) &&
           mDatabase.AddMeterGroups();
}

bool MigrationSteps::UpdateDatabaseForVersion1_4_0_3()
{
    return CreateIndex(QStringLiteral("meterdata_date_ridx"),
                       QStringLiteral("CREATE INDEX meterdata_date_ridx ON meterdata(date DESC);"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_4_0_4()
{
    // Does by hand what WithoutMeterDataIndexes does, because that method runs plain statements
    // and the Timezone column has to be looked for before it is added. As there, a failure on the
    // way returns without the indexes and relies on the rollback.
    const std::optional<QStringList> indexes = mDatabase.DropIndexesForTable(QStringLiteral("MeterData"));
    if (!indexes)
        return false;
    if (!AddColumn(Added("Meter", "Timezone",
                         "ALTER TABLE Meter ADD COLUMN Timezone VARCHAR(35) NOT NULL DEFAULT 'GMT';")) ||
        !Run(QStringLiteral("UPDATE MeterData SET Date = Date || ' +00:00', ComputerDate = ComputerDate || ' +00:00';")))
        return false;
    return mDatabase.CreateReplacementIndexes(indexes);
}

bool MigrationSteps::UpdateDatabaseForVersion1_4_0_9()
{
    // Only this exact spelling is matched, since SQLite compares text case-sensitively by default.
    // Other time zones are not touched.
    return Run(QStringLiteral("UPDATE meter SET timezone = 'GMT' WHERE timezone='Europe/Guernsey';"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_4_0_10()
{
    return WithoutMeterDataIndexes({QStringLiteral(
        "UPDATE meterdata SET date = COALESCE(DATETIME(date), date), computerdate = COALESCE(DATETIME(computerdate), "
        "computerdate);")});
}

// --- 1.4.2 to 1.6.3 ---

bool MigrationSteps::UpdateDatabaseForVersion1_4_2()
{
    // Builds the column for one pulse input: 2 gives Pulse2Settings, with default settings made
    // for the name "Pulse 2". The settings text stands between single quotes in the SQL, so a
    // single quote inside it would end the literal early and break the statement.
    auto settings = [](int input) {
        const QString column = QStringLiteral("Pulse%1Settings").arg(input);
        return Column{QStringLiteral("Meter"), column,
                      QStringLiteral("ALTER TABLE Meter ADD COLUMN ") + column + QStringLiteral(" TEXT NOT NULL DEFAULT '") +
                          LumoDatabase::DefaultPulseSettingsText(QStringLiteral("Pulse %1").arg(input)) +
                          QStringLiteral("';")};
    };
    return AddColumns({settings(1), settings(2), settings(3),
                       Added("Meter", "Pulse1SubtractCount",
                             "ALTER TABLE Meter ADD COLUMN Pulse1SubtractCount INTEGER NOT NULL DEFAULT 0;"),
                       Added("Meter", "Pulse2SubtractCount",
                             "ALTER TABLE Meter ADD COLUMN Pulse2SubtractCount INTEGER NOT NULL DEFAULT 0;"),
                       Added("Meter", "Pulse3SubtractCount",
                             "ALTER TABLE Meter ADD COLUMN Pulse3SubtractCount INTEGER NOT NULL DEFAULT 0;")});
}

bool MigrationSteps::UpdateDatabaseForVersion1_4_3_2()
{
    // With the meter first and the date second, the readings of one meter can be found and read in
    // date order without a separate sort. The two indexes differ only in the direction of the
    // date.
    return CreateIndex(QStringLiteral("meterdata_meterid_date_idx"),
                       QStringLiteral("CREATE INDEX \"meterdata_meterid_date_idx\" ON \"meterdata\"(\"meterid\", "
                                      "\"date\");")) &&
           CreateIndex(QStringLiteral("meterdata_meterid_date_desc_idx"),
                       QStringLiteral("CREATE INDEX \"meterdata_meterid_date_desc_idx\" ON \"meterdata\"(\"meterid\", "
                                      "\"date\" DESC);"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_4_4_1()
{
    // Stored meters start with 0 for NeedsDailyClockSet. LastClockSetDate has no default and
    // allows NULL, which stands for a clock that has not been set yet.
    return AddColumns({Added("Meter", "NeedsDailyClockSet",
                             "ALTER TABLE Meter ADD COLUMN NeedsDailyClockSet INTEGER NOT NULL DEFAULT 0;"),
                       Added("Meter", "LastClockSetDate", "ALTER TABLE Meter ADD COLUMN LastClockSetDate DATE;")});
}

bool MigrationSteps::CreateVariablesTable()
{
    // A table that is already there is left as it is, with its rows. The call below goes to the
    // database's method of the same name, not back into this one.
    if (TableExists(QStringLiteral("Variables")))
        return true;
    return mDatabase.CreateVariablesTable();
}

bool MigrationSteps::UpdateDatabaseForVersion1_6_1()
{
    // Meters of type 5 become type 6, and their previous nimboserver value is overwritten with the
    // legacy server. Since no meter of type 5 is left afterwards, a repeated run changes nothing.
    return Run(QStringLiteral("UPDATE meter SET nimboserver = ?, type = 6 WHERE type = 5;"), {LegacyCloudServer()});
}

bool MigrationSteps::UpdateDatabaseForVersion1_6_3()
{
    // The choice of every meter is made once, when the column arrives; a column that is there
    // already holds the user's choices.
    if (ColumnExists(QStringLiteral("Meter"), QStringLiteral("ReadsToPull")))
        return true;
    // All meters first get 1000 through the default, then those whose two intervals differ get 1.
    // With MinReadInterval 15 and TimerInterval 60 the result is 1; with 15 and 15 it stays 1000.
    // It also stays 1000 if either is NULL, because a comparison with NULL is not true.
    // MinReadInterval was added without a default, so NULL is to be expected in older meters.
    return Run(QStringLiteral("ALTER TABLE Meter ADD COLUMN ReadsToPull INTEGER NOT NULL DEFAULT 1000;")) &&
           Run(QStringLiteral("UPDATE Meter SET ReadsToPull = 1 WHERE MinReadInterval != TimerInterval;"));
}

// --- 1.8.3.7 and 1.9.0.4 to 2.1.0.3: columns ---

bool MigrationSteps::UpdateDatabaseForVersion1_8_3_7()
{
    // Readings already stored get 0, whatever day they were taken on.
    return AddColumn(Added("MeterData", "DayOfWeek",
                           "ALTER TABLE MeterData ADD COLUMN DayOfWeek INTEGER NOT NULL DEFAULT 0;"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_9_0_4()
{
    return AddColumn(Added("DataTriggers", "RestartTrigger",
                           "ALTER TABLE DataTriggers ADD COLUMN RestartTrigger INTEGER NOT NULL DEFAULT 0;"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_9_0_5()
{
    return AddColumn(Added("DataTriggers", "PeriodCount",
                           "ALTER TABLE DataTriggers ADD COLUMN PeriodCount INTEGER NOT NULL DEFAULT 0;"));
}

bool MigrationSteps::UpdateDatabaseForVersion1_9_0_7()
{
    // RecordRange is 0 for stored reports, and the three timestamps stay NULL, so code that reads
    // them has to allow for that.
    return AddColumns(
        {Added("Reports", "RecordRange", "ALTER TABLE Reports ADD COLUMN RecordRange INTEGER NOT NULL DEFAULT 0;"),
         Added("Reports", "SinceDate", "ALTER TABLE Reports ADD COLUMN SinceDate TIMESTAMP;"),
         Added("Reports", "BetweenFromDate", "ALTER TABLE Reports ADD COLUMN BetweenFromDate TIMESTAMP;"),
         Added("Reports", "BetweenToDate", "ALTER TABLE Reports ADD COLUMN BetweenToDate TIMESTAMP;")});
}

bool MigrationSteps::UpdateDatabaseForVersion1_9_0_8()
{
    // The three text columns are NULL for stored reports, while the range starts at 0.0 with a
    // step of 1.0 and the count column is off.
    return AddColumns(
        {Added("Reports", "SelectedColumnSummaryTypes",
               "ALTER TABLE Reports ADD COLUMN SelectedColumnSummaryTypes VARCHAR;"),
         Added("Reports", "SummaryKey", "ALTER TABLE Reports ADD COLUMN SummaryKey VARCHAR;"),
         Added("Reports", "SummaryBreak", "ALTER TABLE Reports ADD COLUMN SummaryBreak VARCHAR;"),
         Added("Reports", "SummaryRangeFrom", "ALTER TABLE Reports ADD COLUMN SummaryRangeFrom DOUBLE DEFAULT 0.0;"),
         Added("Reports", "SummaryRangeStep", "ALTER TABLE Reports ADD COLUMN SummaryRangeStep DOUBLE DEFAULT 1.0;"),
         Added("Reports", "IncludeCountColumn",
               "ALTER TABLE Reports ADD COLUMN IncludeCountColumn BOOLEAN NOT NULL DEFAULT 0;")});
}

bool MigrationSteps::UpdateDatabaseForVersion1_9_0_15()
{
    // Without NOT NULL the default fills stored reports and inserts that leave the column out, but
    // an explicit NULL can still be written.
    return AddColumn(Added("Reports", "SummaryMaxLines", "ALTER TABLE Reports ADD COLUMN SummaryMaxLines INTEGER DEFAULT 0;"));
}

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_2()
{
    // Stored triggers become type 0 and have no LeakDetection settings, so that column is NULL for
    // them.
    return AddColumns(
        {Added("DataTriggers", "TriggerType", "ALTER TABLE DataTriggers ADD COLUMN TriggerType INTEGER DEFAULT 0"),
         Added("DataTriggers", "LeakDetection", "ALTER TABLE DataTriggers ADD COLUMN LeakDetection VARCHAR;")});
}

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_13()
{
    // The default is quoted because the column holds text: stored triggers get the string '5', not
    // a number.
    return AddColumn(Added("DataTriggers", "ErrorDetection",
                           "ALTER TABLE DataTriggers ADD COLUMN ErrorDetection VARCHAR DEFAULT '5';"));
}

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_14()
{
    // 8 is the serial port's rate code for 9600 bit/s, as in a new Meter table.
    return AddColumn({QStringLiteral("Meter"), QStringLiteral("SerialPortBaudRate"),
                      QStringLiteral("ALTER TABLE Meter ADD COLUMN SerialPortBaudRate INTEGER DEFAULT ") +
                          QString::number(8) + QStringLiteral(";")});
}

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_15()
{
    return AddColumn(Added("Meter", "Substitutions", "ALTER TABLE Meter ADD COLUMN Substitutions TEXT DEFAULT '';"));
}

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_21()
{
    return AddColumn(Added("MeterData", "DiffPulse4Count",
                           "ALTER TABLE MeterData ADD COLUMN DiffPulse4Count INTEGER NOT NULL DEFAULT 0;"));
}

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_27()
{
    // Stored triggers get period type 0 and a period of 24 hours.
    return AddColumns(
        {Added("DataTriggers", "PeriodType", "ALTER TABLE DataTriggers ADD COLUMN PeriodType INTEGER DEFAULT 0;"),
         Added("DataTriggers", "PeriodHours", "ALTER TABLE DataTriggers ADD COLUMN PeriodHours DOUBLE DEFAULT 24;")});
}

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_30()
{
    // Each of the eight is asked for: the reading record writes all of them.
    return AddColumns(
        {Added("MeterData", "DinResettablePulseCount1",
               "ALTER TABLE MeterData ADD COLUMN DinResettablePulseCount1 INTEGER DEFAULT 0;"),
         Added("MeterData", "DinResettablePulseCount2",
               "ALTER TABLE MeterData ADD COLUMN DinResettablePulseCount2 INTEGER DEFAULT 0;"),
         Added("MeterData", "DinResettablePulseCount3",
               "ALTER TABLE MeterData ADD COLUMN DinResettablePulseCount3 INTEGER DEFAULT 0;"),
         Added("MeterData", "DinResettablePulseCount4",
               "ALTER TABLE MeterData ADD COLUMN DinResettablePulseCount4 INTEGER DEFAULT 0;"),
         Added("MeterData", "DinTotalLoSec1", "ALTER TABLE MeterData ADD COLUMN DinTotalLoSec1 INTEGER DEFAULT 0;"),
         Added("MeterData", "DinTotalLoSec2", "ALTER TABLE MeterData ADD COLUMN DinTotalLoSec2 INTEGER DEFAULT 0;"),
         Added("MeterData", "DinTotalLoSec3", "ALTER TABLE MeterData ADD COLUMN DinTotalLoSec3 INTEGER DEFAULT 0;"),
         Added("MeterData", "DinTotalLoSec4", "ALTER TABLE MeterData ADD COLUMN DinTotalLoSec4 INTEGER DEFAULT 0;")});
}

bool MigrationSteps::UpdateDatabaseForVersion2_1_0_2()
{
    return AddColumn(Added("MeterData", "Pulse4Count",
                           "ALTER TABLE MeterData ADD COLUMN Pulse4Count INTEGER NOT NULL DEFAULT 0;"));
}

bool MigrationSteps::UpdateDatabaseForVersion2_1_0_3()
{
    return AddColumn(Added("MeterData", "Pulse4Ratio",
                           "ALTER TABLE MeterData ADD COLUMN Pulse4Ratio INTEGER NOT NULL DEFAULT 0;"));
}

bool MigrationSteps::AddReadingInstants()
{
    // Every reading is rewritten once for its instants; the same pass turns the words older
    // engines stored for booleans into numbers, so that the end of the upgrade need not read the
    // readings again.
    const QString table = QStringLiteral("MeterData");
    QStringList booleans;
    // If the instants are missing, BooleanWords fills the list of boolean columns and the
    // conversion is left to the rewrite below. If they are there, or the table is not, no such
    // rewrite is due, so NormaliseBooleans does the work at once and the list stays empty.
    if (TableExists(table) && mDatabase.LacksReadingInstants()) {
        QStringList texts;
        if (!BooleanWords(table, booleans, texts))
            return false;
    } else if (!NormaliseBooleans(table)) {
        return false;
    }
    // Reached from both branches, since the booleans are either converted by now or handed to the
    // call below.
    mReadingBooleansDone = true;
    // A failure rolls the whole upgrade back.
    return mDatabase.AddReadingInstantsInTransaction(booleans);
}

// --- difference columns ---

bool MigrationSteps::VerifyDifferenceColumns(const QStringList& values, const QString& flag, const QString& index,
                                             const QString& valueType)
{
    // Shared by the two steps below. The value columns come first and the flag last, each looked
    // for on its own, so a table that has only some of them is completed. Table, column and type
    // names are pasted into the SQL and must be plain names from this code.
    const QString table = QStringLiteral("MeterData");
    for (const QString& column : values)
        if (!ColumnExists(table, column) &&
            !Run(QStringLiteral("ALTER TABLE \"MeterData\" ADD COLUMN \"") + column + QStringLiteral("\" ") +
                 valueType + QStringLiteral(" NOT NULL DEFAULT 0;")))
            return false;
    // The flag's presence ends the method, so the index is not looked for in that case.
    if (ColumnExists(table, flag))
        return true;
    // All stored readings start with the flag at 0 and differences of 0, so a 0 flag tells a
    // difference not yet worked out from one that really is 0. The index is on the flag and
    // therefore can be made only after the column.
    return Run(QStringLiteral("ALTER TABLE \"MeterData\" ADD COLUMN \"") + flag +
               QStringLiteral("\" INTEGER NOT NULL DEFAULT 0;")) &&
           CreateIndex(index, QStringLiteral("CREATE INDEX \"") + index + QStringLiteral("\" on \"MeterData\"(\"") + flag +
                                  QStringLiteral("\");"));
}

bool MigrationSteps::VerifyComparisonChartColumns()
{
    // Energy differences are fractions of a kilowatt-hour and need REAL.
    return VerifyDifferenceColumns({QStringLiteral("DiffKilowattHour"), QStringLiteral("DiffForwardKilowattHour"),
                                    QStringLiteral("DiffReverseKilowattHour"), QStringLiteral("DiffNetKilowattHour")},
                                   QStringLiteral("DiffsCalculated"), QStringLiteral("meterdata_diffscalculated_idx"),
                                   QStringLiteral("REAL"));
}

bool MigrationSteps::VerifyPulseCountComparisonChartColumns()
{
    // Pulse differences are stored as whole numbers. They have a flag and an index of their own,
    // so they can be worked out separately from the energy differences.
    return VerifyDifferenceColumns({QStringLiteral("DiffPulse1Count"), QStringLiteral("DiffPulse2Count"),
                                    QStringLiteral("DiffPulse3Count"), QStringLiteral("DiffPulse4Count")},
                                   QStringLiteral("PulseDiffsCalculated"),
                                   QStringLiteral("meterdata_pulsediffscalculated_idx"), QStringLiteral("INTEGER"));
}

}  // namespace lumo::storage
