#pragma once

#include "storage/RecordedPaths.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryFile;

namespace lumo::readings {
class MeterData;
}

namespace lumo::events {

// The readings of a report run in the order of their summary key's values as the summary compares
// them (ReportSummary::SortBySummaryKey: equal values in the order they came), in memory that does
// not grow with the readings: they come in a batch at a time and are sorted in runs of a bounded
// number; a run full before the last is written to a temporary file of the run's own, and the
// runs are merged from it a part of each at a time, the parts together a run's room (equal values
// taken from the earlier run first). Readings that fit one run never go to a file.
//
// The file ("vantrel-lumo-sort-" and six random letters or digits, the user's alone) lies in the
// system's temporary folder, which is recorded (RecordedPaths::ReportSortFolders) before the file
// is made and until it is gone; the object's end removes it, and the next start what a run ended
// by the end of its process left (RemoveLeftovers). A failure to write or read it throws
// core::RuntimeException in the system's words. One thread.
class SortedRuns final {
public:
    using Readings = std::vector<std::shared_ptr<readings::MeterData>>;

    explicit SortedRuns(QString summaryKey);
    ~SortedRuns();
    SortedRuns(const SortedRuns&) = delete;
    SortedRuns& operator=(const SortedRuns&) = delete;

    // The next readings as they came (before Finish).
    void Add(const Readings& batch);
    // Once the last readings were added.
    void Finish();
    // Up to `most` readings in their order (after Finish); empty at the end.
    Readings Next(std::size_t most);

    // The readings a run holds at most; tests make it small. Answers the bound before.
    static std::size_t SetRunReadings(std::size_t readings);
    // The file of the runs while there is one (empty before the first run is written).
    QString FilePath() const;
    // The next start, before any report runs: removes the files of this form that runs ended by
    // the end of their process left in the recorded folders, and forgets the folders. Answers the
    // files removed.
    static QStringList RemoveLeftovers();

private:
    struct Entry {
        QVariant key;
        std::shared_ptr<readings::MeterData> reading;
    };
    struct Run {
        qint64 offset = 0; // where its next readings are in the file
        qint64 left = 0;   // its readings still in the file
        QStringList columns; // those of its last reading read
        std::deque<Entry> taken;
    };

    void SortRun();
    void WriteRun();
    void Load(Run& run);
    [[noreturn]] void Fail(int error) const;
    // True when `a` goes after `b` (for the merge's heap of runs).
    bool After(std::size_t a, std::size_t b) const;

    QString mSummaryKey;
    std::vector<Entry> mRun;
    std::size_t mNextInRun = 0; // a single run is handed out from memory
    // The folder is recorded for as long as the file may be there: it goes after the file.
    std::optional<storage::RecordedPaths::Held> mRecordedFolder;
    std::unique_ptr<QTemporaryFile> mFile;
    std::vector<Run> mRuns;
    std::vector<std::size_t> mHeap; // the runs with readings left, the next one first
    qint64 mMergeReadings = 0;      // what the merge reads of a run at a time
    bool mFinished = false;
};

}  // namespace lumo::events
