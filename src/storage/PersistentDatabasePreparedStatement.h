#pragma once

#include "storage/RecordSet.h"

#include <QString>
#include <QVariant>

#include <map>
#include <memory>

namespace lumo::storage {

class PersistentDatabase;
namespace detail {
struct SharedConnection;
struct CachedStatement;
}

// A statement prepared by PersistentDatabase::Prepare. Values are bound with Bind (or passed to
// SQLSelect/SQLExecute) and applied when it runs; every run holds the database's exclusive
// access, so a statement prepared on one thread can run on another. One thread at a time binds
// and runs a given statement object. Failures are left in the running thread's error state of
// the database (not logged). Its engine statement goes back to the database's cache when it goes.
class PersistentDatabasePreparedStatement {
public:
    PersistentDatabasePreparedStatement(PersistentDatabase& owner, std::shared_ptr<detail::SharedConnection> shared,
                                        QString sql, int prepareError, QString prepareMessage);
    ~PersistentDatabasePreparedStatement();
    PersistentDatabasePreparedStatement(const PersistentDatabasePreparedStatement&) = delete;
    PersistentDatabasePreparedStatement& operator=(const PersistentDatabasePreparedStatement&) = delete;

    // Zero-based parameter indexes. Types: 1 integer, 2 double, 3 text (PersistentDatabase::BindType).
    void Bind(int index, const QVariant& value);
    void Bind(int index, const QVariant& value, int type);
    void Bind(const QVariantList& values);
    void BindType(int index, int type);
    void BindType(const QList<int>& types);

    // Runs as a query; element i of `values` goes to parameter i, earlier binds stay. Null on failure.
    RecordSetPtr SQLSelect(const QVariantList& values = {});
    // Runs as a statement.
    void SQLExecute(const QVariantList& values = {});

    QString SQL() const { return mSql; }
    PersistentDatabase* Owner() const { return mOwner; }

private:
    RecordSetPtr Run(const QVariantList& values, bool wantRows, const QString& label);

    PersistentDatabase* mOwner;
    std::shared_ptr<detail::SharedConnection> mShared;
    QString mSql;
    int mPrepareError;
    QString mPrepareMessage;
    std::map<int, QVariant> mValues;
    std::map<int, int> mTypes;
};

using PreparedStatementPtr = std::shared_ptr<PersistentDatabasePreparedStatement>;

}  // namespace lumo::storage
