#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

struct sqlite3_stmt;

namespace lumo::storage {

// The current row of a query as the engine steps it (PersistentDatabase::SQLSelectEach): its
// cells by zero-based position, read from the engine with nothing kept between rows. Valid only
// during the call that hands it over.
class StatementRow final {
public:
    explicit StatementRow(sqlite3_stmt* statement);

    int ColumnCount() const { return mColumnCount; }
    QString ColumnName(int index) const;
    // The position of a column by name, any letter case; -1 when the query has none such.
    int ColumnIndex(const QString& name) const;
    // The cell as a record set holds it: NULL as a null QVariant, else qint64, double, QString
    // or QByteArray.
    QVariant Cell(int index) const;
    bool IsNull(int index) const;
    // The engine's own conversions of the cell.
    qint64 Integer(int index) const;
    double Real(int index) const;
    // The engine's text of the cell (UTF-8 as stored); empty for NULL.
    QString Text(int index) const;
    enum class CellType { Null, Integer, Real, Text, Blob };
    // The engine's type of the cell.
    CellType Type(int index) const;
    // The cell's type and, for a number, its value (an integer as both), taken from the engine in
    // one read of the cell: for readers of many numeric cells a row. A text or blob gives only its
    // type (read it with Cell).
    struct Number {
        CellType type = CellType::Null;
        qint64 integer = 0;
        double real = 0;
    };
    Number NumberAt(int index) const;
    // The cell's type and, for a text, its UTF-8 bytes as the engine holds them (valid until the
    // row's next step), in one read of the cell. Any other kind gives only its type.
    struct TextView {
        CellType type = CellType::Null;
        QByteArrayView utf8;
    };
    TextView TextAt(int index) const;

private:
    sqlite3_stmt* mStatement;
    int mColumnCount;
};

}  // namespace lumo::storage
