#include "StorageFixture.h"
#include "WaitingAllAlong.h"

#include "support/SmallDisk.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"
#include "support/TestStop.h"

#include "storage/StorageWorkers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlcipher/sqlite3.h>

#include <optional>

using namespace lumo::storage;
using lumo::storage::test::WaitingAllAlong;

namespace {

// A meter with readings and a trigger of its own, and another meter with the same.
struct TwoMeters {
    qint64 gone = 0;
    qint64 kept = 0;
};

class MeterRowTest : public lumo::test::StorageFixture {
protected:
    TwoMeters Make(int readings)
    {
        TwoMeters meters{AddMeter(1), AddMeter(2)};
        db->BeginTransaction();
        for (int i = 0; i < readings; ++i)
            AddReading({.meterId = meters.gone, .meterNumber = 1, .date = "2024-01-01 00:00:00 +00:00"});
        for (int i = 0; i < 3; ++i)
            AddReading({.meterId = meters.kept, .meterNumber = 2, .date = "2024-01-01 00:00:00 +00:00"});
        for (const qint64 number : {1, 2})
            db->SQLExecute(
                QStringLiteral("INSERT INTO DataTriggers (Name, MatchAllCriteria, Enabled, Period, "
                               "MeterNumber) VALUES ('t', 1, 1, 0, ?)"),
                {number});
        db->Commit();
        EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        return meters;
    }
    qint64 Readings(qint64 meterId)
    {
        return Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = ?"), {meterId});
    }
    qint64 Number(qint64 meterId)
    {
        return Count(QStringLiteral("SELECT Number FROM Meter WHERE Id = ?"), {meterId});
    }
    qint64 Triggers(qint64 number)
    {
        return Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers WHERE MeterNumber = ?"), {number});
    }
};

} // namespace

TEST_F(MeterRowTest, RemovingAMeterMarksItWithoutRewritingItsReadingsThenRemovesAllOfIt)
{
    const TwoMeters meters = Make(2500);
    EXPECT_EQ(db->MarkMeterDeleted(meters.gone), QString());
    EXPECT_EQ(Number(meters.gone), -meters.gone);
    EXPECT_EQ(Triggers(-meters.gone), 1); // its trigger follows the mark
    // Its readings keep their number: the mark rewrote none of them.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 1")), 2500);
    EXPECT_EQ(db->MarkMeterDeleted(meters.gone), QString()); // marked already: as it was
    EXPECT_EQ(Number(meters.gone), -meters.gone);

    EXPECT_TRUE(db->DeleteMeterData(meters.gone));
    EXPECT_EQ(Readings(meters.gone), 0);
    EXPECT_TRUE(db->DeleteMarkedMeterRow(meters.gone).committed);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = ?"), {meters.gone}), 0);
    EXPECT_EQ(Triggers(-meters.gone), 0);
    // The other meter is untouched, and a row that is not marked is not removed.
    EXPECT_TRUE(db->DeleteMarkedMeterRow(meters.kept).committed);
    EXPECT_EQ(Number(meters.kept), 2);
    EXPECT_EQ(Readings(meters.kept), 3);
    EXPECT_EQ(Triggers(2), 1);
    EXPECT_FALSE(db->InTransaction());
}

// A stopped removal keeps exactly what its committed batches left: the readings below the end of
// the last whole step (no hole among them), the stopped batch rolled back whole. The next one
// finishes.
TEST_F(MeterRowTest, AStoppedRemovalKeepsWholeBatchesAndTheNextOneFinishes)
{
    constexpr int kReadings = 7000;
    const qint64 kept = AddMeter(2);
    AddReadings(kept, 2, 3);
    enum class Stop {
        BetweenBatches, // asked before the third batch, each batch one step
        InTheFirstStep, // the first deletion's statement interrupted
        InALaterStep,   // a batch's search for its next step interrupted, after a step of that batch
    };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {{"stop between batches", Stop::BetweenBatches},
                 {"interrupt within the first step", Stop::InTheFirstStep},
                 {"interrupt within a later step of a batch", Stop::InALaterStep}};
    qint64 number = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 gone = AddMeter(++number);
        AddReadings(gone, number, kReadings);
        const qint64 firstId =
            Count(QStringLiteral("SELECT MIN(Id) FROM MeterData WHERE MeterId = ?"), {gone});
        ASSERT_EQ(db->MarkMeterDeleted(gone), QString());
        // What the removal's committed batches have left, read on a connection of the test's own
        // at the moment of the stop.
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(DatabasePath()).constData(), &reader,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        const auto committed = [reader, gone] {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(reader, "SELECT COUNT(*) FROM MeterData WHERE MeterId = ?", -1, &statement,
                               nullptr);
            sqlite3_bind_int64(statement, 1, gone);
            const qint64 count =
                sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
            sqlite3_finalize(statement);
            return count;
        };
        std::function<void()> interrupt;
        std::atomic<bool> stopped{false};
        std::atomic<int> batches{0};
        std::atomic<int> deletionsInBatch{0};
        qint64 atTheStop = -1;
        const auto stopNow = [&] {
            atTheStop = committed();
            stopped = true;
            if (c.stop != Stop::BetweenBatches)
                interrupt();
        };
        lumo::test::TestStop stop;
        stop.asked = [&] {
            if (!stopped && c.stop == Stop::BetweenBatches && ++batches > 2)
                stopNow();
            return stopped.load();
        };
        // A statement waits all along, and tries again in every step: every batch ends after its
        // first step.
        std::optional<WaitingAllAlong> waiting;
        if (c.stop == Stop::BetweenBatches) {
            waiting.emplace();
            ASSERT_TRUE(waiting->Started());
        }
        stop.interruptible = [&](std::function<void()> f) {
            interrupt = std::move(f);
            return !stopped.load();
        };
        lumo::test::StatementSteps hold(
            DatabasePath(),
            [&](const QByteArray& statement) {
                if (stopped || !interrupt)
                    return;
                if ((c.stop == Stop::InTheFirstStep &&
                     statement.startsWith("DELETE FROM MeterData WHERE MeterID = ?1 AND Id")) ||
                    (c.stop == Stop::InALaterStep && deletionsInBatch > 0 &&
                     statement.startsWith("SELECT Id FROM MeterData WHERE MeterID = ?1 AND Id < ?3")))
                    stopNow();
            },
            100,
            [&](const QByteArray& statement) {
                if (statement.startsWith("BEGIN IMMEDIATE;")) {
                    deletionsInBatch = 0;
                } else if (statement.startsWith("DELETE FROM MeterData")) {
                    ++deletionsInBatch;
                    if (waiting)
                        WaitingAllAlong::TriesAgain();
                }
            });
        const bool ended = db->DeleteMeterData(gone, stop);
        waiting.reset();
        sqlite3_close(reader);
        const qint64 left = Readings(gone);
        if (ended) {
            // Only where a batch's steps all ended before its time was up (a busy machine gives
            // every batch one step): the removal ended before the interrupt could land.
            EXPECT_EQ(c.stop, Stop::InALaterStep);
            EXPECT_EQ(left, 0);
        } else {
            EXPECT_TRUE(stopped);
            EXPECT_EQ(left, atTheStop);
            if (c.stop == Stop::InTheFirstStep) {
                EXPECT_EQ(left, kReadings); // the interrupted batch deleted nothing
            } else {
                EXPECT_LT(left, kReadings); // the batches before stay deleted
            }
            // The oldest readings, with no hole: the steps went from the newest row Id down.
            EXPECT_EQ(Count(QStringLiteral("SELECT MIN(Id) FROM MeterData WHERE MeterId = ?"), {gone}),
                      firstId);
            EXPECT_EQ(Count(QStringLiteral("SELECT MAX(Id) FROM MeterData WHERE MeterId = ?"), {gone}),
                      firstId + left - 1);
            EXPECT_EQ(Number(gone), -gone);
        }
        EXPECT_TRUE(db->DeleteMeterData(gone));
        EXPECT_EQ(Readings(gone), 0);
    }
    EXPECT_EQ(Readings(kept), 3);
}

TEST_F(MeterRowTest, ANewNumberReachesTheReadingsOnceOrNotAtAll)
{
    const TwoMeters meters = Make(3000);
    const std::vector<std::pair<QString, QVariant>> renumber{
        {QStringLiteral("Number"), 7}, {QStringLiteral("Name"), QStringLiteral("Barn")}};
    // Stopped in the middle of the rewrite, or as its COMMIT begins: nothing of it is kept.
    for (const char* stoppedAt : {"UPDATE Meter", "COMMIT;"}) {
        SCOPED_TRACE(stoppedAt);
        std::function<void()> interrupt;
        lumo::test::TestStop stop;
        std::atomic<bool> stopped{false};
        stop.asked = [&] { return stopped.load(); };
        stop.interruptible = [&](std::function<void()> f) {
            interrupt = std::move(f);
            return true;
        };
        const auto stopHere = [&](const QByteArray& statement) {
            if (statement.startsWith(stoppedAt) && interrupt && !stopped) {
                stopped = true;
                interrupt();
            }
        };
        // Within the statement's steps, or as the statement begins.
        const bool atCommit = QByteArray(stoppedAt) == "COMMIT;";
        lumo::test::StatementSteps hold(
            DatabasePath(),
            [&](const QByteArray& statement) {
                if (!atCommit)
                    stopHere(statement);
            },
            100,
            [&](const QByteArray& statement) {
                if (atCommit)
                    stopHere(statement);
            });
        const LumoDatabase::RowUpdate update = db->UpdateMeterRow(meters.gone, renumber, stop);
        EXPECT_FALSE(update.committed);
        EXPECT_EQ(update.failure, QString());
        EXPECT_TRUE(stopped);
        EXPECT_EQ(Number(meters.gone), 1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 1")), 3000);
    }

    // A column the table does not have, also one whose name would end the statement's text if it
    // were pasted in: refused with the reason before any statement uses the names, nothing written.
    for (const QString& column : {QStringLiteral("Nonsense"), QStringLiteral("Name\" = 1, \"Number")}) {
        SCOPED_TRACE(column.toStdString());
        std::atomic<int> updates{0};
        lumo::test::StatementSteps watch(
            DatabasePath(), [](const QByteArray&) {}, 100,
            [&updates](const QByteArray& statement) {
                if (statement.startsWith("UPDATE"))
                    ++updates;
            });
        const LumoDatabase::RowUpdate refused =
            db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), 7}, {column, 1}});
        EXPECT_FALSE(refused.committed);
        EXPECT_TRUE(refused.failure.contains(column)) << refused.failure.toStdString();
        EXPECT_EQ(updates, 0);
        EXPECT_EQ(Number(meters.gone), 1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = ? AND Name = 'Meter'"),
                        {meters.gone}),
                  1);
    }
    // The number of another meter: the engine's reason, nothing written.
    const LumoDatabase::RowUpdate taken = db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), 2}});
    EXPECT_FALSE(taken.committed);
    EXPECT_TRUE(taken.failure.contains(QStringLiteral("UNIQUE"))) << taken.failure.toStdString();
    EXPECT_EQ(Number(meters.gone), 1);

    // While another program holds the write lock the renumbering waits, then writes everything.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::uint64_t triesBefore = WaitingTries();
    LumoDatabase::RowUpdate update;
    std::thread renumbering([&] { update = db->UpdateMeterRow(meters.gone, renumber); });
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return WaitingTries() > triesBefore + 2; }));
    EXPECT_EQ(Number(meters.gone), 1);
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    renumbering.join();
    sqlite3_close(holder);
    EXPECT_TRUE(update.committed) << update.failure.toStdString();
    EXPECT_EQ(Number(meters.gone), 7);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 7")), 3000);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 1")), 0);
    EXPECT_EQ(Triggers(7), 1);
    EXPECT_EQ(Readings(meters.kept), 3);
    EXPECT_EQ(Triggers(2), 1);
}

// The number a row owes (the meter took it): noted at once (the newest note wins) and kept while
// nothing moves the row, listed for the next start only for a row that exists and is not being
// deleted (also when noted after the row was marked), and
// settled by the move's own commit (not by a stopped one, nor by an update without the number)
// or by the row's removal.
TEST_F(MeterRowTest, AnOwedNumberIsKeptUntilTheRowHasItOrIsRemoved)
{
    const TwoMeters meters = Make(10);
    using Owed = std::vector<std::pair<qint64, qint64>>;
    EXPECT_EQ(db->OwedMeterNumbers(), Owed());
    // A second note for a row takes the place of the first.
    EXPECT_EQ(db->MarkMeterNumberOwed(meters.gone, 6), QString());
    EXPECT_EQ(db->MarkMeterNumberOwed(meters.gone, 7), QString());
    EXPECT_EQ(db->MarkMeterNumberOwed(meters.kept, 8), QString());
    EXPECT_EQ(db->OwedMeterNumbers(), (Owed{{meters.gone, 7}, {meters.kept, 8}}));

    // A stopped move and an update without the number leave the note.
    lumo::test::TestStop stopped;
    stopped.asked = [] { return true; };
    EXPECT_FALSE(db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), 7}}, stopped).committed);
    EXPECT_TRUE(db->UpdateMeterRow(meters.gone, {{QStringLiteral("Name"), QStringLiteral("Barn")}}).committed);
    EXPECT_EQ(db->OwedMeterNumbers(), (Owed{{meters.gone, 7}, {meters.kept, 8}}));
    EXPECT_EQ(Number(meters.gone), 1);

    // The move: the row, its readings and its trigger under the number, the note gone with it.
    EXPECT_TRUE(db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), 7}}).committed);
    EXPECT_EQ(Number(meters.gone), 7);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 7")), 10);
    EXPECT_EQ(Triggers(7), 1);
    EXPECT_EQ(db->OwedMeterNumbers(), (Owed{{meters.kept, 8}}));

    // A row being deleted owes nothing any more.
    EXPECT_EQ(db->MarkMeterDeleted(meters.kept), QString());
    EXPECT_EQ(db->OwedMeterNumbers(), Owed());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Variables WHERE name LIKE 'owedmeternumber.%'")), 0);
    // Nor does a note that comes for it after its mark.
    EXPECT_EQ(db->MarkMeterNumberOwed(meters.kept, 9), QString());
    EXPECT_EQ(db->OwedMeterNumbers(), Owed());
    EXPECT_FALSE(db->InTransaction());
}

// A note names the number the row held when it was written, and is finished only while the row
// still holds it: a row renumbered since (as an older release that ignores the note may have done)
// owes nothing. A note in the earlier form, the owed number alone, is still finished.
TEST_F(MeterRowTest, AnOwedNumberIsFinishedOnlyWhileTheRowHoldsItsNumberOfThen)
{
    const TwoMeters meters = Make(3);
    using Owed = std::vector<std::pair<qint64, qint64>>;
    EXPECT_EQ(db->MarkMeterNumberOwed(meters.gone, 7), QString());
    EXPECT_EQ(db->MarkMeterNumberOwed(meters.kept, 8), QString());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Variables WHERE name LIKE 'owedmeternumber.%' AND "
                                   "value LIKE '7 %'")),
              1);
    db->SQLExecute(QStringLiteral("UPDATE Meter SET Number = 9 WHERE Id = ?"), {meters.kept});
    ASSERT_FALSE(db->Error());
    EXPECT_EQ(db->OwedMeterNumbers(), (Owed{{meters.gone, 7}}));

    db->SQLExecute(QStringLiteral("UPDATE Variables SET value = '8' WHERE name = ?"),
                   {QStringLiteral("owedmeternumber.%1").arg(meters.kept)});
    ASSERT_FALSE(db->Error());
    EXPECT_EQ(db->OwedMeterNumbers(), (Owed{{meters.gone, 7}, {meters.kept, 8}}));
}

// A number sent to the meter before its answer: noted with the row's number of then and not owed
// (no start moves the record for it) until the answer makes it owed; a refusal clears it, but not
// once the answer has made it owed. One whose row holds another number by then is dropped.
TEST_F(MeterRowTest, ANumberSentBeforeTheAnswerIsNotOwedUntilTheAnswerMakesItSo)
{
    const TwoMeters meters = Make(3);
    using Owed = std::vector<std::pair<qint64, qint64>>;
    using Unanswered = std::vector<LumoDatabase::NotedNumber>;
    EXPECT_EQ(db->MarkMeterNumberUnanswered(meters.gone, 7), QString());
    EXPECT_EQ(db->MarkMeterNumberUnanswered(meters.kept, 8), QString());
    EXPECT_EQ(db->OwedMeterNumbers(), Owed());
    EXPECT_EQ(db->UnansweredMeterNumbers(), (Unanswered{{meters.gone, 7, 1}, {meters.kept, 8, 2}}));

    // The answer of one, a refusal of the other.
    EXPECT_EQ(db->MarkMeterNumberOwed(meters.gone, 7), QString());
    EXPECT_EQ(db->ForgetUnansweredMeterNumber(meters.kept, 8), QString());
    EXPECT_EQ(db->ForgetUnansweredMeterNumber(meters.gone, 7), QString()); // owed by now: stays
    EXPECT_EQ(db->OwedMeterNumbers(), (Owed{{meters.gone, 7}}));
    EXPECT_EQ(db->UnansweredMeterNumbers(), Unanswered());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Variables WHERE name LIKE 'owedmeternumber.%'")), 1);

    // A row renumbered since the note (by an older release) is no longer asked about.
    EXPECT_EQ(db->MarkMeterNumberUnanswered(meters.kept, 8), QString());
    db->SQLExecute(QStringLiteral("UPDATE Meter SET Number = 9 WHERE Id = ?"), {meters.kept});
    ASSERT_FALSE(db->Error());
    EXPECT_EQ(db->UnansweredMeterNumbers(), Unanswered());
    EXPECT_EQ(db->OwedMeterNumbers(), (Owed{{meters.gone, 7}}));
    EXPECT_FALSE(db->InTransaction());
}

// The forget of a write whose frame never reached the meter takes only the note of its own number:
// the note of a later write to the same row (44, after 4) survives a late forget of 4, and is
// cleared by its own.
TEST_F(MeterRowTest, ALateForgetOfAnEarlierNumberLeavesTheRowsNoteOfALaterOne)
{
    const TwoMeters meters = Make(3);
    using Unanswered = std::vector<LumoDatabase::NotedNumber>;
    EXPECT_EQ(db->MarkMeterNumberUnanswered(meters.kept, 4), QString());
    EXPECT_EQ(db->MarkMeterNumberUnanswered(meters.kept, 44), QString());
    EXPECT_EQ(db->ForgetUnansweredMeterNumber(meters.kept, 4), QString());
    EXPECT_EQ(db->UnansweredMeterNumbers(), (Unanswered{{meters.kept, 44, 2}}));
    EXPECT_EQ(db->ForgetUnansweredMeterNumber(meters.kept, 44), QString());
    EXPECT_EQ(db->UnansweredMeterNumbers(), Unanswered());
}

// A writer of its own that cannot open the file (here moved away under the open database) keeps
// no connection and tells the system's reason; nothing changes.
TEST_F(MeterRowTest, AFileThatCannotBeOpenedAgainIsToldWithTheSystemsReason)
{
    const TwoMeters meters = Make(10);
    db->SQLExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QString moved = DatabasePath() + QStringLiteral(".moved");
    ASSERT_TRUE(QFile::rename(DatabasePath(), moved));
    const LumoDatabase::RowUpdate update = db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), 7}});
    EXPECT_FALSE(update.committed);
    EXPECT_EQ(update.failure, QStringLiteral("No such file or directory"));
    EXPECT_EQ(db->MarkMeterDeleted(meters.gone), QStringLiteral("No such file or directory"));
    QString failure;
    EXPECT_FALSE(db->DeleteMeterData(meters.gone, lumo::core::WorkStop::Never(), &failure));
    EXPECT_EQ(failure, QStringLiteral("No such file or directory"));
    ASSERT_TRUE(QFile::rename(moved, DatabasePath()));
    EXPECT_EQ(Number(meters.gone), 1);
    EXPECT_EQ(Readings(meters.gone), 10);
}

TEST_F(MeterRowTest, ARenumberingOnAFullDiskIsToldAndKeepsTheOldNumber)
{
    const QString folder = QDir::homePath() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(folder));
    lumo::test::SmallDisk disk(folder, 4);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    db->Close();
    ASSERT_TRUE(db->Initialize(folder + QStringLiteral("/Vantrel Metering Database.db")));
    const TwoMeters meters = Make(4000);
    db->SQLExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_GT(disk.Fill(), 0);
    const LumoDatabase::RowUpdate update = db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), 7}});
    EXPECT_FALSE(update.committed);
    // The system's reason, not the engine's "database or disk is full", nor what a rollback of a
    // transaction the engine had ended already would say.
    EXPECT_EQ(update.failure, QStringLiteral("No space left on device"));
    EXPECT_EQ(Number(meters.gone), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 1")), 4000);
    // With room again, the same renumbering goes through whole.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    const LumoDatabase::RowUpdate again = db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), 7}});
    EXPECT_TRUE(again.committed) << again.failure.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 7")), 4000);
    db->Close();
}

namespace {
qint64 LogBytes(const QString& database)
{
    return QFileInfo(database + QStringLiteral("-wal")).size();
}
} // namespace

// A renumbering rewrites every reading of the meter in one transaction, and the journal grows as
// large; it is given back to the disk beside the write lane once the renumbering has committed,
// without a restart, and when a reader held it back meanwhile, by the next commits that start it
// again. The readings saved meanwhile are all kept.
TEST_F(MeterRowTest, TheJournalThatARenumberingGrewIsGivenBackToTheDisk)
{
    constexpr qint64 kBound = 64 * 1024 * 1024;
    const TwoMeters meters = Make(0);
    db->SQLExecute(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
            "INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, KilowattHour) "
            "SELECT ?, 1, 4, datetime('2024-01-01', '+' || i || ' minutes') || ' +00:00', "
            "datetime('2024-01-01', '+' || i || ' minutes') || ' +00:00', i FROM n"),
        {meters.gone});
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    db->SQLExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    for (const bool readerHolds : {false, true}) {
        SCOPED_TRACE(readerHolds ? "a reader holds the journal at the end" : "no reader");
        // Another program's reader, in a read transaction from before the renumbering's commit.
        sqlite3* reader = nullptr;
        if (readerHolds) {
            ASSERT_EQ(sqlite3_open(QFile::encodeName(DatabasePath()).constData(), &reader), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM Meter;", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        const qint64 number = readerHolds ? 8 : 7;
        const LumoDatabase::RowUpdate update =
            db->UpdateMeterRow(meters.gone, {{QStringLiteral("Number"), number}});
        ASSERT_TRUE(update.committed) << update.failure.toStdString();
        // The give-back, beside the write lane, has ended (or given up on the reader).
        StorageWorkers::WaitForIdle();
        if (!reader) {
            EXPECT_LE(LogBytes(DatabasePath()), kBound);
        } else {
            EXPECT_GT(LogBytes(DatabasePath()), kBound) << "the work did not grow the journal past the bound";
            sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(reader);
        }
        // Readings of the other meter saved after: the first commits write the journal back into
        // the file and start it again.
        for (int i = 0; i < 20; ++i)
            AddReading({.meterId = meters.kept, .meterNumber = 2, .date = "2024-02-01 00:00:00 +00:00"});
        EXPECT_LE(LogBytes(DatabasePath()), kBound);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = ?"), {number}),
                  150000);
        EXPECT_EQ(Readings(meters.kept), readerHolds ? 3 + 20 + 20 : 3 + 20);
    }
}
