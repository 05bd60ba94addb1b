#pragma once

#include "meters/MeterNumberingRules.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lumo::core {
class Clock;
}

namespace lumo::meters {

class Meter;
class MeterManager;
class MeterProtocol;
class MeterStore;

// How a write of a new number to a meter ended, as the one who asked for it hears it.
enum class NumberWriteEnd {
    Taken,          // the meter answered the write: it has the number, and its record is to follow
    TakenWhenAsked, // asked once its answer had not come (or, before this write, about an earlier
                    // number), the meter answered to `number`: its record is to follow
    NotTaken,       // asked once its answer had not come, the meter answered to its old number
    AnswersNeither, // asked, the meter answered to neither `number` nor `held`; the note stays
    Unanswered,     // the frame went out and no answer came, and nothing was asked: the record
                    // was removed or renumbered meanwhile, or the meter has none
    Refused,        // the meter refused the password or the write
    NotSent,        // nothing reached the meter (no protocol, no note, a line that never took the frame)
};

struct NumberWriteOutcome {
    NumberWriteEnd end = NumberWriteEnd::NotSent;
    qint64 number = 0; // the number sent (for an end of an earlier number: that one)
    qint64 held = 0;   // the number the record holds
    // Asked before this write was sent, about a number an earlier one sent (nothing new was sent).
    bool earlier = false;
    // The protocol's error where one ended the write (CommunicationProtocol::ErrorKind), and its
    // message; 0 and empty when the meter answered or was asked.
    qint64 kind = 0;
    QString message;
};

// Who hears of a write, on the main thread, while `context` lives (always when there is none):
// `asking` (may be empty) when the meter is asked which number it answers to, about `number`
// (`earlier`: a number an earlier write sent, before this one goes out), `waiting` while the note
// waits for the database, and `ended` once.
struct NumberWriteListener {
    std::function<void(const NumberWriteOutcome& outcome)> ended;
    QObject* context = nullptr;
    std::function<void(qint64 number, bool earlier)> asking;
    // (may be empty) the note of the number waits for another program's lock on the database:
    // nothing is sent until it is written.
    std::function<void()> waiting;
};

// The work of a meter's new number that the meter itself takes (the settings window's "Set meter
// number"): the write to the meter, the notes that outlive a quit or a kill (the number the meter
// may have taken, and the move its record owes), and the settling of a number whose answer never
// came by asking the meter, at once and at the next start. The record's move itself is the
// manager's (MeterManager::RenumberToTakenNumber). Owned by the meter manager. Main thread.
//
// A note is cleared only by what settles it: the meter's answer under one of its numbers, a
// refusal of the frame that wrote it, the record's renumbering or the row's removal. A write whose
// frame never reached the meter clears its own note alone.
class MeterNumbering final : public QObject {
    Q_OBJECT
public:
    MeterNumbering(MeterManager& manager, std::shared_ptr<MeterStore> store, const core::Clock* clock);
    ~MeterNumbering() override;

    // At the load, before the meters are read: the moves that an earlier run left owed are
    // finished beside the window, and a number sent to a meter whose answer never came is
    // settled by asking the meter; the user is told how each ended.
    void SettleNotesOfTheLastRun();

    // Sets `number` in the meter itself, with `password`, once the meter is idle. A note that an
    // earlier write left for the row is settled first, by asking the meter (`asking`): where the
    // meter answers to that earlier number (TakenWhenAsked) or to neither (AnswersNeither), this
    // write ends there and nothing is sent. Then the row is noted, on the write lane, as perhaps
    // owing the number (nothing is sent when that is refused), and the change goes out through the
    // meter's own transport, held here so that its answer is handled whatever becomes of the
    // window. The meter's answer makes the number owed (Taken). An ending without its answer after
    // the frame went out (a time-out, a line broken after the frame) is settled at once: the meter
    // is asked, under the number sent, then under the row's, as soon as its line is free
    // (`asking`), and the end tells what it answered to. A refusal, or a change that never reached
    // the meter, clears this write's note. The listener takes on the move of a taken number (its
    // sheet) and the telling; once its context has gone, the record is moved here and the user
    // told through the message queue, or the activity list.
    void Write(const std::shared_ptr<Meter>& meter, qint64 number, qint64 password,
               NumberWriteListener listener);

private:
    // A row's note, as this run knows it: the number sent and the one the row held; `owed` once the
    // meter's answer made it so (its move is under way, or failed and is left to the next start).
    struct Note {
        qint64 number = 0;
        qint64 held = 0;
        bool owed = false;
    };
    // One write: its meter, its numbers and who hears its end.
    struct Attempt;
    // A settling of a row's note under way: who waits for it, what it paused.
    struct Settling;
    // What the meter answered to; Gone: its row was removed or renumbered meanwhile.
    enum class SettleEnd { AnswersToNumberSent, AnswersToNumberHeld, AnswersToNeither, Gone };

    // Notes the attempt's number, then sends it.
    void NoteAndSend(const std::shared_ptr<Attempt>& attempt);
    // Sends the attempt's change once its note is committed (`failure` empty).
    void Send(const std::shared_ptr<Attempt>& attempt, const QString& failure);
    // The attempt's change protocol has ended (`kind` 0: the meter's answer).
    void WriteEnded(const std::shared_ptr<Attempt>& attempt, MeterProtocol* running, qint64 kind,
                    const QString& message);
    // Settles the row's note by asking the meter, once its line is free; `attempt` (may be null)
    // waits for it, `earlier` when it is a write to go out once the note is settled. A settling
    // of the row under way is joined instead.
    void Settle(qint64 rowId, MeterNumberingRules::AskedWhen when, const std::shared_ptr<Attempt>& attempt,
                bool earlier);
    void AskWhenLineFree(const std::shared_ptr<Settling>& settling);
    void AskedUnderNumberSent(const std::shared_ptr<Settling>& settling, bool answered);
    // The held meter of the settling's row, while it still holds the number it held when noted.
    std::shared_ptr<Meter> StillHeld(const Settling& settling) const;
    // The settling has ended: the pauses go, the note follows what the meter answered, and the
    // newest write that waits and is still heard takes the end on; with none, it is told here.
    void Settled(const std::shared_ptr<Settling>& settling, SettleEnd end);
    // The end of a settling for an attempt that waited for it.
    void TellAttempt(const std::shared_ptr<Attempt>& attempt, bool earlier, const Note& note, SettleEnd end);
    // The end of a settling that no one waits for: a taken number's move, the user told.
    void TellUnprompted(const Settling& settling, const std::shared_ptr<Meter>& held, SettleEnd end);
    // One plain read request to the meter's line under `number`; `answered` on the main thread.
    void AskMeterUnder(const std::shared_ptr<Meter>& meter, qint64 number,
                       std::function<void(bool answered)> answered);
    // The move of the record to a number the meter has taken, done without a window: the user is
    // told how it ended.
    void MoveToTakenNumber(const std::shared_ptr<Meter>& meter, qint64 number,
                           MeterNumberingRules::TakenWhen when);
    // The note of the row is settled or gone.
    void Forget(qint64 rowId);
    // Protocols talking to meters for this work, until their ending has returned.
    void KeepUntilEnded(const std::shared_ptr<MeterProtocol>& protocol);
    void Release(MeterProtocol* protocol);

    MeterManager& mManager;
    std::shared_ptr<MeterStore> mStore;
    const core::Clock* mClock;
    std::map<qint64, Note> mNotes;                         // by row Id
    std::map<qint64, std::shared_ptr<Settling>> mSettling; // by row Id
    std::vector<std::shared_ptr<MeterProtocol>> mOwnProtocols;
};

} // namespace lumo::meters
