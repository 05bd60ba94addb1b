#pragma once

#include "storage/DatabaseRecord.h"
#include "storage/RecordSet.h"

#include <QString>

#include <memory>

namespace lumo::storage {

// An object that lives in one row of one table with an integer primary key `Id`.
class PersistentObjectInterface {
public:
    virtual ~PersistentObjectInterface() = default;

    // The object's column values for an insert into its table, without `Id`.
    virtual DatabaseRecord ToDatabaseRecord() const = 0;
    // Fills the object from the current row of the record set.
    virtual void FromRecordSet(const RecordSet& recordSet) = 0;
    // The row Id; 0 for an object that was never stored.
    virtual qint64 PersistentObjectInterface_Id() const = 0;
    virtual void SetPersistentObjectInterface_Id(qint64 id) = 0;
    // The table holding objects of this class.
    virtual QString PersistentObjectInterface_TableName() const = 0;
    // Assigns the object's values to the fields of the current row of a record set being
    // edited; does not write the row.
    virtual void PersistentObjectInterface_UpdateRecordSet(RecordSet& recordSet) const = 0;
};

using PersistentObjectPtr = std::shared_ptr<PersistentObjectInterface>;

// The run-time class name of a persistent object, without namespaces ("DatabaseVersion").
QString ClassName(const PersistentObjectInterface& object);

}  // namespace lumo::storage
