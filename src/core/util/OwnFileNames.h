#pragma once

#include <QFileInfoList>
#include <QString>

#include <functional>

namespace lumo::core::OwnFileNames {

// The names of our temporary files beside the user's: hidden, the name of the file they stand
// for, ".lumo-", 16 random hex digits and the kind's suffix (".Site.db.lumo-3f9a0c2d71e4b806.sql").
// No file of the user's has such a name by chance, so the start-up clean-up takes only these for
// ours, and only in the folders recorded for them; a file named like ours without the random part
// is the user's.

// A new name of that form beside `path` (in its folder), with `suffix` (".partial").
QString Beside(const QString& path, const QString& suffix);
// True when the file name (not a path) is of that form with `suffix`, exactly.
bool IsOurs(const QString& fileName, const QString& suffix);
// For our temporary database files, beside which the engine may keep a journal: true when the
// file name is of that form with `suffix`, or is that name with "-journal".
bool IsOursOrItsJournal(const QString& fileName, const QString& suffix);
// True when the file name is of that form with `suffix` for the file `path` names: one that
// Beside(path, suffix) may have made.
bool IsOursBeside(const QString& fileName, const QString& path, const QString& suffix);
// What a clean-up of our temporary files in `folder` may take: its files (never a folder or a
// link) whose names `named` takes for ours and that this user owns. A file of another owner is
// theirs, whatever its name.
QFileInfoList OursIn(const QString& folder, const std::function<bool(const QString& fileName)>& named);

} // namespace lumo::core::OwnFileNames
