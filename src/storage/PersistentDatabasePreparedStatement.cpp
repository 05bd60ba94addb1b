/*
 * Keeps a statement's SQL, bound values and types between runs, and applies them to an engine
 * statement each time it runs. SQLSelect and SQLExecute both go through Run, which first offers a
 * query to a WindowRead and otherwise works under the database lock with a statement taken from
 * the shared connection. Bound values outlive a run, so a later run reuses whatever it does not
 * replace. A failed preparation is stored at construction and reported by each run.
 */
#include "storage/PersistentDatabasePreparedStatement.h"

#include "storage/PersistentDatabase.h"
#include "storage/SharedConnection.h"

namespace lumo::storage {

PersistentDatabasePreparedStatement::PersistentDatabasePreparedStatement(
    PersistentDatabase& owner, std::shared_ptr<detail::SharedConnection> shared, QString sql, int prepareError,
    QString prepareMessage)
    : mOwner(&owner), mShared(std::move(shared)), mSql(std::move(sql)), mPrepareError(prepareError),
      mPrepareMessage(std::move(prepareMessage))
{
}

PersistentDatabasePreparedStatement::~PersistentDatabasePreparedStatement() = default;

void PersistentDatabasePreparedStatement::Bind(int index, const QVariant& value)
{
    // A type set earlier for this index stays in force, because values and types are kept in
    // separate maps.
    mValues[index] = value;
}

void PersistentDatabasePreparedStatement::Bind(int index, const QVariant& value, int type)
{
    mValues[index] = value;
    mTypes[index] = type;
}

void PersistentDatabasePreparedStatement::Bind(const QVariantList& values)
{
    // Replaces only the positions the list covers: after binding 1, 2, 3, a list holding just 9
    // leaves 9, 2, 3.
    for (int i = 0; i < values.size(); ++i)
        mValues[i] = values[i];
}

void PersistentDatabasePreparedStatement::BindType(int index, int type)
{
    mTypes[index] = type;
}

void PersistentDatabasePreparedStatement::BindType(const QList<int>& types)
{
    for (int i = 0; i < types.size(); ++i)
        mTypes[i] = types[i];
}

RecordSetPtr PersistentDatabasePreparedStatement::SQLSelect(const QVariantList& values)
{
    return Run(values, true, QStringLiteral("PersistentDatabasePreparedStatement.SQLSelect"));
}

void PersistentDatabasePreparedStatement::SQLExecute(const QVariantList& values)
{
    // The result is null on success as well as on failure, so it is dropped; the outcome is in the
    // error state.
    Run(values, false, QStringLiteral("PersistentDatabasePreparedStatement.SQLExecute"));
}

RecordSetPtr PersistentDatabasePreparedStatement::Run(const QVariantList& values, bool wantRows, const QString& label)
{
    detail::SharedConnection& shared = *mShared;
    if (wantRows && mPrepareError == SQLITE_OK) {
        // The read object lives only for this if statement, so it is destroyed before lock.Enter()
        // below. Without a statement from it, the query continues on the locked path.
        if (detail::WindowRead read(shared, mSql); read.Statement()) {
            for (int i = 0; i < values.size(); ++i)
                mValues[i] = values[i];
            return read.Rows([this](sqlite3_stmt* statement) {
                for (const auto& [index, value] : mValues) {
                    const auto type = mTypes.find(index);
                    // Stored indexes start at 0 while SQLite numbers parameters from 1, so index 0
                    // binds parameter 1. Type 0 is passed when none was set.
                    if (const int rc = detail::BindValue(statement, index + 1, value,
                                                         type == mTypes.end() ? 0 : type->second);
                        rc != SQLITE_OK)
                        return rc;
                }
                return int(SQLITE_OK);
            });
        }
    }
    PersistentDatabaseLock& lock = *shared.lock;
    lock.Enter();
    // Leaves the lock on every exit from here on, early returns and exceptions included.
    struct Leave {
        PersistentDatabaseLock& lock;
        ~Leave() { lock.Leave(); }
    } leave{lock};
    Q_UNUSED(label);

    for (int i = 0; i < values.size(); ++i)
        mValues[i] = values[i];
    // The values are already merged at this point, so they stay bound even though the run fails.
    if (mPrepareError != SQLITE_OK) {
        shared.Set(mPrepareError, mPrepareMessage);
        return nullptr;
    }
    bool single = true;
    sqlite3_stmt* statement = shared.Acquire(mSql, &single);
    if (!statement)
        return nullptr;
    // Once Acquire has given a statement, each return below first hands it back together with this
    // connection.
    sqlite3* connection = shared.db;
    for (const auto& [index, value] : mValues) {
        const auto type = mTypes.find(index);
        const int rc = detail::BindValue(statement, index + 1, value, type == mTypes.end() ? 0 : type->second);
        if (rc != SQLITE_OK) {
            // The error is recorded before the statement is handed back, and the first value that
            // fails to bind ends the run without stepping.
            shared.SetFromEngine(rc);
            shared.Return(statement, connection);
            return nullptr;
        }
    }
    std::vector<std::vector<QVariant>> rows;
    QStringList columns;
    const int rc = detail::Step(statement, wantRows, &rows, &columns);
    if (rc != SQLITE_OK) {
        shared.SetFromEngine(rc);
        shared.Return(statement, connection);
        return nullptr;
    }
    shared.Return(statement, connection);
    // Success is recorded for statements and queries alike, so an earlier error does not linger
    // after a good run.
    shared.SetOk();
    if (!wantRows)
        return nullptr;
    return std::make_shared<RecordSet>(std::move(columns), std::move(rows));
}

}  // namespace lumo::storage
