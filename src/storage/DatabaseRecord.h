#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace lumo::storage {

// Column values for an insert into one table, in the order they were assigned. A plain value.
class DatabaseRecord {
public:
    // Sets a column; a second assignment to the same name (letter case ignored) replaces the value.
    void SetColumn(const QString& name, const QVariant& value);
    void IntegerColumn(const QString& name, qint64 value) { SetColumn(name, value); }
    void DoubleColumn(const QString& name, double value) { SetColumn(name, value); }
    void Column(const QString& name, const QString& value) { SetColumn(name, value); }
    void BooleanColumn(const QString& name, bool value) { SetColumn(name, value); }

    bool HasColumn(const QString& name) const;
    QVariant Value(const QString& name) const;
    const std::vector<std::pair<QString, QVariant>>& Columns() const { return mColumns; }
    bool IsEmpty() const { return mColumns.empty(); }

private:
    int IndexOf(const QString& name) const;

    std::vector<std::pair<QString, QVariant>> mColumns;
    // Each column's place in mColumns by its case-folded name: one look-up per assignment,
    // whatever the number of columns.
    QHash<QString, int> mIndex;
};

}  // namespace lumo::storage
