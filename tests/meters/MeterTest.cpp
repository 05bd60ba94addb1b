/*
 * Drives meters through reads, saves, clock sets, timers and stored settings, with scripted
 * protocols standing in for the device. In the job tests a call such as ReadMeter makes the
 * factory produce a protocol; the test fetches it with Last() and ends it with Deliver, Fail or
 * Succeed. Delivered readings are saved after Deliver returns, so those tests wait for the idle
 * status before they look at the outcome or start another read. A meter's own observers and the
 * notification centre are recorded separately, because a late save reaches the second and not the
 * first. Dialogs are scripted before the action that opens them. One fixture swaps the fake store
 * for a database, and the last tests need no fixture.
 */
#include "FakeMeterProtocols.h"
#include "FakeMeterStore.h"
#include "MeterDatabaseFixture.h"

#include "core/notify/NotificationNames.h"
#include "core/util/Clock.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "meters/TimeOfUseData.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterData.h"
#include "storage/DatabaseRecord.h"
#include "storage/RecordSet.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lumo;
using namespace lumo::meters;
using namespace lumo::meters::test;
namespace Names = lumo::core::NotificationNames;

namespace {

// Fixture for job tests against the fake store. Every meter from MakeMeter shares one observer, so
// in a test with several meters their messages land in a single list, in the order they came.
class MeterJobs : public ::testing::Test {
protected:
    // EnabledStateLivesInThePreference installs its own preferences and leaves them in place.
    // Clearing them before each test keeps its list of enabled meters out of the tests that follow
    // in the same process.
    void SetUp() override { MeterPreferences::Install(nullptr); }

    // The object is a LocalMeterV3 whatever the model, so a test that passes another model changes
    // the model number and nothing else. The last argument of Create is the read interval.
    std::shared_ptr<Meter> MakeMeter(qint64 model, qint64 number = 1234)
    {
        auto meter = LocalMeterV3::Create(QStringLiteral("Main"), number, model, QString(), 900);
        meter->SubjectInterface_RegisterObserver(mObserver);
        return meter;
    }
    // The default date is evaluated at each call, so such readings are on time for a meter that
    // runs on the real clock. A test that gives its meter a ManualClock has to pass a date taken
    // from that clock; otherwise a first reading may count as far off and open the clock warning.
    QList<std::shared_ptr<readings::MeterData>> Readings(int count, const QDateTime& meterDate = QDateTime::currentDateTimeUtc())
    {
        QList<std::shared_ptr<readings::MeterData>> list;
        for (int i = 0; i < count; ++i) {
            auto reading = std::make_shared<readings::MeterData>(1);
            reading->MeterDate = meterDate;
            list.append(reading);
        }
        return list;
    }

    // Declared first, so the application exists before the fakes and the observer are built and is
    // destroyed after them.
    lumo::test::TestApplication mApp;
    ScopedFakeFactory mFactory;
    ScopedStore<FakeMeterStore> mStore;
    std::shared_ptr<RecordingObserver> mObserver = std::make_shared<RecordingObserver>();
};

// A read with readings ends (ReadHandedToSave) as its readings go to the store; its observers
// and the notification centre hear of it once, after the save, with the meter idle again.
TEST_F(MeterJobs, RegularReadSavesThenAnnouncesOnce)
{
    RecordingReceiver posts({Names::Notification_Meter_SuccessReadRegularData});
    mStore->StoredReadings = 5;  // not the first reading: no clock check
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    // Raised by hand so that the check after ReadMeter shows that a read which starts takes the
    // flag down. BusyMeterRefusesEveryJob holds the other half of the rule: a refused read leaves
    // it up.
    meter->BasedOnTimerIntervalIsReadyToRead = true;
    meter->ReadMeter();
    auto protocol = mFactory->Last();
    ASSERT_TRUE(protocol);
    EXPECT_FALSE(protocol->SecondRequest);
    EXPECT_EQ(protocol->Sends, 1);
    EXPECT_FALSE(meter->BasedOnTimerIntervalIsReadyToRead);
    EXPECT_EQ(meter->Status(), MeterModule::StatusCommandSent);

    const auto readings = Readings(2);
    int handedOver = 0;
    // Has to be connected before Deliver, because the signal is emitted while Deliver runs: the
    // count is already 1 when the call returns, and it must still be 1 after the save.
    QObject::connect(meter.get(), &Meter::ReadHandedToSave, [&] { ++handedOver; });
    protocol->Deliver(readings);
    // The protocol is finished with before the save ends: by the time Deliver returns it has been
    // stopped once and unbound, and the meter has moved from StatusCommandSent to
    // StatusSavingReads.
    EXPECT_EQ(protocol->Stops, 1);
    EXPECT_GE(protocol->Unbinds, 1);
    EXPECT_EQ(meter->Status(), MeterModule::StatusSavingReads);
    EXPECT_EQ(handedOver, 1);
    EXPECT_TRUE(mObserver->Messages.isEmpty());
    EXPECT_TRUE(posts.Names.isEmpty());

    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    // Of the two readings delivered, the last in the list becomes the meter's latest. The
    // comparison is between shared pointers, so it must be the same object and not an equal one.
    EXPECT_EQ(meter->LatestMeterData, readings.last());
    EXPECT_EQ(mObserver->Messages, QStringList{Names::Notification_Meter_SuccessReadRegularData});
    EXPECT_EQ(handedOver, 1);
    ASSERT_EQ(posts.Names.size(), 1);
    // The posted data begins with the meter number, 1234 by MakeMeter's default; the list of
    // readings follows at position 1.
    EXPECT_EQ(posts.Data[0].value(0).toLongLong(), 1234);
    EXPECT_EQ(meter->ReadsToPullNext(), meter->ReadsToPull);
    EXPECT_EQ(meter->CurrentProtocol(), protocol);  // kept until the next job
}

// With no readings there is nothing to save, so the meter is idle as soon as Deliver returns and
// no wait is needed. The read still counts as a success for observers. ReadCount stays 0 for this
// model, whereas the model in the next test has reached 2 once its second read is under way.
TEST_F(MeterJobs, EmptyReadEndsIdleWithoutSaving)
{
    auto meter = MakeMeter(MeterModule::ModelM1V2);
    meter->ReadMeter();
    mFactory->Last()->Deliver({});
    EXPECT_EQ(meter->Status(), MeterModule::StatusIdle);
    EXPECT_EQ(mObserver->Messages, QStringList{Names::Notification_Meter_SuccessReadRegularData});
    EXPECT_EQ(meter->ReadCount(), 0);
}

// Walks through the choice between the two requests, where SecondRequest true means B. The start
// gives B; B succeeds empty, so A follows; A fails, so A is repeated; A delivers a reading, so the
// rule starts over with B; B fails, so B is repeated. A failure therefore repeats the request that
// failed, and the choice changes only after a success.
TEST_F(MeterJobs, TwoRequestRuleOfNewerModels)
{
    auto meter = MakeMeter(MeterModule::ModelTravexPulseV4);
    // First read after start: request B. It succeeds empty, so request A follows.
    meter->ReadMeter();
    EXPECT_TRUE(mFactory->Last()->SecondRequest);
    // The meter has no latest reading before its first read, so the protocol is made with a null
    // one.
    EXPECT_EQ(mFactory->LatestGiven.back(), nullptr);
    mFactory->Last()->Deliver({});
    EXPECT_TRUE(meter->WasSecondReadSuccessful());
    meter->ReadMeter();
    EXPECT_FALSE(mFactory->Last()->SecondRequest);
    EXPECT_EQ(meter->ReadCount(), 2);
    // A failed read leaves the counters: the next is request A again.
    mFactory->Last()->Fail(1);
    meter->ReadMeter();
    EXPECT_FALSE(mFactory->Last()->SecondRequest);
    // A read that delivers readings resets the rule: request B next.
    mFactory->Last()->Deliver(Readings(1));
    // A delivered reading is still being saved here. The next read may start only from idle, since
    // a busy meter refuses it and Last() would go on returning the finished protocol.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    meter->ReadMeter();
    EXPECT_TRUE(mFactory->Last()->SecondRequest);
    // A failed request B is followed by request B.
    mFactory->Last()->Fail(3);
    meter->ReadMeter();
    EXPECT_TRUE(mFactory->Last()->SecondRequest);
}

// Three busy statuses times three jobs give the 9 refusals expected at the end, both on the
// notification centre and at the observer. A refusal makes no protocol, leaves the status as it
// was and does not use up the timer's flag, so a due read is not lost while another job runs.
TEST_F(MeterJobs, BusyMeterRefusesEveryJob)
{
    RecordingReceiver posts({Names::Notification_Meter_Busy});
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    for (qint64 status : {1, 2, 3}) {
        meter->SetStatus(status);
        meter->BasedOnTimerIntervalIsReadyToRead = true;
        meter->ReadMeter();
        meter->ReadMeterTimeOfUseSchedule();
        meter->ChangeCTRatio(200, 0);
        EXPECT_EQ(meter->Status(), status);
        EXPECT_TRUE(meter->BasedOnTimerIntervalIsReadyToRead);
    }
    EXPECT_TRUE(mFactory->Made.empty());
    EXPECT_EQ(posts.Names.size(), 9);
    EXPECT_EQ(posts.Data[0].value(1).toString(), QString());
    EXPECT_EQ(mObserver->Messages.count(Names::Notification_Meter_Busy), 9);
}

// Whether a failed read still sends a stop depends on the error kind and the model. For model 1,
// kinds 1 and 2 send none while 3 and 6 send one; ModelZTower sends none even for kind 3, which
// stops model 1. The meter returns to idle in all five cases.
TEST_F(MeterJobs, StopFrameOnErrorsDependsOnKindAndModel)
{
    RecordingReceiver posts({Names::Notification_Meter_ErrorCommunicationProtocol});
    struct Case {
        qint64 Model;
        qint64 Kind;
        int Stops;
    };
    const Case cases[] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 1}, {1, 6, 1}, {MeterModule::ModelZTower, 3, 0}};
    for (const Case& c : cases) {
        auto meter = MakeMeter(c.Model);
        meter->ReadMeter();
        mFactory->Last()->Fail(c.Kind, 7, QStringLiteral("bad"));
        EXPECT_EQ(mFactory->Last()->Stops, c.Stops) << c.Model << " " << c.Kind;
        EXPECT_EQ(meter->Status(), MeterModule::StatusIdle);
    }
    ASSERT_EQ(posts.Data.size(), 5u);
    // Index 2 is the case {1, 3, 1}. The error data holds the meter number, the kind, and then the
    // second and third arguments of Fail, in that order; the timeout test relies on the same
    // layout.
    EXPECT_EQ(posts.Data[2], (QVariantList{qint64(1234), qint64(3), qint64(7), QStringLiteral("bad")}));
}

// Takes the jobs other than a regular read through success, failure and refusal. They have no
// readings to save, so each ends inside the emit, Fail or Succeed call and nothing here waits.
TEST_F(MeterJobs, TimeOfUseSixMonthAndPasswordJobs)
{
    RecordingReceiver posts({Names::Notification_Meter_SuccessReadTOUSchedule, Names::Notification_Verify_Success,
                             Names::Notification_Meter_SuccessReadSixMonthData});
    auto v2 = MakeMeter(MeterModule::ModelM2V2);
    v2->ReadMeterTimeOfUseSchedule();
    EXPECT_FALSE(mFactory->Last()->WithHolidays);
    auto data = std::make_shared<TimeOfUseData>(1234);
    // An observer told of the success already finds the result stored and the meter idle.
    struct Checker : core::ObserverInterface {
        Meter* Watched = nullptr;
        bool SawResult = false;
        void ObserverInterface_Update(core::SubjectInterface&, const core::Notification&) override
        {
            // Recorded during the notification itself. A check after the emit would pass even if
            // observers were told before the result was stored or while the meter was still busy.
            SawResult = Watched->LatestTimeOfUse != nullptr && Watched->Status() == MeterModule::StatusIdle;
        }
    };
    auto checker = std::make_shared<Checker>();
    // A plain pointer is enough because v2 lives until the end of the test, beyond the last
    // notification the checker gets.
    checker->Watched = v2.get();
    v2->SubjectInterface_RegisterObserver(checker);
    emit mFactory->Last()->TimeOfUseSuccess(data);
    EXPECT_EQ(v2->LatestTimeOfUse, data);
    EXPECT_TRUE(checker->SawResult);

    auto v5 = MakeMeter(MeterModule::ModelTravexHVV5);
    v5->ReadMeterTimeOfUseSchedule();
    EXPECT_TRUE(mFactory->Last()->WithHolidays);
    // Ends the time-of-use job so that v5 is idle and accepts the six-month read. Being a failure,
    // it adds no success to the posted names compared further down.
    mFactory->Last()->Fail(1);

    // A six-month read that fails keeps the earlier result.
    auto sixMonths = std::make_shared<SixMonthData>(v5->Number());
    v5->ReadMeterSixMonthData();
    emit mFactory->Last()->SixMonthSuccess(sixMonths);
    // The second read starts with a result already in place, so its failure shows that
    // LatestSixMonthData is neither cleared at the start nor on an error.
    v5->ReadMeterSixMonthData();
    mFactory->Last()->Fail(2);
    EXPECT_EQ(v5->LatestSixMonthData, sixMonths);

    v5->VerifyPassword(4321);
    EXPECT_EQ(mFactory->Last()->Password, 4321);
    mFactory->Last()->Succeed();
    // The names appear in the order the jobs ended, not in the order the receiver was given them:
    // the six-month success comes before the password check.
    EXPECT_EQ(posts.Names, (QStringList{Names::Notification_Meter_SuccessReadTOUSchedule,
                                        Names::Notification_Meter_SuccessReadSixMonthData,
                                        Names::Notification_Verify_Success}));

    // The zTower device has no model row: its time-of-use read is refused, the meter stays idle.
    auto tower = MakeMeter(MeterModule::ModelZTower);
    // The factory's count is taken before the call because earlier jobs have already made
    // protocols; an unchanged count proves that none was made for the refused one. Unlike a busy
    // meter's refusal, this one is reported as a communication error.
    const size_t made = mFactory->Made.size();
    tower->ReadMeterTimeOfUseSchedule();
    EXPECT_EQ(mFactory->Made.size(), made);
    EXPECT_EQ(tower->Status(), MeterModule::StatusIdle);
    EXPECT_EQ(mObserver->Messages.last(), Names::Notification_Meter_ErrorCommunicationProtocol);
}

// An attempt and a confirmed set are tracked apart. On 10 March the change fails: LastClockSet
// stays empty, yet NeedsClockSync is false for the rest of that day. On 11 March it is true again,
// the change succeeds, and only then is a date recorded.
TEST_F(MeterJobs, ClockSetIsRecordedWhenConfirmed)
{
    core::ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    // SetClock takes the address of the clock, so the clock is declared before the meter and
    // outlives it. The other tests with a ManualClock keep to the same order.
    meter->SetClock(&clock);
    meter->NeedsDailyClockSet = true;
    EXPECT_TRUE(meter->NeedsClockSync());
    const QDateTime moment = meter->MeterTimeNow();
    meter->ChangeDateAndTime(moment, 77);
    EXPECT_EQ(mFactory->Last()->Change.What, MeterChange::DateAndTime);
    EXPECT_EQ(mFactory->Last()->Password, 77);
    EXPECT_FALSE(meter->LastClockSet.has_value());
    EXPECT_FALSE(meter->NeedsClockSync());  // one attempt a day
    mFactory->Last()->Fail(1);
    EXPECT_FALSE(meter->LastClockSet.has_value());
    // Kind 1 sends no stop for a clock change either, as with the reads in
    // StopFrameOnErrorsDependsOnKindAndModel.
    EXPECT_EQ(mFactory->Last()->Stops, 0);

    clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(12, 0), Qt::UTC));
    EXPECT_TRUE(meter->NeedsClockSync());
    meter->ChangeDateAndTime(meter->MeterTimeNow(), 77);
    mFactory->Last()->Succeed();
    ASSERT_TRUE(meter->LastClockSet.has_value());
    EXPECT_EQ(meter->LastClockSet->date(), QDate(2026, 3, 11));
    EXPECT_EQ(mObserver->Messages.last(), Names::Notification_Meter_SuccessChange);
}

// The device answers properly here and only the store refuses. The readings are then not taken as
// the latest, and the failure is reported like a protocol error, under a kind of its own with its
// own message.
TEST_F(MeterJobs, FailedSaveReturnsMeterToIdle)
{
    RecordingReceiver posts({Names::Notification_Meter_ErrorCommunicationProtocol});
    mStore->SaveSucceeds = false;
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    meter->ReadMeter();
    mFactory->Last()->Deliver(Readings(1));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    EXPECT_EQ(meter->LatestMeterData, nullptr);
    EXPECT_EQ(mObserver->Messages.last(), Names::Notification_Meter_ErrorCommunicationProtocol);
    ASSERT_EQ(posts.Data.size(), 1u);
    // Position 1 of the error data is the kind; position 0 is the meter number.
    const qint64 kind = posts.Data[0].value(1).toLongLong();
    EXPECT_EQ(kind, protocol::CommunicationProtocol::ReadingsNotSaved);
    EXPECT_EQ(protocol::CommunicationProtocol::ErrorMessage(kind, meter.get()), "Readings Could Not Be Saved");
}

// Readings that wait for the database free their meter at once, and their late save is
// announced without ending the job the meter has taken up meanwhile; the meter's latest reading
// is the newest read, whichever save ends first.
TEST_F(MeterJobs, AWaitingSaveFreesTheMeterAndItsLateEndLeavesTheNextJobAlone)
{
    RecordingReceiver posts({Names::Notification_Meter_SuccessReadRegularData});
    mStore->StoredReadings = 5;
    mStore->Waits = true;
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    const auto first = Readings(1);
    const auto second = Readings(1);
    meter->ReadMeter();
    mFactory->Last()->Deliver(first);
    EXPECT_EQ(meter->Status(), MeterModule::StatusSavingReads);
    // Idle is reached although the save has not ended. The first reading is already the latest at
    // this point, unlike after a refused save, where LatestMeterData stays null.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    EXPECT_EQ(meter->LatestMeterData, first.last());
    meter->ReadMeter();
    mFactory->Last()->Deliver(second);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    EXPECT_EQ(meter->LatestMeterData, second.last());
    EXPECT_TRUE(mObserver->Messages.isEmpty()); // nothing is saved yet

    meter->ReadMeter();
    EXPECT_EQ(meter->Status(), MeterModule::StatusCommandSent);
    // Ends both waiting saves while the third read is under way. That job has to keep its
    // StatusCommandSent, or the meter would look free with a protocol still at work.
    mStore->Release(MeterStore::SaveOutcome::Saved);
    EXPECT_EQ(meter->Status(), MeterModule::StatusCommandSent);
    EXPECT_TRUE(mObserver->Messages.isEmpty());
    // The first read's save has now ended as well, but it must not put its older reading back over
    // the second one.
    EXPECT_EQ(meter->LatestMeterData, second.last());
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return posts.Names.size() == 2; }));
    // The lists hold shared pointers, so equality means that the very objects delivered are
    // posted, and that the earlier read is announced first.
    EXPECT_EQ(posts.Data[0].value(1).value<QList<std::shared_ptr<readings::MeterData>>>(), first);
    EXPECT_EQ(posts.Data[1].value(1).value<QList<std::shared_ptr<readings::MeterData>>>(), second);

    // The third read's readings are stored at once: it ends as every read does.
    mStore->Waits = false;
    const auto third = Readings(1);
    mFactory->Last()->Deliver(third);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return posts.Names.size() == 3; }));
    EXPECT_EQ(meter->Status(), MeterModule::StatusIdle);
    // Three reads were announced on the notification centre but the observer heard of one: the two
    // late saves do not reach the meter's observers, only the third read, which ended in the
    // normal way.
    EXPECT_EQ(mObserver->Messages, QStringList{Names::Notification_Meter_SuccessReadRegularData});
    EXPECT_EQ(meter->LatestMeterData, third.last());
}

TEST_F(MeterJobs, TimeoutOfAJobThatNeverEndedLeavesTheMeterIdle)
{
    RecordingReceiver posts({Names::Notification_Meter_ErrorCommunicationProtocol});
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    meter->Handler_CommunicationProtocol_Timeout();  // idle: nothing to end
    EXPECT_TRUE(posts.Data.empty());
    meter->ReadMeter();
    // Kept because Last() returns the newer protocol once the next read has started, and the late
    // answer has to come from the old one.
    auto stuck = mFactory->Last();
    meter->Handler_CommunicationProtocol_Timeout();
    EXPECT_EQ(meter->Status(), MeterModule::StatusIdle);
    ASSERT_EQ(posts.Data.size(), 1u);
    // A timeout has the layout of any protocol error: meter number, kind 1, code 0 and the text.
    EXPECT_EQ(posts.Data[0], (QVariantList{QVariant::fromValue<qint64>(1234), QVariant::fromValue<qint64>(1),
                                           QVariant::fromValue<qint64>(0), QString("Timeout")}));
    EXPECT_EQ(mObserver->Messages.last(), Names::Notification_Meter_ErrorCommunicationProtocol);
    // A late answer of the abandoned protocol ends nothing.
    meter->ReadMeter();
    // An empty delivery from the current protocol would turn the meter idle at once, as
    // EmptyReadEndsIdleWithoutSaving shows. That the status stays at StatusCommandSent proves that
    // the old protocol is no longer listened to.
    stuck->Deliver({});
    EXPECT_EQ(meter->Status(), MeterModule::StatusCommandSent);
}

// Pins the limit of the first-reading check: 61 seconds off brings the warning, 60 seconds off
// does not. The check applies only while the store holds no reading of the meter, and the store is
// asked once per read.
TEST_F(MeterJobs, FirstReadingFarOffWarnsOnce)
{
    core::ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    meter->SetClock(&clock);
    lumo::test::Dialogs().ExpectMessage(QStringLiteral("appears to be set wrong"), platform::DialogResult::Cancel);
    meter->ReadMeter();
    mFactory->Last()->Deliver(Readings(1, clock.Now().addSecs(-61)));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    // Now the database holds a reading: no second check, even 10 minutes off; the meter asks the
    // database at every read, it never remembers.
    EXPECT_EQ(mStore->Lookups, 1);
    meter->ReadMeter();
    // Ten minutes is far beyond the limit, but no dialog is scripted, because the reading saved by
    // the first read switches the check off.
    mFactory->Last()->Deliver(Readings(1, clock.Now().addSecs(-600)));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    EXPECT_EQ(mStore->Lookups, 2);

    auto exact = MakeMeter(MeterModule::ModelTravexV3, 555);
    exact->SetClock(&clock);
    // The fake already counts the readings saved above. Back at 0, the read of meter 555 is a
    // first reading, so it is the 60 seconds that keep the warning away and not the stored count.
    mStore->StoredReadings = 0;
    exact->ReadMeter();
    mFactory->Last()->Deliver(Readings(1, clock.Now().addSecs(-60)));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return exact->Status() == MeterModule::StatusIdle; }));
}

// Readings told to wait and then refused were never stored: the next read asks the database
// again and, on time or not, is checked as the meter's first reading.
TEST_F(MeterJobs, AReadWhoseSaveWaitedThenFailedLeavesTheNextReadItsClockCheck)
{
    core::ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    auto meter = MakeMeter(MeterModule::ModelTravexV3);
    meter->SetClock(&clock);
    mStore->Waits = true;
    meter->ReadMeter();
    // Exactly on time, so this first check passes without a dialog, and the warning expected below
    // can come only from the second read.
    mFactory->Last()->Deliver(Readings(1, clock.Now()));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    // The refusal arrives when the meter is already idle. Had the meter noted at handover that it
    // now has a reading, the next read would skip its check.
    mStore->Release(MeterStore::SaveOutcome::Failed);
    mStore->Waits = false;

    auto& dialogs = lumo::test::Dialogs();
    dialogs.ExpectMessage(QStringLiteral("appears to be set wrong"), platform::DialogResult::Cancel);
    meter->ReadMeter();
    mFactory->Last()->Deliver(Readings(1, clock.Now().addSecs(-600)));
    // Waits for the dialog itself, since the idle status alone does not say that the warning has
    // been shown.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return dialogs.Shown().size() == 1; }));
    EXPECT_EQ(mStore->Lookups, 2);
    dialogs.VerifyAllUsed();
}

// The first-reading check against the real store: a meter whose readings are all removed while
// the program runs is checked again at its next read.
class FirstReadingOnTheDatabase : public MeterDatabaseFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because Store, installed on the next line, belongs to it.
        MeterDatabaseFixture::SetUp();
        MeterStore::Install(Store);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the store is uninstalled before the base fixture takes down what
        // lies beneath it.
        MeterStore::Install(nullptr);
        MeterDatabaseFixture::TearDown();
    }
    // One read of the meter whose reading is `offSeconds` off the computer's clock, until saved.
    void Read(Meter& meter, qint64 offSeconds)
    {
        // The reading refers to its meter by the database id, so the meter has to be saved before
        // Read is called.
        auto reading = std::make_shared<readings::MeterData>(meter.PersistentObjectInterface_Id());
        reading->MeterNumber = meter.Number();
        reading->ComputerDate = clock.Now();
        reading->MeterDate = clock.Now().addSecs(offSeconds);
        const qint64 before = RowCount(QStringLiteral("MeterData"));
        meter.ReadMeter();
        mFactory->Last()->Deliver({reading});
        // Waits for exactly one new row, counted from before the read, and then for the idle
        // status. A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return RowCount(QStringLiteral("MeterData")) == before + 1; }));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter.Status() == MeterModule::StatusIdle; }));
        // Moves on a minute so that successive readings differ in time: with an offset of -600 the
        // first is dated 11:50 and the next 11:51.
        clock.AdvanceSeconds(60);
    }

    core::ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
    ScopedFakeFactory mFactory;
};

TEST_F(FirstReadingOnTheDatabase, AMeterWhoseReadingsWereAllRemovedIsCheckedAgain)
{
    auto meter = LocalMeterV3::Create(QStringLiteral("Main"), 1234, MeterModule::ModelTravexV3, QString(), 900);
    meter->SetClock(&clock);
    Store->Save(*meter);
    auto& dialogs = lumo::test::Dialogs();
    dialogs.ExpectMessage(QStringLiteral("appears to be set wrong"), platform::DialogResult::Cancel);
    Read(*meter, -600);
    // Read waits for the row and the idle status but not for the warning, so the test waits for
    // that here. Shown() keeps growing, which is why the second warning is awaited as a size of 2.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return dialogs.Shown().size() == 1; }));
    Read(*meter, -600);  // a stored reading: no check

    // The meter object is not told of the removal. It can find out only by asking the store at its
    // next read, which is what this test holds it to.
    Database->DeleteMeterData(meter->PersistentObjectInterface_Id());
    ASSERT_EQ(RowCount(QStringLiteral("MeterData")), 0);
    dialogs.ExpectMessage(QStringLiteral("appears to be set wrong"), platform::DialogResult::Cancel);
    Read(*meter, -600);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return dialogs.Shown().size() == 2; }));
    dialogs.VerifyAllUsed();
}

// A keychain failure and the clock warning of a first read that come at once are shown one after
// the other, in the order they came, whichever comes first: the second never opens over the first.
TEST_F(MeterJobs, AKeychainFailureAndTheClockWarningAreShownInTurn)
{
    core::ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    auto& dialogs = lumo::test::Dialogs();
    // A first read 600 seconds off, ten times the limit, so it brings the clock warning while the
    // store holds no readings. The meter lives only inside the lambda, which therefore stays until
    // the meter is idle.
    auto firstRead = [&](qint64 number) {
        auto meter = MakeMeter(MeterModule::ModelTravexV3, number);
        meter->SetClock(&clock);
        meter->ReadMeter();
        mFactory->Last()->Deliver(Readings(1, clock.Now().addSecs(-600)));
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return meter->Status() == MeterModule::StatusIdle; }));
    };

    // The warning is open when the keychain's failure arrives.
    dialogs.ExpectMessage(QStringLiteral("appears to be set wrong"), platform::DialogResult::Cancel, [&] {
        // Runs from within the open clock warning. Shown() already counts that dialog, so a size
        // of 1 after the call means that the keychain message was held back until this one closes.
        MeterManager::TellSecretsNotStored(QStringLiteral("The keychain is locked"));
        EXPECT_EQ(dialogs.Shown().size(), 1) << "the keychain failure opened over the clock warning";
    });
    dialogs.ExpectMessage(QStringLiteral("The keychain is locked"));
    firstRead(555);
    EXPECT_EQ(dialogs.Shown().size(), 2);
    dialogs.VerifyAllUsed();

    // The keychain failure is open when the first read's warning comes.
    mStore->StoredReadings = 0;
    // With the stored count back at 0, the read of meter 556 is a first reading again; meter 555's
    // saved reading would otherwise suppress the warning that this half needs.
    dialogs.ExpectMessage(QStringLiteral("was not stored in the keychain"), platform::DialogResult::Action, [&] {
        // A whole read, from request to idle, runs while the keychain dialog is open. The meter
        // must be able to finish its save with its warning still waiting, or the wait inside
        // firstRead would fail.
        firstRead(556);
        EXPECT_EQ(dialogs.Shown().size(), 1) << "the clock warning opened over the keychain failure";
    });
    dialogs.ExpectMessage(QStringLiteral("appears to be set wrong"), platform::DialogResult::Cancel);
    // This one call brings up both dialogs, so both are scripted before it and have been shown
    // when it returns.
    MeterManager::TellSecretsNotStored(QStringLiteral("The keychain is locked"));
    EXPECT_EQ(dialogs.Shown().size(), 2);
    // The message says that backups made meanwhile hold the older secrets too, and how that ends.
    const QString told = dialogs.Shown().filter(QStringLiteral("was not stored in the keychain")).value(0);
    dialogs.VerifyAllUsed();
    // These fragments are matched word for word, so a change to the message's wording has to be
    // repeated here.
    EXPECT_TRUE(told.contains(QStringLiteral("every backup of the database made meanwhile holds it too")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("The next start then moves those passwords and keys into it, and the "
                                             "next backup holds none")))
        << told.toStdString();
}

// The preference is one comma-separated list in which + before a meter number means enabled and -
// disabled. An entry with another sign, such as x9, counts as disabled. Looking up listed meters
// writes nothing, so the odd entry survives until something else changes the list.
TEST_F(MeterJobs, EnabledStateLivesInThePreference)
{
    auto preferences = std::make_shared<MemoryMeterPreferences>();
    preferences->SetValue("metersEnabledState", "+5,-7,x9");
    MeterPreferences::Install(preferences);
    EXPECT_TRUE(Meter::IsEnabled(*MakeMeter(1, 5)));
    EXPECT_FALSE(Meter::IsEnabled(*MakeMeter(1, 7)));
    EXPECT_FALSE(Meter::IsEnabled(*MakeMeter(1, 9)));
    EXPECT_EQ(preferences->Value("metersEnabledState", {}).toString(), "+5,-7,x9");  // nothing written
    auto fresh = MakeMeter(1, 11);
    EXPECT_TRUE(fresh->Enabled());
    // Meter 11 had no entry and has been added as enabled. Writing the list also put the odd entry
    // into the regular form, x9 becoming -9.
    EXPECT_EQ(preferences->Value("metersEnabledState", {}).toString(), "+5,-7,-9,+11");
    fresh->SetEnabled(false);
    EXPECT_EQ(preferences->Value("metersEnabledState", {}).toString(), "+5,-7,-9,-11");
    fresh->SetNumber(12);  // a new number starts enabled
    EXPECT_TRUE(fresh->Enabled());
}

// A subject must tolerate an observer that removes itself in the middle of a round. The observer
// behind it must still be told, and an observer registered twice is told twice.
TEST_F(MeterJobs, ObserversRemovingThemselves)
{
    struct SelfRemover : core::ObserverInterface {
        std::shared_ptr<core::ObserverInterface> Self;
        int Calls = 0;
        void ObserverInterface_Update(core::SubjectInterface& subject, const core::Notification&) override
        {
            ++Calls;
            subject.SubjectInterface_RemoveObserver(Self);
        }
    };
    auto meter = LocalMeterV2::Create("A", 1, 1, QString(), -1);
    auto first = std::make_shared<SelfRemover>();
    // The observer needs a shared pointer to itself to name itself in the removal. This makes an
    // ownership cycle that would keep it alive for good, so the test breaks it at the end.
    first->Self = first;
    auto second = std::make_shared<RecordingObserver>();
    meter->SubjectInterface_RegisterObserver(first);
    meter->SubjectInterface_RegisterObserver(second);
    meter->SubjectInterface_RegisterObserver(second);
    meter->SubjectInterface_NotifyObservers(core::Notification(QStringLiteral("one")));
    meter->SubjectInterface_NotifyObservers(core::Notification(QStringLiteral("two")));
    EXPECT_EQ(first->Calls, 1);
    // Two messages per round come from the double registration. That both arrive in the first
    // round shows that the removal in front of them made the subject skip nobody.
    EXPECT_EQ(second->Messages, (QStringList{"one", "one", "two", "two"}));
    first->Self.reset();  // the observer held itself only so that it could name itself
}

TEST(MeterClock, ZonesOffsetsAndDailySet)
{
    core::ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    auto meter = LocalMeterV3::Create("A", 1, 11, QString(), -1);
    meter->SetClock(&clock);
    // Zone names are matched without regard to case and kept in their proper spelling.
    meter->SetMtrClkTimezone("gmt");
    EXPECT_EQ(meter->MtrClkTimezone(), "GMT");
    EXPECT_EQ(meter->GMTOffset(), 0);
    EXPECT_EQ(meter->TimezoneUTCoffsetTxt(), "(UTC+0)");
    meter->SetMtrClkTimezone("asia/kolkata");
    EXPECT_EQ(meter->MtrClkTimezone(), "Asia/Kolkata");
    // The offset is in hours and may be fractional: 5 hours 30 minutes is 5.5 here and 5:30 in the
    // text, where the minutes appear only if they are not zero.
    EXPECT_EQ(meter->GMTOffset(), 5.5);
    EXPECT_EQ(meter->TimezoneUTCoffsetTxt(), "(UTC+5:30)");
    // An unknown or empty name is ignored and the previous zone stays. For this reason
    // LoadedWithZone has to go through a database row to get a meter with an unknown zone.
    meter->SetMtrClkTimezone("Nowhere/Atlantis");
    meter->SetMtrClkTimezone("");
    EXPECT_EQ(meter->MtrClkTimezone(), "Asia/Kolkata");
    meter->SetMtrClkTimezone("America/St_Johns");
    EXPECT_EQ(meter->GMTOffset(), -3.5);
    EXPECT_EQ(meter->TimezoneUTCoffsetTxt(), "(UTC-3:30)");
    meter->SetMtrClkTimezone("America/New_York");
    EXPECT_EQ(meter->TimezoneUTCoffsetTxt(), "(UTC-5)");
    // Only the clock moves, from January to July, and the text goes from UTC-5 to UTC-4: the
    // offset is worked out for the current moment and not fixed when the zone is set.
    clock.SetNow(QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(meter->TimezoneUTCoffsetTxt(), "(UTC-4)");

    // Daily clock set: today in the meter's zone decides. 02:00 UTC is still yesterday in New York.
    meter->NeedsDailyClockSet = false;
    EXPECT_FALSE(meter->NeedsClockSync());
    meter->NeedsDailyClockSet = true;
    EXPECT_TRUE(meter->NeedsClockSync());
    clock.SetNow(QDateTime(QDate(2026, 7, 16), QTime(2, 0), Qt::UTC));
    meter->LastClockSet = QDate(2026, 7, 15).startOfDay();
    EXPECT_FALSE(meter->NeedsClockSync());
    // 05:00 UTC is 01:00 on 16 July in New York, one day past the last set, so the clock is due.
    clock.SetNow(QDateTime(QDate(2026, 7, 16), QTime(5, 0), Qt::UTC));
    EXPECT_TRUE(meter->NeedsClockSync());
    // A last set that lies in the future does not count as due; a comparison for mere inequality
    // of the dates would ask for a set here.
    meter->LastClockSet = QDate(2026, 7, 20).startOfDay();  // the computer's clock went back
    EXPECT_FALSE(meter->NeedsClockSync());
}

namespace {

// A meter as the row reader makes it: its zone straight from the stored column, whether or not the
// platform knows that zone.
std::shared_ptr<Meter> LoadedWithZone(const QString& zone)
{
    // A throwaway meter supplies the columns and their ordinary values, so that only the zone
    // differs from what a saved meter would hold.
    const storage::DatabaseRecord record = LocalMeterV3::Create("A", 1, 11, QString(), -1)->ToDatabaseRecord();
    // Columns that the row needs besides those of the record. Names and values are matched by
    // position, so the two lists must grow together.
    QStringList names{"Id", "SerialPortBaudRate", "RemoteAddress", "RemotePort", "ApiKey", "Password", "GroupID"};
    std::vector<QVariant> values{0, 0, QString(), 0, QString(), QVariant(), QVariant()};
    for (const auto& [name, value] : record.Columns()) {
        names << name;
        values.push_back(name == QLatin1String("Timezone") ? QVariant(zone) : value);
    }
    // Added as nulls only where the record left them out, so that no column name appears twice.
    for (const char* absent : {"SerialPortPath", "LastClockSetDate"}) {
        if (!names.contains(QLatin1String(absent))) {
            names << QLatin1String(absent);
            values.emplace_back();
        }
    }
    storage::RecordSet rows(names, {values});
    // Makes the single row the current one before CreateMeter reads from it.
    rows.MoveFirst();
    return Meter::CreateMeter(rows);
}

}  // namespace

// The clock warning shows each time with the abbreviation and the offset of its own instant in the
// meter's zone, across both changes of daylight saving time, whatever the computer's own zone is.
// A zone that the platform does not know (a stored row's) names no zone, and its moment is shown at
// the offset it came with.
TEST(MeterClock, TheWarningNamesTheZoneAndOffsetOfTheMomentShown)
{
    // The rows pair instants on either side of a change. In New York 06:59:20 UTC on 8 March is
    // 01:59:20 EST, and a minute later it is 03:00:20 EDT. On 1 November 05:59:20 and 06:59:20 UTC
    // both read 01:59:20, so only the abbreviation and offset tell them apart. Santiago has
    // numeric abbreviations, Kolkata an offset with minutes, and UTC shows no separate
    // abbreviation.
    const struct {
        const char* zone;
        QDateTime instant;
        const char* shown;  // the long time as the meter's zone shows the instant
    } cases[] = {
        {"America/New_York", QDateTime(QDate(2026, 3, 8), QTime(6, 59, 20), Qt::UTC), "01:59:20 EST (UTC-5)"},
        {"America/New_York", QDateTime(QDate(2026, 3, 8), QTime(7, 0, 20), Qt::UTC), "03:00:20 EDT (UTC-4)"},
        {"America/New_York", QDateTime(QDate(2026, 11, 1), QTime(5, 59, 20), Qt::UTC), "01:59:20 EDT (UTC-4)"},
        {"America/New_York", QDateTime(QDate(2026, 11, 1), QTime(6, 59, 20), Qt::UTC), "01:59:20 EST (UTC-5)"},
        {"America/New_York", QDateTime(QDate(2026, 11, 1), QTime(10, 59, 20), Qt::UTC), "05:59:20 EST (UTC-5)"},
        {"Asia/Kolkata", QDateTime(QDate(2026, 11, 1), QTime(0, 29, 20), Qt::UTC), "05:59:20 IST (UTC+5:30)"},
        {"Asia/Beirut", QDateTime(QDate(2026, 3, 28), QTime(21, 59, 20), Qt::UTC), "23:59:20 EET (UTC+2)"},
        {"Asia/Beirut", QDateTime(QDate(2026, 3, 28), QTime(22, 0, 20), Qt::UTC), "01:00:20 EEST (UTC+3)"},
        {"America/Santiago", QDateTime(QDate(2026, 4, 5), QTime(2, 59, 20), Qt::UTC), "23:59:20 -03 (UTC-3)"},
        {"America/Santiago", QDateTime(QDate(2026, 4, 5), QTime(3, 0, 20), Qt::UTC), "23:00:20 -04 (UTC-4)"},
        {"America/Santiago", QDateTime(QDate(2026, 9, 6), QTime(4, 0, 20), Qt::UTC), "01:00:20 -03 (UTC-3)"},
        {"UTC", QDateTime(QDate(2026, 11, 1), QTime(5, 59, 20), Qt::UTC), "05:59:20 (UTC+0)"},
        // As handed over at its own offset: shown at that offset, naming no zone.
        {"Nowhere/Atlantis", QDateTime(QDate(2026, 11, 1), QTime(7, 59, 20), Qt::OffsetFromUTC, 2 * 3600),
         "07:59:20 Error"},
    };
    const QLocale previousLocale;
    // The expected times are written in the C locale's format, so the default is fixed for the
    // test and put back at the end.
    QLocale::setDefault(QLocale::c());
    for (const char* computerZone : {"Asia/Tokyo", "America/New_York"}) {
        // Runs the whole table under two computer zones. One of them is also a meter zone in the
        // table, so a mix-up of the two zones would show under the other.
        lumo::test::ScopedTimeZone computer(computerZone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(computerZone) + " / " + c.zone + " " + c.instant.toString(Qt::ISODate).toStdString());
            std::shared_ptr<Meter> meter;
            if (QTimeZone(c.zone).isValid()) {
                meter = LocalMeterV3::Create("A", 1, 11, QString(), -1);
                meter->SetMtrClkTimezone(QString::fromLatin1(c.zone));
            } else {
                meter = LoadedWithZone(QString::fromLatin1(c.zone));
            }
            ASSERT_TRUE(meter);
            // Confirms that the meter really carries the zone under test, the unknown one
            // included, since the setter ignores a name it does not accept.
            ASSERT_EQ(meter->MtrClkTimezone(), QString::fromLatin1(c.zone));
            // As the read cycle hands them over: at the zone's offset of that instant (a zone the
            // platform does not know has none: the instant as given).
            const QTimeZone zone(c.zone);
            const QDateTime atMeter =
                zone.isValid() ? c.instant.toOffsetFromUtc(zone.offsetFromUtc(c.instant)) : c.instant;
            lumo::test::Dialogs().ExpectMessage(QStringLiteral("appears to be set wrong"), platform::DialogResult::Cancel);
            meter->NotifyUserIncorrectMeterClock(atMeter, atMeter);
            ASSERT_FALSE(lumo::test::Dialogs().Shown().isEmpty());
            const QString text = lumo::test::Dialogs().Shown().last();
            // The same moment was passed for both times of the warning, so the text must contain
            // it exactly twice.
            EXPECT_EQ(text.count(QString::fromLatin1(c.shown)), 2) << text.toStdString();
            lumo::test::Dialogs().VerifyAllUsed();
        }
    }
    QLocale::setDefault(previousLocale);
}

TEST(MeterReadTimer, IntervalOfZeroOrBelowTicksOnceAndNeverSpins)
{
    for (qint64 interval : {0, -5}) {
        auto meter = LocalMeterV3::Create("A", 1, 11, QString(), interval);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return meter->BasedOnTimerIntervalIsReadyToRead; }));
        // Lowered by hand because no read runs here to do it. If the timer ticked again, the flag
        // would come back within the 100 milliseconds watched.
        meter->BasedOnTimerIntervalIsReadyToRead = false;
        EXPECT_TRUE(lumo::test::StaysFalse([&] { return meter->BasedOnTimerIntervalIsReadyToRead; }, 100)) << interval;
        EXPECT_FALSE(meter->IsReadTimerActive()) << interval;
    }
}

TEST(MeterReadTimer, TicksSoonAfterIntervalIsSet)
{
    auto meter = LocalMeterV3::Create("A", 1, 11, QString(), -1);
    EXPECT_FALSE(meter->IsReadTimerActive());
    meter->SetTimerInterval(60);
    // The first tick comes soon after the interval is set, not after a full interval, so a new
    // meter does not wait for its first read.
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return meter->BasedOnTimerIntervalIsReadyToRead; }));
    meter->SetTimerInterval(-1);
    // Setting -1 stops the timer but keeps a tick that has already come; Pause is what clears it.
    EXPECT_TRUE(meter->BasedOnTimerIntervalIsReadyToRead);
    EXPECT_FALSE(meter->IsReadTimerActive());
    meter->Pause();
    EXPECT_FALSE(meter->BasedOnTimerIntervalIsReadyToRead);
    meter->UnPause();
    // UnPause makes the timer active even though the interval was last set to -1, and the flag
    // stays down until a tick comes.
    EXPECT_TRUE(meter->IsReadTimerActive());
    EXPECT_FALSE(meter->BasedOnTimerIntervalIsReadyToRead);
}

TEST(MeterIdentity, NumbersCommandsAndKilowattFormats)
{
    EXPECT_FALSE(Meter::IsValidMeterNum(0));
    EXPECT_TRUE(Meter::IsValidMeterNum(1));
    // The largest signed 32-bit number is still a valid meter number; one more is refused, as is
    // 0.
    EXPECT_TRUE(Meter::IsValidMeterNum(2147483647));
    EXPECT_FALSE(Meter::IsValidMeterNum(2147483648ull));
    EXPECT_FALSE(Meter::IsValidMeterNum(1ull << 63));
    EXPECT_EQ(Meter::UnObfuscatePassword(Meter::ObfuscatePassword(-1)), -1);

    auto v2 = LocalMeterV2::Create("A", 1, 3, QString(), -1);
    auto v4 = RemoteMeterV3::Create("B", 2, 12, "127.0.0.1", 4001, -1);
    auto cloud = NimboMeterV3::Create("C", 3, 11, "key", -1, 60, QString());
    EXPECT_EQ(v2->Command(), Meter::CommandKind::V2);
    // The class alone does not settle the command kind: a RemoteMeterV3 of model 12 answers V4.
    EXPECT_EQ(v4->Command(), Meter::CommandKind::V4);
    EXPECT_EQ(cloud->Command(), Meter::CommandKind::NimboV3);
    // An empty server name falls back to the default server, while a given name is kept as it is.
    EXPECT_EQ(cloud->Server, NimboMeter::DefaultServer());
    EXPECT_EQ(NimboMeterV2::Create("D", 4, 1, "k", -1, 60, "cloud.example")->Server, "cloud.example");
    EXPECT_TRUE(v2->hasPulseCounts());
    EXPECT_FALSE(cloud->hasPulseCounts());
    EXPECT_FALSE(cloud->IsSocketConnected());
    EXPECT_TRUE(v4->IsSocketConnected());

    // Without a reading there is no scale to go by, so the shift is 0 and the format is a fixed
    // placeholder. Three decimal places on model 12 give the same placeholder.
    EXPECT_EQ(v4->ReturnKillowattDecimalPlaceShiftConstant(), 0);
    EXPECT_EQ(v4->ReturnKilowattFormatting(), "-9999999999");
    auto reading = std::make_shared<readings::MeterData>(1);
    reading->MeterModel = 12;
    reading->DecimalPlaces = 3;
    v4->LatestMeterData = reading;
    EXPECT_EQ(v4->ReturnKilowattFormatting(), "-9999999999");
    // The meter shares this reading, so changing it here changes what the meter works from without
    // setting LatestMeterData again. One decimal place gives a shift of 0.1.
    reading->DecimalPlaces = 1;
    EXPECT_EQ(v4->ReturnKillowattDecimalPlaceShiftConstant(), 0.1);
    EXPECT_EQ(v4->ReturnKilowattFormatting(), "-0.0");
    reading->MeterModel = 11;
    EXPECT_EQ(v4->ReturnKilowattFormatting(), "-0.0");
    // DecimalPlaces is still 1, yet the shift is 0.01: for this model the number of places does
    // not come from that field.
    reading->MeterModel = 2;
    EXPECT_EQ(v4->ReturnKillowattDecimalPlaceShiftConstant(), 0.01);
}

}  // namespace
