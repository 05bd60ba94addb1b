#pragma once

#include <QByteArray>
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

} // namespace lumo::test
