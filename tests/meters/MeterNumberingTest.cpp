// The work of a number a meter takes itself, against a real database file: the start's move of a
// number an earlier run left owed, and its settling of a number whose answer never came, with the
// meter's answers given by the test's protocols.
#include "meters/MeterNumbering.h"

#include "FakeMeterProtocols.h"
#include "MeterDatabaseFixture.h"
#include "core/tasks/WorkCarrier.h"
#include "core/util/Clock.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <optional>

namespace lumo::meters::test {
namespace {

class NumberSettling : public MeterDatabaseFixture {
protected:
    void SetUp() override
    {
        MeterDatabaseFixture::SetUp();
        MeterStore::Install(Store);
        Meter = LocalMeterV3::Create(QStringLiteral("A"), kHeld, 11, QStringLiteral("/dev/ttyS1"), 60);
        Meter->SetTimerInterval(-1);
        Store->Save(*Meter);
    }
    void TearDown() override
    {
        Manager.reset();
        MeterStore::Install(nullptr);
        MeterDatabaseFixture::TearDown();
    }
    qint64 StoredNumber() const
    {
        const auto rows =
            Database->SQLSelect(QStringLiteral("SELECT Number FROM Meter WHERE Id = ?"), {RowId()});
        return rows && rows->RecordCount() == 1 ? rows->FieldAt(1).toLongLong() : 0;
    }
    qint64 RowId() const { return Meter->PersistentObjectInterface_Id(); }
    // The first question of the start (under the number sent) is under way.
    std::shared_ptr<FakeProtocol> StartAndAsk()
    {
        Manager = std::make_unique<MeterManager>(Store, &Clock);
        EXPECT_TRUE(Manager->IsMeterPaused(kHeld));
        EXPECT_TRUE(Manager->IsMeterPaused(kSent));
        const bool asked = lumo::test::WaitUntil([&] { return Factory->Last() != nullptr; });
        EXPECT_TRUE(asked);
        return asked ? Factory->Last() : nullptr;
    }
    static std::shared_ptr<readings::MeterData> Reading()
    {
        auto reading = std::make_shared<readings::MeterData>();
        reading->MeterNumber = kSent;
        return reading;
    }

    static constexpr qint64 kHeld = 5001;
    static constexpr qint64 kSent = 4401;
    core::ManualClock Clock;
    ScopedFakeFactory Factory;
    std::shared_ptr<LocalMeterV3> Meter;
    std::unique_ptr<MeterManager> Manager;
};

} // namespace

// A number sent before the last quit, whose answer never came: the start asks the meter under it.
// Where the meter was removed or given another number before its answer comes, nothing moves and
// nothing is told; where the settings window's save replaced the meter's object under the same
// number meanwhile, the record follows the meter all the same (the object held now takes it).
TEST_F(NumberSettling, AMeterRemovedOrRenumberedBeforeItsAnswerMovesNothing)
{
    enum class Meanwhile { Removed, Renumbered, SavedUnderItsNumber };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
    };
    for (const Case& c : {Case{"removed", Meanwhile::Removed}, Case{"renumbered", Meanwhile::Renumbered},
                          Case{"saved under its number", Meanwhile::SavedUnderItsNumber}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Database->MarkMeterNumberUnanswered(RowId(), kSent), QString());
        const std::shared_ptr<FakeProtocol> asked = StartAndAsk();
        ASSERT_TRUE(asked);
        QSignalSpy renumbered(Manager.get(), &MeterManager::MeterRenumbered);
        std::shared_ptr<meters::Meter> kept = Manager->ReturnMeterById(RowId());
        switch (c.meanwhile) {
        case Meanwhile::Removed: {
            QSignalSpy deleted(Manager.get(), &MeterManager::MeterDeleted);
            Manager->DeleteMeter(kept);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return deleted.count() == 1; }));
            break;
        }
        case Meanwhile::Renumbered:
            Manager->RenumberMeter(kept, 7001);
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return renumbered.count() == 1; }));
            break;
        case Meanwhile::SavedUnderItsNumber: {
            auto edited =
                LocalMeterV3::Create(QStringLiteral("A edited"), kHeld, 11, QStringLiteral("/dev/ttyS1"), 60);
            edited->SetTimerInterval(-1);
            edited->SetPersistentObjectInterface_Id(RowId());
            ASSERT_TRUE(lumo::test::SaveMeterAndWait(*Manager, edited));
            kept = edited;
            lumo::test::Dialogs().ExpectMessage(
                QStringLiteral("The meter \"A edited\" now has the meter number 4401."));
            break;
        }
        }
        const qsizetype before = renumbered.count();
        asked->Deliver({Reading()});
        if (c.meanwhile == Meanwhile::SavedUnderItsNumber) {
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return renumbered.count() > before; }));
            ASSERT_TRUE(lumo::test::WaitUntil([] { return !lumo::test::Dialogs().Shown().isEmpty(); }));
            EXPECT_EQ(kept->Number(), kSent);
            EXPECT_EQ(StoredNumber(), kSent);
        } else {
            EXPECT_TRUE(lumo::test::StaysFalse([&] { return renumbered.count() > before; }, 200));
            EXPECT_EQ(StoredNumber(), c.meanwhile == Meanwhile::Removed ? 0 : 7001);
        }
        lumo::test::Dialogs().VerifyAllUsed();
        EXPECT_FALSE(Manager->IsMeterPaused(kSent));
        EXPECT_FALSE(Manager->IsMeterPaused(kHeld));
        EXPECT_TRUE(Database->OwedMeterNumbers().empty());
        // The next round's meter.
        Manager.reset();
        storage::StorageWorkers::WaitForIdle();
        if (c.meanwhile != Meanwhile::Removed)
            Database->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Id = ?"), {RowId()});
        Database->SQLExecute(QStringLiteral("DELETE FROM Variables WHERE name LIKE 'owedmeternumber.%'"));
        Meter = LocalMeterV3::Create(QStringLiteral("A"), kHeld, 11, QStringLiteral("/dev/ttyS1"), 60);
        Meter->SetTimerInterval(-1);
        Store->Save(*Meter);
        Factory->Made.clear();
    }
}

namespace {

// The meter with readings and a trigger, and another meter, "B", under the number 5002.
class OwedMove : public NumberSettling {
protected:
    void SetUp() override
    {
        NumberSettling::SetUp();
        auto other = LocalMeterV3::Create(QStringLiteral("B"), 5002, 11, QStringLiteral("/dev/ttyS2"), 60);
        other->SetTimerInterval(-1);
        Store->Save(*other);
        AddReadingsAndTrigger(RowId(), kHeld, 2000);
    }
    // The start: the manager loads the meters from the database.
    void Load() { Manager = std::make_unique<MeterManager>(Store, &Clock); }
};

} // namespace

// A move to a new number that an earlier run left owed is finished at the load, before the meter
// is read; one that fails (here: the number is another meter's) is told with the engine's reason,
// the meter stays under its old number and is read again, and the next start tries again.
TEST_F(OwedMove, AnOwedNumberIsMovedAtTheLoadAndAFailureIsToldAndKeptForTheNextStart)
{
    ASSERT_EQ(Database->MarkMeterNumberOwed(RowId(), 5002), QString());
    lumo::test::Dialogs().ExpectMessage(
        QStringLiteral("The readings of the meter \"A\" could not be moved to its new meter number 5002."));
    Manager.reset();
    Load();
    EXPECT_TRUE(Manager->IsMeterPaused(5001));
    QSignalSpy ended(Manager.get(), &MeterManager::MeterRenumbered);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended.count() == 1; }));
    ASSERT_TRUE(lumo::test::WaitUntil([] { return !lumo::test::Dialogs().Shown().isEmpty(); }));
    const QString shown = lumo::test::Dialogs().Shown().last();
    lumo::test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(shown.contains(QStringLiteral("UNIQUE"))) << shown.toStdString();
    EXPECT_FALSE(Manager->IsMeterPaused(5001));
    ASSERT_TRUE(Manager->ReturnMeterByMeterNumber(5001));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 5001")), 2000);
    EXPECT_EQ(Database->OwedMeterNumbers(),
              (std::vector<std::pair<qint64, qint64>>{{RowId(), 5002}}));

    // The number free again: the next start moves the record, and tells it.
    Manager.reset();
    Database->SQLExecute(QStringLiteral("DELETE FROM Meter WHERE Number = 5002"));
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("The meter \"A\" now has the meter number 5002."));
    const qsizetype before = lumo::test::Dialogs().Shown().size();
    Load();
    EXPECT_TRUE(Manager->IsMeterPaused(5001));
    EXPECT_TRUE(Manager->IsMeterPaused(5002));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Manager->ReturnMeterByMeterNumber(5002) != nullptr; }));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return lumo::test::Dialogs().Shown().size() > before; }));
    lumo::test::Dialogs().VerifyAllUsed();
    EXPECT_FALSE(Manager->IsMeterPaused(5002));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 5002")), 2000);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DataTriggers WHERE MeterNumber = 5002")), 1);
    EXPECT_TRUE(Database->OwedMeterNumbers().empty());
}

// The note of a number sent waits for another program's write lock beyond the busy timeout, tells
// its wait once on the main thread, and is written once the lock goes. A quit during the wait (the
// carrier's stop) ends it with a reason of its own, and nothing is noted.
TEST_F(NumberSettling, TheNoteOfANumberWaitsForAnotherProgramsLockUntilItGoesOrAQuit)
{
    Database->SetBusyTimeout(200);
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "a quit" : "the lock goes");
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(Database->DatabaseFile()).constData(), &other), SQLITE_OK);
        const struct Closed {
            sqlite3* db;
            ~Closed()
            {
                sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            }
        } closed{other};
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        QObject context;
        QThread* const main = QThread::currentThread();
        int waits = 0;
        std::optional<QString> ended;
        Store->NoteUnansweredNumberAsync(
            RowId(), kSent,
            [&](const QString& failure) {
                EXPECT_EQ(QThread::currentThread(), main);
                ended = failure;
            },
            &context,
            [&] {
                EXPECT_EQ(QThread::currentThread(), main);
                ++waits;
            });
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return waits > 0; }));
        EXPECT_FALSE(ended.has_value());
        if (quit)
            EXPECT_TRUE(core::WorkCarrier::StopAll(core::WorkCarrier::kQuitWaitMilliseconds));
        else
            ASSERT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return ended.has_value(); }));
        EXPECT_EQ(waits, 1);
        storage::StorageWorkers::WaitForIdle();
        const auto notes = Database->UnansweredMeterNumbers();
        if (quit) {
            EXPECT_FALSE(ended->isEmpty());
            EXPECT_TRUE(notes.empty());
        } else {
            EXPECT_EQ(*ended, QString());
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes.front().number, kSent);
            EXPECT_EQ(Database->ForgetUnansweredMeterNumber(RowId(), kSent), QString());
        }
    }
}

} // namespace lumo::meters::test
