#include "ui/meterinfo/MeterExportFile.h"

#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"

#include <QFile>
#include <QLocale>

namespace lumo::ui::meterinfo::MeterExportFile {

namespace {
const QStringList kSecretColumns = {QStringLiteral("Password"), QStringLiteral("ApiKey"),
                                    QStringLiteral("WattVisionSecretKey")};

bool HasColumn(const QStringList& columns, const QString& name)
{
    for (const QString& column : columns)
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The readings' instant columns are this database's own index keys, derived from Date and
// ComputerDate: meter files neither carry them nor bring them in (the database's triggers fill
// them on import from the times the file holds).
bool IsDerivedColumn(const QString& column)
{
    return storage::LumoDatabase::InstantColumns().contains(column, Qt::CaseInsensitive);
}

// Adds to the file's table every column of the application database's table it lacks (older
// databases gained columns by migration).
QString AddMissingColumns(storage::PersistentDatabase& file, storage::LumoDatabase& source, const QString& table)
{
    const QStringList present = file.AllColumns(table);
    for (const QString& column : source.AllColumns(table)) {
        if (HasColumn(present, column) || IsDerivedColumn(column))
            continue;
        file.SQLExecute(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") +
                        storage::PersistentDatabase::QuoteIdentifier(column));
        if (file.Error())
            return file.ErrorMessage();
    }
    return {};
}

QString Insert(storage::PersistentDatabase& file, const QString& table, const storage::DatabaseRecord& record)
{
    file.InsertRecord(table, record);
    return file.Error() ? file.ErrorMessage() : QString();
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

QString Write(storage::LumoDatabase& source, qint64 meterId, const QString& path, qint64 what, qint64 count,
              qint64 available)
{
    storage::PersistentDatabase file;
    file.SetDatabaseFile(path);
    if (!file.CreateDatabaseFile()) {
        const QString reason = file.ErrorMessage();
        file.Close();
        QFile::remove(path);
        return reason.isEmpty() ? QStringLiteral("the file could not be created") : reason;
    }
    QString failure;
    {
        storage::TransactionScope transaction(file);
        auto step = [&](const QString& reason) {
            if (failure.isEmpty() && !reason.isEmpty())
                failure = reason;
            return failure.isEmpty();
        };
        file.SQLExecute(storage::LumoDatabase::MeterDataCreationSQL());
        step(file.Error() ? file.ErrorMessage() : QString());
        if (failure.isEmpty())
            step(AddMissingColumns(file, source, QStringLiteral("MeterData")));
        if (failure.isEmpty()) {
            file.SQLExecute(storage::LumoDatabase::MeterCreationSQL());
            step(file.Error() ? file.ErrorMessage() : QString());
        }
        if (failure.isEmpty())
            step(AddMissingColumns(file, source, QStringLiteral("Meter")));
        storage::RecordSetPtr meterRow;
        if (failure.isEmpty()) {
            meterRow = source.SQLSelect(QStringLiteral("SELECT * FROM Meter WHERE Id = ?"), {meterId});
            if (!meterRow)
                step(source.ErrorMessage());
        }
        if (failure.isEmpty() && meterRow->RecordCount() > 0) {
            meterRow->MoveFirst();
            storage::DatabaseRecord record = RecordSetToDatabaseRecord(*meterRow, QString());
            for (const QString& secret : kSecretColumns)
                if (record.HasColumn(secret))
                    record.SetColumn(secret, QVariant());
            step(Insert(file, QStringLiteral("Meter"), record));
            const qint64 wanted = what <= 0 ? 0 : what == 1 ? available : count;
            if (failure.isEmpty() && wanted > 0) {
                storage::RecordSetPtr readings = source.ReturnLatestMeterDatas(meterId, wanted);
                if (!readings && source.Error())
                    step(source.ErrorMessage());
                if (readings) {
                    for (readings->MoveFirst(); failure.isEmpty() && !readings->AtEOF(); readings->MoveNext())
                        step(Insert(file, QStringLiteral("MeterData"), RecordSetToDatabaseRecord(*readings, QString())));
                }
            }
        }
        if (failure.isEmpty())
            transaction.Commit();
        else
            transaction.Rollback();
    }
    file.Close();
    if (!failure.isEmpty())
        QFile::remove(path);
    return failure;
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
        tooLong << QStringLiteral("length(CAST(\"%1\" AS BLOB)) > %2")
                       .arg(column.replace(QLatin1Char('"'), QStringLiteral("\"\"")))
                       .arg(kMostValueBytes);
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

OpenedFile Open(const QString& path)
{
    OpenedFile opened;
    auto file = std::make_unique<storage::PersistentDatabase>();
    file->SetDatabaseFile(path);
    if (!file->Connect())
        return opened;
    storage::RecordSetPtr tables =
        file->SQLSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    if (!tables) {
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
        if (!problem.isEmpty()) {
            file->Close();
            opened.status = OpenedFile::TooLarge;
            opened.reason = problem;
            return opened;
        }
    }
    storage::RecordSetPtr meter = file->SQLSelect(QStringLiteral("SELECT * FROM Meter"));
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

qint64 ReadingCount(storage::PersistentDatabase& file)
{
    storage::RecordSetPtr rows = file.SQLSelect(QStringLiteral("SELECT COUNT(*) AS Readings FROM MeterData"));
    if (!rows || rows->RecordCount() == 0)
        return 0;
    rows->MoveFirst();
    return rows->IntegerValue(QStringLiteral("Readings"));
}

QString CopyReadings(storage::PersistentDatabase& file, storage::LumoDatabase& target, qint64 meterId, qint64 number)
{
    storage::RecordSetPtr rows = file.SQLSelect(QStringLiteral("SELECT * FROM MeterData"));
    if (!rows)
        return file.ErrorMessage();
    const QStringList targetColumns = target.AllColumns(QStringLiteral("MeterData"));
    const QSet<QString> textColumns = TextColumns(target, QStringLiteral("MeterData"));
    storage::ExclusiveAccess access(target, QStringLiteral("WindowMeterInfo.ImportData"));
    storage::TransactionScope transaction(target);
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
        const storage::DatabaseRecord copied = RecordSetToDatabaseRecord(*rows, QStringLiteral("ID"));
        storage::DatabaseRecord record;
        for (const auto& [column, value] : copied.Columns()) {
            if (!HasColumn(targetColumns, column) || column.compare(QLatin1String("MeterID"), Qt::CaseInsensitive) == 0 ||
                column.compare(QLatin1String("MeterNumber"), Qt::CaseInsensitive) == 0)
                continue;
            // Other installations write an empty column as empty text: a number or date column
            // keeps its default then (empty, or the table's default value).
            if (StandsForEmptyColumn(value, column, textColumns))
                continue;
            record.SetColumn(column, value);
        }
        record.IntegerColumn(QStringLiteral("MeterID"), meterId);
        record.IntegerColumn(QStringLiteral("MeterNumber"), number);
        target.InsertRecord(QStringLiteral("MeterData"), record);
        if (target.Error()) {
            const QString reason = target.ErrorMessage();
            transaction.Rollback();
            return reason.isEmpty() ? QStringLiteral("a reading could not be stored") : reason;
        }
    }
    transaction.Commit();
    if (target.Error())
        return target.ErrorMessage();
    return {};
}

}  // namespace lumo::ui::meterinfo::MeterExportFile
