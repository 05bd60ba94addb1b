// Readings saved while another program holds the database's write lock: a real file, the meter
// simulator over TCP, and a second process (the sqlcipher shell) or a second connection holding
// the lock in a BEGIN IMMEDIATE transaction.
#include "meters/ReadingSaveQueue.h"

#include "FakeMeterProtocols.h"
#include "core/notify/NotificationNames.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/Clock.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/RemoteMeter.h"
#include "protocol/ProtocolTestSupport.h"
#include "protocol/SimulatorFixture.h"
#include "readings/MeterData.h"
#include "storage/StorageWorkers.h"
#include "support/HeldStatement.h"
#include "support/QtPrinters.h"
#include "support/SpawnedProgram.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

namespace lumo::meters {
namespace {

namespace Names = core::NotificationNames;
using test::RecordingReceiver;
using Outcome = MeterStore::SaveOutcome;
using Readings = QList<std::shared_ptr<readings::MeterData>>;

// A short busy timeout: a save is told to wait after this long.
constexpr int kBusyTimeoutMs = 300;

// The quit's last try as the quit path runs it: started, and waited for until it tells what stayed
// unsaved.
template <class Start> QList<ReadingSpan> LastTry(Start start)
{
    std::optional<QList<ReadingSpan>> told;
    const core::WorkHandle work = start([&told](const QList<ReadingSpan>& unsaved) { told = unsaved; });
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return told.has_value(); }, 60000)) << "the last try never told";
    return told.value_or(QList<ReadingSpan>{});
}

// Another program that holds the database's write lock: the sqlcipher shell in a transaction.
class ShellHoldingTheLock {
public:
    explicit ShellHoldingTheLock(const QString& file) : mShell(QStringLiteral("sqlcipher"), {file})
    {
        if (!mShell.Write(".timeout 30000\nBEGIN IMMEDIATE;\nSELECT 'held';\n"))
            return;
        mHeld = lumo::test::WaitUntil(
            [&] {
                mOutput += mShell.ReadAvailable();
                return mOutput.contains("held");
            });
    }
    ~ShellHoldingTheLock() { Release(); }
    bool Held() const { return mHeld; }
    void Release()
    {
        if (!mShell.Running())
            return;
        mShell.Write("COMMIT;\n.quit\n");
        mShell.CloseInput();
        mShell.WaitForExit(10000);
    }

private:
    lumo::test::SpawnedProgram mShell;
    QByteArray mOutput;
    bool mHeld = false;
};

// A second connection of this process to the file, with statements of its own; it waits up to
// ten seconds for a lock.
class SecondConnection {
public:
    explicit SecondConnection(const QString& file)
    {
        sqlite3_open(file.toUtf8().constData(), &mDb);
        sqlite3_busy_timeout(mDb, 10000);
    }
    ~SecondConnection() { sqlite3_close(mDb); }
    bool Run(const char* sql)
    {
        char* error = nullptr;
        const bool ok = sqlite3_exec(mDb, sql, nullptr, nullptr, &error) == SQLITE_OK;
        EXPECT_TRUE(ok) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
        return ok;
    }

private:
    sqlite3* mDb = nullptr;
};

const simulator::SimulatedMeter::Config kMeters[] = {{3, 0, 300000000003, 0}};

class HeldWriteLock : public protocol::test::SimulatorFixture {
protected:
    HeldWriteLock() : SimulatorFixture(kMeters) {}
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        Database->SetBusyTimeout(kBusyTimeoutMs);
        MeterStore::Install(Store);
        mMeter = MeterFor(kMeters[0], true);
        Store->Save(*mMeter);
    }
    void TearDown() override
    {
        storage::StorageWorkers::WaitForIdle();
        ReadingSaveQueue::SetBeforeEachTry(nullptr);
        MeterStore::Install(nullptr);
        Database->SetBusyTimeout(5000);
        SimulatorFixture::TearDown();
    }
    // The Ids of the meter's stored readings, in the order they were stored.
    QList<qint64> StoredIds()
    {
        QList<qint64> ids;
        auto rows =
            Database->SQLSelect(QStringLiteral("SELECT Id FROM MeterData WHERE MeterId = ? ORDER BY Id"),
                                {mMeter->PersistentObjectInterface_Id()});
        for (rows->MoveFirst(); rows && !rows->AtEOF(); rows->MoveNext())
            ids << rows->IntegerValue(QStringLiteral("Id"));
        return ids;
    }
    // One reading of the meter, taken at 10:<minute> on 10 March 2026 (UTC+1).
    std::shared_ptr<readings::MeterData> ReadingAt(int minute)
    {
        auto reading = std::make_shared<readings::MeterData>(mMeter->PersistentObjectInterface_Id());
        reading->MeterNumber = mMeter->Number();
        reading->MeterDate = QDateTime(QDate(2026, 3, 10), QTime(10, minute), Qt::OffsetFromUTC, 3600);
        reading->ComputerDate = reading->MeterDate;
        return reading;
    }
    // Hands the readings to `store` and records its answers.
    void Save(MeterStore& store, const Readings& readings, QList<Outcome>& answers)
    {
        store.SaveReadingsAsync(
            readings, [&answers](Outcome outcome) { answers << outcome; }, nullptr);
    }

    // The window's thread reads a waiting reading as the meter's next read copies it; the write
    // lane's tries never touch it meanwhile (a ThreadSanitizer run sees it). True.
    static bool CopiedWhileSaved(const readings::MeterData& reading)
    {
        const readings::MeterData copy(reading);
        return copy.MeterNumber == reading.MeterNumber;
    }

    std::shared_ptr<Meter> mMeter;
};

// The run, shortened: the meter is read on while another program holds the lock, each
// read's readings wait (told once), and once the lock is free they are stored once each, in the
// order they were read, each announced after its save; the differences of each reading are
// taken from the one before it even while that one waits.
TEST_F(HeldWriteLock, ReadingsWaitForTheLockAndAreStoredOnceEachInOrder)
{
    RecordingReceiver posts(
        {Names::Notification_Meter_SuccessReadRegularData,
         Names::Notification_Meter_ErrorCommunicationProtocol, Names::Notification_Readings_SavingWaits,
         Names::Notification_Readings_SavingResumed, Names::Notification_Readings_NotKept});
    const auto simulated = Simulator.FindMeter(kMeters[0].Number);
    const auto tries = std::make_shared<std::atomic<int>>(0);
    ReadingSaveQueue::SetBeforeEachTry([tries](std::size_t) { ++*tries; });
    ShellHoldingTheLock shell(Database->DatabaseFile());
    ASSERT_TRUE(shell.Held());

    constexpr int kReads = 4;
    Readings read;
    auto values = simulated->Values();
    for (int i = 0; i < kReads; ++i) {
        values.KilowattHour = 1000.0 + 2.5 * i * i;
        simulated->SetValues(values);
        mMeter->ReadMeter();
        // Once its readings are told to wait, the meter is idle again and can be read on.
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] {
                return mMeter->Status() == MeterModule::StatusIdle && mMeter->LatestMeterData &&
                       (read.isEmpty() || mMeter->LatestMeterData != read.last());
            }))
            << "read " << i;
        read << mMeter->LatestMeterData;
    }
    // The store tries again twice a second while the lock stays held, and tells nothing more.
    const int triedBefore = *tries;
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return *tries >= triedBefore + 2; }));
    EXPECT_EQ(posts.Names, QStringList{Names::Notification_Readings_SavingWaits});
    EXPECT_TRUE(StoredIds().isEmpty());
    for (int i = 1; i < kReads; ++i)
        EXPECT_DOUBLE_EQ(read[i]->DeltaTotalKilowattHour, 5.0 * i - 2.5) << "read " << i;

    shell.Release();
    ASSERT_TRUE(lumo::test::WaitUntil(
        [&] { return posts.Names.contains(Names::Notification_Readings_SavingResumed); }));
    QList<qint64> announced;
    for (std::size_t i = 0; i < posts.Data.size(); ++i) {
        if (posts.Names[qsizetype(i)] != Names::Notification_Meter_SuccessReadRegularData)
            continue;
        const auto readings = posts.Data[i].value(1).value<Readings>();
        ASSERT_EQ(readings.size(), 1);
        announced << readings.first()->PersistentObjectInterface_Id();
    }
    QList<qint64> ids;
    for (const auto& reading : read)
        ids << reading->PersistentObjectInterface_Id();
    EXPECT_EQ(StoredIds(), ids);
    EXPECT_EQ(announced, ids);
    EXPECT_EQ(posts.Names.last(), Names::Notification_Readings_SavingResumed);
    EXPECT_EQ(posts.Data.back(), (QVariantList{qint64(kReads), qint64(0)}));
    EXPECT_EQ(posts.Names.count(Names::Notification_Meter_ErrorCommunicationProtocol), 0);
    EXPECT_EQ(mMeter->LatestMeterData, read.last());
}

// The lane stores its own copies of what was handed to it: the meter's reading changed on the
// window's thread afterwards, while the save waits for the lock, does not reach the row.
TEST_F(HeldWriteLock, TheStoredRowHoldsWhatWasHanded)
{
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    auto reading = ReadingAt(1);
    reading->KilowattHour = 100;
    QList<Outcome> answers;
    Save(*Store, {reading}, answers);
    reading->KilowattHour = 999;
    ASSERT_TRUE(other.Run("COMMIT"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return answers.contains(Outcome::Saved); }));
    ASSERT_EQ(StoredIds(), QList<qint64>{reading->PersistentObjectInterface_Id()});
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT KilowattHour FROM MeterData"))->FieldAt(1).toDouble(), 100);
}

// At most so many readings wait: a later read's are dropped, told once with the span of those
// kept. A quit while the lock is still held tries once more and names what stays unsaved.
TEST_F(HeldWriteLock, WaitingIsBoundedAndTheQuitNamesWhatWasNotSaved)
{
    RecordingReceiver posts({Names::Notification_Readings_NotKept, Names::Notification_Readings_SavingWaits});
    DatabaseMeterStore store(*Database, 3);
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    QList<Outcome> answers[4];
    Save(store, {ReadingAt(0), ReadingAt(1)}, answers[0]);
    Save(store, {ReadingAt(2)}, answers[1]);
    Save(store, {ReadingAt(3)}, answers[2]);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[1].isEmpty() && !answers[2].isEmpty(); }));
    Save(store, {ReadingAt(4)}, answers[3]);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[3].isEmpty(); }));
    EXPECT_EQ(answers[0], QList<Outcome>{Outcome::Waiting});
    EXPECT_EQ(answers[1], QList<Outcome>{Outcome::Waiting});
    EXPECT_EQ(answers[2], QList<Outcome>{Outcome::NotKept});
    EXPECT_EQ(answers[3], QList<Outcome>{Outcome::NotKept});
    ASSERT_EQ(posts.Names.count(Names::Notification_Readings_NotKept), 1);
    const QVariantList kept =
        posts.Data[std::size_t(posts.Names.indexOf(Names::Notification_Readings_NotKept))];
    EXPECT_EQ(kept, (QVariantList{qint64(3), ReadingAt(0)->ComputerDate, ReadingAt(2)->ComputerDate}));
    const auto latest = store.ReturnLatestMeterData(mMeter);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->MeterDate, ReadingAt(2)->MeterDate);

    // The last try waits for the lock beside the window, whose thread turns meanwhile.
    std::atomic<int> turns{0};
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&] { ++turns; });
    turning.start(1);
    ReadingSaveQueue::SetBeforeEachTry([&](std::size_t) {
        for (int waited = 0; turns < 5 && waited < 5000; ++waited)
            QThread::msleep(1);
    });
    const QList<ReadingSpan> unsaved =
        LastTry([&](auto told) { return store.SaveWaitingReadingsNow(std::move(told)); });
    ReadingSaveQueue::SetBeforeEachTry(nullptr);
    EXPECT_GE(turns, 5) << "the window's thread stood still during the quit's last try";
    ASSERT_EQ(unsaved.size(), 1);
    EXPECT_EQ(unsaved[0].meterNumber, mMeter->Number());
    EXPECT_EQ(unsaved[0].count, 3);
    EXPECT_EQ(unsaved[0].first, ReadingAt(0)->ComputerDate);
    EXPECT_EQ(unsaved[0].last, ReadingAt(2)->ComputerDate);
    EXPECT_EQ(answers[0], (QList<Outcome>{Outcome::Waiting, Outcome::NotKept}));
    EXPECT_TRUE(StoredIds().isEmpty());
    EXPECT_FALSE(Database->InTransaction());
}

// The readings dropped from a full queue are counted when saving goes on again.
TEST_F(HeldWriteLock, SavingGoesOnWithTheCountOfReadingsNotKept)
{
    RecordingReceiver posts({Names::Notification_Readings_SavingResumed});
    DatabaseMeterStore store(*Database, 1);
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    QList<Outcome> answers[2];
    Save(store, {ReadingAt(0)}, answers[0]);
    Save(store, {ReadingAt(1), ReadingAt(2)}, answers[1]);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[0].isEmpty() && !answers[1].isEmpty(); }));
    EXPECT_EQ(answers[1], QList<Outcome>{Outcome::NotKept});
    ASSERT_TRUE(other.Run("COMMIT"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !posts.Names.isEmpty(); }));
    EXPECT_EQ(answers[0].last(), Outcome::Saved);
    EXPECT_EQ(posts.Data.back(), (QVariantList{qint64(1), qint64(2)}));
    EXPECT_EQ(StoredIds().size(), 1);
}

// Readings dropped from a full queue while the lock was held for less than the busy timeout (so
// nothing was told of waiting) are counted all the same when saving goes on.
TEST_F(HeldWriteLock, ReadingsNotKeptBeforeAnyWaitWasToldAreCountedWhenSavingGoesOn)
{
    RecordingReceiver posts({Names::Notification_Readings_NotKept, Names::Notification_Readings_SavingWaits,
                             Names::Notification_Readings_SavingResumed});
    core::ManualClock clock;
    ReadingSaveQueue queue(*Database, 1, &clock);
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    std::atomic<int> tries{0};
    ReadingSaveQueue::SetBeforeEachTry([&](std::size_t) { ++tries; });
    QList<Outcome> answers[2];
    queue.Save(
        {ReadingAt(0)}, [&](Outcome outcome) { answers[0] << outcome; }, nullptr);
    queue.Save(
        {ReadingAt(1), ReadingAt(2)}, [&](Outcome outcome) { answers[1] << outcome; }, nullptr);
    // The first read's try has met the lock and the next one has begun.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return tries >= 2 && !answers[1].isEmpty(); }));
    EXPECT_EQ(answers[0], QList<Outcome>{});
    EXPECT_EQ(answers[1], QList<Outcome>{Outcome::NotKept});
    ASSERT_TRUE(other.Run("COMMIT"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[0].isEmpty(); }));
    storage::StorageWorkers::WaitForIdle();
    ReadingSaveQueue::SetBeforeEachTry(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers[0], QList<Outcome>{Outcome::Saved});
    EXPECT_EQ(posts.Names, (QStringList{Names::Notification_Readings_NotKept,
                                        Names::Notification_Readings_SavingResumed}));
    EXPECT_EQ(posts.Data.back(), (QVariantList{qint64(0), qint64(2)}));
    EXPECT_EQ(StoredIds().size(), 1);
}

// A work of ours on the write lane that holds no OwnWriteHold (a short save of the window's, say)
// delays a read's save behind it without a word, longer than a try waits for the lane before a
// long work's hold is asked for: the read is answered Saved once the lane reaches it, never
// Waiting as if a long work of ours held the lane.
TEST_F(HeldWriteLock, AReadBehindAWorkWithoutAHoldIsAnsweredSavedOnly)
{
    RecordingReceiver posts(
        {Names::Notification_Readings_SavingWaits, Names::Notification_Readings_SavingResumed});
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    const struct Released {
        std::atomic<bool>& release;
        ~Released()
        {
            release = true;
            storage::StorageWorkers::WaitForIdle();
        }
    } released{release};
    storage::StorageWorkers::RunInOrder(Database->WriteLane(), [&] {
        holding = true;
        while (!release)
            QThread::msleep(1);
    });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return holding.load(); }));
    QList<Outcome> answers;
    Save(*Store, {ReadingAt(0)}, answers);
    // Let go by a timer of the window's thread that falls due after the try's own wait for the
    // lane (a quarter of a second, due first): the try has been found late at least once.
    QTimer::singleShot(400, [&release] { release = true; });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return answers.contains(Outcome::Saved); }));
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, QList<Outcome>{Outcome::Saved});
    EXPECT_TRUE(posts.Names.isEmpty()) << posts.Names.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(StoredIds().size(), 1);
}

// A read handed in while the quit's last try runs waits for its end and is named among the
// unsaved, and nothing stores it after the try: what the quit tells is what the database holds.
TEST_F(HeldWriteLock, AReadHandedInDuringTheLastTryIsNamedUnsavedAndNotStored)
{
    std::optional<QList<ReadingSpan>> told;
    const core::WorkHandle work =
        Store->SaveWaitingReadingsNow([&told](const QList<ReadingSpan>& unsaved) { told = unsaved; });
    QList<Outcome> answers;
    Save(*Store, {ReadingAt(5)}, answers);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return told.has_value(); }));
    ASSERT_EQ(told->size(), 1);
    EXPECT_EQ(told->front().count, 1);
    EXPECT_EQ(told->front().first, ReadingAt(5)->ComputerDate);
    EXPECT_EQ(answers, QList<Outcome>{Outcome::NotKept});
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(StoredIds().isEmpty());
    EXPECT_EQ(answers, QList<Outcome>{Outcome::NotKept});
}

// The program's own bound: reads of 10,000 readings in all, handed in within the busy timeout (on
// the queue's clock, which stands still here), all wait; the next read's reading is not kept. The
// quit's last try, with the lock still held, names all 10,000 as not saved.
TEST_F(HeldWriteLock, TenThousandReadingsWaitWithinTheBusyTimeout)
{
    core::ManualClock clock;
    ReadingSaveQueue queue(*Database, ReadingSaveQueue::kMaximumWaiting, &clock);
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    std::atomic<int> tries{0};
    ReadingSaveQueue::SetBeforeEachTry([&](std::size_t place) {
        if (place == 0)
            ++tries;
    });
    constexpr int kReads = 100;
    constexpr int kEach = 100;
    std::vector<QList<Outcome>> answers(kReads + 1);
    for (int read = 0; read < kReads; ++read) {
        Readings readings;
        for (int i = 0; i < kEach; ++i) {
            auto reading = ReadingAt(0);
            reading->MeterDate = reading->MeterDate.addSecs(60 * (read * kEach + i));
            reading->ComputerDate = reading->MeterDate;
            readings << reading;
        }
        queue.Save(readings, [&answers, read](Outcome outcome) { answers[std::size_t(read)] << outcome; }, nullptr);
    }
    queue.Save({ReadingAt(59)}, [&answers](Outcome outcome) { answers[kReads] << outcome; }, nullptr);
    // A try has met the lock and the next one has begun: every answer given on the way is in.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return tries >= 2; }, 60000));
    EXPECT_EQ(answers[kReads], QList<Outcome>{Outcome::NotKept});
    EXPECT_EQ(queue.WaitingCount(), 10'000);
    for (int read = 0; read < kReads; ++read)
        EXPECT_EQ(answers[std::size_t(read)], QList<Outcome>{}) << "read " << read;

    const QList<ReadingSpan> unsaved =
        LastTry([&](auto told) { return queue.SaveWaitingNow(std::move(told)); });
    ReadingSaveQueue::SetBeforeEachTry(nullptr);
    ASSERT_EQ(unsaved.size(), 1);
    EXPECT_EQ(unsaved[0].count, 10'000);
    for (int read = 0; read < kReads; ++read)
        EXPECT_EQ(answers[std::size_t(read)], QList<Outcome>{Outcome::NotKept}) << "read " << read;
    EXPECT_TRUE(StoredIds().isEmpty());
}

// A reading that waits for the lock while its meter is renumbered: the renumbering commits first
// (it waits in the write lane ahead of the next try), and the reading is then stored under the
// meter's new number, nothing lost.
TEST_F(HeldWriteLock, AReadingWaitingWhileItsMeterIsRenumberedIsStoredUnderTheNewNumber)
{
    const qint64 oldNumber = mMeter->Number();
    const qint64 newNumber = oldNumber + 1;
    DatabaseMeterStore store(*Database);
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    QList<Outcome> answers;
    Save(store, {ReadingAt(0)}, answers);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<Outcome>{Outcome::Waiting});

    // The renumbering's own connection asks for the lock on the write lane: from then on every
    // try of the waiting reading comes after it.
    std::atomic<bool> renumbering{false};
    lumo::test::StatementSteps steps(
        Database->DatabaseFile(), [](const QByteArray&) {}, 100, [&renumbering](const QByteArray& statement) {
            if (statement.startsWith("BEGIN IMMEDIATE;"))
                renumbering = true;
        });
    std::optional<MeterStore::RowOutcome> renumbered;
    QObject context;
    store.UpdateMeterRowAsync(
        mMeter->PersistentObjectInterface_Id(), {{QStringLiteral("Number"), newNumber}},
        [&renumbered](MeterStore::RowOutcome outcome) { renumbered = outcome; }, &context);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return renumbering.load(); }));
    ASSERT_TRUE(other.Run("COMMIT"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return renumbered && answers.size() == 2; }));
    EXPECT_TRUE(renumbered->committed) << renumbered->failure.toStdString();
    EXPECT_EQ(answers.back(), Outcome::Saved);
    auto count = [this](qint64 number) {
        return Database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = ?"), {number})
            ->FieldAt(1)
            .toLongLong();
    };
    EXPECT_EQ(StoredIds().size(), 1);
    EXPECT_EQ(count(newNumber), 1);
    EXPECT_EQ(count(oldNumber), 0);
}

// A reading that waits for the lock while its meter is removed is never stored: neither under
// the mark (the removal then stopped after it, as a quit stops it) nor after the row has gone.
TEST_F(HeldWriteLock, AReadingWaitingWhileItsMeterIsRemovedLeavesNothingOfTheRow)
{
    constexpr int kGuardMs = 120000; // against a hang only
    DatabaseMeterStore store(*Database);
    struct Case {
        const char* name;
        bool stoppedAfterTheMark; // else the reading's try waits until the removal has ended
    };
    qint64 number = kMeters[0].Number;
    for (const Case& c : {Case{"the removal stopped after the mark", true}, Case{"the removal ended first", false}}) {
        SCOPED_TRACE(c.name);
        auto meter = MeterFor(kMeters[0], true);
        meter->SetNumber(++number);
        store.Save(*meter);
        const qint64 rowId = meter->PersistentObjectInterface_Id();
        Database->SetBusyTimeout(kBusyTimeoutMs);
        SecondConnection other(Database->DatabaseFile());
        ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
        auto reading = std::make_shared<readings::MeterData>(rowId);
        reading->MeterNumber = number;
        reading->MeterDate = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
        reading->ComputerDate = reading->MeterDate;
        QList<Outcome> answers;
        Save(store, {reading}, answers);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers.isEmpty(); }, kGuardMs));
        ASSERT_EQ(answers, QList<Outcome>{Outcome::Waiting});

        // The mark waits on the write lane for as long as the lock is held: every later try of
        // the reading comes after it.
        Database->SetBusyTimeout(kGuardMs);
        std::atomic<bool> marking{false};
        std::atomic<bool> removalEnded{false};
        // The removal, stopped (as a quit stops it) once the mark has the lock: a stop while the
        // mark still waits would end the wait and mark nothing.
        std::mutex removalMutex;
        core::WorkHandle removalWork;
        lumo::test::StatementSteps steps(
            Database->DatabaseFile(), [](const QByteArray&) {}, 100,
            [&](const QByteArray& statement) {
                if (statement.startsWith("BEGIN IMMEDIATE;"))
                    marking = true;
                if (c.stoppedAfterTheMark && statement.startsWith("UPDATE Meter SET Number")) {
                    std::lock_guard lock(removalMutex);
                    removalWork.Cancel();
                }
            });
        ReadingSaveQueue::SetBeforeEachTry([&](std::size_t) {
            if (c.stoppedAfterTheMark || !marking)
                return;
            for (int waited = 0; !removalEnded && waited < kGuardMs; ++waited)
                QThread::msleep(1);
        });
        QObject context;
        std::optional<MeterStore::RemovalOutcome> removal;
        {
            std::lock_guard lock(removalMutex);
            removalWork = store.RemoveMeterDataAsync(
                rowId,
                [&](const MeterStore::RemovalOutcome& outcome) {
                    removal = outcome;
                    removalEnded = true;
                },
                &context);
        }
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return marking.load(); }, kGuardMs));
        ASSERT_TRUE(other.Run("COMMIT"));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return removal && answers.size() == 2; }, kGuardMs));
        storage::StorageWorkers::WaitForIdle();
        ReadingSaveQueue::SetBeforeEachTry(nullptr);
        EXPECT_EQ(answers.back(), Outcome::Saved);
        EXPECT_EQ(removal->removed, !c.stoppedAfterTheMark);
        EXPECT_EQ(removal->failure, QString());
        EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = ?"), {rowId})
                      ->FieldAt(1)
                      .toLongLong(),
                  0);
        EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = ? AND Number = ?"),
                                      {rowId, -rowId})
                      ->FieldAt(1)
                      .toLongLong(),
                  c.stoppedAfterTheMark ? 1 : 0);
    }
}

// The bound holds back later reads only: one read of more readings than the bound is taken
// when nothing waits.
TEST_F(HeldWriteLock, OneReadLargerThanTheBoundIsStoredWhenNothingWaits)
{
    DatabaseMeterStore store(*Database, 3);
    QList<Outcome> answers;
    Save(store, {ReadingAt(0), ReadingAt(1), ReadingAt(2), ReadingAt(3), ReadingAt(4)}, answers);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<Outcome>{Outcome::Saved});
    EXPECT_EQ(StoredIds().size(), 5);
}

// Our own removal holds the write lock batch by batch beside the lane: the readings of another
// meter wait for it without a word (nothing of another program), each read answered Waiting
// once, then Saved.
TEST_F(HeldWriteLock, AReadingWaitingForARemovalOfOursIsNotToldAsAnotherProgram)
{
    RecordingReceiver posts(
        {Names::Notification_Readings_SavingWaits, Names::Notification_Readings_SavingResumed});
    auto removed = MeterFor(kMeters[0], true);
    removed->SetNumber(kMeters[0].Number + 1);
    Store->Save(*removed);
    const qint64 rowId = removed->PersistentObjectInterface_Id();
    {
        Readings old;
        for (int i = 0; i < 50; ++i) {
            auto reading = std::make_shared<readings::MeterData>(rowId);
            reading->MeterNumber = removed->Number();
            reading->MeterDate = QDateTime(QDate(2026, 3, 9), QTime(10, i), Qt::UTC);
            reading->ComputerDate = reading->MeterDate;
            old << reading;
        }
        QList<Outcome> stored;
        Save(*Store, old, stored);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return stored.contains(Outcome::Saved); }));
    }
    // The removal's batch holds the write lock until the readings have been tried again and again
    // for longer than the busy timeout.
    lumo::test::HeldStatement deleting(Database->DatabaseFile(), "DELETE FROM MeterData");
    const auto tries = std::make_shared<std::atomic<int>>(0);
    ReadingSaveQueue::SetBeforeEachTry([tries](std::size_t place) {
        if (place == 0)
            ++*tries;
    });
    std::optional<MeterStore::RemovalOutcome> removal;
    QObject context;
    const core::WorkHandle work = Store->RemoveMeterDataAsync(
        rowId, [&](const MeterStore::RemovalOutcome& outcome) { removal = outcome; }, &context);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return deleting.Holding(); }));
    QList<Outcome> answers[2];
    Save(*Store, {ReadingAt(0)}, answers[0]);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[0].isEmpty(); }));
    Save(*Store, {ReadingAt(1)}, answers[1]);
    const int triedBefore = *tries;
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return *tries >= triedBefore + 3; }));
    EXPECT_TRUE(posts.Names.isEmpty()) << posts.Names.join(QStringLiteral(", ")).toStdString();
    deleting.Release();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return removal && answers[1].contains(Outcome::Saved); }));
    storage::StorageWorkers::WaitForIdle();
    ReadingSaveQueue::SetBeforeEachTry(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(removal->removed) << removal->failure.toStdString();
    for (const QList<Outcome>& read : answers)
        EXPECT_EQ(read, (QList<Outcome>{Outcome::Waiting, Outcome::Saved}));
    EXPECT_TRUE(posts.Names.isEmpty()) << posts.Names.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(StoredIds().size(), 2);
}

// A renumbering of ours that holds the write lane: the reads handed in meanwhile are each
// answered Waiting once, then Saved; once it has ended, a new read is answered Saved only. A
// quit asked while such a renumbering holds the lane answers each read itself: a read it took
// over hears its outcome only, however long the renumbering holds it.
TEST_F(HeldWriteLock, ReadsDuringAHeldRenumberingOfOursAreAnsweredWaitingOnceThenSaved)
{
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "a quit during the renumbering" : "the renumbering ends");
        lumo::test::HeldStatement renumbering(Database->DatabaseFile(), "UPDATE Meter SET");
        std::optional<MeterStore::RowOutcome> renumbered;
        QObject context;
        Store->UpdateMeterRowAsync(
            mMeter->PersistentObjectInterface_Id(),
            {{QStringLiteral("Number"), kMeters[0].Number + (quit ? 2 : 1)}},
            [&renumbered](MeterStore::RowOutcome outcome) { renumbered = outcome; }, &context);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return renumbering.Holding(); }));
        QList<Outcome> answers[2];
        std::optional<QList<ReadingSpan>> told;
        if (quit) {
            Save(*Store, {ReadingAt(0)}, answers[0]);
            const core::WorkHandle last =
                Store->SaveWaitingReadingsNow([&told](const QList<ReadingSpan>& unsaved) { told = unsaved; });
            // The renumbering goes on holding the lane for a while after the quit was asked.
            bool waited = false;
            QTimer::singleShot(1000, [&waited] { waited = true; });
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return waited; }));
            EXPECT_EQ(answers[0], QList<Outcome>{});
            renumbering.Release();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return told.has_value() && renumbered; }));
            EXPECT_TRUE(told->isEmpty());
            EXPECT_EQ(answers[0], QList<Outcome>{Outcome::Saved});
        } else {
            Save(*Store, {ReadingAt(0)}, answers[0]);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[0].isEmpty(); }));
            Save(*Store, {ReadingAt(1)}, answers[1]);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[1].isEmpty(); }));
            renumbering.Release();
            ASSERT_TRUE(
                lumo::test::WaitUntil([&] { return answers[1].contains(Outcome::Saved) && renumbered; }));
            for (const QList<Outcome>& read : answers)
                EXPECT_EQ(read, (QList<Outcome>{Outcome::Waiting, Outcome::Saved}));
        }
        EXPECT_TRUE(renumbered->committed) << renumbered->failure.toStdString();
        QList<Outcome> after;
        Save(*Store, {ReadingAt(2)}, after);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return after.contains(Outcome::Saved); }));
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(after, QList<Outcome>{Outcome::Saved});
        // A late answer of the earlier tries has been delivered by now.
        EXPECT_EQ(answers[0].size(), quit ? 1 : 2);
    }
}

// A lock held for less than the busy timeout (one batch of the removal of old readings, say)
// delays the save without a word; only once the readings have waited the busy timeout (on the
// queue's clock) are they told to wait.
TEST_F(HeldWriteLock, ALockShorterThanTheBusyTimeoutIsNotToldAsWaiting)
{
    RecordingReceiver posts({Names::Notification_Readings_SavingWaits, Names::Notification_Readings_SavingResumed});
    core::ManualClock clock;
    ReadingSaveQueue queue(*Database, ReadingSaveQueue::kMaximumWaiting, &clock);
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
    std::atomic<int> tries{0};
    ReadingSaveQueue::SetBeforeEachTry([&](std::size_t) { ++tries; });
    QList<Outcome> answers;
    queue.Save({ReadingAt(0)}, [&](Outcome outcome) { answers << outcome; }, nullptr);
    // A try has met the lock and the next one (after the half-second pause) has begun.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return tries >= 2; }));
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(posts.Names.isEmpty());

    clock.AdvanceSeconds(kBusyTimeoutMs / 1000.0);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<Outcome>{Outcome::Waiting});
    EXPECT_EQ(posts.Names, QStringList{Names::Notification_Readings_SavingWaits});
    ASSERT_TRUE(other.Run("COMMIT"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return answers.size() == 2; }));
    storage::StorageWorkers::WaitForIdle();
    ReadingSaveQueue::SetBeforeEachTry(nullptr);
    EXPECT_EQ(answers.last(), Outcome::Saved);
    EXPECT_EQ(StoredIds().size(), 1);
}

// A try that meets the lock ends there: a later read is never stored before an earlier one,
// even when the lock is let go between the two reads' turns of one try.
TEST_F(HeldWriteLock, AReadIsNeverStoredBeforeOneReadEarlier)
{
    auto other = std::make_shared<SecondConnection>(Database->DatabaseFile());
    ASSERT_TRUE(other->Run("BEGIN IMMEDIATE"));
    std::atomic<int> oldestTurns{0};
    std::atomic<bool> held{true};
    ReadingSaveQueue::SetBeforeEachTry([&](std::size_t place) {
        // The lock goes at the second read's turn, or at the oldest read's third.
        if (held && (place > 0 || ++oldestTurns == 3)) {
            held = false;
            other->Run("COMMIT");
        }
    });
    const auto earlier = ReadingAt(0);
    const auto later = ReadingAt(1);
    QList<Outcome> answers[2];
    Save(*Store, {earlier}, answers[0]); // its first try starts now and meets the lock
    Save(*Store, {later}, answers[1]);   // both are tried from the second try on
    ASSERT_TRUE(lumo::test::WaitUntil(
        [&] { return answers[0].contains(Outcome::Saved) && answers[1].contains(Outcome::Saved); }));
    storage::StorageWorkers::WaitForIdle();
    ReadingSaveQueue::SetBeforeEachTry(nullptr);
    EXPECT_EQ(StoredIds(), (QList<qint64>{earlier->PersistentObjectInterface_Id(), later->PersistentObjectInterface_Id()}));
    EXPECT_LT(earlier->PersistentObjectInterface_Id(), later->PersistentObjectInterface_Id());
}

// The quit's last try stores what waits: a read whose save was under way and had committed is
// found by its Id and not stored a second time, and every read is answered once.
TEST_F(HeldWriteLock, TheQuitsLastTryStoresEachReadingOnce)
{
    QList<Outcome> answers[2];
    Save(*Store, {ReadingAt(0)}, answers[0]); // its try is under way
    EXPECT_TRUE(LastTry([&](auto told) { return Store->SaveWaitingReadingsNow(std::move(told)); }).isEmpty());
    EXPECT_EQ(answers[0], QList<Outcome>{Outcome::Saved});
    EXPECT_EQ(StoredIds().size(), 1);
    {
        SecondConnection other(Database->DatabaseFile());
        ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
        Save(*Store, {ReadingAt(1)}, answers[1]);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers[1].isEmpty(); }));
        ASSERT_TRUE(other.Run("COMMIT"));
    }
    EXPECT_TRUE(LastTry([&](auto told) { return Store->SaveWaitingReadingsNow(std::move(told)); }).isEmpty());
    // Any late answer of an earlier try has been posted by now: it is delivered here.
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers[0], QList<Outcome>{Outcome::Saved});
    EXPECT_EQ(answers[1], (QList<Outcome>{Outcome::Waiting, Outcome::Saved}));
    EXPECT_EQ(StoredIds().size(), 2);
}

// A save whose COMMIT met another connection's lock (a reader of a file in rollback-journal
// mode) stored nothing: it is tried again as a new row, and does not overwrite a row that took
// its first Id meanwhile.
TEST_F(HeldWriteLock, AFailedCommitIsTriedAgainWithoutTakingAnotherRow)
{
    Database->SQLExecute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    ASSERT_FALSE(Database->Error());
    SecondConnection other(Database->DatabaseFile());
    ASSERT_TRUE(other.Run("BEGIN; SELECT COUNT(*) FROM MeterData;"));
    const auto reading = ReadingAt(0);
    reading->KilowattHour = 12.5;
    QList<Outcome> answers;
    Save(*Store, {reading}, answers);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return CopiedWhileSaved(*reading) && !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<Outcome>{Outcome::Waiting});
    // The other connection stores a row of its own (it takes the Id the failed try had) and lets go.
    ASSERT_TRUE(other.Run("INSERT INTO MeterData (MeterId, KilowattHour) VALUES (999, 1.5); COMMIT;"));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return CopiedWhileSaved(*reading) && answers.size() == 2; }));
    EXPECT_EQ(answers.last(), Outcome::Saved);
    auto rows =
        Database->SQLSelect(QStringLiteral("SELECT MeterId, KilowattHour FROM MeterData ORDER BY Id"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->RecordCount(), 2);
    rows->MoveFirst();
    EXPECT_EQ(rows->IntegerValue(QStringLiteral("MeterId")), 999);
    EXPECT_EQ(rows->DoubleValue(QStringLiteral("KilowattHour")), 1.5);
    rows->MoveNext();
    EXPECT_EQ(rows->IntegerValue(QStringLiteral("MeterId")), mMeter->PersistentObjectInterface_Id());
    EXPECT_EQ(rows->DoubleValue(QStringLiteral("KilowattHour")), 12.5);
}

// Two meters read by the meter manager at their intervals, each on a simulated Tessio server of
// its own or both on one; a long work of ours on the first must not hold the second.
const simulator::SimulatedMeter::Config kWorkedOn[] = {{3, 0, 300000000005, 0}};
const simulator::SimulatedMeter::Config kReadOn{3, 0, 300000000006, 0};

class LongWorkOfOurs : public protocol::test::SimulatorFixture {
protected:
    explicit LongWorkOfOurs(bool oneLine = false) : SimulatorFixture(kWorkedOn), mOneLine(oneLine) {}
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        MeterStore::Install(Store);
        (mOneLine ? Simulator : Other).AddMeter(kReadOn);
        const quint16 otherPort = mOneLine ? Port : Other.StartTcp();
        ASSERT_NE(otherPort, 0);
        const auto worked = MeterFor(kWorkedOn[0], true);
        worked->SetTimerInterval(-1);
        Store->Save(*worked);
        const auto readOn = RemoteMeterV3::Create(QStringLiteral("Read on"), kReadOn.Number,
                                                  protocol::test::ModelOf(kReadOn), QStringLiteral("127.0.0.1"),
                                                  otherPort, kIntervalSeconds);
        Store->Save(*readOn);
        Manager = std::make_unique<MeterManager>(Store);
        WorkedOn = Manager->ReturnMeterByMeterNumber(kWorkedOn[0].Number);
        ReadOn = Manager->ReturnMeterByMeterNumber(kReadOn.Number);
        ASSERT_TRUE(WorkedOn && ReadOn);
        WorkedOn->SetTimerInterval(-1);
    }
    void TearDown() override
    {
        Manager.reset();
        storage::StorageWorkers::WaitForIdle();
        MeterStore::Install(nullptr);
        Database->SetBusyTimeout(5000);
        SimulatorFixture::TearDown();
    }
    qint64 StoredOf(qint64 number)
    {
        return Database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = ?"), {number})
            ->FieldAt(1)
            .toLongLong();
    }
    // Once the reads have stopped: each of the other meter's reads stored once, none after one
    // read later.
    void ExpectEachReadingOfTheOtherMeterStoredOnceInOrder(const QSignalSpy& handed)
    {
        Manager->PauseAll();
        ReadOn->SetTimerInterval(-1);
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] {
                return ReadOn->Status() == MeterModule::StatusIdle &&
                       StoredOf(kReadOn.Number) >= handed.count();
            },
            60000));
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(StoredOf(kReadOn.Number), handed.count());
        const auto outOfOrder = Database->SQLSelect(
            QStringLiteral(
                "SELECT COUNT(*) FROM MeterData a JOIN MeterData b ON a.MeterNumber = b.MeterNumber "
                "AND a.Id < b.Id AND a.DateInstant > b.DateInstant WHERE a.MeterNumber = ?"),
            {kReadOn.Number});
        EXPECT_EQ(outOfOrder->FieldAt(1).toLongLong(), 0);
    }

    static constexpr qint64 kIntervalSeconds = 1;
    simulator::MeterSimulator Other;
    std::unique_ptr<MeterManager> Manager;
    std::shared_ptr<Meter> WorkedOn;
    std::shared_ptr<Meter> ReadOn;

private:
    const bool mOneLine;
};

// The other meter is read at its interval while the work holds the write lane, its readings wait
// for the work without a word, and once it has ended each of them is stored once, in the order
// they were read.
TEST_F(LongWorkOfOurs, AnotherMeterIsReadOnWhileOneIsRenumberedAndEachReadingIsStoredOnce)
{
    RecordingReceiver posts({Names::Notification_Meter_SuccessReadRegularData, Names::Notification_Readings_SavingWaits});
    QSignalSpy handed(ReadOn.get(), &Meter::ReadHandedToSave);
    Manager->StartAll();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return StoredOf(kReadOn.Number) >= 1; }, 60000));

    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    lumo::test::StatementSteps hold(Database->DatabaseFile(), [&](const QByteArray& statement) {
        if (!statement.startsWith("UPDATE Meter SET"))
            return;
        held = true;
        while (!release)
            QThread::msleep(1);
    });
    const qint64 newNumber = kWorkedOn[0].Number + 10;
    std::optional<MeterManager::RenumberOutcome> outcome;
    const core::WorkHandle work = Manager->RenumberMeter(
        WorkedOn, newNumber, nullptr, [&](const MeterManager::RenumberOutcome& o) { outcome = o; }, nullptr);
    ASSERT_TRUE(work.IsValid());
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return held.load(); }));
    const qint64 storedBefore = StoredOf(kReadOn.Number);
    const qsizetype readsBefore = handed.count();
    // Three more reads while the renumbering holds the lane; none of them is stored meanwhile.
    // The meter is read every second, and each read is let go within a fraction of that: three
    // reads come within twenty seconds even on a busy machine or under a sanitizer, where a read
    // held for as long as the work would be the only one.
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return handed.count() >= readsBefore + 3; }, 20000))
        << "the other meter was read " << handed.count() - readsBefore << " times while the work ran";
    EXPECT_EQ(StoredOf(kReadOn.Number), storedBefore);
    release = true;
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return outcome.has_value(); }, 60000));
    EXPECT_TRUE(outcome->renumbered) << outcome->failure.toStdString();
    ExpectEachReadingOfTheOtherMeterStoredOnceInOrder(handed);
    qsizetype savedPosts = 0;
    for (qsizetype i = 0; i < posts.Names.size(); ++i)
        if (posts.Names[i] == Names::Notification_Meter_SuccessReadRegularData &&
            posts.Data[std::size_t(i)].value(0).toLongLong() == kReadOn.Number)
            ++savedPosts;
    EXPECT_EQ(savedPosts, handed.count());
    EXPECT_FALSE(posts.Names.contains(Names::Notification_Readings_SavingWaits));
}

// Two meters on one line (one simulated Tessio server), the second read every second, while
// another program (a second connection) holds the database's write lock and a long work of ours
// on the first waits for it: the work's meter is not read, the other meter is read on at its
// interval throughout, and once the lock goes the work ends and each of the other meter's
// readings is stored once, in the order they were read.
class OneLine : public LongWorkOfOurs {
protected:
    OneLine() : LongWorkOfOurs(true) {}
    void SetUp() override
    {
        LongWorkOfOurs::SetUp();
        Database->SetBusyTimeout(kBusyTimeoutMs);
    }
};

TEST_F(OneLine, TheOtherMeterIsReadOnWhileAWorkOfOursWaitsForAnotherProgramsLock)
{
    struct Case {
        const char* name;
        // Starts the work on the first meter; `ended` once it has ended as it should.
        std::function<void(MeterManager&, const std::shared_ptr<Meter>&, bool& ended, QObject& context)>
            start;
    };
    const Case cases[] = {
        {"a renumbering",
         [](MeterManager& manager, const std::shared_ptr<Meter>& meter, bool& ended, QObject& context) {
             manager.RenumberMeter(
                 meter, meter->Number() + 100, nullptr,
                 [&ended](const MeterManager::RenumberOutcome& outcome) {
                     EXPECT_TRUE(outcome.renumbered) << outcome.failure.toStdString();
                     ended = true;
                 },
                 &context);
         }},
        {"a removal",
         [](MeterManager& manager, const std::shared_ptr<Meter>& meter, bool& ended, QObject& context) {
             QObject::connect(&manager, &MeterManager::MeterDeleted, &context,
                              [&ended](qint64, bool removed) {
                                  EXPECT_TRUE(removed);
                                  ended = true;
                              });
             manager.DeleteMeter(meter);
         }},
    };
    const auto simulated = Simulator.FindMeter(kReadOn.Number);
    const auto workedOn = Simulator.FindMeter(kWorkedOn[0].Number);
    QSignalSpy handed(ReadOn.get(), &Meter::ReadHandedToSave);
    Manager->StartAll();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return StoredOf(kReadOn.Number) >= 1; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecondConnection other(Database->DatabaseFile());
        ASSERT_TRUE(other.Run("BEGIN IMMEDIATE"));
        // The work's own connection asks for the lock.
        std::atomic<bool> waiting{false};
        lumo::test::StatementSteps steps(
            Database->DatabaseFile(), [](const QByteArray&) {}, 100,
            [&waiting](const QByteArray& statement) {
                if (statement.startsWith("BEGIN IMMEDIATE;"))
                    waiting = true;
            });
        bool ended = false;
        QObject context;
        c.start(*Manager, WorkedOn, ended, context);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return waiting.load(); }));
        const qint64 stored = StoredOf(kReadOn.Number);
        const int replies = simulated->RepliesSent();
        const int workedOnReplies = workedOn->RepliesSent();
        // The other meter answers three reads more while the work waits: with its line held, it
        // would answer none until the lock goes.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return simulated->RepliesSent() >= replies + 3; }))
            << "the other meter answered " << simulated->RepliesSent() - replies
            << " reads while the work waited";
        EXPECT_FALSE(ended);
        EXPECT_EQ(StoredOf(kReadOn.Number), stored);
        EXPECT_EQ(workedOn->RepliesSent(), workedOnReplies);
        ASSERT_TRUE(other.Run("COMMIT"));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended; }));
    }
    ExpectEachReadingOfTheOtherMeterStoredOnceInOrder(handed);
}

// Another program's lock is told as such while a work of ours runs that holds neither the write
// lane nor the lock (a transfer, an export): the read is answered Waiting only once the activity
// list has been told that saving waits, and once the lock goes the reading is stored.
TEST_F(HeldWriteLock, AnotherProgramsLockIsToldWhileAWorkOfOursThatHoldsNoLockRuns)
{
    RecordingReceiver posts(
        {Names::Notification_Readings_SavingWaits, Names::Notification_Readings_SavingResumed});
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    const core::Work<void> transfer =
        core::WorkCarrier::Start<void>(QStringLiteral("Transfer"), [&](core::WorkControl& control) {
            running = true;
            while (!release && !control.IsCancelled())
                QThread::msleep(1);
        });
    const struct Released {
        std::atomic<bool>& release;
        const core::Work<void>& work;
        ~Released()
        {
            release = true;
            work.Wait(lumo::test::kHangGuardMs);
        }
    } released{release, transfer};
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return running.load(); }));
    ShellHoldingTheLock shell(Database->DatabaseFile());
    ASSERT_TRUE(shell.Held());

    QList<Outcome> answers;
    Save(*Store, {ReadingAt(0)}, answers);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_TRUE(transfer.IsRunning());
    EXPECT_EQ(answers, QList<Outcome>{Outcome::Waiting});
    EXPECT_EQ(posts.Names, QStringList{Names::Notification_Readings_SavingWaits});

    shell.Release();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.last(), Outcome::Saved);
    EXPECT_EQ(posts.Names, (QStringList{Names::Notification_Readings_SavingWaits,
                                        Names::Notification_Readings_SavingResumed}));
    EXPECT_EQ(StoredIds().size(), 1);
}

} // namespace
} // namespace lumo::meters
