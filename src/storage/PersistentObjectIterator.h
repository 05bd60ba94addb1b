#pragma once

#include "storage/RecordSet.h"

namespace lumo::storage {

// A cursor over the rows of a query. An iterator without a record set (the query failed) is
// at its end at once: EOF is true and RecordCount 0.
class PersistentObjectIterator {
public:
    PersistentObjectIterator() = default;
    explicit PersistentObjectIterator(RecordSetPtr recordSet) : mRecordSet(std::move(recordSet)) {}

    bool HasRecordSet() const { return bool(mRecordSet); }
    // Raises NilObjectException without a record set.
    bool AtBOF() const;
    bool AtEOF() const { return !mRecordSet || mRecordSet->AtEOF(); }
    qint64 RecordCount() const { return mRecordSet ? mRecordSet->RecordCount() : 0; }

    // The record set positioned on the current row; null without one.
    RecordSetPtr CurrentItem() const { return mRecordSet; }
    // Each raises NilObjectException without a record set.
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    void Close();

private:
    RecordSet& Require() const;
    RecordSetPtr mRecordSet;
};

}  // namespace lumo::storage
