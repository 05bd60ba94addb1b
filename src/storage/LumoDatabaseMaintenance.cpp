// Maintenance of the application database: clean-up, optimisation, benchmark and removal of readings.
#include "storage/LumoDatabase.h"

#include "storage/InterruptScope.h"
#include "storage/SaveWaits.h"
#include "storage/SharedConnection.h"
#include "storage/StorageHooks.h"
#include "storage/StorageWorkers.h"
#include "storage/WriteLockWaits.h"

#include "platform/DatabaseConnection.h"
#include "platform/MainThread.h"

#include "core/util/Clock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace lumo::storage {

bool LumoDatabase::NeedsCleanup()
{
    if (!IsConnected())
        return false;
    if (PersistentDatabase::NeedsCleanup())
        return true;
    if (HasCleanedOrphans())
        return false;
    // Readings without their meter: the meters that own readings are stepped through, one seek
    // of the meter index each (the next meter Id after the last), so the check reads a row for
    // each meter, not every reading. A failed step decides nothing and leaves the flag as it is.
    std::optional<qint64> last;
    while (true) {
        RecordSetPtr step = last ? SQLSelect(OrphanStepSQL(true), {*last}) : SQLSelect(OrphanStepSQL(false));
        if (!step || step->RecordCount() != 1) {
            LogError();
            return false;
        }
        const QVariant meter = step->FieldAt(1);
        if (meter.isNull())
            break;
        if (step->FieldAt(2).toLongLong() == 0)
            return true;
        last = meter.toLongLong();
    }
    SetHasCleanedOrphans(true);
    return false;
}

QString LumoDatabase::OrphanStepSQL(bool after)
{
    return QStringLiteral("SELECT next, EXISTS (SELECT 1 FROM Meter WHERE Id = next) FROM (SELECT MIN(MeterID) AS "
                          "next FROM MeterData") +
           (after ? QStringLiteral(" WHERE MeterID > ?)") : QStringLiteral(")"));
}

void LumoDatabase::CleanUp()
{
    {
        TransactionScope transaction(*this);
        SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE MeterID NOT IN (SELECT DISTINCT ID FROM Meter);"));
        // A deletion that failed or was interrupted (the quit's termination) is undone whole: the
        // orphans stay counted as not cleaned and the file is not rebuilt, so the next quit's
        // clean-up does it all again.
        if (PersistentDatabase::ErrorCode() != 0)
            return;
        SetHasCleanedOrphans(true);
        transaction.Commit();
    }
    PersistentDatabase::CleanUp();
}

double LumoDatabase::Benchmark()
{
    RecordSetPtr busiest = SQLSelect(QStringLiteral("SELECT \"meterid\", COUNT(*) AS \"recordcount\" FROM \"meterdata\" "
                                                    "GROUP BY \"meterid\" ORDER BY \"recordcount\" DESC LIMIT 1;"));
    if (!busiest || busiest->RecordCount() != 1)
        return 0;
    const qint64 meterId = busiest->IntegerValue(QStringLiteral("meterid"));
    QElapsedTimer timer;
    timer.start();
    SQLSelect(QStringLiteral("SELECT * FROM \"meterdata\" WHERE \"meterid\" = ? ORDER BY \"date\" DESC LIMIT 100;"),
              {meterId});
    return std::round(double(timer.nsecsElapsed()) / 1000.0 * 0.001);
}

bool LumoDatabase::Optimize(const core::WorkStop& stop)
{
    const int interval = ThreadYieldInterval();
    SetThreadYieldInterval(250);
    bool ended = false;
    for (const char* statement : {"REINDEX", "VACUUM", "ANALYZE", "ANALYZE sqlite_master"}) {
        ended = stop.IsCancelled();
        if (ended)
            break;
        SQLExecute(QString::fromLatin1(statement));
        ended = (ErrorCode() & 0xff) == SQLITE_INTERRUPT;
        if (ended)
            break;
    }
    SetThreadYieldInterval(interval);
    if (ended)
        return false;
    SetPropertyValue(QStringLiteral("lastoptimized"), SQLDateTimeInGMT(core::Clock::System().Now()));
    SetPropertyValue(QStringLiteral("benchmarktime"), Benchmark());
    SetShouldOptimize(false);
    return true;
}

namespace {

// Readings are removed by date in batches, each its own transaction, so that a save or a
// window's query waits for one batch at most. Every commit costs more than a row (the pages of
// the indexes led by the meter, the free-page bookkeeping and the journal's checkpoint are
// written again for each batch), so every batch holds as many rows as fit in about
// `milliseconds` at the rate measured on the batch before, within [fewest, most] rows; the
// first batch has `fewest`.
struct RemovalPace {
    qint64 fewest;
    qint64 most;
    qint64 milliseconds;

    // The size of the batch after one of `rows` rows that took `elapsed` milliseconds.
    qint64 Next(qint64 rows, qint64 elapsed) const
    {
        return std::clamp(rows * milliseconds / std::max<qint64>(elapsed, 1), fewest, most);
    }
};

// On the database's own connection, between the other users of its exclusive access: removing 30
// days of 20 meters (172,800 readings) took 1.53x the time of one statement in batches of 2,000
// rows, 1.23x in batches of 10,000 and 1.14x in batches of 20,000.
constexpr RemovalPace kSharedConnectionPace{20000, 200000, 250};
// On a connection of its own, which holds only the engine's write lock: a read of another
// connection waits for none. A batch is a transaction of steps, each one statement of about
// `milliseconds` (the first of `fewest` readings); it ends after about `batchMilliseconds`, or
// after the step in which a statement of this process began to wait for the write lock
// (storage::WriteLockWaits), so such a statement waits for one step. No batch holds the write
// lock much over 60 ms (nothing waits for it longer than 100 ms); shorter batches cost no more
// (the commits of 1 M readings took about 0.6 s in all at 60 ms as at 200 ms), as each commit
// writes about the pages that its steps changed. The journal's write-back stays between the
// batches, not on a thread of its own beside them: so the removal took 0.91-0.97x the time of
// one DELETE, but the window's commits, whose disk writes then met the write-back's, waited up
// to half a second.
struct StepPace {
    RemovalPace step;
    qint64 batchMilliseconds;
};
constexpr StepPace kOwnConnectionPace{{2000, 200000, 20}, 60};
// After each batch the statements of this process that waited for it have their try before the
// next batch takes the write lock (LetWaitersTry), for at most this long: reached only by one that
// took the lock and neither committed nor came back to wait (a rollback), or one that lost a try
// and then went through without writing before the batch ended (a read). The engine's lock is not
// fair: a writer on another connection of the program (the write lane's), woken by the commit,
// would find the next batch holding the lock again and wait for that one too. A statement of the
// database's own connection holds its exclusive access while it waits, which the removal waits
// for between its batches as well.
constexpr std::chrono::milliseconds kWaitersTry{1000};

// One batch: deletes at most `limit` readings in one transaction and answers how many, or -1
// when it failed (then nothing of it is deleted).
using RemovalBatch = std::function<qint64(qint64 limit)>;

// Runs batches until fewer readings than asked for are left, `limit` readings are gone (all
// when negative) or a batch fails; before each batch once `stop` is asked. `between` runs
// after each full batch. Answers the number of readings deleted.
qint64 RemoveInBatches(const RemovalBatch& batch, const RemovalPace& pace, qint64 limit, const core::WorkStop& stop,
                       const std::function<void()>& between)
{
    qint64 removed = 0;
    qint64 size = pace.fewest;
    while ((limit < 0 || removed < limit) && !stop.IsCancelled()) {
        const qint64 asked = limit < 0 ? size : std::min(size, limit - removed);
        QElapsedTimer held;
        held.start();
        const qint64 deleted = batch(asked);
        if (deleted < 0)
            break;
        removed += deleted;
        if (deleted < asked)
            break;
        size = pace.Next(asked, held.elapsed());
        if (between)
            between();
    }
    return removed;
}

QString RemovalStatement(const QString& condition)
{
    return QStringLiteral("DELETE FROM MeterData WHERE Id IN (SELECT Id FROM MeterData WHERE ") + condition +
           QStringLiteral(" LIMIT ?)");
}

// Deletes the readings that meet `condition`, at most `limit` of them (all when negative), in
// batches of their own transaction on the database's connection. Stops at the first failure
// (logged by SQLExecute), or before a batch once `stop` is asked; the batches before stay
// deleted. Answers the number of readings deleted.
qint64 DeleteReadingsInBatches(LumoDatabase& db, const QString& condition, const QVariantList& values, qint64 limit,
                               const core::WorkStop& stop = core::WorkStop::Never())
{
    const QString statement = RemovalStatement(condition);
    const auto batch = [&](qint64 asked) -> qint64 {
        ExclusiveAccess access(db, QStringLiteral("LumoDatabase.DeleteReadingsInBatches"));
        TransactionScope transaction(db);
        db.SQLExecute(statement, values + QVariantList{asked});
        if (db.Error()) {
            transaction.Rollback();
            return -1;
        }
        RecordSetPtr changes = db.SQLSelect(QStringLiteral("SELECT changes()"));
        const qint64 deleted = changes && changes->RecordCount() > 0 ? changes->FieldAt(1).toLongLong() : 0;
        transaction.CommitOrRollback();
        return deleted;
    };
    // The lock is not fair: give a waiting thread the time to wake and take it (a few per cent
    // of a batch).
    const auto between = [] {
        if (!platform::MainThread::IsCurrent())
            QThread::msleep(10);
    };
    return RemoveInBatches(batch, kSharedConnectionPace, limit, stop, between);
}

// A connection of the removal's own to the database's file, with the settings of the database's
// connection that a deletion depends on. Closed when it goes.
class RemovalConnection final {
public:
    // 64 MB of pages of 4 KB.
    static constexpr int kJournalFrames = 16384;

    explicit RemovalConnection(const QString& file, QString what = QStringLiteral("Removal of old readings"))
        : mWhat(std::move(what))
    {
        if (!mConnection.Open(file, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX})) {
            mFailure = detail::FailureReason(mConnection);
            StorageHooks::DebugLog(QStringLiteral("%1, open: %2").arg(mWhat, mFailure));
            return;
        }
        mDb = mConnection.Handle();
        // References are not enforced, as on the database's own connection: no table refers to a
        // reading, and enforced they cost each deleted reading two lookups of its meter.
        // Synchronous NORMAL: a commit no longer waits for the disk, the checkpoints still do;
        // the file stays whole whenever the removal ends, and at worst the last batches before a
        // power cut come back. The larger page cache keeps the pages of the trees of MeterData
        // between the statements of a batch.
        if (sqlite3_exec(mDb, "PRAGMA synchronous = NORMAL; PRAGMA cache_size = -32768;", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            Fail(QStringLiteral("settings"));
        sqlite3_wal_hook(mDb, &RemovalConnection::JournalGrew, this);
    }
    ~RemovalConnection()
    {
        if (mDb)
            mConnection.GiveBackJournal();
        for (sqlite3_stmt* statement : mStatements)
            sqlite3_finalize(statement);
    }
    RemovalConnection(const RemovalConnection&) = delete;
    RemovalConnection& operator=(const RemovalConnection&) = delete;

    // The engine's full name of the file, or null when it did not open.
    const char* File() const { return mDb ? sqlite3_db_filename(mDb, "main") : nullptr; }

    // The statements of the removal of the readings whose `column` is before `date`. A step
    // deletes the next `size` readings in the order of the column's index (by stored value, then
    // row id; those whose instant is not before `date` stay), from where the step before ended,
    // so that it reads only what it deletes: one statement that first gathered the row ids of its
    // readings, step after step, took about 1.3x the time of one DELETE of them all. The last
    // step, once fewer than `size` are left, deletes by the whole condition, and so also those
    // saved behind the steps meanwhile.
    // Every statement of a step is a range of the index alone (the row ids within one value, or
    // the values between two), so that no reading is compared with the step's ends one by one:
    // compared so (row values against the stored text, which the column's affinity tries to read
    // as a number at every comparison), the steps' statements did 9% more work than one DELETE
    // of the same readings.
    // The steps go upwards from the oldest reading until as many readings are gone as the file
    // keeps (those whose text is not before the text's bound), then downwards from the newest old
    // reading to where they turned. The file's auto-vacuum moves, at each commit, as many pages
    // from the file's end into the freed ones as were freed: upwards from the oldest alone, it
    // moved first the pages of the readings kept (at the end, the newest), then those of old
    // readings that a later batch deleted, nearly every freed page again (920 MB written for all
    // but 30 days of 1 M readings, one DELETE 530 MB). So it moves the kept readings' pages once,
    // and after the turn it finds the freed pages at the end (about 450 MB).
    bool Prepare(const QString& column, const QDateTime& date)
    {
        if (!mDb)
            return Fail(QStringLiteral("prepare"));
        QVariantList values;
        const QString older = LumoDatabase::OlderThanClause(column, date, values);
        QVariantList instantValues;
        const QString instant = LumoDatabase::OlderThanInstantClause(column, date, instantValues);
        const auto compile = [&](QString sql) {
            return Compile(sql.replace(QLatin1String("%1"), column).replace(QLatin1String("%2"), instant));
        };
        const QString reading = QStringLiteral("SELECT %1, Id FROM MeterData WHERE ");
        const QString deletion = QStringLiteral("DELETE FROM MeterData WHERE ");
        const QString count = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM MeterData WHERE ");
        mDates.firstUp = compile(reading + QStringLiteral("%1 < ?1 ORDER BY %1, Id LIMIT 1 OFFSET ?2"));
        mDates.nextUp =
            compile(reading + QStringLiteral("%1 > ?1 AND %1 < ?2 ORDER BY %1, Id LIMIT 1 OFFSET ?3"));
        mDates.inValueUp =
            compile(reading + QStringLiteral("%1 = ?1 AND Id > ?2 ORDER BY Id LIMIT 1 OFFSET ?3"));
        mDates.countUp = compile(count + QStringLiteral("%1 = ?1 AND Id > ?2 LIMIT ?3)"));
        mDates.down =
            compile(reading + QStringLiteral("%1 < ?1 ORDER BY %1 DESC, Id DESC LIMIT 1 OFFSET ?2"));
        mDates.inValueDown =
            compile(reading + QStringLiteral("%1 = ?1 AND Id < ?2 ORDER BY Id DESC LIMIT 1 OFFSET ?3"));
        mDates.countDown = compile(count + QStringLiteral("%1 = ?1 AND Id < ?2 LIMIT ?3)"));
        mDates.below = compile(deletion + QStringLiteral("%1 < ?1 AND %2"));
        mDates.between = compile(deletion + QStringLiteral("%1 > ?1 AND %1 < ?2 AND %2"));
        mDates.inValue = compile(deletion + QStringLiteral("%1 = ?1 AND Id > ?2 AND Id <= ?3 AND %2"));
        mDates.same = Compile(QStringLiteral("SELECT ?1 = ?2"));
        mDates.above = Compile(QStringLiteral("SELECT (?1, ?2) > (?3, ?4)"));
        mLast = Compile(deletion + older);
        sqlite3_stmt* bound = Compile(QStringLiteral("SELECT ?1"));
        for (sqlite3_stmt* statement : mStatements)
            if (!statement)
                return Fail(QStringLiteral("prepare"));
        // The instant's values follow the fixed parameters of each deletion.
        for (sqlite3_stmt* statement : {mDates.below, mDates.between, mDates.inValue, mLast}) {
            const QVariantList& bind = statement == mLast ? values : instantValues;
            const int first = sqlite3_bind_parameter_count(statement) - int(bind.size()) + 1;
            for (int i = 0; i < bind.size(); ++i)
                detail::BindValue(statement, first + i, bind[i], 0);
        }
        // The text's bound as the engine keeps a value, to be bound as the stored ones are.
        detail::BindValue(bound, 1, values[0], 0);
        if (sqlite3_step(bound) == SQLITE_ROW)
            mTextBound.reset(sqlite3_value_dup(sqlite3_column_value(bound, 0)));
        sqlite3_reset(bound);
        if (!mTextBound)
            return Fail(QStringLiteral("prepare"));
        // The readings the file keeps, as far as their text tells (an index range).
        sqlite3_stmt* kept = nullptr;
        const QString keptSql = QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE %1 >= ?").arg(column);
        if (sqlite3_prepare_v2(mDb, keptSql.toUtf8().constData(), -1, &kept, nullptr) == SQLITE_OK) {
            detail::BindValue(kept, 1, values[0], 0);
            if (sqlite3_step(kept) == SQLITE_ROW)
                mTurnAfter = sqlite3_column_int64(kept, 0);
        }
        sqlite3_finalize(kept);
        mByDate = true;
        return true;
    }

    // The statements of the removal of every reading of one meter, from its newest row id down
    // (the meter's index holds them in that order): a step deletes the `size` readings below
    // where the step before ended, the last one whatever is left, also what was saved behind the
    // steps meanwhile. Downwards, as the file grew: the file's auto-vacuum fills the pages that a
    // batch frees with pages from the file's end, where the newest readings are. Upwards from the
    // oldest, it first moved the newest readings' pages into the freed ones, and the write-backs
    // wrote them into the file before later batches freed them again: for a meter of 999,000
    // readings they wrote 285 MB into the file, downwards 125 MB.
    bool PrepareMeter(qint64 meterId)
    {
        if (!mDb)
            return Fail(QStringLiteral("prepare"));
        mMeter.first =
            Compile(QStringLiteral("SELECT Id FROM MeterData WHERE MeterID = ?1 ORDER BY Id DESC LIMIT 1 "
                                   "OFFSET ?2"));
        mMeter.next =
            Compile(QStringLiteral("SELECT Id FROM MeterData WHERE MeterID = ?1 AND Id < ?3 ORDER BY Id DESC "
                                   "LIMIT 1 OFFSET ?2"));
        mMeter.range =
            Compile(QStringLiteral("DELETE FROM MeterData WHERE MeterID = ?1 AND Id < ?2 AND Id >= ?3"));
        mLast = Compile(QStringLiteral("DELETE FROM MeterData WHERE MeterID = ?1"));
        if (!mMeter.first || !mMeter.next || !mMeter.range || !mLast)
            return Fail(QStringLiteral("prepare"));
        for (sqlite3_stmt* statement : {mMeter.first, mMeter.next, mMeter.range, mLast})
            sqlite3_bind_int64(statement, 1, meterId);
        mByDate = false;
        return true;
    }

    // Why the removal failed (the system's reason for a full disk); empty when it did not, or
    // when it was stopped.
    QString Failure() const { return mFailure; }

    // Ends the statement under way at once (its batch is rolled back). Any thread, while the
    // connection is open.
    void Interrupt()
    {
        if (mDb)
            sqlite3_interrupt(mDb);
    }

    // Runs batches until no reading is left, a batch fails, or `stop` is asked before a
    // batch; `between` runs after each batch but the last. A failed batch deletes nothing. True
    // when no reading is left.
    bool Run(const StepPace& pace, const core::WorkStop& stop, const std::function<void()>& between)
    {
        qint64 step = pace.step.fewest;
        bool first = true;
        while (!stop.IsCancelled()) {
            const BatchEnd end = Batch(pace, first, step);
            if (end != BatchEnd::More)
                return end == BatchEnd::Done;
            first = false;
            if (between)
                between();
        }
        return false;
    }

private:
    enum class BatchEnd { More, Done, Failed };

    // One batch: steps in one transaction, from `step` readings on (the size adapted after each
    // step); the first batch is one step. Ends with the write lock released.
    BatchEnd Batch(const StepPace& pace, bool first, qint64& step)
    {
        // The journal is written back into the file once it holds kJournalFrames pages and at the
        // end, not at every 4 MB: a batch frees pages that the file's auto-vacuum fills from its
        // end, and the same pages of the indexes and of the tree change again in the next batch,
        // so written back after every few batches they were written many times over (the removal
        // then took about 1.4x the time of one statement). It is written back before a batch,
        // holding no lock, and with whatever the others wrote since: a batch that begins on a
        // journal written back whole starts it again from its beginning, so its file stays within
        // about that size. Not more: cutting the file at the end holds the write lock for about
        // 0.2 ms a megabyte (at 256 MB the window's writes then waited 200 to 430 ms).
        if (mJournalFrames >= kJournalFrames) {
            sqlite3_wal_checkpoint_v2(mDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            mJournalFrames = 0;
        }
        // The write lock at once: a batch that would fail on it half way deletes nothing.
        if (!Exec("BEGIN IMMEDIATE;")) {
            Fail(QStringLiteral("begin"));
            return BatchEnd::Failed;
        }
        const std::uint64_t triesBefore = WaitingTries();
        QElapsedTimer held;
        held.start();
        BatchEnd end = BatchEnd::More;
        bool waited = false;
        for (;;) {
            QElapsedTimer took;
            took.start();
            const qint64 asked = step;
            const std::optional<bool> more =
                mByDate ? (mBottom ? StepDown(asked) : StepUp(asked)) : StepMeter(asked);
            if (!more) {
                Fail(QStringLiteral("delete"));
                RollBackIfOpen();
                WriteLockReleased(mDb);
                return BatchEnd::Failed;
            }
            // At most twice the size of the step before: a step that deleted little or nothing
            // (readings that stay, as those whose text is just after the cut-off) tells little
            // of the next one; sized by one that took no time, the next held 37,000 readings and
            // the write lock for 120 ms.
            step = std::min(pace.step.Next(asked, took.elapsed()), 2 * asked);
            if (!*more) {
                end = BatchEnd::Done;
                break;
            }
            waited = WaitingTries() != triesBefore || SaveWaiting();
            // The next step takes about as long as this one: none that would end past the batch's time.
            if (first || waited || held.elapsed() + took.elapsed() > pace.batchMilliseconds)
                break;
        }
        if (!Exec("COMMIT;")) {
            Fail(QStringLiteral("commit"));
            RollBackIfOpen();
            end = BatchEnd::Failed;
        }
        WriteLockReleased(mDb);
        if (end == BatchEnd::More)
            LetWaitersTry(kWaitersTry);
        return end;
    }

    struct FreeValue {
        void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
    };
    using StoredValue = std::unique_ptr<sqlite3_value, FreeValue>;

    // A reading's place in the order of the column's index: its stored value, then its row id.
    struct Place {
        StoredValue value;
        sqlite3_int64 id = 0;
    };
    // A place that a step reads or deletes from; not its owner.
    struct At {
        sqlite3_value* value;
        sqlite3_int64 id;
    };

    enum class Found { Reading, None, Failed };

    static void Bind(sqlite3_stmt* statement, int at, sqlite3_value* value)
    {
        sqlite3_bind_value(statement, at, value);
    }
    static void Bind(sqlite3_stmt* statement, int at, sqlite3_int64 number)
    {
        sqlite3_bind_int64(statement, at, number);
    }
    // Binds `values` to the first parameters, one after the other.
    template <typename... Values> static void BindFirst(sqlite3_stmt* statement, Values... values)
    {
        int at = 1;
        (Bind(statement, at++, values), ...);
    }

    // The reading that `statement`, bound, finds: its place in `found`.
    Found Read(sqlite3_stmt* statement, Place& found)
    {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            found.value.reset(sqlite3_value_dup(sqlite3_column_value(statement, 0)));
            found.id = sqlite3_column_int64(statement, 1);
        }
        sqlite3_reset(statement);
        if (rc == SQLITE_ROW)
            return found.value ? Found::Reading : Found::Failed;
        return rc == SQLITE_DONE ? Found::None : Found::Failed;
    }

    // The first column of the one row that `statement`, bound, answers.
    std::optional<sqlite3_int64> Number(sqlite3_stmt* statement)
    {
        const int rc = sqlite3_step(statement);
        const std::optional<sqlite3_int64> number =
            rc == SQLITE_ROW ? std::optional<sqlite3_int64>(sqlite3_column_int64(statement, 0))
                             : std::nullopt;
        sqlite3_reset(statement);
        return number;
    }

    // Runs a deletion, bound; answers how many readings it deleted, or nothing when it failed.
    std::optional<qint64> Delete(sqlite3_stmt* statement)
    {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc == SQLITE_DONE ? std::optional<qint64>(sqlite3_changes(mDb)) : std::nullopt;
    }

    // The reading `size` on from `from` (not counted) in the direction of `up`: first in the
    // rest of from's value, then beyond it, never past the text's bound. Without `from`, from
    // the oldest upwards or from the text's bound downwards.
    Found Find(const Place* from, qint64 size, bool up, Place& found)
    {
        if (!from) {
            sqlite3_stmt* statement = up ? mDates.firstUp : mDates.down;
            BindFirst(statement, mTextBound.get(), sqlite3_int64(size - 1));
            return Read(statement, found);
        }
        sqlite3_stmt* count = up ? mDates.countUp : mDates.countDown;
        BindFirst(count, from->value.get(), from->id, sqlite3_int64(size));
        const std::optional<sqlite3_int64> inValue = Number(count);
        if (!inValue)
            return Found::Failed;
        if (*inValue >= size) {
            sqlite3_stmt* statement = up ? mDates.inValueUp : mDates.inValueDown;
            BindFirst(statement, from->value.get(), from->id, sqlite3_int64(size - 1));
            return Read(statement, found);
        }
        const sqlite3_int64 offset = size - 1 - *inValue;
        if (up)
            BindFirst(mDates.nextUp, from->value.get(), mTextBound.get(), offset);
        else
            BindFirst(mDates.down, from->value.get(), offset);
        return Read(up ? mDates.nextUp : mDates.down, found);
    }

    // Deletes the readings after `from` (from the oldest when null) up to `to` and `to` itself;
    // with `toItself` false, `to` is the text's bound, and every reading before it goes. Answers
    // how many, or nothing when it failed.
    std::optional<qint64> DeleteBetween(const At* from, const At& to, bool toItself)
    {
        constexpr sqlite3_int64 kLowest = std::numeric_limits<sqlite3_int64>::min();
        constexpr sqlite3_int64 kHighest = std::numeric_limits<sqlite3_int64>::max();
        qint64 deleted = 0;
        const auto run = [&](sqlite3_stmt* statement, auto... values) {
            BindFirst(statement, values...);
            const std::optional<qint64> gone = Delete(statement);
            deleted += gone.value_or(0);
            return gone.has_value();
        };
        if (from && toItself) {
            BindFirst(mDates.same, from->value, to.value);
            const std::optional<sqlite3_int64> same = Number(mDates.same);
            if (!same)
                return std::nullopt;
            if (*same) {
                if (!run(mDates.inValue, from->value, from->id, to.id))
                    return std::nullopt;
                return deleted;
            }
        }
        const bool ok = (from ? run(mDates.inValue, from->value, from->id, kHighest) &&
                                    run(mDates.between, from->value, to.value)
                              : run(mDates.below, to.value)) &&
                        (!toItself || run(mDates.inValue, to.value, kLowest, to.id));
        return ok ? std::optional<qint64>(deleted) : std::nullopt;
    }

    // The last step: whatever the whole condition finds. Answers false (no reading is left), or
    // nothing when it failed.
    std::optional<bool> Last() { return Delete(mLast) ? std::optional<bool>(false) : std::nullopt; }

    // One step upwards of `size` readings: answers whether readings may be left, or nothing when
    // it failed.
    std::optional<bool> StepUp(qint64 size)
    {
        Place to;
        const Found found = Find(mFrom ? &*mFrom : nullptr, size, true, to);
        if (found != Found::Reading)
            return found == Found::None ? Last() : std::nullopt;
        const At from = mFrom ? At{mFrom->value.get(), mFrom->id} : At{};
        const std::optional<qint64> deleted =
            DeleteBetween(mFrom ? &from : nullptr, {to.value.get(), to.id}, true);
        if (!deleted)
            return std::nullopt;
        mFrom = std::move(to);
        mDeleted += *deleted;
        if (mTurnAfter >= 0 && mDeleted >= mTurnAfter) {
            mBottom = std::move(mFrom);
            mFrom.reset();
        }
        return true;
    }

    // A step downwards: the `size` readings below where the step before ended (at first below
    // the text's bound) and above the bottom, where the steps upwards ended; once fewer are left,
    // the last step.
    std::optional<bool> StepDown(qint64 size)
    {
        Place to;
        Found found = Find(mTop ? &*mTop : nullptr, size, false, to);
        if (found == Found::Reading) {
            BindFirst(mDates.above, to.value.get(), to.id, mBottom->value.get(), mBottom->id);
            const std::optional<sqlite3_int64> above = Number(mDates.above);
            if (!above)
                return std::nullopt;
            if (!*above)
                found = Found::None;
        }
        if (found != Found::Reading)
            return found == Found::None ? Last() : std::nullopt;
        // From `to` (itself too) up to where the step before ended (not itself).
        const At lowest{to.value.get(), to.id - 1};
        const std::optional<qint64> deleted =
            mTop ? DeleteBetween(&lowest, {mTop->value.get(), mTop->id - 1}, true)
                 : DeleteBetween(&lowest, {mTextBound.get(), 0}, false);
        if (!deleted)
            return std::nullopt;
        mTop = std::move(to);
        return true;
    }

    // A step of a meter's removal: the `size` readings below where the step before ended.
    std::optional<bool> StepMeter(qint64 size)
    {
        sqlite3_stmt* bound = mMeterFrom ? mMeter.next : mMeter.first;
        sqlite3_bind_int64(bound, 2, size - 1);
        if (mMeterFrom)
            sqlite3_bind_int64(bound, 3, *mMeterFrom);
        const int rc = sqlite3_step(bound);
        const sqlite3_int64 to = rc == SQLITE_ROW ? sqlite3_column_int64(bound, 0) : 0;
        sqlite3_reset(bound);
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? Last() : std::nullopt;
        sqlite3_bind_int64(mMeter.range, 2, mMeterFrom.value_or(std::numeric_limits<sqlite3_int64>::max()));
        sqlite3_bind_int64(mMeter.range, 3, to);
        if (!Delete(mMeter.range))
            return std::nullopt;
        mMeterFrom = to;
        return true;
    }

    sqlite3_stmt* Compile(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(mDb, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            statement = nullptr;
        mStatements.push_back(statement);
        return statement;
    }

    // After each commit: the pages the journal holds.
    static int JournalGrew(void* self, sqlite3*, const char*, int frames)
    {
        static_cast<RemovalConnection*>(self)->mJournalFrames = frames;
        return SQLITE_OK;
    }

    bool Exec(const char* sql) { return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Ends the batch's transaction after a failure, unless the engine has ended it already (a
    // full disk rolls it back).
    void RollBackIfOpen()
    {
        if (mDb && !sqlite3_get_autocommit(mDb))
            Exec("ROLLBACK;");
    }
    bool Fail(const QString& what)
    {
        if (!mDb)
            return false; // the open's own reason is kept
        const bool interrupted = mDb && (sqlite3_errcode(mDb) & 0xff) == SQLITE_INTERRUPT;
        mFailure = interrupted ? QString() : detail::FailureReason(mDb);
        StorageHooks::DebugLog(QStringLiteral("%1, %2: %3").arg(mWhat, what, detail::FailureReason(mDb)));
        return false;
    }

    // The statements of the removal by date (Prepare).
    struct DateStatements {
        sqlite3_stmt* firstUp = nullptr;     // the reading ?2 on below the bound ?1
        sqlite3_stmt* nextUp = nullptr;      // the reading ?3 on after the value ?1, below the bound ?2
        sqlite3_stmt* inValueUp = nullptr;   // the reading ?3 on of the value ?1 after the id ?2
        sqlite3_stmt* countUp = nullptr;     // how many of the value ?1 after the id ?2, at most ?3
        sqlite3_stmt* down = nullptr;        // the reading ?2 on downwards below the value ?1
        sqlite3_stmt* inValueDown = nullptr; // the reading ?3 on downwards of the value ?1 below the id ?2
        sqlite3_stmt* countDown = nullptr;   // how many of the value ?1 below the id ?2, at most ?3
        sqlite3_stmt* below = nullptr;       // deletes below the value ?1
        sqlite3_stmt* between = nullptr;     // deletes after the value ?1 and below the value ?2
        sqlite3_stmt* inValue = nullptr;     // deletes of the value ?1 after the id ?2 up to the id ?3
        sqlite3_stmt* same = nullptr;        // whether ?1 is ?2
        sqlite3_stmt* above = nullptr;       // whether (?1, ?2) is after (?3, ?4)
    };
    // The statements of a meter's removal (PrepareMeter); the meter is ?1.
    struct MeterStatements {
        sqlite3_stmt* first = nullptr; // the reading ?2 on from the newest
        sqlite3_stmt* next = nullptr;  // the reading ?2 on below the id ?3
        sqlite3_stmt* range = nullptr; // deletes below the id ?2 down to the id ?3
    };

    // From the opening to the close, the journal's write-back included: the write lock is ours in
    // batches meanwhile.
    const OwnWriteHold mHold;
    const QString mWhat; // the removal's name in the log
    platform::DatabaseConnection mConnection;
    sqlite3* mDb = nullptr;
    QString mFailure;    // why the last step failed, in the system's words; empty for none or a stop
    std::vector<sqlite3_stmt*> mStatements;
    bool mByDate = false;
    DateStatements mDates;
    MeterStatements mMeter;
    sqlite3_stmt* mLast = nullptr; // deletes by the whole condition
    StoredValue mTextBound;        // the text's bound, below which the instants decide
    std::optional<Place> mFrom;    // where the step upwards before ended
    qint64 mTurnAfter = -1;        // the readings deleted upwards before the turn (never when negative)
    qint64 mDeleted = 0;           // the readings deleted upwards so far
    std::optional<Place> mBottom;  // where the steps upwards ended, once they have turned
    std::optional<Place> mTop;     // where the step downwards before ended
    std::optional<sqlite3_int64> mMeterFrom; // where a meter's step before ended
    int mJournalFrames = 0;
};

}  // namespace

void LumoDatabase::RemoveData(const core::WorkStop& stop)
{
    // The cut-off is an instant; stored times carry their own offsets (or none, then UTC).
    const QDateTime cutoff = core::Clock::System().Now().addSecs(-RemoveMeterDataDays() * 86400);
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("ComputerDate"), cutoff, values);
    DeleteReadingsInBatches(*this, condition, values, -1, stop);
}

void LumoDatabase::DeleteAllMeterDataOlderThanThisDate(const QDateTime& date, const core::WorkStop& stop)
{
    // Neither this connection nor its exclusive access: the window's statements and the saves of
    // readings go on between (and, for reads, during) the batches.
    // Meanwhile the program's connections leave the journal to the removal's connection (until it
    // has written it back at its end): a commit of the window's would otherwise write the
    // batches' pages back into the file, holding the window.
    std::optional<JournalTakeOver> journal;
    RemovalConnection connection(DatabaseFile());
    journal.emplace(connection.File());
    if (!connection.Prepare(QStringLiteral("Date"), date))
        return; // no file, or no table of readings
    // A statement of this connection that waits for a batch holds the exclusive access meanwhile:
    // the batch ends after its step, and the statement goes before the next batch; so does a save
    // of readings that found a batch holding the write lock (it tries again within half a second).
    PersistentDatabaseLock& lock = Lock();
    connection.Run(kOwnConnectionPace, stop, [&lock] {
        lock.WaitUntilFree();
        WaitWhileSaveWaits();
    });
}

void LumoDatabase::DeleteMeterDataOlderThanThisDate(const QDateTime& date, qint64 count)
{
    if (!DoesTableExist(QStringLiteral("MeterData")) || count <= 0)
        return;
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("Date"), date, values);
    DeleteReadingsInBatches(*this, condition, values, count);
}

bool LumoDatabase::DeleteMeterData(qint64 meterId, const core::WorkStop& stop, QString* failure)
{
    RemovalConnection connection(DatabaseFile(), QStringLiteral("Removal of a meter's readings"));
    JournalTakeOver journal(connection.File());
    const auto failed = [&] {
        if (failure)
            *failure = connection.Failure();
        return false;
    };
    if (!connection.PrepareMeter(meterId))
        return failed(); // no file, or no table of readings
    detail::InterruptScope interrupt(stop, [&connection] { connection.Interrupt(); });
    if (!interrupt.Armed())
        return false;
    PersistentDatabaseLock& lock = Lock();
    if (connection.Run(kOwnConnectionPace, stop, [&lock] {
            lock.WaitUntilFree();
            WaitWhileSaveWaits();
        }))
        return true;
    return failed();
}

void LumoDatabase::GiveBackJournalLater(const QString& file)
{
    // A journal within the limit is cut by the next commit that starts it again.
    if (file.isEmpty() || QFileInfo(file + QStringLiteral("-wal")).size() <= platform::kJournalSizeLimit)
        return;
    // One at a time for a file; meanwhile the program's connections leave the write-back to it.
    StorageWorkers::RunInOrder(QStringLiteral("Journal ") + file, [file] {
        // The cut takes the write lock beside the write lane: a save of readings that meets it
        // meets ours, not another program's.
        const OwnWriteHold hold;
        platform::DatabaseConnection connection;
        if (!connection.Open(file, {SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX}))
            return;
        const JournalTakeOver journal(sqlite3_db_filename(connection.Handle(), "main"));
        connection.GiveBackJournal();
    });
}

void LumoDatabase::DeleteMeterChartSettings(qint64 meterId)
{
    auto statement = Prepare(QStringLiteral("DELETE FROM MeterCharts WHERE MeterID = ?;"));
    statement->BindType(0, BindInteger);
    TransactionScope transaction(*this);
    statement->SQLExecute({meterId});
    transaction.Commit();
}

qint64 LumoDatabase::ReturnNumberOfMeterDataOlderThanThisDate(const QDateTime& date)
{
    if (!DoesTableExist(QStringLiteral("MeterData")))
        return 0;
    QVariantList values;
    const QString condition = OlderThanClause(QStringLiteral("Date"), date, values);
    RecordSetPtr result = SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE ") + condition, values);
    if (!result || result->RecordCount() == 0)
        return 0;
    return result->FieldAt(1).toLongLong();
}

}  // namespace lumo::storage
