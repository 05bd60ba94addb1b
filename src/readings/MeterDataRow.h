#pragma once

#include <QString>
#include <QVariant>

namespace lumo::readings {

// The current row of a query over table "MeterData", as the reading's mapping reads it.
// Column names compare without regard to letter case, as SQLite's do.
class MeterDataRowReader {
public:
    virtual ~MeterDataRowReader();
    virtual bool HasColumn(const QString& column) const = 0;
    // The cell as SQLite holds it: a null QVariant for NULL, else qint64, double, QString or
    // QByteArray. Only called for columns that HasColumn answers true for.
    virtual QVariant Column(const QString& column) const = 0;
};

// The reading's own row, being edited; the caller stores it after the mapping returns.
class MeterDataRowWriter {
public:
    virtual ~MeterDataRowWriter();
    virtual bool HasColumn(const QString& column) const = 0;
    // A null QVariant writes NULL.
    virtual void SetColumn(const QString& column, const QVariant& value) = 0;
};

}  // namespace lumo::readings
