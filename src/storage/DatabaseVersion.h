#pragma once

#include "storage/PersistentObjectInterface.h"

namespace lumo::storage {

// The row of table DatabaseVersion that records the schema version of the application database.
class DatabaseVersion final : public PersistentObjectInterface {
public:
    QString Version;

    qint64 Id() const { return mId; }

    DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("DatabaseVersion"); }
    void PersistentObjectInterface_UpdateRecordSet(RecordSet& recordSet) const override;

private:
    qint64 mId = 0;
};

}  // namespace lumo::storage
