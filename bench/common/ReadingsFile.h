#pragma once

#include <QDateTime>
#include <QString>

#include <sqlcipher/sqlite3.h>

namespace lumo::bench {

// Ends the bench with the database's message when `rc` is no success.
void Check(sqlite3* db, int rc, const char* what);

// Makes the application's database at `path` with `readings` readings of `meters` meters (row Ids
// 1, 2, ..., numbers 100001, 100002, ...), five minutes apart from 1 January 2023 UTC, switched to
// WAL mode and checkpointed at the end when `wal`. The file is as a user's at rest: every
// difference computed, the meters' clocks in New York's zone. Answers the newest reading's time.
QDateTime MakeReadingsFile(const QString& path, int readings, bool wal, int meters = 20);
// The newest reading's time in a file that MakeReadingsFile made with the same counts.
QDateTime NewestReadingTime(int readings, int meters = 20);

}  // namespace lumo::bench
