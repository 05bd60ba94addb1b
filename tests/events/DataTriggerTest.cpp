// The trigger record, its storage, evaluation after readings, firing and hold-off over a
// stepped clock, communication-error triggers and the manager's road from a notification.
#include "TriggerFixture.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/RuntimeException.h"
#include "events/DataTriggerManager.h"
#include "events/TriggerDefinitionFile.h"
#include "events/actions/LeakDetector.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/MeterManager.h"
#include "support/SavedMeters.h"
#include "support/SavedTriggers.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

using lumo::events::DataTrigger;
using lumo::events::DataTriggerAction;
using lumo::events::DataTriggerCriteria;
using lumo::events::test::TriggerFixture;
using lumo::readings::MeterData;

namespace {

using Readings = QList<std::shared_ptr<MeterData>>;

class TriggerEvaluationTest : public TriggerFixture {
protected:
    void SetUp() override
    {
        TriggerFixture::SetUp();
        meter = AddMeter(4711);
    }
    // Stores `count` readings one minute apart ending now, with that voltage, and returns them.
    Readings Read(int count, double voltage)
    {
        Readings readings;
        for (int i = 0; i < count; ++i) {
            Clock.AdvanceSeconds(60);
            readings << AddReading(*meter, Clock.Now(), [&](MeterData& r) {
                r.Voltage1 = voltage;
                r.KilowattHour = ++kwh;
            });
        }
        return readings;
    }
    // The trigger as the engine handles it: loaded afresh, then given the notification's readings.
    std::shared_ptr<DataTrigger> Handle(const DataTrigger& stored, const Readings& readings)
    {
        auto trigger = Reload(stored);
        EXPECT_TRUE(trigger);
        trigger->ProcessNotification(readings, 0);
        return Reload(stored);
    }
    std::shared_ptr<DataTrigger> HighVoltage(const std::function<void(DataTrigger&)>& adjust)
    {
        return AddRulesTrigger(meter->Number(), QStringLiteral("Voltage 1"), DataTriggerCriteria::IsGreaterThan, 200,
                               [&](DataTrigger& t) {
                                   t.NumberOfReads = 1;
                                   adjust(t);
                               });
    }

    std::shared_ptr<lumo::meters::Meter> meter;
    double kwh = 0;
};

}  // namespace

TEST_F(TriggerEvaluationTest, RestartRulesDecideHowOftenARunOfSatisfyingReadingsFires)
{
    // Rule 0: once per run, re-armed by a failing reading.
    auto once = HighVoltage([](DataTrigger& t) { t.RestartTrigger = 0; });
    auto after = Handle(*once, Read(3, 230));
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 1);
    EXPECT_TRUE(Events().contains(QStringLiteral("action:T1:1:Voltage 1 > 200"))) << Events().join('\n').toStdString();
    EXPECT_TRUE(after->Fulfilled());
    after = Handle(*once, Read(1, 100));
    EXPECT_FALSE(after->Fulfilled());
    EXPECT_EQ(after->PeriodCount(), 0);
    Handle(*once, Read(1, 230));
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 2);
    EXPECT_EQ(Count(QStringLiteral("fired:T1")), 2);
    EXPECT_EQ(Count(QStringLiteral("log:T1 triggered")), 2);
}

TEST_F(TriggerEvaluationTest, RestartRuleOneFiresEveryReadingUnlessHeldOff)
{
    auto every = HighVoltage([](DataTrigger& t) { t.RestartTrigger = 1; });
    auto after = Handle(*every, Read(3, 230));
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 3);
    EXPECT_FALSE(after->Fulfilled());

    ClearEvents();
    auto held = HighVoltage([](DataTrigger& t) {
        t.RestartTrigger = 1;
        t.IgnoreDuration = DataTrigger::OneHour;
    });
    after = Handle(*held, Read(3, 230));
    EXPECT_EQ(Count(QStringLiteral("action:T2")), 1);
    EXPECT_FALSE(after->Fulfilled());
    ASSERT_TRUE(after->IgnoreUntil());
}

TEST_F(TriggerEvaluationTest, RestartRuleTwoFiresEveryNthSatisfyingReading)
{
    auto periodic = AddRulesTrigger(meter->Number(), QStringLiteral("Voltage 1"), DataTriggerCriteria::IsGreaterThan,
                                    200, [](DataTrigger& t) {
                                        t.RestartTrigger = 2;
                                        t.NumberOfReads = 3;
                                    });
    Read(2, 230);  // enough stored readings for a window of 3
    std::shared_ptr<DataTrigger> after;
    QList<double> firedAt;
    for (int i = 0; i < 7; ++i) {
        ClearEvents();
        after = Handle(*periodic, Read(1, 230));
        if (Count(QStringLiteral("action:T1")) == 1)
            firedAt << i + 1;
    }
    EXPECT_EQ(firedAt, (QList<double>{1, 4, 7}));
    EXPECT_EQ(after->PeriodCount(), 7);

    auto first = AddRulesTrigger(meter->Number(), QStringLiteral("Voltage 1"), DataTriggerCriteria::IsGreaterThan, 200,
                                 [](DataTrigger& t) {
                                     t.RestartTrigger = 2;
                                     t.NumberOfReads = 0;
                                 });
    // With a window of no readings the rule never holds: nothing fires and the count stays 0.
    after = Handle(*first, Read(2, 230));
    EXPECT_EQ(Count(QStringLiteral("action:T2")), 0);
    EXPECT_EQ(after->PeriodCount(), 0);
}

// A firing that fails undoes what its trigger stored for that notification, and only that: the
// triggers evaluated before it keep what they stored.
TEST_F(TriggerEvaluationTest, AFailingFiringUndoesWhatItsTriggerStoredForTheNotificationAlone)
{
    const auto everyOther = [](DataTrigger& t) {
        t.RestartTrigger = 2;
        t.NumberOfReads = 2;
    };
    auto kept = AddRulesTrigger(meter->Number(), QStringLiteral("Voltage 1"), DataTriggerCriteria::IsGreaterThan,
                                200, everyOther);
    auto failing = AddRulesTrigger(meter->Number(), QStringLiteral("Voltage 1"), DataTriggerCriteria::IsGreaterThan,
                                   200, everyOther);
    Read(1, 230);  // a window of two for the first reading
    auto environment = std::make_shared<lumo::events::TriggerEnvironment>(*Environment);
    int firings = 0;
    environment->performAction = [&](const lumo::events::ActionRun& run) {
        if (run.trigger.Name == failing->Name && ++firings == 2)
            throw lumo::core::IOException(QStringLiteral("the relay did not answer"));
    };
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    // Each fires at its count 0 and stores 1.
    lumo::events::DataTriggerManager::EvaluateReadings(meterId, Read(1, 230), 0, environment);
    ASSERT_EQ(firings, 1);
    ASSERT_EQ(Reload(*failing)->PeriodCount(), 1);
    // Two readings: each trigger stores its count 2 after the first (not due, nothing fired yet)
    // and fires at the second; the second trigger's firing fails.
    EXPECT_ANY_THROW(lumo::events::DataTriggerManager::EvaluateReadings(meterId, Read(2, 230), 0, environment));
    EXPECT_EQ(firings, 2);
    EXPECT_EQ(Reload(*kept)->PeriodCount(), 3);
    EXPECT_EQ(Reload(*failing)->PeriodCount(), 1);
}

TEST_F(TriggerEvaluationTest, HoldOffKeepsTheTriggerQuietUntilItEnds)
{
    auto trigger = HighVoltage([](DataTrigger& t) { t.IgnoreDuration = DataTrigger::OneHour; });
    Clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(9, 59), Qt::UTC));
    auto after = Handle(*trigger, Read(1, 230));  // 10:00
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 1);
    ASSERT_TRUE(after->IgnoreUntil());
    EXPECT_EQ(after->IgnoreUntil()->toUTC(), QDateTime(QDate(2026, 3, 11), QTime(11, 0), Qt::UTC));
    for (int minute = 1; minute < 60; minute += 10) {
        after = Handle(*trigger, Read(1, 230));
        EXPECT_FALSE(after->Fulfilled());
    }
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 1);
    Clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(11, 0), Qt::UTC));
    Handle(*trigger, Read(1, 230));  // 11:01
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 2);
}

TEST_F(TriggerEvaluationTest, ScheduleGatesFiringAtTheMetersOffset)
{
    auto trigger = HighVoltage([](DataTrigger& t) {
        t.RestartTrigger = 1;
        t.Schedule = QStringLiteral("0 8 * * *");
    });
    Clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(12, 58), Qt::UTC));
    auto handleAtOffset = [&](double offset) {
        auto loaded = Reload(*trigger);
        loaded->ProcessNotification(Read(1, 230), offset);
    };
    handleAtOffset(-5);  // 12:59 UTC is 07:59 five hours west
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 0);
    handleAtOffset(-5);  // 08:00
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 1);
    handleAtOffset(0);
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 1);
}

TEST_F(TriggerEvaluationTest, AndStopsAtTheFirstFailureOrStopsAtTheFirstSuccess)
{
    Read(1, 230);
    auto trigger = std::make_shared<DataTrigger>();
    trigger->MeterNumber = meter->Number();
    trigger->NumberOfReads = 1;
    for (double threshold : {100.0, 300.0, 200.0}) {
        auto rule = std::make_shared<DataTriggerCriteria>();
        rule->Key = QStringLiteral("Voltage 1");
        rule->Operator = DataTriggerCriteria::IsGreaterThan;
        rule->Value = threshold;
        trigger->Criteria.push_back(rule);
    }
    trigger->SetEnvironment(Environment);
    trigger->MatchAllCriteria = false;
    trigger->RestartTrigger = 1;
    trigger->AppendAction(std::make_shared<DataTriggerAction>(meter->Number()));
    ASSERT_TRUE(trigger->Save(Database));
    trigger->ProcessNotification(Read(1, 230), 0);
    EXPECT_EQ(trigger->TriggerResults(), QStringList{QStringLiteral("Voltage 1 > 100")});
    trigger->MatchAllCriteria = true;
    trigger->ProcessNotification(Read(1, 230), 0);
    EXPECT_EQ(trigger->TriggerResults(), QStringList{QStringLiteral("Voltage 1 > 100")});
    trigger->Criteria.erase(trigger->Criteria.begin() + 1);
    trigger->ProcessNotification(Read(1, 230), 0);
    EXPECT_EQ(trigger->TriggerResults(),
              (QStringList{QStringLiteral("Voltage 1 > 100"), QStringLiteral("Voltage 1 > 200")}));
}

TEST_F(TriggerEvaluationTest, HoldOffEndsFollowTheLocalCalendar)
{
    auto trigger = HighVoltage([](DataTrigger&) {});
    const struct {
        qint64 duration;
        QDateTime (*end)(const QDateTime&);
    } cases[] = {
        {DataTrigger::Immediately, nullptr},
        {DataTrigger::TenMinutes, [](const QDateTime& t) { return t.addSecs(600); }},
        {DataTrigger::OneDay, [](const QDateTime& t) { return t.addDays(1); }},
        {DataTrigger::OneWeek, [](const QDateTime& t) { return t.addDays(7); }},
        {DataTrigger::OneMonth, [](const QDateTime& t) { return t.addMonths(1); }},
        {DataTrigger::Never, [](const QDateTime& t) { return t.addYears(1000); }},
    };
    for (const auto& c : cases) {
        Clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(23, 54), Qt::LocalTime).toUTC());
        auto loaded = Reload(*trigger);
        loaded->ClearIgnore();
        loaded->SetIgnoreUntil(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));  // an earlier end
        loaded->IgnoreDuration = c.duration;
        ASSERT_TRUE(loaded->Save(Database));
        const auto after = Handle(*loaded, Read(1, 230));  // fires at 23:55 local
        const QDateTime firing = QDateTime(QDate(2026, 3, 11), QTime(23, 55), Qt::LocalTime);
        if (!c.end) {
            EXPECT_FALSE(after->IgnoreUntil());
            continue;
        }
        ASSERT_TRUE(after->IgnoreUntil()) << c.duration;
        EXPECT_EQ(after->IgnoreUntil()->toUTC(), c.end(firing).toUTC()) << c.duration;
        EXPECT_TRUE(after->Ignored());
    }
    // An end equal to now is over.
    auto loaded = Reload(*trigger);
    loaded->SetIgnoreUntil(Clock.Now());
    EXPECT_FALSE(loaded->Ignored());
}

TEST_F(TriggerEvaluationTest, ErrorTriggersFireWhenAWatchedErrorLasts)
{
    auto trigger = std::make_shared<DataTrigger>();
    trigger->Name = QStringLiteral("Comms");
    trigger->MeterNumber = meter->Number();
    trigger->TriggerType = DataTrigger::CommunicationErrors;
    trigger->SetErrorDetection(QStringLiteral("5,1,2"));
    trigger->RestartTrigger = 1;
    trigger->AppendAction(std::make_shared<DataTriggerAction>(meter->Number()));
    trigger->SetEnvironment(Environment);
    ASSERT_TRUE(trigger->Save(Database));
    const auto report = [&](qint64 error) { Reload(*trigger)->ProcessError(meter, error); };

    report(1);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 0);
    Clock.AdvanceSeconds(4 * 60);
    report(1);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 0);
    Clock.AdvanceSeconds(60);
    report(1);
    ASSERT_EQ(Count(QStringLiteral("action:Comms")), 1);
    EXPECT_TRUE(Events().last().startsWith(QStringLiteral("action:Comms:-:Triggered by error repeating for 5 minutes: ")))
        << Events().last().toStdString();
    // Another error starts a new run, also one that is not watched.
    report(7);
    Clock.AdvanceSeconds(10 * 60);
    report(1);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 1);
    // A saved reading ends the run.
    Clock.AdvanceSeconds(10 * 60);
    Reload(*trigger)->ProcessNotification(Read(1, 230), 0);
    report(1);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 1);
    // An empty reading list leaves the run alone.
    Clock.AdvanceSeconds(10 * 60);
    Reload(*trigger)->ProcessNotification({}, 0);
    report(1);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 2);
    // The run is the meter's, not its number's: the meter renumbered and its number given to a
    // new meter, the new meter's first report of the same error starts a run of its own.
    Clock.AdvanceSeconds(10 * 60);
    Database->SQLExecute(QStringLiteral("UPDATE Meter SET Number = 4799 WHERE Id = ?"), {meter->PersistentObjectInterface_Id()});
    meter->SetNumber(4799);
    const auto successor = AddMeter(4711);
    auto own = std::make_shared<DataTrigger>(*trigger, false);
    own->Name = QStringLiteral("Successor");
    own->MeterNumber = 4711;
    ASSERT_TRUE(own->Save(Database));
    Reload(*own)->ProcessError(successor, 1);
    EXPECT_EQ(Count(QStringLiteral("action:Successor")), 0);
}

TEST_F(TriggerEvaluationTest, ErrorReportsDuringAHoldOffAreIgnored)
{
    auto trigger = std::make_shared<DataTrigger>();
    trigger->Name = QStringLiteral("Comms");
    trigger->MeterNumber = meter->Number();
    trigger->TriggerType = DataTrigger::CommunicationErrors;
    trigger->SetErrorDetection(QStringLiteral("0,3"));
    trigger->IgnoreDuration = DataTrigger::OneHour;
    trigger->AppendAction(std::make_shared<DataTriggerAction>(meter->Number()));
    trigger->SetEnvironment(Environment);
    ASSERT_TRUE(trigger->Save(Database));
    const auto report = [&](qint64 error) { Reload(*trigger)->ProcessError(meter, error); };
    report(3);  // no minutes needed: the first report fires
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 1);
    Clock.AdvanceSeconds(30 * 60);
    report(3);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 1);
    Clock.AdvanceSeconds(31 * 60);
    report(3);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 2);
}

TEST_F(TriggerEvaluationTest, TestRunsTheActionsWithAPlaceholderCause)
{
    auto trigger = HighVoltage([](DataTrigger&) {});
    auto loaded = Reload(*trigger);
    EXPECT_FALSE(loaded->Test());  // the meter has never been read
    EXPECT_EQ(Count(QStringLiteral("action:")), 0);
    meter->LatestMeterData = Read(1, 230).last();
    loaded->triggerResults = QStringList{QStringLiteral("old")};
    EXPECT_TRUE(loaded->Test());
    EXPECT_EQ(loaded->TriggerResults(), QStringList{QStringLiteral("(reason for trigger here)")});
    EXPECT_EQ(Events(), QStringList{QStringLiteral("action:T1:1:(reason for trigger here)")});
    EXPECT_FALSE(Reload(*trigger)->Fulfilled());

    loaded->TriggerType = DataTrigger::CommunicationErrors;
    loaded->EDErrors.clear();
    EXPECT_TRUE(loaded->Test());
    EXPECT_EQ(Count(QStringLiteral("action:T1:-")), 1);
    loaded->MeterNumber = 999;
    EXPECT_FALSE(loaded->Test());
}

// Leak triggers over a real database: the stored trigger is loaded afresh for every saved reading,
// its detector (kept by the trigger's row and text) collects the night's pulses, decides when the
// period is over, fires as its condition says and then watches the next night.
TEST_F(TriggerEvaluationTest, LeakTriggersDecideAfterTheNightAndWatchTheNext)
{
    lumo::events::LeakDetector::SetClock(&Clock);
    // 22:00 to 06:00 in the computer's zone; pulses every `interval` minutes through the night.
    const auto night = [&](const DataTrigger& trigger, int day, int interval) {
        const QDateTime start(QDate(2026, 3, day), QTime(21, 50), QTimeZone::systemTimeZone());
        double pulses = 100;
        for (QDateTime t = start; t <= start.addSecs(8 * 3600 + 20 * 60); t = t.addSecs(60 * 10)) {
            Clock.SetNow(t.toUTC());
            const bool rise = t >= start.addSecs(600) && start.secsTo(t) % (60 * interval) == 0;
            Handle(trigger, {AddReading(*meter, t, [&](MeterData& r) {
                       r.Pulse1Count = rise ? ++pulses : pulses;
                       r.KilowattHour = day;
                   })});
        }
    };
    struct Case {
        const char* name;
        int leakType;   // 0 slow, 1 fast
        int triggerIf;  // 0 on a leak, 1 on no leak, 2 either way
        int interval[2];  // minutes between pulses on the first and the second night
        int firings[2];
    };
    const Case cases[] = {
        {"fast leak", 1, 0, {10, 10}, {1, 1}},
        {"steady use is no slow leak, drips the next night are", 0, 0, {10, 70}, {0, 1}},
        {"slow drips, then steady use", 0, 0, {70, 10}, {1, 0}},
        {"no leak wanted and none found", 0, 1, {10, 10}, {1, 1}},
        {"no leak wanted but a leak found", 1, 1, {10, 10}, {0, 0}},
        {"either way", 0, 2, {10, 70}, {1, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString text =
            QStringLiteral("V2.2;22.00000;6.00000;%1;60.00;15.00;5.00;%2;1;0").arg(c.leakType).arg(c.triggerIf);
        auto trigger = std::make_shared<DataTrigger>();
        trigger->Name = QStringLiteral("Leak%1").arg(n);
        trigger->MeterNumber = meter->Number();
        trigger->TriggerType = DataTrigger::Leak;
        trigger->AppendAction(std::make_shared<DataTriggerAction>(meter->Number()));
        trigger->SetEnvironment(Environment);
        trigger->SetLeakDetectionText(text);
        ASSERT_TRUE(trigger->Save(Database));
        const int day = 10 + 2 * n;
        Clock.SetNow(QDateTime(QDate(2026, 3, day), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC());
        ASSERT_TRUE(Reload(*trigger));  // the first load starts the detector's next period
        for (int i = 0; i < 2; ++i) {
            ClearEvents();
            night(*trigger, day + i, c.interval[i]);
            EXPECT_EQ(Count(QStringLiteral("action:Leak")), c.firings[i])
                << "night " << i << "\n" << Events().join('\n').toStdString();
            EXPECT_EQ(Count(QStringLiteral("fired:Leak")), c.firings[i]);
            // The actions get the first reading of the notification that ended the period.
            if (c.firings[i] == 1) {
                EXPECT_TRUE(Events().contains(QStringLiteral("action:Leak%1:%2:").arg(n).arg(day + i)));
            }
        }
        EXPECT_EQ(Reload(*trigger)->LeakDetectionText(), text);
    }
    lumo::events::LeakDetector::SetClock(nullptr);
}

// A leak trigger keeps its detector across loads only within its own database: after another
// application database is opened, its trigger with the same row Id and text starts afresh.
TEST_F(TriggerFixture, LeakDetectorsBelongToTheDatabaseTheyWereLoadedFrom)
{
    const QString text = QStringLiteral("V2.2;22.00000;6.00000;0;60.00;15.00;5.00;0;1;0");
    const auto storeLeakTrigger = [&] {
        AddMeter(4711);
        auto trigger = std::make_shared<DataTrigger>();
        trigger->Name = QStringLiteral("Leak");
        trigger->MeterNumber = 4711;
        trigger->TriggerType = DataTrigger::Leak;
        trigger->AppendAction(std::make_shared<DataTriggerAction>(4711));
        trigger->SetLeakDetectionText(text);
        EXPECT_TRUE(trigger->Save(Database));
        return trigger->PersistentObjectInterface_Id();
    };
    const QString firstFile = Database->DatabaseFile();
    const qint64 firstId = storeLeakTrigger();
    const auto firstDetector = DataTrigger::Load(*Database, firstId)->LeakDetection();
    ASSERT_TRUE(firstDetector);
    EXPECT_EQ(DataTrigger::LoadForMeter(*Database, 4711, {DataTrigger::Leak}).at(0)->LeakDetection(), firstDetector);

    const QString secondFile = QDir::homePath() + QStringLiteral("/Other Metering Database.db");
    ASSERT_TRUE(Database->Initialize(secondFile));
    const qint64 secondId = storeLeakTrigger();
    ASSERT_EQ(secondId, firstId);
    const auto secondDetector = DataTrigger::Load(*Database, secondId)->LeakDetection();
    EXPECT_NE(secondDetector, firstDetector);
    EXPECT_EQ(DataTrigger::Load(*Database, secondId)->LeakDetection(), secondDetector);

    ASSERT_TRUE(Database->Initialize(firstFile));
    const auto firstAgain = DataTrigger::Load(*Database, firstId)->LeakDetection();
    EXPECT_NE(firstAgain, secondDetector);

    // The same path replaced by another file with the same row and text: a detector of its own.
    Database->Close();
    for (const char* ending : {"", "-wal", "-shm"})
        QFile::remove(firstFile + QLatin1String(ending));
    ASSERT_TRUE(Database->Initialize(firstFile));
    ASSERT_EQ(storeLeakTrigger(), firstId);
    EXPECT_NE(DataTrigger::Load(*Database, firstId)->LeakDetection(), firstAgain);
}

TEST_F(TriggerFixture, TriggersAreStoredWithTheirRulesAndActions)
{
    const auto meter = AddMeter(77);
    auto trigger = AddRulesTrigger(77, QStringLiteral("Voltage 1"), 2, 200, [](DataTrigger& t) {
        t.Schedule = QStringLiteral("*/5 * * * *");
        t.PeriodType = 1;
        t.PeriodHours = 1.5;
        t.SetIgnoreUntil(QDateTime(QDate(2026, 3, 12), QTime(8, 30), Qt::OffsetFromUTC, -5 * 3600));
        t.SetErrorDetection(QStringLiteral("7.5,3"));
    });
    EXPECT_NE(trigger->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(trigger->Criteria[0]->TriggerID(), trigger->PersistentObjectInterface_Id());
    EXPECT_EQ(trigger->Action(0)->TriggerID(), trigger->PersistentObjectInterface_Id());

    auto loaded = Reload(*trigger);
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded->IDCode, trigger->IDCode);
    EXPECT_EQ(loaded->Schedule, QStringLiteral("*/5 * * * *"));
    EXPECT_EQ(loaded->PeriodHours, 1.5);
    EXPECT_EQ(loaded->ErrorDetection(), QStringLiteral("7.5,3"));
    ASSERT_TRUE(loaded->IgnoreUntil());
    EXPECT_EQ(*loaded->IgnoreUntil(), QDateTime(QDate(2026, 3, 12), QTime(13, 30), Qt::UTC));
    EXPECT_EQ(loaded->Criteria[0]->Key, QStringLiteral("Voltage 1"));

    // A new rule, one rule removed: the removed row goes, the kept one is updated.
    auto second = std::make_shared<DataTriggerCriteria>();
    second->Key = QStringLiteral("Voltage 2");
    loaded->Criteria = {second};
    loaded->SetIgnoreUntil(std::nullopt);
    ASSERT_TRUE(loaded->Save(Database));
    auto again = Reload(*trigger);
    ASSERT_EQ(again->Criteria.size(), 1u);
    EXPECT_EQ(again->Criteria[0]->Key, QStringLiteral("Voltage 2"));
    EXPECT_FALSE(again->IgnoreUntil());
    // Without actions the trigger is not loaded any more; without rules neither.
    again->RemoveAction(0);
    ASSERT_TRUE(again->Save(Database));
    EXPECT_FALSE(Reload(*trigger));
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT * FROM DataTriggerActions"))->RecordCount(), 0);
}

TEST_F(TriggerFixture, AFailedSaveLeavesNothingBehind)
{
    AddMeter(78);
    auto trigger = AddRulesTrigger(78, QStringLiteral("Voltage 1"), 2, 200);
    Database->SQLExecute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON DataTriggerCriteria BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    auto copy = std::make_shared<DataTrigger>(*trigger, false);
    EXPECT_FALSE(copy->Save(Database));
    EXPECT_EQ(copy->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(copy->Criteria[0]->PersistentObjectInterface_Id(), 0);
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT * FROM DataTriggers"))->RecordCount(), 1);
}

TEST_F(TriggerFixture, ReadinessDescriptionAndErrorSettings)
{
    AddMeter(79);
    DataTrigger fresh;
    EXPECT_EQ(fresh.Schedule, QStringLiteral("* * * * *"));
    EXPECT_EQ(fresh.NumberOfReads, 5);
    EXPECT_FALSE(fresh.ReadyToSave());

    auto rule = std::make_shared<DataTriggerCriteria>();
    rule->Key = QStringLiteral("Voltage 1");
    rule->Operator = 2;
    rule->Value = 200;
    const struct {
        qint64 type, periodType, reads;
        double hours, minutes;
        bool rules, actions;
        qint64 meter;
        bool ready;
    } cases[] = {
        {0, 0, 5, 0, 0, true, true, 79, true},   {0, 1, 5, 0, 0, true, true, 79, false},
        {0, 0, 0, 0, 0, true, true, 79, false},  {0, 2, 5, 9, 0, true, true, 79, false},
        {0, 1, 5, 1, 0, true, true, 79, true},   {1, 0, 5, 0, 0, false, true, 79, true},
        {2, 0, 5, 0, 0, false, true, 79, false}, {2, 0, 5, 0, 5, false, true, 79, true},
        {1, 0, 5, 0, 0, false, false, 79, false}, {1, 0, 5, 0, 0, false, true, 80, false},
    };
    for (const auto& c : cases) {
        DataTrigger t;
        t.TriggerType = c.type;
        t.PeriodType = c.periodType;
        t.NumberOfReads = c.reads;
        t.PeriodHours = c.hours;
        t.EDTriggerTime = c.minutes;
        t.EDErrors = {1};
        t.MeterNumber = c.meter;
        if (c.rules)
            t.Criteria.push_back(rule);
        if (c.actions)
            t.AppendAction(std::make_shared<DataTriggerAction>(c.meter));
        EXPECT_EQ(t.ReadyToSave(), c.ready) << c.type << "/" << c.periodType << "/" << c.meter;
    }

    DataTrigger text;
    text.MatchAllCriteria = false;
    text.NumberOfReads = 3;
    text.Criteria = {rule, rule};
    EXPECT_EQ(text.HumanString(),
              QStringLiteral("Voltage 1 is greater than 200 or Voltage 1 is greater than 200 for 3 reads"));
    text.PeriodType = 1;
    text.PeriodHours = 1.5;
    text.Criteria.clear();
    EXPECT_EQ(text.HumanString(), QStringLiteral(" for all reads in the last 1.5 hours"));
    text.TriggerType = DataTrigger::CommunicationErrors;
    EXPECT_EQ(text.HumanString(), QStringLiteral("Triggered by error/s: \n"));

    const struct {
        const char* text;
        double minutes;
        QList<qint64> errors;
        const char* written;
    } settings[] = {{"", 5, {}, "5"}, {"7.5", 7.5, {}, "7.5"}, {"5,1,2", 5, {1, 2}, "5,1,2"},
                    {"5,3,1", 5, {3, 1}, "5,3,1"}, {"5,2.9", 5, {2}, "5,2"}, {"x,y", 0, {0}, "0,0"}};
    for (const auto& s : settings) {
        DataTrigger t;
        t.SetErrorDetection(QString::fromLatin1(s.text));
        EXPECT_EQ(t.EDTriggerTime, s.minutes) << s.text;
        EXPECT_EQ(t.EDErrors, s.errors) << s.text;
        EXPECT_EQ(t.ErrorDetection(), QString::fromLatin1(s.written)) << s.text;
    }
    DataTrigger first, second;
    EXPECT_EQ(second.IDCode, first.IDCode + 1);
    EXPECT_EQ(first.Operator_Compare(&second), 0);
    EXPECT_EQ(first.Operator_Compare(nullptr), 1);
}

TEST_F(TriggerFixture, TheManagerEvaluatesSavedReadingsOffTheMainThread)
{
    const auto meter = AddMeter(4242);
    auto enabled = AddRulesTrigger(4242, QStringLiteral("Voltage 1"), 2, 200, [](DataTrigger& t) {
        t.NumberOfReads = 1;
        t.RestartTrigger = 1;
    });
    auto disabled = AddRulesTrigger(4242, QStringLiteral("Voltage 1"), 2, 200, [](DataTrigger& t) {
        t.NumberOfReads = 1;
        t.Enabled = false;
    });
    auto errors = std::make_shared<DataTrigger>();
    errors->Name = QStringLiteral("Comms");
    errors->MeterNumber = 4242;
    errors->TriggerType = DataTrigger::CommunicationErrors;
    errors->SetErrorDetection(QStringLiteral("0,2"));
    errors->AppendAction(std::make_shared<DataTriggerAction>(4242));
    ASSERT_TRUE(errors->Save(Database));

    lumo::events::DataTriggerManager manager(Environment);
    EXPECT_EQ(manager.TriggerCount(), 3);
    EXPECT_EQ(manager.LoadTriggerAtIndex(1)->Name, QStringLiteral("T2"));
    EXPECT_FALSE(manager.LoadTriggerAtIndex(3));
    auto& centre = lumo::core::NotificationCenterSingleton::NotificationManager();
    const auto reading = AddReading(*meter, Clock.Now(), [](MeterData& r) { r.Voltage1 = 230; });
    centre.Post(std::make_shared<lumo::core::Notifications::Meter_SuccessReadRegularData>(4242, Readings{reading}));
    centre.Post(std::make_shared<lumo::core::Notifications::CommsProtocolError>(4242, 2));
    centre.Post(std::make_shared<lumo::core::Notifications::CommsProtocolError>(999, 2));
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Count(QStringLiteral("action:")) >= 2; }));
    lumo::storage::StorageWorkers::WaitForIdle();
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 1);
    EXPECT_EQ(Count(QStringLiteral("action:T2")), 0);
    EXPECT_EQ(Count(QStringLiteral("action:Comms")), 1);
    EXPECT_TRUE(App.Failures().isEmpty()) << App.Failures().join('\n').toStdString();

    EXPECT_TRUE(lumo::test::DeleteTriggerAndWait(manager, enabled->PersistentObjectInterface_Id()));
    EXPECT_EQ(manager.TriggerCount(), 2);
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT * FROM DataTriggerCriteria WHERE TriggerID = ?"),
                                  {enabled->PersistentObjectInterface_Id()})
                  ->RecordCount(),
              0);
    manager.Stop();
    centre.Post(std::make_shared<lumo::core::Notifications::Meter_SuccessReadRegularData>(4242, Readings{reading}));
    lumo::storage::StorageWorkers::WaitForIdle();
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 1);
}

// The engine keeps the triggers it loaded between readings; every change of them, made as the
// Events window makes it (a save, an import, a deletion) or by a save of its own, is seen by the
// very next reading, as is another database opened in their place.
TEST_F(TriggerFixture, TheNextReadingSeesEveryChangeOfTheTriggers)
{
    const auto meter = AddMeter(4343);
    auto watched = AddRulesTrigger(4343, QStringLiteral("Voltage 1"), DataTriggerCriteria::IsGreaterThan, 200,
                                   [](DataTrigger& t) {
                                       t.NumberOfReads = 1;
                                       t.RestartTrigger = 1;
                                   });
    lumo::events::DataTriggerManager manager(Environment);
    manager.Stop();  // evaluated here, not through the notifications
    auto current = meter;
    const auto read = [&] {
        Clock.AdvanceSeconds(60);
        const auto reading = AddReading(*current, Clock.Now(), [](MeterData& r) { r.Voltage1 = 230; });
        lumo::events::DataTriggerManager::EvaluateReadings(current->PersistentObjectInterface_Id(), Readings{reading}, 0,
                                                           Environment);
    };
    read();
    read();
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 2);

    // A save from the editor: the rule no longer holds.
    auto edited = manager.LoadTriggerByID(watched->PersistentObjectInterface_Id());
    ASSERT_TRUE(edited);
    edited->Criteria.front()->Value = 300;
    ASSERT_TRUE(lumo::test::SaveTriggerAndWait(manager, edited));
    read();
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 2);

    // An import: a file's trigger stored as a new one.
    const QString file = QDir::home().filePath(QStringLiteral("imported.trigger.xml"));
    auto exported = manager.LoadTriggerByID(watched->PersistentObjectInterface_Id());
    exported->Name = QStringLiteral("Imported");
    exported->Criteria.front()->Value = 100;
    lumo::test::WriteFile(file,
                          lumo::events::TriggerDefinitionFile::Contents(*exported, QStringLiteral("1.0")));
    const auto imported = lumo::events::TriggerDefinitionFile::Read(file, 1);
    ASSERT_TRUE(imported.definition) << imported.error.toStdString();
    ASSERT_TRUE(lumo::test::SaveTriggerAndWait(manager, imported.definition));
    read();
    EXPECT_EQ(Count(QStringLiteral("action:Imported")), 1);

    // A deletion.
    EXPECT_TRUE(
        lumo::test::DeleteTriggerAndWait(manager, imported.definition->PersistentObjectInterface_Id()));
    read();
    EXPECT_EQ(Count(QStringLiteral("action:Imported")), 1);

    // The enabled box of the list, saved on its own.
    edited->Criteria.front()->Value = 200;
    edited->Enabled = false;
    ASSERT_TRUE(lumo::test::SaveTriggerAndWait(manager, edited));
    read();
    edited->Enabled = true;
    ASSERT_TRUE(lumo::test::SaveTriggerAndWait(manager, edited));
    read();
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 3);

    // Another database in the same place, with a trigger of the same meter number.
    const QString path = Database->DatabaseFile();
    Database->Close();
    for (const char* ending : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(ending));
    ASSERT_TRUE(Database->Initialize(path));
    current = AddMeter(4343);
    read();
    EXPECT_EQ(Count(QStringLiteral("action:T1")), 3) << "the triggers of the file before are gone";
    EXPECT_TRUE(App.Failures().isEmpty()) << App.Failures().join('\n').toStdString();
}

namespace {

class TriggerWriters;

// One writer of the stored triggers or meters, made after both meters' first readings, and the
// meters read next, each with the triggers that must act on that reading.
struct WriterCase {
    const char* writer;
    std::function<void(TriggerWriters&)> change;
    std::vector<std::pair<std::string, QStringList>> next;
};
void PrintTo(const WriterCase& each, std::ostream* out)
{
    *out << each.writer;
}

// Meters "A" (4343) and "B" (4400) kept by a real meter manager over the real store, each with a
// rules trigger of its own name that acts on every reading of 230 V; the database's statements
// run under StatementSteps, so that a case can make one of them fail.
class TriggerWriters : public TriggerFixture, public ::testing::WithParamInterface<WriterCase> {
public:
    using TriggerFixture::Database;

    void SetUp() override
    {
        TriggerFixture::SetUp();
        Steps.emplace(Database->DatabaseFile(), [this](const QByteArray& statement) { HoldDeletion(statement); }, 1);
        ASSERT_TRUE(Database->Initialize(Database->DatabaseFile()));  // a connection the steps see
        LoadMeters();
        NewMeter("A", 4343);
        NewMeter("B", 4400);
        Trigger["A"] = Watching(4343, "A", 200);
        Trigger["B"] = Watching(4400, "B", 200);
        ASSERT_EQ(Acted("A"), QStringList{"A"});
        ASSERT_EQ(Acted("B"), QStringList{"B"});
    }
    void TearDown() override
    {
        lumo::storage::StorageWorkers::WaitForIdle();
        TriggerFixture::TearDown();
        Steps.reset();  // after the connection it watched has closed
    }

    // The program's meters as its start-up loads them from the open file.
    void LoadMeters()
    {
        Manager = std::make_shared<lumo::meters::MeterManager>(std::make_shared<lumo::meters::DatabaseMeterStore>(*Database));
        lumo::readings::InstallMeterLookup(Manager);
    }
    void NewMeter(const std::string& name, qint64 number)
    {
        auto meter = lumo::meters::LocalMeterV3::Create(QString::fromStdString(name), number, MeterData::ModelV4,
                                                        QStringLiteral("/dev/null"), -1);
        meter->SetMtrClkTimezone(QStringLiteral("Etc/UTC"));
        meter->SetClock(&Clock);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        Meter[name] = meter;
    }
    // Meters > Remove Meter: the manager's removal beside the window, to its end.
    void DeleteMeter(const std::string& name)
    {
        bool removed = false;
        QObject context;
        QObject::connect(Manager.get(), &lumo::meters::MeterManager::MeterDeleted, &context,
                         [&](qint64, bool done) { removed = done; });
        Manager->DeleteMeter(Meter.at(name));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return removed; })) << "the removal did not end";
        lumo::storage::StorageWorkers::WaitForIdle();
    }
    // A reading of the meter whose notification reaches the program's trigger receiver before
    // Meters > Remove Meter, and whose evaluation comes to its turn on the trigger lane once the
    // meter's row holds its removal mark (the removal held at its readings' deletion): what the
    // triggers did with it (fired, logged, their actions run).
    QStringList ActedOnAReadingQueuedBeforeTheRemoval(const std::string& name)
    {
        const auto meter = Meter.at(name);
        Clock.AdvanceSeconds(60);
        const auto reading = AddReading(*meter, Clock.Now(), [](MeterData& r) { r.Voltage1 = 230; });
        ClearEvents();
        // The lane busy until the mark is made (the bound only a guard: the test opens it).
        std::promise<void> opening;
        const std::shared_future<void> open = opening.get_future().share();
        lumo::storage::StorageWorkers::RunInOrder(lumo::events::DataTriggerManager::Lane(),
                                                  [open] { open.wait_for(std::chrono::minutes(2)); });
        {
            lumo::events::DataTriggerManager receiver(Environment);
            lumo::core::NotificationCenterSingleton::NotificationManager().Post(
                std::make_shared<lumo::core::Notifications::Meter_SuccessReadRegularData>(meter->Number(),
                                                                                          Readings{reading}));
        }
        HoldDeletions = true;
        bool ended = false;
        QObject context;
        QObject::connect(Manager.get(), &lumo::meters::MeterManager::MeterDeleted, &context,
                         [&](qint64, bool) { ended = true; });
        Manager->DeleteMeter(meter);
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return DeletionHeld.load(); }, 60000)) << "the removal never began";
        EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT Number < 0 FROM Meter WHERE Id = ?"),
                                      {meter->PersistentObjectInterface_Id()})
                      ->FieldAt(1)
                      .toLongLong(),
                  1)
            << "the row holds no mark";
        opening.set_value();
        auto evaluated = std::make_shared<std::promise<void>>();
        const std::future<void> evaluation = evaluated->get_future();
        lumo::storage::StorageWorkers::RunInOrder(lumo::events::DataTriggerManager::Lane(),
                                                  [evaluated] { evaluated->set_value(); });
        EXPECT_EQ(evaluation.wait_for(std::chrono::minutes(1)), std::future_status::ready)
            << "the evaluation did not end";
        const QStringList acted = Events();
        DeletionsReleased = true;
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return ended; }, 60000)) << "the removal did not end";
        lumo::storage::StorageWorkers::WaitForIdle();
        HoldDeletions = false;
        return acted;
    }
    // A new number through the manager's renumbering on the write lane, to its commit.
    void RenumberMeter(const std::string& name, qint64 number)
    {
        std::optional<lumo::meters::MeterManager::RenumberOutcome> outcome;
        Manager->RenumberMeter(Meter.at(name), number, nullptr,
                               [&](const lumo::meters::MeterManager::RenumberOutcome& o) { outcome = o; });
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return outcome.has_value(); }));
        ASSERT_TRUE(outcome->renumbered) << outcome->failure.toStdString();
    }
    // A stored trigger named `name` on the meter: Voltage 1 above `volts`, every reading.
    std::shared_ptr<DataTrigger> Watching(qint64 number, const char* name, double volts)
    {
        return AddRulesTrigger(number, QStringLiteral("Voltage 1"), DataTriggerCriteria::IsGreaterThan, volts,
                               [&](DataTrigger& t) {
                                   t.Name = QString::fromLatin1(name);
                                   t.NumberOfReads = 1;
                                   t.RestartTrigger = 1;
                               });
    }
    // The next reading of the meter, stored while its row exists, handed to the engine as the
    // lane hands it; the names of the triggers whose actions ran, in order, and "(failed)" when
    // the evaluation failed.
    QStringList Acted(const std::string& meterName, double volts = 230)
    {
        const auto& meter = Meter.at(meterName);
        Clock.AdvanceSeconds(60);
        std::shared_ptr<MeterData> reading;
        if (Database->SQLSelect(QStringLiteral("SELECT Id FROM Meter WHERE Id = ?"), {meter->PersistentObjectInterface_Id()})
                ->RecordCount() == 1) {
            reading = AddReading(*meter, Clock.Now(), [&](MeterData& r) { r.Voltage1 = volts; });
        } else {
            reading = std::make_shared<MeterData>(meter->PersistentObjectInterface_Id(), Clock);
            reading->MeterNumber = meter->Number();
            reading->Voltage1 = volts;
        }
        ClearEvents();
        bool failed = false;
        try {
            lumo::events::DataTriggerManager::EvaluateReadings(meter->PersistentObjectInterface_Id(), Readings{reading}, 0,
                                                               Environment);
        } catch (const std::exception&) {
            failed = true;
        }
        QStringList acted;
        for (const QString& event : Events())
            if (event.startsWith(QLatin1String("action:")))
                acted << event.section(QLatin1Char(':'), 1, 1);
        if (failed)
            acted << QStringLiteral("(failed)");
        return acted;
    }
    // The trigger as the Events window loads it for editing.
    std::shared_ptr<DataTrigger> Edited(const std::string& name)
    {
        auto trigger = Editor.LoadTriggerByID(Trigger.at(name)->PersistentObjectInterface_Id());
        EXPECT_TRUE(trigger);
        return trigger;
    }
    // Makes the next statement whose text holds `text` fail, once.
    void FailOnce(const char* text)
    {
        auto failed = std::make_shared<bool>(false);
        Steps->FailWhen([failed, text = QByteArray(text)](const QByteArray& statement) {
            if (*failed || !statement.contains(text))
                return false;
            *failed = true;
            return true;
        });
    }
    // Another file in place of the database (Select, or the same path replaced), with a meter 4343
    // and a trigger "Other" (acting on 230 V) that take the first file's row Ids: nothing of the
    // first file's triggers may act in it.
    void OtherFile(const QString& path)
    {
        ASSERT_TRUE(Database->Initialize(path));
        LoadMeters();
        NewMeter("new", 4343);
        EXPECT_EQ(Meter.at("new")->PersistentObjectInterface_Id(), Meter.at("A")->PersistentObjectInterface_Id());
        EXPECT_EQ(Watching(4343, "Other", 100)->PersistentObjectInterface_Id(), Trigger.at("A")->PersistentObjectInterface_Id());
    }

    // While HoldDeletions is set, the first deletion of readings waits there until released.
    void HoldDeletion(const QByteArray& statement)
    {
        if (!HoldDeletions || !statement.startsWith("DELETE FROM MeterData"))
            return;
        DeletionHeld = true;
        while (!DeletionsReleased)
            QThread::msleep(1);
    }

    std::atomic<bool> HoldDeletions{false};
    std::atomic<bool> DeletionHeld{false};
    std::atomic<bool> DeletionsReleased{false};
    std::optional<lumo::test::StatementSteps> Steps;
    std::shared_ptr<lumo::meters::MeterManager> Manager;
    std::map<std::string, std::shared_ptr<lumo::meters::Meter>> Meter;
    std::map<std::string, std::shared_ptr<DataTrigger>> Trigger;
    lumo::events::DataTriggerManager Editor{Environment};
};

const WriterCase kWriterCases[] = {
    {"TriggerSaved",
     [](TriggerWriters& t) {
         auto edited = t.Edited("A");
         edited->Criteria.front()->Value = 300;
         ASSERT_TRUE(lumo::test::SaveTriggerAndWait(t.Editor, edited));
     },
     {{"A", {}}, {"B", {"B"}}}},
    {"TriggerDeleted",
     [](TriggerWriters& t) {
         EXPECT_TRUE(
             lumo::test::DeleteTriggerAndWait(t.Editor, t.Edited("A")->PersistentObjectInterface_Id()));
     },
     {{"A", {}}, {"B", {"B"}}}},
    {"EnabledBox",
     [](TriggerWriters& t) {
         auto edited = t.Edited("A");
         edited->Enabled = false;
         ASSERT_TRUE(lumo::test::SaveTriggerAndWait(t.Editor, edited));
     },
     {{"A", {}}, {"B", {"B"}}}},
    {"TriggerFileImported",
     [](TriggerWriters& t) {
         const QString file = QDir::home().filePath(QStringLiteral("imported.trigger.xml"));
         auto exported = t.Edited("A");
         exported->Name = QStringLiteral("Imported");
         lumo::test::WriteFile(
             file, lumo::events::TriggerDefinitionFile::Contents(*exported, QStringLiteral("1.0")));
         const auto imported = lumo::events::TriggerDefinitionFile::Read(file, 2);
         ASSERT_TRUE(imported.definition) << imported.error.toStdString();
         ASSERT_TRUE(lumo::test::SaveTriggerAndWait(t.Editor, imported.definition));
     },
     {{"A", {"A", "Imported"}}, {"B", {"B"}}}},
    // A reading of the deleted meter that was still on its way is judged by no trigger.
    {"MeterDeleted",
     [](TriggerWriters& t) {
         t.DeleteMeter("A");
     },
     {{"A", {}}, {"B", {"B"}}}},
    // A reading on its way on the trigger lane when Remove Meter began, judged once the row took
    // its mark: the meter's own triggers, which follow the mark's number, act on nothing.
    {"ReadingQueuedBeforeARemoval",
     [](TriggerWriters& t) { EXPECT_EQ(t.ActedOnAReadingQueuedBeforeTheRemoval("A").join(" | ").toStdString(), ""); },
     {{"A", {}}, {"B", {"B"}}}},
    {"MeterRenumbered",
     [](TriggerWriters& t) {
         t.RenumberMeter("A", 4401);
         t.NewMeter("new", 4343);
     },
     {{"new", {}}, {"A", {"A"}}, {"B", {"B"}}}},
    {"MeterImportedUnderAFreedNumber",
     [](TriggerWriters& t) {
         t.DeleteMeter("A");
         t.NewMeter("new", 4343);
     },
     {{"new", {}}, {"B", {"B"}}}},
    {"AnotherDatabaseSelected",
     [](TriggerWriters& t) { t.OtherFile(QDir::homePath() + QStringLiteral("/Other Metering Database.db")); },
     {{"new", {"Other"}}}},
    {"SamePathReplacedByAnotherFile",
     [](TriggerWriters& t) {
         const QString path = t.Database->DatabaseFile();
         t.Database->Close();
         for (const char* ending : {"", "-wal", "-shm"})
             QFile::remove(path + QLatin1String(ending));
         t.OtherFile(path);
     },
     {{"new", {"Other"}}}},
    // Another program drops one of the file's counting triggers: the file no longer counts every
    // change, so no reading uses kept triggers; a change of a rule's value, which that trigger
    // would have counted, is seen by the next reading.
    {"CountingTriggerDropped",
     [](TriggerWriters& t) {
         t.Database->SQLExecute(QStringLiteral("DROP TRIGGER datatriggercriteria_count_update"));
         ASSERT_FALSE(t.Database->Error()) << t.Database->ErrorMessage().toStdString();
         EXPECT_EQ(t.Acted("A"), QStringList{"A"});
         t.Database->SQLExecute(QStringLiteral("UPDATE DataTriggerCriteria SET Value = 300 WHERE TriggerID = ?"),
                                {t.Trigger.at("A")->PersistentObjectInterface_Id()});
         ASSERT_FALSE(t.Database->Error()) << t.Database->ErrorMessage().toStdString();
     },
     {{"A", {}}, {"B", {"B"}}}},
    // One rule's row deleted on its own, by another writer (the editor's save of a trigger also
    // writes the trigger's own row): the next reading is judged without it.
    {"LoneRuleRowDeleted",
     [](TriggerWriters& t) {
         auto edited = t.Edited("A");
         auto stricter = std::make_shared<DataTriggerCriteria>();
         stricter->Key = QStringLiteral("Voltage 1");
         stricter->Operator = DataTriggerCriteria::IsGreaterThan;
         stricter->Value = 300;
         edited->Criteria.push_back(stricter);
         ASSERT_TRUE(lumo::test::SaveTriggerAndWait(t.Editor, edited));
         EXPECT_EQ(t.Acted("A"), QStringList{}) << "both rules must hold";
         t.Database->SQLExecute(QStringLiteral("DELETE FROM DataTriggerCriteria WHERE ID = (SELECT MAX(ID) FROM "
                                               "DataTriggerCriteria WHERE TriggerID = ?)"),
                                {t.Trigger.at("A")->PersistentObjectInterface_Id()});
         ASSERT_FALSE(t.Database->Error()) << t.Database->ErrorMessage().toStdString();
     },
     {{"A", {"A"}}, {"B", {"B"}}}},
    // A load that lost one of its statements is not kept: the next reading reads the rows again.
    {"LoadWithAFailedStatement",
     [](TriggerWriters& t) {
         ASSERT_TRUE(lumo::test::SaveTriggerAndWait(t.Editor, t.Edited("A")));
         t.FailOnce("SELECT * FROM DataTriggerCriteria WHERE TriggerID IN");
         EXPECT_EQ(t.Acted("A"), QStringList{}) << "its rules were not read";
     },
     {{"A", {"A"}}, {"B", {"B"}}}},
    // An evaluation that failed to store a run state does not keep its objects: the next reading
    // is judged by what the row holds (not fulfilled), not by what the kept object took on.
    {"FailedEvaluation",
     [](TriggerWriters& t) {
         auto once = t.Edited("A");
         once->RestartTrigger = 0;  // once until a reading fails its rules
         ASSERT_TRUE(lumo::test::SaveTriggerAndWait(t.Editor, once));
         EXPECT_EQ(t.Acted("A"), QStringList{"A"});
         EXPECT_EQ(t.Acted("A", 100), QStringList{}) << "armed again, and kept so";
         t.FailOnce("UPDATE DataTriggers SET Fulfilled");
         EXPECT_EQ(t.Acted("A"), (QStringList{"A", "(failed)"}));
     },
     {{"A", {"A"}}, {"A", {}}}},
};

}  // namespace

// Whoever changes the stored triggers or meters, the next reading of each meter is judged by
// exactly the triggers its rows hold then: no removed trigger acts, nor one of another meter.
TEST_P(TriggerWriters, TheNextReadingIsJudgedByTheRowsOfItsMeter)
{
    Editor.Stop();  // evaluated here, not through the notifications
    GetParam().change(*this);
    for (const auto& [meter, acted] : GetParam().next)
        EXPECT_EQ(Acted(meter), acted) << "meter " << meter;
    EXPECT_TRUE(App.Failures().isEmpty()) << App.Failures().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, TriggerWriters, ::testing::ValuesIn(kWriterCases),
                         [](const auto& each) { return std::string(each.param.writer); });

namespace {

// The writers' meters with each action's meter told by name.
class TriggerRenumbering : public TriggerWriters {
protected:
    void SetUp() override
    {
        TriggerWriters::SetUp();
        auto environment = std::make_shared<lumo::events::TriggerEnvironment>(*Environment);
        environment->performAction = [this](const lumo::events::ActionRun& run) {
            std::lock_guard lock(mActingMutex);
            mActing << QStringLiteral("%1:%2").arg(run.trigger.Name, run.meter ? run.meter->Name() : QStringLiteral("-"));
        };
        Environment = environment;
    }
    // The actions run since the last call: the trigger's name and its meter's.
    QStringList Acting()
    {
        std::lock_guard lock(mActingMutex);
        return std::exchange(mActing, {});
    }

private:
    std::mutex mActingMutex;
    QStringList mActing;
};

}  // namespace

// The triggers kept from a meter's last evaluation serve its next one only under the number they
// were kept for: renumbered, the meter's error trigger acts for it, not for a new meter that took
// its old number, also when the new number's change count happens to equal the count kept.
TEST_F(TriggerRenumbering, KeptTriggersServeOnlyTheNumberTheyWereKeptFor)
{
    Editor.Stop();  // evaluated here, not through the notifications
    auto comms = std::make_shared<DataTrigger>();
    comms->Name = QStringLiteral("Comms");
    comms->MeterNumber = 4343;
    comms->TriggerType = DataTrigger::CommunicationErrors;
    comms->SetErrorDetection(QStringLiteral("0,1"));
    comms->RestartTrigger = 1;
    comms->AppendAction(std::make_shared<DataTriggerAction>(4343));
    ASSERT_TRUE(comms->Save(Database));
    const qint64 a = Meter.at("A")->PersistentObjectInterface_Id();
    const auto failing = [&](qint64 error) {
        Clock.AdvanceSeconds(60);
        lumo::events::DataTriggerManager::EvaluateError(a, error, Environment);
    };
    failing(1);
    EXPECT_EQ(Acting(), QStringList{"Comms:A"});
    const auto count = [&](qint64 number) {
        const auto rows =
            Database->SQLSelect(QStringLiteral("SELECT Changes FROM DataTriggerChanges WHERE MeterNumber = ?"), {number});
        return rows && rows->RecordCount() == 1 ? rows->FieldAt(1).toLongLong() : -1;
    };
    const qint64 kept = count(4343);
    ASSERT_GT(kept, 0);
    RenumberMeter("A", 4401);
    ASSERT_GT(count(4401), 0);
    Database->SQLExecute(QStringLiteral("UPDATE DataTriggerChanges SET Changes = ? WHERE MeterNumber = 4401"), {kept});
    ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    NewMeter("new", 4343);
    // Another error ends the run; the watched one starts a new run, which fires at once.
    failing(7);
    failing(1);
    EXPECT_EQ(Acting(), QStringList{"Comms:A"});
    EXPECT_TRUE(App.Failures().isEmpty()) << App.Failures().join('\n').toStdString();
}
