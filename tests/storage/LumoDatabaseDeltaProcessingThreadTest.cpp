/*
 * Checks how the differences between a meter's successive readings are filled in after the
 * readings were saved without them. A test saves readings with the flags DiffsCalculated and
 * PulseDiffsCalculated at 0, runs the processing over them, then compares the stored differences
 * and flags. The processing is either started as a thread and waited for, or run on the test's own
 * thread through RunPasses. Readiness is asked by database path instead of through the fixture's
 * db, so it sees what has been committed to the file. Further tests look at the query plans behind
 * both and at the timing of batches.
 */
#include "StorageFixture.h"

#include "storage/LumoDatabaseDeltaProcessingThread.h"
#include "storage/StorageHooks.h"

#include "support/TestEnvironment.h"

using namespace lumo::storage;

namespace {
class DeltaProcessingTest : public lumo::test::StorageFixture {
protected:
    // Overwrites the two minute digits at offset 14, so At(5) gives "2024-03-01 00:05:00 +00:00".
    // The minute must lie in 0 to 59: from 100 on, the text would grow by a digit and no longer
    // sort by time.
    QString At(int minute) { return QStringLiteral("2024-03-01 00:00:00 +00:00").replace(14, 2, QString::number(minute).rightJustified(2, '0')); }
    // The check as the comparison chart makes it: on a connection of its own to the file.
    bool Ready(qint64 meterId)
    {
        QString error;
        const std::optional<bool> ready = LumoDatabase::DeltasReadyForMeter(DatabasePath(), meterId, &error);
        // An empty answer means that the check itself failed. It fails the test with the error's
        // text, and the false returned below then only lets the test go on.
        EXPECT_TRUE(ready.has_value()) << error.toStdString();
        return ready.value_or(false);
    }
};
}  // namespace

TEST_F(DeltaProcessingTest, FillsPendingDifferencesFromTheLatestEarlierReading)
{
    const qint64 meter = AddMeter(1);
    const qint64 tower = AddMeter(2);
    // The lambda keeps its own copy of the Id, so the hook does not depend on this test's local
    // variable. Only this one meter counts as a zTower here.
    StorageHooks::SetZTowerTest([tower](qint64 id) { return id == tower; });
    // A computed reading before the pending ones is the baseline.
    AddReading({.meterId = meter, .meterNumber = 1, .date = At(0), .kilowattHour = 10, .reverseKilowattHour = 1,
                .pulses = {5, 0, 0, 0}});
    // Waits for both kinds of difference. Its baseline is the computed reading at minute 0, and it
    // becomes the baseline of the next reading in turn, so the pending rows have to be worked
    // through in date order.
    const qint64 second = AddReading({.meterId = meter, .meterNumber = 1, .date = At(1), .kilowattHour = 12,
                                      .reverseKilowattHour = 1.5, .pulses = {7, 1, 0, 2}, .diffsCalculated = 0,
                                      .pulseDiffsCalculated = 0});
    const qint64 reset = AddReading({.meterId = meter, .meterNumber = 1, .date = At(2), .kilowattHour = 3,
                                     .reverseKilowattHour = 0, .pulses = {1, 1, 0, 2}, .diffsCalculated = 0,
                                     .pulseDiffsCalculated = 0});
    // The zTower device keeps its counts in Pulse1Count, Pulse1Ratio, Pulse2Count, Pulse2Ratio.
    const qint64 towerFirst = AddReading({.meterId = tower, .meterNumber = 2, .date = At(5), .pulses = {4, 6, 0, 0},
                                          .ratios = {5, 7}, .diffsCalculated = 0, .pulseDiffsCalculated = 0});
    // The large totals make a mistake plain: a first reading compared with zero would show 5000
    // kWh and 900 pulses as differences.
    const qint64 newcomer = AddMeter(4);
    const qint64 newcomerFirst = AddReading({.meterId = newcomer, .meterNumber = 4, .date = At(7), .kilowattHour = 5000,
                                             .reverseKilowattHour = 20, .pulses = {900, 0, 0, 0},
                                             .diffsCalculated = 0, .pulseDiffsCalculated = 0});
    const qint64 newcomerSecond = AddReading({.meterId = newcomer, .meterNumber = 4, .date = At(8),
                                              .kilowattHour = 5002.5, .reverseKilowattHour = 20,
                                              .pulses = {903, 0, 0, 0}, .diffsCalculated = 0,
                                              .pulseDiffsCalculated = 0});

    LumoDatabaseDeltaProcessingThread thread(db);
    thread.SetPauseFactor(0);
    thread.start();
    // The rows below are read once the thread has ended by itself. Nothing asks it to stop, so the
    // wait also shows that a run ends when no reading is left to do.
    ASSERT_TRUE(thread.wait(lumo::test::kHangGuardMs));

    auto row = [&](qint64 id) { return db->SQLSelect(QStringLiteral("SELECT * FROM MeterData WHERE Id = ?"), {id}); };
    auto r = row(second);
    // 12 - 10 = 2 in total, of which 1.5 - 1 = 0.5 is reverse. Forward is the rest, 2 - 0.5 = 1.5,
    // and net is forward less reverse, 1.5 - 0.5 = 1.
    EXPECT_DOUBLE_EQ(r->DoubleValue("DiffKilowattHour"), 2.0);
    EXPECT_DOUBLE_EQ(r->DoubleValue("DiffReverseKilowattHour"), 0.5);
    EXPECT_DOUBLE_EQ(r->DoubleValue("DiffForwardKilowattHour"), 1.5);
    EXPECT_DOUBLE_EQ(r->DoubleValue("DiffNetKilowattHour"), 1.0);
    EXPECT_EQ(r->IntegerValue("DiffPulse1Count"), 2);
    EXPECT_EQ(r->IntegerValue("DiffPulse4Count"), 2);
    EXPECT_EQ(r->IntegerValue("DiffsCalculated"), 1);
    EXPECT_EQ(r->IntegerValue("PulseDiffsCalculated"), 1);
    r = row(reset);
    // 3 - 12 = -9, and for the pulses below 1 - 7 = -6: the baseline is the reading at minute 1,
    // itself pending when the run began, not the computed one at minute 0.
    EXPECT_DOUBLE_EQ(r->DoubleValue("DiffKilowattHour"), -9.0) << "a counter going back gives a negative difference";
    EXPECT_EQ(r->IntegerValue("DiffPulse1Count"), -6);
    // A meter's very first reading differs from nothing: all its differences are 0, never its totals.
    r = row(towerFirst);
    for (const char* column : {"DiffPulse1Count", "DiffPulse2Count", "DiffPulse3Count", "DiffPulse4Count"})
        EXPECT_EQ(r->IntegerValue(column), 0) << column;
    r = row(newcomerFirst);
    EXPECT_DOUBLE_EQ(r->DoubleValue("DiffKilowattHour"), 0.0);
    EXPECT_DOUBLE_EQ(r->DoubleValue("DiffNetKilowattHour"), 0.0);
    EXPECT_EQ(r->IntegerValue("DiffPulse1Count"), 0);
    EXPECT_DOUBLE_EQ(row(newcomerSecond)->DoubleValue("DiffKilowattHour"), 2.5);
    EXPECT_EQ(row(newcomerSecond)->IntegerValue("DiffPulse1Count"), 3);

    EXPECT_EQ(db->PropertyValue(QStringLiteral("needsdiffcalculation")), QStringLiteral("False"));
    EXPECT_EQ(db->PropertyValue(QStringLiteral("needspulsediffcalculation")), QStringLiteral("False"));
    EXPECT_TRUE(Ready(meter));
    // A meter without readings has nothing waiting, so it is ready at once.
    EXPECT_TRUE(Ready(AddMeter(3)));
}

TEST_F(DeltaProcessingTest, CommitsEveryThousandRowsAndResumesAfterAnInterruption)
{
    // One reading more than a batch holds. They lie a minute and 1 kWh apart, so each difference
    // but the first must come out as 1.
    const qint64 meter = AddMeter(1);
    db->BeginTransaction();
    for (int i = 0; i < 1001; ++i)
        AddReading({.meterId = meter, .meterNumber = 1,
                    .date = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * i).toString(
                                "yyyy-MM-dd HH:mm:ss +00:00"),
                    .kilowattHour = double(i), .diffsCalculated = 0});
    db->Commit();
    EXPECT_FALSE(Ready(meter));

    LumoDatabaseDeltaProcessingThread thread(db);
    thread.SetPauseFactor(0);
    // Called directly, the passes run on this thread and are over when the call returns; no wait
    // is needed before the checks.
    thread.RunPasses();
    EXPECT_EQ(thread.BatchesCompleted(), 2) << "1000 rows, then one";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE DiffsCalculated = 0")), 0);
    // The reading of 1000 kWh falls into the second batch while its baseline, 999, was written by
    // the first. A baseline lost between batches would make this count 2.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE DiffKilowattHour <> 1")), 1)
        << "only the first reading, without an earlier one, differs by 0";
    EXPECT_TRUE(Ready(meter));

    // Rows made pending again (an interrupted run) continue from the latest computed row.
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET DiffsCalculated = 0, DiffKilowattHour = 0 WHERE KilowattHour >= 500"));
    // The run before ended with nothing pending, so the need is recorded again to match the 501
    // rows (500 to 1000 kWh) just reset.
    db->SetNeedsDiffCalculation(true);
    LumoDatabaseDeltaProcessingThread again(db);
    again.SetPauseFactor(0);
    again.RunPasses();
    // The reading of 500 kWh must take the computed one of 499 as its baseline. Had the new run
    // treated it as a first reading, its difference would be 0 and the count 2. The UPDATE also
    // cleared the old differences, so they cannot pass for new ones.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE DiffKilowattHour <> 1")), 1);
}

// The readings of a meter marked for removal (its row's number made negative, as a removal that has
// not ended leaves it) wait for their removal, not for their differences: none of them is written
// (on a full disk such writes told that the program must shut down), and the others' are.
TEST_F(DeltaProcessingTest, TheReadingsOfAMeterMarkedForRemovalAreLeftToTheirRemoval)
{
    const qint64 kept = AddMeter(1);
    const qint64 removed = AddMeter(2);
    for (const auto& [meter, number] : {std::pair{kept, 1}, std::pair{removed, 2}})
        for (int minute = 0; minute < 2; ++minute)
            AddReading({.meterId = meter,
                        .meterNumber = number,
                        .date = At(minute),
                        .kilowattHour = double(minute),
                        .pulses = {double(minute), 0, 0, 0},
                        .diffsCalculated = 0,
                        .pulseDiffsCalculated = 0});
    // Only the meter's own row carries the mark; its readings keep their MeterNumber of 2. The
    // processing therefore has to consult the Meter table to leave them out.
    db->SQLExecute(QStringLiteral("UPDATE Meter SET Number = -Id WHERE Id = ?"), {removed});
    LumoDatabaseDeltaProcessingThread thread(db);
    thread.SetPauseFactor(0);
    thread.RunPasses();
    // Counts rows, not flags: a reading that waits for both energy and pulses counts once, so two
    // untouched readings give 2.
    const auto waiting = [this](qint64 meter) {
        return Count(
            QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterID = %1 AND (DiffsCalculated = 0 OR "
                           "PulseDiffsCalculated = 0)")
                .arg(meter));
    };
    EXPECT_EQ(waiting(kept), 0);
    EXPECT_EQ(waiting(removed), 2) << "written to though they go";
    // The two readings left waiting must not keep the need for calculation set, or each later run
    // would find work it may not do.
    EXPECT_EQ(db->PropertyValue(QStringLiteral("needsdiffcalculation")), QStringLiteral("False"));
}

TEST_F(DeltaProcessingTest, WaitingReadingsAreSoughtThroughTheirIndexesWithAndWithoutStatistics)
{
    // Meters with thousands of readings, hardly any of them waiting: with statistics, an index of
    // the meter looks as good as one of the flag, and a full index of the flag (one value for
    // nearly every reading) worse than a scan.
    for (const qint64 number : {1, 2, 3}) {
        AddReadings(AddMeter(number), number, 4000);
    }
    // The literal 2, like the Ids in the cases and checks below, relies on a new database giving
    // its first three meters the Ids 1, 2 and 3. This is the one waiting reading among 12,001.
    AddReading({.meterId = 2, .meterNumber = 2, .date = "2024-01-01 00:00:00 +00:00", .diffsCalculated = 0,
                .pulseDiffsCalculated = 0});
    const QStringList columns{QStringLiteral("\"kilowatthour\"")};
    struct Case {
        const char* name;
        QString sql;
        QVariantList values;
        // The text expected right after "USING INDEX ". Where it ends in (MeterID=?), the index
        // must be searched by meter; without that, walking the whole index is accepted too.
        const char* index;
    };
    const Case cases[] = {
        {"readiness", LumoDatabase::DeltasReadyForMeterSQL(), {qint64(1)}, "meterdata_diffscalculated_idx (MeterID=?)"},
        {"readiness, pulses", LumoDatabase::DeltasReadyForMeterSQL(), {qint64(1)},
         "meterdata_pulsediffscalculated_idx (MeterID=?)"},
        {"meters waiting", LumoDatabaseDeltaProcessingThread::PendingMetersSQL(QStringLiteral("diffscalculated")), {},
         "meterdata_diffscalculated_idx"},
        {"meters waiting, pulses",
         LumoDatabaseDeltaProcessingThread::PendingMetersSQL(QStringLiteral("pulsediffscalculated")), {},
         "meterdata_pulsediffscalculated_idx"},
        {"a meter's waiting readings",
         LumoDatabaseDeltaProcessingThread::PendingReadingsSQL(QStringLiteral("diffscalculated"), columns),
         {qint64(2)}, "meterdata_diffscalculated_idx (MeterID=?)"},
        {"a meter's waiting readings, pulses",
         LumoDatabaseDeltaProcessingThread::PendingReadingsSQL(QStringLiteral("pulsediffscalculated"), columns),
         {qint64(2)}, "meterdata_pulsediffscalculated_idx (MeterID=?)"},
    };
    // The plain round has to come first: the statistics that ANALYZE stores stay in the database
    // and would steer the plans of any later round.
    for (const bool analysed : {false, true}) {
        if (analysed)
            db->SQLExecute(QStringLiteral("ANALYZE"));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (analysed ? ", analysed" : ""));
            const QString plan = Plan(c.sql, c.values);
            // A scan is only ever one of the waiting readings' index, never of the readings.
            EXPECT_TRUE(plan.contains(QStringLiteral("USING INDEX ") + QLatin1String(c.index), Qt::CaseInsensitive))
                << plan.toStdString();
            // Looks for a bare scan of the table, inside the plan or as its last line; a scan that
            // goes on with "USING INDEX" does not match. A TEMP B-TREE would mean that rows are
            // sorted or made distinct apart from the index.
            EXPECT_FALSE(plan.contains(QStringLiteral("SCAN TABLE meterdata\n"), Qt::CaseInsensitive) ||
                         plan.endsWith(QStringLiteral("SCAN TABLE meterdata"), Qt::CaseInsensitive) ||
                         plan.contains(QStringLiteral("TEMP B-TREE")))
                << plan.toStdString();
        }
    }
    EXPECT_FALSE(Ready(2));
    EXPECT_TRUE(Ready(1));
}

TEST_F(DeltaProcessingTest, BatchTimingAveragesTheLastTwentyBatches)
{
    // Never started: the test drives the bookkeeping itself with empty batches.
    LumoDatabaseDeltaProcessingThread thread(db);
    for (int i = 0; i < 25; ++i) {
        thread.BeginBatch();
        thread.CompleteBatch();
    }
    EXPECT_EQ(thread.BatchesCompleted(), 25);
    EXPECT_GE(thread.BatchTimesTotal(), 0.0);
    // After 25 batches the average still divides by 20, so the total has to drop the oldest five
    // while BatchesCompleted goes on counting.
    EXPECT_NEAR(thread.CurrentAverage() * 20, thread.BatchTimesTotal(), 1e-6);
}

TEST_F(DeltaProcessingTest, ReadinessOfAMeterLooksOnlyAtTheReadingsStillWaiting)
{
    // Each case: the flags of the meter's readings and of another meter's; the answer is the one
    // of a count of the meter's readings still waiting.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> own;    // (DiffsCalculated, PulseDiffsCalculated)
        std::vector<std::pair<int, int>> other;
    };
    const Case cases[] = {
        {"no readings", {}, {{0, 0}}},
        {"every difference done", {{1, 1}, {1, 1}}, {{0, 0}, {0, 1}}},
        {"energy waits", {{1, 1}, {0, 1}}, {}},
        {"pulses wait", {{1, 0}, {1, 1}}, {{1, 1}}},
        {"both wait", {{0, 0}}, {{1, 1}}},
    };
    int number = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 own = AddMeter(++number);
        const qint64 other = AddMeter(++number);
        // Runs on across both meters, so no two readings of a case share a date.
        int minute = 0;
        for (const auto& [energy, pulses] : c.own)
            AddReading({.meterId = own, .meterNumber = number - 1, .date = At(minute++), .diffsCalculated = energy,
                        .pulseDiffsCalculated = pulses});
        for (const auto& [energy, pulses] : c.other)
            AddReading({.meterId = other, .meterNumber = number, .date = At(minute++), .diffsCalculated = energy,
                        .pulseDiffsCalculated = pulses});
        // The slow but plain count serves as the reference. For "energy waits" it finds one
        // reading, so the meter is not ready; for "no readings" it finds none, so it is ready
        // although the other meter waits.
        const qint64 waiting = Count(QStringLiteral("SELECT COUNT(id) FROM MeterData WHERE MeterID = ? AND "
                                                    "(DiffsCalculated = 0 OR PulseDiffsCalculated = 0)"),
                                     {own});
        EXPECT_EQ(Ready(own), waiting == 0);
    }

    // A file that cannot be read is told as itself.
    QString error;
    // This tests the optional itself, not the answer inside it: an answer of "not ready" would
    // hold a value and fail here. A caller can thus tell a failed check from a meter that still
    // waits.
    EXPECT_FALSE(LumoDatabase::DeltasReadyForMeter(DatabasePath() + QStringLiteral(".missing"), 11, &error));
    EXPECT_FALSE(error.isEmpty());
}
