#pragma once

#include "platform/DialogService.h"

#include <QString>

namespace lumo::meters::MeterNumberingRules {

// The words of a meter's new number: what the user is told when the program moves a meter's
// record to the number the meter answers to, when it asks the meter which number it has, and
// what the log keeps. Plain functions, no state. Any thread.

// When the meter took the number that its record then followed.
enum class TakenWhen {
    BeforeLastQuit,           // its answer came, and the move was left owed by a quit or a kill
    BeforeLastQuitUnanswered, // no answer came before the last quit; asked at this start
    AfterWindowClosed,        // its answer came once the settings window had gone
    WithoutAnsweringInTime,   // no answer came in time; asked right after
};

// When the meter was asked, and answered to neither number.
enum class AskedWhen {
    AtStart,          // a start asked about a number sent before the last quit
    AfterNoAnswer,    // right after a write that was not answered in time
    BeforeNewAttempt, // before a new number is sent: about the one sent earlier
};

// How a write of a new number ended, from its protocol's ending: `kind` its error (0: the meter
// acknowledged it), `reached` once its frame went out, `refused` when the meter's answer refused
// it. An ending without a clear answer after the frame went out (no answer, a broken line, an
// answer that is neither the acknowledgement nor the refusal) leaves the meter to be asked.
enum class WriteEnd {
    Taken,   // the meter has the number
    Ask,     // unknown: the meter is asked which number it answers to
    Refused, // the meter refused the password or the write
    NotSent, // the frame never reached the meter
};
WriteEnd EndOfWrite(qint64 kind, bool reached, bool refused);

// "The meter "X" now has the meter number N.", and why and what moved.
platform::MessageRequest Moved(const QString& name, qint64 from, qint64 to, TakenWhen when);
// The move to the number the meter has could not be made; the next start tries again.
platform::MessageRequest MoveFailed(const QString& name, qint64 number, const QString& failure);
// "The meter "X" may have the meter number N or M." (a Caution), with when it was asked.
platform::MessageRequest MayHaveEither(const QString& name, qint64 number, qint64 held, AskedWhen when);

// "The meter "X" did not take the meter number N." (a Note), with when it was asked: it still
// answers to its old number, under which its readings stay.
platform::MessageRequest KeptOldNumber(const QString& name, qint64 held, qint64 number, AskedWhen when);

// The log's line of a move the program makes for a meter that answers to its new number.
QString AnswersToNumber(const QString& name, qint64 number);
// The line of the log of a meter that never took the number sent; the activity list shows it with
// a notice's marker first.
QString StillAnswersOld(const QString& name, qint64 held, qint64 number);
// The activity list's line of a meter that answers to neither number, once its box has been shown
// (an error's marker first).
QString AnswersNeitherLine(qint64 number, qint64 held);
// The log's line of a write whose answer did not come after its frame went out.
QString NotAnswered(const QString& name, qint64 number);

// Why nothing was sent: the note that the meter may take the number could not be written.
QString NoteNotWritten(const QString& failure);
// Why nothing was sent: no protocol can talk to the meter.
QString NoProtocol();

} // namespace lumo::meters::MeterNumberingRules
