#include "maintenance/MeterExportFile.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/FileErrors.h"
#include "core/util/OwnFileNames.h"
#include "platform/DatabaseConnection.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"
#include "storage/SaveWaits.h"
#include "storage/SharedConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlcipher/sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace lumo::maintenance::MeterExportFile {

namespace {
const QStringList kSecretColumns = {QStringLiteral("Password"), QStringLiteral("ApiKey"),
                                    QStringLiteral("WattVisionSecretKey")};

// The readings' instant columns are this database's own index keys, derived from Date and
// ComputerDate: meter files neither carry them nor bring them in (the import derives them from
// the times the file holds, as the database's triggers do).
bool IsDerivedColumn(const QString& column)
{
    return storage::LumoDatabase::InstantColumns().contains(column, Qt::CaseInsensitive);
}

QString Quoted(const QString& name)
{
    return storage::PersistentDatabase::QuoteIdentifier(name);
}

// One column of a table as the engine declares it.
struct ColumnInfo {
    QString name;
    QString type;
    QString defaultValue;  // the declared default's SQL text; empty for none
    bool IsText() const
    {
        const QString upper = type.toUpper();
        return upper.contains(QLatin1String("CHAR")) || upper.contains(QLatin1String("TEXT")) ||
               upper.contains(QLatin1String("CLOB"));
    }
};

const ColumnInfo* Find(const std::vector<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& column : columns)
        if (column.name.compare(name, Qt::CaseInsensitive) == 0)
            return &column;
    return nullptr;
}

// A connection of the work's own, used by one thread; closed on every path.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open(const QString& file, platform::DatabaseConnection::Options options)
    {
        options.flags |= SQLITE_OPEN_NOMUTEX;
        if (mConnection.Open(file, options)) {
            mDb = mConnection.Handle();
            return true;
        }
        mError = storage::detail::FailureReason(mConnection);
        return false;
    }
    sqlite3* Handle() const { return mDb; }
    QString Error() const { return mError; }

    bool Execute(const QString& sql, const QVariantList& values = {}, qint64* changes = nullptr)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(mDb, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            Fail();
            return false;
        }
        for (int i = 0; i < values.size(); ++i)
            storage::detail::BindValue(statement, i + 1, values[i], 0);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE) {
            Fail();
            sqlite3_finalize(statement);
            return false;
        }
        sqlite3_finalize(statement);
        if (changes)
            *changes = sqlite3_changes(mDb);
        return true;
    }

    // The first cell of the first row; none on failure or no row.
    std::optional<qint64> Integer(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(mDb, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            Fail();
            return std::nullopt;
        }
        std::optional<qint64> value;
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        else if (step != SQLITE_DONE)
            Fail();
        sqlite3_finalize(statement);
        return value;
    }

    std::vector<ColumnInfo> Columns(const QString& schema, const QString& table)
    {
        std::vector<ColumnInfo> columns;
        sqlite3_stmt* statement = nullptr;
        const QString sql = QStringLiteral("PRAGMA ") + schema + QStringLiteral(".table_info(") + Quoted(table) +
                            QLatin1Char(')');
        if (sqlite3_prepare_v2(mDb, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            Fail();
            return columns;
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            auto text = [statement](int column) {
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                return bytes ? QString::fromUtf8(bytes) : QString();
            };
            columns.push_back({text(1), text(2), text(4)});
        }
        if (step != SQLITE_DONE)
            Fail();
        sqlite3_finalize(statement);
        return columns;
    }

    // From now on the transaction's COMMIT becomes a rollback once `control` is cancelled, up to
    // the moment the engine begins to write it: a Cancel that comes while the COMMIT is under
    // way keeps nothing, as one that comes before it.
    void RollBackCommitWhenStopped(core::WorkControl* control)
    {
        if (control)
            sqlite3_commit_hook(
                mDb, [](void* stopped) { return static_cast<core::WorkControl*>(stopped)->IsCancelled() ? 1 : 0; },
                control);
    }

    // Ends an open transaction; a failed statement may have ended it already (a full disk).
    void RollbackIfOpen()
    {
        if (mDb && !sqlite3_get_autocommit(mDb))
            sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // The failure as itself: the system's reason for what the file system refused (a full disk,
    // a missing folder, no right to write), else the engine's.
    void Fail() { mError = storage::detail::FailureReason(mDb); }

private:
    platform::DatabaseConnection mConnection;
    sqlite3* mDb = nullptr;
    QString mError;
};

// Counts the rows a copying statement passes on ("lumo_copied()" in its WHERE clause, true for
// every row) and tells the control how far it has come (per mille) every batch of them.
struct CopyCount {
    core::WorkControl* control = nullptr;
    qint64 total = 0;
    qint64 done = 0;
    void Tell() const
    {
        if (control && total > 0)
            control->SetProgress(int(std::min<qint64>(1000, done * 1000 / total)));
    }
};

void Copied(sqlite3_context* context, int, sqlite3_value**)
{
    auto* count = static_cast<CopyCount*>(sqlite3_user_data(context));
    ++count->done;
    if (count->done % kBatchRows == 0)
        count->Tell();
    sqlite3_result_int(context, 1);
}

void InstallCopyCount(Connection& connection, CopyCount* count)
{
    if (count->control)
        count->control->SetRange(0, 1000);
    sqlite3_create_function_v2(connection.Handle(), "lumo_copied", 0, SQLITE_UTF8, count, &Copied, nullptr,
                               nullptr, nullptr);
}

bool Stopped(core::WorkControl* control)
{
    return control && control->IsCancelled();
}

// A Cancel interrupts the working connection's statement while this lives. False when the work
// is cancelled already.
class Interruptible {
public:
    Interruptible(core::WorkControl* control, sqlite3* connection)
        : Interruptible(control, [connection] { sqlite3_interrupt(connection); })
    {
    }
    Interruptible(core::WorkControl* control, std::function<void()> interrupt) : mControl(control)
    {
        mSet = !mControl || mControl->SetInterrupt(std::move(interrupt));
    }
    ~Interruptible()
    {
        if (mControl && mSet)
            mControl->SetInterrupt({});
    }
    Interruptible(const Interruptible&) = delete;
    Interruptible& operator=(const Interruptible&) = delete;
    bool Set() const { return mSet; }

private:
    core::WorkControl* mControl;
    bool mSet = false;
};

// A name beside `path` that no file has yet, of the form IsLeftover knows, the file made empty
// under it (with the permissions any new file gets); empty when none could be made (`failure`
// then says why).
QString FreshFileBeside(const QString& path, QString* failure)
{
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = core::OwnFileNames::Beside(path, QStringLiteral(".part"));
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        const int error = errno;
        if (file.exists())
            continue;
        *failure = core::FileErrors::Reason(file, error, target.absolutePath());
        return {};
    }
    *failure = QStringLiteral("no free name for a temporary file beside it");
    return {};
}

void RemoveWithJournal(const QString& file)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-journal"));
}

// The export file's two tables, each with the application database's columns (`meterColumns`,
// `readingColumns`: older databases gained columns by migration), over a connection to the file
// alone; empty when made, else why not.
QString MakeTables(const QString& partial, const std::vector<ColumnInfo>& meterColumns,
                   const std::vector<ColumnInfo>& readingColumns)
{
    Connection file;
    if (!file.Open(partial, {}))
        return file.Error();
    // The file takes its name only when whole, and is removed on every failure: it needs no
    // journal of its own.
    if (!file.Execute(QStringLiteral("PRAGMA journal_mode = OFF")) || !file.Execute(QStringLiteral("BEGIN")))
        return file.Error();
    struct Table {
        QString name;
        QString creation;
        const std::vector<ColumnInfo>& columns;
    } tables[] = {{QStringLiteral("MeterData"), storage::LumoDatabase::MeterDataCreationSQL(), readingColumns},
                  {QStringLiteral("Meter"), storage::LumoDatabase::MeterCreationSQL(), meterColumns}};
    for (const Table& table : tables) {
        if (!file.Execute(table.creation))
            return file.Error();
        const std::vector<ColumnInfo> present = file.Columns(QStringLiteral("main"), table.name);
        for (const ColumnInfo& column : table.columns) {
            if (Find(present, column.name) || IsDerivedColumn(column.name))
                continue;
            if (!file.Execute(QStringLiteral("ALTER TABLE ") + table.name + QStringLiteral(" ADD COLUMN ") +
                              Quoted(column.name)))
                return file.Error();
        }
    }
    if (!file.Execute(QStringLiteral("COMMIT")))
        return file.Error();
    return {};
}

// The copy of the meter's row and readings into the attached file "export", in one read of the
// database; empty when copied, else why not.
QString CopyInto(Connection& copy, qint64 meterId, qint64 wanted, const std::vector<ColumnInfo>& meterColumns,
                 const std::vector<ColumnInfo>& readingColumns, core::WorkControl* control)
{
    if (!copy.Execute(QStringLiteral("BEGIN")))
        return copy.Error();
    QStringList names;
    QStringList values;
    for (const ColumnInfo& column : meterColumns) {
        names << Quoted(column.name);
        values << (kSecretColumns.contains(column.name, Qt::CaseInsensitive) ? QStringLiteral("NULL")
                                                                              : Quoted(column.name));
    }
    qint64 rows = 0;
    if (!copy.Execute(QStringLiteral("INSERT INTO export.Meter (") + names.join(QLatin1Char(',')) +
                          QStringLiteral(") SELECT ") + values.join(QLatin1Char(',')) +
                          QStringLiteral(" FROM main.Meter WHERE Id = ?"),
                      {meterId}, &rows))
        return copy.Error();
    // No such meter: the file keeps its two empty tables.
    if (rows > 0 && wanted > 0) {
        names.clear();
        for (const ColumnInfo& column : readingColumns)
            if (!IsDerivedColumn(column.name))
                names << Quoted(column.name);
        CopyCount count{control, wanted, 0};
        InstallCopyCount(copy, &count);
        const QString columns = names.join(QLatin1Char(','));
        if (!copy.Execute(QStringLiteral("INSERT INTO export.MeterData (") + columns + QStringLiteral(") SELECT ") +
                              columns + QStringLiteral(" FROM main.MeterData WHERE MeterId = ? AND lumo_copied() ORDER BY ") +
                              storage::LumoDatabase::TimeOrder(QStringLiteral("Date"), false) +
                              QStringLiteral(" LIMIT ?"),
                          {meterId, wanted}))
            return copy.Error();
        count.Tell();
    }
    if (Stopped(control))
        return QStringLiteral("stopped");
    if (!copy.Execute(QStringLiteral("COMMIT")))
        return copy.Error();
    return {};
}
}  // namespace

QSet<QString> TextColumns(storage::PersistentDatabase& database, const QString& table)
{
    QSet<QString> text;
    QString quoted = table;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    storage::RecordSetPtr info = database.SQLSelect(QStringLiteral("PRAGMA table_info('") + quoted + QStringLiteral("')"));
    if (!info)
        return text;
    for (info->MoveFirst(); !info->AtEOF(); info->MoveNext()) {
        const QString type = info->StringValue(QStringLiteral("type")).toUpper();
        if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT")) ||
            type.contains(QLatin1String("CLOB")))
            text.insert(info->StringValue(QStringLiteral("name")).toLower());
    }
    return text;
}

bool StandsForEmptyColumn(const QVariant& value, const QString& column, const QSet<QString>& textColumns)
{
    return value.typeId() == QMetaType::QString && value.toString().isEmpty() &&
           !textColumns.contains(column.toLower());
}

storage::RecordSet EmptyColumnsRestored(const storage::RecordSet& row, const QSet<QString>& textColumns)
{
    const QStringList& columns = row.ColumnNames();
    std::vector<QVariant> values;
    for (int index = 0; index < columns.size(); ++index) {
        QVariant value = row.FieldAt(index + 1);
        if (StandsForEmptyColumn(value, columns.at(index), textColumns))
            value = QVariant();
        values.push_back(value);
    }
    storage::RecordSet restored(columns, {values});
    restored.MoveFirst();
    return restored;
}

storage::DatabaseRecord RecordSetToDatabaseRecord(const storage::RecordSet& row, const QString& leaveOut)
{
    storage::DatabaseRecord record;
    const QStringList& columns = row.ColumnNames();
    for (int index = 0; index < columns.size(); ++index) {
        if ((!leaveOut.isEmpty() && columns.at(index).compare(leaveOut, Qt::CaseInsensitive) == 0) ||
            IsDerivedColumn(columns.at(index)))
            continue;
        record.SetColumn(columns.at(index), row.FieldAt(index + 1));
    }
    return record;
}

QString Write(const QString& databaseFile, qint64 meterId, const QString& path, qint64 what, qint64 count,
              qint64 available, core::WorkControl* control)
{
    // The database is read, and the file written, over one connection: the file attached to it.
    Connection copy;
    if (!copy.Open(databaseFile, {}))
        return copy.Error();
    const std::vector<ColumnInfo> meterColumns = copy.Columns(QStringLiteral("main"), QStringLiteral("Meter"));
    const std::vector<ColumnInfo> readingColumns = copy.Columns(QStringLiteral("main"), QStringLiteral("MeterData"));
    if (meterColumns.empty() || readingColumns.empty())
        return copy.Error().isEmpty() ? QStringLiteral("the database holds no meters") : copy.Error();
    // The file is written under a name of its own and takes the chosen name only when whole: a
    // failure or a stop leaves nothing at the chosen place.
    QString failure;
    const QString partial = FreshFileBeside(path, &failure);
    if (partial.isEmpty())
        return failure;
    failure = MakeTables(partial, meterColumns, readingColumns);
    if (failure.isEmpty()) {
        const Interruptible interruptible(control, copy.Handle());
        if (!interruptible.Set()) {
            failure = QStringLiteral("stopped");
        } else if (!copy.Execute(QStringLiteral("ATTACH DATABASE ? AS export"), {partial}) ||
            !copy.Execute(QStringLiteral("PRAGMA export.journal_mode = OFF"))) {
            failure = copy.Error();
        } else {
            const qint64 wanted = what <= 0 ? 0 : what == 1 ? available : count;
            failure = CopyInto(copy, meterId, wanted, meterColumns, readingColumns, control);
            if (Stopped(control))
                failure = QStringLiteral("stopped");
            copy.RollbackIfOpen();
            if (!copy.Execute(QStringLiteral("DETACH DATABASE export")) && failure.isEmpty())
                failure = copy.Error();
        }
    }
    if (failure.isEmpty() && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        failure = core::FileErrors::SystemReason(errno);
    if (!failure.isEmpty())
        RemoveWithJournal(partial);
    return failure;
}

bool IsLeftover(const QString& fileName)
{
    return core::OwnFileNames::IsOursOrItsJournal(fileName, QStringLiteral(".part"));
}

QStringList RemoveLeftovers(const QString& folder)
{
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    for (const QFileInfo& entry : core::OwnFileNames::OursIn(folder, &IsLeftover)) {
        if (QFile::remove(entry.absoluteFilePath()))
            removed << entry.absoluteFilePath();
    }
    return removed;
}

namespace {
// Empty when the table is within what a meter export file holds; else why not. Its values are
// measured by SQLite, never read into memory.
QString SizeProblem(storage::PersistentDatabase& file, const QString& table)
{
    const QString quotedTable = QLatin1Char('"') + QString(table).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                                QLatin1Char('"');
    storage::RecordSetPtr info = file.SQLSelect(QStringLiteral("PRAGMA table_info(") + quotedTable + QLatin1Char(')'));
    if (!info)
        return QStringLiteral("Its table \"%1\" cannot be read.").arg(table);
    if (info->RecordCount() > kMostColumns)
        return QStringLiteral("Its table \"%1\" has %2 columns; a meter file has at most %3.")
            .arg(table)
            .arg(info->RecordCount())
            .arg(kMostColumns);
    QStringList tooLong;
    for (info->MoveFirst(); !info->AtEOF(); info->MoveNext()) {
        QString column = info->StringValue(QStringLiteral("name"));
        // Numbers are never long: only texts and blobs are measured (a cast of a number to a blob
        // would write it out as text first).
        column.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        tooLong << QStringLiteral("(typeof(\"%1\") IN ('text', 'blob') AND length(CAST(\"%1\" AS BLOB)) > %2)")
                       .arg(column, QString::number(kMostValueBytes));
    }
    if (tooLong.isEmpty())
        return {};
    storage::RecordSetPtr found = file.SQLSelect(QStringLiteral("SELECT 1 FROM ") + quotedTable +
                                                 QStringLiteral(" WHERE ") + tooLong.join(QStringLiteral(" OR ")) +
                                                 QStringLiteral(" LIMIT 1"));
    if (!found)
        return QStringLiteral("Its table \"%1\" cannot be read.").arg(table);
    if (found->RecordCount() > 0)
        return QStringLiteral("Its table \"%1\" holds a value of more than %2 bytes, more than any meter file "
                              "holds.")
            .arg(table)
            .arg(QLocale().toString(kMostValueBytes));
    return {};
}
}  // namespace

OpenedFile Open(const QString& path, core::WorkControl* control)
{
    OpenedFile opened;
    auto file = std::make_unique<storage::PersistentDatabase>();
    file->SetDatabaseFile(path);
    // The user's file is only read.
    if (!file->ConnectReadOnly())
        return opened;
    // Each check reads the whole file: a Cancel stops the one under way, and the next one does not
    // begin.
    storage::PersistentDatabase* reading = file.get();
    const Interruptible interruptible(control, [reading] { reading->Interrupt(); });
    const auto stopped = [&] {
        if (!interruptible.Set() || Stopped(control)) {
            file->Close();
            return true;
        }
        return false;
    };
    if (stopped())
        return opened;
    storage::RecordSetPtr tables =
        file->SQLSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    if (!tables) {
        // Read only, the file cannot be read while a journal beside it waits for a writer to roll
        // it back, nor while another program writes it.
        const qint64 code = file->ErrorCode();
        if (code == SQLITE_READONLY || code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            opened.status = OpenedFile::InUse;
            opened.reason = file->ErrorMessage();
        }
        file->Close();
        return opened;
    }
    QStringList names;
    for (tables->MoveFirst(); !tables->AtEOF(); tables->MoveNext()) {
        const QString name = tables->StringValue(QStringLiteral("name"));
        if (!name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            names << name;
    }
    names.sort(Qt::CaseInsensitive);
    if (names.size() != 2 || names.at(0).compare(QLatin1String("Meter"), Qt::CaseInsensitive) != 0 ||
        names.at(1).compare(QLatin1String("MeterData"), Qt::CaseInsensitive) != 0) {
        file->Close();
        return opened;
    }
    for (const QString& table : names) {
        const QString problem = SizeProblem(*file, table);
        if (stopped())
            return opened;
        if (!problem.isEmpty()) {
            file->Close();
            opened.status = OpenedFile::TooLarge;
            opened.reason = problem;
            return opened;
        }
    }
    storage::RecordSetPtr meter = file->SQLSelect(QStringLiteral("SELECT * FROM Meter"));
    if (stopped())
        return opened;
    if (!meter || meter->RecordCount() != 1) {
        file->Close();
        return opened;
    }
    meter->MoveFirst();
    opened.meterRow = *meter;
    opened.file = std::move(file);
    opened.status = OpenedFile::Opened;
    return opened;
}

qint64 ReadingCount(storage::PersistentDatabase& file, core::WorkControl* control)
{
    const Interruptible interruptible(control, [&file] { file.Interrupt(); });
    if (!interruptible.Set() || Stopped(control))
        return 0;
    storage::RecordSetPtr rows = file.SQLSelect(QStringLiteral("SELECT COUNT(*) AS Readings FROM MeterData"));
    if (!rows || rows->RecordCount() == 0)
        return 0;
    rows->MoveFirst();
    return rows->IntegerValue(QStringLiteral("Readings"));
}

storage::RecordSetPtr NewestReading(storage::PersistentDatabase& file, core::WorkControl* control)
{
    const Interruptible interruptible(control, [&file] { file.Interrupt(); });
    if (!interruptible.Set() || Stopped(control))
        return nullptr;
    // Files of another installation or of an older release need not hold their rows in order:
    // every row's Date is read as the instant it stands for, as the database reads its own.
    return file.SQLSelect(QStringLiteral("SELECT * FROM MeterData ORDER BY ") +
                          storage::LumoDatabase::InstantOfText(QStringLiteral("Date")) +
                          QStringLiteral(" DESC, rowid DESC LIMIT 1"));
}

namespace {
// Waits while another connection holds the write lock, until the work is stopped.
// What the file's column gives the database's column: the value, or for an empty text in a
// column that holds no text, the column's default (other installations write an empty column
// as empty text). The test is one comparison without affinity (the unary plus), true for an
// empty text alone: a number is never equal to a text, and no text is turned into a number
// first. Each row compares every column so; typeof(), compared as a text, made the whole
// import do a quarter more work than the copy itself.
QString ValueOf(const QString& fileColumn, const ColumnInfo& target)
{
    const QString quoted = QStringLiteral("T.") + Quoted(fileColumn);
    if (target.IsText())
        return quoted;
    return QStringLiteral("CASE WHEN +") + quoted + QStringLiteral(" = '' THEN ") +
           (target.defaultValue.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('(') + target.defaultValue + QLatin1Char(')')) +
           QStringLiteral(" ELSE ") + quoted + QStringLiteral(" END");
}

// The insert of a file's table into the database's: the columns both have but `leaveOut` and
// `own`, whose values the caller gives (`ownValues`, bound).
QString CopyStatement(const std::vector<ColumnInfo>& fileColumns, const std::vector<ColumnInfo>& targetColumns,
                      const QString& table, const QStringList& leaveOut, const QStringList& own,
                      const QString& ownValues, const QString& where)
{
    QStringList names;
    QStringList values;
    for (const ColumnInfo& column : fileColumns) {
        const ColumnInfo* target = Find(targetColumns, column.name);
        if (!target || leaveOut.contains(column.name, Qt::CaseInsensitive) ||
            own.contains(column.name, Qt::CaseInsensitive) || IsDerivedColumn(column.name))
            continue;
        // The database's own name: the file's names are only ever matched against it.
        names << Quoted(target->name);
        values << ValueOf(column.name, *target);
        // A reading time's instant, from the value stored, as the database's trigger would fill
        // it (it then finds it filled): the trigger's update of every row rewrote the row and
        // two of its index entries again.
        const QString instant = storage::LumoDatabase::InstantColumnFor(target->name);
        if (const ColumnInfo* instantColumn = instant.isEmpty() ? nullptr : Find(targetColumns, instant)) {
            names << Quoted(instantColumn->name);
            values << storage::LumoDatabase::InstantOfText(values.last());
        }
    }
    for (const QString& name : own)
        names << Quoted(name);
    return QStringLiteral("INSERT INTO main.") + table + QStringLiteral(" (") + names.join(QLatin1Char(',')) +
           QStringLiteral(") SELECT ") + (values + QStringList{ownValues}).join(QLatin1Char(',')) +
           QStringLiteral(" FROM import.") + table + QStringLiteral(" AS T ") + where;
}
}  // namespace

Added AddMeter(const QString& path, const QString& databaseFile, qint64 number, core::WorkControl* control)
{
    // On the write lane, and the write lock once the copy has begun, until the end.
    const storage::OwnWriteHold hold;
    Added added;
    Connection target;
    // The database's lock is waited for as long as another connection holds it, until a Cancel.
    if (!target.Open(databaseFile, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, platform::DatabaseConnection::kUntilStopped,
                                    [control] { return Stopped(control); }})) {
        added.failure = target.Error();
        return added;
    }
    const Interruptible interruptible(control, target.Handle());
    if (!interruptible.Set()) {
        added.failure = QStringLiteral("stopped");
        return added;
    }
    // The user's file is only read.
    const QString fileUri = platform::DatabaseConnection::ReadOnlyName(path);
    // The statement's own journal (the engine's build keeps temporary data in memory unless
    // asked) grows with the index pages the readings touch: in a file, memory stays flat.
    if (!target.Execute(QStringLiteral("PRAGMA foreign_keys = ON")) ||
        !target.Execute(QStringLiteral("PRAGMA temp_store = FILE")) ||
        !target.Execute(QStringLiteral("ATTACH DATABASE ? AS import"), {fileUri})) {
        added.failure = target.Error();
        return added;
    }
    const auto columns = [&](const QString& schema, const QString& table) { return target.Columns(schema, table); };
    const std::vector<ColumnInfo> meterColumns = columns(QStringLiteral("main"), QStringLiteral("Meter"));
    const std::vector<ColumnInfo> readingColumns = columns(QStringLiteral("main"), QStringLiteral("MeterData"));
    const std::vector<ColumnInfo> fileMeter = columns(QStringLiteral("import"), QStringLiteral("Meter"));
    const std::vector<ColumnInfo> fileReadings = columns(QStringLiteral("import"), QStringLiteral("MeterData"));
    const std::optional<qint64> total = target.Integer(QStringLiteral("SELECT COUNT(*) FROM import.MeterData"));
    if (meterColumns.empty() || readingColumns.empty() || fileMeter.empty() || !total) {
        added.failure = target.Error().isEmpty() ? QStringLiteral("the file holds no meter") : target.Error();
        return added;
    }
    auto fail = [&](const QString& reason) {
        target.RollbackIfOpen();
        added.meterId = 0;
        added.failure = Stopped(control) ? QStringLiteral("stopped") : reason;
        return added;
    };
    target.RollBackCommitWhenStopped(control);
    // Deferred: an immediate one would ask for the write lock of the read-only file too. The
    // first statement writes the database, so the lock is taken (or waited for) there.
    if (!target.Execute(QStringLiteral("BEGIN")))
        return fail(target.Error());
    // The file's row Id and group belong to another database, and it holds no secret.
    const QStringList leftOut = QStringList{QStringLiteral("Id"), QStringLiteral("GroupID")} + kSecretColumns;
    if (!target.Execute(CopyStatement(fileMeter, meterColumns, QStringLiteral("Meter"), leftOut,
                                      {QStringLiteral("Number")}, QStringLiteral("?"), QStringLiteral("LIMIT 1")),
                        {number}))
        return fail(target.Error());
    added.meterId = sqlite3_last_insert_rowid(target.Handle());
    CopyCount count{control, *total, 0};
    InstallCopyCount(target, &count);
    if (!fileReadings.empty() &&
        !target.Execute(CopyStatement(fileReadings, readingColumns, QStringLiteral("MeterData"), {QStringLiteral("Id")},
                                      {QStringLiteral("MeterId"), QStringLiteral("MeterNumber")},
                                      QStringLiteral("?,?"), QStringLiteral("WHERE lumo_copied()")),
                        {added.meterId, number}))
        return fail(target.Error());
    if (Stopped(control))
        return fail(QStringLiteral("stopped"));
    // The readings whose Date names no moment (their instant, derived from it, is empty): stored as
    // the file holds them, and counted for the user.
    const QString instant = storage::LumoDatabase::InstantColumnFor(QStringLiteral("Date"));
    const QString undated = Find(readingColumns, instant)
                                ? Quoted(instant) + QStringLiteral(" IS NULL")
                                : storage::LumoDatabase::InstantOfText(QStringLiteral("Date")) + QStringLiteral(" IS NULL");
    const std::optional<qint64> undatedCount =
        target.Integer(QStringLiteral("SELECT COUNT(*) FROM main.MeterData WHERE MeterId = %1 AND ").arg(added.meterId) +
                       undated);
    if (!undatedCount)
        return fail(target.Error());
    added.undated = *undatedCount;
    if (!target.Execute(QStringLiteral("COMMIT")))
        return fail(target.Error());
    count.Tell();
    target.Execute(QStringLiteral("DETACH DATABASE import"));
    // The readings copied in grew the journal as large as they are.
    storage::LumoDatabase::GiveBackJournalLater(databaseFile);
    return added;
}

}  // namespace lumo::maintenance::MeterExportFile
