// libFuzzer target for the meter files the meter settings window imports. A meter file is a
// SQLite file; random bytes almost never make one, so the input describes one instead: the
// columns of its Meter and MeterData tables (known names, or names from the input) with values
// of every SQLite kind. The file is then opened as the import opens it, its readings counted, and
// the meter with its readings added to an application database on a temporary file and removed
// again.
#include "FuzzSupport.h"
#include "MeterFileDescription.h"
#include "maintenance/MeterExportFile.h"
#include "storage/LumoDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <cstddef>
#include <cstdint>

using namespace lumo;

namespace {

QString ColumnName(fuzz::Input& input)
{
    const std::uint8_t pick = input.Byte();
    if (pick < fuzz::kFirstNamedColumn)
        return QString::fromLatin1(fuzz::kKnownMeterFileColumns[pick % fuzz::kKnownMeterFileColumnCount]);
    return QString::fromUtf8(input.Piece());
}

void Bind(sqlite3_stmt* statement, int index, fuzz::Input& input)
{
    switch (input.Byte() % 5) {
    case fuzz::kNullValue:
        sqlite3_bind_null(statement, index);
        break;
    case fuzz::kIntegerValue: {
        qint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | input.Byte();
        sqlite3_bind_int64(statement, index, value);
        break;
    }
    case fuzz::kDoubleValue:
        sqlite3_bind_double(statement, index, double(qint8(input.Byte())) / 3.0);
        break;
    case fuzz::kTextValue: {
        const QByteArray text = input.Piece();
        sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray blob = input.Piece();
        sqlite3_bind_blob(statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

// A table of 1 to 8 columns and 0 to 7 rows; false when SQLite refused the description.
bool AddTable(sqlite3* db, const char* table, fuzz::Input& input)
{
    const int columns = 1 + input.Byte() % 8;
    QStringList names;
    for (int i = 0; i < columns; ++i) {
        QString name = ColumnName(input);
        name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        names << QLatin1Char('"') + name + QLatin1Char('"');
    }
    const QByteArray create =
        (QStringLiteral("CREATE TABLE ") + QLatin1String(table) + QLatin1Char('(') + names.join(QLatin1Char(',')) + ')').toUtf8();
    if (sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    QStringList marks;
    for (int i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    const QByteArray insert = (QStringLiteral("INSERT INTO ") + QLatin1String(table) + QStringLiteral(" VALUES(") +
                               marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                                  .toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, insert.constData(), -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const int rows = input.Byte() % 8;
    for (int row = 0; row < rows; ++row) {
        for (int i = 1; i <= columns; ++i)
            Bind(statement, i, input);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApplication();
    static QTemporaryDir folder;
    static storage::LumoDatabase* target = [] {
        auto* database = storage::LumoDatabase::GetInstance(true);
        database->Initialize(folder.path() + QStringLiteral("/Vantrel Metering Database.db"));
        database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Target', 1, 12)"));
        return database;
    }();
    const QString path = folder.path() + QStringLiteral("/import.meter");
    QFile::remove(path);
    fuzz::Input input(data, size);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    const bool made = AddTable(db, "Meter", input) && AddTable(db, "MeterData", input);
    sqlite3_close(db);
    if (!made)
        return 0;
    auto opened = maintenance::MeterExportFile::Open(path);
    if (opened.status != maintenance::MeterExportFile::OpenedFile::Opened)
        return 0;
    const auto textColumns = maintenance::MeterExportFile::TextColumns(*opened.file, QStringLiteral("Meter"));
    (void)maintenance::MeterExportFile::EmptyColumnsRestored(opened.meterRow, textColumns);
    (void)maintenance::MeterExportFile::ReadingCount(*opened.file);
    opened.file->Close();
    // As the import adds it, under a number the target does not hold (its meter is number 1); then
    // removed, so that the target stays as it was, run after run.
    const auto added = maintenance::MeterExportFile::AddMeter(path, target->DatabaseFile(), 2);
    if (added.meterId > 0) {
        target->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE MeterId = ?"), {added.meterId});
        target->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Id = ?"), {added.meterId});
    }
    return 0;
}
