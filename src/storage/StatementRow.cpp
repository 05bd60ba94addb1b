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

namespace {

StatementRow::CellType TypeOfEngine(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return StatementRow::CellType::Integer;
    case SQLITE_FLOAT:
        return StatementRow::CellType::Real;
    case SQLITE_TEXT:
        return StatementRow::CellType::Text;
    case SQLITE_BLOB:
        return StatementRow::CellType::Blob;
    default:
        return StatementRow::CellType::Null;
    }
}

}  // namespace

StatementRow::CellType StatementRow::Type(int index) const
{
    return TypeOfEngine(sqlite3_column_type(mStatement, index));
}

StatementRow::Number StatementRow::NumberAt(int index) const
{
    // The cell as the engine holds it for the current row. Our connections are opened without
    // the engine's own mutex (the database's lock keeps them to one thread at a time), so the
    // value's accessors are as safe as the statement's column accessors, without their second
    // look-up of the cell.
    sqlite3_value* value = sqlite3_column_value(mStatement, index);
    Number number;
    number.type = TypeOfEngine(sqlite3_value_type(value));
    if (number.type == CellType::Integer) {
        number.integer = sqlite3_value_int64(value);
        number.real = double(number.integer);
    } else if (number.type == CellType::Real) {
        number.real = sqlite3_value_double(value);
    }
    return number;
}

StatementRow::TextView StatementRow::TextAt(int index) const
{
    // An unprotected value, as in NumberAt; its text before its length, as the engine asks.
    sqlite3_value* value = sqlite3_column_value(mStatement, index);
    TextView view;
    view.type = TypeOfEngine(sqlite3_value_type(value));
    if (view.type == CellType::Text) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        view.utf8 = QByteArrayView(text, sqlite3_value_bytes(value));
    }
    return view;
}

}  // namespace lumo::storage
