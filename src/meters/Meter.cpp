#include "meters/Meter.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "meters/LocalMeter.h"
#include "meters/MeterModel.h"
#include "meters/MeterPreferences.h"
#include "meters/MeterProtocol.h"
#include "meters/MeterStore.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "meters/ResetMaxDemandTimer.h"
#include "platform/DialogService.h"
#include "platform/SecretStore.h"
#include "readings/MeterData.h"
#include "storage/DatabaseRecord.h"
#include "storage/TimezoneInfo.h"

#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>

#include <climits>
#include <cmath>

namespace lumo::meters {

namespace {

namespace Names = core::NotificationNames;

// The legacy scrambling of passwords in the rows of older databases.
constexpr qint64 kPasswordScramble = 7'340'611;

// Enabled states by meter number (decimal text); loaded once from "metersEnabledState".
std::unique_ptr<QHash<QString, bool>> gEnabledMeters;
QStringList gEnabledOrder;  // keys in the order they were entered, for a stable stored text
QHash<qint64, qint64> gReadsToPullNext;
std::function<void(const std::shared_ptr<Meter>&)> gFixClockHandler;

const QString kEnabledKey = QStringLiteral("metersEnabledState");

void LoadEnabled()
{
    if (gEnabledMeters)
        return;
    gEnabledMeters = std::make_unique<QHash<QString, bool>>();
    gEnabledOrder.clear();
    const QString text = MeterPreferences::Installed().Value(kEnabledKey, QString()).toString();
    if (text.isEmpty())
        return;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString key = piece.mid(1);
        if (!gEnabledMeters->contains(key))
            gEnabledOrder.append(key);
        gEnabledMeters->insert(key, piece.startsWith(QLatin1Char('+')));
    }
}

void SaveEnabled()
{
    if (!gEnabledMeters)
        return;
    QStringList entries;
    for (const QString& key : gEnabledOrder)
        entries.append((gEnabledMeters->value(key) ? QStringLiteral("+") : QStringLiteral("-")) + key);
    MeterPreferences::Installed().SetValue(kEnabledKey, entries.join(QLatin1Char(',')));
}

bool IsGmt(const QString& zone)
{
    return zone.compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0;
}

// The zone's offset in hours at the moment with its text; nullopt for a zone the platform does
// not know.
std::optional<storage::TimezoneInfo> ZoneInfo(const QString& zone, const QDateTime& moment)
{
    storage::TimezoneInfo info = storage::TimezoneInfo::CreateTZI(moment, zone);
    if (info.zoneUTCoffsetTxt == QLatin1String("Error"))
        return std::nullopt;
    return info;
}

QDateTime AtOffset(const QDateTime& moment, double hours)
{
    return moment.toOffsetFromUtc(int(std::lround(hours * 3600.0)));
}

QString HumanDateTime(const QDateTime& date)
{
    const QLocale locale;
    return locale.toString(date.date(), QStringLiteral("ddd")) + QLatin1Char(' ') +
           locale.toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(date.time(), QLocale::LongFormat).remove(QStringLiteral(" UTC"));
}

void Trace(const QString&)
{
    // Debug traces of the read cycle: the tracer's sink keeps nothing.
}

}  // namespace

// Called when other preferences are installed, so the table is loaded again from them.
void ResetEnabledStateTable()
{
    gEnabledMeters.reset();
    gEnabledOrder.clear();
}

qint64 Meter::sNextIDCode = 0;

Meter::Meter(const QString& name, qint64 number, qint64 model, qint64 interval)
{
    mIDCode = ++sNextIDCode;
    mPassword = 0;
    mName = name;
    mNumber = number;
    mModel = model;
    SetTimerInterval(interval);
    mStatus = MeterModule::StatusIdle;
    ChartSettings = QJsonObject();
}

Meter::~Meter() = default;

// ---------------------------------------------------------------- identity

bool Meter::IsValidMeterNum(quint64 number)
{
    const auto value = qint64(number);
    return value >= 1 && value <= 2147483647;
}

qint64 Meter::ObfuscatePassword(qint64 password)
{
    return qint64(quint64(password) + quint64(kPasswordScramble));
}

qint64 Meter::UnObfuscatePassword(qint64 stored)
{
    return qint64(quint64(stored) - quint64(kPasswordScramble));
}

QString Meter::SecretKey(const QString& what, qint64 rowId)
{
    return QStringLiteral("Meter %1 %2").arg(rowId).arg(what);
}

bool Meter::StoreSecrets() const
{
    if (mId <= 0)
        return false;
    auto& secrets = platform::Secrets();
    bool ok = secrets.Write(SecretKey(QStringLiteral("Password"), mId), QString::number(mPassword));
    ok = (WattVisionData.SecretKey.isEmpty()
              ? secrets.Remove(SecretKey(QStringLiteral("WattVisionSecretKey"), mId))
              : secrets.Write(SecretKey(QStringLiteral("WattVisionSecretKey"), mId), WattVisionData.SecretKey)) &&
         ok;
    const QString apiKey = ApiKeySecret();
    ok = (apiKey.isEmpty() ? secrets.Remove(SecretKey(QStringLiteral("ApiKey"), mId))
                           : secrets.Write(SecretKey(QStringLiteral("ApiKey"), mId), apiKey)) &&
         ok;
    return ok;
}

void Meter::RemoveSecrets(qint64 rowId)
{
    auto& secrets = platform::Secrets();
    for (const char* what : {"Password", "WattVisionSecretKey", "ApiKey"})
        secrets.Remove(SecretKey(QLatin1String(what), rowId));
}

Meter::CommandKind Meter::Command() const
{
    if (Type() == TypeNimboMeterV2)
        return CommandKind::NimboV2;
    if (Type() == TypeNimboMeterV3)
        return CommandKind::NimboV3;
    if (IsZTower())
        return CommandKind::ZTower;
    if (IsV3())
        return CommandKind::V3a;
    if (IsV4() || IsV5())
        return CommandKind::V4;
    return CommandKind::V2;
}

// ---------------------------------------------------------------- read timer and read cycle

QTimer* Meter::ReadTimer()
{
    if (!mReadTimer) {
        mReadTimer = new QTimer(this);
        mReadTimer->setTimerType(Qt::CoarseTimer);
        connect(mReadTimer, &QTimer::timeout, this, &Meter::Handler_ReadTimer_Action);
    }
    return mReadTimer;
}

namespace {
int PeriodMs(qint64 seconds)
{
    const qint64 ms = seconds * 1000;
    return ms <= 0 ? 1 : int(std::min<qint64>(ms, INT_MAX));
}
}  // namespace

void Meter::SetTimerInterval(qint64 seconds)
{
    mTimerInterval = seconds;
    QTimer* timer = ReadTimer();
    if (seconds == -1) {
        timer->stop();
        return;
    }
    // First tick about 1 ms from now, then one per interval (the tick handler widens it).
    timer->start(1);
}

void Meter::Handler_ReadTimer_Action()
{
    BasedOnTimerIntervalIsReadyToRead = true;
    if (mReadTimer && mTimerInterval != -1 && mReadTimer->interval() != PeriodMs(mTimerInterval))
        mReadTimer->setInterval(PeriodMs(mTimerInterval));
}

void Meter::Pause()
{
    ReadTimer()->stop();
    BasedOnTimerIntervalIsReadyToRead = false;
}

void Meter::UnPause()
{
    QTimer* timer = ReadTimer();
    timer->start(mTimerInterval == -1 ? timer->interval() : PeriodMs(mTimerInterval));
}

bool Meter::IsReadTimerActive() const
{
    return mReadTimer && mReadTimer->isActive();
}

bool Meter::ReadyForNextJob() const
{
    if (mStatus != MeterModule::StatusIdle)
        return false;
    if (NeedsClockSync())
        return true;
    return BasedOnTimerIntervalIsReadyToRead;
}

void Meter::ReadMeter()
{
    Trace(QStringLiteral("ReadMeter %1").arg(mNumber));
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
        mIsFirstRead = false;
        if (store) {
            try {
                mIsFirstRead = store->NumberOfReadsForMeter(mId) == 0;
            } catch (const core::RuntimeException&) {
                mIsFirstRead = false;
            }
        }
        mReadCount = 0;
        mWasSecondReadSuccessful = false;
        std::weak_ptr<Meter> weak = weak_from_this();
        auto done = [weak, readings](bool ok) {
            if (const auto meter = weak.lock())
                meter->SaveReadsComplete(readings, ok);
        };
        if (store) {
            try {
                store->SaveReadingsAsync(readings, done, this);
            } catch (const core::RuntimeException&) {
                QTimer::singleShot(0, this, [done] { done(false); });
            }
        } else {
            QTimer::singleShot(0, this, [done] { done(false); });
        }
    } else {
        mStatus = MeterModule::StatusIdle;
    }
    SubjectInterface_NotifyObservers(Names::Notification_Meter_SuccessReadRegularData);
}

void Meter::SaveReadsComplete(QList<std::shared_ptr<readings::MeterData>> saved, bool ok)
{
    if (!ok) {
        // The readings could not be stored: the meter must not stay in "saving" for ever.
        mStatus = MeterModule::StatusIdle;
        mIsFirstRead = false;
        PostAndNotify(std::make_shared<core::Notifications::Meter_ErrorCommunicationProtocol>(
            mNumber, qint64(0), qint64(0), QStringLiteral("The readings could not be saved")));
        return;
    }
    QList<std::shared_ptr<readings::MeterData>> readings;
    for (const auto& reading : saved)
        if (reading)
            readings.append(reading);
    if (!readings.isEmpty()) {
        LatestMeterData = readings.last();
        if (mIsFirstRead) {
            const QDateTime meterDate = LatestMeterData->MeterDate;
            const QDateTime now = ClockSource().Now();
            if (meterDate.isValid() && std::llabs(meterDate.toUTC().secsTo(now.toUTC())) > 60) {
                emit WarnClockIncorrect(AtOffset(meterDate, GMTOffsetAtDate(meterDate)),
                                        AtOffset(now, GMTOffsetAtDate(now)));
            }
            mIsFirstRead = false;
        }
    }
    mStatus = MeterModule::StatusIdle;
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(mNumber, readings));
    SubjectInterface_NotifyObservers(Names::Notification_Meter_SuccessReadRegularData);
    SetReadsToPullNext(ReadsToPull);
}

void Meter::Handler_CommunicationProtocol_Busy()
{
    PostAndNotify(std::make_shared<core::Notifications::Meter_Busy>(mNumber, QString()));
}

void Meter::PostAndNotify(const std::shared_ptr<core::Notification>& notification)
{
    core::NotificationCenterSingleton::NotificationManager().Post(notification);
    SubjectInterface_NotifyObservers(notification->Name());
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
    return gReadsToPullNext.value(mNumber, 0);
}

void Meter::SetReadsToPullNext(qint64 value)
{
    gReadsToPullNext.insert(mNumber, value);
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
        connect(p, &MeterProtocol::TimeOfUseSuccess, this,
                [this](std::shared_ptr<TimeOfUseData> data) { Handler_Job_Success(std::move(data)); });
        break;
    case Job::SixMonth:
        connect(p, &MeterProtocol::SixMonthSuccess, this,
                [this](std::shared_ptr<SixMonthData> data) { Handler_Job_Success(std::move(data)); });
        break;
    case Job::VerifyPassword:
    case Job::Change:
        connect(p, &MeterProtocol::Success, this, [this] { Handler_Job_Success(nullptr); });
        break;
    }
    connect(p, &MeterProtocol::Error, this, &Meter::Handler_Job_Error);
}

void Meter::RemoveHandlers()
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
        mNumber, qint64(2), qint64(0), message));
}

void Meter::Handler_Job_Success(std::shared_ptr<void> result)
{
    const std::shared_ptr<MeterProtocol> protocol = mCommunicationProtocol;
    if (protocol)
        protocol->SendStopCommand();
    RemoveHandlers();
    std::shared_ptr<core::Notification> notification;
    switch (mCurrentJob) {
    case Job::TimeOfUse:
        LatestTimeOfUse = std::static_pointer_cast<TimeOfUseData>(result);
        notification = std::make_shared<core::Notification>(
            Names::Notification_Meter_SuccessReadTOUSchedule,
            QVariantList{QVariant::fromValue<qint64>(mNumber), QString()});
        break;
    case Job::SixMonth:
        LatestSixMonthData = std::static_pointer_cast<SixMonthData>(result);
        notification = std::make_shared<core::Notification>(
            Names::Notification_Meter_SuccessReadSixMonthData,
            QVariantList{QVariant::fromValue<qint64>(mNumber), QString()});
        break;
    case Job::VerifyPassword:
        notification = std::make_shared<core::Notifications::Meter_Verify_Success>(mNumber);
        break;
    case Job::Change:
    case Job::Read:
        if (mPendingClockSet) {
            LastClockSet = *mPendingClockSet;  // recorded once the meter has confirmed it
            mPendingClockSet.reset();
        }
        notification = std::make_shared<core::Notifications::Meter_SuccessChange>(mNumber);
        break;
    }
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
        mNumber, kind, number, message));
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

// ---------------------------------------------------------------- enabled state

bool Meter::IsEnabled(const Meter& meter)
{
    LoadEnabled();
    const QString key = QString::number(meter.Number());
    const auto found = gEnabledMeters->constFind(key);
    if (found != gEnabledMeters->constEnd())
        return found.value();
    gEnabledMeters->insert(key, true);
    gEnabledOrder.append(key);
    SaveEnabled();
    return true;
}

void Meter::SetEnabled(const Meter& meter, bool enabled)
{
    LoadEnabled();
    const QString key = QString::number(meter.Number());
    const auto found = gEnabledMeters->constFind(key);
    if (found != gEnabledMeters->constEnd() && found.value() == enabled)
        return;
    if (found == gEnabledMeters->constEnd())
        gEnabledOrder.append(key);
    gEnabledMeters->insert(key, enabled);
    SaveEnabled();
}

// ---------------------------------------------------------------- clock and time zones

void Meter::SetClock(const core::Clock* clock)
{
    mClock = clock;
}

const core::Clock& Meter::ClockSource() const
{
    return mClock ? *mClock : core::Clock::System();
}

void Meter::SetMtrClkTimezone(const QString& name)
{
    if (IsGmt(name)) {
        mTimezone = QStringLiteral("GMT");
        return;
    }
    if (name.isEmpty())
        return;
    QString stored;
    try {
        stored = storage::TimezoneInfo::lookupZoneName(name);
    } catch (const core::RuntimeException&) {
        stored.clear();
    }
    if (!stored.isEmpty()) {
        mTimezone = stored;
        return;
    }
    // Without the attached zone database, the platform's zone list (the same tz database).
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        const QString zone = QString::fromUtf8(id);
        if (zone.compare(name, Qt::CaseInsensitive) == 0) {
            mTimezone = zone;
            return;
        }
    }
}

double Meter::GMTOffset() const
{
    const auto info = ZoneInfo(mTimezone, ClockSource().Now());
    mTimezoneUTCoffsetTxt = info ? info->zoneUTCoffsetTxt : QStringLiteral("Error");
    return info ? info->gmtOffset : 0.0;
}

double Meter::GMTOffsetAtDate(const QDateTime& moment) const
{
    const auto info = ZoneInfo(mTimezone, moment);
    return info ? info->gmtOffset : 0.0;
}

QString Meter::TimezoneUTCoffsetTxt() const
{
    GMTOffset();
    return mTimezoneUTCoffsetTxt;
}

QString Meter::GetTimeZoneUTCoffsetTxtAtDate(const QDateTime& moment) const
{
    const auto info = ZoneInfo(mTimezone, moment);
    return info ? info->zoneUTCoffsetTxt : QStringLiteral("Error");
}

QDateTime Meter::MeterTimeNow() const
{
    return AtOffset(ClockSource().Now(), GMTOffset());
}

bool Meter::NeedsClockSync() const
{
    if (!NeedsDailyClockSet)
        return false;
    const QDate today = MeterTimeNow().date();
    if (mClockSetAttemptDay && *mClockSetAttemptDay >= today)
        return false;
    if (!LastClockSet || !LastClockSet->isValid())
        return true;
    return LastClockSet->date() < today;
}

void Meter::SetFixClockHandler(std::function<void(const std::shared_ptr<Meter>&)> handler)
{
    gFixClockHandler = std::move(handler);
}

void Meter::NotifyUserIncorrectMeterClock(const QDateTime& meterClock, const QDateTime& expected)
{
    platform::MessageRequest request;
    request.message = QStringLiteral("The clock for meter '") + mName +
                      QStringLiteral("' appears to be set wrong. It is recommended you change the clock now.");
    request.explanation = QStringLiteral("The meter's clock is currently set to ") + HumanDateTime(meterClock) +
                          QLatin1Char(' ') + GetTimeZoneUTCoffsetTxtAtDate(meterClock) +
                          QStringLiteral(".\n\nThe expected meter clock's time, using this system's clock and "
                                         "adjusting for the meter's timezone, would be ") +
                          HumanDateTime(expected) + QLatin1Char(' ') + GetTimeZoneUTCoffsetTxtAtDate(expected);
    request.actionButton = QStringLiteral("Fix Now");
    request.cancelButton = QStringLiteral("Ignore");
    request.icon = platform::DialogIcon::Caution;
    if (platform::Dialogs().ShowMessage(request) == platform::DialogResult::Action && gFixClockHandler)
        gFixClockHandler(shared_from_this());
}

void Meter::HandleClockWarnings()
{
    connect(this, &Meter::WarnClockIncorrect, this,
            [this](const QDateTime& meterClock, const QDateTime& expected) {
                NotifyUserIncorrectMeterClock(meterClock, expected);
            });
}

// ---------------------------------------------------------------- maximum-demand reset

void Meter::SetResetMaxDemandOnThisHour(qint64 hour)
{
    mResetMaxDemandOnThisHour = hour;
    if (!mResetMaxDemandOnThisHourTimer)
        mResetMaxDemandOnThisHourTimer = std::make_unique<ResetMaxDemandTimer>(*this);
    mResetMaxDemandOnThisHourTimer->Plan(hour);
}

// ---------------------------------------------------------------- kilowatt-hours

double Meter::ReturnKillowattDecimalPlaceShiftConstant() const
{
    if (!LatestMeterData)
        return 0;
    const auto& reading = *LatestMeterData;
    if (reading.IsV4() || reading.IsV5()) {
        switch (reading.DecimalPlaces) {
        case 0: return 1;
        case 1: return 0.1;
        case 2: return 0.01;
        default: return 0;
        }
    }
    return reading.IsV3() ? 0.1 : 0.01;
}

QString Meter::ReturnKilowattFormatting() const
{
    if (!LatestMeterData)
        return QStringLiteral("-9999999999");
    const auto& reading = *LatestMeterData;
    if (reading.IsV4() || reading.IsV5()) {
        switch (reading.DecimalPlaces) {
        case 0: return QStringLiteral("-0");
        case 1: return QStringLiteral("-0.0");
        case 2: return QStringLiteral("-0.00");
        default: return QStringLiteral("-9999999999");
        }
    }
    return reading.IsV3() ? QStringLiteral("-0.0") : QStringLiteral("-0.00");
}

// ---------------------------------------------------------------- table "Meter"

void Meter::WriteCommonColumns(storage::DatabaseRecord& record, bool update) const
{
    record.SetColumn(QStringLiteral("Name"), mName);
    record.SetColumn(QStringLiteral("Number"), mNumber);
    record.SetColumn(QStringLiteral("TimerInterval"), mTimerInterval);
    record.SetColumn(QStringLiteral("Model"), mModel);
    // The password is a secret of the meter (StoreSecrets); the row keeps no copy.
    if (update)
        record.SetColumn(QStringLiteral("Password"), QVariant());
    record.SetColumn(QStringLiteral("ResetMaxDemandOnThisHour"), mResetMaxDemandOnThisHour);
    record.SetColumn(QStringLiteral("WattVisionHouseID"), WattVisionData.SensorID);
    record.SetColumn(QStringLiteral("WattVisionApiID"), WattVisionData.ApiID);
    record.SetColumn(QStringLiteral("WattVisionSecretKey"), QString());  // a secret of the meter
    record.SetColumn(QStringLiteral("IsChecksumEnabled"), IsChecksumEnabled);
    if (mGroupID > 0)
        record.SetColumn(QStringLiteral("GroupID"), mGroupID);
    else if (update)
        record.SetColumn(QStringLiteral("GroupID"), QVariant());
    record.SetColumn(QStringLiteral("Sort"), mSortOrder);
    record.SetColumn(QStringLiteral("Type"), Type());
    record.SetColumn(QStringLiteral("Timezone"), mTimezone);
    record.SetColumn(QStringLiteral("Pulse1Settings"), Pulse1Settings.ToString());
    record.SetColumn(QStringLiteral("Pulse2Settings"), Pulse2Settings.ToString());
    record.SetColumn(QStringLiteral("Pulse3Settings"), Pulse3Settings.ToString());
    record.SetColumn(QStringLiteral("Pulse1SubtractCount"), Pulse1SubtractCount);
    record.SetColumn(QStringLiteral("Pulse2SubtractCount"), Pulse2SubtractCount);
    record.SetColumn(QStringLiteral("Pulse3SubtractCount"), Pulse3SubtractCount);
    record.SetColumn(QStringLiteral("NeedsDailyClockSet"), NeedsDailyClockSet);
    if (LastClockSet && LastClockSet->isValid())
        record.SetColumn(QStringLiteral("LastClockSetDate"), LastClockSet->date().toString(Qt::ISODate));
    else if (update)
        record.SetColumn(QStringLiteral("LastClockSetDate"), QVariant());
    record.SetColumn(QStringLiteral("ReadsToPull"), ReadsToPull);
    record.SetColumn(QStringLiteral("ChartSettings"),
                     QString::fromUtf8(QJsonDocument(ChartSettings).toJson(QJsonDocument::Compact)));
}

void Meter::AddKindColumns(storage::DatabaseRecord&) const {}

void Meter::UpdateKindColumns(storage::RecordSet&) const {}

storage::DatabaseRecord Meter::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    WriteCommonColumns(record, false);
    AddKindColumns(record);
    return record;
}

void Meter::FromRecordSet(const storage::RecordSet&)
{
    throw core::UnsupportedOperationException(QStringLiteral("Use The Shared Method CreateMeter instead"));
}

void Meter::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    storage::DatabaseRecord record;
    WriteCommonColumns(record, true);
    for (const auto& [name, value] : record.Columns())
        recordSet.SetField(name, value);
    UpdateKindColumns(recordSet);
}

std::shared_ptr<Meter> Meter::CreateMeter(const storage::RecordSet& row)
{
    try {
        if (row.RecordCount() == 0 || row.AtEOF() || row.AtBOF())
            return nullptr;
        auto need = [&row](const char* column) {
            const QString name = QLatin1String(column);
            if (!row.HasColumn(name))
                throw core::InvalidArgumentException(QStringLiteral("Missing column ") + name);
            return row.Field(name);
        };
        const qint64 id = need("Id").toLongLong();
        const QString name = need("Name").toString();
        const qint64 number = need("Number").toLongLong();
        const qint64 model = need("Model").toLongLong();
        const qint64 interval = need("TimerInterval").toLongLong();
        const QString serialPortPath = need("SerialPortPath").toString();
        const qint64 serialPortBaudRate = need("SerialPortBaudRate").toLongLong();
        const QString remoteAddress = need("RemoteAddress").toString();
        const qint64 remotePort = need("RemotePort").toLongLong();
        const QString apiKeyColumn = need("ApiKey").toString();
        const QVariant passwordColumn = need("Password");
        const qint64 resetHour = need("ResetMaxDemandOnThisHour").toLongLong();
        const qint64 groupId = need("GroupID").toLongLong();
        const qint64 sort = need("Sort").toLongLong();
        qint64 type = need("Type").toLongLong();
        const QString timezone = need("Timezone").toString();
        QJsonObject chartSettings;
        {
            const QJsonDocument document = QJsonDocument::fromJson(need("ChartSettings").toString().toUtf8());
            if (document.isObject())
                chartSettings = document.object();
        }
        const auto modelRow = MeterModel::ReturnModel(model);
        if (!modelRow)
            return nullptr;
        const qint64 version = modelRow->Version();
        const QString houseId = need("WattVisionHouseID").toString();
        const QString apiId = need("WattVisionApiID").toString();
        const QString secretKeyColumn = need("WattVisionSecretKey").toString();
        const bool checksum = need("IsChecksumEnabled").toBool();

        if (type == TypeMeter) {
            if (!serialPortPath.isEmpty())
                type = version == 2 ? qint64(TypeLocalMeterV2) : version == 3 ? qint64(TypeLocalMeterV3) : -1;
            else if (remoteAddress.isEmpty())
                type = TypeNimboMeterV2;
            else
                type = version == 2 ? qint64(TypeRemoteMeterV2) : version == 3 ? qint64(TypeRemoteMeterV3) : -1;
        }

        auto& secrets = platform::Secrets();
        bool secretsInRow = false;
        QString apiKey;
        std::shared_ptr<Meter> meter;
        switch (type) {
        case TypeLocalMeterV2: meter = LocalMeterV2::Create(name, number, model, serialPortPath, interval); break;
        case TypeLocalMeterV3: meter = LocalMeterV3::Create(name, number, model, serialPortPath, interval); break;
        case TypeRemoteMeterV2:
            meter = RemoteMeterV2::Create(name, number, model, remoteAddress, remotePort, interval);
            break;
        case TypeRemoteMeterV3:
            meter = RemoteMeterV3::Create(name, number, model, remoteAddress, remotePort, interval);
            break;
        case TypeNimboMeterV2:
        case TypeNimboMeterV3: {
            const qint64 minReadInterval = need("MinReadInterval").toLongLong();
            QString server = need("NimboServer").toString();
            const QString digits = QString::number(number);
            auto& preferences = MeterPreferences::Installed();
            if (preferences.Value(QStringLiteral("OverrideNimboServer") + digits, false).toBool())
                server = preferences
                             .Value(QStringLiteral("OverrideNimboServerAddress") + digits, NimboMeter::DefaultServer())
                             .toString();
            if (!apiKeyColumn.isEmpty()) {
                apiKey = apiKeyColumn;
                secretsInRow = true;
            } else if (id > 0) {
                apiKey = secrets.Read(SecretKey(QStringLiteral("ApiKey"), id)).value_or(QString());
            }
            if (type == TypeNimboMeterV2)
                meter = NimboMeterV2::Create(name, number, model, apiKey, interval, minReadInterval, server);
            else
                meter = NimboMeterV3::Create(name, number, model, apiKey, interval, minReadInterval, server);
            break;
        }
        default:
            // 5, the zTower kind (whose model has no row) and anything unknown: no meter.
            return nullptr;
        }
        (void)serialPortBaudRate;

        meter->IsChecksumEnabled = checksum;
        meter->mId = id;
        meter->mGroupID = groupId;
        meter->mSortOrder = sort;
        meter->mTimezone = timezone;
        if (!passwordColumn.isNull()) {
            meter->mPassword = UnObfuscatePassword(passwordColumn.toLongLong());
            secretsInRow = true;
        } else {
            bool ok = false;
            const std::optional<QString> stored =
                id > 0 ? secrets.Read(SecretKey(QStringLiteral("Password"), id)) : std::nullopt;
            const qint64 password = stored ? stored->toLongLong(&ok) : 0;
            meter->mPassword = ok ? password : -1;
        }
        meter->SetResetMaxDemandOnThisHour(resetHour);
        meter->WattVisionData.SensorID = houseId;
        meter->WattVisionData.ApiID = apiId;
        if (!secretKeyColumn.isEmpty()) {
            meter->WattVisionData.SecretKey = secretKeyColumn;
            secretsInRow = true;
        } else if (id > 0) {
            meter->WattVisionData.SecretKey =
                secrets.Read(SecretKey(QStringLiteral("WattVisionSecretKey"), id)).value_or(QString());
        }
        meter->Pulse1Settings = MeterPulseSettings::FromString(need("Pulse1Settings").toString());
        meter->Pulse2Settings = MeterPulseSettings::FromString(need("Pulse2Settings").toString());
        meter->Pulse3Settings = MeterPulseSettings::FromString(need("Pulse3Settings").toString());
        meter->Pulse1SubtractCount = need("Pulse1SubtractCount").toLongLong();
        meter->Pulse2SubtractCount = need("Pulse2SubtractCount").toLongLong();
        meter->Pulse3SubtractCount = need("Pulse3SubtractCount").toLongLong();
        meter->NeedsDailyClockSet = need("NeedsDailyClockSet").toBool();
        const QString lastClockSet = need("LastClockSetDate").toString();
        if (!lastClockSet.isEmpty()) {
            const QDate date = QDate::fromString(lastClockSet.left(10), Qt::ISODate);
            if (date.isValid())
                meter->LastClockSet = date.startOfDay();
        }
        meter->ReadsToPull = need("ReadsToPull").toLongLong();
        meter->ChartSettings = chartSettings;
        meter->mPasswordMoved = secretsInRow;
        meter->SetTimerInterval(meter->mTimerInterval);
        return meter;
    } catch (const core::RuntimeException&) {
        return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace lumo::meters
