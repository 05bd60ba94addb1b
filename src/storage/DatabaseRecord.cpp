/*
 * Keeps the columns in assignment order and finds them through a hash of positions, which stay
 * valid because no method removes or reorders a column.
 */
#include "storage/DatabaseRecord.h"

namespace lumo::storage {

int DatabaseRecord::IndexOf(const QString& name) const
{
    return mIndex.value(name.toCaseFolded(), -1);
}

void DatabaseRecord::SetColumn(const QString& name, const QVariant& value)
{
    const QString key = name.toCaseFolded();
    const auto found = mIndex.constFind(key);
    if (found != mIndex.constEnd()) {
        // The column keeps its first place and the spelling it was first given.
        mColumns[size_t(*found)].second = value;
        return;
    }
    mIndex.insert(key, int(mColumns.size()));
    mColumns.emplace_back(name, value);
}

bool DatabaseRecord::HasColumn(const QString& name) const
{
    return IndexOf(name) >= 0;
}

QVariant DatabaseRecord::Value(const QString& name) const
{
    const int index = IndexOf(name);
    return index >= 0 ? mColumns[size_t(index)].second : QVariant();
}

}  // namespace lumo::storage
