#pragma once

#include "meters/MeterNumberingRules.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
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
    Taken,      // the meter answered the write: it has the number, and its record is to follow
    Unanswered, // the frame went out and no answer came (a time-out, a line broken after it)
    Refused,    // the meter refused the password or the write
    NotSent,    // nothing reached the meter (no protocol, no note, a line that never took the frame)
};

struct NumberWriteOutcome {
    NumberWriteEnd end = NumberWriteEnd::NotSent;
    qint64 number = 0; // the number sent
    // The protocol's error where one ended the write (CommunicationProtocol::ErrorKind), and its
    // message; 0 and empty when the meter answered.
    qint64 kind = 0;
    QString message;
};

// Who hears how a write ended: `ended`, on the main thread, while `context` lives (always when
// there is none).
struct NumberWriteListener {
    std::function<void(const NumberWriteOutcome& outcome)> ended;
    QObject* context = nullptr;
};

// The work of a meter's new number that the meter itself takes (the settings window's "Set meter
// number"): the write to the meter, the notes that outlive a quit or a kill (the number the
// meter may have taken, and the move its record owes), and the start's settling of what an earlier
// run left. The record's move itself is the manager's (MeterManager::RenumberToTakenNumber).
// Owned by the meter manager. Main thread.
class MeterNumbering final : public QObject {
    Q_OBJECT
public:
    MeterNumbering(MeterManager& manager, std::shared_ptr<MeterStore> store, const core::Clock* clock);
    ~MeterNumbering() override;

    // At the load, before the meters are read: the moves that an earlier run left owed are
    // finished beside the window, and a number sent to a meter whose answer never came is
    // settled by asking the meter; the user is told how each ended.
    void SettleNotesOfTheLastRun();

    // Sets `number` in the meter itself, with `password`, once the meter is idle: first the row is
    // noted, on the write lane, as perhaps owing the number (nothing is sent when that is
    // refused), then the change goes out through the meter's own transport, held here so that its
    // answer is handled whatever becomes of the window. The meter's answer makes the number owed:
    // the listener takes it on (Taken: its move under its sheet); once the listener's context has
    // gone, the record is moved here and the user told through the message queue. A refusal, or a
    // change that never reached the meter, clears the note; an ending without the meter's answer
    // after the frame went out leaves it for the next start, which asks the meter.
    void Write(const std::shared_ptr<Meter>& meter, qint64 number, qint64 password,
               NumberWriteListener listener);

private:
    // One write: its meter, its numbers and who hears its end.
    struct Attempt;
    // Sends the attempt's change once its note is committed (`failure` empty).
    void Send(const std::shared_ptr<Attempt>& attempt, const QString& failure);
    // The attempt's change protocol has ended (`kind` 0: the meter's answer).
    void WriteEnded(const std::shared_ptr<Attempt>& attempt, MeterProtocol* running, qint64 kind,
                    const QString& message);
    // A number sent to the meter whose answer never came: the meter, paused meanwhile, is asked
    // under the number sent, then under the row's. The number it answers to is the one its record
    // keeps or takes; with no answer the note stays and the user is told both numbers.
    void SettleUnansweredNumber(const std::shared_ptr<Meter>& meter, qint64 number, qint64 held);
    // One settling under way: the meter, the note's numbers, the pauses it made.
    struct Settling {
        std::shared_ptr<Meter> meter;
        qint64 rowId = 0;
        qint64 number = 0; // sent
        qint64 held = 0;   // the row's
        std::vector<qint64> paused;
    };
    // What the meter answered to; Gone: its row was removed or renumbered meanwhile.
    enum class SettleEnd { AnswersToNumberSent, AnswersToNumberHeld, AnswersToNeither, Gone };
    void AskedUnderNumberSent(const std::shared_ptr<Settling>& settling, bool answered);
    // The row still holds the meter, under the number it held when the note was written.
    bool StillHeld(const Settling& settling) const;
    // The settling has ended: the pauses go, and the record follows what the meter answered.
    void Settled(const std::shared_ptr<Settling>& settling, SettleEnd end);
    // One plain read request to the meter's line under `number`; `answered` on the main thread.
    void AskMeterUnder(const std::shared_ptr<Meter>& meter, qint64 number,
                       std::function<void(bool answered)> answered);
    // The move of the record to a number the meter has taken, done without a window: the user is
    // told how it ended.
    void MoveToTakenNumber(const std::shared_ptr<Meter>& meter, qint64 number,
                           MeterNumberingRules::TakenWhen when);
    // Protocols talking to meters for this work, until their ending has returned.
    void KeepUntilEnded(const std::shared_ptr<MeterProtocol>& protocol);
    void Release(MeterProtocol* protocol);

    MeterManager& mManager;
    std::shared_ptr<MeterStore> mStore;
    const core::Clock* mClock;
    std::vector<std::shared_ptr<MeterProtocol>> mOwnProtocols;
};

} // namespace lumo::meters
