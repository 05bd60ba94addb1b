// Evaluation of a trigger after a reading, firing with hold-off, test runs and the
// communication-error watch.
#include "events/DataTrigger.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Application.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "events/Cron.h"
#include "events/HistoryManager.h"
#include "platform/MainThread.h"
#include "events/actions/LeakDetector.h"
#include "meters/Meter.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <optional>

namespace lumo::events {

namespace {

const QString kTestCause = QStringLiteral("(reason for trigger here)");

// Performs the actions of one firing in list order; a failure ends the rest. Answers what the
// actions could not do.
QStringList PerformAll(const std::vector<std::shared_ptr<DataTriggerAction>>& actions,
                       const TriggerFiring& firing, const std::shared_ptr<meters::Meter>& meter)
{
    QStringList notDone;
    for (const auto& action : actions) {
        const QString failure = action->Perform(firing, meter);
        if (!failure.isEmpty())
            notDone << failure;
    }
    return notDone;
}

}  // namespace

QStringList DataTrigger::RunActions(const std::shared_ptr<meters::Meter>& meter,
                                    const std::shared_ptr<const readings::MeterData>& reading,
                                    std::optional<qint64> error, bool forTest,
                                    const std::shared_ptr<MailOutcomes>& mails)
{
    if (mEnvironment->performAction) {
        // The list is read again before every step: an action may change it.
        for (qint64 i = 0; i <= ActionsUbound(); ++i) {
            const auto action = mActions[std::size_t(i)];
            if (forTest) {
                LeakDetection()->SetupForTest();
                action->SetTriggerType(TriggerType);
            }
            mEnvironment->performAction(ActionRun{*this, action, meter, reading, error, triggerResults});
        }
        return {};
    }
    if (forTest) {
        for (const auto& action : mActions) {
            LeakDetection()->SetupForTest();
            action->SetTriggerType(TriggerType);
        }
    }
    // What the actions read of the trigger is taken now: the leak detector starts its next period
    // as soon as this returns.
    TriggerFiring firing;
    firing.name = Name;
    firing.description = HumanString();
    firing.triggerType = TriggerType;
    firing.results = triggerResults;
    firing.leakDetected = LeakDetection()->LastLeakDetected();
    firing.leakData = LeakDetection()->LeakData();
    firing.mailOutcomes = mails;
    if (!QCoreApplication::instance() || platform::MainThread::IsCurrent())
        return PerformAll(mActions, firing, meter);
    // The actions send through the main thread's services and drive the meter's connection there;
    // the road's order keeps the firings in order.
    platform::MainThread::Post([actions = mActions, firing, meter] {
        try {
            PerformAll(actions, firing, meter);
        } catch (...) {
            core::HandleFailure(std::current_exception());
        }
    });
    return {};
}

void DataTrigger::Announce(const QString& historyLine) const
{
    if (!historyLine.isEmpty()) {
        if (mEnvironment->addLog)
            mEnvironment->addLog(historyLine);
        else
            HistoryManager::SharedManager().AddLog(historyLine);
        return;
    }
    if (mEnvironment->postFired)
        mEnvironment->postFired(Name);
    else
        core::NotificationCenterSingleton::NotificationManager().Post(
            std::make_shared<core::Notifications::TriggerFired>(QVariantList{Name}));
}

void DataTrigger::MarkAndHoldOff()
{
    if (RestartTrigger == 0)
        mFulfilled = true;
    const QDateTime now = Clock().Now().toLocalTime();
    switch (IgnoreDuration) {
    case Immediately:
        mIgnoreUntil.reset();
        break;
    case TenMinutes:
        mIgnoreUntil = now.addSecs(10 * 60);
        break;
    case OneHour:
        mIgnoreUntil = now.addSecs(3600);
        break;
    case OneDay:
        mIgnoreUntil = now.addDays(1);
        break;
    case OneWeek:
        mIgnoreUntil = now.addDays(7);
        break;
    case OneMonth:
        mIgnoreUntil = now.addMonths(1);
        break;
    case Never:
        mIgnoreUntil = now.addYears(1000);
        break;
    default:
        break;  // an unknown choice leaves the stored end alone
    }
}

void DataTrigger::PerformActions(const std::shared_ptr<readings::MeterData>& reading)
{
    Announce(QString());
    if (!reading)
        return;
    const auto lookup = readings::InstalledMeterLookup();
    const auto meter = lookup ? lookup->ReturnMeterById(reading->MeterId()) : nullptr;
    if (!meter)
        return;
    Announce(Name + QStringLiteral(" triggered"));
    RunActions(meter, reading, std::nullopt, false);
    MarkAndHoldOff();
    if (!SaveRunState(*storage::LumoDatabase::GetInstance(true)))
        throw core::DatabaseException(QStringLiteral("The data trigger \"%1\" could not be saved").arg(Name));
}

void DataTrigger::PerformActions(qint64 error)
{
    Announce(QString());
    Announce(Name + QStringLiteral(" triggered"));
    RunActions(Meter(), nullptr, error, false);
    MarkAndHoldOff();
    if (!SaveRunState(*storage::LumoDatabase::GetInstance(true)))
        throw core::DatabaseException(QStringLiteral("The data trigger \"%1\" could not be saved").arg(Name));
}

std::optional<std::pair<qint64, std::optional<QDateTime>>> DataTrigger::RulesWindow() const
{
    if (PeriodType == 0)
        return std::pair{NumberOfReads, std::optional<QDateTime>()};
    if (PeriodType == 1) {
        const qint64 wholeHours = qint64(std::trunc(PeriodHours));
        return std::pair{NumberOfReads, std::optional(Clock().Now().toUTC().addSecs(-3600 * wholeHours))};
    }
    return std::nullopt;
}

bool DataTrigger::IsSatisfiedBy(const readings::MeterData& /*reading: its meter is this trigger's*/, double gmtOffset,
                                ReadingWindows* windows)
{
    if (Ignored())
        return false;
    if (!Cron::Test(Schedule, gmtOffset, Clock()))
        return false;
    triggerResults.clear();
    const auto window = RulesWindow();
    for (const auto& criterion : Criteria) {
        const bool ok = window && criterion->IsSatisfiedBy(MeterNumber, window->first, window->second, windows);
        if (ok)
            triggerResults << criterion->triggerResult;
        if (MatchAllCriteria && !ok)
            return false;
        if (!MatchAllCriteria && ok)
            return true;
    }
    return MatchAllCriteria;
}

void DataTrigger::ProcessNotification(const QList<std::shared_ptr<readings::MeterData>>& readings, double gmtOffset,
                                      ReadingWindows* windows)
{
    storage::LumoDatabase& db = *storage::LumoDatabase::GetInstance(true);
    storage::ExclusiveAccess access(db, QStringLiteral("DataTrigger.ProcessNotification"));
    // What this trigger stores is one transaction (a savepoint inside the evaluation's), undone
    // whole when it fails. It is begun before the first write: the rules only read, and most
    // readings leave a trigger's stored state as it was, so that most triggers write nothing.
    std::optional<storage::TransactionScope> transaction;
    const auto writing = [&] {
        if (!transaction)
            transaction.emplace(db);
    };
    if (TriggerType != Rules)
        writing();
    const auto save = [&] {
        if (SaveRunStateIsCurrent())
            return;
        writing();
        if (!SaveRunState(db))
            throw core::DatabaseException(QStringLiteral("The data trigger \"%1\" could not be saved").arg(Name));
    };
    for (const auto& reading : readings) {
        if (!reading)
            continue;
        if (TriggerType == Rules) {
            if (IsSatisfiedBy(*reading, gmtOffset, windows)) {
                const bool due = RestartTrigger != 2 ||
                                 (NumberOfReads == 0 ? periodCount == 0 : periodCount % NumberOfReads == 0);
                if (!mFulfilled && due) {
                    writing();
                    PerformActions(reading);
                }
                if (RestartTrigger == 2) {
                    ++periodCount;
                    save();
                }
            } else {
                mFulfilled = false;
                periodCount = 0;
                save();
            }
        } else if (TriggerType == Leak) {
            LeakDetection()->Accumulate(*reading, false);
        }
    }
    if (!readings.isEmpty() && readings.first()) {
        if (TriggerType == Leak) {
            const qint64 decision = LeakDetection()->LeakDetected(readings.first()->MeterNumber, false);
            if (LeakDetection()->VerdictFires(decision))
                PerformActions(readings.first());
            // Any verdict ends the period, fired or not: a detector left on a finished period
            // would give the same verdict at every later reading and never watch another night.
            if (decision != LeakDetector::VerdictNone)
                LeakDetection()->Initialise(QStringLiteral("DataTrigger.ProcessNotification"), false);
        } else if (TriggerType == CommunicationErrors) {
            SetLastError(readings.first()->MeterId(), {0, double(Clock().MonotonicMicroseconds())});
        }
    }
    if (transaction)
        transaction->Commit();
}

void DataTrigger::ProcessError(const std::shared_ptr<meters::Meter>& meter, qint64 error)
{
    // The trigger works with its own meter, which is the same one; its error run is kept by the
    // meter's row.
    if (Ignored() || !meter)
        return;
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    std::pair<qint64, double> run = LastError(meterId);
    if (run.first == 0 || run.first != error) {
        run = {error, double(Clock().MonotonicMicroseconds())};
        SetLastError(meterId, run);
    }
    if (error == 0 || !EDErrors.contains(error))
        return;
    const double minutes = (double(Clock().MonotonicMicroseconds()) - run.second) / 60'000'000.0;
    if (minutes < EDTriggerTime)
        return;
    const auto own = Meter();
    triggerResults << QStringLiteral("Triggered by error repeating for ") +
                          core::StringUtils::DoubleToString(EDTriggerTime, -1, false) + QStringLiteral(" minutes: ") +
                          protocol::CommunicationProtocol::ErrorMessage(error, own.get());
    PerformActions(error);
}

bool DataTrigger::Test(QStringList* notDone, std::shared_ptr<MailOutcomes> mails)
{
    QStringList failures;
    const auto meter = Meter();
    if (!meter)
        return false;
    if (TriggerType == Rules || TriggerType == Leak) {
        const std::shared_ptr<const readings::MeterData> newest = meter->LatestMeterData;
        if (!newest)
            return false;
        triggerResults = QStringList{kTestCause};
        failures = RunActions(meter, newest, std::nullopt, true, mails);
        LeakDetection()->Initialise(QStringLiteral("DataTrigger.Test"), false);
    } else if (TriggerType == CommunicationErrors) {
        triggerResults = QStringList{kTestCause};
        failures = RunActions(meter, nullptr, EDErrors.value(0, 0), true, mails);
    }
    if (notDone)
        *notDone = failures;
    return true;
}

}  // namespace lumo::events
