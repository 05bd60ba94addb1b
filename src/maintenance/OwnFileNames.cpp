#include "maintenance/OwnFileNames.h"

namespace lumo::maintenance::OwnFileNames {

bool IsOurs(const QString& fileName, const QString& suffix)
{
    const QString journal = QStringLiteral("-journal");
    const QString file = fileName.endsWith(journal) ? fileName.chopped(journal.size()) : fileName;
    return core::OwnFileNames::IsOurs(file, suffix);
}

} // namespace lumo::maintenance::OwnFileNames
