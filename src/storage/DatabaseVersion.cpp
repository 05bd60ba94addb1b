/*
 * Carries the version between the object and its table row; the Id is taken from a row read, but
 * neither writing method puts it in what it fills.
 */
#include "storage/DatabaseVersion.h"

namespace lumo::storage {

DatabaseRecord DatabaseVersion::ToDatabaseRecord() const
{
    DatabaseRecord record;
    record.Column(QStringLiteral("Version"), Version);
    return record;
}

void DatabaseVersion::FromRecordSet(const RecordSet& recordSet)
{
    mId = recordSet.IntegerValue(QStringLiteral("Id"));
    Version = recordSet.StringValue(QStringLiteral("Version"));
}

void DatabaseVersion::PersistentObjectInterface_UpdateRecordSet(RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("Version"), Version);
}

}  // namespace lumo::storage
