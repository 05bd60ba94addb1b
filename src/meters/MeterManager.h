#pragma once

#include "core/data/DataObject.h"
#include "core/tasks/WorkCarrier.h"
#include "meters/Meter.h"
#include "meters/MeterNumbering.h"
#include "meters/MeterStore.h"
#include "readings/MeterLookup.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

class QTimer;

namespace lumo::core {
class Clock;
}

namespace lumo::meters {

class MeterGroup;

// What MeterManager::MeterChanged tells: which end of the manager's it follows, and what it carries.
struct HeldMeterChange {
    enum class Kind {
        Saved,      // SaveEnded
        Renumbered, // MeterRenumbered
        Dropped,    // MeterDropped
        Deleted,    // MeterDeleted
    };
    Kind kind = Kind::Saved;
    qint64 oldNumber = 0; // Renumbered
    qint64 newNumber = 0; // Renumbered
    // Saved: the meters or groups held changed with it; Renumbered: the move was committed;
    // Deleted: the row and everything of it are gone.
    bool done = false;
    QString failure; // Saved, Renumbered: the engine's reason, empty when stored
};

// A node of the meter tree: a group or a meter, ordered by its SortOrder.
using MeterTreeItem = std::variant<std::shared_ptr<MeterGroup>, std::shared_ptr<Meter>>;

// Owns every meter and group of the running application and, once a second, starts at most one
// meter job (a daily clock set, a maximum-demand reset or a regular read), round robin from the
// meter after the one served last. Main thread, except the look-ups ReturnMeterById and
// ReturnMeterByMeterNumber, which any thread may call.
//
// A job ends when its meter hands the readings of a read to the store (ReadHandedToSave), or
// tells its observers "Notification_Meter_SuccessReadRegularData",
// "Notification_Meter_ErrorCommunicationProtocol" or "Notification_Meter_SuccessChange", or
// "Notification_Meter_Busy" while the job was being started (the meter refused it). A watchdog
// ends a job that has not ended after JobWatchdogSeconds (as a time-out of the meter) and frees
// the slot; deleting the meter whose job runs ends that job at once.
class MeterManager final : public QObject,
                           public core::ObserverInterface,
                           public readings::MeterLookup {
    Q_OBJECT
public:
    static constexpr qint64 JobWatchdogSeconds = 120;

    // Loads every meter and group from the store. `clock` drives the clock sets, resets and
    // the watchdog (the system clock when null).
    explicit MeterManager(std::shared_ptr<MeterStore> store, const core::Clock* clock = nullptr,
                          QObject* parent = nullptr);
    ~MeterManager() override;

    // Moves the secrets that older rows of the store still hold to the secret store; a row
    // forgets its secrets only once the store has confirmed them. Runs before anything copies
    // the database file (the start-up backup), so that no copy keeps them. Rows without secrets
    // are left alone: the secret store is not asked for them (their secrets under older key
    // names move as the manager loads the meters).
    // Returns the first refusal's reason (the keychain's, or the database's when a row could not
    // be saved without its secrets), empty when every secret was moved. Any thread: the meters it
    // makes are its own (the start runs it beside the window, before the meter manager exists).
    static QString MoveSecretsToSecretStore(MeterStore& store);

    // ---- meters
    qint64 Count() const;
    std::vector<std::shared_ptr<Meter>> Meters() const;
    std::shared_ptr<Meter> ReturnMeterAtIndex(qint64 position) const;
    std::shared_ptr<Meter> ReturnMeterById(qint64 rowId) const override;
    std::shared_ptr<Meter> ReturnMeterByMeterNumber(qint64 number) const override;
    bool DoesMeterExist(const Meter& meter) const;
    bool DoesMeterNumberExist(qint64 number) const;
    // Holds the meter without saving it.
    void LoadMeter(const std::shared_ptr<Meter>& meter);
    // How a save of SaveMeter or SaveGroup ended, on the main thread: the engine's reason, empty
    // when stored.
    using SaveTold = std::function<void(const QString& failure)>;
    // Holds the meter and stores its row on the write lane (MeterStore::SaveAsync: a copy, so the
    // window's thread neither writes nor waits for the lock), and keeps its secrets in the secret
    // store. A stored meter is held at once. A new meter is held (and read) only once its row is
    // stored: its row Id is set on the main thread first, then its secrets are kept; a second save
    // meanwhile is stored after it, under that Id. SaveEnded tells the end, and `told` (unless
    // `context` has gone) too. A refusal of the database is never a crash: a new meter is then not
    // held, and a stored meter that took the place of another object under its row gives that
    // object its place back (the lists show what is stored); the refusal, with the engine's reason,
    // goes to `told`, or without one to the user, through the message queue. A secret store that
    // refuses, or does not answer within its time limit, leaves the row's secret columns as they
    // were and is reported (SecretsNotStored) at each save of secrets not told so before (a new
    // password; not the same ones again at a clock set's save).
    void SaveMeter(const std::shared_ptr<Meter>& meter, SaveTold told = {}, QObject* context = nullptr);
    // Drops the meter at once (it is no longer listed, scheduled or found: MeterDropped); then,
    // beside the window on the work carrier, its row takes the mark of a meter being deleted and its stored
    // data and its row are removed (MeterStore::RemoveMeterDataAsync). MeterDeleted tells the
    // end. A failure is told to the user with its reason, through the message queue; the removal
    // of a marked row goes on at each start, and its failure there is told once, not at every
    // start. Returns the removal's work (none for a meter never stored).
    core::WorkHandle DeleteMeter(const std::shared_ptr<Meter>& meter);
    // Gives the stored meter `meter` the number `newNumber`, with the other settings of
    // `settings` when given (the settings window's new meter for the same row): the row, its
    // readings, triggers and reports take it in one transaction on the write lane, beside the
    // window. The meter is not read until that has ended (both numbers are paused), but the other
    // meters on its line are read on meanwhile: the move needs no line, and it may wait long for
    // another program's lock (PausedPorts leaves the meter's port out). Once committed, the manager holds
    // `settings` in place of `meter` (or `meter` carries the new number); otherwise everything
    // stays as it was. MeterRenumbered and `done` (unless `context` has gone) tell the end, on
    // the main thread. Returns the work, for its progress sheet, whose Cancel before the commit
    // leaves the meter as it was. Main thread.
    struct RenumberOutcome {
        qint64 rowId = 0;
        qint64 oldNumber = 0;
        qint64 newNumber = 0;
        bool renumbered = false;
        QString failure; // the engine's reason; empty when renumbered or cancelled
        bool owed = false; // not renumbered, and the next start finishes the move
    };
    using RenumberDone = std::function<void(const RenumberOutcome& outcome)>;
    core::WorkHandle RenumberMeter(const std::shared_ptr<Meter>& meter, qint64 newNumber,
                                   const std::shared_ptr<Meter>& settings = nullptr, RenumberDone done = {},
                                   QObject* context = nullptr);
    // As RenumberMeter, for a number `takenNumber` that the meter itself answers to already (it
    // took it): the move cannot be given up. The row is noted as owing the number before the move
    // begins (MeterStore::UpdateMeterRowOwedAsync), and a move that does not end (a quit, a kill,
    // a failure) is finished at the next start, before the meter is read.
    core::WorkHandle RenumberToTakenNumber(const std::shared_ptr<Meter>& meter, qint64 takenNumber,
                                           RenumberDone done = {}, QObject* context = nullptr);
    // Sets the number `number` in the meter itself (the settings window's Advanced page), with
    // the password `password` (MeterNumbering::Write): the listener hears how it ended. Main
    // thread.
    void WriteNumberToMeter(const std::shared_ptr<Meter>& meter, qint64 number, qint64 password,
                            NumberWriteListener listener);

    // Whether the record of the meter with that row Id is moving to a new number (RenumberMeter,
    // RenumberToTakenNumber) now.
    bool IsRenumbering(qint64 rowId) const;

    // ---- scheduling
    void StartAll();
    void PauseAll();
    bool IsRunning() const;
    // One scheduling pass; the timer runs it every second while started.
    void Handler_Timer_Action();
    bool IsJobInProgress() const { return !mResponseFromMeterReceived; }
    // Whether a conversation runs on the meter's line: its own, or the job of a meter on the same
    // port (PortOf).
    bool IsLineInUse(const Meter& meter) const;
    qint64 CurrentMeterIndexToRead() const { return mCurrentMeterIndexToRead; }

    // ---- pausing by meter number and by port
    void PauseMeter(qint64 number);
    void PauseMeter(const Meter& meter);
    void UnPauseMeter(qint64 number);
    void UnPauseMeter(const Meter& meter);
    bool IsMeterPaused(qint64 number) const;
    bool IsMeterPaused(const Meter& meter) const;
    bool IsMeterPortPaused(const Meter& meter) const;
    // One entry per paused number; null where no held meter carries it.
    std::vector<std::shared_ptr<Meter>> PausedMeters() const;
    // The ports of the paused meters, each once, but for a meter whose record is moving to a new
    // number (RenumberMeter): that move holds no line.
    QStringList PausedPorts() const;
    // The port of a meter as the manager sees it: the TCP port number of a remote meter, the
    // serial port name of a local one, empty for a cloud meter.
    static QString PortOf(const Meter& meter);

    // ---- groups
    qint64 GroupCount() const { return qint64(mGroups.size()); }
    std::vector<std::shared_ptr<MeterGroup>> Groups() const;
    std::shared_ptr<MeterGroup> ReturnGroupAtIndex(qint64 position) const;
    std::shared_ptr<MeterGroup> ReturnGroupByID(qint64 id) const;
    std::vector<std::shared_ptr<Meter>> MetersForGroup(const MeterGroup* group) const;
    std::vector<MeterTreeItem> ReturnObjectsInParent(qint64 parentId) const;
    // Stores the group's row on the write lane, as SaveMeter does a meter's: a stored group is held
    // at once, a new one once its row is stored; a refusal is told as SaveMeter tells it.
    void SaveGroup(const std::shared_ptr<MeterGroup>& group, SaveTold told = {}, QObject* context = nullptr);
    // Drops the group at once and moves its meters to the top level; on the write lane the meters'
    // rows and the group's removal are stored in one transaction. A failure restores both, and is
    // told to the user with the engine's reason.
    void DeleteGroup(const std::shared_ptr<MeterGroup>& group);

    void ObserverInterface_Update(core::SubjectInterface& subject,
                                  const core::Notification& notification) override;

    // Tells the user that the keychain did not store a meter's password or key (what the program
    // does on SecretsNotStored), in the words of every secret the user saves
    // (platform::SecretNotStoredRequest), through the message queue: after any message already
    // open. `moving`: the secrets an older release kept in the row, whose copies stay there
    // meanwhile. Main thread.
    static void TellSecretsNotStored(const QString& reason, bool moving = true);

signals:
    // The secret store did not keep a meter's secrets: at each save (SaveMeter), and the first
    // time in this run for the move of the load (`moving`); delivered through the event loop, so
    // a receiver connected right after construction hears failures of the load too.
    void SecretsNotStored(QString reason, bool moving);
    // DeleteMeter has dropped the meter: it is no longer listed, scheduled or found, and its
    // removal goes on beside the window. Told at once, before DeleteMeter returns.
    void MeterDropped(qint64 rowId);
    // A removal started by DeleteMeter has ended: `removed` when the row and everything of it are
    // gone; else it was stopped (a quit) or failed, and the next start goes on with it.
    void MeterDeleted(qint64 rowId, bool removed);
    // A renumbering started by RenumberMeter has ended (after the manager took its outcome).
    void MeterRenumbered(qint64 rowId, qint64 oldNumber, qint64 newNumber, bool renumbered, QString failure);
    // A save of SaveMeter, SaveGroup or DeleteGroup has ended (after the manager took its
    // outcome): `heldChanged` when the meters or groups held changed with it (a new one held, a
    // failed removal undone); `failure` the engine's reason, empty when stored.
    void SaveEnded(bool heldChanged, QString failure);
    // The one road of those who follow the meters (the windows): each of the four ends above told
    // once more, right after its own signal has reached its receivers, with the meter's row Id (0
    // for SaveEnded, whose save may be of a group or of the list's order) and what changed.
    void MeterChanged(qint64 rowId, const lumo::meters::HeldMeterChange& change);

private:
    using JobKind = Meter::NextJobKind;
    bool Qualifies(const Meter& meter) const;
    void StartJob(const std::shared_ptr<Meter>& meter, JobKind kind);
    void KeepSecrets(Meter& meter, bool newRow);
    core::WorkHandle Renumber(const std::shared_ptr<Meter>& meter, qint64 newNumber,
                              const std::shared_ptr<Meter>& settings, RenumberDone done, QObject* context,
                              bool owed);
    // `saved`: a save's secrets (`secrets`, their digest, of the meter `rowId`), told unless the
    // same secrets of that meter were told already; else the load's move, told once per run.
    void ReportSecretsNotStored(const QString& reason, bool saved, qint64 rowId, const QByteArray& secrets);
    void EndJob();
    // How a job ended: its read's readings handed to their save, the meter's change confirmed, the
    // meter busy as the job began, or any other end (a failed read, a protocol error).
    enum class JobEnd { ReadHandedToSave, Changed, Busy, Other };
    // The job ends as `meter` told: the slot is free, the manager no longer listens to it.
    void FinishJob(Meter* meter, JobEnd end);
    // Who hears of a save's end: `told` while `context` lives (always when unguarded).
    struct SaveListener {
        SaveTold told;
        QPointer<QObject> context;
        bool guarded = false;
    };
    // What a save tells, and to whom: its listeners, or else the user (`message`, the engine's
    // reason, then `consequence`), unless `quiet` (then it is only logged, under `what`).
    struct SaveTelling {
        QString what;
        QString message;
        QString consequence;
        std::vector<SaveListener> listeners;
        bool quiet = false;
    };
    static std::vector<SaveListener> ListenersOf(SaveTold told, QObject* context);
    // Tells the end to the listeners; a refusal that none takes goes to the user, unless a refusal
    // told so is still on the screen or waiting for its turn (one box for a burst, such as the
    // list's order after a drop on a full disk: the others are logged).
    void TellSaveEnd(const SaveTelling& telling, const QString& failure);
    bool mRefusalBeingTold = false;
    void zAddMeter(const std::shared_ptr<Meter>& meter, bool save, std::vector<SaveListener> listeners = {});
    void StoreGroup(const std::shared_ptr<MeterGroup>& group, std::vector<SaveListener> listeners);
    // Holds the meter under its row Id (in place of one held under it).
    void HoldMeter(const std::shared_ptr<Meter>& meter);
    void HoldGroup(const std::shared_ptr<MeterGroup>& group);
    // Hands the rows to the store's write lane; `stored` on the main thread with the outcome (it
    // may add listeners), while the manager lives; SaveEnded, then the telling of the end.
    using RowsStored =
        std::function<bool(const MeterStore::RowsOutcome& outcome, std::vector<SaveListener>& listeners)>;
    void StoreRows(const std::vector<const storage::PersistentObjectInterface*>& saves,
                   const std::vector<const storage::PersistentObjectInterface*>& deletions,
                   SaveTelling telling, RowsStored stored);
    // Stores the row of a meter or group on the write lane. A stored one is held (`hold`) at once,
    // and `restore` (when given) undoes that after a refusal (true when it did); a new one is held
    // once its row is stored and has its Id, and saved again (`saveAgain`, with the listeners of
    // the saves that came meanwhile) then.
    void StoreRowOf(const std::shared_ptr<storage::PersistentObjectInterface>& object, SaveTelling telling,
                    std::function<void()> hold, std::function<bool()> restore,
                    std::function<void(std::vector<SaveListener> listeners)> saveAgain);
    // The new meters and groups whose first save is on its way, and the saves of each that came
    // meanwhile (stored once the first has given it its row Id): whether any, and their listeners.
    struct SavesAfterTheFirst {
        bool any = false;
        std::vector<SaveListener> listeners;
    };
    std::map<const storage::PersistentObjectInterface*, SavesAfterTheFirst> mNewRowsBeingStored;
    // DeleteMeter; `resumed` for a removal that an earlier run began (a marked row at the load).
    core::WorkHandle RemoveMeter(const std::shared_ptr<Meter>& meter, bool resumed);
    const core::Clock& ClockSource() const;

    std::shared_ptr<MeterStore> mStore;
    const core::Clock* mClock;
    mutable std::mutex mMetersMutex;  // guards mMeter for the look-ups of other threads
    std::vector<std::pair<qint64, std::shared_ptr<Meter>>> mMeter;  // insertion order
    std::vector<std::pair<qint64, std::shared_ptr<MeterGroup>>> mGroups;
    std::vector<qint64> mPausedMeterNumbers;
    // The row Ids of the meters whose record is moving to a new number, once per RenumberMeter
    // under way.
    std::vector<qint64> mRenumbering;
    qint64 mCurrentMeterIndexToRead = -1;
    bool mResponseFromMeterReceived = true;
    bool mStartingJob = false;
    JobKind mJobKind = JobKind::None;
    std::weak_ptr<Meter> mJobMeter;
    QMetaObject::Connection mJobEnd; // to the job meter's ReadHandedToSave
    qint64 mJobStartedMicroseconds = 0;
    bool mSecretsFailureReported = false;
    // Per meter row Id, the digest of the secrets last told as not stored. Main thread.
    std::map<qint64, QByteArray> mSecretsToldNotStored;
    QTimer* mTimer = nullptr;  // child; made at the first StartAll or PauseAll
    std::shared_ptr<core::ObserverInterface> mSelf;  // this, without ownership
    // The work of the numbers that meters take themselves; destroyed first, before what it calls.
    std::unique_ptr<MeterNumbering> mNumbering;
};

}  // namespace lumo::meters
