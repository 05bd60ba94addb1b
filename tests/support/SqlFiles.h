#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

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

// The first column of the first row of `sql` on the open connection `db`; -1 when it could not be
// read.
inline qint64 FirstNumber(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// The first column of the first row that `sql` answers on the database file at `file`, read
// through a reading connection of its own; -1 when the file or the statement gives none.
inline qint64 NumberOnFile(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const qint64 number = FirstNumber(db, sql);
    sqlite3_close(db);
    return number;
}

// The end of a journal that names the journal `name` of all the files of its transaction, as the
// engine writes it: the name, its length, its checksum and the journal's magic number.
inline QByteArray SuperJournalPointer(const QByteArray& name)
{
    QByteArray tail = QByteArray(4, '\0') + name;
    quint32 sum = 0;
    for (const char c : name)
        sum += quint32(int(c));
    const auto put = [&tail](quint32 v) {
        for (int shift : {24, 16, 8, 0})
            tail += char((v >> shift) & 0xff);
    };
    put(quint32(name.size()));
    put(sum);
    tail += QByteArray::fromHex("d9d505f920a163d7");
    return tail;
}

// Leaves the database file at `path` with a hot journal beside it: a writer in a child process
// whose changed pages reached the file, ended before its commit.
inline void LeaveHotJournal(const QString& path)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode = DELETE; BEGIN; UPDATE MeterData SET KilowattHour = -1;", nullptr,
                     nullptr, nullptr);
        sqlite3_db_cacheflush(db);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

} // namespace lumo::test
