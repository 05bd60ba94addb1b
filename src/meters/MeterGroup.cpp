#include "meters/MeterGroup.h"

namespace lumo::meters {

storage::DatabaseRecord MeterGroup::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    record.SetColumn(QStringLiteral("GroupName"), Name);
    record.SetColumn(QStringLiteral("Sort"), mSortOrder);
    return record;
}

void MeterGroup::FromRecordSet(const storage::RecordSet& recordSet)
{
    mID = recordSet.IntegerValue(QStringLiteral("ID"));
    Name = recordSet.StringValue(QStringLiteral("GroupName"));
    mSortOrder = recordSet.IntegerValue(QStringLiteral("Sort"));
}

void MeterGroup::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("GroupName"), Name);
    recordSet.SetField(QStringLiteral("Sort"), mSortOrder);
}

}  // namespace lumo::meters
