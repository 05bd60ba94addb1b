#include "storage/StatementRow.h"

#include "storage/RecordSet.h"
#include "storage/SharedConnection.h"

namespace lumo::storage {

StatementRow::StatementRow(sqlite3_stmt* statement, QStringList columns)
    : mStatement(statement), mColumns(std::move(columns))
{
}

int StatementRow::ColumnIndex(const QString& name) const
{
    return ColumnIndexIn(mColumns, name);
}

QVariant StatementRow::Value(int column) const
{
    if (column < 0 || column >= mColumns.size())
        return {};
    return detail::ReadCell(mStatement, column);
}

StatementRow::Kind StatementRow::KindOf(int column) const
{
    if (column < 0 || column >= mColumns.size())
        return Kind::Null;
    switch (sqlite3_column_type(mStatement, column)) {
    case SQLITE_INTEGER:
        return Kind::Integer;
    case SQLITE_FLOAT:
        return Kind::Real;
    case SQLITE_TEXT:
        return Kind::Text;
    case SQLITE_BLOB:
        return Kind::Blob;
    default:
        return Kind::Null;
    }
}

qint64 StatementRow::Integer(int column) const
{
    return column < 0 || column >= mColumns.size() ? 0 : sqlite3_column_int64(mStatement, column);
}

double StatementRow::Real(int column) const
{
    return column < 0 || column >= mColumns.size() ? 0.0 : sqlite3_column_double(mStatement, column);
}

} // namespace lumo::storage
