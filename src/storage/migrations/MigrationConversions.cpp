// The upgrade steps that convert stored rows (reading keys, chart settings, the readings table
// without GroupMonth, reports and triggers keyed by meter number, the trigger model), and the
// work that ends every upgrade.
#include "storage/migrations/MigrationSteps.h"

#include "storage/LumoDatabase.h"

#include "core/util/FolderHelpers.h"

#include <QDate>

#include <nlohmann/json.hpp>

#include <map>

namespace lumo::storage {

namespace {

using Json = nlohmann::ordered_json;

// QString holds UTF-16, while the JSON library works on UTF-8 std::string, so text is converted
// here on its way into JSON.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Writes compact JSON without line breaks. Because Json is the ordered variant, members appear in
// the order in which the code added them, or in which the parsed text had them.
QString JsonText(const Json& value)
{
    return QString::fromStdString(value.dump());
}

// The text of a JSON object, or none when the text is no JSON object.
std::optional<Json> JsonObject(const QString& text)
{
    // The last argument turns exceptions off: bad text, an empty text included, comes back as a
    // discarded value instead of throwing. Callers can therefore pass any stored column text.
    Json parsed = Json::parse(Utf8(text), nullptr, false);
    // An array or a bare number is valid JSON but still gives none here.
    // UpdateDatabaseForVersion1_8_4_0 parses the text a second time to tell that case from plain
    // text.
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// Reads a member as text whatever its JSON type: a missing or null member gives an empty string,
// "abc" gives abc without quotes, and the number 5 gives "5". The argument must be a JSON object.
QString JsonString(const Json& object, const char* member)
{
    const auto found = object.find(member);
    if (found == object.end() || found->is_null())
        return {};
    return found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString::fromStdString(found->dump());
}

// The four indexes that a rebuilt MeterData gets from its creation.
const char* const kRebuiltIndexes[] = {"INDEXDate", "meterdata_date_ridx", "meterdata_meterid_date_idx",
                                       "meterdata_meterid_date_desc_idx"};

}  // namespace

// --- 1.4.3: reading keys of the older form ---

bool MigrationSteps::UpdateDatabaseForVersion1_4_3()
{
    // Pairs of old and new key. No new key contains an old one ("Voltage 1" does not contain
    // "Voltage1"), so running the step a second time changes nothing. A pair added here must keep
    // that property.
    static const std::pair<const char*, const char*> kKeys[] = {
        {"Current1 (Amps1)", "Current 1 (Amps 1)"}, {"Current2 (Amps2)", "Current 2 (Amps 2)"},
        {"Current3 (Amps3)", "Current 3 (Amps 3)"}, {"Voltage1", "Voltage 1"},
        {"Voltage2", "Voltage 2"},                   {"Voltage3", "Voltage 3"},
        {"Power1 (Watts1)", "Power 1 (Watts 1)"},   {"Power2 (Watts2)", "Power 2 (Watts 2)"},
        {"Power3 (Watts3)", "Power 3 (Watts 3)"},
    };
    // A criterion holds one key in its own column, so the whole value is compared, and the new and
    // old names can be bound as parameters.
    for (const auto& [oldKey, newKey] : kKeys)
        if (!Run(QStringLiteral("UPDATE datatriggercriteria SET key = ? WHERE key = ?;"),
                 {QString::fromLatin1(newKey), QString::fromLatin1(oldKey)}))
            return false;
    RecordSetPtr reports = mDatabase.SQLSelect(QStringLiteral("SELECT id, selectedcolumns FROM reports;"));
    if (!reports)
        return false;
    // A report holds its keys together in one text, so they are replaced inside the string:
    // "Voltage1,Voltage2" becomes "Voltage 1,Voltage 2". SQL equality, as used for the criteria,
    // would not find them.
    for (reports->MoveFirst(); !reports->AtEOF(); reports->MoveNext()) {
        const QString columns = reports->StringValue(QStringLiteral("selectedcolumns"));
        QString changed = columns;
        for (const auto& [oldKey, newKey] : kKeys)
            changed.replace(QString::fromLatin1(oldKey), QString::fromLatin1(newKey));
        // Reports without an old key are left unwritten.
        if (changed != columns &&
            !Run(QStringLiteral("UPDATE reports SET selectedcolumns = ? WHERE id = ?;"),
                 {changed, reports->Field(QStringLiteral("id"))}))
            return false;
    }
    return true;
}

// --- 1.7.1: chart settings into the meter row ---

bool MigrationSteps::UpdateDatabaseForVersion1_7_1()
{
    // SQLite adds a NOT NULL column to an existing table only with a default that is not null. The
    // default '{}' also leaves meters without a MeterCharts row with a valid, empty settings
    // object.
    if (!AddColumn({QStringLiteral("Meter"), QStringLiteral("ChartSettings"),
                    QStringLiteral("ALTER TABLE \"Meter\" ADD COLUMN \"ChartSettings\" TEXT NOT NULL DEFAULT '{}';")}))
        return false;
    if (TableExists(QStringLiteral("MeterCharts"))) {
        RecordSetPtr charts = mDatabase.SQLSelect(QStringLiteral("SELECT * FROM \"MeterCharts\";"));
        if (!charts)
            return false;
        // Turns one chart row into {"Realtime":{"Choice1":...,"NumberOfReads":...}} on the meter
        // whose ID is the row's MeterID. The whole ChartSettings value is replaced, so if a meter
        // has several chart rows, the last one read stays.
        for (charts->MoveFirst(); !charts->AtEOF(); charts->MoveNext()) {
            Json realtime;
            realtime["Choice1"] = Utf8(charts->StringValue(QStringLiteral("choice1")));
            realtime["Choice2"] = Utf8(charts->StringValue(QStringLiteral("choice2")));
            realtime["Choice3"] = Utf8(charts->StringValue(QStringLiteral("Choice3")));
            realtime["Choice4"] = Utf8(charts->StringValue(QStringLiteral("Choice4")));
            realtime["NumberOfReads"] = charts->IntegerValue(QStringLiteral("NumberOfReads"));
            Json settings;
            settings["Realtime"] = realtime;
            if (!Run(QStringLiteral("UPDATE \"Meter\" SET \"ChartSettings\" = ? WHERE \"ID\" = ?;"),
                     {JsonText(settings), charts->IntegerValue(QStringLiteral("MeterID"))}))
                return false;
        }
    }
    // The old table may go only after the loop has copied its rows. IF EXISTS covers a database
    // that never had it, for which the copy above was skipped.
    return Run(QStringLiteral("DROP TABLE IF EXISTS \"MeterCharts\";")) && VerifyComparisonChartColumns();
}

// --- 1.7.1.3: MeterData without GroupMonth ---

bool MigrationSteps::UpdateDatabaseForVersion1_7_1_3()
{
    // The presence of GroupMonth marks the old layout. Once the table has been rebuilt without it,
    // this test ends the step at once, so the step can be repeated.
    if (!mDatabase.DoesColumnExist(QStringLiteral("MeterData"), QStringLiteral("GroupMonth")))
        return true;
    // Must be read before the rename below; afterwards the name MeterData belongs to the new table
    // and would give the new columns.
    const QStringList oldColumns = mDatabase.AllColumns(QStringLiteral("MeterData"));
    // The table's other indexes go with the old table; they are made again on the new one where
    // their columns remain.
    struct Index {
        QString name;
        QString sql;
        QStringList columns;
    };
    // Filled before the rename for a second reason too: SQLite rewrites the stored CREATE INDEX
    // text when a table is renamed, and text read later would name MeterData_old.
    std::vector<Index> others;
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have no sql text.
    // They cannot be created by statement and come with the table definition, so they are filtered
    // out.
    RecordSetPtr indexes = mDatabase.SQLSelect(QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'MeterData' COLLATE NOCASE AND sql "
        "IS NOT NULL;"));
    if (!indexes)
        return false;
    for (indexes->MoveFirst(); !indexes->AtEOF(); indexes->MoveNext()) {
        Index index{indexes->StringValue(QStringLiteral("name")), indexes->StringValue(QStringLiteral("sql")), {}};
        // These names are created again by CreateMeterDataIndexes; collecting them here as well
        // would ask for them twice.
        if (std::any_of(std::begin(kRebuiltIndexes), std::end(kRebuiltIndexes), [&](const char* rebuilt) {
                return index.name.compare(QLatin1String(rebuilt), Qt::CaseInsensitive) == 0;
            }))
            continue;
        QString escaped = index.name;
        escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
        RecordSetPtr info = mDatabase.SQLSelect(QStringLiteral("PRAGMA index_info('") + escaped + QStringLiteral("');"));
        if (!info)
            return false;
        for (info->MoveFirst(); !info->AtEOF(); info->MoveNext())
            index.columns << info->StringValue(QStringLiteral("name"));
        others.push_back(std::move(index));
    }

    // From here the old rows live in MeterData_old, and the name MeterData is free for the new
    // layout.
    if (!Run(QStringLiteral("ALTER TABLE \"MeterData\" RENAME TO \"MeterData_old\";")))
        return false;
    // Renaming a table keeps its indexes, and index names are unique across the whole database,
    // not per table. Without these drops the names would still be taken when
    // CreateMeterDataIndexes needs them. The remaining old indexes disappear with MeterData_old,
    // which is dropped before they are made again.
    for (const char* name : kRebuiltIndexes)
        if (!Run(QStringLiteral("DROP INDEX IF EXISTS \"") + QLatin1String(name) + QStringLiteral("\";")))
            return false;
    // The rows go into the bare table in the order of their Ids (which they keep), and the
    // indexes are made once over them afterwards: the engine's own way of rebuilding a table.
    if (!mDatabase.CreateMeterDataTable(false))
        return false;
    const QStringList newColumns = mDatabase.AllColumns(QStringLiteral("MeterData"));
    // An empty list would leave no columns for the copy and produce an invalid INSERT.
    if (newColumns.isEmpty())
        return false;
    // The copy names the columns both layouts have; the columns the old table lacks take their
    // defaults.
    QStringList shared;
    // SQLite treats column names without regard to letter case, so the comparison does too; a
    // column spelled differently in the two layouts still keeps its data. GroupMonth falls out
    // here if the new table lacks it.
    for (const QString& column : newColumns)
        if (oldColumns.contains(column, Qt::CaseInsensitive))
            shared << LumoDatabase::QuoteIdentifier(column);
    const QString list = shared.join(QStringLiteral(", "));
    // The same list serves as target and source, so values are matched by name even if the two
    // tables order their columns differently. The old table is dropped only after the copy has
    // succeeded, and the indexes follow last.
    if (!Run(QStringLiteral("INSERT INTO \"MeterData\" (") + list + QStringLiteral(") SELECT ") + list +
             QStringLiteral(" FROM \"MeterData_old\";")) ||
        !Run(QStringLiteral("DROP TABLE \"MeterData_old\";")) || !mDatabase.CreateMeterDataIndexes())
        return false;
    // An index comes back only if the new table has each of its listed columns. One over MeterID
    // and GroupMonth is given up once GroupMonth is gone, because its statement would fail.
    for (const Index& index : others) {
        const bool kept = std::all_of(index.columns.begin(), index.columns.end(), [&](const QString& column) {
            return newColumns.contains(column, Qt::CaseInsensitive);
        });
        if (kept && !CreateIndex(index.name, index.sql))
            return false;
    }
    return true;
}

// --- 1.8.0: reports and trigger meters keyed by meter number ---

bool MigrationSteps::MakeMeterNumbersUnique()
{
    // Reports and triggers refer to a meter by its number from here on. Meters that share a
    // number keep their rows and readings: every one but the first gets a free number, and the
    // user is told to set the right one.
    RecordSetPtr shared = mDatabase.SQLSelect(QStringLiteral(
        "SELECT Id, Name, Number FROM Meter WHERE Number IN (SELECT Number FROM Meter WHERE Number IS NOT NULL GROUP "
        "BY Number HAVING COUNT(*) > 1) ORDER BY Number, Id;"));
    if (!shared)
        return false;
    // Without duplicates nothing is renumbered and no note is added, so a repeated run has no
    // effect.
    if (shared->RecordCount() == 0)
        return true;
    RecordSetPtr highest = mDatabase.SQLSelect(QStringLiteral("SELECT MAX(Number) FROM Meter;"));
    if (!highest)
        return false;
    // Counting up from the highest number in use gives numbers that no meter has. FieldAt counts
    // columns from 1 here.
    qint64 next = highest->FieldAt(1).toLongLong() + 1;
    QVariant previousNumber;
    QString firstName;
    // The query orders by number and then Id, so meters sharing a number are adjacent and the
    // lowest Id comes first and keeps it. With Ids 1 to 4 numbered 5, 5, 5 and 9, next starts at
    // 10: Id 1 keeps 5, Id 2 gets 10, Id 3 gets 11, and Id 4 is not in the result.
    for (shared->MoveFirst(); !shared->AtEOF(); shared->MoveNext()) {
        const QVariant number = shared->Field(QStringLiteral("Number"));
        const QString name = shared->StringValue(QStringLiteral("Name"));
        // A changed number starts a new group. previousNumber begins as an invalid QVariant and
        // the query leaves out null numbers, so the first row also lands here.
        if (number != previousNumber) {
            previousNumber = number;
            firstName = name;
            continue;
        }
        const qint64 id = shared->IntegerValue(QStringLiteral("Id"));
        const qint64 renumbered = next++;
        // The readings are found by MeterId, not by number: until now the readings of the meters
        // in a group could carry the same MeterNumber, and an update by number would move those of
        // the first meter too.
        if (!Run(QStringLiteral("UPDATE Meter SET Number = ? WHERE Id = ?;"), {renumbered, id}) ||
            !Run(QStringLiteral("UPDATE MeterData SET MeterNumber = ? WHERE MeterId = ?;"), {renumbered, id}))
            return false;
        // The four texts go into one arg call, which fills the places in a single pass; a meter
        // name that happens to contain "%2" is therefore not taken for a placeholder.
        mNotes << QStringLiteral("Meter \"%1\" had the number %2, as meter \"%3\" has; it now has the number %4. Set "
                                 "its number in the meter's settings.")
                      .arg(name, number.toString(), firstName, QString::number(renumbered));
    }
    return true;
}

bool MigrationSteps::ConvertReportsToMeterNumbers()
{
    // Three states are possible: no table, which is simply created; a table without Meters, which
    // is left as it is; and a table with Meters, whose reports are split below into one per meter.
    const QString reports = QStringLiteral("Reports");
    if (!TableExists(reports))
        return mDatabase.CreateReportingTables();
    // A table without the list of meter Ids holds one report per meter number already.
    if (!ColumnExists(reports, QStringLiteral("Meters")))
        return true;
    if (!Run(QStringLiteral("ALTER TABLE Reports RENAME TO Reports_Copy;")))
        return false;
    if (!ColumnExists(QStringLiteral("Reports_Copy"), QStringLiteral("MeterNumber")) &&
        !Run(QStringLiteral("ALTER TABLE Reports_Copy ADD COLUMN MeterNumber INTEGER;")))
        return false;
    // The old rows are read completely into made before the copy is dropped, so anything a new
    // report needs from the old layout has to be picked up inside the loop.
    RecordSetPtr rows = mDatabase.SQLSelect(QStringLiteral("SELECT * FROM Reports_Copy;"));
    if (!rows)
        return false;

    // A report of the older layout read as a new report: one summary type per column, "Computer
    // Date" among the columns, the range and summary settings of a new report, and the action
    // parameters as JSON.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString contact = ContactAddress();
    std::vector<QVariantList> made;
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
        const QString name = rows->StringValue(QStringLiteral("Name"));
        const QString columnText = rows->StringValue(QStringLiteral("SelectedColumns"));
        // Splitting an empty text would give one empty column name rather than none, hence the
        // separate case.
        QStringList columns = columnText.isEmpty() ? QStringList() : columnText.split(QLatin1Char(','));
        if (!columns.contains(QStringLiteral("Computer Date")))
            columns << QStringLiteral("Computer Date");
        // Duplicates go before the summary types are counted, so that both lists have the same
        // length. "Date,Name,Date" ends as "Date,Name,Computer Date" with the summary types
        // "1,1,1".
        columns.removeDuplicates();
        QStringList summaryTypes;
        for (qsizetype i = 0; i < columns.size(); ++i)
            summaryTypes << QStringLiteral("1");

        const qint64 action = rows->IntegerValue(QStringLiteral("Action"));
        const QString destination = rows->StringValue(QStringLiteral("Destination"));
        // A destination that is a JSON object replaces the parameters as a whole. Otherwise plain
        // text becomes the address for action 0 and SaveInfo for action 1: action 1 with
        // "daily.csv" gives the contact address plus "SaveInfo":"daily.csv". For other actions
        // plain text is not carried over.
        Json parameters;
        parameters["Address"] = Utf8(contact);
        if (auto parsed = JsonObject(destination))
            parameters = *parsed;
        else if (action == 0)
            parameters["Address"] = Utf8(destination);
        else if (action == 1)
            parameters["SaveInfo"] = Utf8(destination);
        // Applies to a parsed object without a usable Address and to action 0 with a blank
        // destination. The contact address may itself be empty.
        if (JsonString(parameters, "Address").trimmed().isEmpty())
            parameters["Address"] = Utf8(contact);

        // Counts the reports actually made, not the positions in the list, so skipped entries
        // leave no gap in the names.
        int madeForRow = 0;
        // For a report "Daily" with meters "2,x,5", where 2 and 5 exist, x is skipped and the
        // result is "Daily" for meter Id 2 and "Daily (2)" for meter Id 5. An empty list splits
        // into one empty item, which is no number and is skipped as well.
        for (const QString& item : rows->StringValue(QStringLiteral("Meters")).split(QLatin1Char(','))) {
            bool isNumber = false;
            // Read as a floating-point number and then cut to an integer, so an Id stored as "3.0"
            // is still understood as 3.
            const double id = item.trimmed().toDouble(&isNumber);
            if (!isNumber)
                continue;
            // The lookup returns the number as it stands after MakeMeterNumbersUnique, which is
            // why that step runs first. Zero is treated as no such meter.
            const qint64 number = mDatabase.LookupMeterNumberForID(qint64(id));
            if (number == 0)
                continue;
            ++madeForRow;
            // These twenty values are bound by position to the columns of the INSERT below. A
            // column added or moved there needs the same change here.
            made.push_back({columns.join(QLatin1Char(',')), rows->IntegerValue(QStringLiteral("RecordCount")),
                            madeForRow == 1 ? name : name + QStringLiteral(" (%1)").arg(madeForRow), number,
                            rows->StringValue(QStringLiteral("Schedule")), action, JsonText(parameters),
                            rows->IntegerValue(QStringLiteral("OutputFormat")),
                            rows->BooleanValue(QStringLiteral("Enabled")) ? 1 : 0, 0, today, today, today,
                            summaryTypes.join(QLatin1Char(',')), QString(), QString(), 0.0, 0.0, 0, 0});
        }
        if (madeForRow == 0)
            mNotes << QStringLiteral("Report \"%1\" named no meter that still exists and was not carried over.").arg(name);
    }
    // At this point the converted reports are held in made; the new table is created and then
    // filled from it.
    if (!Run(QStringLiteral("DROP TABLE Reports_Copy;")) || !mDatabase.CreateReportingTables())
        return false;
    for (const QVariantList& values : made)
        if (!Run(QStringLiteral("INSERT INTO Reports (SelectedColumns, RecordCount, Name, MeterNumber, Schedule, "
                                "Action, Destination, OutputFormat, Enabled, RecordRange, SinceDate, BetweenFromDate, "
                                "BetweenToDate, SelectedColumnSummaryTypes, SummaryKey, SummaryBreak, SummaryRangeFrom, "
                                "SummaryRangeStep, IncludeCountColumn, SummaryMaxLines) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"),
                 values))
            return false;
    return true;
}

bool MigrationSteps::ConvertTriggerMetersToMeterNumbers()
{
    const QString triggers = QStringLiteral("DataTriggers");
    const QString links = QStringLiteral("DataTriggerMeters");
    // Triggers that watch one meter each already (the current model) need no links.
    const bool oldModel = TableExists(triggers) && !ColumnExists(triggers, QStringLiteral("MeterNumber"));
    if (!oldModel)
        return true;
    // A foreign key in SQLite needs a unique index on the column it refers to. Meter(Number) has
    // one only because UpdateDatabaseForVersion1_8_0 creates Meter_Number_UIDX before calling this
    // method.
    const QString create = QStringLiteral(
        "CREATE TABLE DataTriggerMeters (TriggerID INTEGER NOT NULL REFERENCES DataTriggers(ID) ON DELETE CASCADE ON "
        "UPDATE CASCADE, MeterNumber INTEGER NOT NULL REFERENCES Meter(Number) ON DELETE CASCADE ON UPDATE CASCADE);");
    // A missing link table is created empty, one keyed by MeterID is converted, and one that
    // already has MeterNumber is kept unchanged.
    if (!TableExists(links)) {
        if (!Run(create))
            return false;
    } else if (ColumnExists(links, QStringLiteral("MeterID")) && !ColumnExists(links, QStringLiteral("MeterNumber"))) {
        if (!Run(QStringLiteral("ALTER TABLE DataTriggerMeters RENAME TO DataTriggerMeters_Old;")) || !Run(create))
            return false;
        RecordSetPtr rows = mDatabase.SQLSelect(QStringLiteral("SELECT * FROM DataTriggerMeters_Old;"));
        if (!rows)
            return false;
        for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
            const qint64 trigger = rows->IntegerValue(QStringLiteral("TriggerID"));
            // A link whose trigger no longer exists is dropped silently, since its row would break
            // the reference to DataTriggers(ID) in the new table.
            RecordSetPtr found = mDatabase.SQLSelect(QStringLiteral("SELECT ID FROM DataTriggers WHERE ID = ?;"), {trigger});
            if (!found)
                return false;
            if (found->RecordCount() == 0)
                continue;
            const qint64 number = mDatabase.LookupMeterNumberForID(rows->IntegerValue(QStringLiteral("MeterID")));
            // Links to meters for which no number is found are left out, for the same reason on
            // the Meter(Number) side.
            if (number > 0 &&
                !Run(QStringLiteral("INSERT INTO DataTriggerMeters (TriggerID, MeterNumber) VALUES (?, ?);"),
                     {trigger, number}))
                return false;
        }
        if (!Run(QStringLiteral("DROP TABLE DataTriggerMeters_Old;")))
            return false;
    }
    // UpdateDatabaseForVersion1_8_4_0 reads EmailBody from each old trigger; rows that existed
    // before get an empty text.
    return AddColumn({triggers, QStringLiteral("EmailBody"),
                      QStringLiteral("ALTER TABLE DataTriggers ADD COLUMN EmailBody TEXT NOT NULL DEFAULT '';")});
}

bool MigrationSteps::UpdateDatabaseForVersion1_8_0()
{
    // The order matters, and the first failure stops the rest. The unique index cannot be created
    // while two meters share a number, and the reports and trigger links must look up numbers that
    // will not change afterwards.
    return MakeMeterNumbersUnique() &&
           Run(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS Meter_Number_UIDX ON Meter(Number);")) &&
           ConvertReportsToMeterNumbers() && ConvertTriggerMetersToMeterNumbers();
}

// --- 1.8.4.0: one trigger per meter, actions as rows ---

bool MigrationSteps::UpdateDatabaseForVersion1_8_4_0()
{
    const QString triggerTable = QStringLiteral("DataTriggers");
    // Without triggers, or with triggers already in the one-meter layout, there is nothing to
    // convert: only the leftover link table is removed and the current tables are created.
    if (!TableExists(triggerTable) || ColumnExists(triggerTable, QStringLiteral("MeterNumber")))
        return Run(QStringLiteral("DROP TABLE IF EXISTS DataTriggerMeters")) && mDatabase.CreateDataTriggerTables();

    RecordSetPtr triggers = mDatabase.SQLSelect(QStringLiteral("SELECT * FROM DataTriggers"));
    // Each query runs only if the one before it succeeded, so testing criteria alone below covers
    // the three of them.
    RecordSetPtr meters = triggers ? mDatabase.SQLSelect(QStringLiteral("SELECT * FROM DataTriggerMeters")) : nullptr;
    RecordSetPtr criteria = meters ? mDatabase.SQLSelect(QStringLiteral("SELECT * FROM DataTriggerCriteria")) : nullptr;
    if (!criteria)
        return false;

    struct Criterion {
        QString key;
        qint64 op;
        double value;
    };
    // One old trigger with its meters and criteria, held in memory because the three tables it
    // comes from are dropped before the new ones are written. The initialiser below fills the
    // members by position, so their order must match it.
    struct OldTrigger {
        QString name;
        bool matchAll;
        bool enabled;
        qint64 period;
        QString parameters;
        QString body;
        std::vector<qint64> meters;
        std::vector<Criterion> criteria;
    };
    // Keyed by the old ID, so the links and criteria can find their trigger, and the new triggers
    // are inserted in ascending order of the old IDs.
    std::map<qint64, OldTrigger> old;
    for (triggers->MoveFirst(); !triggers->AtEOF(); triggers->MoveNext())
        old[triggers->IntegerValue(QStringLiteral("ID"))] = {
            triggers->StringValue(QStringLiteral("Name")), triggers->BooleanValue(QStringLiteral("MatchAllCriteria")),
            triggers->BooleanValue(QStringLiteral("Enabled")), triggers->IntegerValue(QStringLiteral("Period")),
            triggers->StringValue(QStringLiteral("ActionParameters")), triggers->StringValue(QStringLiteral("EmailBody")),
            {}, {}};
    for (meters->MoveFirst(); !meters->AtEOF(); meters->MoveNext()) {
        // Links and criteria that point to no existing trigger are ignored.
        const auto found = old.find(meters->IntegerValue(QStringLiteral("TriggerID")));
        if (found != old.end())
            found->second.meters.push_back(meters->IntegerValue(QStringLiteral("MeterNumber")));
    }
    for (criteria->MoveFirst(); !criteria->AtEOF(); criteria->MoveNext()) {
        const auto found = old.find(criteria->IntegerValue(QStringLiteral("TriggerID")));
        if (found != old.end())
            found->second.criteria.push_back({criteria->StringValue(QStringLiteral("Key")),
                                              criteria->IntegerValue(QStringLiteral("Operator")),
                                              criteria->DoubleValue(QStringLiteral("Value"))});
    }

    // The tables that refer to DataTriggers are dropped before it. The new layout uses the names
    // DataTriggers and DataTriggerCriteria again, so the old tables must be gone before it is
    // created.
    if (!Run(QStringLiteral("DROP TABLE DataTriggerCriteria")) || !Run(QStringLiteral("DROP TABLE DataTriggerMeters")) ||
        !Run(QStringLiteral("DROP TABLE DataTriggers")) || !mDatabase.CreateDataTriggerTables())
        return false;

    for (const auto& [id, trigger] : old) {
        // The new layout stores one meter per trigger, so a trigger without meters has no row to
        // become. One without criteria is left out as well, and the user is told in both cases.
        if (trigger.meters.empty() || trigger.criteria.empty()) {
            mNotes << QStringLiteral("Trigger \"%1\" had no meter or no rule and was not carried over.").arg(trigger.name);
            continue;
        }
        // The recipients: the "Address" of the parameters; a plain text that is no JSON is the
        // address itself, as older releases stored it. None at all becomes the user's own
        // address, as the e-mail action does for a blank recipient.
        QString address;
        // Valid JSON that is no object, such as [1], matches neither branch and leaves the address
        // empty, as does an empty text; both then take the fallback below.
        if (auto parameters = JsonObject(trigger.parameters))
            address = JsonString(*parameters, "Address");
        else if (Json::parse(Utf8(trigger.parameters), nullptr, false).is_discarded())
            address = trigger.parameters;
        if (address.trimmed().isEmpty()) {
            address = ContactAddress();
            mNotes << QStringLiteral("Trigger \"%1\" named no e-mail recipient; it now sends to your own address "
                                     "(%2). Check its e-mail action.")
                          .arg(trigger.name, address.isEmpty() ? QStringLiteral("not set") : address);
        }
        QString body = trigger.body;
        // The pairs must be replaced before the single carriage returns. In the other order
        // "a\r\nb" would become "a\n\nb", with an extra blank line.
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Built once per old trigger: the copies made for its meters get the same action.
        Json action;
        action["TriggerType"] = 0;
        action["MessageBody"] = Utf8(body);
        action["ToAddress"] = Utf8(address);

        // A trigger "High" on meters 101 and 102 becomes "High (101)" and "High (102)", while one
        // with a single meter keeps its name. The suffix is the meter number here, not a running
        // count as for reports.
        for (const qint64 meter : trigger.meters) {
            const QString name =
                trigger.meters.size() > 1 ? trigger.name + QStringLiteral(" (%1)").arg(meter) : trigger.name;
            // A new trigger's settings where the old layout had none; an empty leak text reads as
            // the default detector, and "0" is the error setting of a new trigger.
            if (!Run(QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, PeriodType, "
                                    "PeriodHours, Fulfilled, MeterNumber, IgnoreDuration, Schedule, RestartTrigger, "
                                    "PeriodCount, TriggerType, LeakDetection, ErrorDetection) VALUES (?, ?, ?, ?, 0, 0, "
                                    "0, ?, 0, '* * * * *', 0, 0, 0, NULL, '0');"),
                     {name, trigger.matchAll ? 1 : 0, trigger.enabled ? 1 : 0, trigger.period, meter}))
                return false;
            // Must be read directly after the trigger's own insert, because the criteria and
            // action inserts that follow change the last row ID.
            const qint64 triggerId = mDatabase.LastRowID();
            // The criteria are repeated for each meter: two meters and three criteria give six
            // rows.
            for (const Criterion& criterion : trigger.criteria)
                if (!Run(QStringLiteral("INSERT INTO DataTriggerCriteria (TriggerID, Key, Operator, Value) VALUES (?, ?, "
                                        "?, ?);"),
                         {triggerId, criterion.key, criterion.op, criterion.value}))
                    return false;
            if (!Run(QStringLiteral("INSERT INTO DataTriggerActions (TriggerID, Type, Parameters) VALUES (?, 0, ?);"),
                     {triggerId, JsonText(action)}))
                return false;
        }
    }
    return true;
}

// --- 2.0.2.1: the first reading of each local meter starts its differences ---

bool MigrationSteps::UpdateDatabaseForVersion2_0_2_1()
{
    RecordSetPtr meters = mDatabase.SQLSelect(QStringLiteral("SELECT Number FROM Meter WHERE Type = 1 OR Type = 2"));
    if (!meters)
        return false;
    // Left to itself the engine reads every reading and sorts them, once per meter; walking the
    // index of computer dates (made in 1.3.0.1) from its start finds the same first reading
    // (nulls first, then the lowest Id of equal dates) after a few rows.
    const QString source = mDatabase.DoesIndexExist(QStringLiteral("meterdata_computerdate_idx"))
                               ? QStringLiteral("MeterData INDEXED BY meterdata_computerdate_idx")
                               : QStringLiteral("MeterData");
    // SQLite rejects INDEXED BY when the named index does not exist, hence the check and the plain
    // table as a substitute. For a meter without readings the inner SELECT gives null, Id = NULL
    // matches no row, and the loop goes on.
    for (meters->MoveFirst(); !meters->AtEOF(); meters->MoveNext())
        if (!Run(QStringLiteral("UPDATE MeterData SET DiffKilowattHour = 0.0, DiffForwardKilowattHour = 0.0, "
                                "DiffReverseKilowattHour = 0.0, DiffNetKilowattHour = 0.0 WHERE Id = (SELECT Id FROM ") +
                     source + QStringLiteral(" WHERE MeterNumber = ? ORDER BY ComputerDate ASC LIMIT 1);"),
                 {meters->IntegerValue(QStringLiteral("Number"))}))
            return false;
    return true;
}

// --- the end of every upgrade ---

bool MigrationSteps::BooleanWords(const QString& table, QStringList& assignments, QStringList& texts)
{
    // Older engines stored the words of DEFAULT TRUE and DEFAULT FALSE as text.
    QString escaped = table;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    RecordSetPtr info = mDatabase.SQLSelect(QStringLiteral("PRAGMA table_info('") + escaped + QStringLiteral("');"));
    if (!info)
        return false;
    // Appends one assignment and one condition for each column whose declared type contains BOOL,
    // such as BOOLEAN. The caller passes in empty lists, and both stay empty for a table without
    // such columns.
    for (info->MoveFirst(); !info->AtEOF(); info->MoveNext()) {
        if (!info->StringValue(QStringLiteral("type")).contains(QLatin1String("BOOL"), Qt::CaseInsensitive))
            continue;
        const QString column = LumoDatabase::QuoteIdentifier(info->StringValue(QStringLiteral("name")));
        // Trims and ignores letter case: ' True ' becomes 1 and 'FALSE' becomes 0. Numbers, nulls
        // and other texts keep their value, which is needed because one row may hold a word in one
        // column and a number in another.
        assignments << column + QStringLiteral(" = CASE WHEN typeof(") + column + QStringLiteral(") <> 'text' THEN ") +
                           column + QStringLiteral(" WHEN lower(trim(") + column +
                           QStringLiteral(")) = 'true' THEN 1 WHEN lower(trim(") + column +
                           QStringLiteral(")) = 'false' THEN 0 ELSE ") + column + QStringLiteral(" END");
        // Used in the WHERE clause, so that only rows with a text in at least one of these columns
        // are written.
        texts << QStringLiteral("typeof(") + column + QStringLiteral(") = 'text'");
    }
    return true;
}

// Converts the columns of one table in a single UPDATE, joining the assignments with commas and
// the conditions with OR, so a row is rewritten at most once however many of its columns hold
// words.
bool MigrationSteps::NormaliseBooleans(const QString& table)
{
    QStringList assignments;
    QStringList texts;
    if (!BooleanWords(table, assignments, texts))
        return false;
    // A table without BOOL columns counts as done; an UPDATE with an empty SET list would be a
    // syntax error.
    return assignments.isEmpty() ||
           Run(QStringLiteral("UPDATE ") + LumoDatabase::QuoteIdentifier(table) + QStringLiteral(" SET ") +
               assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + texts.join(QStringLiteral(" OR ")) +
               QLatin1Char(';'));
}

// Goes through the tables of the database, leaving out MeterData when readings is false. This
// overload takes a bool, and C++ prefers it for a plain string literal, so a table name must be
// passed as a QString to reach the other one.
bool MigrationSteps::NormaliseBooleans(bool readings)
{
    RecordSetPtr tables = mDatabase.SQLSelect(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%';"));
    if (!tables)
        return false;
    for (tables->MoveFirst(); !tables->AtEOF(); tables->MoveNext()) {
        const QString table = tables->StringValue(QStringLiteral("name"));
        // The conversion has to look at each row of a table, and MeterData has one per reading, so
        // it is passed over when the caller knows that its booleans need no work.
        if (!readings && table.compare(QLatin1String("MeterData"), Qt::CaseInsensitive) == 0)
            continue;
        if (!NormaliseBooleans(table))
            return false;
    }
    return true;
}

// The statements spell the table both MeterData and meterdata; SQLite ignores the case of table
// names, so these mean the same table. The columns named here must exist, which is why this runs
// after the upgrade steps.
bool MigrationSteps::CreateCurrentIndexes()
{
    // The indexes of a new database, where a step left one out (a rebuilt MeterData keeps only
    // its four own).
    const std::pair<const char*, const char*> indexes[] = {
        {"INDEXDate", "CREATE INDEX \"INDEXDate\" ON \"MeterData\" (\"Date\");"},
        {"meterdata_date_ridx", "CREATE INDEX \"meterdata_date_ridx\" ON \"meterdata\" (\"date\" DESC);"},
        {"meterdata_meterid_date_idx",
         "CREATE INDEX \"meterdata_meterid_date_idx\" ON \"meterdata\" (\"meterid\", \"date\");"},
        {"meterdata_meterid_date_desc_idx",
         "CREATE INDEX \"meterdata_meterid_date_desc_idx\" ON \"meterdata\" (\"meterid\", \"date\" DESC);"},
        {"meterdata_computerdate_idx", "CREATE INDEX meterdata_computerdate_idx ON meterdata(computerdate);"},
        {"meterdata_meterid_idx", "CREATE INDEX meterdata_meterid_idx ON meterdata(meterid);"},
        {"Meter_GroupID_IDX", "CREATE INDEX Meter_GroupID_IDX ON Meter(GroupID);"},
    };
    for (const auto& [name, statement] : indexes)
        if (!CreateIndex(QString::fromLatin1(name), QString::fromLatin1(statement)))
            return false;
    return mDatabase.CreateCurrentIndexes();
}

bool MigrationSteps::Finish(const QString& fromVersion)
{
    // The readings are gone through only if no step has already converted their booleans and the
    // version comparison with kReadingsRewrittenAt calls for it. The other tables are converted in
    // either case.
    const bool readings = !mReadingBooleansDone && core::AppHelper::IsV1Old(fromVersion, kReadingsRewrittenAt);
    // The indexes are created only if the boolean conversion succeeded, and after it, so the
    // result is false if either part fails.
    return NormaliseBooleans(readings) && CreateCurrentIndexes();
}

}  // namespace lumo::storage
