#pragma once

#include "core/data/DataObject.h"
#include "meters/MeterModule.h"
#include "meters/MeterPulseSettings.h"
#include "meters/MeterStore.h"
#include "storage/PersistentObjectInterface.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumo::core {
class Clock;
class Notification;
class QuickTickTimerv2;
}
namespace lumo::readings {
class MeterData;
}

namespace lumo::meters {

class MeterConnection;
class MeterProtocol;
class ResetMaxDemandTimer;
class SixMonthData;
class TimeOfUseData;
class Schedule;
class Season;
class HolidayDate;
struct MeterChange;

// A meter's WattVision upload account (three texts, stored in the meter row).
struct WattVisionData {
    QString SensorID;
    QString ApiID;
    QString SecretKey;
};

// One configured meter or zTower device: identity and settings, its row in table "Meter" and its
// secrets (MeterRow.cpp), its read timer, status and the frame of every job that talks to it
// (MeterJobs.cpp), its clock (MeterClock.cpp); the enabled state lives in MeterEnabledStates.
// Shared by std::shared_ptr; made by the kinds' constructors (through Create) or by CreateMeter
// from a row.
//
// Main thread only, except Number, the model tests, MtrClkTimezone and the zone offsets, which
// may be called from any thread (the reading-difference thread looks meters up by number).
//
// Every job (read, password check, change, time-of-use and six-month read) ends the same way: the
// stop frame where it applies, the protocol unbound, the connection closed, Status back to 0, one
// post to the notification centre and one message to the meter's observers with the same name:
// "Notification_Meter_Busy", "Notification_Meter_SuccessReadRegularData",
// "Notification_Meter_ErrorCommunicationProtocol", "Notification_Meter_SuccessChange",
// "Notification_Meter_SuccessReadTOUSchedule", "Notification_Meter_SuccessReadSixMonthData",
// "Notification_Verify_Success".
class Meter : public QObject,
              public core::DataObject,
              public core::SubjectInterface,
              public storage::PersistentObjectInterface,
              public std::enable_shared_from_this<Meter> {
    Q_OBJECT
public:
    // The kind number stored in column "Type"; no kind has 5.
    enum MeterType : qint64 {
        TypeMeter = 0,
        TypeLocalMeterV2 = 1,
        TypeLocalMeterV3 = 2,
        TypeRemoteMeterV2 = 3,
        TypeRemoteMeterV3 = 4,
        TypeNimboMeterV2 = 6,
        TypeNimboMeterV3 = 7,
        TypeLocalMeterZTower = 8,
    };
    // The command encoder a protocol uses for this meter (first match: cloud v.2, cloud v.3,
    // zTower model, v.3 model, v.4/v.5 model, else v.2).
    enum class CommandKind { V2, V3a, V4, ZTower, NimboV2, NimboV3 };

    ~Meter() override;

    // ---- construction and loading
    // A meter of the row's kind from a row of table "Meter" holding all its columns (the record
    // set's current row), or null when the row cannot be made into a meter. Never throws.
    static std::shared_ptr<Meter> CreateMeter(const storage::RecordSet& row);
    // True when the current row still holds a secret in its own columns (a password, a
    // WattVision key, a cloud key), as an older release kept them; false for a row without one
    // or without those columns. Reads nothing from the secret store.
    static bool RowHoldsSecrets(const storage::RecordSet& row);
    // True when CreateMeter found a secret still stored in the row (an older database's scrambled
    // password, API key or WattVision key): StoreSecrets and a save should follow once, so that the
    // row keeps no copy.
    bool SecretsFoundInRow() const { return mPasswordMoved; }

    // ---- identity (Name, Number, Password setters check nothing and notify nobody)
    QString Name() const { return mName; }
    void SetName(const QString& name) { mName = name; }
    qint64 Number() const { return mNumber; }
    void SetNumber(qint64 number) { mNumber = number; }  // atomic: read by look-ups of other threads
    qint64 Model() const { return mModel; }
    // The numeric password in memory; -1 means no valid password is held.
    qint64 Password() const { return mPassword; }
    void SetPassword(qint64 password) { mPassword = password; }
    qint64 SortOrder() const { return mSortOrder; }
    void SetSortOrder(qint64 sortOrder) { mSortOrder = sortOrder; }
    qint64 GroupID() const { return mGroupID; }
    void SetGroupID(qint64 groupId) { mGroupID = groupId; }
    virtual qint64 Type() const { return TypeMeter; }
    qint64 IDCode() const { return mIDCode; }
    static bool IsValidMeterNum(quint64 number);
    static qint64 NextPersistentID() { return 0; }
    // The legacy password scrambling of older databases (stored = password + constant).
    static qint64 ObfuscatePassword(qint64 password);
    static qint64 UnObfuscatePassword(qint64 stored);
    // The secrets of a meter (its password, a cloud meter's API key, the WattVision secret key)
    // live in the secret store under keys made from the database's Id and the meter's row Id;
    // the row holds none of them once the store has confirmed them. With database Id "abc",
    // SecretKey("Password", 7) is "Database abc Meter 7 Password"; without a database Id (and in
    // databases of earlier versions) it was "Meter 7 Password", where secrets are still found and
    // moved from once.
    static QString SecretKey(const QString& what, qint64 rowId);
    static QString LegacySecretKey(const QString& what, qint64 rowId);
    // Writes the meter's secrets under its row Id (after a save gave it one) and removes any copy
    // under the earlier key; false, with `error` set, when the secret store refused or when the
    // secrets could not be read at load (then nothing is written over them).
    bool StoreSecrets(QString* error = nullptr);
    // True when the meter's row holds no copy of its secrets (a row just made by its first save,
    // `newRow`, or one whose secrets the store has confirmed), so that nothing of the row waits
    // for the store to keep them: StoreSecretsLater may serve in place of StoreSecrets.
    bool SecretsCanBeStoredLater(bool newRow) const;
    // StoreSecrets without waiting for the store (a keychain writes its file to the disk at each
    // change), through platform::KeepSecretsTold. The outcome is the meter's (SecretsConfirmed) on
    // the main thread once the store has answered, or has not within its time limit; `refused`
    // gets why not there (the store's refusal, or platform::NoAnswerError()). Main thread.
    void StoreSecretsLater(std::function<void(const QString& refusal)> refused);
    // True while the secret store holds the meter's present secrets: only then does a save clear
    // the secret columns of its row (a row of an earlier version keeps its secrets until then).
    bool SecretsConfirmed() const { return mSecretsConfirmed; }
    // A meter that takes the row of `before` (the settings window's new object for the meter it
    // edits) takes along what is known of the row's secrets: whether the store confirmed them,
    // whether they could not be read at load (its stand-ins are then never written over them), and
    // whether they are still under the earlier key names.
    void TakeSecretsStateOf(const Meter& before);
    // True when CreateMeter found secrets under the earlier key names only.
    bool SecretsUnderLegacyKeys() const { return mSecretsUnderLegacyKeys; }
    // Removes the secrets of the meter with that row Id.
    static void RemoveSecrets(qint64 rowId);

    // ---- model tests (any thread)
    bool IsV3() const { return mModel == MeterModule::ModelTravexV3; }
    bool IsV4() const { return mModel == MeterModule::ModelTravexPulseV4; }
    bool IsV5() const { return mModel == MeterModule::ModelTravexHVV5; }
    bool IsZTower() const { return mModel == MeterModule::ModelZTower; }
    bool hasPulseCounts() const { return !IsV3(); }
    CommandKind Command() const;

    // ---- stored settings
    bool IsChecksumEnabled = true;
    bool NeedsDailyClockSet = false;
    std::optional<QDateTime> LastClockSet;
    MeterPulseSettings Pulse1Settings{QStringLiteral("Pulse 1")};
    MeterPulseSettings Pulse2Settings{QStringLiteral("Pulse 2")};
    MeterPulseSettings Pulse3Settings{QStringLiteral("Pulse 3")};
    qint64 Pulse1SubtractCount = 0;
    qint64 Pulse2SubtractCount = 0;
    qint64 Pulse3SubtractCount = 0;
    qint64 ReadsToPull = 1000;
    QJsonObject ChartSettings;
    meters::WattVisionData WattVisionData;

    // ---- read cycle
    qint64 Status() const { return mStatus; }
    void SetStatus(qint64 status) { mStatus = status; }
    qint64 TimerInterval() const { return mTimerInterval; }
    // Seconds; -1 pauses the read timer, any other value restarts it with that period, its first
    // tick about 1 ms later. An interval of 0 or below gives that first tick only.
    void SetTimerInterval(qint64 seconds);
    // The read-due flag: set by each read-timer tick, cleared when a read starts or on Pause.
    bool BasedOnTimerIntervalIsReadyToRead = false;
    void Handler_ReadTimer_Action();
    // The job the meter waits for, in the order the scheduler serves them: a daily clock set
    // (needs a password), a due maximum-demand reset, then a due read; None while not idle. Jobs
    // whose conversation the installed protocol factory does not offer are not waited for.
    enum class NextJobKind { None, ClockSet, MaxDemandReset, Read };
    NextJobKind NextJob() const;
    // Idle, and a job waiting (NextJob is not None).
    virtual bool ReadyForNextJob() const;
    // Starts one regular read, or reports busy.
    virtual void ReadMeter();
    std::shared_ptr<readings::MeterData> LatestMeterData;
    std::shared_ptr<meters::SixMonthData> LatestSixMonthData;
    std::shared_ptr<meters::TimeOfUseData> LatestTimeOfUse;
    std::shared_ptr<MeterProtocol> CurrentProtocol() const { return mCommunicationProtocol; }
    qint64 ReadCount() const { return mReadCount; }
    bool WasSecondReadSuccessful() const { return mWasSecondReadSuccessful; }
    // Cloud reads: readings to ask for next, per meter number (0 when never set).
    qint64 ReadsToPullNext() const;
    void SetReadsToPullNext(qint64 value);

    // ---- other jobs (each starts on an idle meter, else reports busy)
    virtual void VerifyPassword(qint64 password);
    virtual void ReadMeterTimeOfUseSchedule();
    virtual void ReadMeterSixMonthData();
    void ChangeCTRatio(qint64 ratio, qint64 password);
    // The moment is recorded as LastClockSet when the meter confirms the change.
    void ChangeDateAndTime(const QDateTime& moment, qint64 password);
    void ChangeDemandPeriod(qint64 period, qint64 password);
    void ChangeMeterNumber(qint64 number, qint64 password);
    void ChangePassword(qint64 newPassword, qint64 password);
    void ChangePulseRatio1(qint64 ratio, qint64 password);
    void ChangePulseRatio2(qint64 ratio, qint64 password);
    void ChangePulseRatio3(qint64 ratio, qint64 password);
    // 0..4: the meter's automatic reset period; 999: reset now.
    void ChangeResetDemandPeriod(qint64 frequency, qint64 password);
    void ChangeTimeOfUseHolidays(const std::vector<std::shared_ptr<HolidayDate>>& holidays,
                                 qint64 password);
    void ChangeTimeOfUseSchedule(int scheduleNumber, const std::shared_ptr<Schedule>& schedule,
                                 qint64 password);
    void ChangeTimeOfUseSchedules(qint64 weekendSchedule, qint64 holidaySchedule, qint64 password);
    void ChangeTimeOfUseSeasons(const std::vector<std::shared_ptr<Season>>& seasons,
                                qint64 password);
    void Handler_CommunicationProtocol_Busy();
    // Ends the job in progress that never reported its end: its protocol unhooked and unbound,
    // Status 0, error kind 1 "Timeout" posted and told to the observers. Nothing while idle.
    void Handler_CommunicationProtocol_Timeout();
    // Ends the job in progress without a word (the meter is being deleted): the protocol unhooked
    // and unbound, Status 0.
    void AbandonJob();

    // ---- connection (the kinds override)
    // Opens the connection before a frame; the base opens nothing and returns false.
    virtual bool Initialize() { return false; }
    virtual bool IsSocketConnected() const { return false; }
    // The stream frames are written to; null for the base and the cloud kinds.
    virtual MeterConnection* SocketWritable() { return nullptr; }
    // Ends the current job's hold on the connection: unbinds the protocol and sets Status 0.
    virtual void SocketClose();

    // ---- enabled state, pausing, observers
    // The user's enabled state, kept per meter number in the preference "metersEnabledState".
    static bool IsEnabled(const Meter& meter);
    static void SetEnabled(const Meter& meter, bool enabled);
    bool Enabled() const { return IsEnabled(*this); }
    void SetEnabled(bool enabled) { SetEnabled(*this, enabled); }
    // Pauses the read timer and clears the read-due flag; UnPause restarts the timer.
    void Pause();
    void UnPause();
    bool IsReadTimerActive() const;

    // ---- clock and time zones
    QString MtrClkTimezone() const;
    // "GMT" in any letter case stores "GMT"; a known zone is stored as the zone database spells
    // it; an unknown or empty name leaves the zone unchanged.
    void SetMtrClkTimezone(const QString& name);
    // Offset of the meter's clock zone from UTC in hours (daylight saving included).
    virtual double GMTOffset() const;
    virtual double GMTOffsetAtDate(const QDateTime& moment) const;
    // "(UTC+5:30)", "(UTC-3)", "(UTC+0)"; "Error" for a zone the platform does not know.
    QString TimezoneUTCoffsetTxt() const;
    QString GetTimeZoneUTCoffsetTxtAtDate(const QDateTime& moment) const;
    // True when the daily clock set is due: NeedsDailyClockSet and no confirmed set and no
    // attempt yet on today's date in the meter's zone.
    bool NeedsClockSync() const;
    // The time now at the meter zone's present offset.
    QDateTime MeterTimeNow() const;
    // Shows the clock warning (through the dialog service); "Fix Now" calls the fix handler.
    virtual void NotifyUserIncorrectMeterClock(const QDateTime& meterClock,
                                               const QDateTime& expected);
    // What "Fix Now" does: the meter settings window installs it (open the General panel).
    static void SetFixClockHandler(std::function<void(const std::shared_ptr<Meter>&)> handler);
    // Makes the observer every meter holds from its construction on (the cloud client's
    // WattVision uploader); the program installs it at start-up, null removes it. Main thread.
    static void SetStandardObserverFactory(std::function<std::shared_ptr<core::ObserverInterface>()> factory);

    // ---- maximum-demand reset
    qint64 ResetMaxDemandOnThisHour() const { return mResetMaxDemandOnThisHour; }
    // Stores the hour (-1 none) and plans the daily reset (see ResetMaxDemandTimer).
    void SetResetMaxDemandOnThisHour(qint64 hour);
    ResetMaxDemandTimer* MaxDemandResetTimer() const { return mResetMaxDemandOnThisHourTimer.get(); }

    // ---- kilowatt-hours
    double ReturnKillowattDecimalPlaceShiftConstant() const;
    QString ReturnKilowattFormatting() const;

    // ---- time source (the manager hands its clock to the meters it holds)
    void SetClock(const core::Clock* clock);
    const core::Clock& ClockSource() const;

    // ---- value vocabulary for message templates (MeterShorthands.cpp)
    // Shorthand key -> display name of a reading value, in a fixed order: 48 entries for a zTower
    // device, 77 for every other meter and for none. A new list on every call; any thread.
    using ShorthandList = QList<QPair<QString, QString>>;
    static ShorthandList Shorthands(const Meter* meter);
    // The periods a value can be taken over ("today" ... "lastyear", the last N days, a period
    // between two bounds month code x 100 + day code); 0 is the current value.
    enum AggregatePeriod : qint64 {
        Current = 0, Today = 1, Yesterday = 2, ThisMonth = 3, LastMonth = 4, ThisQuarter = 5,
        LastQuarter = 6, ThisYear = 7, LastYear = 8, LastDays = 9, Period = 10,
    };
    // The text of a value for a message: with `Current` the latest reading's text of `key`
    // ("" without a latest reading); otherwise the growth of a kWh or pulse quantity between the
    // oldest and the newest stored reading of the period (days of the computer's calendar),
    // "No data!" when the period holds fewer than two readings. `first` is N of LastDays or bound
    // A of Period, `second` bound B. Reads the database; any thread.
    QString GetValue(const QString& key, qint64 period, qint64 first, qint64 second) const;
    // The template with "%name%", "%meternumber%" and every shorthand token of this meter
    // ("%tkWh%", "%tkWh:today%", "%tkWh:lastdays:7%", "%p1count:period:1301:200%") filled; all
    // other text unchanged. Letter case is ignored. Loads the newest stored reading as
    // LatestMeterData when the meter holds none (handed to the meter on the main thread).
    QString ReplaceShorthandsWithValues(const QString& text);

    // ---- persistence (table "Meter")
    storage::DatabaseRecord ToDatabaseRecord() const override;
    // Refused: meters are loaded through CreateMeter only (throws UnsupportedOperationException).
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("Meter"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

signals:
    // Raised after the first reading of a meter is saved when its clock is more than 60 s off;
    // both times at the meter zone's offset.
    void WarnClockIncorrect(QDateTime meterClock, QDateTime expected);
    // A regular read has ended with readings, which are now being saved; the meter's observers
    // hear "Notification_Meter_SuccessReadRegularData" once they are. Ends the manager's job.
    void ReadHandedToSave();

protected:
    Meter(const QString& name, qint64 number, qint64 model, qint64 interval);
    // Kinds: add their columns to the insert record / write them into the row being edited.
    virtual void AddKindColumns(storage::DatabaseRecord& record) const;
    virtual void UpdateKindColumns(storage::RecordSet& recordSet) const;
    // Connects the meter's own clock-warning handling (local and remote kinds).
    void HandleClockWarnings();
    // Cloud kinds: their API key is a secret of the meter.
    virtual QString ApiKeySecret() const { return {}; }
    virtual void SetApiKeySecret(const QString&) {}

private:
    friend class ResetMaxDemandTimer;
    enum class Job { Read, VerifyPassword, Change, TimeOfUse, SixMonth };

    bool StartJob(Job job);
    void Wire(Job job, const std::shared_ptr<MeterProtocol>& protocol);
    void RemoveHandlers();
    void StartChange(const MeterChange& change, qint64 password);
    void FailToStart(const QString& message);
    void Handler_ReadRegularData_Success(QList<std::shared_ptr<readings::MeterData>> readings);
    void Handler_Job_Error(qint64 kind, qint64 number, const QString& message);
    void Handler_TimeOfUse_Success(std::shared_ptr<TimeOfUseData> data);
    void Handler_SixMonth_Success(std::shared_ptr<SixMonthData> data);
    void Handler_Command_Success();  // a password check or a change
    void EndJobWith(const std::shared_ptr<core::Notification>& notification);
    void UnhookProtocol();
    // The answer of the store about the readings of one read; `ticket` names that read's save.
    void SaveReadsComplete(QList<std::shared_ptr<readings::MeterData>> saved, MeterStore::SaveOutcome outcome,
                           quint64 ticket);
    void PostAndNotify(const std::shared_ptr<core::Notification>& notification);
    void WriteCommonColumns(storage::DatabaseRecord& record, bool update) const;
    core::QuickTickTimerv2* ReadTimer();
    QString Timezone() const;
    // The moment at the meter zone's offset for that moment.
    QDateTime AtMeterOffset(const QDateTime& moment) const;
    static std::function<std::shared_ptr<core::ObserverInterface>()>& StandardObserverFactory();

    qint64 mIDCode = 0;
    qint64 mId = 0;
    QString mName;
    std::atomic<qint64> mNumber{0};
    qint64 mModel = 0;
    qint64 mPassword = -1;
    qint64 mSortOrder = 0;
    qint64 mGroupID = 0;
    qint64 mStatus = MeterModule::StatusIdle;
    qint64 mTimerInterval = 999999;
    mutable std::mutex mTimezoneMutex;  // the zone is read by other threads
    QString mTimezone = QStringLiteral("GMT");
    qint64 mResetMaxDemandOnThisHour = 0;
    std::unique_ptr<ResetMaxDemandTimer> mResetMaxDemandOnThisHourTimer;
    core::QuickTickTimerv2* mReadTimer = nullptr;  // child
    std::shared_ptr<MeterProtocol> mCommunicationProtocol;
    Job mCurrentJob = Job::Read;
    std::optional<QDateTime> mPendingClockSet;
    std::optional<QDate> mClockSetAttemptDay;
    qint64 mReadCount = 0;
    bool mWasSecondReadSuccessful = false;
    bool mCurrentReadIsSecond = false;
    bool mIsFirstRead = false;
    quint64 mSaveTicket = 0;   // the read whose save the status "saving reads" waits for
    quint64 mLatestTicket = 0; // the read LatestMeterData comes from
    bool mPasswordMoved = false;
    bool mSecretsConfirmed = false;
    quint64 mSecretsTicket = 0;  // the latest store of the secrets, whose outcome counts
    bool mSecretsUnreadable = false;
    bool mSecretsUnderLegacyKeys = false;
    const core::Clock* mClock = nullptr;

    static qint64 sNextIDCode;
};

}  // namespace lumo::meters

// A meter carried in a notification's data ("Notification_Meter_Added", "_Edited").
Q_DECLARE_METATYPE(std::shared_ptr<lumo::meters::Meter>)
