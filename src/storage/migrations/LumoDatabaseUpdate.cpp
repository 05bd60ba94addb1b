// The upgrade of an application database written by an older release: the steps of
// MigrationSteps, one per pass, in one transaction.
#include "storage/LumoDatabase.h"

#include "storage/StorageHooks.h"
#include "storage/migrations/MigrationSteps.h"

#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"

namespace lumo::storage {

namespace {

const QString kTraceGroup = QStringLiteral("DB.Ops");
const QString kScope = QStringLiteral("LumoDatabase.UpdateDatabase");

bool IsOlder(const QString& first, const QString& second)
{
    return core::AppHelper::IsV1Old(first, second);
}

// The first step whose version is newer than the stored one; null when none is.
const MigrationSteps::Entry* NextStep(const QString& version)
{
    for (const MigrationSteps::Entry& entry : MigrationSteps::Table())
        if (IsOlder(version, QString::fromLatin1(entry.version)))
            return &entry;
    return nullptr;
}

// Restores a connection setting when the upgrade ends, however it ends. Both settings can
// only change outside a transaction.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(LumoDatabase& database) : mDatabase(database)
    {
        RecordSetPtr state = mDatabase.SQLSelect(QStringLiteral("PRAGMA foreign_keys;"));
        mWasOn = state && state->RecordCount() == 1 && state->FieldAt(1).toLongLong() != 0;
        // Rows are moved between tables while their references point at tables being rebuilt,
        // and readings of deleted meters must survive the copy: the references are not enforced
        // during the upgrade.
        mDatabase.SQLExecute(QStringLiteral("PRAGMA foreign_keys = 0;"));
    }
    ~ForeignKeysOff()
    {
        if (mWasOn)
            mDatabase.SQLExecute(QStringLiteral("PRAGMA foreign_keys = 1;"));
    }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

private:
    LumoDatabase& mDatabase;
    bool mWasOn = false;
};

}  // namespace

bool LumoDatabase::UpdateDatabase(const MigrationEnvironment& environment)
{
    DatabaseVersion row = ReturnDatabaseVersion();
    if (!IsOlder(row.Version, StorageHooks::ApplicationVersion()))
        return true;
    const QString fromVersion = row.Version;

    ExclusiveAccess access(*this, kScope);
    // WAL is the journal of every current database; the step of 1.0.1.6 then finds it in place.
    SQLExecute(QStringLiteral("PRAGMA journal_mode = WAL;"));
    ForeignKeysOff foreignKeys(*this);

    // The passes to come: each step newer than the stored version while the version reached is
    // still older than the application's, then one that stores the application's version.
    int total = 0;
    for (QString reached = row.Version; IsOlder(reached, StorageHooks::ApplicationVersion()); ++total) {
        const MigrationSteps::Entry* next = NextStep(reached);
        reached = next ? QString::fromLatin1(next->version) : StorageHooks::ApplicationVersion();
    }
    auto progress = [&](int done, const QString& version) {
        if (environment.progress)
            environment.progress(done, total, version);
    };

    MigrationSteps steps(*this, environment);
    TransactionScope transaction(*this);
    if (!InTransaction()) {
        SetUpdateException(ErrorCode(), ErrorMessage());
        transaction.Rollback();
        return false;
    }
    // A failure leaves its code and message for the caller: the rollback that follows would
    // otherwise overwrite them with its own success.
    bool raised = false;
    auto fail = [&] {
        if (!raised && Error())
            SetUpdateException(PersistentDatabase::ErrorCode(), PersistentDatabase::ErrorMessage());
        transaction.Rollback();
        return false;
    };

    int done = 0;
    while (IsOlder(row.Version, StorageHooks::ApplicationVersion())) {
        bool success = false;
        ClearUpdateException();
        try {
            if (const MigrationSteps::Entry* next = NextStep(row.Version)) {
                const QString version = QString::fromLatin1(next->version);
                progress(done, version);
                success = (steps.*(next->step))();
                StorageHooks::Trace(kTraceGroup, kScope,
                                    QStringLiteral("Update DB from %1 to %2 - %3")
                                        .arg(row.Version, version, success ? QStringLiteral("True")
                                                                           : QStringLiteral("False")));
                row.Version = version;
            } else {
                progress(done, StorageHooks::ApplicationVersion());
                success = true;
                row.Version = StorageHooks::ApplicationVersion();
            }
        } catch (const core::RuntimeException& exception) {
            success = false;
            raised = true;
            SetUpdateException(exception.ErrorNumber(), exception.Message());
            StorageHooks::Trace(kTraceGroup, kScope,
                                QStringLiteral("exp code %1: msg %2").arg(exception.ErrorNumber()).arg(exception.Message()));
        } catch (const std::exception& exception) {
            success = false;
            raised = true;
            SetUpdateException(0, QString::fromUtf8(exception.what()));
            StorageHooks::Trace(kTraceGroup, kScope,
                                QStringLiteral("exp code 0: msg %1").arg(QString::fromUtf8(exception.what())));
        }
        if (!success)
            return fail();
        SavePersistentObject(&row);
        if (Error())
            return fail();
        ++done;
    }

    if (!steps.Finish(fromVersion))
        return fail();
    transaction.Commit();
    if (InTransaction()) {
        // The engine refused the commit: nothing of the upgrade is kept.
        return fail();
    }
    progress(total, StorageHooks::ApplicationVersion());
    if (!steps.Notes().isEmpty())
        StorageHooks::ShowUserMessage(QStringLiteral("Your database was updated. Some settings need your attention."),
                                      steps.Notes().join(QLatin1Char('\n')), false);
    return true;
}

}  // namespace lumo::storage
