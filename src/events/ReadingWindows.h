#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace lumo::storage {
class LumoDatabase;
}
namespace lumo::readings {
class MeterData;
}

namespace lumo::events {

// The stored readings of one meter as the rules of one notification's triggers see them. A
// window is either the newest N readings (by their stored date, newest first) or every reading
// from a start instant on. Each window is read from the database once, for every column the
// rules ask about together, and then answered from memory: a hundred rules over the last day of
// one-minute readings cost one aggregate pass, not a hundred.
//
// One object serves one evaluation on one thread; it holds no lock between its statements.
class ReadingWindows final {
public:
    struct Window {
        qint64 numberOfReads = 0;
        std::optional<QDateTime> start;  // set: an hours window
        QString CacheKey() const;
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

private:
    QString WindowClause(const Window& window, QVariantList& values) const;

    storage::LumoDatabase& mDatabase;
    qint64 mMeterRowId;
    QSet<QString> mColumns;
    QHash<QString, Aggregates> mAggregates;
    QHash<QString, Ends> mEnds;
    QHash<QString, std::optional<std::vector<std::shared_ptr<readings::MeterData>>>> mRows;
};

}  // namespace lumo::events
