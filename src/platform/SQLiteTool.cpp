#include "platform/SQLiteTool.h"

#include "platform/DatabaseConnection.h"

#include <QFile>
#include <QFileInfo>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace lumo::platform {

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Asks `stop` every few thousand virtual machine steps of a long statement; a true answer
// interrupts the statement. Installed for the life of one job's connection.
class StopWatch {
public:
    StopWatch(sqlite3* db, const SQLiteTool::StopRequested& stop) : mDb(db), mStop(stop)
    {
        if (mStop)
            sqlite3_progress_handler(mDb, 10000, &StopWatch::Ask, this);
    }
    ~StopWatch() { Detach(); }
    // Removes the handler; before the connection closes.
    void Detach()
    {
        if (mStop && mDb)
            sqlite3_progress_handler(mDb, 0, nullptr, nullptr);
        mDb = nullptr;
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    // True once `stop` has said so; asked again each time until then.
    bool Stopped()
    {
        if (!mStopped && mStop && mStop())
            mStopped = true;
        return mStopped;
    }

private:
    static int Ask(void* self) { return static_cast<StopWatch*>(self)->Stopped() ? 1 : 0; }

    sqlite3* mDb;
    const SQLiteTool::StopRequested& mStop;
    bool mStopped = false;
};

QString ErrorOf(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

Statement Prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        return nullptr;
    return Statement(statement);
}

std::string Quoted(const std::string& name)
{
    std::string text = "\"";
    for (char c : name) {
        text += c;
        if (c == '"')
            text += '"';
    }
    return text + '"';
}

// The buffered text of the dump file.
class DumpWriter {
public:
    explicit DumpWriter(std::FILE* file) : mFile(file) { mBuffer.reserve(kFlushAt + 4096); }
    std::string& Text() { return mBuffer; }
    bool Flush()
    {
        if (!mBuffer.empty() && std::fwrite(mBuffer.data(), 1, mBuffer.size(), mFile) != mBuffer.size())
            mFailed = true;
        mBuffer.clear();
        return !mFailed;
    }
    bool MaybeFlush() { return mBuffer.size() < kFlushAt || Flush(); }
    bool Failed() const { return mFailed; }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    std::FILE* mFile;
    std::string mBuffer;
    bool mFailed = false;
};

// One column value as an SQL literal, as the shell writes it.
void AppendValue(std::string& out, sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(statement, column)).ptr;
        out.append(digits, end);
        break;
    }
    case SQLITE_FLOAT: {
        const double value = sqlite3_column_double(statement, column);
        if (std::isinf(value)) {
            out += value < 0 ? "-1e999" : "1e999";
            break;
        }
        char digits[40];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
        // Shortest round-trip text; "2" must stay a real.
        if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e' || c == 'n'; }) == end)
            out += ".0";
        break;
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        out += '\'';
        for (int i = 0; i < size; ++i) {
            if (text[i] == '\'')
                out += '\'';
            out += text[i];
        }
        out += '\'';
        break;
    }
    case SQLITE_BLOB: {
        static const char hex[] = "0123456789abcdef";
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        out += "X'";
        for (int i = 0; i < size; ++i) {
            out += hex[bytes[i] >> 4];
            out += hex[bytes[i] & 15];
        }
        out += '\'';
        break;
    }
    default:
        out += "NULL";
    }
}

// Appends one "INSERT INTO t VALUES(...);" line for the current row, from column `first` on.
void AppendInsert(std::string& out, const std::string& quotedTable, sqlite3_stmt* statement, int first)
{
    out += "INSERT INTO ";
    out += quotedTable;
    out += " VALUES(";
    const int columns = sqlite3_column_count(statement);
    for (int column = first; column < columns; ++column) {
        if (column > first)
            out += ',';
        AppendValue(out, statement, column);
    }
    out += ");\n";
}

struct TableResult {
    qint64 rows = 0;
    bool damaged = false;
};

// Writes the rows of one table. With a rowid the rows go in rowid order; when a read fails part
// way, the rest is read backwards from the last rowid down to the failure, as far as it goes.
TableResult DumpRows(sqlite3* db, const std::string& table, DumpWriter& writer, StopWatch& stop)
{
    TableResult result;
    const std::string quoted = Quoted(table);
    Statement statement = Prepare(db, "SELECT rowid, * FROM " + quoted + " ORDER BY rowid;");
    const bool withRowid = bool(statement);
    if (!withRowid)
        statement = Prepare(db, "SELECT * FROM " + quoted + ";");
    if (!statement) {
        result.damaged = true;
        return result;
    }
    const int first = withRowid ? 1 : 0;
    bool haveRowid = false;
    sqlite3_int64 lastRowid = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (stop.Stopped())
            return result;
        if (withRowid) {
            lastRowid = sqlite3_column_int64(statement.get(), 0);
            haveRowid = true;
        }
        AppendInsert(writer.Text(), quoted, statement.get(), first);
        ++result.rows;
        if (!writer.MaybeFlush())
            return result;
    }
    if (rc == SQLITE_DONE || stop.Stopped())
        return result;
    result.damaged = true;
    if (!withRowid)
        return result;

    // The rows beyond the damage, read from the end.
    Statement backwards = Prepare(db, "SELECT rowid, * FROM " + quoted + " WHERE rowid > ? ORDER BY rowid DESC;");
    if (!backwards)
        return result;
    sqlite3_bind_int64(backwards.get(), 1, haveRowid ? lastRowid : std::numeric_limits<sqlite3_int64>::min());
    std::vector<std::string> tail;
    while (sqlite3_step(backwards.get()) == SQLITE_ROW && !stop.Stopped()) {
        std::string line;
        AppendInsert(line, quoted, backwards.get(), first);
        tail.push_back(std::move(line));
    }
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        writer.Text() += *it;
        ++result.rows;
        if (!writer.MaybeFlush())
            return result;
    }
    return result;
}

}  // namespace

SQLiteTool::Result SQLiteTool::Dump(const QString& database, const QString& dumpFile, const StopRequested& stop)
{
    Result result;
    if (!QFileInfo(database).isFile()) {
        result.message = QStringLiteral("The database file does not exist.");
        return result;
    }
    DatabaseConnection db;
    if (!db.Open(database)) {
        result.message = db.Failure();
        return result;
    }
    sqlite3* raw = db.Handle();
    StopWatch watch(raw, stop);

    struct Entry {
        std::string name;
        std::string sql;
    };
    std::vector<Entry> tables;
    bool haveSequence = false;
    {
        Statement schema = Prepare(raw, "SELECT name, sql FROM sqlite_master WHERE sql NOT NULL AND type=='table';");
        int rc = schema ? SQLITE_ROW : SQLITE_ERROR;
        while (schema && (rc = sqlite3_step(schema.get())) == SQLITE_ROW) {
            Entry entry{reinterpret_cast<const char*>(sqlite3_column_text(schema.get(), 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(schema.get(), 1))};
            if (entry.name == "sqlite_sequence")
                haveSequence = true;
            else
                tables.push_back(std::move(entry));
        }
        if (rc != SQLITE_DONE) {
            result.stopped = watch.Stopped();
            result.message = QStringLiteral("The database's list of tables cannot be read: ") + ErrorOf(raw);
            return result;
        }
    }

    // The dump holds the whole database: a new file is its owner's alone from its first byte.
    const int descriptor =
        ::open(QFile::encodeName(dumpFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    File file(descriptor >= 0 ? ::fdopen(descriptor, "wb") : nullptr);
    if (descriptor >= 0 && !file) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    if (!file) {
        result.message = QStringLiteral("The dump file cannot be created: ") + QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    DumpWriter writer(file.get());
    QStringList damaged;
    writer.Text() += "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n";
    for (const Entry& table : tables) {
        if (table.name == "sqlite_stat1") {
            writer.Text() += "ANALYZE sqlite_master;\n";
        } else if (table.name.rfind("sqlite_", 0) == 0) {
            continue;
        } else if (sqlite3_strnicmp(table.sql.c_str(), "CREATE VIRTUAL TABLE", 20) == 0) {
            continue;  // the program keeps no virtual tables
        } else {
            writer.Text() += table.sql;
            writer.Text() += ";\n";
        }
        const TableResult rows = DumpRows(raw, table.name, writer, watch);
        result.count += rows.rows;
        if (rows.damaged)
            damaged << QString::fromStdString(table.name);
        if (writer.Failed() || watch.Stopped())
            break;
    }
    if (watch.Stopped()) {
        result.stopped = true;
        result.message = QStringLiteral("The dump was stopped.");
        return result;
    }
    if (haveSequence && !writer.Failed()) {
        writer.Text() += "DELETE FROM sqlite_sequence;\n";
        const TableResult sequence = DumpRows(raw, "sqlite_sequence", writer, watch);
        result.count += sequence.rows;
        if (sequence.damaged)
            damaged << QStringLiteral("sqlite_sequence");
    }
    if (!writer.Failed()) {
        Statement others = Prepare(
            raw, "SELECT sql FROM sqlite_master WHERE sql NOT NULL AND type IN ('index','trigger','view');");
        int rc = others ? SQLITE_ROW : SQLITE_ERROR;
        while (others && (rc = sqlite3_step(others.get())) == SQLITE_ROW) {
            writer.Text() += reinterpret_cast<const char*>(sqlite3_column_text(others.get(), 0));
            writer.Text() += ";\n";
        }
        if (rc != SQLITE_DONE)
            damaged << QStringLiteral("indexes, triggers and views");
        writer.Text() += "COMMIT;\n";
    }
    if (watch.Stopped()) {
        result.stopped = true;
        result.message = QStringLiteral("The dump was stopped.");
        return result;
    }
    writer.Flush();
    if (std::fflush(file.get()) != 0 || writer.Failed()) {
        result.message = QStringLiteral("The dump file cannot be written: ") + QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    result.ok = true;
    result.salvaged = !damaged.isEmpty();
    if (result.salvaged)
        result.message = QStringLiteral("Damaged parts were skipped: ") + damaged.join(QStringLiteral(", "));
    return result;
}

SQLiteTool::Result SQLiteTool::Load(const QString& dumpFile, const QString& database, int autoVacuum,
                                    const StopRequested& stop)
{
    Result result;
    if (QFileInfo::exists(database)) {
        result.message = QStringLiteral("A file is already present where the database is to be loaded.");
        return result;
    }
    File file(std::fopen(QFile::encodeName(dumpFile).constData(), "rb"));
    if (!file) {
        result.message = QStringLiteral("The dump file cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    DatabaseConnection db;
    if (!db.Open(database, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE})) {
        result.message = db.Failure();
        return result;
    }
    sqlite3* raw = db.Handle();
    StopWatch watch(raw, stop);
    // A file that only becomes the database once complete needs no journal of its own.
    std::string setup = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;";
    if (autoVacuum >= 0 && autoVacuum <= 2)
        setup += " PRAGMA auto_vacuum=" + std::to_string(autoVacuum) + ";";
    if (sqlite3_exec(raw, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        result.message = ErrorOf(raw);
        return result;
    }

    // Statement by statement, as the shell reads its input: lines are gathered until they end a
    // complete statement.
    std::string pending;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    qint64 lineNumber = 0;
    auto runPending = [&]() -> bool {
        const char* sql = pending.c_str();
        while (*sql) {
            sqlite3_stmt* statement = nullptr;
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(raw, sql, -1, &statement, &tail) != SQLITE_OK) {
                result.message = QStringLiteral("Line %1: %2").arg(lineNumber).arg(ErrorOf(raw));
                return false;
            }
            if (statement) {
                int rc;
                while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                }
                sqlite3_finalize(statement);
                if (rc != SQLITE_DONE) {
                    result.message = QStringLiteral("Line %1: %2").arg(lineNumber).arg(ErrorOf(raw));
                    return false;
                }
                ++result.count;
            }
            sql = tail;
        }
        pending.clear();
        return true;
    };
    bool ok = true;
    while (ok && !watch.Stopped() && (length = ::getline(&line, &capacity, file.get())) >= 0) {
        ++lineNumber;
        pending.append(line, size_t(length));
        size_t end = pending.size();
        while (end > 0 && std::isspace(static_cast<unsigned char>(pending[end - 1])))
            --end;
        if (end > 0 && pending[end - 1] == ';' && sqlite3_complete(pending.c_str()))
            ok = runPending();
    }
    std::free(line);
    if (watch.Stopped()) {
        result.stopped = true;
        result.message = QStringLiteral("The load was stopped.");
        return result;
    }
    if (ok && std::ferror(file.get())) {
        result.message = QStringLiteral("The dump file cannot be read.");
        ok = false;
    }
    if (ok && !pending.empty() && std::any_of(pending.begin(), pending.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); })) {
        result.message = QStringLiteral("The dump file ends inside a statement.");
        ok = false;
    }
    if (ok && !sqlite3_get_autocommit(raw)) {
        result.message = QStringLiteral("The dump file ends without its COMMIT.");
        ok = false;
    }
    if (ok) {
        // The file is complete and on disk before the caller puts it in place.
        if (sqlite3_exec(raw, "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            result.message = ErrorOf(raw);
            ok = false;
        }
    }
    watch.Detach();
    if (!db.Close() && ok) {
        result.message = QStringLiteral("The new database cannot be closed.");
        ok = false;
    }
    if (ok) {
        QFile written(database);
        if (written.open(QIODevice::ReadWrite) && ::fsync(written.handle()) != 0)
            ok = false, result.message = QStringLiteral("The new database cannot be written to disk.");
    }
    result.ok = ok;
    return result;
}

int SQLiteTool::AutoVacuum(const QString& database)
{
    if (!QFileInfo(database).isFile())
        return -1;
    DatabaseConnection db;
    if (!db.Open(database))
        return -1;
    sqlite3* raw = db.Handle();
    Statement statement = Prepare(raw, "PRAGMA auto_vacuum;");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int(statement.get(), 0);
}

}  // namespace lumo::platform
