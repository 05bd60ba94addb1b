#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3_stmt;

namespace lumo::storage {

// The current row of a query that PersistentDatabase::SelectEach runs, read in place: no record
// set is made. Valid only during the call that hands it out, on that thread. A cell reads as a
// record set holds it: NULL as a null QVariant, else qint64, double, QString or QByteArray.
class StatementRow final {
public:
    StatementRow(sqlite3_stmt* statement, QStringList columns);

    const QStringList& ColumnNames() const { return mColumns; }
    // The zero-based position of a column (letter case ignored); -1 when there is none.
    int ColumnIndex(const QString& name) const;
    QVariant Value(int column) const;
    // The kind of a cell as the engine holds it (Null for a column that is not there), and the
    // number of an Integer or Real cell read in place, with no QVariant made.
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind KindOf(int column) const;
    qint64 Integer(int column) const;
    double Real(int column) const;

private:
    sqlite3_stmt* mStatement;
    QStringList mColumns;
};

} // namespace lumo::storage
