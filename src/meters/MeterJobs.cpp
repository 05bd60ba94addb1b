#include "meters/Meter.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/timers/QuickTickTimerv2.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "meters/MeterModel.h"
#include "meters/MeterProtocol.h"
#include "meters/MeterStore.h"
#include "meters/ResetMaxDemandTimer.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterData.h"

#include <QHash>
#include <QTimer>

#include <cstdlib>
#include <limits>

// The meter's jobs: the read timer and read cycle, the protocol of each conversation and the
// way every job ends.

namespace lumo::meters {

namespace {

namespace Names = core::NotificationNames;

QHash<qint64, qint64> gReadsToPullNext;  // main thread

void Trace(const QString&)
{
    // Debug traces of the read cycle: the tracer's sink keeps nothing.
}

}  // namespace

// ---------------------------------------------------------------- read timer and read cycle

core::QuickTickTimerv2* Meter::ReadTimer()
{
    if (!mReadTimer) {
        mReadTimer = new core::QuickTickTimerv2(this);
        connect(mReadTimer, &core::QuickTickTimerv2::Action, this, &Meter::Handler_ReadTimer_Action);
    }
    return mReadTimer;
}

namespace {
// The read interval in milliseconds; an interval that would overflow stays as long as it can.
qint64 PeriodMs(qint64 seconds)
{
    return seconds > std::numeric_limits<qint64>::max() / 1000 ? std::numeric_limits<qint64>::max()
                                                               : seconds * 1000;
}
}  // namespace

void Meter::SetTimerInterval(qint64 seconds)
{
    mTimerInterval = seconds;
    core::QuickTickTimerv2* timer = ReadTimer();
    if (seconds == -1) {
        timer->Pause();
        return;
    }
    // First tick about 1 ms from now, then one per interval; 0 or below: the first tick only.
    timer->SetPeriod(PeriodMs(seconds));
}

void Meter::Handler_ReadTimer_Action()
{
    BasedOnTimerIntervalIsReadyToRead = true;
}

void Meter::Pause()
{
    ReadTimer()->Pause();
    BasedOnTimerIntervalIsReadyToRead = false;
}

void Meter::UnPause()
{
    ReadTimer()->Start();
}

bool Meter::IsReadTimerActive() const
{
    return mReadTimer && mReadTimer->IsRunning();
}

Meter::NextJobKind Meter::NextJob() const
{
    if (mStatus != MeterModule::StatusIdle)
        return NextJobKind::None;
    const MeterProtocolFactory* factory = MeterProtocolFactory::Installed();
    const bool changes = factory && factory->Offers(MeterProtocolFactory::Conversation::Change);
    // A clock set needs the password; without one the meter is still read.
    if (changes && NeedsClockSync() && mPassword != -1)
        return NextJobKind::ClockSet;
    if (changes && mResetMaxDemandOnThisHourTimer && mResetMaxDemandOnThisHourTimer->IsDue())
        return NextJobKind::MaxDemandReset;
    return BasedOnTimerIntervalIsReadyToRead ? NextJobKind::Read : NextJobKind::None;
}

bool Meter::ReadyForNextJob() const
{
    return NextJob() != NextJobKind::None;
}

void Meter::ReadMeter()
{
    Trace(QStringLiteral("ReadMeter %1").arg(Number()));
    if (mStatus != MeterModule::StatusIdle) {
        Handler_CommunicationProtocol_Busy();
        return;
    }
    BasedOnTimerIntervalIsReadyToRead = false;
    mStatus = MeterModule::StatusCommandSent;
    const bool twoRequestModel = IsV4() || IsV5() || IsZTower();
    bool secondRequest = false;
    if (twoRequestModel) {
        if (!mWasSecondReadSuccessful)
            mReadCount = 0;
        if (mReadCount % 10 == 0) {
            mWasSecondReadSuccessful = false;
            secondRequest = true;
        }
    }
    MeterProtocolFactory* factory = MeterProtocolFactory::Installed();
    std::shared_ptr<MeterProtocol> protocol =
        factory ? factory->ReadRegularData(shared_from_this(), secondRequest ? nullptr : LatestMeterData,
                                           secondRequest)
                : nullptr;
    if (!protocol) {
        mCurrentJob = Job::Read;
        FailToStart(QStringLiteral("No read protocol is available for this meter"));
        return;
    }
    mCurrentReadIsSecond = secondRequest;
    Wire(Job::Read, protocol);
    if (twoRequestModel)
        ++mReadCount;
    protocol->SendCommand();
}

void Meter::Handler_ReadRegularData_Success(QList<std::shared_ptr<readings::MeterData>> readings)
{
    Trace(QStringLiteral("Handler_ReadRegularData_Success"));
    const std::shared_ptr<MeterProtocol> protocol = mCommunicationProtocol;
    if (mCurrentReadIsSecond)
        mWasSecondReadSuccessful = true;
    if (protocol)
        protocol->SendStopCommand();
    RemoveHandlers();
    SocketClose();
    if (!readings.isEmpty()) {
        mStatus = MeterModule::StatusSavingReads;
        const std::shared_ptr<MeterStore> store = MeterStore::Installed();
        // Whether the meter has a stored reading yet: asked of the database at every read (one
        // index seek), never remembered, so that a meter whose readings were all removed
        // meanwhile, or whose saves all failed, gets the first reading's clock check again.
        if (store) {
            try {
                mIsFirstRead = !store->HasReadings(mId);
            } catch (const core::RuntimeException&) {
                mIsFirstRead = false;
            }
        } else {
            mIsFirstRead = false;
        }
        mReadCount = 0;
        mWasSecondReadSuccessful = false;
        const quint64 ticket = ++mSaveTicket;
        std::weak_ptr<Meter> weak = weak_from_this();
        auto done = [weak, readings, ticket](MeterStore::SaveOutcome outcome) {
            if (const auto meter = weak.lock())
                meter->SaveReadsComplete(readings, outcome, ticket);
        };
        if (store) {
            try {
                store->SaveReadingsAsync(readings, done, this);
            } catch (const core::RuntimeException&) {
                QTimer::singleShot(0, this, [done] { done(MeterStore::SaveOutcome::Failed); });
            }
        } else {
            QTimer::singleShot(0, this, [done] { done(MeterStore::SaveOutcome::Failed); });
        }
        // The read itself has ended: the job slot of whoever started it is free again, while the
        // observers hear of the read once its readings are saved (SaveReadsComplete).
        emit ReadHandedToSave();
        return;
    }
    mStatus = MeterModule::StatusIdle;
    // Nothing to save: the observers hear of the read now (not posted, as no reading came).
    SubjectInterface_NotifyObservers(core::Notifications::Meter_SuccessReadRegularData(
        Number(), QList<std::shared_ptr<readings::MeterData>>()));
}

void Meter::SaveReadsComplete(QList<std::shared_ptr<readings::MeterData>> saved,
                              MeterStore::SaveOutcome outcome, quint64 ticket)
{
    using Outcome = MeterStore::SaveOutcome;
    QList<std::shared_ptr<readings::MeterData>> readings;
    for (const auto& reading : saved)
        if (reading)
            readings.append(reading);
    // The first answer about a read ends its "saving reads", so that the meter is read on while
    // its readings wait. A later answer, once the meter has taken up another job, leaves that job
    // alone: its observers (the meter manager among them) wait for that job's own ending. The
    // observers hear of the read here, once, when its readings are saved.
    const bool holding = mStatus == MeterModule::StatusSavingReads && ticket == mSaveTicket;
    // The meter's newest reading, also while it waits to be stored: a cloud read asks for what
    // came after it.
    if ((outcome == Outcome::Saved || outcome == Outcome::Waiting) && !readings.isEmpty() &&
        ticket >= mLatestTicket) {
        LatestMeterData = readings.last();
        mLatestTicket = ticket;
    }
    if (outcome == Outcome::Saved && !readings.isEmpty() && mIsFirstRead) {
        const QDateTime meterDate = readings.last()->MeterDate;
        const QDateTime now = ClockSource().Now();
        if (meterDate.isValid() && std::llabs(meterDate.toUTC().secsTo(now.toUTC())) > 60) {
            emit WarnClockIncorrect(AtMeterOffset(meterDate), AtMeterOffset(now));
        }
        mIsFirstRead = false;
    }
    if (holding)
        mStatus = MeterModule::StatusIdle;
    const bool idle = mStatus == MeterModule::StatusIdle;
    switch (outcome) {
    case Outcome::Waiting:
    case Outcome::NotKept:
        return; // the store tells the user, once for all meters
    case Outcome::Failed: {
        mIsFirstRead = false;
        const auto error = std::make_shared<core::Notifications::Meter_ErrorCommunicationProtocol>(
            Number(), qint64(protocol::CommunicationProtocol::ReadingsNotSaved), qint64(0),
            QStringLiteral("The readings could not be saved"));
        core::NotificationCenterSingleton::NotificationManager().Post(error);
        if (idle)
            SubjectInterface_NotifyObservers(*error);
        return;
    }
    case Outcome::Saved:
        break;
    }
    const auto read = std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(Number(), readings);
    core::NotificationCenterSingleton::NotificationManager().Post(read);
    if (idle)
        SubjectInterface_NotifyObservers(*read);
    SetReadsToPullNext(ReadsToPull);
}

void Meter::Handler_CommunicationProtocol_Busy()
{
    PostAndNotify(std::make_shared<core::Notifications::Meter_Busy>(Number(), QString()));
}

void Meter::AbandonJob()
{
    if (mStatus == MeterModule::StatusIdle && !mCommunicationProtocol)
        return;
    UnhookProtocol();
    SocketClose();
    mStatus = MeterModule::StatusIdle;
    mPendingClockSet.reset();
}

void Meter::Handler_CommunicationProtocol_Timeout()
{
    if (mStatus == MeterModule::StatusIdle)
        return;
    AbandonJob();
    PostAndNotify(std::make_shared<core::Notifications::Meter_ErrorCommunicationProtocol>(
        Number(), qint64(protocol::CommunicationProtocol::Timeout), qint64(0), QStringLiteral("Timeout")));
}

void Meter::PostAndNotify(const std::shared_ptr<core::Notification>& notification)
{
    core::NotificationCenterSingleton::NotificationManager().Post(notification);
    SubjectInterface_NotifyObservers(*notification);
}

void Meter::SocketClose()
{
    if (mCommunicationProtocol) {
        try {
            mCommunicationProtocol->Destructor();
        } catch (const core::RuntimeException&) {
        }
    }
    mStatus = MeterModule::StatusIdle;
}

qint64 Meter::ReadsToPullNext() const
{
    return gReadsToPullNext.value(Number(), 0);
}

void Meter::SetReadsToPullNext(qint64 value)
{
    gReadsToPullNext.insert(Number(), value);
}

// ---------------------------------------------------------------- protocol wiring and jobs

void Meter::Wire(Job job, const std::shared_ptr<MeterProtocol>& protocol)
{
    mCommunicationProtocol = protocol;
    mCurrentJob = job;
    MeterProtocol* p = protocol.get();
    switch (job) {
    case Job::Read:
        connect(p, &MeterProtocol::ReadSuccess, this, &Meter::Handler_ReadRegularData_Success);
        break;
    case Job::TimeOfUse:
        connect(p, &MeterProtocol::TimeOfUseSuccess, this, &Meter::Handler_TimeOfUse_Success);
        break;
    case Job::SixMonth:
        connect(p, &MeterProtocol::SixMonthSuccess, this, &Meter::Handler_SixMonth_Success);
        break;
    case Job::VerifyPassword:
    case Job::Change:
        connect(p, &MeterProtocol::Success, this, &Meter::Handler_Command_Success);
        break;
    }
    connect(p, &MeterProtocol::Error, this, &Meter::Handler_Job_Error);
}

void Meter::RemoveHandlers()
{
    UnhookProtocol();
}

void Meter::UnhookProtocol()
{
    if (!mCommunicationProtocol)
        return;
    try {
        disconnect(mCommunicationProtocol.get(), nullptr, this, nullptr);
        mCommunicationProtocol->Destructor();
    } catch (const core::RuntimeException&) {
        // Unhooking never stops the ending of a job.
    }
}

bool Meter::StartJob(Job job)
{
    if (mStatus != MeterModule::StatusIdle) {
        Handler_CommunicationProtocol_Busy();
        return false;
    }
    mStatus = MeterModule::StatusCommandSent;
    MeterProtocolFactory* factory = MeterProtocolFactory::Installed();
    std::shared_ptr<MeterProtocol> protocol;
    if (factory) {
        const auto self = shared_from_this();
        switch (job) {
        case Job::VerifyPassword: protocol = factory->VerifyPassword(self); break;
        case Job::Change: protocol = factory->Change(self); break;
        case Job::SixMonth: protocol = factory->ReadSixMonthData(self); break;
        case Job::TimeOfUse: {
            const auto model = MeterModel::ReturnModel(mModel);
            if (model)
                protocol = factory->ReadTimeOfUse(self, model->Version() == 3);
            break;
        }
        case Job::Read: break;
        }
    }
    if (!protocol) {
        mCurrentJob = job;
        FailToStart(job == Job::TimeOfUse && !MeterModel::ReturnModel(mModel)
                        ? QStringLiteral("This meter has no time-of-use schedules")
                        : QStringLiteral("No protocol is available for this command"));
        return false;
    }
    Wire(job, protocol);
    return true;
}

void Meter::FailToStart(const QString& message)
{
    mStatus = MeterModule::StatusIdle;
    mPendingClockSet.reset();
    PostAndNotify(std::make_shared<core::Notifications::Meter_ErrorCommunicationProtocol>(
        Number(), qint64(2), qint64(0), message));
}

void Meter::Handler_TimeOfUse_Success(std::shared_ptr<TimeOfUseData> data)
{
    LatestTimeOfUse = std::move(data);
    EndJobWith(std::make_shared<core::Notifications::Meter_SuccessReadTOUSchedule>(
        QVariantList{QVariant::fromValue<qint64>(Number()), QString()}));
}

void Meter::Handler_SixMonth_Success(std::shared_ptr<SixMonthData> data)
{
    LatestSixMonthData = std::move(data);
    EndJobWith(std::make_shared<core::Notifications::Meter_SuccessReadSixMonthData>(
        QVariantList{QVariant::fromValue<qint64>(Number()), QString()}));
}

void Meter::Handler_Command_Success()
{
    if (mCurrentJob == Job::VerifyPassword) {
        EndJobWith(std::make_shared<core::Notifications::Meter_Verify_Success>(Number()));
        return;
    }
    if (mPendingClockSet) {
        LastClockSet = *mPendingClockSet;  // recorded once the meter has confirmed it
        mPendingClockSet.reset();
    }
    EndJobWith(std::make_shared<core::Notifications::Meter_SuccessChange>(Number()));
}

void Meter::EndJobWith(const std::shared_ptr<core::Notification>& notification)
{
    if (const std::shared_ptr<MeterProtocol> protocol = mCommunicationProtocol)
        protocol->SendStopCommand();
    RemoveHandlers();
    SocketClose();
    mStatus = MeterModule::StatusIdle;
    PostAndNotify(notification);
}

void Meter::Handler_Job_Error(qint64 kind, qint64 number, const QString& message)
{
    const std::shared_ptr<MeterProtocol> protocol = mCommunicationProtocol;
    if (protocol && !IsZTower() && kind != 1 && kind != 2)
        protocol->SendStopCommand();
    RemoveHandlers();
    SocketClose();
    mStatus = MeterModule::StatusIdle;
    mPendingClockSet.reset();
    PostAndNotify(std::make_shared<core::Notifications::Meter_ErrorCommunicationProtocol>(
        Number(), kind, number, message));
}

void Meter::VerifyPassword(qint64 password)
{
    if (StartJob(Job::VerifyPassword))
        mCommunicationProtocol->SendPasswordCheck(password);
}

void Meter::ReadMeterTimeOfUseSchedule()
{
    if (StartJob(Job::TimeOfUse))
        mCommunicationProtocol->SendCommand();
}

void Meter::ReadMeterSixMonthData()
{
    if (StartJob(Job::SixMonth))
        mCommunicationProtocol->SendCommand();
}

void Meter::StartChange(const MeterChange& change, qint64 password)
{
    if (mStatus != MeterModule::StatusIdle) {
        Handler_CommunicationProtocol_Busy();
        return;
    }
    if (change.What == MeterChange::DateAndTime) {
        // One attempt per day of the meter's zone: a refused clock set does not block reading.
        mClockSetAttemptDay = MeterTimeNow().date();
    }
    if (!StartJob(Job::Change))
        return;
    if (change.What == MeterChange::DateAndTime)
        mPendingClockSet = change.Moment;
    mCommunicationProtocol->SendChange(change, password);
}

namespace {
MeterChange ValueChange(MeterChange::Kind kind, qint64 value)
{
    MeterChange change;
    change.What = kind;
    change.Value = value;
    return change;
}
}  // namespace

void Meter::ChangeCTRatio(qint64 ratio, qint64 password)
{
    StartChange(ValueChange(MeterChange::CTRatio, ratio), password);
}

void Meter::ChangeDateAndTime(const QDateTime& moment, qint64 password)
{
    MeterChange change = ValueChange(MeterChange::DateAndTime, 0);
    change.Moment = moment;
    StartChange(change, password);
}

void Meter::ChangeDemandPeriod(qint64 period, qint64 password)
{
    StartChange(ValueChange(MeterChange::DemandPeriod, period), password);
}

void Meter::ChangeMeterNumber(qint64 number, qint64 password)
{
    StartChange(ValueChange(MeterChange::MeterNumber, number), password);
}

void Meter::ChangePassword(qint64 newPassword, qint64 password)
{
    StartChange(ValueChange(MeterChange::Password, newPassword), password);
}

void Meter::ChangePulseRatio1(qint64 ratio, qint64 password)
{
    StartChange(ValueChange(MeterChange::PulseRatio1, ratio), password);
}

void Meter::ChangePulseRatio2(qint64 ratio, qint64 password)
{
    StartChange(ValueChange(MeterChange::PulseRatio2, ratio), password);
}

void Meter::ChangePulseRatio3(qint64 ratio, qint64 password)
{
    StartChange(ValueChange(MeterChange::PulseRatio3, ratio), password);
}

void Meter::ChangeResetDemandPeriod(qint64 frequency, qint64 password)
{
    StartChange(ValueChange(MeterChange::ResetMaxDemand, frequency), password);
}

void Meter::ChangeTimeOfUseHolidays(const std::vector<std::shared_ptr<HolidayDate>>& holidays,
                                    qint64 password)
{
    MeterChange change = ValueChange(MeterChange::TimeOfUseHolidays, 0);
    change.Holidays = holidays;
    StartChange(change, password);
}

void Meter::ChangeTimeOfUseSchedule(int scheduleNumber, const std::shared_ptr<Schedule>& schedule,
                                    qint64 password)
{
    MeterChange change = ValueChange(MeterChange::TimeOfUseSchedule, scheduleNumber);
    change.NewSchedule = schedule;
    StartChange(change, password);
}

void Meter::ChangeTimeOfUseSchedules(qint64 weekendSchedule, qint64 holidaySchedule, qint64 password)
{
    MeterChange change = ValueChange(MeterChange::TimeOfUseSchedules, weekendSchedule);
    change.SecondValue = holidaySchedule;
    StartChange(change, password);
}

void Meter::ChangeTimeOfUseSeasons(const std::vector<std::shared_ptr<Season>>& seasons, qint64 password)
{
    MeterChange change = ValueChange(MeterChange::TimeOfUseSeasons, 0);
    change.Seasons = seasons;
    StartChange(change, password);
}

}  // namespace lumo::meters
