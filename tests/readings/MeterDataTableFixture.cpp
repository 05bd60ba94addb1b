/*
 * Keeps readings in a real SQLite file inside a temporary directory, so that tests meet the
 * database's own storage rules. The constructor opens the file and creates the table, and every
 * later call works on that one connection. Values go in through bound parameters and come back as
 * a SqliteRow holding one variant per cell. Saving joins the two directions: it reads the row by
 * Id, then either inserts the reading or lets the reading write its changes into the row and turns
 * those changes into an UPDATE.
 */
#include "MeterDataTableFixture.h"

#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumo::test {

// The declared types decide how SQLite stores a value: DOUBLE and REAL columns turn a whole number
// into a real, VARCHAR columns turn numbers into text, and TIMESTAMP and BOOLEAN have numeric
// affinity, which leaves text that is not a number as text. The REFERENCES clauses name a table
// Meter that this fixture does not create; SQLite does not look for the parent table when it
// creates the child.
QString MeterDataCreationText()
{
    return QStringLiteral(
        "CREATE TABLE MeterData(Id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "MeterId INTEGER REFERENCES Meter(ID) ON DELETE CASCADE ON UPDATE CASCADE, "
        "MeterNumber INTEGER REFERENCES Meter(Number) ON DELETE CASCADE ON UPDATE CASCADE, "
        "MeterModel INTEGER, Sequence INTEGER, Cos1 DOUBLE, Cos1Sign VARCHAR, Cos2 DOUBLE, "
        "Cos2Sign VARCHAR, Cos3 DOUBLE, Cos3Sign VARCHAR, Current1 DOUBLE, Current2 DOUBLE, "
        "Current3 DOUBLE, Date TIMESTAMP, DayOfWeek INTEGER NOT NULL DEFAULT 0, ComputerDate TIMESTAMP, "
        "Firmware VARCHAR, FiveACTRatio INTEGER, KilowattHour DOUBLE, KilowattHourT1 DOUBLE, "
        "KilowattHourT2 DOUBLE, KilowattHourT3 DOUBLE, KilowattHourT4 DOUBLE, MaxDemand DOUBLE, "
        "MaxDemandPeriod INTEGER, Power1 INTEGER, Power2 INTEGER, Power3 INTEGER, Power4 INTEGER, "
        "Pulse1Count DOUBLE, Pulse1Ratio INTEGER, Pulse2Count DOUBLE, Pulse2Ratio INTEGER, "
        "Pulse3Count DOUBLE, Pulse3Ratio INTEGER, Pulse4Count DOUBLE, Pulse4Ratio INTEGER, "
        "ReverseKilowattHour DOUBLE, ReverseKilowattHourT1 DOUBLE, ReverseKilowattHourT2 DOUBLE, "
        "ReverseKilowattHourT3 DOUBLE, ReverseKilowattHourT4 DOUBLE, Voltage1 DOUBLE, Voltage2 DOUBLE, "
        "Voltage3 DOUBLE, Checksum VARCHAR, ChecksumCalculated VARCHAR, ReactiveKilowattHour DOUBLE, "
        "KilowattHourL1 DOUBLE, KilowattHourL2 DOUBLE, KilowattHourL3 DOUBLE, "
        "ReverseKilowattHourL1 DOUBLE, ReverseKilowattHourL2 DOUBLE, ReverseKilowattHourL3 DOUBLE, "
        "ResettableKilowattHour DOUBLE, ResettableReverseKilowattHour DOUBLE, ReactivePowerL1 DOUBLE, "
        "ReactivePowerL2 DOUBLE, ReactivePowerL3 DOUBLE, TotalReactivePower DOUBLE, Frequency DOUBLE, "
        "PulseInput1Hi BOOLEAN, PulseInput2Hi BOOLEAN, PulseInput3Hi BOOLEAN, "
        "CurrentDirectionL1Forward BOOLEAN, CurrentDirectionL2Forward BOOLEAN, "
        "CurrentDirectionL3Forward BOOLEAN, Output1On BOOLEAN, Output2On BOOLEAN, "
        "DecimalPlaces INTEGER, AutoResetMaxDemand INTEGER, CFRatio INTEGER, "
        "\"DiffKilowattHour\" REAL NOT NULL DEFAULT 0, \"DiffForwardKilowattHour\" REAL NOT NULL DEFAULT 0, "
        "\"DiffReverseKilowattHour\" REAL NOT NULL DEFAULT 0, \"DiffNetKilowattHour\" REAL NOT NULL DEFAULT 0, "
        "\"DiffsCalculated\" INTEGER NOT NULL DEFAULT 0, \"DiffPulse1Count\" INTEGER NOT NULL DEFAULT 0, "
        "\"DiffPulse2Count\" INTEGER NOT NULL DEFAULT 0, \"DiffPulse3Count\" INTEGER NOT NULL DEFAULT 0, "
        "\"DiffPulse4Count\" INTEGER NOT NULL DEFAULT 0, \"PulseDiffsCalculated\" INTEGER NOT NULL DEFAULT 0, "
        "DinResettablePulseCount1 INTEGER DEFAULT 0, DinResettablePulseCount2 INTEGER DEFAULT 0, "
        "DinResettablePulseCount3 INTEGER DEFAULT 0, DinResettablePulseCount4 INTEGER DEFAULT 0, "
        "DinTotalLoSec1 INTEGER DEFAULT 0, DinTotalLoSec2 INTEGER DEFAULT 0, "
        "DinTotalLoSec3 INTEGER DEFAULT 0, DinTotalLoSec4 INTEGER DEFAULT 0)");
}

// The change keeps the caller's spelling, because it becomes a column name in the UPDATE, while
// the cell is stored under the lower-case name that Column and HasColumn look up. A value just set
// is therefore visible to the next read. Two spellings of one column would make two changes, so a
// writer must keep to one.
void SqliteRow::SetColumn(const QString& column, const QVariant& value)
{
    mChanges.insert(column, value);
    mCells.insert(column.toLower(), value);
}

namespace {

// Three codes count as success because the same check serves prepare and bind, which return
// SQLITE_OK, and step, which returns SQLITE_ROW or SQLITE_DONE. The message is read from the
// connection, so the check has to come before another call on it replaces the text.
void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The type held by the variant, not the column's declaration, picks the bind call; the column's
// affinity is applied later, when SQLite stores the value. The index counts from 1.
void Bind(sqlite3* db, sqlite3_stmt* statement, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    // Null has to be tested first, since a null variant can still carry a type id and would
    // otherwise be bound as an empty text or a zero. An empty but non-null string goes on to the
    // text branch and is stored as empty text, not NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(statement, index);
    } else if (value.typeId() == QMetaType::QString) {
        const QByteArray utf8 = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The local array is gone
        // before the statement is stepped, so a pointer kept by SQLite would dangle.
        rc = sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        rc = sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    } else if (value.typeId() == QMetaType::Double) {
        rc = sqlite3_bind_double(statement, index, value.toDouble());
    } else {
        // Whatever is left is stored as a 64-bit integer: true becomes 1, and a float loses its
        // fraction. A type without an integer conversion, such as QDateTime, would become 0, so
        // dates must arrive already as text or a number.
        rc = sqlite3_bind_int64(statement, index, value.toLongLong());
    }
    Check(db, rc, "bind");
}

}  // namespace

MeterDataTableFixture::MeterDataTableFixture()
{
    const QByteArray path = (mDir.path() + QStringLiteral("/readings.db")).toUtf8();
    Check(mDb, sqlite3_open(path.constData(), &mDb), "open");
    Execute(MeterDataCreationText());
}

MeterDataTableFixture::~MeterDataTableFixture()
{
    // This runs before the members are destroyed, so the file is closed by the time mDir removes
    // its directory. SQLite refuses to close a connection that still has unfinalized statements.
    sqlite3_close(mDb);
}

void MeterDataTableFixture::Execute(const QString& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(mDb, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The text belongs to SQLite and must be released with sqlite3_free, so it is copied first
        // and freed before the throw.
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// Columns absent from the record get their defaults, so DayOfWeek becomes 0 and an omitted Id is
// assigned by SQLite. A record with Cos1 and Power1 gives "INSERT INTO MeterData (Cos1, Power1)
// VALUES (?, ?)". An empty record gives empty parentheses, which fail at prepare.
qint64 MeterDataTableFixture::Insert(const readings::MeterDataRecord& record)
{
    QStringList names;
    QStringList marks;
    for (const auto& [name, value] : record) {
        names << name;
        marks << QStringLiteral("?");
    }
    const QByteArray sql = QStringLiteral("INSERT INTO MeterData (%1) VALUES (%2)")
                               .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                               .toUtf8();
    sqlite3_stmt* statement = nullptr;
    Check(mDb, sqlite3_prepare_v2(mDb, sql.constData(), -1, &statement, nullptr), "prepare insert");
    // Parameters are numbered from 1, and this loop walks the record in the same order as the one
    // that built the names, which keeps each value with its column.
    int index = 1;
    for (const auto& [name, value] : record)
        Bind(mDb, statement, index++, value);
    const int rc = sqlite3_step(statement);
    // Finalizing before the check keeps a failed insert, such as a duplicate Id, from leaving the
    // statement open when the check throws.
    sqlite3_finalize(statement);
    Check(mDb, rc, "insert");
    // Id is an INTEGER PRIMARY KEY and so an alias of the rowid, which makes this the new row's
    // Id.
    return sqlite3_last_insert_rowid(mDb);
}

// Returns a row without cells when no record has the Id; Save takes that as the sign to insert.
SqliteRow MeterDataTableFixture::Select(qint64 id)
{
    SqliteRow row;
    sqlite3_stmt* statement = nullptr;
    Check(mDb, sqlite3_prepare_v2(mDb, "SELECT * FROM MeterData WHERE Id = ?", -1, &statement, nullptr), "prepare");
    sqlite3_bind_int64(statement, 1, id);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(statement, i)).toLower();
            QVariant value;
            // SQLite types each value, not the column, so the class is asked cell by cell. Text
            // and blob pointers last only until the statement moves on or is finalized, hence the
            // copies.
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                value = QVariant(qint64(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                value = QVariant(sqlite3_column_double(statement, i));
                break;
            case SQLITE_TEXT:
                value = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
                break;
            case SQLITE_BLOB:
                value = QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, i)),
                                            sqlite3_column_bytes(statement, i)));
                break;
            // A NULL cell is still inserted, with an invalid variant, so HasColumn stays true for
            // it.
            default:
                break;
            }
            row.mCells.insert(name, value);
        }
    }
    sqlite3_finalize(statement);
    return row;
}

// Gives SQLite's own name for the stored class: "null", "integer", "real", "text" or "blob". A
// NULL cell gives "null", while a missing row gives an empty string. The column name becomes part
// of the SQL because a parameter cannot stand for an identifier.
QString MeterDataTableFixture::TypeOf(qint64 id, const QString& column)
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QStringLiteral("SELECT typeof(%1) FROM MeterData WHERE Id = ?").arg(column).toUtf8();
    Check(mDb, sqlite3_prepare_v2(mDb, sql.constData(), -1, &statement, nullptr), "prepare typeof");
    sqlite3_bind_int64(statement, 1, id);
    QString type;
    if (sqlite3_step(statement) == SQLITE_ROW)
        type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return type;
}

void MeterDataTableFixture::Save(readings::MeterData& reading)
{
    SqliteRow row = Select(reading.PersistentObjectInterface_Id());
    if (row.mCells.isEmpty()) {
        const qint64 id = Insert(reading.Operator_Convert());
        // A reading that already has an Id but no row keeps that Id.
        if (reading.PersistentObjectInterface_Id() == 0)
            reading.PersistentObjectInterface_Id(id);
        return;
    }
    reading.PersistentObjectInterface_UpdateRecordSet(row);
    // With no changes the SET list would be empty, which is not valid SQL.
    if (row.mChanges.isEmpty())
        return;
    QStringList sets;
    for (auto it = row.mChanges.cbegin(); it != row.mChanges.cend(); ++it)
        sets << it.key() + QStringLiteral(" = ?");
    const QByteArray sql =
        QStringLiteral("UPDATE MeterData SET %1 WHERE Id = ?").arg(sets.join(QStringLiteral(", "))).toUtf8();
    sqlite3_stmt* statement = nullptr;
    Check(mDb, sqlite3_prepare_v2(mDb, sql.constData(), -1, &statement, nullptr), "prepare update");
    int index = 1;
    for (auto it = row.mChanges.cbegin(); it != row.mChanges.cend(); ++it)
        Bind(mDb, statement, index++, it.value());
    // After the loop the index is one past the last change, which is the mark in the WHERE clause:
    // changes to Cos1 and Power1 take 1 and 2, and the Id takes 3.
    sqlite3_bind_int64(statement, index, reading.PersistentObjectInterface_Id());
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    Check(mDb, rc, "update");
}

}  // namespace lumo::test
