#pragma once

#include <QString>

// The files the program keeps for itself (the database, the history, backups) may hold a secret:
// they are for their owner alone (0600), whatever the umask, and so is a folder of the program's
// own that it makes (0700). The database engine gives its companion files (-wal, -shm, -journal)
// the mode of the main file when it makes them. Any thread.
namespace lumo::core::PrivateFiles {

// Takes every access but the owner's from `file` and from the engine's companions beside it that
// exist. False, with `failure` set to the system's reason, when the main file's mode could not be
// set; a missing file is no failure.
bool Restrict(const QString& file, QString* failure = nullptr);

// Makes `file` empty for its owner alone when it does not exist (an existing file is restricted
// as by Restrict and its contents stay). False, with `failure`, when it could not be made.
bool Create(const QString& file, QString* failure = nullptr);

// Makes `folder` when missing, the missing folders above it as usual and `folder` itself for its
// owner alone; an existing folder is left as it is. False when it is not a folder afterwards.
bool MakeFolder(const QString& folder);

}  // namespace lumo::core::PrivateFiles
