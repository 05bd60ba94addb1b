/*
 * Sorts the end of a meter-number write into one of four verdicts and builds the texts that tell
 * the user and the log what became of the number. EndOfWrite gives the verdict; the rest turn a
 * meter's name, its old and new numbers and the moment into a message box or a single line. Boxes
 * about a settled number carry the Note icon, those about an open matter the Caution icon. The
 * functions keep no state, and they show, send or store nothing themselves. The old and new
 * numbers are both qint64 and their order differs between functions, so a swapped pair compiles
 * without complaint.
 */
#include "meters/MeterNumberingRules.h"

#include "protocol/CommunicationProtocol.h"

namespace lumo::meters::MeterNumberingRules {

namespace {

QString Why(TakenWhen when)
{
    switch (when) {
    case TakenWhen::BeforeLastQuit:
        return QStringLiteral("The meter took its new number before Vantrel Lumo last quit.");
    case TakenWhen::BeforeLastQuitUnanswered:
        // Asked at this start: either no answer came before the quit, or it came and the note of
        // the move owed could not be written.
        return QStringLiteral("The meter took its new number before Vantrel Lumo last quit, and answers to it now.");
    case TakenWhen::AfterWindowClosed:
        return QStringLiteral("The meter took its new number after its settings window was closed.");
    case TakenWhen::WithoutAnsweringInTime:
        return QStringLiteral("The meter took its new number without answering in time.");
    }
    // Reached only for a value outside the enum, since each enumerator returns above.
    return {};
}

QString Sentence(const QString& reason)
{
    // Closes a failure text so that more text can follow: "Disk full" becomes "Disk full.", while
    // "Disk full." stays as it is.
    return reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
}

} // namespace

WriteEnd EndOfWrite(qint64 kind, bool reached, bool refused)
{
    // Tested first, so an acknowledged write counts as taken whatever the two flags say.
    if (kind == 0)
        return WriteEnd::Taken;
    // A time-out (kind 1) after the frame went out lands here: the meter may or may not hold the
    // number, so only asking it can tell.
    if (reached && !refused)
        return WriteEnd::Ask;
    // At this point `reached` implies a refusal. A wrong password is a refusal too, even with
    // `reached` false, because the password is checked before the write frame goes out. A time-out
    // with `reached` false gives NotSent.
    return reached || kind == protocol::CommunicationProtocol::InvalidPassword ? WriteEnd::Refused
                                                                              : WriteEnd::NotSent;
}

platform::MessageRequest Moved(const QString& name, qint64 from, qint64 to, TakenWhen when)
{
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Note;
    request.message = QStringLiteral("The meter \"%1\" now has the meter number %2.").arg(name).arg(to);
    // Why ends with a full stop and the next literal starts with a space, which joins the two
    // sentences. With from 5 and to 9 it ends "have moved from 5 to 9."
    request.explanation =
        Why(when) +
        QStringLiteral(" Its readings, triggers and reports have moved from %1 to %2.").arg(from).arg(to);
    return request;
}

platform::MessageRequest MoveFailed(const QString& name, qint64 number, const QString& failure)
{
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    request.message =
        QStringLiteral("The readings of the meter \"%1\" could not be moved to its new meter number %2.")
            .arg(name)
            .arg(number);
    // arg belongs to the literal alone, as a member call binds tighter than +, so a percent sign
    // in the failure text is left untouched.
    request.explanation =
        Sentence(failure) +
        QStringLiteral("\n\nThe meter answers only to %1. Vantrel Lumo tries again at the next start.")
            .arg(number);
    return request;
}

platform::MessageRequest MayHaveEither(const QString& name, qint64 number, qint64 held, AskedWhen when)
{
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    request.message = QStringLiteral("The meter \"%1\" may have the meter number %2 or %3.")
                          .arg(name)
                          .arg(number)
                          .arg(held);
    // Filled with the held number here, before it is joined on; the arg(number) calls in the cases
    // below touch only their own literals.
    const QString staying =
        QStringLiteral(" Its readings stay under %1, under which Vantrel Lumo goes on reading it.").arg(held);
    // The cases also differ in what they promise: after a start the meter is asked again at the
    // next start, in the other two also when its number is set again.
    switch (when) {
    case AskedWhen::AtStart:
        request.explanation =
            QStringLiteral(
                "Vantrel Lumo last quit after sending the meter the new meter number %1, before the "
                "meter answered, and the meter answers to neither number now.")
                .arg(number) +
            staying + QStringLiteral(" Vantrel Lumo asks the meter again at the next start.");
        break;
    case AskedWhen::AfterNoAnswer:
        request.explanation =
            QStringLiteral("Vantrel Lumo sent the meter the new meter number %1 and the meter "
                           "did not answer in time; asked now, it answers to neither number.")
                .arg(number) +
            staying +
            QStringLiteral(" Vantrel Lumo asks the meter again when its number is set again, "
                           "and at the next start.");
        break;
    case AskedWhen::BeforeNewAttempt:
        request.explanation =
            QStringLiteral("Vantrel Lumo sent the meter the new meter number %1 earlier and the "
                           "meter did not answer then; asked now, it answers to neither number, "
                           "so no new number was sent.")
                .arg(number) +
            staying +
            QStringLiteral(" Vantrel Lumo asks the meter again when its number is set again, "
                           "and at the next start.");
        break;
    }
    return request;
}

// Takes the held number before the new one, the reverse of MayHaveEither.
platform::MessageRequest KeptOldNumber(const QString& name, qint64 held, qint64 number, AskedWhen when)
{
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Note;
    request.message =
        QStringLiteral("The meter \"%1\" did not take the meter number %2.").arg(name).arg(number);
    // Both texts use %1 for the new number and %2 for the held one, so one pair of arg calls
    // serves either. With held 5 and number 9, the meter was sent 9 and "still answers to 5".
    const QString asked =
        when == AskedWhen::AtStart
            ? QStringLiteral("Vantrel Lumo last quit after sending the meter the new meter number %1, before the "
                             "meter answered; asked now, it still answers to %2.")
            : QStringLiteral("Vantrel Lumo sent the meter the new meter number %1 and the meter did not answer "
                             "clearly; asked now, it still answers to %2.");
    request.explanation =
        asked.arg(number).arg(held) +
        QStringLiteral(" Its readings stay under %1, under which Vantrel Lumo goes on reading it.").arg(held);
    return request;
}

QString AnswersToNumber(const QString& name, qint64 number)
{
    return QStringLiteral("The meter \"%1\" answers to the number %2: its readings move to it.")
        .arg(name)
        .arg(number);
}

QString StillAnswersOld(const QString& name, qint64 held, qint64 number)
{
    return QStringLiteral("The meter \"%1\" still answers to the number %2: it did not take the number %3.")
        .arg(name)
        .arg(held)
        .arg(number);
}

// The leading asterisk is part of the text, unlike in StillAnswersOld, whose marker is not
// included. %2 stands twice and a single arg(held) fills both places.
QString AnswersNeitherLine(qint64 number, qint64 held)
{
    return QStringLiteral(
               "*The meter may have the meter number %1 or %2: it answers to neither. Vantrel Lumo "
               "reads it on under %2 and asks it again at the next start.")
        .arg(number)
        .arg(held);
}

// Words the Ask verdict: the outcome is still open, so the line claims neither success nor
// refusal.
QString NotAnswered(const QString& name, qint64 number)
{
    return QStringLiteral(
               "The meter \"%1\" did not answer when it was sent the meter number %2; Vantrel Lumo "
               "asks it which number it has.")
        .arg(name)
        .arg(number);
}

QString NoteNotWritten(const QString& failure)
{
    return QStringLiteral("The meter's new number could not be noted: ") + failure;
}

QString NoProtocol()
{
    return QStringLiteral("No protocol is available for this meter");
}

} // namespace lumo::meters::MeterNumberingRules
