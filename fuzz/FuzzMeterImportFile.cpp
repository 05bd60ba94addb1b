// libFuzzer target for the meter files the meter settings window imports. A meter file is a
// SQLite file; random bytes almost never make one, so the input describes one instead: the
// columns of its Meter and MeterData tables (known names, or names from the input) with values
// of every SQLite kind. The file is then opened as the import opens it, its readings counted and
// copied into an application database on a temporary file, and the meter row read back.
#include "FuzzSupport.h"
#include "storage/LumoDatabase.h"
#include "ui/meterinfo/MeterExportFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <cstddef>
#include <cstdint>

using namespace lumo;

namespace {

const char* const kKnownColumns[] = {
    "Id",           "Name",     "Number",      "Model",        "Password",           "Date",
    "ComputerDate", "MeterID",  "MeterNumber", "KilowattHour", "Voltage1",           "DateInstant",
    "GroupID",      "Sequence", "Pulse1Count", "Frequency",    "ComputerDateInstant"};

QString ColumnName(fuzz::Input& input)
{
    const std::uint8_t pick = input.Byte();
    if (pick < 200)
        return QString::fromLatin1(kKnownColumns[pick % std::size(kKnownColumns)]);
    return QString::fromUtf8(input.Piece());
}

void Bind(sqlite3_stmt* statement, int index, fuzz::Input& input)
{
    switch (input.Byte() % 5) {
    case 0:
        sqlite3_bind_null(statement, index);
        break;
    case 1: {
        qint64 value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | input.Byte();
        sqlite3_bind_int64(statement, index, value);
        break;
    }
    case 2:
        sqlite3_bind_double(statement, index, double(qint8(input.Byte())) / 3.0);
        break;
    case 3: {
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
    auto opened = ui::meterinfo::MeterExportFile::Open(path);
    if (opened.status != ui::meterinfo::MeterExportFile::OpenedFile::Opened)
        return 0;
    const auto textColumns = ui::meterinfo::MeterExportFile::TextColumns(*opened.file, QStringLiteral("Meter"));
    (void)ui::meterinfo::MeterExportFile::EmptyColumnsRestored(opened.meterRow, textColumns);
    (void)ui::meterinfo::MeterExportFile::ReadingCount(*opened.file);
    storage::TransactionScope transaction(*target);
    (void)ui::meterinfo::MeterExportFile::CopyReadings(*opened.file, *target, 1, 1);
    transaction.Rollback();  // the target stays as it was, run after run
    opened.file->Close();
    return 0;
}
