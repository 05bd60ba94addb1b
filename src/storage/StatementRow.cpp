#include "storage/StatementRow.h"

#include "storage/SharedConnection.h"

namespace lumo::storage {

StatementRow::StatementRow(sqlite3_stmt* statement)
    : mStatement(statement), mColumnCount(sqlite3_column_count(statement))
{
}

QString StatementRow::ColumnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(mStatement, index));
}

int StatementRow::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < mColumnCount; ++i)
        if (ColumnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant StatementRow::Cell(int index) const
{
    return detail::ReadCell(mStatement, index);
}

bool StatementRow::IsNull(int index) const
{
    return sqlite3_column_type(mStatement, index) == SQLITE_NULL;
}

qint64 StatementRow::Integer(int index) const
{
    return sqlite3_column_int64(mStatement, index);
}

double StatementRow::Real(int index) const
{
    return sqlite3_column_double(mStatement, index);
}

QString StatementRow::Text(int index) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mStatement, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(mStatement, index));
}

StatementRow::CellType StatementRow::Type(int index) const
{
    switch (sqlite3_column_type(mStatement, index)) {
    case SQLITE_INTEGER:
        return CellType::Integer;
    case SQLITE_FLOAT:
        return CellType::Real;
    case SQLITE_TEXT:
        return CellType::Text;
    case SQLITE_BLOB:
        return CellType::Blob;
    default:
        return CellType::Null;
    }
}

}  // namespace lumo::storage
