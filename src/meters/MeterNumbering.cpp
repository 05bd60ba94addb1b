#include "meters/MeterNumbering.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/trace/LogMessageItem.h"
#include "meters/AddressedCopy.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterProtocol.h"
#include "meters/MeterStore.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "protocol/CommunicationProtocol.h"

#include <QDebug>
#include <QTimer>

namespace lumo::meters {

namespace Rules = MeterNumberingRules;
using Kind = protocol::CommunicationProtocol::ErrorKind;

namespace {

// How often a settling looks again whether the meter's line is free.
constexpr int kLineFreeCheckMs = 100;

// The notes whose "may have either number" has been told in a box (UnansweredNumbersTold), as
// "<row> <number> <held>".
QString ToldKey(qint64 rowId, qint64 number, qint64 held)
{
    return QStringLiteral("%1 %2 %3").arg(rowId).arg(number).arg(held);
}

QStringList NotesTold()
{
    return preferences::NativePreferenceKeys::UnansweredNumbersTold.Get(preferences::NativeStore())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SetNotesTold(const QStringList& told)
{
    preferences::NativePreferenceKeys::UnansweredNumbersTold.Set(preferences::NativeStore(),
                                                                 told.join(QLatin1Char('\n')));
}

void ForgetNotesToldOf(qint64 rowId)
{
    QStringList told = NotesTold();
    const QString prefix = QString::number(rowId) + QLatin1Char(' ');
    if (told.removeIf([&prefix](const QString& key) { return key.startsWith(prefix); }) > 0)
        SetNotesTold(told);
}

// A line of the activity list about the meter of that record number.
void TellActivityList(qint64 meterNumber, const QString& line)
{
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_NumberAsked>(QVariantList{meterNumber, line}));
}

} // namespace

struct MeterNumbering::Attempt {
    std::shared_ptr<Meter> meter;
    qint64 number = 0;
    qint64 password = 0;
    qint64 rowId = 0;
    qint64 before = 0; // the meter's number as the frame was sent
    NumberWriteListener listener;
    QPointer<QObject> guard;

    bool Heard() const { return listener.ended && (!listener.context || guard); }
    void Tell(NumberWriteOutcome outcome) const
    {
        if (!Heard())
            return;
        if (outcome.number == 0)
            outcome.number = number;
        if (outcome.held == 0)
            outcome.held = meter ? meter->Number() : 0;
        listener.ended(outcome);
    }
    void Tell(NumberWriteEnd end, qint64 kind = 0, const QString& message = {}) const
    {
        Tell(NumberWriteOutcome{end, number, 0, false, kind, message});
    }
    void Waiting() const
    {
        if (Heard() && listener.waiting)
            listener.waiting();
    }
    void Asking(qint64 about, bool earlier) const
    {
        if (Heard() && listener.asking)
            listener.asking(about, earlier);
    }
};

struct MeterNumbering::Settling {
    qint64 rowId = 0;
    Note note;
    Rules::AskedWhen when = Rules::AskedWhen::AtStart;
    std::vector<qint64> paused;
    // The writes that wait for it, oldest first; `earlier`: one to go out once it is settled.
    struct Waiter {
        std::shared_ptr<Attempt> attempt;
        bool earlier = false;
    };
    std::vector<Waiter> waiters;
};

MeterNumbering::MeterNumbering(MeterManager& manager, std::shared_ptr<MeterStore> store,
                               const core::Clock* clock)
    : mManager(manager), mStore(std::move(store)), mClock(clock)
{
    // A renumbering's commit and a removal's mark clear the row's note in the database.
    connect(&mManager, &MeterManager::MeterRenumbered, this,
            [this](qint64 rowId, qint64, qint64, bool renumbered, const QString&) {
                if (renumbered)
                    Forget(rowId);
            });
    connect(&mManager, &MeterManager::MeterDeleted, this, [this](qint64 rowId) { Forget(rowId); });
}

MeterNumbering::~MeterNumbering() = default;

void MeterNumbering::Forget(qint64 rowId)
{
    if (mNotes.erase(rowId) > 0)
        ForgetNotesToldOf(rowId);
}

void MeterNumbering::SettleNotesOfTheLastRun()
{
    if (!mStore)
        return;
    for (const auto& [rowId, number] : mStore->OwedMeterNumbers()) {
        const std::shared_ptr<Meter> meter = mManager.ReturnMeterById(rowId);
        if (!meter)
            continue;
        mNotes[rowId] = Note{number, meter->Number(), true};
        qInfo().noquote() << Rules::AnswersToNumber(meter->Name(), number);
        MoveToTakenNumber(meter, number, Rules::TakenWhen::BeforeLastQuit);
    }
    for (const MeterStore::UnansweredNumber& note : mStore->UnansweredMeterNumbers()) {
        const std::shared_ptr<Meter> meter = mManager.ReturnMeterById(note.rowId);
        if (!meter || meter->Number() != note.held || note.number == note.held)
            continue;
        mNotes[note.rowId] = Note{note.number, note.held, false};
        Settle(note.rowId, Rules::AskedWhen::AtStart, nullptr, false);
    }
}

void MeterNumbering::MoveToTakenNumber(const std::shared_ptr<Meter>& meter, qint64 number,
                                       Rules::TakenWhen when)
{
    mManager.RenumberToTakenNumber(
        meter, number, [name = meter->Name(), when](const MeterManager::RenumberOutcome& outcome) {
            if (outcome.renumbered)
                core::LogMessageItem::Ask(Rules::Moved(name, outcome.oldNumber, outcome.newNumber, when), {});
            else if (!outcome.failure.isEmpty())
                core::LogMessageItem::Ask(Rules::MoveFailed(name, outcome.newNumber, outcome.failure), {});
            // else stopped by a quit: the next start goes on with it
        });
}

// ---------------------------------------------------------------- the write

void MeterNumbering::Write(const std::shared_ptr<Meter>& meter, qint64 number, qint64 password,
                           NumberWriteListener listener)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->meter = meter;
    attempt->number = number;
    attempt->password = password;
    attempt->rowId = meter ? meter->PersistentObjectInterface_Id() : 0;
    attempt->guard = listener.context;
    attempt->listener = std::move(listener);
    if (!meter) {
        attempt->Tell(NumberWriteEnd::NotSent, Kind::SocketError, Rules::NoProtocol());
        return;
    }
    // What an earlier write left is settled first: this one goes under the number the meter has.
    const auto note = mNotes.find(attempt->rowId);
    if (note != mNotes.end() &&
        (note->second.held != meter->Number() || note->second.number == meter->Number()))
        mNotes.erase(note); // the record has moved since: the note no longer counts
    else if (mSettling.count(attempt->rowId) > 0 || note != mNotes.end()) {
        Settle(attempt->rowId, Rules::AskedWhen::BeforeNewAttempt, attempt, true);
        return;
    }
    NoteAndSend(attempt);
}

void MeterNumbering::NoteAndSend(const std::shared_ptr<Attempt>& attempt)
{
    if (attempt->rowId <= 0 || !mStore) {
        Send(attempt, QString());
        return;
    }
    QPointer<MeterNumbering> self(this);
    mStore->NoteUnansweredNumberAsync(
        attempt->rowId, attempt->number,
        [self, attempt](const QString& failure) {
            if (self)
                self->Send(attempt, failure);
        },
        this, [weak = std::weak_ptr<Attempt>(attempt)] {
            // Held beside the window too: the work's copy must not keep the write alive there.
            if (const auto waiting = weak.lock())
                waiting->Waiting();
        });
}

void MeterNumbering::Send(const std::shared_ptr<Attempt>& attempt, const QString& failure)
{
    if (!failure.isEmpty()) {
        // Without the note no start would know the meter might have the number: nothing is sent.
        attempt->Tell(NumberWriteEnd::NotSent, Kind::SocketError, Rules::NoteNotWritten(failure));
        return;
    }
    if (attempt->rowId > 0 && mStore)
        mNotes[attempt->rowId] = Note{attempt->number, attempt->meter->Number(), false};
    MeterProtocolFactory* factory = MeterProtocolFactory::Installed();
    const std::shared_ptr<MeterProtocol> protocol = factory ? factory->Change(attempt->meter) : nullptr;
    if (!protocol) {
        if (attempt->rowId > 0 && mStore) {
            mStore->ForgetUnansweredNumberAsync(attempt->rowId, attempt->number);
            Forget(attempt->rowId);
        }
        attempt->Tell(NumberWriteEnd::NotSent, Kind::SocketError, Rules::NoProtocol());
        return;
    }
    MeterProtocol* running = protocol.get();
    attempt->before = attempt->meter->Number();
    // Handled once the protocol's own call stack has returned: the ending may close the line.
    connect(
        running, &MeterProtocol::Success, this,
        [this, attempt, running] { WriteEnded(attempt, running, 0, {}); }, Qt::QueuedConnection);
    connect(
        running, &MeterProtocol::Error, this,
        [this, attempt, running](qint64 kind, qint64, const QString& message) {
            WriteEnded(attempt, running, kind, message);
        },
        Qt::QueuedConnection);
    KeepUntilEnded(protocol);
    MeterChange change;
    change.What = MeterChange::MeterNumber;
    change.Value = attempt->number;
    running->SendChange(change, attempt->password);
}

void MeterNumbering::WriteEnded(const std::shared_ptr<Attempt>& attempt, MeterProtocol* running, qint64 kind,
                                const QString& message)
{
    const Rules::WriteEnd end =
        Rules::EndOfWrite(kind, running->ChangeMayHaveReachedMeter(), running->ChangeRefused());
    running->disconnect(this);
    running->SendStopCommand();
    running->Destructor();
    Release(running);
    const std::shared_ptr<Meter>& meter = attempt->meter;
    const bool stored = attempt->rowId > 0 && mStore;
    if (end == Rules::WriteEnd::Taken) {
        // The meter has the number: the move its record owes is the listener's, or made here.
        if (stored)
            mNotes[attempt->rowId] = Note{attempt->number, attempt->before, true};
        if (attempt->Heard()) {
            attempt->Tell(NumberWriteEnd::Taken);
            return;
        }
        meter->SocketClose();
        const std::shared_ptr<Meter> held = stored ? mManager.ReturnMeterById(attempt->rowId) : nullptr;
        if (held && held->Number() == attempt->before)
            MoveToTakenNumber(held, attempt->number, Rules::TakenWhen::AfterWindowClosed);
        return;
    }
    // A refusal, or a change that never went out, leaves the meter as it was: this write's note
    // goes (an earlier one was settled before it was sent). An ending without the meter's clear
    // answer after the frame went out leaves it unknown: the meter is asked.
    if (end != Rules::WriteEnd::Ask) {
        if (stored) {
            mStore->ForgetUnansweredNumberAsync(attempt->rowId, attempt->number);
            Forget(attempt->rowId);
        }
        if (!attempt->Heard())
            meter->SocketClose();
        attempt->Tell(end == Rules::WriteEnd::Refused ? NumberWriteEnd::Refused : NumberWriteEnd::NotSent, kind,
                      message);
        return;
    }
    qWarning().noquote() << Rules::NotAnswered(meter->Name(), attempt->number);
    // The line is given back for the questions.
    meter->SocketClose();
    if (!stored || mNotes.count(attempt->rowId) == 0) {
        attempt->Tell(NumberWriteEnd::Unanswered, kind, message);
        return;
    }
    Settle(attempt->rowId, Rules::AskedWhen::AfterNoAnswer, attempt, false);
}

// ---------------------------------------------------------------- settling

void MeterNumbering::Settle(qint64 rowId, Rules::AskedWhen when, const std::shared_ptr<Attempt>& attempt,
                            bool earlier)
{
    const auto running = mSettling.find(rowId);
    if (running != mSettling.end()) {
        if (attempt) {
            running->second->waiters.push_back({attempt, earlier});
            attempt->Asking(running->second->note.number, earlier);
        }
        return;
    }
    auto settling = std::make_shared<Settling>();
    settling->rowId = rowId;
    settling->note = mNotes.at(rowId);
    settling->when = when;
    if (attempt)
        settling->waiters.push_back({attempt, earlier});
    mSettling[rowId] = settling;
    // Not read under either number until the meter has said which one it has.
    for (const qint64 each : {settling->note.held, settling->note.number}) {
        if (!mManager.IsMeterPaused(each)) {
            mManager.PauseMeter(each);
            settling->paused.push_back(each);
        }
    }
    if (attempt)
        attempt->Asking(settling->note.number, earlier);
    AskWhenLineFree(settling);
}

void MeterNumbering::AskWhenLineFree(const std::shared_ptr<Settling>& settling)
{
    const std::shared_ptr<Meter> held = StillHeld(*settling);
    if (!held) {
        Settled(settling, SettleEnd::Gone);
        return;
    }
    QPointer<MeterNumbering> self(this);
    if (mManager.IsLineInUse(*held)) {
        QTimer::singleShot(kLineFreeCheckMs, this, [self, settling] {
            if (self)
                self->AskWhenLineFree(settling);
        });
        return;
    }
    AskMeterUnder(held, settling->note.number, [self, settling](bool answered) {
        if (self)
            self->AskedUnderNumberSent(settling, answered);
    });
}

void MeterNumbering::AskedUnderNumberSent(const std::shared_ptr<Settling>& settling, bool answered)
{
    const std::shared_ptr<Meter> held = StillHeld(*settling);
    if (!held || answered) {
        Settled(settling, held ? SettleEnd::AnswersToNumberSent : SettleEnd::Gone);
        return;
    }
    QPointer<MeterNumbering> self(this);
    AskMeterUnder(held, settling->note.held, [self, settling](bool answeredHeld) {
        if (!self)
            return;
        self->Settled(settling, !self->StillHeld(*settling) ? SettleEnd::Gone
                                : answeredHeld              ? SettleEnd::AnswersToNumberHeld
                                                            : SettleEnd::AnswersToNeither);
    });
}

std::shared_ptr<Meter> MeterNumbering::StillHeld(const Settling& settling) const
{
    // Whichever object holds the row now (a save of the settings window may have replaced it).
    const std::shared_ptr<Meter> held = mManager.ReturnMeterById(settling.rowId);
    return held && held->Number() == settling.note.held ? held : nullptr;
}

void MeterNumbering::Settled(const std::shared_ptr<Settling>& settling, SettleEnd end)
{
    mSettling.erase(settling->rowId);
    for (const qint64 each : settling->paused)
        mManager.UnPauseMeter(each);
    const Note& note = settling->note;
    const std::shared_ptr<Meter> held = StillHeld(*settling);
    switch (end) {
    case SettleEnd::AnswersToNumberSent:
        qInfo().noquote() << Rules::AnswersToNumber(held->Name(), note.number);
        // Owed from now: its move clears it.
        mNotes[settling->rowId] = Note{note.number, note.held, true};
        break;
    case SettleEnd::AnswersToNumberHeld: {
        const QString line = Rules::StillAnswersOld(held->Name(), note.held, note.number);
        qInfo().noquote() << line;
        mStore->ForgetUnansweredNumberAsync(settling->rowId, note.number);
        Forget(settling->rowId);
        TellActivityList(note.held, QLatin1Char('!') + line);
        break;
    }
    case SettleEnd::AnswersToNeither:
        break; // the note stays: the next start, or the next write, asks again
    case SettleEnd::Gone:
        Forget(settling->rowId); // removed or renumbered meanwhile: nothing moves
        break;
    }
    // The newest write that waits and is heard speaks for the row; the others have been left.
    for (auto waiter = settling->waiters.rbegin(); waiter != settling->waiters.rend(); ++waiter) {
        if (waiter->attempt->Heard()) {
            TellAttempt(waiter->attempt, waiter->earlier, note, end);
            return;
        }
    }
    TellUnprompted(*settling, held, end);
}

void MeterNumbering::TellAttempt(const std::shared_ptr<Attempt>& attempt, bool earlier, const Note& note,
                                 SettleEnd end)
{
    NumberWriteOutcome outcome{NumberWriteEnd::Unanswered, note.number, note.held, earlier, 0, {}};
    switch (end) {
    case SettleEnd::AnswersToNumberSent:
        outcome.end = NumberWriteEnd::TakenWhenAsked;
        break;
    case SettleEnd::AnswersToNumberHeld:
        if (earlier) {
            NoteAndSend(attempt); // settled: this write goes out now
            return;
        }
        outcome.end = NumberWriteEnd::NotTaken;
        break;
    case SettleEnd::AnswersToNeither:
        outcome.end = NumberWriteEnd::AnswersNeither;
        // Told in the listener's box: a later start puts it in the activity list.
        if (!NotesTold().contains(ToldKey(attempt->rowId, note.number, note.held)))
            SetNotesTold(NotesTold() << ToldKey(attempt->rowId, note.number, note.held));
        break;
    case SettleEnd::Gone:
        if (earlier) {
            NoteAndSend(attempt);
            return;
        }
        outcome.kind = Kind::Timeout;
        outcome.message = protocol::CommunicationProtocol::ErrorMessage(Kind::Timeout, attempt->meter.get());
        break;
    }
    attempt->Tell(outcome);
}

void MeterNumbering::TellUnprompted(const Settling& settling, const std::shared_ptr<Meter>& held,
                                    SettleEnd end)
{
    const Note& note = settling.note;
    switch (end) {
    case SettleEnd::AnswersToNumberSent:
        MoveToTakenNumber(held, note.number,
                          settling.when == Rules::AskedWhen::AtStart
                              ? Rules::TakenWhen::BeforeLastQuitUnanswered
                              : Rules::TakenWhen::WithoutAnsweringInTime);
        return;
    case SettleEnd::AnswersToNeither: {
        // A box once for the note; while the meter answers to neither, the activity list after.
        const QString key = ToldKey(settling.rowId, note.number, note.held);
        QStringList told = NotesTold();
        if (told.contains(key)) {
            TellActivityList(note.held, Rules::AnswersNeitherLine(note.number, note.held));
            return;
        }
        SetNotesTold(told << key);
        core::LogMessageItem::Ask(Rules::MayHaveEither(held->Name(), note.number, note.held, settling.when),
                                  {});
        return;
    }
    case SettleEnd::AnswersToNumberHeld:
        // In the activity list already; told where the user looks, as a move or a Caution is.
        core::LogMessageItem::Ask(Rules::KeptOldNumber(held->Name(), note.held, note.number, settling.when), {});
        return;
    case SettleEnd::Gone:
        return;
    }
}

void MeterNumbering::AskMeterUnder(const std::shared_ptr<Meter>& meter, qint64 number,
                                   std::function<void(bool answered)> answered)
{
    MeterProtocolFactory* factory = MeterProtocolFactory::Installed();
    const std::shared_ptr<Meter> copy = AddressedCopy(*meter, number);
    const std::shared_ptr<MeterProtocol> protocol =
        factory && copy ? factory->ReadRegularData(copy, nullptr, false) : nullptr;
    if (!protocol) {
        QTimer::singleShot(0, this, [answered] { answered(false); });
        return;
    }
    copy->SetClock(mClock);
    MeterProtocol* running = protocol.get();
    auto end = [this, running, copy, answered](bool heard) {
        running->disconnect(this);
        running->SendStopCommand();
        running->Destructor();
        copy->SocketClose();
        Release(running);
        answered(heard);
    };
    connect(running, &MeterProtocol::ReadSuccess, this,
            [end](const QList<std::shared_ptr<readings::MeterData>>&) { end(true); });
    connect(running, &MeterProtocol::Error, this, [end](qint64, qint64, const QString&) { end(false); });
    KeepUntilEnded(protocol);
    running->SendCommand();
}

void MeterNumbering::KeepUntilEnded(const std::shared_ptr<MeterProtocol>& protocol)
{
    mOwnProtocols.push_back(protocol);
}

void MeterNumbering::Release(MeterProtocol* protocol)
{
    // It goes once its ending has returned: it reports from inside its own call stack.
    QTimer::singleShot(0, this, [this, protocol] {
        std::erase_if(mOwnProtocols, [protocol](const auto& held) { return held.get() == protocol; });
    });
}

} // namespace lumo::meters
