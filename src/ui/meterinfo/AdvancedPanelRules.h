#pragma once

#include "ui/meterinfo/SocketEvent.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lumo::meters {
class Meter;
}

// The rules of the Advanced panel of the meter settings window, kept apart from its widgets: the
// meter number and password checks, the CT and pulse output ratio rows of a meter, the LCD items
// and their count, what each command's result tells the user, and the meter the discovery talks
// through. Pure functions (WildcardCopy makes a new meter object); any thread.
namespace lumo::ui::meterinfo::AdvancedPanelRules {

// ---- the number and password fields
// The numbers a meter can be given (Meter::IsValidMeterNum): 1 to 2147483647.
bool MeterNumberValid(qint64 number);
// The field's tooltip: empty for a valid number, else the range.
QString MeterNumberHint(bool valid);
// A password field's text that can be sent: digits only, at least one.
bool PasswordTyped(const QString& text);
// Whether Set must refuse the number `typed` because another stored meter has it
// (`storedMeterHas` answers whether a stored meter has a number). The meter's own number, `own`,
// is no other meter's: it may be sent again.
bool NumberTakenByAnotherMeter(qint64 typed, qint64 own, const std::function<bool(qint64)>& storedMeterHas);

// ---- ratio lists
struct RatioRow {
    QString Text;
    qint64 Value = 0;
};
// Whether a model's meters have the newer command set (v.3, v.4 and v.5).
bool IsVersion3(qint64 model);
// The CT ratio rows of a meter model: the newer meters' primaries against 26.6 mA (the value is
// the primary); model 8's 5 A secondary, "5A : 5A" first (0) and the primaries as 60000 over
// the primary; none for any other model.
std::vector<RatioRow> CTRatioRows(qint64 model);
// The pulse output ratios a CT ratio allows, largest first ("1600 imp/kWh", or per 3 kWh for
// 600, 1200, 1500 and 3000); none for a CT ratio without a list.
std::vector<RatioRow> PulseOutputRatioRows(qint64 ctRatio);
// The value of the row nearest to `reference` (the first of equals); 0 for no rows.
qint64 NearestRatio(const std::vector<RatioRow>& rows, qint64 reference);

// ---- the LCD page
constexpr int LcdItemCount = 42;
// "1. Total kWh" .. "42. Maximum Demand": the caption of item `index` (0-based).
QString LcdItemCaption(int index);
// The warning for a count of ticked items the meter cannot show (41 or 42); empty otherwise.
QString LcdSelectionError(std::size_t count);

// ---- command results
// The message of a command's success or failure, by its source ("SocketChangeCTRatio", ...,
// "SocketDiscoverMeterNumber"); empty for another source. A refused password has its own.
QString SuccessMessage(const CommandSource& source);
QString FailureMessage(const CommandSource& source);
// Asked before a new number went out, the meter answered to `earlier`, sent to it before without
// an answer: said before `typed` is sent to it under that number.
QString EarlierNumberTakenMessage(qint64 earlier, qint64 typed);
// The wait of a new number's note for another program's lock on the database.
QString NoteWaitsMessage(qint64 number);
QString InvalidPasswordMessage();
// "Meter Number (<number>) discovered successfully".
QString DiscoveredMessage(quint64 number);
// The wait's words while the meter is asked which number it answers to, after a new number
// `number` whose answer did not come in time (`earlier`: one sent before, asked about before a new
// number is sent).
QString AskingMeterMessage(qint64 number, bool earlier);

// ---- the discovery
// A meter of the same kind on the same line (port and speed, or address and port), addressed
// with `wildcard`, paused so that no schedule reads it, with the meter's checksum setting and
// clock zone; null for a kind the discovery cannot reach (a cloud meter).
std::shared_ptr<meters::Meter> WildcardCopy(const meters::Meter& meter, qint64 wildcard);

}  // namespace lumo::ui::meterinfo::AdvancedPanelRules
