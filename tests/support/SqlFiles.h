#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

namespace lumo::test {

// Runs `sql` on the database file at `file` through a connection of its own, closed after;
// a file that does not open or a statement that fails fails the test.
inline void ExecOnFile(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The first column of the first row that `sql` answers on the database file at `file`, read
// through a reading connection of its own; -1 when the file or the statement gives none.
inline qint64 NumberOnFile(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    qint64 number = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        number = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return number;
}

} // namespace lumo::test
