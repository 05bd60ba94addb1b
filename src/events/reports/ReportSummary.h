#pragma once

#include <QStringList>

#include <memory>
#include <vector>

namespace lumo::readings {
class MeterData;
}

namespace lumo::events {

class MeterReport;

// The summary of one report run, made a reading at a time: the readings come in the order of
// their summary key's value (as SortBySummaryKey puts them), each joins the row of its slot or
// makes a new one, and a row goes out, finished, as soon as no later reading can fall into its
// slot. A run over any number of readings therefore holds the rows still open (and, with a line
// limit, the last rows) rather than every reading: a slot that the order of the summary key makes
// ascending (a value, a band of values, minutes and hours) is done once the next slot begins, a
// day, week, month or year once the readings are a few days past it (a reading's own clock may
// stand up to a day either side of its instant), and the cycles (hour of day to month of year) and
// the single slot of all readings at the end.
//
// The rows are the readings that began their slots, carrying the summary's values (MeterReport's
// Summarize tells which); `report` gets ColumnSummaryTypeName filled when the first row is made.
// The keys of the report's values are found once, and the meter of the readings (with its pins'
// scaling) when their meter number changes, not at every reading.
// One thread uses a summary; the report is not touched by another thread meanwhile.
class ReportSummary final {
public:
    using Readings = std::vector<std::shared_ptr<readings::MeterData>>;

    // For a report that summarises. Throws core::OutOfBoundsException for a summary function that
    // is not offered for its column.
    explicit ReportSummary(MeterReport& report);
    ~ReportSummary();
    ReportSummary(const ReportSummary&) = delete;
    ReportSummary& operator=(const ReportSummary&) = delete;

    // Per column of the report, the names of its summary functions joined by a tab ("" for the
    // summary key's own column): what the report's ColumnSummaryTypeName takes.
    QStringList TypeNames() const;
    // The next reading in the summary key's order. The rows that are done are appended to `done`,
    // in the order in which they were made. Throws as Summarize does (a break that needs a date).
    void Add(const std::shared_ptr<readings::MeterData>& reading, Readings& done);
    // After the last reading: the rows still open are appended to `done`; with a line limit, the
    // last rows only.
    void Finish(Readings& done);

    // Sorts readings by their value of the summary key; equal values keep their order.
    static void SortBySummaryKey(const QString& summaryKey, Readings& readings);
    // The comparison of summary key values that the sort and the summary's slots use: numbers by
    // value, dates by instant, anything else by its text without regard to letter case.
    static int CompareValues(const QVariant& a, const QVariant& b);

private:
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace lumo::events
