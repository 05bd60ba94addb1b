/*
 * Turns stored cumulative meter readings into per-reading differences, and tells whether a given
 * meter still has differences waiting. Each pass lists the meters with pending rows, finds for
 * each one the reading to count from, and walks the pending rows in time order, carrying the last
 * values from row to row. One batching loop serves both passes: it owns the transactions, the
 * timing and the pauses, and calls back for each row's update. The row's own flag is set by the
 * same UPDATE that stores its differences, so a run that ends early leaves the rest to be found by
 * a later one.
 */
#include "storage/LumoDatabaseDeltaProcessingThread.h"

#include "core/util/Clock.h"
#include "storage/CounterCell.h"
#include "storage/RowBatchCursor.h"
#include "storage/StorageHooks.h"

#include <QLocale>

#include <numeric>

namespace lumo::storage {

LumoDatabaseDeltaProcessingThread::LumoDatabaseDeltaProcessingThread(LumoDatabase* source, QObject* parent)
    : QThread(parent), Source(source)
{
}

LumoDatabaseDeltaProcessingThread::~LumoDatabaseDeltaProcessingThread()
{
    // The stop must come before the wait: without it the wait would last until both passes had
    // gone through all their rows. The thread uses this object's members, so it has to end before
    // they are destroyed.
    Stop();
    wait();
}

void LumoDatabaseDeltaProcessingThread::run()
{
    // An exception that left run() would end the whole program, so a failure reported this way
    // ends only the processing, with a log entry.
    try {
        RunPasses();
    } catch (const core::RuntimeException& exception) {
        StorageHooks::SystemLogError(QStringLiteral("Delta processing failed: ") + exception.Message());
    }
}

void LumoDatabaseDeltaProcessingThread::RunPasses()
{
    // Looked up here and not in the constructor, so that the lookup happens on the thread that
    // does the work.
    if (!Source)
        Source = LumoDatabase::GetInstance(true);
    if (Source->NeedsDiffCalculation())
        RunDiffCalculation();
    // The energy pass's result is not looked at: after a failure there the pulse pass still runs,
    // and only a stop prevents it.
    if (!mStop && Source->NeedsPulseDiffCalculation())
        RunPulseDiffCalculation();
}

void LumoDatabaseDeltaProcessingThread::Pause(qint64 milliseconds)
{
    // A factor of 0 turns the pauses off. For example, 40 ms at a factor of 0.5 sleeps 20 ms. The
    // check below also keeps a negative value from becoming a huge unsigned sleep.
    const qint64 scaled = qint64(double(milliseconds) * mPauseFactor);
    if (scaled > 0)
        QThread::msleep(static_cast<unsigned long>(scaled));
}

bool LumoDatabaseDeltaProcessingThread::RunDiffCalculation()
{
    RecordSetPtr meters = Source->SQLSelect(PendingMetersSQL(QStringLiteral("diffscalculated")));
    if (!meters || Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to start processing deltas:") + Source->ErrorMessage());
        return false;
    }
    // With nothing pending the database-wide flag is cleared, so the next run skips even this
    // query.
    if (meters->RecordCount() == 0) {
        Source->SetNeedsDiffCalculation(false);
        return true;
    }
    // The differences and the row's flag change in one statement, so no row can be marked as
    // calculated without its values. The order of the placeholders is the order of the list that
    // ProcessDeltasForMeter passes.
    Statement = Source->Prepare(QStringLiteral(
        "UPDATE \"meterdata\" SET \"diffkilowatthour\" = ?, \"diffforwardkilowatthour\" = ?, "
        "\"diffreversekilowatthour\" = ?, \"diffnetkilowatthour\" = ?, \"diffscalculated\" = 1 WHERE \"id\" = ?;"));
    if (Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to prepare update statement: ") + Source->ErrorMessage());
        return false;
    }
    Statement->BindType({LumoDatabase::BindDouble, LumoDatabase::BindDouble, LumoDatabase::BindDouble,
                         LumoDatabase::BindDouble, LumoDatabase::BindInteger});
    for (meters->MoveFirst(); !meters->AtEOF(); meters->MoveNext()) {
        // Fields are counted from 1, so this is the meter's Id. The stop is checked here as well
        // because a meter whose rows fit in one batch returns true even when a stop came
        // meanwhile.
        if (mStop || !ProcessDeltasForMeter(meters->FieldAt(1).toLongLong())) {
            StorageHooks::DebugLog(QStringLiteral("Delta processing stopped."));
            return false;
        }
    }
    StorageHooks::DebugLog(QStringLiteral("Delta processing completed."));
    // Reached only when every listed meter succeeded. The early returns above leave the flag set,
    // so a later run takes up the remaining rows.
    Source->SetNeedsDiffCalculation(false);
    return true;
}

bool LumoDatabaseDeltaProcessingThread::RunPulseDiffCalculation()
{
    RecordSetPtr meters = Source->SQLSelect(PendingMetersSQL(QStringLiteral("pulsediffscalculated")));
    if (!meters || Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to start processing pulse deltas:") + Source->ErrorMessage());
        return false;
    }
    if (meters->RecordCount() == 0) {
        Source->SetNeedsPulseDiffCalculation(false);
        return true;
    }
    PulseStatement = Source->Prepare(QStringLiteral(
        "UPDATE \"meterdata\" SET \"diffpulse1count\" = ?, \"diffpulse2count\" = ?, \"diffpulse3count\" = ?, "
        "\"diffpulse4count\" = ?, \"pulsediffscalculated\" = 1 WHERE \"id\" = ?;"));
    if (Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to prepare pulse update statement: ") + Source->ErrorMessage());
        return false;
    }
    // All five are integers here, as pulse counters are whole numbers, unlike the energy values.
    PulseStatement->BindType({LumoDatabase::BindInteger, LumoDatabase::BindInteger, LumoDatabase::BindInteger,
                              LumoDatabase::BindInteger, LumoDatabase::BindInteger});
    for (meters->MoveFirst(); !meters->AtEOF(); meters->MoveNext()) {
        if (mStop || !ProcessPulseDeltasForMeter(meters->FieldAt(1).toLongLong())) {
            StorageHooks::DebugLog(QStringLiteral("Pulse Delta processing stopped."));
            return false;
        }
    }
    StorageHooks::DebugLog(QStringLiteral("Pulse Delta processing completed."));
    Source->SetNeedsPulseDiffCalculation(false);
    return true;
}

namespace {
// A stored pulse counter; a cell that holds none counts as 0.
qint64 CounterValue(const QVariant& cell)
{
    return qint64(CounterCell::Read(cell).value_or(0));
}
}  // namespace

bool LumoDatabaseDeltaProcessingThread::ProcessDeltasForMeter(qint64 meterId)
{
    RecordSetPtr pending = Source->SQLSelect(
        PendingReadingsSQL(QStringLiteral("diffscalculated"),
                           {QStringLiteral("\"kilowatthour\""), QStringLiteral("\"reversekilowatthour\"")}),
        {meterId});
    if (!pending || Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to locate records for update: ") + Source->ErrorMessage());
        return false;
    }
    if (pending->RecordCount() == 0)
        return true;  // its readings went meanwhile
    pending->MoveFirst();
    // The values to count from are those of the latest reading strictly before the first pending
    // one. Among readings of the same instant the highest row id wins, which matches the order in
    // which pending rows are walked.
    RecordSetPtr baseline = Source->SQLSelect(
        QStringLiteral("SELECT \"kilowatthour\", \"reversekilowatthour\" FROM \"meterdata\" WHERE \"meterid\" = ? AND "
                       "\"dateinstant\" < ? ORDER BY \"dateinstant\" DESC, \"id\" DESC LIMIT 1;"),
        {meterId, pending->Field(QStringLiteral("dateinstant"))});
    if (!baseline || Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to last updated record: ") + Source->ErrorMessage());
        return false;
    }
    // A meter's first reading has no earlier one to differ from: its differences are 0, so a
    // chart of differences never shows the meter's whole history as one interval.
    double total = pending->DoubleValue(QStringLiteral("kilowatthour"));
    double reverse = pending->DoubleValue(QStringLiteral("reversekilowatthour"));
    if (baseline->RecordCount() == 1) {
        total = baseline->DoubleValue(QStringLiteral("kilowatthour"));
        reverse = baseline->DoubleValue(QStringLiteral("reversekilowatthour"));
    }
    double forward = total - reverse;
    // Net is forward minus reverse, and forward is already total minus reverse, hence the factor
    // 2. With a total of 100 and a reverse of 10, forward is 90 and net is 80.
    double net = total - 2 * reverse;

    // The callback reads its values through `pending` at the row where UpdateInBatches has put the
    // cursor, so both must work on the same record set.
    return UpdateInBatches(*pending, [&](qint64 id) {
        const double rowTotal = pending->DoubleValue(QStringLiteral("kilowatthour"));
        const double rowReverse = pending->DoubleValue(QStringLiteral("reversekilowatthour"));
        const double rowForward = rowTotal - rowReverse;
        const double rowNet = rowTotal - 2 * rowReverse;
        // Continuing from 100 and 10, a row with a total of 112 and a reverse of 13 has forward 99
        // and net 86, and stores 12, 9, 3 and 6.
        Statement->SQLExecute({rowTotal - total, rowForward - forward, rowReverse - reverse, rowNet - net, id});
        // The row becomes the base of the next one. These variables live outside the callback, so
        // the chain goes on across batch boundaries.
        total = rowTotal;
        reverse = rowReverse;
        forward = rowForward;
        net = rowNet;
    });
}

bool LumoDatabaseDeltaProcessingThread::ProcessPulseDeltasForMeter(qint64 meterId)
{
    const bool zTower = StorageHooks::IsZTowerMeter(meterId);
    // Exactly four columns either way, since the loops below read four values. They are stored by
    // position: for a meter of the first kind, diffpulse2count receives the difference of
    // Pulse1Ratio and diffpulse3count that of Pulse2Count.
    const QStringList columns =
        zTower ? QStringList{QStringLiteral("Pulse1Count"), QStringLiteral("Pulse1Ratio"), QStringLiteral("Pulse2Count"),
                             QStringLiteral("Pulse2Ratio")}
               : QStringList{QStringLiteral("Pulse1Count"), QStringLiteral("Pulse2Count"), QStringLiteral("Pulse3Count"),
                             QStringLiteral("Pulse4Count")};
    QStringList quoted;
    for (const QString& column : columns)
        quoted << LumoDatabase::QuoteIdentifier(column);
    RecordSetPtr pending = Source->SQLSelect(PendingReadingsSQL(QStringLiteral("pulsediffscalculated"), quoted),
                                             {meterId});
    if (!pending || Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to locate records for update: ") + Source->ErrorMessage());
        return false;
    }
    if (pending->RecordCount() == 0)
        return true;
    pending->MoveFirst();
    RecordSetPtr baseline = Source->SQLSelect(QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) +
                                                  QStringLiteral(" FROM \"meterdata\" WHERE \"meterid\" = ? AND "
                                                                 "\"dateinstant\" < ? ORDER BY \"dateinstant\" DESC, "
                                                                 "\"id\" DESC LIMIT 1;"),
                                              {meterId, pending->Field(QStringLiteral("dateinstant"))});
    if (!baseline || Source->Error()) {
        StorageHooks::DebugLog(QStringLiteral("Unable to last updated record: ") + Source->ErrorMessage());
        return false;
    }
    // As for energy, a meter's first reading differs by 0 from itself.
    qint64 previous[4];
    // The baseline query selects only the four columns, fields 1 to 4. The pending query puts the
    // id and the instant before them, so there they are fields 3 to 6.
    for (int i = 0; i < 4; ++i)
        previous[i] = baseline->RecordCount() == 1 ? CounterValue(baseline->FieldAt(i + 1))
                                                   : CounterValue(pending->FieldAt(i + 3));

    return UpdateInBatches(*pending, [&](qint64 id) {
        qint64 values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = CounterValue(pending->FieldAt(i + 3));
        PulseStatement->SQLExecute({values[0] - previous[0], values[1] - previous[1], values[2] - previous[2],
                                    values[3] - previous[3], id});
        for (int i = 0; i < 4; ++i)
            previous[i] = values[i];
    });
}

// A column name cannot be a bound parameter, so the flag is put into the text and has to be a
// plain column name.
QString LumoDatabaseDeltaProcessingThread::PendingMetersSQL(const QString& flag)
{
    // The readings of a meter marked for removal (its row's number made negative) go with it:
    // nothing is written to them meanwhile.
    return QStringLiteral(
               "SELECT DISTINCT \"meterid\" FROM \"meterdata\" WHERE \"%1\" = 0 AND \"meterid\" NOT IN "
               "(SELECT \"id\" FROM \"meter\" WHERE \"number\" < 0);")
        .arg(flag);
}

// The columns are inserted as given, so callers quote them first. Their fields start at 3, which
// ProcessPulseDeltasForMeter relies on.
QString LumoDatabaseDeltaProcessingThread::PendingReadingsSQL(const QString& flag, const QStringList& columns)
{
    // The order is the one of the flag's index of waiting readings (meter, instant, row id).
    return QStringLiteral("SELECT \"id\", \"dateinstant\", %1 FROM \"meterdata\" WHERE \"meterid\" = ? AND \"%2\" = 0 "
                          "ORDER BY \"dateinstant\" ASC, \"id\" ASC;")
        .arg(columns.join(QStringLiteral(", ")), flag);
}

// Starts at the cursor's current row, so the caller moves to the first row beforehand. Batches do
// not span meters: each call ends with its own commit and pause, however few rows it had.
bool LumoDatabaseDeltaProcessingThread::UpdateInBatches(RecordSet& pending,
                                                        const std::function<void(qint64 id)>& updateRow)
{
    BeginBatch();
    // Held by pointer so that one scope can be ended and another begun within the loop.
    auto transaction = std::make_unique<TransactionScope>(*Source);
    int n = 0;
    for (; !pending.AtEOF(); pending.MoveNext()) {
        updateRow(pending.IntegerValue(QStringLiteral("id")));
        if (Source->Error()) {
            StorageHooks::DebugLog(QStringLiteral("Unable to issue updated on row: ") + Source->ErrorMessage());
            // Only the current batch is undone. Batches committed earlier keep their differences
            // and flags.
            transaction->Rollback();
            return false;
        }
        // `n` counts the rows of this batch before the current one, so 999 means that this is the
        // thousandth.
        if (n == 999) {
            transaction->Commit();
            // The scope ends before the pause, so the thread does not sleep inside a transaction.
            transaction.reset();
            Pause(CompleteBatch());
            // Checked just after a commit, so a stop discards no work; the rows not reached stay
            // pending.
            if (mStop)
                return false;
            BeginBatch();
            transaction = std::make_unique<TransactionScope>(*Source);
            n = 0;
        } else {
            ++n;
        }
    }
    transaction->Commit();
    transaction.reset();
    Pause(CompleteBatch());
    return true;
}

void LumoDatabaseDeltaProcessingThread::BeginBatch()
{
    // A monotonic clock, so setting the system time cannot distort a batch's duration.
    BatchStartTime = double(core::Clock::System().MonotonicMicroseconds());
}

// Records the batch begun by the last BeginBatch() and answers the pause to make, in milliseconds
// before Pause() scales it.
qint64 LumoDatabaseDeltaProcessingThread::CompleteBatch()
{
    const double last = double(core::Clock::System().MonotonicMicroseconds()) - BatchStartTime;
    BatchTimes.push_back(last);
    // Only the last 20 batches count, so the pause follows the current load and one slow batch
    // loses its influence.
    if (BatchTimes.size() > 20)
        BatchTimes.pop_front();
    ++mBatchesCompleted;
    const double average = CurrentAverage();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    StorageHooks::Trace(QStringLiteral("Comm.NimboRd"), QStringLiteral("LumoDatabaseDeltaProcessingThread.CompleteBatch"),
                        QStringLiteral("Batches per second is now %1, average batch time is %2 ms, last batch time "
                                       "was %3 ms.")
                            .arg(average > 0 ? QString::number(1'000'000.0 / average, 'f', 2) : QStringLiteral("0.00"),
                                 locale.toString(qint64(average / 1000)), locale.toString(qint64(last / 1000))));
    if (average <= 0)
        return 0;
    // This is the average turned from microseconds into milliseconds by way of the rate: 250,000
    // gives 4 batches per second, and so 250 ms. An average under one millisecond is cut to 0,
    // which means no pause.
    return qint64(1000.0 / (1'000'000.0 / average));
}

double LumoDatabaseDeltaProcessingThread::CurrentAverage() const
{
    return BatchTimes.empty() ? 0 : BatchTimesTotal() / double(BatchTimes.size());
}

double LumoDatabaseDeltaProcessingThread::BatchTimesTotal() const
{
    // The start value is 0.0 because its type is the type of the sum; an integer 0 would cut off
    // the fraction at each addition.
    return std::accumulate(BatchTimes.begin(), BatchTimes.end(), 0.0);
}

}  // namespace lumo::storage

namespace lumo::storage {

// Answers one row, 1 or 0. Both conditions share the parameter ?1, so the Id is bound once. A
// meter without readings has none waiting and counts as ready.
QString LumoDatabase::DeltasReadyForMeterSQL()
{
    // Each flag = 0 names the condition of that flag's index of waiting readings, so the meter's
    // Id seeks it: the readings still waiting are few, the meter's readings may be millions.
    return QStringLiteral(
        "SELECT NOT EXISTS (SELECT 1 FROM MeterData WHERE DiffsCalculated = 0 AND MeterID = ?1) "
        "AND NOT EXISTS (SELECT 1 FROM MeterData WHERE PulseDiffsCalculated = 0 AND MeterID = ?1)");
}

std::optional<bool> LumoDatabase::DeltasReadyForMeter(const QString& databaseFile, qint64 meterId,
                                                      QString* error)
{
    const std::optional<qint64> ready =
        RowBatchCursor::SingleValue(databaseFile, DeltasReadyForMeterSQL(), {meterId}, error);
    // No answer is kept apart from "not ready": the caller gets an empty optional when the value
    // could not be read, and false only when rows are still waiting.
    if (!ready)
        return std::nullopt;
    return *ready != 0;
}

}  // namespace lumo::storage
