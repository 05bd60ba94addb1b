#pragma once

#include "readings/MeterData.h"
#include "readings/MeterDataRow.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

struct sqlite3;

namespace lumo::test {

// The exact creation text of table "MeterData" of a new application database (91 columns).
QString MeterDataCreationText();

// The cells of one row read with "SELECT *", as SQLite returns them.
class SqliteRow final : public readings::MeterDataRowReader, public readings::MeterDataRowWriter {
public:
    bool HasColumn(const QString& column) const override { return mCells.contains(column.toLower()); }
    QVariant Column(const QString& column) const override { return mCells.value(column.toLower()); }
    void SetColumn(const QString& column, const QVariant& value) override;
    void Drop(const QString& column) { mCells.remove(column.toLower()); }

    QMap<QString, QVariant> mCells;    // lower-case name -> value
    QMap<QString, QVariant> mChanges;  // written by SetColumn
};

// A real SQLCipher (SQLite) file holding table "MeterData", written and read with bound values.
class MeterDataTableFixture {
public:
    MeterDataTableFixture();
    ~MeterDataTableFixture();

    qint64 Insert(const readings::MeterDataRecord& record);
    // Saves like the persistence layer: insert when no row has the reading's Id (and give it the
    // new Id), else update the row through the reading's update operation.
    void Save(readings::MeterData& reading);
    SqliteRow Select(qint64 id);
    QString TypeOf(qint64 id, const QString& column);
    void Execute(const QString& sql);

private:
    QTemporaryDir mDir;
    sqlite3* mDb = nullptr;
};

}  // namespace lumo::test
