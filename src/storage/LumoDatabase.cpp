#include "storage/LumoDatabase.h"

#include "core/util/FolderHelpers.h"
#include "storage/StorageHooks.h"
#include "storage/StoredBoolean.h"

#include "core/util/FolderHelpers.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <optional>
#include <utility>

#include <sqlcipher/sqlite3.h>

namespace lumo::storage {

namespace {
std::mutex gInstanceMutex;
LumoDatabase* gInstance = nullptr;
std::mutex gIdMutex;
QString gDatabaseIdStr;

QString StoredText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble());
    return value.toString();
}
}  // namespace

LumoDatabase::LumoDatabase() = default;
LumoDatabase::~LumoDatabase() = default;

LumoDatabase* LumoDatabase::GetInstance(bool create)
{
    std::lock_guard guard(gInstanceMutex);
    if (!gInstance && create)
        gInstance = new LumoDatabase;
    return gInstance;
}

QString LumoDatabase::DatabaseIdStr()
{
    std::lock_guard guard(gIdMutex);
    return gDatabaseIdStr;
}

void LumoDatabase::SetDatabaseIdStr(const QString& id)
{
    std::lock_guard guard(gIdMutex);
    gDatabaseIdStr = id;
}

QString LumoDatabase::SQLDateTimeInGMT(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

// Triggers and reports may be stored without a meter (MeterNumber NULL): one imported from a file
// whose meter is not configured waits for the user to choose one. A file whose tables still
// require a meter has them rebuilt once, with their rows, indexes and triggers, and with the
// references to and from them unchanged. Runs outside a transaction, or inside one with foreign
// keys off (an upgrade); inside any other transaction it does nothing and the next opening does
// it. Empty on success, else the failing statement's code and message (the rebuild is rolled back).
std::optional<std::pair<qint64, QString>> AllowRowsWithoutMeter(LumoDatabase& database)
{
    QStringList tables;
    for (const QString& table : {QStringLiteral("DataTriggers"), QStringLiteral("Reports")}) {
        RecordSetPtr columns = database.SQLSelect(QStringLiteral("PRAGMA table_info(\"%1\");").arg(table));
        if (!columns)
            return std::pair{database.ErrorCode(), database.ErrorMessage()};
        for (columns->MoveFirst(); !columns->AtEOF(); columns->MoveNext())
            if (columns->StringValue(QStringLiteral("name")).compare(QLatin1String("MeterNumber"),
                                                                     Qt::CaseInsensitive) == 0 &&
                columns->IntegerValue(QStringLiteral("notnull")) != 0)
                tables << table;
    }
    if (tables.isEmpty())
        return std::nullopt;

    RecordSetPtr state = database.SQLSelect(QStringLiteral("PRAGMA foreign_keys;"));
    const bool enforced = state && state->RecordCount() == 1 && state->FieldAt(1).toLongLong() != 0;
    // Dropping a table whose rows others reference would delete theirs while references are
    // enforced, and enforcement can only change outside a transaction.
    if (enforced && database.InTransaction())
        return std::nullopt;
    if (enforced)
        database.SQLExecute(QStringLiteral("PRAGMA foreign_keys = 0;"));
    const auto restore = qScopeGuard([&database, enforced] {
        if (enforced)
            database.SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1;"));
    });

    TransactionScope transaction(database);
    auto fail = [&database, &transaction] {
        const std::pair<qint64, QString> failure{database.ErrorCode(), database.ErrorMessage()};
        transaction.Rollback();
        return failure;
    };
    static const QRegularExpression required(QStringLiteral("(\"?MeterNumber\"?\\s+INTEGER)\\s+NOT\\s+NULL"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QString& table : tables) {
        RecordSetPtr made = database.SQLSelect(
            QStringLiteral("SELECT type, sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL;"), {table});
        if (!made)
            return fail();
        QString create;
        QStringList companions;  // the table's indexes and triggers, made again after the copy
        for (made->MoveFirst(); !made->AtEOF(); made->MoveNext()) {
            if (made->StringValue(QStringLiteral("type")) == QLatin1String("table"))
                create = made->StringValue(QStringLiteral("sql"));
            else
                companions << made->StringValue(QStringLiteral("sql"));
        }
        const qsizetype body = create.indexOf(QLatin1Char('('));
        if (body < 0 || !required.match(create).hasMatch())
            continue;  // a layout of its own: left as it is
        const QString rebuilt = table + QStringLiteral("_Rebuilt");
        QString statement = QStringLiteral("CREATE TABLE \"") + rebuilt + QStringLiteral("\" ") + create.mid(body);
        statement.replace(required, QStringLiteral("\\1"));
        QStringList statements{statement,
                               QStringLiteral("INSERT INTO \"%1\" SELECT * FROM \"%2\";").arg(rebuilt, table),
                               QStringLiteral("DROP TABLE \"%1\";").arg(table),
                               QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\";").arg(rebuilt, table)};
        statements << companions;
        for (const QString& sql : statements) {
            database.SQLExecute(sql);
            if (database.Error())
                return fail();
        }
    }
    transaction.Commit();
    if (database.Error())
        return std::pair{database.ErrorCode(), database.ErrorMessage()};
    return std::nullopt;
}

}  // namespace

bool LumoDatabase::Initialize(const QString& file)
{
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.Initialize"));
    SetDatabaseFile(file);
    SetThreadYieldInterval(10);
    if (QFileInfo::exists(file)) {
        if (!Connect())
            return false;
    } else if (!CreateDatabaseFile()) {
        return false;
    }
    SQLExecute(QStringLiteral("PRAGMA auto_vacuum = 1;"));
    SQLExecute(QStringLiteral("PRAGMA journal_mode = WAL;"));
    SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1;"));

    DatabaseVersion version;
    if (!DoesTableExist(version.PersistentObjectInterface_TableName())) {
        CreateMeterTable();
        if (!CreateMeterDataTable() || !CreateSMTPTables())
            return false;
        CreateDatabaseVersionTable();
        if (!CreateReportingTables() || !CreateDataTriggerTables() || !AddMeterGroups() || !CreateVariablesTable())
            return false;
        SQLExecute(QStringLiteral("CREATE INDEX meterdata_computerdate_idx ON meterdata(computerdate);"));
        SQLExecute(QStringLiteral("CREATE INDEX meterdata_meterid_idx ON meterdata(meterid);"));
        if (!AddReadingInstants())
            return false;
        version.Version = StorageHooks::ApplicationVersion();
        SavePersistentObject(&version);
    }
    // An older file gets these indexes at the end of its upgrade: its tables may not have the
    // columns yet (ComputerDate), or its meter numbers may not be unique yet.
    if (!NeedsUpdate())
        CreateCurrentIndexes();
    return true;
}

bool LumoDatabase::CreateCurrentIndexes()
{
    SQLExecute(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS Meter_Number_UIDX ON Meter(Number);"));
    if (Error())
        return false;
    // A file stamped with this release's version by a build before the instants came has no
    // upgrade step left to run: it gets them here.
    if (!AddReadingInstants())
        return false;
    if (const auto failure = AllowRowsWithoutMeter(*this)) {
        SetError(int(failure->first), failure->second);
        LogError();
        return false;
    }
    // Pages of a meter's readings are ordered by the computer date; without this index every
    // page sorts all of the meter's readings.
    if (!DoesIndexExist(QStringLiteral("meterdata_meterid_computerdate_idx"))) {
        SQLExecute(QStringLiteral("CREATE INDEX IF NOT EXISTS meterdata_meterid_computerdate_idx ON "
                                  "meterdata(meterid, computerdate);"));
        if (Error())
            return false;
        // A file with statistics needs them for the new index too, or the planner takes it for
        // the most selective one and sorts whole meters for the newest reading.
        if (DoesTableExist(QStringLiteral("sqlite_stat1")))
            SQLExecute(QStringLiteral("ANALYZE meterdata_meterid_computerdate_idx;"));
    }
    return !Error();
}

QString LumoDatabase::InstantColumn()
{
    return QStringLiteral("DateInstant");
}

QString LumoDatabase::InstantColumnFor(const QString& column)
{
    return column.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0 ? InstantColumn() : QString();
}

QString LumoDatabase::InstantOfText(const QString& expression)
{
    return QStringLiteral("CAST(strftime('%s', ") + expression + QStringLiteral(") AS INTEGER)");
}

bool LumoDatabase::AddReadingInstants()
{
    // The same expression fills the column once and, in the triggers, for every row another
    // writer stores without it.
    const QString instantOfNewDate = InstantOfText(QStringLiteral("NEW.Date"));
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.AddReadingInstants"));
    TransactionScope transaction(*this);
    auto run = [this](const QString& sql) {
        SQLExecute(sql);
        if (Error()) {
            LogError();
            return false;
        }
        return true;
    };
    // A failure keeps its own code and message through the rollback.
    auto fail = [this, &transaction] {
        const qint64 code = PersistentDatabase::ErrorCode();
        const QString message = PersistentDatabase::ErrorMessage();
        transaction.Rollback();
        SetError(int(code), message);
        return false;
    };
    if (!HasColumnInTable(InstantColumn(), QStringLiteral("MeterData")) &&
        !(run(QStringLiteral("ALTER TABLE MeterData ADD COLUMN DateInstant INTEGER;")) &&
          run(QStringLiteral("UPDATE MeterData SET DateInstant = ") + InstantOfText(QStringLiteral("Date")) +
              QLatin1Char(';'))))
        return fail();
    const bool made =
        run(QStringLiteral("CREATE INDEX IF NOT EXISTS meterdata_meterid_dateinstant_idx ON MeterData(MeterID, "
                           "DateInstant);")) &&
        run(QStringLiteral("CREATE TRIGGER IF NOT EXISTS meterdata_dateinstant_insert AFTER INSERT ON MeterData "
                           "WHEN NEW.DateInstant IS NULL BEGIN UPDATE MeterData SET DateInstant = ") +
            instantOfNewDate + QStringLiteral(" WHERE Id = NEW.Id; END;")) &&
        run(QStringLiteral("CREATE TRIGGER IF NOT EXISTS meterdata_dateinstant_update AFTER UPDATE OF Date ON "
                           "MeterData BEGIN UPDATE MeterData SET DateInstant = ") +
            instantOfNewDate + QStringLiteral(" WHERE Id = NEW.Id; END;"));
    if (!made)
        return fail();
    transaction.Commit();
    return !Error();
}

bool LumoDatabase::DoesIndexExist(const QString& indexName)
{
    RecordSetPtr found =
        SQLSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name=?;"), {indexName});
    return found && found->RecordCount() > 0;
}

// --- errors ---

qint64 LumoDatabase::ErrorCode()
{
    const qint64 code = PersistentDatabase::ErrorCode();
    if (code != 0)
        return code;
    std::lock_guard guard(mUpdateMutex);
    return mUpdateException ? mUpdateException->first : 1000;
}

QString LumoDatabase::ErrorMessage()
{
    const qint64 code = PersistentDatabase::ErrorCode();
    if (code != 0)
        return PersistentDatabase::ErrorMessage();
    std::lock_guard guard(mUpdateMutex);
    return mUpdateException ? mUpdateException->second : QStringLiteral("Unspecified runtime error.");
}

void LumoDatabase::SetUpdateException(qint64 number, const QString& message)
{
    std::lock_guard guard(mUpdateMutex);
    mUpdateException = std::make_pair(number, message);
}

void LumoDatabase::ClearUpdateException()
{
    std::lock_guard guard(mUpdateMutex);
    mUpdateException.reset();
}

void LumoDatabase::LogError()
{
    if (!Error())
        return;
    PersistentDatabase::LogError();
    if (ErrorCode() == SQLITE_FULL)
        StorageHooks::ShowUserMessage(QStringLiteral("Disk is full"),
                                      QStringLiteral("There is no space left on the disk. Vantrel Lumo must shut down."),
                                      true);
}

// --- version ---

DatabaseVersion LumoDatabase::ReturnDatabaseVersion()
{
    DatabaseVersion version;
    // The newest as a version, not as text ("1.9.0.15" is newer than "1.9.0.8").
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT * FROM DatabaseVersion"));
    if (!result)
        return version;
    for (result->MoveFirst(); !result->AtEOF(); result->MoveNext()) {
        DatabaseVersion row;
        row.FromRecordSet(*result);
        if (version.Version.isEmpty() || core::AppHelper::IsV1Old(version.Version, row.Version))
            version = row;
    }
    return version;
}

bool LumoDatabase::NeedsUpdate()
{
    return core::AppHelper::IsV1Old(ReturnDatabaseVersion().Version, StorageHooks::ApplicationVersion());
}

QString LumoDatabase::DatabaseID()
{
    const QString stored = PropertyValue(QStringLiteral("database_id")).value_or(QString());
    if (!stored.isEmpty())
        return stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    SetPropertyValue(QStringLiteral("database_id"), id);
    return id;
}

// --- Variables ---

std::optional<QString> LumoDatabase::PropertyValue(const QString& key)
{
    auto statement = Prepare(QStringLiteral("SELECT value FROM variables WHERE name = ?;"));
    statement->BindType(0, BindText);
    RecordSetPtr result = statement->SQLSelect({key.toLower()});
    if (!result || result->RecordCount() != 1)
        return std::nullopt;
    return result->FieldAt(1).toString();
}

void LumoDatabase::SetPropertyValue(const QString& key, const QVariant& value)
{
    auto statement = Prepare(QStringLiteral("INSERT OR REPLACE INTO variables (name, value) VALUES (?, ?);"));
    statement->BindType({BindText, BindText});
    TransactionScope transaction(*this);
    statement->SQLExecute({key.toLower(), StoredText(value)});
    LogError();
    transaction.Commit();
}

namespace {
bool ReadBoolean(const std::optional<QString>& text)
{
    return text && StoredBoolean(*text);
}
}  // namespace

bool LumoDatabase::HasCleanedOrphans() { return ReadBoolean(PropertyValue(QStringLiteral("HasCleanedOrphans"))); }
void LumoDatabase::SetHasCleanedOrphans(bool value) { SetPropertyValue(QStringLiteral("HasCleanedOrphans"), value); }
double LumoDatabase::LastBenchmarkTime()
{
    return PropertyValue(QStringLiteral("benchmarktime")).value_or(QStringLiteral("0")).toDouble();
}
bool LumoDatabase::RemoveMeterData() { return ReadBoolean(PropertyValue(QStringLiteral("removemeterdata"))); }
void LumoDatabase::SetRemoveMeterData(bool value) { SetPropertyValue(QStringLiteral("removemeterdata"), value); }
bool LumoDatabase::RemoveMeterDataAtStartup()
{
    return ReadBoolean(PropertyValue(QStringLiteral("removemeterdataatstartup")));
}
void LumoDatabase::SetRemoveMeterDataAtStartup(bool value)
{
    SetPropertyValue(QStringLiteral("removemeterdataatstartup"), value);
}
qint64 LumoDatabase::RemoveMeterDataDays()
{
    return PropertyValue(QStringLiteral("removemeterdatadays")).value_or(QStringLiteral("0")).toLongLong();
}
void LumoDatabase::SetRemoveMeterDataDays(qint64 value) { SetPropertyValue(QStringLiteral("removemeterdatadays"), value); }
bool LumoDatabase::ShouldOptimize() { return ReadBoolean(PropertyValue(QStringLiteral("shouldoptimize"))); }
void LumoDatabase::SetShouldOptimize(bool value) { SetPropertyValue(QStringLiteral("shouldoptimize"), value); }

bool LumoDatabase::NeedsDiffCalculation()
{
    if (auto stored = PropertyValue(QStringLiteral("needsdiffcalculation")))
        return ReadBoolean(stored);
    RecordSetPtr count =
        SQLSelect(QStringLiteral("SELECT COUNT(\"id\") FROM \"meterdata\" WHERE \"diffscalculated\" = 0;"));
    const bool pending = count && count->RecordCount() == 1 && count->FieldAt(1).toLongLong() > 0;
    SetNeedsDiffCalculation(pending);
    return pending;
}
void LumoDatabase::SetNeedsDiffCalculation(bool value)
{
    SetPropertyValue(QStringLiteral("needsdiffcalculation"), value);
}

bool LumoDatabase::NeedsPulseDiffCalculation()
{
    if (auto stored = PropertyValue(QStringLiteral("needspulsediffcalculation")))
        return ReadBoolean(stored);
    RecordSetPtr count =
        SQLSelect(QStringLiteral("SELECT COUNT(\"id\") FROM \"meterdata\" WHERE \"pulsediffscalculated\" = 0;"));
    const bool pending = count && count->RecordCount() == 1 && count->FieldAt(1).toLongLong() > 0;
    SetNeedsPulseDiffCalculation(pending);
    return pending;
}
void LumoDatabase::SetNeedsPulseDiffCalculation(bool value)
{
    SetPropertyValue(QStringLiteral("needspulsediffcalculation"), value);
}

}  // namespace lumo::storage
