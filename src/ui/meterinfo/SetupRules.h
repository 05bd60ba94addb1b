#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace lumo::meters {
class MeterModel;
}

// The Setup panel's rules, apart from its widgets: read-interval rows, the cloud user key's
// characters and pattern, the explanation of a model's number templates, the masked key of
// traces. Any thread.
namespace lumo::ui::meterinfo::SetupRules {

// One row of the read-interval popup: text and interval in seconds (-1 "Disabled").
struct IntervalRow {
    QString text;
    qint64 seconds;
};
// "Disabled", the row of the shortest allowed interval, then each fixed row above it.
std::vector<IntervalRow> ReadIntervalRows(qint64 minimum);
// "Every 1 Second", "Every 15 Seconds", "Every 1 Minutes", "Every 27 Hours" ...
QString MinimumRowText(qint64 minimum);

// An ASCII letter or digit.
bool IsValidApiKeyChar(QChar character);
QString RemoveInvalidApiKeyChars(const QString& text);
// Letters and digits only, with at least one letter.
bool IsAcceptableApiKey(const QString& key);
// A key as traces show it: its length only, never its characters.
QString MaskedKey(const QString& key);

// The explanation of the "not valid for the selected meter model" check.
QString NumberTemplatesExplanation(const QString& modelName, const QStringList& templates);

// A meter number as the number box holds it: the value when it is 1 to 2147483647, else 0.
qint64 ValidMeterNumber(const QString& text);

// A name of Coordinated Universal Time ("UTC", "Etc/UTC", "GMT0", "Zulu", ...), letter case ignored.
bool IsUniversalZoneName(const QString& zoneName);
// The zone a new meter's setup shows for the remembered one. A zone of the list stays. The
// computer's own zone abbreviation (the first default; `computerAbbreviations` holds its winter and
// summer ones), "GMT" included, gives way to the computer's zone when the list has it
// (`computerZoneListed`): a computer in London or Reykjavik shows its own zone, not "GMT". Any other
// "GMT" stays. Any other name gives way to the computer's own zone: "GMT" for a universal one, else
// its name when the list has it. Without either the remembered name stays. A universal name always
// shows as "GMT".
QString ZoneToShow(const QString& remembered, bool rememberedListed, const QString& computerZone,
                   bool computerZoneListed, const QStringList& computerAbbreviations);

}  // namespace lumo::ui::meterinfo::SetupRules
