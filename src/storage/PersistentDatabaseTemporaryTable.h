#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace lumo::storage {

class PersistentDatabase;

// A temporary table filled from a query, named "tmp_" and 12 random characters from
// "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ", dropped when the object goes. It lives on the owner's
// connection. A failed create or drop is logged by the owner and not raised.
class PersistentDatabaseTemporaryTable {
public:
    // `query` is a complete SELECT statement; `values` are bound to its parameters.
    static std::unique_ptr<PersistentDatabaseTemporaryTable> Create(PersistentDatabase& owner, const QString& query,
                                                                    const QVariantList& values = {});
    ~PersistentDatabaseTemporaryTable();
    PersistentDatabaseTemporaryTable(const PersistentDatabaseTemporaryTable&) = delete;
    PersistentDatabaseTemporaryTable& operator=(const PersistentDatabaseTemporaryTable&) = delete;

    QString TableName() const { return mTableName; }
    // 12 characters drawn from the name alphabet.
    static QString RandomName();

private:
    PersistentDatabaseTemporaryTable(PersistentDatabase& owner, const QString& query, const QVariantList& values);
    PersistentDatabase& mOwner;
    QString mTableName;
};

}  // namespace lumo::storage
