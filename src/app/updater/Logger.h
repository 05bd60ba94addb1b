#pragma once

#include <QString>

#include <optional>

// The updater log: one line per event, "YYYY-MM-DD HH:MM:SS text" in local time, UTF-8, flushed
// at once. Off until TurnOn; lines before TurnOn or before a log file is set are dropped. The
// shell turns it on at start and sets the log file, which starts empty at every launch. Any
// thread: each line is written whole.
namespace lumo::app::Logger {

void TurnOn();
// Deletes a file left by an earlier run and opens `file` for appending. False when it cannot be
// opened (the caller tells the user and quits).
bool SetLogFile(const QString& file);
void Log(const QString& text);
// "File is nil" without an item, else "File: <path> - Exists" or "File: <path> - Does Not Exist".
void LogDoesFileExist(const std::optional<QString>& item);
// Closes the file and turns logging off (for tests).
void Reset();

}  // namespace lumo::app::Logger
