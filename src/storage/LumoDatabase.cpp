#include "storage/LumoDatabase.h"

#include "core/util/FolderHelpers.h"
#include "storage/StorageHooks.h"
#include "storage/StoredBoolean.h"
#include "storage/WriteLockWaits.h"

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
    SetPrivateFile(true);
    SetThreadYieldInterval(10);
    if (QFileInfo::exists(file)) {
        if (!Connect())
            return false;
    } else if (!CreateDatabaseFile()) {
        return false;
    }
    SQLExecute(QStringLiteral("PRAGMA auto_vacuum = 1;"));
    SQLExecute(QStringLiteral("PRAGMA journal_mode = WAL;"));
    // A commit that starts the journal again from its beginning cuts its file to this size: what
    // a long work grew is given back once the journal is written into the file.
    SQLExecute(QStringLiteral("PRAGMA journal_size_limit = %1;").arg(platform::kJournalSizeLimit));
    SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1;"));
    // The window's reads never wait for the write lane's transactions.
    SetWindowReader(true);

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
    if (!CreateTriggerChangeCounts() || !CreateReportChangeCount())
        return false;
    return CreateWaitingDifferenceIndexes();
}

namespace {

// The readings whose differences wait, one index for each flag: partial, so a reading is in it
// only while it waits. A full index of the flag was kept up by every reading written or deleted
// (removal of old readings, upgrades) although hardly any wait; this one costs those readings
// nothing. Led by the meter and its instant, so that the comparison chart's check of a meter,
// the difference thread's meters and each meter's waiting readings in their order all seek it
// (a query's WHERE names the flag = 0, which implies the index's).
struct WaitingDifferenceIndex {
    const char* name;
    const char* flag;
};

const WaitingDifferenceIndex kWaitingDifferenceIndexes[] = {
    {"meterdata_diffscalculated_idx", "DiffsCalculated"},
    {"meterdata_pulsediffscalculated_idx", "PulseDiffsCalculated"},
};

}  // namespace

QString LumoDatabase::WaitingDifferenceIndexSQL(const QString& flag)
{
    for (const WaitingDifferenceIndex& each : kWaitingDifferenceIndexes)
        if (flag.compare(QLatin1String(each.flag), Qt::CaseInsensitive) == 0)
            return QStringLiteral("CREATE INDEX %1 ON MeterData(MeterID, %2) WHERE %3 = 0")
                .arg(QLatin1String(each.name), InstantColumn(), QLatin1String(each.flag));
    return {};
}

bool LumoDatabase::CreateWaitingDifferenceIndexes()
{
    // A file made by an earlier release, or upgraded by one, has the full index under the same
    // name: it is replaced in one transaction, so that a stop leaves the one or the other. In an
    // upgrade that transaction is the upgrade's own (a savepoint slows the build over every
    // reading), which a failure rolls back whole.
    const bool ownTransaction = !InTransaction();
    const bool analysed = DoesTableExist(QStringLiteral("sqlite_stat1"));
    for (const WaitingDifferenceIndex& each : kWaitingDifferenceIndexes) {
        const QString name = QString::fromLatin1(each.name);
        const QString wanted = WaitingDifferenceIndexSQL(QString::fromLatin1(each.flag));
        RecordSetPtr stored = SQLSelect(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE"), {name});
        if (!stored || Error()) {
            LogError();
            return false;
        }
        if (stored->RecordCount() == 1 && stored->FieldAt(1).toString() == wanted)
            continue;
        std::optional<TransactionScope> transaction;
        if (ownTransaction)
            transaction.emplace(*this);
        if (stored->RecordCount() == 1)
            SQLExecute(QStringLiteral("DROP INDEX ") + name + QLatin1Char(';'));
        if (!Error())
            SQLExecute(wanted + QLatin1Char(';'));
        // As for the instants' indexes: a file with statistics needs them for a new index too.
        if (!Error() && analysed)
            SQLExecute(QStringLiteral("ANALYZE ") + name + QLatin1Char(';'));
        if (Error()) {
            LogError();
            if (transaction)
                transaction->Rollback();
            return false;
        }
        if (transaction)
            transaction->Commit();
        if (Error()) {
            LogError();
            return false;
        }
    }
    return !Error();
}

namespace {

// A reading-time column, the column of its instant, the index of meter and instant and the
// trigger that follows a time written back.
struct ReadingInstant {
    const char* time;
    const char* instant;
    const char* index;
    const char* updateTrigger;
};

const ReadingInstant kReadingInstants[] = {
    {"Date", "DateInstant", "meterdata_meterid_dateinstant_idx", "meterdata_dateinstant_update"},
    {"ComputerDate", "ComputerDateInstant", "meterdata_meterid_computerdateinstant_idx",
     "meterdata_computerdateinstant_update"},
};

} // namespace

QString LumoDatabase::InstantColumn()
{
    return QString::fromLatin1(kReadingInstants[0].instant);
}

QString LumoDatabase::ComputerInstantColumn()
{
    return QString::fromLatin1(kReadingInstants[1].instant);
}

const QStringList& LumoDatabase::InstantColumns()
{
    static const QStringList columns = [] {
        QStringList made;
        for (const ReadingInstant& each : kReadingInstants)
            made << QString::fromLatin1(each.instant);
        return made;
    }();
    return columns;
}

QString LumoDatabase::InstantColumnFor(const QString& column)
{
    for (const ReadingInstant& each : kReadingInstants)
        if (column.compare(QLatin1String(each.time), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(each.instant);
    return {};
}

QString LumoDatabase::InstantOfText(const QString& expression)
{
    return QStringLiteral("CAST(strftime('%s', ") + expression + QStringLiteral(") AS INTEGER)");
}

bool LumoDatabase::LacksReadingInstants()
{
    for (const ReadingInstant& each : kReadingInstants)
        if (!HasColumnInTable(QString::fromLatin1(each.instant), QStringLiteral("MeterData")))
            return true;
    return false;
}

bool LumoDatabase::AddReadingInstants(const QStringList& alongside)
{
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.AddReadingInstants"));
    TransactionScope transaction(*this);
    if (!FillReadingInstants(alongside)) {
        // A failure keeps its own code and message through the rollback.
        const qint64 code = PersistentDatabase::ErrorCode();
        const QString message = PersistentDatabase::ErrorMessage();
        transaction.Rollback();
        SetError(int(code), message);
        return false;
    }
    transaction.Commit();
    return !Error();
}

bool LumoDatabase::AddReadingInstantsInTransaction(const QStringList& alongside)
{
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.AddReadingInstants"));
    if (!InTransaction())
        return AddReadingInstants(alongside);
    return FillReadingInstants(alongside);
}

bool LumoDatabase::FillReadingInstants(const QStringList& alongside)
{
    auto run = [this](const QString& sql) {
        SQLExecute(sql);
        if (Error()) {
            LogError();
            return false;
        }
        return true;
    };
    // Every missing column is filled in the same pass over the readings.
    QStringList assignments;
    for (const ReadingInstant& each : kReadingInstants) {
        const QString instant = QString::fromLatin1(each.instant);
        if (HasColumnInTable(instant, QStringLiteral("MeterData")))
            continue;
        if (!run(QStringLiteral("ALTER TABLE MeterData ADD COLUMN ") + instant + QStringLiteral(" INTEGER;")))
            return false;
        assignments << instant + QStringLiteral(" = ") + InstantOfText(QString::fromLatin1(each.time));
    }
    if (!assignments.isEmpty() &&
        !run(QStringLiteral("UPDATE MeterData SET ") + (assignments + alongside).join(QStringLiteral(", ")) +
             QLatin1Char(';')))
        return false;
    // A file with statistics needs them for a new index too, or the planner takes it for the most
    // selective one and sorts whole meters for the newest reading.
    const bool analysed = DoesTableExist(QStringLiteral("sqlite_stat1"));
    for (const ReadingInstant& each : kReadingInstants) {
        const QString instant = QString::fromLatin1(each.instant);
        const QString index = QString::fromLatin1(each.index);
        if (!DoesIndexExist(index) &&
            !(run(QStringLiteral("CREATE INDEX ") + index + QStringLiteral(" ON MeterData(MeterID, ") +
                  instant + QStringLiteral(");")) &&
              (!analysed || run(QStringLiteral("ANALYZE ") + index + QLatin1Char(';')))))
            return false;
        if (!run(QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + QString::fromLatin1(each.updateTrigger) +
                 QStringLiteral(" AFTER UPDATE OF ") + QString::fromLatin1(each.time) +
                 QStringLiteral(" ON MeterData BEGIN UPDATE MeterData SET ") + instant +
                 QStringLiteral(" = ") +
                 InstantOfText(QStringLiteral("NEW.") + QString::fromLatin1(each.time)) +
                 QStringLiteral(" WHERE Id = NEW.Id; END;")))
            return false;
    }
    // One trigger fills both instants of a row stored without them, in one update of the row.
    QStringList missing;
    QStringList filled;
    for (const ReadingInstant& each : kReadingInstants) {
        missing << QStringLiteral("NEW.") + QString::fromLatin1(each.instant) + QStringLiteral(" IS NULL");
        filled << QString::fromLatin1(each.instant) + QStringLiteral(" = ") +
                      InstantOfText(QStringLiteral("NEW.") + QString::fromLatin1(each.time));
    }
    // Replaced: the insert trigger of Date alone, and the index of meter and ComputerDate text,
    // whose order was not time order; the instant's index orders the pages now.
    if (!(run(QStringLiteral("DROP TRIGGER IF EXISTS meterdata_dateinstant_insert;")) &&
          run(QStringLiteral(
                  "CREATE TRIGGER IF NOT EXISTS meterdata_instants_insert AFTER INSERT ON MeterData WHEN ") +
              missing.join(QStringLiteral(" OR ")) + QStringLiteral(" BEGIN UPDATE MeterData SET ") +
              filled.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Id = NEW.Id; END;")) &&
          run(QStringLiteral("DROP INDEX IF EXISTS meterdata_meterid_computerdate_idx;"))))
        return false;
    return true;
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

QString LumoDatabase::StoreOptimizeChoices(bool removeMeterData, qint64 days, bool atStartup)
{
    const std::pair<QString, QVariant> values[] = {
        {QStringLiteral("removemeterdata"), removeMeterData},
        {QStringLiteral("removemeterdatadays"), days},
        {QStringLiteral("removemeterdataatstartup"), atStartup},
        {QStringLiteral("shouldoptimize"), true},
    };
    ExclusiveAccess access(*this, QStringLiteral("LumoDatabase.StoreOptimizeChoices"));
    TransactionScope transaction(*this, TransactionScope::Kind::Writing);
    auto statement = Prepare(QStringLiteral("INSERT OR REPLACE INTO variables (name, value) VALUES (?, ?);"));
    statement->BindType({BindText, BindText});
    for (const auto& [key, value] : values) {
        statement->SQLExecute({key, StoredText(value)});
        if (Error()) {
            const QString failure = ErrorMessage();
            LogError();
            transaction.Rollback();
            return failure;
        }
    }
    transaction.Commit();
    return Error() ? ErrorMessage() : QString();
}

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
