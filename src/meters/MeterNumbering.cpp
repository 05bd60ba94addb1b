#include "meters/MeterNumbering.h"

#include "core/trace/LogMessageItem.h"
#include "meters/AddressedCopy.h"
#include "meters/Meter.h"
#include "meters/MeterManager.h"
#include "meters/MeterProtocol.h"
#include "meters/MeterStore.h"
#include "protocol/CommunicationProtocol.h"

#include <QDebug>
#include <QTimer>

namespace lumo::meters {

namespace Rules = MeterNumberingRules;
using Kind = protocol::CommunicationProtocol::ErrorKind;

struct MeterNumbering::Attempt {
    std::shared_ptr<Meter> meter;
    qint64 number = 0;
    qint64 password = 0;
    qint64 rowId = 0;
    qint64 before = 0; // the meter's number as the frame was sent
    NumberWriteListener listener;
    QPointer<QObject> guard;

    bool Heard() const { return listener.ended && (!listener.context || guard); }
    bool ListenerGone() const { return listener.context && !guard; }
    void Tell(NumberWriteEnd end, qint64 kind = 0, const QString& message = {}) const
    {
        if (Heard())
            listener.ended({end, number, kind, message});
    }
};

MeterNumbering::MeterNumbering(MeterManager& manager, std::shared_ptr<MeterStore> store,
                               const core::Clock* clock)
    : mManager(manager), mStore(std::move(store)), mClock(clock)
{
}

MeterNumbering::~MeterNumbering() = default;

void MeterNumbering::SettleNotesOfTheLastRun()
{
    if (!mStore)
        return;
    for (const auto& [rowId, number] : mStore->OwedMeterNumbers()) {
        const std::shared_ptr<Meter> meter = mManager.ReturnMeterById(rowId);
        if (!meter)
            continue;
        qInfo().noquote() << Rules::AnswersToNumber(meter->Name(), number);
        MoveToTakenNumber(meter, number, Rules::TakenWhen::BeforeLastQuit);
    }
    for (const MeterStore::UnansweredNumber& note : mStore->UnansweredMeterNumbers()) {
        const std::shared_ptr<Meter> meter = mManager.ReturnMeterById(note.rowId);
        if (meter && meter->Number() == note.held && note.number != note.held)
            SettleUnansweredNumber(meter, note.number, note.held);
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

void MeterNumbering::SettleUnansweredNumber(const std::shared_ptr<Meter>& meter, qint64 number, qint64 held)
{
    auto settling = std::make_shared<Settling>();
    settling->meter = meter;
    settling->rowId = meter->PersistentObjectInterface_Id();
    settling->number = number;
    settling->held = held;
    // Not read under either number until the meter has said which one it has.
    for (const qint64 each : {held, number}) {
        if (!mManager.IsMeterPaused(each)) {
            mManager.PauseMeter(each);
            settling->paused.push_back(each);
        }
    }
    QPointer<MeterNumbering> self(this);
    AskMeterUnder(meter, number, [self, settling](bool answered) {
        if (self)
            self->AskedUnderNumberSent(settling, answered);
    });
}

void MeterNumbering::AskedUnderNumberSent(const std::shared_ptr<Settling>& settling, bool answered)
{
    if (!StillHeld(*settling) || answered) {
        Settled(settling, !StillHeld(*settling) ? SettleEnd::Gone : SettleEnd::AnswersToNumberSent);
        return;
    }
    QPointer<MeterNumbering> self(this);
    AskMeterUnder(settling->meter, settling->held, [self, settling](bool answeredHeld) {
        if (self)
            self->Settled(settling, !self->StillHeld(*settling) ? SettleEnd::Gone
                                    : answeredHeld              ? SettleEnd::AnswersToNumberHeld
                                                                : SettleEnd::AnswersToNeither);
    });
}

bool MeterNumbering::StillHeld(const Settling& settling) const
{
    return mManager.ReturnMeterById(settling.rowId) == settling.meter &&
           settling.meter->Number() == settling.held;
}

void MeterNumbering::Settled(const std::shared_ptr<Settling>& settling, SettleEnd end)
{
    for (const qint64 each : settling->paused)
        mManager.UnPauseMeter(each);
    const std::shared_ptr<Meter>& meter = settling->meter;
    switch (end) {
    case SettleEnd::AnswersToNumberSent:
        qInfo().noquote() << Rules::AnswersToNumber(meter->Name(), settling->number);
        MoveToTakenNumber(meter, settling->number, Rules::TakenWhen::BeforeLastQuitUnanswered);
        return;
    case SettleEnd::AnswersToNumberHeld:
        mStore->ForgetUnansweredNumberAsync(settling->rowId, settling->number);
        qInfo().noquote() << Rules::StillAnswersOld(meter->Name(), settling->held, settling->number);
        return;
    case SettleEnd::AnswersToNeither:
        core::LogMessageItem::Ask(
            Rules::MayHaveEither(meter->Name(), settling->number, settling->held, Rules::AskedWhen::AtStart),
            {});
        return;
    case SettleEnd::Gone:
        return; // removed or renumbered meanwhile: nothing moves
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
    if (attempt->rowId <= 0 || !mStore) {
        Send(attempt, QString());
        return;
    }
    QPointer<MeterNumbering> self(this);
    mStore->NoteUnansweredNumberAsync(
        attempt->rowId, number,
        [self, attempt](const QString& failure) {
            if (self)
                self->Send(attempt, failure);
        },
        this);
}

void MeterNumbering::Send(const std::shared_ptr<Attempt>& attempt, const QString& failure)
{
    if (!failure.isEmpty()) {
        // Without the note no start would know the meter might have the number: nothing is sent.
        attempt->Tell(NumberWriteEnd::NotSent, Kind::SocketError, Rules::NoteNotWritten(failure));
        return;
    }
    MeterProtocolFactory* factory = MeterProtocolFactory::Installed();
    const std::shared_ptr<MeterProtocol> protocol = factory ? factory->Change(attempt->meter) : nullptr;
    if (!protocol) {
        if (attempt->rowId > 0)
            mStore->ForgetUnansweredNumberAsync(attempt->rowId, attempt->number);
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
    const bool reached = running->ChangeMayHaveReachedMeter();
    running->disconnect(this);
    running->SendStopCommand();
    running->Destructor();
    Release(running);
    const std::shared_ptr<Meter>& meter = attempt->meter;
    const bool windowGone = attempt->ListenerGone();
    if (kind == 0) {
        if (!windowGone) {
            attempt->Tell(NumberWriteEnd::Taken);
            return;
        }
        // The window has gone: the record follows the meter all the same.
        meter->SocketClose();
        if (attempt->rowId > 0 && mManager.ReturnMeterById(attempt->rowId) == meter &&
            meter->Number() == attempt->before)
            MoveToTakenNumber(meter, attempt->number, Rules::TakenWhen::AfterWindowClosed);
        return;
    }
    // A refusal, or a change that never went out, leaves the meter as it was; an ending without
    // its answer after the frame went out leaves it unknown.
    const bool unknown = reached && (kind == Kind::Timeout || kind == Kind::SocketError);
    if (attempt->rowId > 0 && !unknown)
        mStore->ForgetUnansweredNumberAsync(attempt->rowId, attempt->number);
    if (unknown)
        qWarning().noquote() << Rules::NotAnswered(meter->Name(), attempt->number);
    if (windowGone)
        meter->SocketClose();
    const NumberWriteEnd end = unknown                                    ? NumberWriteEnd::Unanswered
                               : reached || kind == Kind::InvalidPassword ? NumberWriteEnd::Refused
                                                                          : NumberWriteEnd::NotSent;
    attempt->Tell(end, kind, message);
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
