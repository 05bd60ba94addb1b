#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace lumo::storage {

// The rows of one query, read whole on the thread that ran it, with a cursor. Record sets
// are handed between threads as values (or shared pointers) and never touch the database
// again; the fields of the current row can be edited so that the database can write them back.
// Not thread-safe: one thread moves a given record set at a time.
class RecordSet {
public:
    RecordSet() = default;
    RecordSet(QStringList columns, std::vector<std::vector<QVariant>> rows);

    qint64 RecordCount() const { return qint64(mRows.size()); }
    qint64 ColumnCount() const { return mColumns.size(); }
    const QStringList& ColumnNames() const { return mColumns; }
    // True when the cursor is before the first row (or there is no row).
    bool AtBOF() const { return mRows.empty() || mPosition < 0; }
    // True when the cursor is past the last row (or there is no row).
    bool AtEOF() const { return mPosition >= RecordCount(); }
    void MoveFirst() { mPosition = 0; }
    void MoveLast() { mPosition = RecordCount() - 1; }
    void MoveNext();
    void MovePrevious();
    qint64 Position() const { return mPosition; }

    // Fields of the current row: by column name (letter case ignored) or by one-based index.
    // A missing column or a cursor off the rows gives a null value.
    QVariant Field(const QString& name) const;
    QVariant FieldAt(int oneBasedIndex) const;
    bool HasColumn(const QString& name) const { return ColumnIndex(name) >= 0; }
    qint64 IntegerValue(const QString& name) const { return Field(name).toLongLong(); }
    double DoubleValue(const QString& name) const { return Field(name).toDouble(); }
    QString StringValue(const QString& name) const { return Field(name).toString(); }
    bool BooleanValue(const QString& name) const;
    int ColumnIndex(const QString& name) const;

    // Editing the current row. `SetField` records the change; the database writes the changed
    // fields back (PersistentDatabase::UpdateRecord).
    void Edit();
    void SetField(const QString& name, const QVariant& value);
    bool IsEditing() const { return mEditing; }
    // The names and values changed since Edit, in assignment order.
    const std::vector<std::pair<QString, QVariant>>& Changes() const { return mChanges; }
    void EndEdit();

    // The table the rows were read from, when the query names one (for writing rows back).
    QString SourceTable() const { return mSourceTable; }
    void SetSourceTable(const QString& table) { mSourceTable = table; }

    const std::vector<std::vector<QVariant>>& Rows() const { return mRows; }

private:
    QStringList mColumns;
    std::vector<std::vector<QVariant>> mRows;
    qint64 mPosition = 0;
    bool mEditing = false;
    std::vector<std::pair<QString, QVariant>> mChanges;
    QString mSourceTable;
};

using RecordSetPtr = std::shared_ptr<RecordSet>;

}  // namespace lumo::storage
