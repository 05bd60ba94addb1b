#pragma once

#include "storage/StatementRow.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumo::storage {
class LumoDatabase;
}
namespace lumo::readings {
class MeterData;
}

namespace lumo::events {

// The stored readings of one meter as the rules of one notification's triggers see them. A
// window is either the newest N readings (by the instant of their date, newest first) or every reading
// from a start instant on. Each window is read from the database once, for every column the
// rules ask about together, and then answered from memory: a hundred rules over the last day of
// one-minute readings cost one aggregate pass, not a hundred. When the rules look at windows of
// their own, Prefetch reads the widest of them once, newest first, and every window inside it
// is then a prefix of those rows: its count, extremes and ends come from memory.
//
// One object serves one evaluation on one thread; it holds no lock between its statements.
class ReadingWindows final {
public:
    struct Window {
        qint64 numberOfReads = 0;
        std::optional<QDateTime> start;  // set: an hours window
        // What tells windows apart: (true, the start's second since the epoch, as the stored
        // instants go) for an hours window, (false, N) for the newest N readings.
        using Key = std::pair<bool, qint64>;
        Key CacheKey() const;
    };
    // COUNT(*), and MIN and MAX of each column (null when the window holds no non-null value).
    struct Aggregates {
        bool ok = false;
        qint64 count = 0;
        QHash<QString, std::pair<QVariant, QVariant>> minMax;
    };
    // The newest and oldest row of the window, by column, and how many rows it holds (for a
    // readings window at most N).
    struct Ends {
        bool ok = false;
        qint64 count = 0;
        QHash<QString, QVariant> newest, oldest;
    };

    // `columns`: the "MeterData" columns (checked names) that the rules may ask about.
    ReadingWindows(storage::LumoDatabase& database, qint64 meterRowId, QSet<QString> columns);
    ~ReadingWindows();

    qint64 MeterRowId() const { return mMeterRowId; }
    const Aggregates& AggregatesOf(const Window& window);
    const Ends& EndsOf(const Window& window);
    // Every reading of the window, newest first; none when the query failed.
    const std::optional<std::vector<std::shared_ptr<readings::MeterData>>>& RowsOf(const Window& window);
    // Adds columns to read (before the window is first asked).
    void AddColumn(const QString& column) { mColumns.insert(column); }
    // Reads, in one statement, every row that any of `windows` holds, for the columns known now.
    // A later window inside them (a start at or after the earliest start, or at most as many
    // readings as the largest readings window) is answered from these rows; any other window,
    // or one asked after a column was added, is read from the database as before.
    void Prefetch(const std::vector<Window>& windows);
    // How many windows were answered from the prefetched rows (for tests and benchmarks).
    qint64 PrefetchedAnswers() const { return mPrefetchedAnswers; }

private:
    QString WindowClause(const Window& window, QVariantList& values) const;
    // The number of prefetched rows that form the window; none when the rows do not cover it.
    std::optional<qint64> PrefetchedLength(const Window& window) const;

    // One prefetched cell: a number as it is, a text or blob by its place among `others`.
    struct Cell {
        storage::StatementRow::CellType type = storage::StatementRow::CellType::Null;
        qint64 integer = 0;  // the integer, or the place of a text or blob
        double real = 0;     // the number (an integer's too)
    };
    // One column of the prefetched rows: each row's value and the row of the smallest and largest
    // value among the rows up to it (SQL MIN and MAX: nulls left out, numbers before texts);
    // -1 while only nulls were met.
    struct Column {
        std::vector<Cell> cells;
        std::vector<QVariant> others;
        std::vector<int> minimumRow, maximumRow;
        // The value of a row as a query gives it (null for -1).
        QVariant Value(qint64 row) const;
        // SQLite's order of the values of two rows for MIN and MAX.
        bool Less(std::size_t a, std::size_t b) const;
        // The same with the cell of row `at` at hand, numbers compared here: the prefetch asks
        // this twice for every cell it reads.
        bool Less(const Cell& first, std::size_t b, std::size_t at) const
        {
            const Cell& second = cells[b];
            if (IsNumber(first.type) && IsNumber(second.type))
                return first.real < second.real;
            return Less(at, b);
        }
        bool Less(std::size_t a, const Cell& second, std::size_t at) const
        {
            const Cell& first = cells[a];
            if (IsNumber(first.type) && IsNumber(second.type))
                return first.real < second.real;
            return Less(a, at);
        }
        static bool IsNumber(storage::StatementRow::CellType type)
        {
            return type == storage::StatementRow::CellType::Integer || type == storage::StatementRow::CellType::Real;
        }
    };
    // The prefetched rows, newest first: the instant of each and its cells by column.
    struct Prefetched {
        std::optional<QDateTime> earliestStart;  // every row from this instant on is held
        qint64 reads = 0;                     // at least the newest this many rows are held
        bool whole = false;                   // every row of the meter is held
        std::vector<qint64> instants;
        QHash<QString, Column> columns;
    };
    std::optional<Prefetched> mPrefetched;
    qint64 mPrefetchedAnswers = 0;

    storage::LumoDatabase& mDatabase;
    qint64 mMeterRowId;
    QSet<QString> mColumns;
    // By window (an answer handed out stays where it is while the object lives).
    std::map<Window::Key, Aggregates> mAggregates;
    std::map<Window::Key, Ends> mEnds;
    std::map<Window::Key, std::optional<std::vector<std::shared_ptr<readings::MeterData>>>> mRows;
};

}  // namespace lumo::events
