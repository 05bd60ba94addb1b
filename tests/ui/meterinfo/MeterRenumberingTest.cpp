#include "MeterInfoFixture.h"

#include "core/tasks/WorkCarrier.h"
#include "core/timers/QuickTickTimerv2.h"
#include "maintenance/MeterExportFile.h"
#include "protocol/ProtocolFactory.h"
#include "simulator/MeterSimulator.h"
#include "support/MainThreadPlans.h"
#include "support/StatementSteps.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/ProgressSheet.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include <sqlcipher/sqlite3.h>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;

// Another program holding the database's write lock: a second connection in a BEGIN IMMEDIATE
// transaction with a change of its own under way, until Commit (or its end).
class OtherProgramsLock final {
public:
    explicit OtherProgramsLock(const QString& file)
    {
        if (sqlite3_open(QFile::encodeName(file).constData(), &mDb) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(mDb, 10000);
        mHeld = sqlite3_exec(mDb,
                             "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS OtherProgram(Note); "
                             "INSERT INTO OtherProgram VALUES ('holding');",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherProgramsLock()
    {
        sqlite3_exec(mDb, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(mDb);
    }
    OtherProgramsLock(const OtherProgramsLock&) = delete;
    OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;
    bool Held() const { return mHeld; }
    bool Commit() { return sqlite3_exec(mDb, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* mDb = nullptr;
    bool mHeld = false;
};

class RenumberingFixture : public MeterInfoFixture {
protected:
    // The settings window on the stored meter, its Setup panel's number changed to `number` and
    // saved (OK, Yes): the renumbering has begun.
    static WindowMeterInfo* RenumberBySetupPanel(const std::shared_ptr<meters::Meter>& meter,
                                                 const QString& number)
    {
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        EXPECT_TRUE(Idle(window));
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        setup.ComboBoxMeterNumber->lineEdit()->selectAll();
        setup.ComboBoxMeterNumber->lineEdit()->insert(number);
        Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"));
        window->Save(false);
        return window;
    }
};

class MeterRenumbering : public RenumberingFixture {
protected:
    // The window on a stored meter with readings, its new number typed, saved: the renumbering's
    // statement is held under way until `release`.
    controls::ProgressSheet* SaveUnderHeldStatement(WindowMeterInfo*& window)
    {
        window = RenumberBySetupPanel(mMeter, QStringLiteral("10000901"));
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return mHeld.load(); }));
        return window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress"));
    }
    qint64 ReadingsUnder(qint64 number)
    {
        return lumo::test::AsTestsOwn([&] { return qint64(Database->NumberOfReadsForMeterNumber(number)); });
    }

    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        mMeter = StoredLocal(10000900, 11);
        mMeter->LatestMeterData = std::make_shared<readings::MeterData>(mMeter->PersistentObjectInterface_Id());
        StoreReadings(mMeter, 40);
        mHold.emplace(Database->DatabaseFile(), [this](const QByteArray& statement) {
            if (!statement.startsWith("UPDATE Meter SET"))
                return;
            mHeld = true;
            while (!mRelease)
                QThread::msleep(1);
        });
    }
    void TearDown() override
    {
        mRelease = true;
        CloseWindows();
        mHold.reset();
        MeterInfoFixture::TearDown();
    }

    std::shared_ptr<meters::Meter> mMeter;
    std::optional<lumo::test::StatementSteps> mHold;
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mRelease{false};
};

// Every way out of the renumbering's sheet is Cancel: the meter keeps its number on the row and
// on every reading, the window stays open with the meter held paused; a Save that goes through
// then moves all of them and closes the window.
TEST_F(MeterRenumbering, EveryWayOutOfTheSheetIsCancelAndLeavesTheMeterAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(controls::ProgressSheet&)> leave;
    };
    const Case cases[] = {
        {"Cancel", [](controls::ProgressSheet& sheet) { sheet.CancelButton->click(); }},
        {"Return on the focused Cancel",
         [](controls::ProgressSheet& sheet) {
             ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
             // The focus comes with the window's activation, as the platform tells it.
             ASSERT_TRUE(lumo::test::WaitUntil([&sheet] { return sheet.focusWidget() == sheet.CancelButton; }))
                 << "the sheet opens with the focus on Cancel";
             QTest::keyClick(sheet.CancelButton, Qt::Key_Return);
         }},
        {"Escape", [](controls::ProgressSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Ctrl+W", [](controls::ProgressSheet& sheet) { QTest::keySequence(&sheet, QKeySequence::Close); }},
        {"close box", [](controls::ProgressSheet& sheet) { sheet.close(); }},
        {"quit", [](controls::ProgressSheet&) { core::WorkCarrier::StopAll(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mHeld = false;
        mRelease = false;
        WindowMeterInfo* window = nullptr;
        controls::ProgressSheet* sheet = SaveUnderHeldStatement(window);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(Manager->IsMeterPaused(10000900));
        const core::WorkHandle work = sheet->Work();
        c.leave(*sheet);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return work.IsCancelled(); }));
        mRelease = true;
        ASSERT_TRUE(lumo::test::WaitUntil(
            [&] { return !window->findChild<controls::ProgressSheet*>(QStringLiteral("RenumberProgress")); }));
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(WindowMeterInfo::OpenWindows().size(), 1u);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(Manager->ReturnMeterById(mMeter->PersistentObjectInterface_Id()), mMeter);
        EXPECT_EQ(mMeter->Number(), 10000900);
        EXPECT_EQ(Database->LookupMeterIDForNumber(10000900), mMeter->PersistentObjectInterface_Id());
        EXPECT_EQ(ReadingsUnder(10000900), 40);
        EXPECT_EQ(ReadingsUnder(10000901), 0);
        EXPECT_TRUE(Manager->IsMeterPaused(10000900));
        CloseWindows();
    }

    WindowMeterInfo* window = nullptr;
    mHeld = false;
    mRelease = false;
    ASSERT_TRUE(SaveUnderHeldStatement(window));
    mRelease = true;
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
    const auto renumbered = Manager->ReturnMeterByMeterNumber(10000901);
    ASSERT_TRUE(renumbered);
    EXPECT_EQ(renumbered->PersistentObjectInterface_Id(), mMeter->PersistentObjectInterface_Id());
    EXPECT_EQ(ReadingsUnder(10000901), 40);
    EXPECT_EQ(ReadingsUnder(10000900), 0);
    EXPECT_FALSE(Manager->IsMeterPaused(10000900));
    EXPECT_FALSE(Manager->IsMeterPaused(10000901));
}

// A move the manager makes by itself (a number the meter took, an owed move at a start) while the
// settings window is open on the meter: an OK during the move waits for it, and once it has ended
// the window shows the new number, holds the meter paused under it, and its OK keeps that number:
// the record never moves back.
TEST_F(MeterRenumbering, AnOpenWindowFollowsAMoveTheManagerMakesAndItsOKKeepsTheNewNumber)
{
    WindowMeterInfo* window = WindowMeterInfo::Present(mMeter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    std::optional<meters::MeterManager::RenumberOutcome> outcome;
    Manager->RenumberToTakenNumber(mMeter, 10000905,
                                   [&outcome](const meters::MeterManager::RenumberOutcome& o) { outcome = o; });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return mHeld.load(); }));
    Dialogs().ExpectMessage(WindowMeterInfoRules::MoveUnderWayMessage());
    window->Save(false);
    Dialogs().VerifyAllUsed();
    EXPECT_TRUE(window->isVisible());
    mRelease = true;
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->renumbered) << outcome->failure.toStdString();
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    const qint64 id = mMeter->PersistentObjectInterface_Id();
    EXPECT_EQ(Database->LookupMeterIDForNumber(10000905), id);
    EXPECT_EQ(window->ContainerControlMeterInfoSetup1->ComboBoxMeterNumber->currentText(), QStringLiteral("10000905"));
    EXPECT_TRUE(Manager->IsMeterPaused(10000905));
    EXPECT_FALSE(Manager->IsMeterPaused(10000900));

    // OK with nothing touched: no question, and the record keeps the number it moved to.
    mHeld = false;
    window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(mHeld.load()) << "the row was renumbered again";
    EXPECT_EQ(Database->LookupMeterIDForNumber(10000905), id);
    EXPECT_EQ(ReadingsUnder(10000905), 40);
    EXPECT_EQ(ReadingsUnder(10000900), 0);
    ASSERT_TRUE(Manager->ReturnMeterById(id));
    EXPECT_EQ(Manager->ReturnMeterById(id)->Number(), 10000905);
    EXPECT_FALSE(Manager->IsMeterPaused(10000905));
}

// Two renumberings in one run, then a third window: it opens on the meter as stored now, its
// Meter Number box holding the one stored number, and OK with nothing touched changes nothing.
TEST_F(MeterRenumbering, ANewWindowAfterTwoRenumberingsShowsTheStoredNumberOnly)
{
    mRelease = true;
    const qint64 id = mMeter->PersistentObjectInterface_Id();
    for (const qint64 number : {10000901, 10000900}) {
        SCOPED_TRACE(number);
        const auto meter = Manager->ReturnMeterById(id);
        ASSERT_TRUE(meter);
        // Read in between, as the meter is every few seconds: its newest reading is of its number.
        auto reading = std::make_shared<readings::MeterData>(id);
        reading->MeterNumber = meter->Number();
        meter->LatestMeterData = reading;
        WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
        ASSERT_TRUE(Idle(window));
        QCoreApplication::processEvents();
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        setup.ComboBoxMeterNumber->lineEdit()->selectAll();
        setup.ComboBoxMeterNumber->lineEdit()->insert(QString::number(number));
        Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"));
        window->Save(false);
        ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
        Dialogs().VerifyAllUsed();
        EXPECT_EQ(ReadingsUnder(number), 40);
    }
    const auto meter = Manager->ReturnMeterById(id);
    ASSERT_TRUE(meter);
    ASSERT_EQ(meter->Number(), 10000900);
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    QCoreApplication::processEvents();
    ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
    EXPECT_EQ(setup.ComboBoxMeterNumber->currentText(), QStringLiteral("10000900"));
    EXPECT_EQ(setup.ComboBoxMeterNumber->count(), 1);
    // OK with nothing touched: no question, no renumbering.
    mHeld = false;
    window->Save(false);
    ASSERT_TRUE(lumo::test::WaitUntil([] { return WindowMeterInfo::OpenWindows().empty(); }));
    storage::StorageWorkers::WaitForIdle();
    Dialogs().VerifyAllUsed();
    EXPECT_FALSE(mHeld.load()) << "the row was renumbered again";
    EXPECT_EQ(Database->LookupMeterIDForNumber(10000900), id);
    EXPECT_EQ(ReadingsUnder(10000900), 40);
    EXPECT_EQ(ReadingsUnder(10000901), 0);
    ASSERT_TRUE(Manager->ReturnMeterById(id));
    EXPECT_EQ(Manager->ReturnMeterById(id)->Number(), 10000900);
}

// Meter preferences on a slow disk: a write of their file off the window's thread waits until the
// test lets it through.
class SlowDiskPreferences final : public meters::MeterPreferences {
public:
    QVariant Value(const QString& key, const QVariant& defaultValue) const override
    {
        std::lock_guard lock(mMutex);
        return mValues.value(key, defaultValue);
    }
    void SetValue(const QString& key, const QVariant& value) override
    {
        std::lock_guard lock(mMutex);
        mValues.insert(key, value);
    }
    bool WriteFile() override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return true;
        mWriting = true;
        while (!mLetThrough)
            QThread::msleep(1);
        return true;
    }
    std::atomic<bool> mWriting{false};
    std::atomic<bool> mLetThrough{false};

private:
    mutable std::mutex mMutex;
    QHash<QString, QVariant> mValues;
};

// The line two meters share: one simulated Tessio server, the second meter read every second, or
// one serial line (the simulator's pseudo-terminal), the second read every 2 s.
enum class Line { Tessio, Serial };
void PrintTo(Line line, std::ostream* out)
{
    *out << (line == Line::Serial ? "a serial line" : "a Tessio server");
}

// Two meters on one line, while another program (a second connection) holds the database's write
// lock and a long work of ours waits for it: the first meter renumbered by its Setup panel (OK,
// Yes), or a meter file imported as the settings window imports it. Meanwhile the other meter is
// read at its interval, and once the lock goes the work ends and each of its readings is stored
// once, in the order they were read.
class WorkOnALine : public RenumberingFixture, public ::testing::WithParamInterface<Line> {
protected:
    static constexpr qint64 kWorkedOn = 10000910;
    static constexpr qint64 kReadOn = 10000911;

    void SetUp() override
    {
        MeterInfoFixture::SetUp();
        protocol::ProtocolFactory::InstallDefault();
        for (const qint64 number : {kWorkedOn, kReadOn})
            Simulator.AddMeter({3, 0, number, 0});
        std::function<std::shared_ptr<meters::Meter>(qint64 number)> create;
        if (GetParam() == Line::Serial) {
            const QString pty = Simulator.StartPseudoTerminal();
            ASSERT_FALSE(pty.isEmpty());
            create = [pty](qint64 number) {
                return meters::LocalMeterV3::Create(QStringLiteral("On the line"), number, 11, pty, 2);
            };
        } else {
            const quint16 port = Simulator.StartTcp();
            ASSERT_NE(port, 0);
            create = [port](qint64 number) {
                return meters::RemoteMeterV3::Create(QStringLiteral("On the line"), number, 11,
                                                     QStringLiteral("127.0.0.1"), port, 1);
            };
        }
        Database->SetBusyTimeout(300);
        for (const qint64 number : {kWorkedOn, kReadOn})
            ASSERT_TRUE(lumo::test::SaveMeterAndWait(*Manager, create(number)));
        WorkedOn = Manager->ReturnMeterByMeterNumber(kWorkedOn);
        ReadOn = Manager->ReturnMeterByMeterNumber(kReadOn);
        ASSERT_TRUE(WorkedOn && ReadOn);
        WorkedOn->SetTimerInterval(-1);
        WorkedOn->LatestMeterData =
            std::make_shared<readings::MeterData>(WorkedOn->PersistentObjectInterface_Id());
        WorkedOn->LatestMeterData->MeterNumber = kWorkedOn;
    }
    void TearDown() override
    {
        Manager->PauseAll();
        CloseWindows();
        Database->SetBusyTimeout(5000);
        MeterInfoFixture::TearDown();
        meters::MeterProtocolFactory::Install(nullptr);
    }
    qint64 StoredOf(qint64 number)
    {
        return lumo::test::AsTestsOwn([&] { return qint64(Database->NumberOfReadsForMeterNumber(number)); });
    }

    simulator::MeterSimulator Simulator;
    std::shared_ptr<meters::Meter> WorkedOn;
    std::shared_ptr<meters::Meter> ReadOn;
};

TEST_P(WorkOnALine, TheOtherMeterIsReadOnWhileAWorkOfOursWaitsForAnotherProgramsLock)
{
    StoreReadings(WorkedOn, 5);
    const QString file = QDir::homePath() + QStringLiteral("/Worked on.mtr");
    ASSERT_EQ(maintenance::MeterExportFile::Write(Database->DatabaseFile(),
                                                  WorkedOn->PersistentObjectInterface_Id(), file, 1, 0, 5),
              QString());
    struct Case {
        const char* name;
        const char* asksForTheLock; // the beginning of the statement of the work's own that waits
        // Starts the work; `ended` once it has ended as it should.
        std::function<void(bool& ended)> start;
    };
    const Case cases[] = {
        {"renumbered by the Setup panel", "BEGIN IMMEDIATE;",
         [this](bool& ended) {
             WindowMeterInfo* window = RenumberBySetupPanel(WorkedOn, QStringLiteral("10000919"));
             QObject::connect(window, &QObject::destroyed, [&ended] { ended = true; });
         }},
        {"a meter file imported", "INSERT",
         [this, &file](bool& ended) {
             const QString databaseFile = Database->DatabaseFile();
             const core::Work<QString> work = core::WorkCarrier::StartOn<QString>(
                 QStringLiteral("Meter import"), storage::StorageWorkers::InOrder(Database->WriteLane()),
                 [file, databaseFile](core::WorkControl& control) {
                     return maintenance::MeterExportFile::AddMeter(file, databaseFile, 10000929, &control)
                         .failure;
                 });
             work.WhenEnded(Manager.get(), [work, &ended] {
                 EXPECT_EQ(work.Result(), QString());
                 ended = true;
             });
         }},
    };
    const auto simulated = Simulator.FindMeter(kReadOn);
    QSignalSpy handed(ReadOn.get(), &meters::Meter::ReadHandedToSave);
    Manager->StartAll();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return StoredOf(kReadOn) >= 1; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherProgramsLock other(Database->DatabaseFile());
        ASSERT_TRUE(other.Held());
        std::atomic<bool> waiting{false};
        lumo::test::StatementSteps steps(
            Database->DatabaseFile(), [](const QByteArray&) {}, 100,
            [&](const QByteArray& statement) {
                if (statement.startsWith(c.asksForTheLock))
                    waiting = true;
            });
        bool ended = false;
        c.start(ended);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return waiting.load(); }));
        Dialogs().VerifyAllUsed();
        const qint64 stored = StoredOf(kReadOn);
        const int replies = simulated->RepliesSent();
        // Three reads more while the work waits: with the line held, none until the lock goes.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return simulated->RepliesSent() >= replies + 3; }))
            << "the other meter answered " << simulated->RepliesSent() - replies << " reads";
        EXPECT_FALSE(ended);
        EXPECT_EQ(StoredOf(kReadOn), stored);
        ASSERT_TRUE(other.Commit());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended; }));
    }
    const auto renumbered = Manager->ReturnMeterByMeterNumber(10000919);
    ASSERT_TRUE(renumbered);
    EXPECT_EQ(renumbered->PersistentObjectInterface_Id(), WorkedOn->PersistentObjectInterface_Id());
    EXPECT_EQ(StoredOf(10000929), 5);

    Manager->PauseAll();
    ReadOn->SetTimerInterval(-1);
    ASSERT_TRUE(lumo::test::WaitUntil([&] {
        return ReadOn->Status() == meters::MeterModule::StatusIdle && StoredOf(kReadOn) >= handed.count();
    }));
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(StoredOf(kReadOn), handed.count());
    EXPECT_EQ(lumo::test::AsTestsOwn([&] {
                  return Database
                      ->SQLSelect(
                          QStringLiteral("SELECT COUNT(*) FROM MeterData a JOIN MeterData b ON "
                                         "a.MeterNumber = b.MeterNumber AND a.Id < b.Id AND a.DateInstant > "
                                         "b.DateInstant WHERE a.MeterNumber = ?"),
                          {kReadOn})
                      ->FieldAt(1)
                      .toLongLong();
              }),
              0);
}

// Another program takes the database's write lock and holds it through the Setup panel's OK and the
// move that waits for it, with the database's own busy timeout: from OK on, the other meter is read
// at its interval, never more than two of its intervals passing between two reads (counted by its
// read timer, not by the clock). The lock comes while the settings window is open on the first
// meter (its pause holds the line meanwhile), the window having read that meter itself over the
// line as it opened (the meter held no reading yet), or before it opens: a reading of the other
// meter then meets it and still waits for it as OK comes, the window having been open over
// several of the other meter's intervals (a busy timeout longer than the test keeps it waiting).
// Or the move's first step, the save of the meter's enabled state, waits for a slow disk.
TEST_P(WorkOnALine, FromOKOnTheOtherMeterIsReadAtItsIntervalUnderAnotherProgramsLock)
{
    auto* readTimer = ReadOn->findChild<core::QuickTickTimerv2*>();
    ASSERT_TRUE(readTimer);
    QSignalSpy handed(ReadOn.get(), &meters::Meter::ReadHandedToSave);
    Manager->StartAll();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return StoredOf(kReadOn) >= 1; }));
    const struct {
        const char* name;
        bool lockBeforeTheWindow;
        bool windowReadsTheMeter;
        bool slowDisk;
        int busyTimeoutMs;
        qint64 newNumber;
    } cases[] = {{"the lock taken with the window open", false, true, false, 5000, 10000919},
                 {"a reading waits for the lock as OK comes", true, false, false, 120'000, 10000920},
                 {"the enabled state's save waits for the disk", false, false, true, 5000, 10000921}};
    const auto simulatedWorkedOn = Simulator.FindMeter(kWorkedOn);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Database->SetBusyTimeout(c.busyTimeoutMs);
        const auto disk = std::make_shared<SlowDiskPreferences>();
        if (c.slowDisk)
            meters::MeterPreferences::Install(disk);
        std::optional<OtherProgramsLock> other;
        if (c.lockBeforeTheWindow) {
            other.emplace(Database->DatabaseFile());
            ASSERT_TRUE(other->Held());
            // A read of the other meter whose readings wait for the lock.
            const qsizetype before = handed.count();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return handed.count() > before; }));
        }
        const std::shared_ptr<meters::Meter> worked = Manager->ReturnMeterById(WorkedOn->PersistentObjectInterface_Id());
        ASSERT_TRUE(worked);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return worked->Status() == meters::MeterModule::StatusIdle; }));
        if (c.windowReadsTheMeter)
            worked->LatestMeterData = nullptr;
        const int workedOnReplies = simulatedWorkedOn->RepliesSent();
        WindowMeterInfo* window = WindowMeterInfo::Present(worked, WindowMeterInfo::Setup);
        ASSERT_TRUE(Idle(window));
        if (c.windowReadsTheMeter) {
            ASSERT_GT(simulatedWorkedOn->RepliesSent(), workedOnReplies) << "the window read the meter itself";
            ASSERT_TRUE(worked->LatestMeterData);
        }
        bool ended = false;
        QObject::connect(window, &QObject::destroyed, [&ended] { ended = true; });
        if (!other) {
            other.emplace(Database->DatabaseFile());
            ASSERT_TRUE(other->Held());
        } else {
            // The window stays open over several of the other meter's intervals (its pause holds the
            // line meanwhile).
            int open = 0;
            QObject during;
            QObject::connect(readTimer, &core::QuickTickTimerv2::Action, &during, [&open] { ++open; });
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return open >= 3; }));
            ASSERT_EQ(ReadOn->Status(), meters::MeterModule::StatusSavingReads);
        }

        // From OK on: the other meter's intervals between two of its reads, the most of them.
        int intervals = 0;
        int most = 0;
        int reads = 0;
        QObject context;
        QObject::connect(readTimer, &core::QuickTickTimerv2::Action, &context, [&intervals] { ++intervals; });
        QObject::connect(ReadOn.get(), &meters::Meter::ReadHandedToSave, &context, [&] {
            most = std::max(most, intervals);
            intervals = 0;
            ++reads;
        });
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        setup.ComboBoxMeterNumber->lineEdit()->selectAll();
        setup.ComboBoxMeterNumber->lineEdit()->insert(QString::number(c.newNumber));
        Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"));
        window->Save(false);
        Dialogs().VerifyAllUsed();
        if (c.slowDisk) {
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return disk->mWriting.load(); }));
        }
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return reads >= 6 || intervals > 2; }))
            << reads << " reads, " << intervals << " intervals since the last";
        most = std::max(most, intervals);
        EXPECT_LE(most, 2) << "intervals of the other meter passed unread between two reads";
        EXPECT_FALSE(ended);
        disk->mLetThrough = true;
        ASSERT_TRUE(other->Commit());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended; }));
        ASSERT_TRUE(Manager->ReturnMeterByMeterNumber(c.newNumber));
        if (c.slowDisk)
            meters::MeterPreferences::Install(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, WorkOnALine, ::testing::Values(Line::Tessio, Line::Serial),
                         [](const ::testing::TestParamInfo<Line>& line) {
                             return std::string(line.param == Line::Serial ? "Serial" : "Tessio");
                         });

}  // namespace
}  // namespace lumo::ui::meterinfo::test
