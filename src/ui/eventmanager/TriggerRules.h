#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace lumo::ui::eventmanager {

// The rules of the triggers page that need no window: which communication errors a meter can
// raise, the hold-off note, the leak detector's periods and their texts. Any thread.
namespace TriggerRules {

// How the trigger's meter is reached, as far as its error codes go.
enum class MeterLink {
    None,   // no meter chosen
    Serial, // a meter on a serial port of this computer
    Cloud,  // a meter behind the cloud gateway
    Other,  // any other kind (a Tessio server)
};
// The error codes a meter reached that way can raise, in the order the page lists them before
// sorting: the link's own errors first, then those every meter can raise.
QList<qint64> UsableErrorCodes(MeterLink link);
// The chosen codes the meter can raise, in the chosen order: a code it never raises would keep
// the trigger waiting forever.
QList<qint64> KeptErrorCodes(const QList<qint64>& chosen, const QList<qint64>& usable);
// The minutes an error must last: more than 0, at most 10000.
bool ErrorMinutesValid(double minutes);

// Why the rules tab `tab` (0 rules, 1 leak detection, 2 error detection) cannot be chosen for the
// trigger's meter, or nothing when it can: leak detection needs a meter that counts pulses.
std::optional<QString> RulesTabRefusal(qint64 tab, bool hasMeter, bool hasPulseCounts);
// "New Relay" is offered for a serial or Tessio meter of v.4 or v.5 that is no zTower device.
bool RelayActionOffered(bool serialOrTessio, bool v4OrV5, bool zTower);

// The zone a meter keeps its clock in: its offset from UTC in hours and its zone text.
struct MeterZone {
    double gmtOffsetHours = 0;
    QString text;
};
// The note under the re-activation menu for a trigger held off until `until`: in the meter's zone
// when it has one, else in the computer's; a hold-off beyond the year 3000 reads as for ever.
QString HoldOffText(const QDateTime& until, const std::optional<MeterZone>& meterZone);

// Hours with the decimals they have, without trailing zeros ("2", "1.25").
QString HoursText(double hours);
// The reading key of a zTower pulse source (1 to 4), which its pin names may rename.
QString PulseSourceKey(qint64 source);
// The minutes of the leak detector's two period fields: whole or not, 1 to 1440.
bool LeakMinutesValid(double minutes);
// The caption of the first period field after the leak type changes: "Minimum ..." for a slow
// leak (0), "Maximum ..." for a fast one; only the first occurrence of the word changes.
QString LeakPeriodCaption(const QString& caption, int leakType);

// A slow leak needs the usage pulse separation below the minimum period between pulses. When a
// field is left with the usage at or above the minimum, the fields take the values given here
// (an empty one keeps its field); nothing when the two agree. Each value is one the fields accept.
struct LeakPeriodCorrection {
    std::optional<double> minimum;
    std::optional<double> usage;
};
std::optional<LeakPeriodCorrection> CorrectedLeakPeriods(bool minimumFieldLeft, double minimum, double usage);

// The stretch of the detection period that begins on `day`: from the start hour to the end hour,
// which falls on the next day when it is earlier than the start. Hours may carry minutes as
// decimals; local time.
std::pair<QDateTime, QDateTime> LeakTestPeriod(const QDate& day, double startHours, double endHours);
// The same stretch from the pickers' times of day, as the historic test's range shows it.
std::pair<QDateTime, QDateTime> HistoricRange(const QDate& day, const QTime& start, const QTime& end);
// A moment as the page shows it: short date and short time of the user's locale.
QString MomentText(const QDateTime& moment);
// "<start> to <end>", the historic test's range.
QString HistoricRangeText(const std::pair<QDateTime, QDateTime>& range);
// "Next detection period: <start> through <end>".
QString NextPeriodText(const std::pair<QDateTime, QDateTime>& period);
// Why a trigger's save was refused: "The database refused the change: <the engine's reason>.",
// then, when the page still shows the edits, that they are kept.
QString SaveRefusedExplanation(const QString& reason, bool editsKept);

} // namespace TriggerRules

} // namespace lumo::ui::eventmanager
