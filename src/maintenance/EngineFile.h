#pragma once

#include <QString>

#include <functional>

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
    // the reason ("the database file ended early" when it is shorter than that).
    QString Read(char* into, qint64 bytes, qint64 offset) const;

    // How a copy of the file's bytes ended (CopyTo).
    struct CopyEnd {
        enum class Kind {
            Whole,        // every byte asked is in the copy
            Stopped,      // `goOn` answered false
            ReadFailed,   // the file could not be read: `reason`
            WriteFailed,  // the copy could not be written: `reason`, the system's
        };
        Kind kind = Kind::Whole;
        QString reason;
    };
    // Copies the file's first `bytes` bytes into `out`, a descriptor of the copy written from its
    // first byte at the offsets of the file (pwrite), through one buffer of at most `piece` bytes.
    // A write that takes part of what it was given goes on with the rest; one that takes nothing
    // and gives no reason has found the disk full (ENOSPC). After each piece, `goOn` is told the
    // bytes copied so far and answers whether the copy goes on. The one byte copy of a database
    // file, for the backups and the database manager's copies.
    CopyEnd CopyTo(int out, qint64 bytes, qint64 piece, const std::function<bool(qint64 copied)>& goOn) const;

private:
    sqlite3_file* mFile = nullptr;
};

} // namespace lumo::maintenance
