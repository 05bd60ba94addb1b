#pragma once

#include "support/SqlFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <csignal>
#include <functional>

namespace lumo::test {

// What the process tests do to a running program and read of its files.

// The values of the program's settings file (the native store) in `home`; empty when it cannot be
// read.
inline QJsonObject SettingsValues(const QString& home)
{
    QFile file(home + "/.config/com.vantrel.lumo.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("values").toObject();
}

// Changes the values of the settings file in `home` while the program does not run.
inline void ChangeSettings(const QString& home, const std::function<void(QJsonObject& values)>& change)
{
    QFile file(home + "/.config/com.vantrel.lumo.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    ASSERT_EQ(document.value("format").toString(), "Vantrel Lumo user defaults");
    QJsonObject values = document.value("values").toObject();
    change(values);
    document.insert("values", values);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(document).toJson());
}

// Runs `sql` on a connection of the test's own (references not enforced), waiting for a lock.
inline bool Execute(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK;
    sqlite3_busy_timeout(db, 30000);
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// The first column of the first row of `sql`, read while the program may be writing; -1 when it
// could not be read.
inline qint64 Count(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    qint64 value = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 30000);
        value = FirstNumber(db, sql.toUtf8().constData());
    }
    sqlite3_close(db);
    return value;
}

// The bytes of the database file at `file` with the root page of `table` overwritten: a file that
// still opens, whose statements fail only as they read the table. `at` and `size` are the page's
// place in the file; empty bytes when the file or the table could not be read.
struct DamagedTable {
    QByteArray bytes;
    qint64 at = 0;
    qint64 size = 0;
};
inline DamagedTable DamageTablePage(const QString& file, const QString& table)
{
    const qint64 page = Count(file, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
    const qint64 pageSize = Count(file, "PRAGMA page_size");
    QFile whole(file);
    if (page <= 1 || pageSize <= 0 || !whole.open(QIODevice::ReadOnly))
        return {};
    DamagedTable damaged{whole.readAll(), (page - 1) * pageSize, pageSize};
    if (damaged.at + damaged.size > damaged.bytes.size())
        return {};
    damaged.bytes.replace(damaged.at, damaged.size, QByteArray(damaged.size, 'U'));
    return damaged;
}

// A file in the program's folder for temporary files, which only the last step of the quit path
// removes: its going says the quit path ran to its end.
inline QString PutTemporaryFile(const QString& data)
{
    QDir().mkpath(data + "/Temp Files Only");
    QFile marker(data + "/Temp Files Only/in use.txt");
    return marker.open(QIODevice::WriteOnly) ? marker.fileName() : QString();
}

// Sends SIGTERM and waits at most `waitMs` for the end. A program that does not end is killed, so
// that none outlives the test; false then.
inline bool EndBySigterm(QProcess& process, int waitMs)
{
    if (::kill(pid_t(process.processId()), SIGTERM) != 0)
        return false;
    if (process.waitForFinished(waitMs))
        return true;
    process.kill();
    process.waitForFinished(5000);
    return false;
}

} // namespace lumo::test
