#include "meters/MeterManager.h"

#include "core/notify/Notifications.h"
#include "core/trace/LogMessageItem.h"
#include "core/util/Application.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterEnabledStates.h"
#include "meters/MeterGroup.h"
#include "meters/MeterStore.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "meters/ResetMaxDemandTimer.h"
#include "platform/DialogService.h"
#include "platform/MainThread.h"
#include "platform/SecretOutcome.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "readings/MeterData.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace lumo::meters {

namespace {

// What became of the move of one meter's secrets.
enum class SecretsMove { Done, Refused, KeptInRow };

// An older row or key still holding the meter's secrets: they move to the secret store under this
// database's keys, and the row forgets them once the store has them. Refused (with the store's
// reason) when the store refused; KeptInRow (with the database's reason) when the store has them
// but the row could not be saved without them, so that the row still holds them.
SecretsMove MoveSecrets(Meter& meter, MeterStore& store, QString* reason)
{
    if (!meter.SecretsFoundInRow() && !meter.SecretsUnderLegacyKeys())
        return SecretsMove::Done;
    if (!meter.StoreSecrets(reason))
        return SecretsMove::Refused;
    if (meter.SecretsFoundInRow()) {
        try {
            store.Save(meter);
        } catch (const core::RuntimeException& failure) {
            if (reason)
                *reason = failure.Message();
            return SecretsMove::KeptInRow;
        }
    }
    return SecretsMove::Done;
}

// What a meter's secrets are, without them: a failure to store the same secrets again (a save the
// program makes, such as a clock set's) is not told twice.
QByteArray SecretsDigest(const Meter& meter)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(meter.PersistentObjectInterface_Id()) + '\0');
    hash.addData(QByteArray::number(meter.Password()) + '\0');
    hash.addData(meter.WattVisionData.SecretKey.toUtf8() + '\0');
    if (const auto* cloud = dynamic_cast<const NimboMeter*>(&meter))
        hash.addData(cloud->ApiKey().toUtf8());
    return hash.result();
}

void LogSecretsKeptInRow(const Meter& meter, const QString& reason)
{
    qWarning().noquote()
        << QStringLiteral("The password or key of the meter \"%1\" stays in the database:").arg(meter.Name())
        << reason;
}

// The removals whose failure at a start has been told (MeterRemovalFailuresTold).
QStringList RemovalFailuresTold()
{
    return preferences::NativePreferenceKeys::MeterRemovalFailuresTold.Get(preferences::NativeStore())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SetRemovalFailuresTold(const QStringList& ids)
{
    preferences::NativePreferenceKeys::MeterRemovalFailuresTold.Set(preferences::NativeStore(),
                                                                   ids.join(QLatin1Char('\n')));
}

// What became of the removal of the meter `name` (row `rowId`); `resumed` when an earlier run
// began it. A failure is told, with its reason, unless it is the failure at a start of a removal
// whose failure at a start was told before. Main thread.
void RemovalEnded(qint64 rowId, const QString& name, bool resumed, const MeterStore::RemovalOutcome& outcome)
{
    const QString id = QString::number(rowId);
    QStringList told = RemovalFailuresTold();
    if (outcome.removed || outcome.failure.isEmpty()) {
        // Removed, or stopped (a quit): nothing to tell; a removal that ended is told again if
        // it ever fails.
        if (outcome.removed && told.removeAll(id) > 0)
            SetRemovalFailuresTold(told);
        return;
    }
    qWarning().noquote() << QStringLiteral("The removal of the meter \"%1\" failed:").arg(name) << outcome.failure;
    if (resumed) {
        if (told.contains(id))
            return;
        told << id;
        SetRemovalFailuresTold(told);
    }
    QString reason = outcome.failure;
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    if (resumed) {
        request.message = QStringLiteral("The removal of the meter \"%1\" could not go on.").arg(name);
        request.explanation = reason +
                              QStringLiteral("\n\nIts readings stay in the database, not listed, until the removal "
                                             "has ended. It goes on at every start; this is not told again.");
    } else if (outcome.marked) {
        request.message = QStringLiteral("The meter \"%1\" could not be removed completely.").arg(name);
        request.explanation = reason +
                              QStringLiteral("\n\nThe meter is no longer listed, and its readings stay in the "
                                             "database until the removal has ended. The removal goes on at the next "
                                             "start.");
    } else {
        request.message = QStringLiteral("The meter \"%1\" could not be removed.").arg(name);
        request.explanation = reason +
                              QStringLiteral("\n\nNothing of it was removed. It is listed again at the next start, "
                                             "and can be removed then.");
    }
    core::LogMessageItem::Ask(request, {});
}

}  // namespace

QString MeterManager::MoveSecretsToSecretStore(MeterStore& store)
{
    QString firstReason;
    storage::RecordSet rows = store.MeterRows();
    for (rows.MoveFirst(); !rows.AtEOF(); rows.MoveNext()) {
        // Only a row's own columns go into a copy of the file; secrets under the older key
        // names are in the keychain already and move as the meter manager loads the meters.
        // A row without secrets is not made into a meter here, which would ask the keychain
        // for each of its secrets a first time before the manager asks again.
        if (!Meter::RowHoldsSecrets(rows))
            continue;
        const std::shared_ptr<Meter> meter = Meter::CreateMeter(rows);
        if (!meter || meter->Number() < 0)
            continue;
        QString reason;
        if (MoveSecrets(*meter, store, &reason) != SecretsMove::Done && firstReason.isEmpty())
            firstReason = reason.isEmpty() ? QStringLiteral("The keychain refused") : reason;
    }
    return firstReason;
}

MeterManager::MeterManager(std::shared_ptr<MeterStore> store, const core::Clock* clock, QObject* parent)
    : QObject(parent), mStore(std::move(store)), mClock(clock),
      mSelf(static_cast<core::ObserverInterface*>(this), [](core::ObserverInterface*) {}),
      mNumbering(std::make_unique<MeterNumbering>(*this, mStore, mClock))
{
    if (!mStore)
        return;
    // Meters.
    storage::RecordSet rows = mStore->MeterRows();
    for (rows.MoveFirst(); !rows.AtEOF(); rows.MoveNext()) {
        std::shared_ptr<Meter> meter = Meter::CreateMeter(rows);
        if (!meter)
            continue;
        meter->SetClock(mClock);
        if (meter->Number() < 0) {
            RemoveMeter(meter, true);  // a delete that did not finish
            continue;
        }
        QString reason;
        switch (MoveSecrets(*meter, *mStore, &reason)) {
        case SecretsMove::Refused:
            ReportSecretsNotStored(reason, false, meter->PersistentObjectInterface_Id(), SecretsDigest(*meter));
            break;
        case SecretsMove::KeptInRow:
            // The keychain has them: the meter reads them from there. The row is saved without
            // them at the meter's next save, or at the next start.
            LogSecretsKeptInRow(*meter, reason);
            break;
        case SecretsMove::Done:
            break;
        }
        try {
            meter->LatestMeterData = mStore->ReturnLatestMeterData(meter);
        } catch (const core::RuntimeException&) {
            meter->LatestMeterData = nullptr;
        }
        LoadMeter(meter);
    }
    // Renumberings an earlier run did not see end (a kill): the enabled state stays with the
    // number the record has, before any move of this run begins.
    MeterEnabledStates::SettleMoves([this](qint64 number) { return DoesMeterNumberExist(number); });
    mNumbering->SettleNotesOfTheLastRun();
    // Groups.
    storage::RecordSet groupRows = mStore->GroupRows();
    for (groupRows.MoveFirst(); !groupRows.AtEOF(); groupRows.MoveNext()) {
        auto group = std::make_shared<MeterGroup>();
        group->FromRecordSet(groupRows);
        mGroups.emplace_back(group->PersistentObjectInterface_Id(), group);
    }
}

MeterManager::~MeterManager()
{
    if (auto meter = mJobMeter.lock())
        meter->SubjectInterface_RemoveObserver(mSelf);
}

const core::Clock& MeterManager::ClockSource() const
{
    return mClock ? *mClock : core::Clock::System();
}

// ---------------------------------------------------------------- meters

qint64 MeterManager::Count() const
{
    std::lock_guard lock(mMetersMutex);
    return qint64(mMeter.size());
}

std::vector<std::shared_ptr<Meter>> MeterManager::Meters() const
{
    std::lock_guard lock(mMetersMutex);
    std::vector<std::shared_ptr<Meter>> meters;
    for (const auto& entry : mMeter)
        meters.push_back(entry.second);
    return meters;
}

std::shared_ptr<Meter> MeterManager::ReturnMeterAtIndex(qint64 position) const
{
    std::lock_guard lock(mMetersMutex);
    if (position < 0 || position >= qint64(mMeter.size()))
        return nullptr;
    return mMeter[size_t(position)].second;
}

std::shared_ptr<Meter> MeterManager::ReturnMeterById(qint64 rowId) const
{
    std::lock_guard lock(mMetersMutex);
    for (const auto& entry : mMeter)
        if (entry.first == rowId)
            return entry.second;
    return nullptr;
}

std::shared_ptr<Meter> MeterManager::ReturnMeterByMeterNumber(qint64 number) const
{
    std::lock_guard lock(mMetersMutex);
    for (const auto& entry : mMeter)
        if (entry.second->Number() == number)
            return entry.second;
    return nullptr;
}

bool MeterManager::DoesMeterExist(const Meter& meter) const
{
    return ReturnMeterById(meter.PersistentObjectInterface_Id()) != nullptr;
}

bool MeterManager::DoesMeterNumberExist(qint64 number) const
{
    return ReturnMeterByMeterNumber(number) != nullptr;
}

void MeterManager::ReportSecretsNotStored(const QString& reason, bool saved, qint64 rowId,
                                          const QByteArray& secrets)
{
    // The secrets of a save are told unless the same secrets of that meter were told already; the
    // move of the load, once per run.
    const bool toldBefore = mSecretsToldNotStored.count(rowId) > 0 && mSecretsToldNotStored[rowId] == secrets;
    mSecretsToldNotStored[rowId] = secrets;
    if (saved && toldBefore)
        return;
    if (!saved) {
        if (mSecretsFailureReported)
            return;
        mSecretsFailureReported = true;
    }
    platform::MainThread::Post([this, reason, saved] { emit SecretsNotStored(reason, !saved); }, this);
}

void MeterManager::TellSecretsNotStored(const QString& reason, bool moving)
{
    // In the words every secret the user saves is told with; those an older release kept in the
    // database are not lost at a quit, and move at a later start.
    const QString older =
        moving ? QStringLiteral("A password or key that an older release kept in the meter database stays there "
                                "until the keychain has it, and so every backup of the database made meanwhile "
                                "holds it too. The next start then moves those passwords and keys into it, and "
                                "the next backup holds none. Older backups keep what they hold.")
               : QString();
    core::LogMessageItem::Ask(platform::SecretNotStoredRequest(reason, older), {});
}

void MeterManager::KeepSecrets(Meter& meter, bool newRow)
{
    const qint64 rowId = meter.PersistentObjectInterface_Id();
    const QByteArray secrets = SecretsDigest(meter);
    // Where the row holds no copy of them, the save does not wait for the keychain, which writes
    // its file to the disk at each change.
    if (meter.SecretsCanBeStoredLater(newRow)) {
        const QPointer<MeterManager> self(this);
        meter.StoreSecretsLater([self, rowId, secrets](const QString& reason) {
            if (self)
                self->ReportSecretsNotStored(reason, true, rowId, secrets);
        });
        return;
    }
    QString reason;
    if (!meter.StoreSecrets(&reason))
        ReportSecretsNotStored(reason, true, rowId, secrets);
    else
        mSecretsToldNotStored.erase(rowId);
}

std::vector<MeterManager::SaveListener> MeterManager::ListenersOf(SaveTold told, QObject* context)
{
    if (!told)
        return {};
    return {SaveListener{std::move(told), QPointer<QObject>(context), context != nullptr}};
}

void MeterManager::TellSaveEnd(const SaveTelling& telling, const QString& failure)
{
    bool heard = false;
    for (const SaveListener& listener : telling.listeners) {
        if (!listener.told || (listener.guarded && !listener.context))
            continue;
        heard = true;
        listener.told(failure);
    }
    if (failure.isEmpty() || heard)
        return;
    qWarning().noquote() << telling.what + QStringLiteral(":") << failure;
    if (telling.quiet || mRefusalBeingTold)
        return;
    mRefusalBeingTold = true;
    QString reason = failure;
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    request.message = telling.message;
    request.explanation = reason + QStringLiteral("\n\n") + telling.consequence;
    const QPointer<MeterManager> self(this);
    core::LogMessageItem::Ask(request, [self](platform::DialogResult) {
        if (self)
            self->mRefusalBeingTold = false;
    });
}

void MeterManager::zAddMeter(const std::shared_ptr<Meter>& meter, bool save,
                             std::vector<SaveListener> listeners)
{
    meter->SetClock(mClock);
    if (!save) {
        HoldMeter(meter);
        return;
    }
    // A meter's secrets go to the secret store before it is held: the row clears its secret
    // columns only when the store has confirmed them (a new meter needs its row Id for that).
    const qint64 id = meter->PersistentObjectInterface_Id();
    const bool newRow = id <= 0;
    // The object held under the row until now (the one the settings window was opened for), which
    // takes its place back when the database refuses the row of this one.
    const std::shared_ptr<Meter> previous = newRow ? nullptr : ReturnMeterById(id);
    std::function<bool()> restore;
    if (previous && previous != meter) {
        restore = [this, meter, previous, id] {
            if (ReturnMeterById(id) != meter)
                return false; // removed or replaced meanwhile
            if (meter->IsReadTimerActive())
                previous->UnPause();
            meter->Pause();
            HoldMeter(previous);
            // The keychain holds what the stored meter holds.
            KeepSecrets(*previous, false);
            return true;
        };
    }
    SaveTelling telling{QStringLiteral("Saving Meter"),
                        QStringLiteral("The meter \"%1\" could not be saved.").arg(meter->Name()),
                        newRow ? QStringLiteral("The meter was not added.")
                               : QStringLiteral("The database keeps the meter's settings as they were."),
                        std::move(listeners)};
    StoreRowOf(
        meter, std::move(telling),
        [this, meter, newRow] {
            KeepSecrets(*meter, newRow);
            HoldMeter(meter);
        },
        std::move(restore),
        [this, meter](std::vector<SaveListener> again) { zAddMeter(meter, true, std::move(again)); });
}

void MeterManager::StoreRowOf(const std::shared_ptr<storage::PersistentObjectInterface>& object,
                              SaveTelling telling, std::function<void()> hold, std::function<bool()> restore,
                              std::function<void(std::vector<SaveListener> listeners)> saveAgain)
{
    const auto pending = mNewRowsBeingStored.find(object.get());
    if (pending != mNewRowsBeingStored.end()) {
        // Stored again once its row Id is known.
        pending->second.any = true;
        for (SaveListener& listener : telling.listeners)
            pending->second.listeners.push_back(std::move(listener));
        return;
    }
    if (object->PersistentObjectInterface_Id() > 0) {
        hold();
        StoreRows({object.get()}, {}, std::move(telling),
                  [restore = std::move(restore)](const MeterStore::RowsOutcome& outcome,
                                                 std::vector<SaveListener>&) {
                      return !outcome.failure.isEmpty() && restore && restore();
                  });
        return;
    }
    // A new row needs its Id first: the object is held, and read, once its row is stored.
    mNewRowsBeingStored.emplace(object.get(), SavesAfterTheFirst{});
    StoreRows({object.get()}, {}, std::move(telling),
              [this, object, hold = std::move(hold), saveAgain = std::move(saveAgain)](
                  const MeterStore::RowsOutcome& outcome, std::vector<SaveListener>& listeners) {
                  SavesAfterTheFirst after;
                  const auto entry = mNewRowsBeingStored.find(object.get());
                  if (entry != mNewRowsBeingStored.end()) {
                      after = std::move(entry->second);
                      mNewRowsBeingStored.erase(entry);
                  }
                  if (outcome.ids.empty() || outcome.ids.front() <= 0) {
                      // The saves that waited for this one end with it.
                      for (SaveListener& listener : after.listeners)
                          listeners.push_back(std::move(listener));
                      return false;
                  }
                  object->SetPersistentObjectInterface_Id(outcome.ids.front());
                  hold();
                  if (after.any)
                      saveAgain(std::move(after.listeners));
                  return true;
              });
}

void MeterManager::HoldMeter(const std::shared_ptr<Meter>& meter)
{
    std::lock_guard lock(mMetersMutex);
    const qint64 id = meter->PersistentObjectInterface_Id();
    for (auto& entry : mMeter) {
        if (entry.first == id) {
            entry.second = meter;
            return;
        }
    }
    mMeter.emplace_back(id, meter);
}

void MeterManager::StoreRows(const std::vector<const storage::PersistentObjectInterface*>& saves,
                             const std::vector<const storage::PersistentObjectInterface*>& deletions,
                             SaveTelling telling, RowsStored stored)
{
    mStore->SaveAsync(
        saves, deletions,
        [this, telling = std::move(telling),
         stored = std::move(stored)](const MeterStore::RowsOutcome& outcome) mutable {
            const bool heldChanged = stored(outcome, telling.listeners);
            emit SaveEnded(heldChanged, outcome.failure);
            emit MeterChanged(0, {HeldMeterChange::Kind::Saved, 0, 0, heldChanged, outcome.failure});
            // Last: a listener may open a box (a loop of its own) over its window.
            TellSaveEnd(telling, outcome.failure);
        },
        this);
}

void MeterManager::LoadMeter(const std::shared_ptr<Meter>& meter)
{
    zAddMeter(meter, false);
}

void MeterManager::SaveMeter(const std::shared_ptr<Meter>& meter, SaveTold told, QObject* context)
{
    if (!meter || !mStore)
        return;
    zAddMeter(meter, true, ListenersOf(std::move(told), context));
}

core::WorkHandle MeterManager::DeleteMeter(const std::shared_ptr<Meter>& meter)
{
    return RemoveMeter(meter, false);
}

core::WorkHandle MeterManager::RemoveMeter(const std::shared_ptr<Meter>& meter, bool resumed)
{
    if (!meter)
        return {};
    const qint64 id = meter->PersistentObjectInterface_Id();
    {
        std::lock_guard lock(mMetersMutex);
        std::erase_if(mMeter, [&](const auto& entry) { return entry.second == meter; });
    }
    if (!mResponseFromMeterReceived && mJobMeter.lock() == meter) {
        // Its job ends now, quietly: the meter may go away before the job could report back.
        meter->AbandonJob();
        EndJob();
    }
    mPausedMeterNumbers.erase(
        std::remove(mPausedMeterNumbers.begin(), mPausedMeterNumbers.end(), meter->Number()),
        mPausedMeterNumbers.end());
    meter->Pause();
    meter->SetResetMaxDemandOnThisHour(-1);
    const bool stored = id > 0 && mStore;
    // Its number is free for another meter, which starts enabled; the state comes back with the
    // meter should its row never take the mark of a meter being deleted.
    const qint64 number = meter->Number();
    const bool enabled = meter->Enabled();
    MeterEnabledStates::Forget(number);
    // A negative number marks the row as being deleted; the row Id keeps it unique when several
    // deletes are pending at once. The row takes it beside the window, without its readings.
    if (stored)
        meter->SetNumber(-id);
    // Those who hold the meter let it go now, before its removal has ended.
    emit MeterDropped(id);
    emit MeterChanged(id, {HeldMeterChange::Kind::Dropped, 0, 0, false, {}});
    if (!stored)
        return {}; // never stored: nothing to remove
    QPointer<MeterManager> self(this);
    return mStore->RemoveMeterDataAsync(
        id,
        [self, id, name = meter->Name(), resumed, number,
         enabled](const MeterStore::RemovalOutcome& outcome) {
            // Its secrets go once its row carries the mark: a removal that could not mark it (a
            // refusal, a quit while another program held the lock) leaves a meter that comes back
            // at the next start with them, and with its enabled state. One marked and cut short
            // takes them when the next start has finished it.
            if (outcome.marked)
                Meter::RemoveSecrets(id);
            else if (!enabled)
                MeterEnabledStates::SetEnabled(number, false);
            if (!self)
                return;
            RemovalEnded(id, name, resumed, outcome);
            emit self->MeterDeleted(id, outcome.removed);
            emit self->MeterChanged(id, {HeldMeterChange::Kind::Deleted, 0, 0, outcome.removed, {}});
        },
        this);
}

void MeterManager::WriteNumberToMeter(const std::shared_ptr<Meter>& meter, qint64 number, qint64 password,
                                      NumberWriteListener listener)
{
    mNumbering->Write(meter, number, password, std::move(listener));
}

core::WorkHandle MeterManager::RenumberMeter(const std::shared_ptr<Meter>& meter, qint64 newNumber,
                                             const std::shared_ptr<Meter>& settings, RenumberDone done,
                                             QObject* context)
{
    return Renumber(meter, newNumber, settings, std::move(done), context, false);
}

core::WorkHandle MeterManager::RenumberToTakenNumber(const std::shared_ptr<Meter>& meter, qint64 takenNumber,
                                                     RenumberDone done, QObject* context)
{
    return Renumber(meter, takenNumber, nullptr, std::move(done), context, true);
}

core::WorkHandle MeterManager::Renumber(const std::shared_ptr<Meter>& meter, qint64 newNumber,
                                        const std::shared_ptr<Meter>& settings, RenumberDone done,
                                        QObject* context, bool owed)
{
    if (!meter || !mStore || meter->PersistentObjectInterface_Id() <= 0)
        return {};
    RenumberOutcome outcome{
        meter->PersistentObjectInterface_Id(), meter->Number(), newNumber, false, {}, false};
    // What the row is to hold: the settings' columns (their secrets kept in the secret store
    // first, as a save does), with the new number.
    std::vector<std::pair<QString, QVariant>> changes;
    if (settings) {
        settings->SetPersistentObjectInterface_Id(outcome.rowId);
        if (settings != meter)
            settings->TakeSecretsStateOf(*meter);
        KeepSecrets(*settings, false);
        storage::RecordSet capture;
        capture.Edit();
        settings->PersistentObjectInterface_UpdateRecordSet(capture);
        changes = capture.Changes();
    }
    std::erase_if(changes, [](const auto& change) {
        return change.first.compare(QLatin1String("Number"), Qt::CaseInsensitive) == 0;
    });
    changes.emplace_back(QStringLiteral("Number"), newNumber);
    // Not read under either number until it has ended; pauses that were there stay. Its line
    // stays in service for the other meters on it meanwhile (PausedPorts).
    std::vector<qint64> paused;
    for (const qint64 number : {outcome.oldNumber, newNumber}) {
        if (!IsMeterPaused(number)) {
            PauseMeter(number);
            paused.push_back(number);
        }
    }
    mRenumbering.push_back(outcome.rowId);
    // The user's enabled state, kept by number, is on the disk under both numbers before the move
    // can commit, and the end keeps the one the record has (the next start, after a kill).
    std::function<void()> stateOnTheDisk = MeterEnabledStates::BeginMove(outcome.oldNumber, newNumber);
    QPointer<MeterManager> self(this);
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    auto ended = [self, guard, guarded, meter, settings, paused, outcome,
                  done = std::move(done)](MeterStore::RowOutcome row) mutable {
        if (!self)
            return;
        for (const qint64 number : paused)
            self->UnPauseMeter(number);
        const auto moving = std::find(self->mRenumbering.begin(), self->mRenumbering.end(), outcome.rowId);
        if (moving != self->mRenumbering.end())
            self->mRenumbering.erase(moving);
        outcome.renumbered = row.committed;
        outcome.failure = row.failure;
        outcome.owed = row.owed;
        MeterEnabledStates::EndMove(outcome.oldNumber, outcome.newNumber, row.committed);
        // A meter removed meanwhile stays removed (its row refused the number).
        if (row.committed && self->ReturnMeterById(outcome.rowId) == meter) {
            if (settings && settings != meter) {
                self->zAddMeter(settings, false);
                meter->Pause(); // the replaced object reads no more
            } else {
                meter->SetNumber(outcome.newNumber);
            }
            // The newest reading the meter keeps is of the new number too, as the stored ones
            // are now (a settings window shows the number it carries).
            const std::shared_ptr<Meter> held = self->ReturnMeterById(outcome.rowId);
            for (const std::shared_ptr<Meter>& kept : {meter, held}) {
                if (kept && kept->LatestMeterData &&
                    kept->LatestMeterData->MeterNumber != outcome.newNumber) {
                    auto latest = std::make_shared<readings::MeterData>(*kept->LatestMeterData);
                    latest->MeterNumber = outcome.newNumber;
                    kept->LatestMeterData = std::move(latest);
                }
            }
        }
        emit self->MeterRenumbered(outcome.rowId, outcome.oldNumber, outcome.newNumber, outcome.renumbered,
                                   outcome.failure);
        emit self->MeterChanged(outcome.rowId, {HeldMeterChange::Kind::Renumbered, outcome.oldNumber,
                                                outcome.newNumber, outcome.renumbered, outcome.failure});
        if (done && (!guarded || guard))
            done(outcome);
    };
    if (owed)
        return mStore->UpdateMeterRowOwedAsync(outcome.rowId, newNumber, std::move(changes), std::move(ended),
                                               this, std::move(stateOnTheDisk));
    return mStore->UpdateMeterRowAsync(outcome.rowId, std::move(changes), std::move(ended), this,
                                       std::move(stateOnTheDisk));
}

// ---------------------------------------------------------------- scheduling

void MeterManager::StartAll()
{
    if (!mTimer) {
        mTimer = new QTimer(this);
        mTimer->setInterval(1000);
        connect(mTimer, &QTimer::timeout, this, &MeterManager::Handler_Timer_Action);
    }
    mTimer->start();
}

void MeterManager::PauseAll()
{
    if (!mTimer) {
        mTimer = new QTimer(this);
        mTimer->setInterval(1000);
        connect(mTimer, &QTimer::timeout, this, &MeterManager::Handler_Timer_Action);
    }
    mTimer->stop();
}

bool MeterManager::IsRunning() const
{
    return mTimer && mTimer->isActive();
}

bool MeterManager::Qualifies(const Meter& meter) const
{
    return Meter::IsEnabled(meter) && !IsMeterPaused(meter) && !IsMeterPortPaused(meter) &&
           meter.ReadyForNextJob();
}

void MeterManager::Handler_Timer_Action()
{
    if (!mResponseFromMeterReceived) {
        const qint64 elapsed = ClockSource().MonotonicMicroseconds() - mJobStartedMicroseconds;
        if (elapsed < JobWatchdogSeconds * 1'000'000)
            return;
        // The job never reported back: it ends as a time-out of its meter, which is then idle
        // and read again in its turn.
        if (const std::shared_ptr<Meter> meter = mJobMeter.lock())
            meter->Handler_CommunicationProtocol_Timeout();
        EndJob();
    }
    const qint64 count = Count();
    for (qint64 i = mCurrentMeterIndexToRead + 1; i <= mCurrentMeterIndexToRead + count; ++i) {
        const qint64 position = ((i % count) + count) % count;
        const std::shared_ptr<Meter> meter = ReturnMeterAtIndex(position);
        if (!meter || !Qualifies(*meter))
            continue;
        mCurrentMeterIndexToRead = position;
        StartJob(meter, meter->NextJob());
        return;
    }
}

void MeterManager::StartJob(const std::shared_ptr<Meter>& meter, JobKind kind)
{
    if (kind == JobKind::None || meter->Status() != MeterModule::StatusIdle)
        return;
    mResponseFromMeterReceived = false;
    mJobKind = kind;
    mJobMeter = meter;
    mJobStartedMicroseconds = ClockSource().MonotonicMicroseconds();
    meter->SubjectInterface_RegisterObserver(mSelf);
    // A read with readings ends here, while its readings are saved; its observers hear of it
    // only once they are.
    Meter* started = meter.get();
    mJobEnd = connect(started, &Meter::ReadHandedToSave, this,
                      [this, started] { FinishJob(started, JobEnd::ReadHandedToSave); });
    mStartingJob = true;
    try {
        switch (kind) {
        case JobKind::ClockSet:
            meter->ChangeDateAndTime(meter->MeterTimeNow(), meter->Password());
            break;
        case JobKind::MaxDemandReset: {
            ResetMaxDemandTimer* timer = meter->MaxDemandResetTimer();
            timer->StartReset(std::shared_ptr<core::ObserverInterface>(meter, timer));
            break;
        }
        case JobKind::Read:
        case JobKind::None:
            meter->ReadMeter();
            break;
        }
    } catch (...) {
        // A job that fails to start holds neither the meter nor the slot.
        mStartingJob = false;
        meter->AbandonJob();
        EndJob();
        throw;
    }
    mStartingJob = false;
}

void MeterManager::EndJob()
{
    mResponseFromMeterReceived = true;
    mJobKind = JobKind::None;
    disconnect(mJobEnd);
    if (auto meter = mJobMeter.lock())
        meter->SubjectInterface_RemoveObserver(mSelf);
    mJobMeter.reset();
}

void MeterManager::ObserverInterface_Update(core::SubjectInterface& subject,
                                            const core::Notification& notification)
{
    namespace Kinds = core::Notifications;
    const bool busy = notification.Is<Kinds::Meter_Busy>();
    const bool changed = notification.Is<Kinds::Meter_SuccessChange>();
    const bool ends = changed || notification.Is<Kinds::Meter_SuccessReadRegularData>() ||
                      notification.Is<Kinds::Meter_ErrorCommunicationProtocol>();
    // "Busy" ends the job only when the meter refused to start it; a busy report about another
    // request while the job runs leaves the slot taken.
    if (!ends && !(busy && mStartingJob))
        return;
    FinishJob(dynamic_cast<Meter*>(&subject), changed ? JobEnd::Changed : busy && !ends ? JobEnd::Busy : JobEnd::Other);
}

void MeterManager::FinishJob(Meter* meter, JobEnd end)
{
    const JobKind kind = mJobKind;
    const std::shared_ptr<Meter> jobMeter = mJobMeter.lock();
    mResponseFromMeterReceived = true;
    mJobKind = JobKind::None;
    mJobMeter.reset();
    disconnect(mJobEnd);
    if (meter)
        meter->SubjectInterface_RemoveObserver(mSelf);
    if (kind == JobKind::ClockSet && end == JobEnd::Changed && jobMeter &&
        jobMeter.get() == meter && DoesMeterExist(*jobMeter)) {
        // Store the confirmed clock set; a failed save leaves the meter held and read as before.
        SaveTelling telling;
        telling.what = QStringLiteral("Saving the clock set of the meter \"%1\"").arg(jobMeter->Name());
        telling.quiet = true;
        StoreRows({jobMeter.get()}, {}, std::move(telling),
                  [](const MeterStore::RowsOutcome&, std::vector<SaveListener>&) { return false; });
    }
}

// ---------------------------------------------------------------- pausing

void MeterManager::PauseMeter(qint64 number)
{
    if (std::find(mPausedMeterNumbers.begin(), mPausedMeterNumbers.end(), number) == mPausedMeterNumbers.end())
        mPausedMeterNumbers.push_back(number);
}

void MeterManager::PauseMeter(const Meter& meter)
{
    PauseMeter(meter.Number());
}

void MeterManager::UnPauseMeter(qint64 number)
{
    mPausedMeterNumbers.erase(std::remove(mPausedMeterNumbers.begin(), mPausedMeterNumbers.end(), number),
                              mPausedMeterNumbers.end());
}

void MeterManager::UnPauseMeter(const Meter& meter)
{
    UnPauseMeter(meter.Number());
}

bool MeterManager::IsMeterPaused(qint64 number) const
{
    return std::find(mPausedMeterNumbers.begin(), mPausedMeterNumbers.end(), number) != mPausedMeterNumbers.end();
}

bool MeterManager::IsMeterPaused(const Meter& meter) const
{
    return IsMeterPaused(meter.Number());
}

QString MeterManager::PortOf(const Meter& meter)
{
    if (const auto* remote = dynamic_cast<const RemoteMeter*>(&meter))
        return QString::number(remote->Port());
    if (const auto* local = dynamic_cast<const LocalMeter*>(&meter)) {
        // The configured port (as a device path), so that meters on an unplugged adapter are
        // still held back together.
        const QString path = local->SerialPortPath();
        if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
            return path;
        return QStringLiteral("/dev/") + path;
    }
    return {};
}

bool MeterManager::IsLineInUse(const Meter& meter) const
{
    if (meter.Status() != MeterModule::StatusIdle)
        return true;
    const std::shared_ptr<Meter> job = mResponseFromMeterReceived ? nullptr : mJobMeter.lock();
    if (!job)
        return false;
    const QString port = PortOf(meter);
    return job.get() == &meter || (!port.isEmpty() && PortOf(*job) == port);
}

bool MeterManager::IsMeterPortPaused(const Meter& meter) const
{
    const QString port = PortOf(meter);
    return !port.isEmpty() && PausedPorts().contains(port);
}

std::vector<std::shared_ptr<Meter>> MeterManager::PausedMeters() const
{
    std::vector<std::shared_ptr<Meter>> meters;
    for (const qint64 number : mPausedMeterNumbers)
        meters.push_back(ReturnMeterByMeterNumber(number));
    return meters;
}

bool MeterManager::IsRenumbering(qint64 rowId) const
{
    return std::find(mRenumbering.begin(), mRenumbering.end(), rowId) != mRenumbering.end();
}

QStringList MeterManager::PausedPorts() const
{
    QStringList ports;
    for (const auto& meter : PausedMeters()) {
        if (!meter || IsRenumbering(meter->PersistentObjectInterface_Id()))
            continue;
        const QString port = PortOf(*meter);
        if (!port.isEmpty() && !ports.contains(port))
            ports.append(port);
    }
    return ports;
}

// ---------------------------------------------------------------- groups

std::vector<std::shared_ptr<MeterGroup>> MeterManager::Groups() const
{
    std::vector<std::shared_ptr<MeterGroup>> groups;
    for (const auto& entry : mGroups)
        groups.push_back(entry.second);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a->SortOrder() < b->SortOrder(); });
    return groups;
}

std::shared_ptr<MeterGroup> MeterManager::ReturnGroupAtIndex(qint64 position) const
{
    if (position < 0 || position >= qint64(mGroups.size()))
        return nullptr;
    return mGroups[size_t(position)].second;
}

std::shared_ptr<MeterGroup> MeterManager::ReturnGroupByID(qint64 id) const
{
    for (const auto& entry : mGroups)
        if (entry.first == id)
            return entry.second;
    return nullptr;
}

std::vector<std::shared_ptr<Meter>> MeterManager::MetersForGroup(const MeterGroup* group) const
{
    const qint64 id = group ? group->PersistentObjectInterface_Id() : 0;
    std::vector<std::shared_ptr<Meter>> meters;
    for (const auto& meter : Meters())
        if (meter->GroupID() == id)
            meters.push_back(meter);
    std::stable_sort(meters.begin(), meters.end(),
                     [](const auto& a, const auto& b) { return a->SortOrder() < b->SortOrder(); });
    return meters;
}

std::vector<MeterTreeItem> MeterManager::ReturnObjectsInParent(qint64 parentId) const
{
    std::vector<MeterTreeItem> items;
    if (parentId == 0)
        for (const auto& group : Groups())
            items.emplace_back(group);
    for (const auto& meter : Meters())
        if (meter->GroupID() == parentId)
            items.emplace_back(meter);
    auto sortOrder = [](const MeterTreeItem& item) {
        return std::visit([](const auto& object) { return object->SortOrder(); }, item);
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return sortOrder(a) < sortOrder(b); });
    return items;
}

void MeterManager::SaveGroup(const std::shared_ptr<MeterGroup>& group, SaveTold told, QObject* context)
{
    if (!group || !mStore)
        return;
    StoreGroup(group, ListenersOf(std::move(told), context));
}

void MeterManager::StoreGroup(const std::shared_ptr<MeterGroup>& group, std::vector<SaveListener> listeners)
{
    const qint64 id = group->PersistentObjectInterface_Id();
    // As a meter's: the group held under the row until now takes its place back after a refusal.
    const std::shared_ptr<MeterGroup> previous = id > 0 ? ReturnGroupByID(id) : nullptr;
    std::function<bool()> restore;
    if (previous && previous != group) {
        restore = [this, group, previous, id] {
            if (ReturnGroupByID(id) != group)
                return false;
            HoldGroup(previous);
            return true;
        };
    }
    SaveTelling telling{QStringLiteral("Saving MeterGroup"),
                        QStringLiteral("The group \"%1\" could not be saved.").arg(group->Name),
                        id > 0 ? QStringLiteral("The database keeps the group as it was.")
                               : QStringLiteral("The group was not added."),
                        std::move(listeners)};
    StoreRowOf(
        group, std::move(telling), [this, group] { HoldGroup(group); }, std::move(restore),
        [this, group](std::vector<SaveListener> again) { StoreGroup(group, std::move(again)); });
}

void MeterManager::HoldGroup(const std::shared_ptr<MeterGroup>& group)
{
    const qint64 id = group->PersistentObjectInterface_Id();
    for (auto& entry : mGroups) {
        if (entry.first == id) {
            entry.second = group;
            return;
        }
    }
    mGroups.emplace_back(id, group);
}

void MeterManager::DeleteGroup(const std::shared_ptr<MeterGroup>& group)
{
    if (!group || !mStore)
        return;
    const qint64 id = group->PersistentObjectInterface_Id();
    const auto found = std::find_if(mGroups.begin(), mGroups.end(), [id](const auto& e) { return e.first == id; });
    if (found == mGroups.end())
        return;
    const std::vector<std::shared_ptr<Meter>> members = MetersForGroup(group.get());
    std::vector<const storage::PersistentObjectInterface*> saves;
    for (const auto& meter : members) {
        meter->SetGroupID(0);
        saves.push_back(meter.get());
    }
    mGroups.erase(found);
    SaveTelling telling{QStringLiteral("Deleting MeterGroup"),
                        QStringLiteral("The group \"%1\" could not be deleted.").arg(group->Name),
                        QStringLiteral("The group and its meters stay as they were."),
                        {}};
    StoreRows(saves, {group.get()}, std::move(telling),
              [this, group, id, members](const MeterStore::RowsOutcome& outcome, std::vector<SaveListener>&) {
                  if (outcome.failure.isEmpty())
                      return false;
                  // Memory goes back to what the database holds.
                  for (const auto& meter : members)
                      if (meter->GroupID() == 0)
                          meter->SetGroupID(id);
                  HoldGroup(group);
                  return true;
              });
}

} // namespace lumo::meters
