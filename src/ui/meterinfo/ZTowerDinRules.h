#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace lumo::ztower {
class PinCommand;
}

// The rules of the zTower digital-input panel, kept apart from its widgets: the checks of the
// three watch editors, the rows that show a watch or the pulse figures, the pins list's watch
// mark and the reload rule. Pure functions; any thread.
namespace lumo::ui::meterinfo::ZTowerDinRules {

using Rows = std::vector<std::pair<QString, QString>>;

// Watch kinds; they equal the indexes of their tabs.
enum WatchKind { Count = 1, Level = 2, Rate = 3 };

// The validity of each number field of a watch editor, in the editor's order, and of the whole.
struct Check {
    std::vector<bool> Fields;
    bool Set = false;
};
// Count: high, low, cycles, increment, reload.
Check CheckCountWatch(const QString& high, const QString& low, const QString& cycles, const QString& increment,
                      const QString& reload);
// Level: min TRUE, min FALSE, high, low, cycles.
Check CheckLevelWatch(const QString& minTrue, const QString& minFalse, const QString& high, const QString& low,
                      const QString& cycles);
// Rate: min, max, allowed hits, high, low, cycles.
Check CheckRateWatch(const QString& minMsec, const QString& maxMsec, const QString& hits, const QString& high,
                     const QString& low, const QString& cycles);

// Reload menu row: 0 "No", 1 "Always", 2 "Limit to" → the reload value and whether the count
// field is shown.
std::pair<quint64, bool> ReloadFor(int row, quint64 current);
// Dout menu row → the output number sent: row 0 (or none) 255, row k output k − 1.
quint8 DoutPinFor(int row);
// The Dout menu row of a watch's output: 0 for no output.
int DoutRowOf(quint64 doPin);
QStringList RestartRows();

// The pins list mark of a watch reply: empty without a watch, "✔︎ n" for output n, "✔︎" for a
// watch that drives no output.
QString WatchMark(const ztower::PinCommand& reply);
// The current-settings rows of a watch reply; one row "No watch found" for response code 145.
Rows CountWatchRows(const ztower::PinCommand& reply);
Rows LevelWatchRows(const ztower::PinCommand& reply);
Rows RateWatchRows(const ztower::PinCommand& reply);
// Resettable count, current width, previous high, previous low, lifetime high, lifetime low.
QStringList PulseTexts(const ztower::PinCommand& reply);
QString Grouped(quint64 value);

}  // namespace lumo::ui::meterinfo::ZTowerDinRules
