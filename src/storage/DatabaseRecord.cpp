#include "storage/DatabaseRecord.h"

namespace lumo::storage {

void DatabaseRecord::SetColumn(const QString& name, const QVariant& value)
{
    for (auto& column : mColumns) {
        if (column.first.compare(name, Qt::CaseInsensitive) == 0) {
            column.second = value;
            return;
        }
    }
    mColumns.emplace_back(name, value);
}

bool DatabaseRecord::HasColumn(const QString& name) const
{
    for (const auto& column : mColumns)
        if (column.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QVariant DatabaseRecord::Value(const QString& name) const
{
    for (const auto& column : mColumns)
        if (column.first.compare(name, Qt::CaseInsensitive) == 0)
            return column.second;
    return {};
}

}  // namespace lumo::storage
