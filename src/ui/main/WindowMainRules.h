#pragma once

#include "meters/MeterManager.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// The main window's rules that need no window: where its splitters may go, how its parts follow
// a resize, what its toolbar items and Meter menu entries do, which readings answer fills the
// page, and the order a drop stores. Any thread; geometry in the content's pixels.
namespace lumo::ui::main::WindowMainRules {

constexpr int kSplitterThickness = 15;

// The activity list's height: at least 100, and at most what leaves the meter list 135 pixels
// above the splitter.
qint64 ActivityHeight(qint64 requested, int contentHeight);
// The readings splitter's left edge: 100 or less folds the meter list away (0); otherwise at least
// 200 and at most 485 short of the content's right edge.
qint64 ReadingsSplitterLeft(qint64 requested, int contentWidth);

// The parts after the content grew by `delta` (negative: shrank): the page panel follows all four
// edges; the activity list and the readings splitter keep their top and follow the bottom. No
// size falls below 0.
struct Anchoring {
    QRect Page;
    QRect Activity;
    QRect ReadingsSplitter;
};
Anchoring Anchored(const Anchoring& before, const QSize& delta);

// What a toolbar item does, from its name and its caption at the click.
enum class ToolbarCommand { None, PauseReading, StartReading, ShowData, ShowDashboard, ShowEventManager };
ToolbarCommand CommandForToolbarItem(const QString& itemName, const QString& caption);
// The page switch's caption and picture: it names the page that is not showing.
struct Caption {
    QString Text;
    QString Picture;
};
Caption PageSwitchCaption(bool dashboardShowing);
// The reading item's caption and picture: it names what a click does next.
Caption ReadingCaption(bool reading);

// What an entry of a toolbar item's drop-down menu does: only the Meter item's tags count.
enum class MeterCommand { None, NewMeter, EditMeter, DeleteMeter, NewGroup, RenameGroup, DeleteGroup };
MeterCommand CommandForMenuEntry(const QString& itemName, const QString& tag);

// A readings answer fills the page only when it answers the request still pending and is for
// the meter selected now (none selected: never).
bool ReadingsAnswerIsCurrent(quint64 requestId, quint64 pendingRequest, std::optional<qint64> selectedMeterId,
                             qint64 answerMeterId);

// True when both items hold the same object (a meter and a group never are).
bool SameObject(const meters::MeterTreeItem& a, const meters::MeterTreeItem& b);
// The siblings in the order the list shows them (`shown`, matched by object), then those it
// does not show in their own order.
std::vector<meters::MeterTreeItem> OrderAsShown(std::vector<meters::MeterTreeItem> siblings,
                                                const std::vector<meters::MeterTreeItem>& shown);

// The sort orders a meter's drop stores, set on the items. `formerSet`: the items of the parent
// the meter leaves (none when it stays in its parent); `newSet`: those of the parent it goes to;
// `shown`: the new parent's items as the list shows them after the move (none when the meter was
// dropped onto a group rather than between rows). The former set is numbered from 0 without the
// meter; the new set as the list shows it, or else the meter goes last of it. Answers the items
// to save, the meter first, each once.
std::vector<meters::MeterTreeItem>
PlaceDroppedMeter(const std::shared_ptr<meters::Meter>& meter,
                  const std::optional<std::vector<meters::MeterTreeItem>>& formerSet,
                  const std::vector<meters::MeterTreeItem>& newSet,
                  const std::optional<std::vector<meters::MeterTreeItem>>& shown);

// The reading values list's two column widths (name, value) in a list `available` pixels wide,
// from the width each row's name and value need whole (margins included). A value is drawn from
// the right of its row and may use the part of the name cell that its own name leaves free (see
// `ReadingValueSpan`), so a long value (a date) beside a short name and a short value beside a
// long name both show whole. Halves while every text fits its half; else the names get what the
// widest needs, and give way only as far as a value needs to show whole. No column is below
// `minimum`.
struct ColumnWidths {
    int Name;
    int Value;
};
struct ReadingValueWidths {
    int Name;
    int Value;
};
ColumnWidths ReadingValuesColumns(int available, const std::vector<ReadingValueWidths>& rows, int minimum);
// The width a row's value may take in those columns: its own column and what its name
// (`nameWidth`, margins included) leaves free of the name column.
int ReadingValueSpan(const ColumnWidths& columns, int nameWidth);

} // namespace lumo::ui::main::WindowMainRules
