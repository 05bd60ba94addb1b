/*
 * Builds SQLite reference databases from text sources: time zones from the zoneinfo tables and
 * carriers from a CSV. Both writers take the same path: open the source, let Open replace the
 * target, create the tables in a batch that starts with BEGIN, feed rows through Insert, and
 * finish with COMMIT. A return before COMMIT closes the connection with the transaction open, so
 * SQLite rolls the rows back. A source that cannot be opened is noticed before Open and leaves the
 * old target in place; after Open the old file is gone. Helpers put their message in `error` and
 * the writers pass it up.
 */
#include "ReferenceDatabaseWriter.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QTextStream>
#include <QTimeZone>

#include <sqlcipher/sqlite3.h>

#include <memory>

namespace lumo::refdb {

namespace {

// Owns the connection, so pass it by reference: a copy would close the handle twice. Declare it
// before any statement guard, since sqlite3_close refuses to close while statements are not
// finalized.
struct Database {
    sqlite3* db = nullptr;
    ~Database()
    {
        if (db)
            sqlite3_close(db);
    }
};

bool Open(Database& database, const QString& target, QString& error)
{
    // Without this, SQLite would open an existing file as it is, and CREATE TABLE would fail on
    // tables already there.
    QFile::remove(target);
    // SQLite usually hands back a handle even when opening fails; it is stored in the struct, so
    // the destructor closes it in that case too.
    if (sqlite3_open_v2(target.toUtf8().constData(), &database.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        error = QStringLiteral("cannot create %1").arg(target);
        return false;
    }
    return true;
}

// Runs all statements in the string in turn and stops at the first that fails.
bool Exec(Database& database, const char* sql, QString& error)
{
    char* message = nullptr;
    if (sqlite3_exec(database.db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = QString::fromUtf8(message ? message : "SQL failure");
        // SQLite allocated the message, so it is freed here, after its text was copied; freeing
        // null does nothing.
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Inserts one row of text and integer values into a prepared statement.
bool Insert(sqlite3_stmt* statement, const QList<QVariant>& values, QString& error)
{
    // A statement that has been stepped must be reset before new values can be bound. Old bindings
    // survive a reset, so pass a value for every parameter.
    sqlite3_reset(statement);
    for (int i = 0; i < values.size(); ++i) {
        // Int and qint64 are bound as integers; any other type goes in as its text. SQLite counts
        // parameters from 1, hence i + 1.
        if (values[i].typeId() == QMetaType::LongLong || values[i].typeId() == QMetaType::Int) {
            sqlite3_bind_int64(statement, i + 1, values[i].toLongLong());
        } else {
            const QByteArray text = values[i].toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `text` is gone
            // before the statement runs.
            sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
        error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement)));
        return false;
    }
    return true;
}

// An empty result can mean an unreadable file or one without data rows; `error` is set just for
// the first.
QList<QStringList> ReadTab(const QString& path, QString& error)
{
    QList<QStringList> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1").arg(path);
        return rows;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        rows << line.split(QLatin1Char('\t'));
    }
    return rows;
}

}  // namespace

bool ReferenceDatabaseWriter::WriteTimezones(const QString& target, const QString& zoneinfoFolder,
                                             const QDateTime& now, QString& error)
{
    const QList<QStringList> countries = ReadTab(zoneinfoFolder + QStringLiteral("/iso3166.tab"), error);
    if (countries.isEmpty())
        return false;
    // zone.tab names one zone per country (friendlier names such as Europe/Amsterdam); zone1970.tab
    // adds zones shared by several countries. Together they give every country its zones.
    QList<QPair<QString, QString>> zones;  // (zone name, country code)
    QSet<QString> seen;
    for (const QString& file : {QStringLiteral("/zone.tab"), QStringLiteral("/zone1970.tab")}) {
        // An unreadable file adds no rows and the loop goes on, so `error` may hold text although
        // the call succeeds. Callers must go by the returned bool.
        for (const QStringList& row : ReadTab(zoneinfoFolder + file, error)) {
            if (row.size() < 3)
                continue;
            // The first column may list several countries: BE,LU,NL gives three pairs with the
            // same zone name.
            for (const QString& code : row[0].split(QLatin1Char(','))) {
                // The key holds both parts, so a pair found in both files is kept once while a
                // zone shared by countries stays once for each.
                const QString key = row[2] + QLatin1Char('|') + code;
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                zones << qMakePair(row[2], code);
            }
        }
    }
    if (zones.isEmpty()) {
        error = QStringLiteral("no zones found in %1").arg(zoneinfoFolder);
        return false;
    }

    Database database;
    if (!Open(database, target, error) ||
        !Exec(database,
              "BEGIN; "
              "CREATE TABLE country (country_code TEXT PRIMARY KEY, country_name TEXT NOT NULL); "
              "CREATE TABLE zone (zone_id INTEGER PRIMARY KEY, zone_name TEXT NOT NULL, country_code TEXT NOT NULL "
              "REFERENCES country(country_code)); "
              "CREATE TABLE current_zones (zone_id INTEGER PRIMARY KEY REFERENCES zone(zone_id), gmt_offset INTEGER NOT "
              "NULL); "
              "CREATE INDEX zone_country_idx ON zone(country_code); "
              "CREATE INDEX zone_name_idx ON zone(zone_name);",
              error))
        return false;

    sqlite3_stmt* insertCountry = nullptr;
    sqlite3_stmt* insertZone = nullptr;
    sqlite3_stmt* insertOffset = nullptr;
    // Prepared after the tables are created, because SQLite looks up the table when it compiles
    // the INSERT.
    sqlite3_prepare_v2(database.db, "INSERT INTO country VALUES (?, ?);", -1, &insertCountry, nullptr);
    sqlite3_prepare_v2(database.db, "INSERT INTO zone VALUES (?, ?, ?);", -1, &insertZone, nullptr);
    sqlite3_prepare_v2(database.db, "INSERT INTO current_zones VALUES (?, ?);", -1, &insertOffset, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> a(insertCountry, sqlite3_finalize);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> b(insertZone, sqlite3_finalize);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> c(insertOffset, sqlite3_finalize);

    QSet<QString> knownCountries;
    for (const QStringList& row : countries) {
        if (row.size() < 2)
            continue;
        knownCountries.insert(row[0]);
        if (!Insert(insertCountry, {row[0], row[1]}, error))
            return false;
    }
    qint64 zoneId = 0;
    for (const auto& [name, code] : zones) {
        // Keeps each zone tied to a stored country. SQLite does not enforce REFERENCES by default,
        // and nothing here turns that on.
        if (!knownCountries.contains(code))
            continue;
        const QTimeZone zone(name.toUtf8());
        // Zones unknown to the time zone data Qt uses are left out. The id is raised after both
        // checks, so ids run from 1 without gaps and match in both tables.
        if (!zone.isValid())
            continue;
        ++zoneId;
        // The offset includes daylight saving at `now`: Europe/Amsterdam gives 3600 in winter and
        // 7200 in summer.
        if (!Insert(insertZone, {zoneId, name, code}, error) ||
            !Insert(insertOffset, {zoneId, qint64(zone.offsetFromUtc(now))}, error))
            return false;
    }
    return Exec(database, "COMMIT;", error);
}

bool ReferenceDatabaseWriter::WriteCarriers(const QString& target, const QString& csvFile, QString& error)
{
    QFile file(csvFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1").arg(csvFile);
        return false;
    }
    Database database;
    if (!Open(database, target, error) ||
        !Exec(database,
              "BEGIN; CREATE TABLE carriers (carrier_name TEXT NOT NULL, domain TEXT NOT NULL, major INTEGER NOT NULL "
              "DEFAULT 0);",
              error))
        return false;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database.db, "INSERT INTO carriers VALUES (?, ?, ?);", -1, &insert, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(insert, sqlite3_finalize);
    QTextStream in(&file);
    int lineNumber = 0;
    int rows = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Counted before blank and comment lines are skipped, so the error message names the line
        // as an editor shows it.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList fields;
        QString field;
        bool quoted = false;
        // Quotes switch the mode and are dropped; a comma splits only outside them. The line "A,
        // B",X.Y,1 gives A, B then X.Y then 1. A quoted field cannot run on to the next line.
        for (QChar ch : line) {
            if (ch == QLatin1Char('"'))
                quoted = !quoted;
            else if (ch == QLatin1Char(',') && !quoted)
                fields << field.trimmed(), field.clear();
            else
                field += ch;
        }
        // No comma follows the last field, so it is added here; a line ending in a comma gets an
        // empty last field, which then fails as a number.
        fields << field.trimmed();
        bool numeric = false;
        const qint64 major = fields.size() == 3 ? fields[2].toLongLong(&numeric) : 0;
        if (fields.size() != 3 || fields[0].isEmpty() || fields[1].isEmpty() || !numeric) {
            error = QStringLiteral("%1:%2: expected name,domain,major").arg(csvFile).arg(lineNumber);
            return false;
        }
        // Domains are stored in lower case, so X.Y becomes x.y.
        if (!Insert(insert, {fields[0], fields[1].toLower(), major}, error))
            return false;
        ++rows;
    }
    if (rows == 0) {
        error = QStringLiteral("%1 holds no carriers").arg(csvFile);
        return false;
    }
    return Exec(database, "COMMIT;", error);
}

}  // namespace lumo::refdb
