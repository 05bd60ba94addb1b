/*
 * Turns a query's result into a temporary table that lasts as long as one object: the constructor
 * creates and fills it, the destructor drops it.
 */
#include "storage/PersistentDatabaseTemporaryTable.h"

#include "storage/PersistentDatabase.h"

#include <QRandomGenerator>

namespace lumo::storage {

QString PersistentDatabaseTemporaryTable::RandomName()
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ");
    QString name;
    for (int i = 0; i < 12; ++i)
        name += alphabet[int(QRandomGenerator::global()->bounded(alphabet.size()))];
    return name;
}

std::unique_ptr<PersistentDatabaseTemporaryTable>
PersistentDatabaseTemporaryTable::Create(PersistentDatabase& owner, const QString& query, const QVariantList& values)
{
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<PersistentDatabaseTemporaryTable>(new PersistentDatabaseTemporaryTable(owner, query, values));
}

PersistentDatabaseTemporaryTable::PersistentDatabaseTemporaryTable(PersistentDatabase& owner, const QString& query,
                                                                   const QVariantList& values)
    : mOwner(owner), mTableName(QStringLiteral("tmp_") + RandomName())
{
    // The query goes into the text as it stands, while its values are bound.
    mOwner.SQLExecute(QStringLiteral("CREATE TEMPORARY TABLE ") + mTableName + QStringLiteral(" AS ") + query +
                          QStringLiteral(";"),
                      values);
}

PersistentDatabaseTemporaryTable::~PersistentDatabaseTemporaryTable()
{
    // Uses mOwner, so the owner must outlive this object.
    mOwner.SQLExecute(QStringLiteral("DROP TABLE ") + mTableName + QStringLiteral(";"));
}

}  // namespace lumo::storage
