#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_file;

namespace lumo::maintenance {

// The main file of an open connection, read through the engine's own descriptor of it. On this
// system the close of any descriptor of a file ends every lock that the process holds on it, the
// engine's included, and another program's connection may then take the database's log away
// while ours still writes into it. The engine keeps each descriptor of a file open for as long
// as a connection of the process holds a lock on it; code of ours that reads a file the program
// may hold open reads it through a connection, never through a descriptor it opens and closes.
// Borrows the file: the connection outlives this object. One thread at a time, the connection's.
class EngineFile final {
public:
    explicit EngineFile(sqlite3* db);

    // The engine gave the connection's file.
    bool IsValid() const;
    // Reads `bytes` bytes at `offset`, all of them inside the file. An empty text when done, else
    // the reason ("the file ended early" when it is shorter than that).
    QString Read(char* into, qint64 bytes, qint64 offset) const;

private:
    sqlite3_file* mFile = nullptr;
};

} // namespace lumo::maintenance
