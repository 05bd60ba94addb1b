#pragma once

#include <QString>
#include <QStringList>

namespace lumo::storage {

// An earlier release's commits wrote one journal for all the files of a transaction beside the
// database ("<database>-mj" and 8 hex digits) and deleted it at the end of the commit; a process
// killed in between left it there, and the engine deletes one only when a journal it rolls back
// names it. This removes those beside `databaseFile` that are regular files of ours and that no
// journal names: neither a journal it lists nor the database's own "-journal" points back to it
// (a journal that does is still to be rolled back, and the engine then needs it). One that cannot
// be read, or whose journals cannot be read, stays. Run before the database is opened, under the
// instance lock. The paths removed.
QStringList RemoveLeftoverSuperJournals(const QString& databaseFile);

} // namespace lumo::storage
