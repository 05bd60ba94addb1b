/*
 * Gives trigger tests a real database, a lookup of loaded meters and a clock they control, and
 * collects what triggers do as lines of text. A test adds a meter first, then readings and
 * triggers for it, and afterwards compares the recorded lines. The callbacks in the shared
 * environment write those lines, possibly from another thread, so the list and the meters are each
 * guarded by a mutex. The environment points back into the fixture, which is why teardown waits
 * for the workers before it takes anything apart.
 */
#pragma once

#include "core/util/Clock.h"
#include "events/DataTrigger.h"
#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <mutex>

namespace lumo::events::test {

// The loaded meters of a test, found as the meter manager would find them.
class TestMeters final : public readings::MeterLookup {
public:
    // Null when no loaded meter has the id. The shared pointer returned keeps the meter alive
    // after the lock is released.
    std::shared_ptr<meters::Meter> ReturnMeterById(qint64 rowId) const override
    {
        std::lock_guard lock(mMutex);
        for (const auto& meter : mMeters)
            if (meter->PersistentObjectInterface_Id() == rowId)
                return meter;
        return nullptr;
    }
    std::shared_ptr<meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        std::lock_guard lock(mMutex);
        for (const auto& meter : mMeters)
            if (meter->Number() == number)
                return meter;
        return nullptr;
    }
    // Duplicates are not rejected; both lookups return the meter added first.
    void Add(std::shared_ptr<meters::Meter> meter)
    {
        std::lock_guard lock(mMutex);
        mMeters.push_back(std::move(meter));
    }

private:
    // Mutable because the const lookups have to lock it too.
    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<meters::Meter>> mMeters;
};

// A real application database with meters and readings, a stepped clock, and a record of what
// firings announced, logged and ran.
class TriggerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = storage::LumoDatabase::GetInstance(true);
        // If this fails, GoogleTest skips the test body but still runs TearDown.
        ASSERT_TRUE(Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        readings::InstallMeterLookup(Meters);
        // These errors are kept for the class, not for one trigger, so they would carry over from
        // the test before.
        DataTrigger::ClearLastErrors();
        auto environment = std::make_shared<TriggerEnvironment>();
        // Only a pointer: the clock is a member of the fixture, and the callbacks below capture
        // the fixture too, so no trigger may use the environment once the test is gone.
        environment->clock = &Clock;
        environment->addLog = [this](const QString& line) { Record(QStringLiteral("log:") + line); };
        environment->postFired = [this](const QString& name) { Record(QStringLiteral("fired:") + name); };
        // Trigger T1 run without a reading for the causes a and b is recorded as "action:T1:-:a,
        // b".
        environment->performAction = [this](const ActionRun& run) {
            Record(QStringLiteral("action:%1:%2:%3")
                       .arg(run.trigger.Name)
                       .arg(run.reading ? QString::number(run.reading->KilowattHour) : QStringLiteral("-"))
                       .arg(run.causes.join(QStringLiteral(", "))));
        };
        Environment = environment;
    }
    void TearDown() override
    {
        // The order counts: background work ends first, then the events it queued for this thread
        // are handled, and only then do the lookup and the database go away.
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        readings::InstallMeterLookup(nullptr);
        Database->Close();
    }

    // Creates the meter twice over, as a row and as a loaded object, since triggers may need
    // either.
    std::shared_ptr<meters::Meter> AddMeter(qint64 number, qint64 model = readings::MeterData::ModelV4,
                                            const QString& zone = QStringLiteral("Etc/UTC"))
    {
        Database->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES (?, ?, ?)"),
                             {QStringLiteral("Meter %1").arg(number), number, model});
        auto meter = meters::LocalMeterV3::Create(QStringLiteral("Meter %1").arg(number), number, model,
                                                  QStringLiteral("/dev/null"), -1);
        // Ties the object to its row. The id has to be taken before anything else is inserted, or
        // it would be that of another row.
        meter->SetPersistentObjectInterface_Id(Database->LastRowID());
        meter->SetMtrClkTimezone(zone);
        meter->SetClock(&Clock);
        Meters->Add(meter);
        return meter;
    }

    // Stores a reading of the meter taken at `when` (UTC), its date written at `offsetSeconds`.
    std::shared_ptr<readings::MeterData> AddReading(const meters::Meter& meter, const QDateTime& when,
                                                    const std::function<void(readings::MeterData&)>& fill,
                                                    int offsetSeconds = 0)
    {
        auto reading = std::make_shared<readings::MeterData>(meter.PersistentObjectInterface_Id(), Clock);
        reading->MeterNumber = meter.Number();
        reading->MeterModel = meter.Model();
        reading->ComputerDate = when.toUTC();
        // The same instant as ComputerDate, written differently: 10:00 UTC with an offset of 3600
        // becomes 11:00 +01:00.
        reading->MeterDate = when.toUTC().toOffsetFromUtc(offsetSeconds);
        // Runs after the defaults, so it can override them, and before the save, so its changes
        // are stored.
        fill(*reading);
        Database->SavePersistentObject(reading.get());
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
        return reading;
    }

    // A rules trigger on the meter with one rule and one action, stored.
    std::shared_ptr<DataTrigger> AddRulesTrigger(qint64 meterNumber, const QString& key, qint64 op, double value,
                                                 const std::function<void(DataTrigger&)>& adjust = {})
    {
        auto trigger = std::make_shared<DataTrigger>();
        trigger->Name = QStringLiteral("T%1").arg(++mTriggerCount);
        trigger->MeterNumber = meterNumber;
        auto rule = std::make_shared<DataTriggerCriteria>();
        rule->Key = key;
        rule->Operator = op;
        rule->Value = value;
        trigger->Criteria.push_back(rule);
        trigger->AppendAction(std::make_shared<DataTriggerAction>(meterNumber));
        trigger->SetEnvironment(Environment);
        // Empty by default, and calling an empty std::function throws. It comes before the save so
        // that the stored row has the adjustments.
        if (adjust)
            adjust(*trigger);
        EXPECT_TRUE(trigger->Save(Database));
        return trigger;
    }

    // Returns a separate object built from what is stored, or null if there is no such row. The
    // environment is not part of the row and has to be set again.
    std::shared_ptr<DataTrigger> Reload(const DataTrigger& trigger)
    {
        auto loaded = DataTrigger::Load(*Database, trigger.PersistentObjectInterface_Id());
        if (loaded)
            loaded->SetEnvironment(Environment);
        return loaded;
    }

    // A list of its own, made under the lock: a shared one would be copied outside it, while the
    // evaluating thread appends to the one it shares its items with.
    QStringList Events()
    {
        std::lock_guard lock(mEventsMutex);
        return QStringList(mEvents.cbegin(), mEvents.cend());
    }
    void ClearEvents()
    {
        std::lock_guard lock(mEventsMutex);
        mEvents.clear();
    }
    // Matches by prefix, so "fired:T1" counts T10 as well. It works on the copy from Events(), so
    // the lock is not held while counting.
    qint64 Count(const QString& prefix)
    {
        qint64 n = 0;
        for (const QString& event : Events())
            n += event.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    lumo::test::TestApplication App;
    core::ManualClock Clock{QDateTime(QDate(2026, 3, 11), QTime(10, 0), Qt::UTC)};
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<TestMeters> Meters = std::make_shared<TestMeters>();
    std::shared_ptr<const TriggerEnvironment> Environment;

private:
    void Record(const QString& event)
    {
        std::lock_guard lock(mEventsMutex);
        mEvents << event;
    }
    std::mutex mEventsMutex;
    QStringList mEvents;
    int mTriggerCount = 0;
};

}  // namespace lumo::events::test
