#pragma once

#include "core/data/DataObject.h"
#include "storage/PersistentObjectInterface.h"

#include <QString>

namespace lumo::meters {

// A named folder of meters, one level deep; a row of table "MeterGroup" (ID, GroupName, Sort).
// Deleting a group never deletes meters: they move to the top level. Main thread.
class MeterGroup final : public core::DataObject, public storage::PersistentObjectInterface {
public:
    MeterGroup() = default;

    QString Name;
    QString Number;  // not stored
    QString Status;  // not stored
    qint64 SortOrder() const { return mSortOrder; }
    void SetSortOrder(qint64 sortOrder) { mSortOrder = sortOrder; }

    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mID; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mID = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("MeterGroup"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

private:
    qint64 mID = 0;
    qint64 mSortOrder = 0;
};

}  // namespace lumo::meters
