// Loaded into the program by move-roads.sh (LD_PRELOAD), so that the program runs as it is:
// every database connection the process opens from then on writes its statements that took at
// least LUMO_STATEMENT_TRACE_MS milliseconds (default 1), and every opening and closing of a
// connection, to the file LUMO_STATEMENT_TRACE, one a line:
//   <monotonic seconds at the end> <thread id> <connection> <milliseconds> <text>
// where the text is "open <file>", "close" or the statement's own text (the first 160 characters,
// on one line). The monotonic clock is the one Python's time.monotonic() reads, so that the lines
// fall on the driver's own timeline; the thread id of the window's thread is the process id.
// A statement's time is the engine's own: from its first step to its end, so a read whose rows
// are taken in turns is timed for as long as it held its snapshot.
#include <sqlcipher/sqlite3.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace {

std::FILE* gOut = nullptr;
std::mutex gMutex;
sqlite3_int64 gLeastNs = 1'000'000;

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void Write(sqlite3* db, double ms, const std::string& text)
{
    const double now = Now();
    const long thread = syscall(SYS_gettid);
    std::lock_guard guard(gMutex);
    std::fprintf(gOut, "%.6f %ld %p %.3f %s\n", now, thread, static_cast<void*>(db), ms, text.c_str());
    std::fflush(gOut);
}

std::string OneLine(const char* sql)
{
    std::string text = sql ? sql : "";
    if (text.size() > 160)
        text.resize(160);
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

int Traced(unsigned type, void*, void* p, void* x)
{
    if (type == SQLITE_TRACE_PROFILE) {
        const sqlite3_int64 ns = *static_cast<sqlite3_int64*>(x);
        if (ns < gLeastNs)
            return 0;
        auto* statement = static_cast<sqlite3_stmt*>(p);
        Write(sqlite3_db_handle(statement), double(ns) / 1e6, OneLine(sqlite3_sql(statement)));
    } else if (type == SQLITE_TRACE_CLOSE) {
        Write(static_cast<sqlite3*>(p), 0, "close");
    }
    return 0;
}

int Opened(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE | SQLITE_TRACE_CLOSE, &Traced, nullptr);
    const char* file = sqlite3_db_filename(db, "main");
    Write(db, 0, std::string("open ") + (file && *file ? file : "(memory)"));
    return SQLITE_OK;
}

__attribute__((constructor)) void Install()
{
    const char* path = std::getenv("LUMO_STATEMENT_TRACE");
    if (!path || !*path)
        return;
    gOut = std::fopen(path, "a");
    if (!gOut)
        return;
    if (const char* least = std::getenv("LUMO_STATEMENT_TRACE_MS"))
        gLeastNs = sqlite3_int64(std::atof(least) * 1e6);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Opened));
}

} // namespace
