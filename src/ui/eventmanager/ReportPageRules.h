#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumo::ui::eventmanager {

// The rules of the reports page that need no window: summary-type masks and their texts, the
// first steps of a summary range, and which rows the values list offers for a meter. Any thread.
namespace ReportPageRules {

// The key that groups summary lines; its row has no summary types and cannot be unticked alone.
inline const QString kSummaryKey = QStringLiteral("Computer Date");
// True for the summary key, in any letter case.
bool IsSummaryKey(const QString& key);
// Whether a values row shows its summary types and offers their menu: while summarising, for a
// ticked row other than the summary key.
bool SummaryShown(bool summarising, bool ticked, const QString& key);
// The summary menu's ticks for a mask: bit i ticks item i of `count`.
QList<bool> MaskTicks(qint64 mask, int count);
// Summarising is offered for a chosen meter (its type) that gives readings to summarise: not the
// cloud's v.2 meter (type 6) nor type 5.
bool SummarisingOffered(std::optional<qint64> meterType);
// The most recent records to report, from the field's text: whole, a fraction cut off; 0 for text
// that is no number.
qint64 RecordCountFromText(const QString& text);
// The most lines of a summary, from the field's text: whole, never negative; 0 is unlimited.
qint64 MaxLinesFromText(const QString& text);

// The text of a summary-type mask for a value type: the chosen summary functions in menu order,
// joined by ", ". A mask of 0 or less reads as 1; bits beyond the choices show nothing.
QString SummaryText(qint64 mask, qint64 typeCode);
// The mask after choosing the function with bit `bit` from the menu: a set bit is cleared, a
// clear one set; never 0 (then 1).
qint64 ToggledMask(qint64 mask, qint64 bit);

// The range illustration for a summary break ("Minute" ... "Year", singular or plural) and a
// step, computed from `now` (local time): "Steps: a, b, c, d, ...", the warning for a step below
// 1, or empty for "All Readings" and anything else.
QString RangeIllustration(const QString& summaryBreak, qint64 step, const QDateTime& now);
// True for the breaks that take a step (the time units and "Steps").
bool BreakTakesStep(const QString& summaryBreak);

// One row of the values list.
struct ValueRow {
    QString key;   // the row tag
    QString title; // shown in the "Column" column
    qint64 typeCode = 0;
    bool ticked = false;
    qint64 mask = 1;
};
// The rows offered for a meter's keys (in key order): only the keys its latest reading can give
// (`readingHasKey`; none given: every key), ticked with the report's mask where the key is one of
// the report's columns. The report's columns are read, never changed: a column the meter cannot
// give simply has no row.
QList<ValueRow> ValuesList(const QStringList& keys, const QList<qint64>& types, const QStringList& titles,
                           const QStringList& columnNames, const QList<qint64>& columnMasks,
                           const std::function<bool(const QString& key)>& readingHasKey);

// A report's value columns and their summary-type masks, parallel lists.
struct Columns {
    QStringList names;
    QList<qint64> masks;
};
// The report's columns after a change made in the values list: the ticked rows' keys and masks in
// list order, then every stored column that has no row in the list (a key the meter cannot give),
// in its stored order and with its stored mask. Whatever the user ticks, such a column is kept.
Columns ColumnsFromList(const QList<ValueRow>& rows, const QStringList& columnNames,
                        const QList<qint64>& columnMasks);
// The report's columns after one row's box changes: a ticked key not yet a column is appended with
// the row's mask; an unticked one leaves with its mask; anything else changes nothing. Keys compare
// without letter case.
Columns ColumnsAfterTick(const Columns& columns, const QString& key, bool ticked, qint64 mask);

} // namespace ReportPageRules

} // namespace lumo::ui::eventmanager
