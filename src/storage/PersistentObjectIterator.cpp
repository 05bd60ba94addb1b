/*
 * Forwards cursor moves to a shared record set through Require, which raises before a null pointer
 * could be dereferenced.
 */
#include "storage/PersistentObjectIterator.h"

#include "core/util/RuntimeException.h"

namespace lumo::storage {

RecordSet& PersistentObjectIterator::Require() const
{
    if (!mRecordSet)
        throw core::NilObjectException(QStringLiteral("The iterator holds no record set."));
    return *mRecordSet;
}

bool PersistentObjectIterator::AtBOF() const { return Require().AtBOF(); }
void PersistentObjectIterator::MoveFirst() { Require().MoveFirst(); }
void PersistentObjectIterator::MoveLast() { Require().MoveLast(); }
void PersistentObjectIterator::MoveNext() { Require().MoveNext(); }
void PersistentObjectIterator::MovePrevious() { Require().MovePrevious(); }

void PersistentObjectIterator::Close()
{
    // Closing twice raises; reset gives up this iterator's share alone, so pointers from
    // CurrentItem stay valid.
    Require();
    mRecordSet.reset();
}

}  // namespace lumo::storage
