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

} // namespace lumo::test
