/*
 * Sorts readings by their summary key with an external merge sort. Add gathers entries in mRun,
 * and WriteRun sorts a full run and appends it to the temporary file. Finish either sorts the
 * single run in memory or loads the first part of each run and builds a heap of run indexes. Next
 * takes the front entry of the first run in that heap and calls Load when that part is used up.
 * The calls must come as Add, one Finish, then Next until it answers empty.
 */
#include "events/reports/SortedRuns.h"

#include "core/util/FileErrors.h"
#include "core/util/RuntimeException.h"
#include "events/reports/ReportSummary.h"
#include "readings/MeterData.h"
#include "storage/RecordSet.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace lumo::events {

using readings::MeterData;

namespace {

// About a kilobyte a reading: a run holds some ten megabytes at most.
std::atomic<std::size_t> gRunReadings{10'000};
// The readings of each run the merge holds at once share a run's room (at least a few each).
constexpr qint64 kFewestMergeReadings = 8;
// RemoveLeftovers finds files by this same prefix, so a changed prefix would leave files of the
// former name behind.
const QString kFilePrefix = QStringLiteral("vantrel-lumo-sort-");

const storage::RecordedPaths& RecordedFolders()
{
    return storage::RecordedPaths::ReportSortFolders();
}

}  // namespace

SortedRuns::SortedRuns(QString summaryKey) : mSummaryKey(std::move(summaryKey)) {}

// Defined here because the header only declares QTemporaryFile, and the unique_ptr needs the whole
// type to delete it.
SortedRuns::~SortedRuns() = default;

// Zero is raised to one, since with a bound of zero Add would write an empty run before its first
// reading.
std::size_t SortedRuns::SetRunReadings(std::size_t readings)
{
    return gRunReadings.exchange(std::max<std::size_t>(1, readings));
}

QString SortedRuns::FilePath() const
{
    return mFile ? mFile->fileName() : QString();
}

void SortedRuns::Add(const Readings& batch)
{
    for (const auto& reading : batch) {
        // Checked before the push, so an exactly full run stays in memory: with a bound of 3,
        // three readings make no file and the fourth writes the first run.
        if (mRun.size() >= gRunReadings.load())
            WriteRun();
        mRun.push_back({reading->Value(mSummaryKey), reading});
    }
}

void SortedRuns::SortRun()
{
    // Stability keeps equal keys in arrival order within a run; After does the same between runs.
    std::stable_sort(mRun.begin(), mRun.end(), [](const Entry& a, const Entry& b) {
        return ReportSummary::CompareValues(a.key, b.key) < 0;
    });
}

// Each reading as its row's columns (those of a new row, with its Id), its column names when they
// are not those of the reading before.
void SortedRuns::WriteRun()
{
    SortRun();
    if (!mFile) {
        const QString folder = QDir::tempPath();
        mRecordedFolder.emplace(RecordedFolders(), folder);
        mFile = std::make_unique<QTemporaryFile>(QDir(folder).filePath(kFilePrefix + QStringLiteral("XXXXXX")));
        // Cleared so that Fail is not given an error left by an earlier call.
        errno = 0;
        if (!mFile->open())
            Fail(errno);
    }
    Run run;
    // Runs lie one after another, as nothing seeks in the file until Finish has written the last
    // one.
    run.offset = mFile->pos();
    run.left = qint64(mRun.size());
    QDataStream out(mFile.get());
    // Empty for each run, so its first row always writes its names and Load can start there
    // without the run before.
    QStringList columns;
    for (const Entry& entry : mRun) {
        const readings::MeterDataRecord record = entry.reading->Operator_Convert();
        QStringList names{QStringLiteral("Id")};
        QVariantList values{entry.reading->PersistentObjectInterface_Id()};
        for (const auto& [column, value] : record) {
            names << column;
            values << value;
        }
        const bool same = names == columns;
        out << same;
        if (!same)
            out << names;
        out << values;
        columns = std::move(names);
    }
    errno = 0;
    if (out.status() != QDataStream::Ok || !mFile->flush())
        Fail(errno);
    mRuns.push_back(std::move(run));
    mRun.clear();
}

void SortedRuns::Finish()
{
    if (mFinished)
        return;
    mFinished = true;
    if (!mFile) {
        SortRun(); // one run: handed out from memory
        return;
    }
    if (!mRun.empty())
        WriteRun();
    mRun = {};
    // With a bound of 10,000, 4 runs get 2,500 readings each; 2,000 runs would get 5, which is
    // raised to 8.
    mMergeReadings = std::max(kFewestMergeReadings, qint64(gRunReadings.load()) / qint64(mRuns.size()));
    for (std::size_t i = 0; i < mRuns.size(); ++i) {
        Load(mRuns[i]);
        if (!mRuns[i].taken.empty())
            mHeap.push_back(i);
    }
    std::make_heap(mHeap.begin(), mHeap.end(), [this](std::size_t a, std::size_t b) { return After(a, b); });
}

// The standard heap keeps its greatest element in front, so ordering by "goes after" puts the
// smallest key there. On equal keys in runs 0 and 2, run 0 comes first, as it holds the earlier
// readings.
bool SortedRuns::After(std::size_t a, std::size_t b) const
{
    const int order = ReportSummary::CompareValues(mRuns[a].taken.front().key, mRuns[b].taken.front().key);
    return order > 0 || (order == 0 && a > b);
}

void SortedRuns::Load(Run& run)
{
    // A run of 20 with parts of 8 loads 8, 8 and 4; the next call adds nothing, and the empty
    // `taken` tells Next that the run is used up.
    const qint64 count = std::min(run.left, mMergeReadings);
    if (count == 0)
        return;
    errno = 0;
    // All runs share one file position, which the load of another run has moved.
    if (!mFile->seek(run.offset))
        Fail(errno);
    QDataStream in(mFile.get());
    // Kept in the run between loads, because the first row of a part may be marked as having the
    // columns of the last row of the part before.
    QStringList& columns = run.columns;
    std::vector<std::vector<QVariant>> rows;
    QStringList errors;
    const auto read = [&] {
        storage::RecordSet recordSet(columns, std::move(rows));
        rows = {};
        for (auto& reading : MeterData::ReadingsFromRecordSet(recordSet, &errors))
            run.taken.push_back({reading->Value(mSummaryKey), std::move(reading)});
    };
    for (qint64 i = 0; i < count; ++i) {
        bool same = false;
        in >> same;
        // Rows gathered so far belong to the old columns and must be converted before the new
        // names overwrite them.
        if (!same) {
            if (!rows.empty())
                read();
            in >> columns;
        }
        QVariantList values;
        in >> values;
        rows.emplace_back(values.begin(), values.end());
    }
    if (!rows.empty())
        read();
    errno = 0;
    // Data that ends early or cannot be decoded sets no file error, so EIO stands in as the
    // reason.
    if (in.status() != QDataStream::Ok)
        Fail(mFile->error() == QFileDevice::NoError ? EIO : errno);
    if (!errors.isEmpty())
        throw core::RuntimeException(QStringLiteral("The readings could not be sorted: ") + errors.first());
    run.offset = mFile->pos();
    run.left -= count;
}

SortedRuns::Readings SortedRuns::Next(std::size_t most)
{
    Readings readings;
    if (!mFile) {
        while (mNextInRun < mRun.size() && readings.size() < most)
            readings.push_back(std::move(mRun[mNextInRun++].reading));
        // mNextInRun keeps its value, so later calls find nothing below it and answer empty.
        if (mNextInRun == mRun.size())
            mRun = {};
        return readings;
    }
    const auto after = [this](std::size_t a, std::size_t b) { return After(a, b); };
    while (!mHeap.empty() && readings.size() < most) {
        // The run's index leaves the heap before its front entry changes, and goes back only after
        // any refill, because After reads `taken.front()`.
        std::pop_heap(mHeap.begin(), mHeap.end(), after);
        Run& run = mRuns[mHeap.back()];
        readings.push_back(std::move(run.taken.front().reading));
        run.taken.pop_front();
        if (run.taken.empty())
            Load(run);
        if (run.taken.empty())
            mHeap.pop_back();
        else
            std::push_heap(mHeap.begin(), mHeap.end(), after);
    }
    return readings;
}

void SortedRuns::Fail(int error) const
{
    const QString folder = mFile ? QFileInfo(mFile->fileName()).absolutePath() : QDir::tempPath();
    const QString reason = mFile ? core::FileErrors::Reason(*mFile, error, folder) : core::FileErrors::SystemReason(error);
    throw core::RuntimeException(QStringLiteral("The readings could not be sorted: ") + reason);
}

QStringList SortedRuns::RemoveLeftovers()
{
    // The wildcard below finds any name with the prefix; this also demands exactly six letters or
    // digits after it, so a name ending in "notes.txt" is passed over.
    static const QRegularExpression ours(QStringLiteral("^") + QRegularExpression::escape(kFilePrefix) +
                                         QStringLiteral("[A-Za-z0-9]{6}$"));
    QStringList removed;
    for (const QString& folder : RecordedFolders().All()) {
        bool left = false;
        const QStringList names = QDir(folder).entryList({kFilePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
        for (const QString& name : names) {
            if (!ours.match(name).hasMatch())
                continue;
            const QString path = QDir(folder).filePath(name);
            const QByteArray encoded = QFile::encodeName(path);
            struct stat info {};
            // Only a file of this user's own (never a link put in its place).
            if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
                continue;
            if (::unlink(encoded.constData()) == 0)
                removed << path;
            else if (errno != ENOENT)
                left = true; // tried again at the next start
        }
        // A file already gone, or skipped as not ours, does not keep the folder recorded; only a
        // failed removal does.
        if (!left)
            RecordedFolders().Forget(folder);
    }
    return removed;
}

}  // namespace lumo::events
