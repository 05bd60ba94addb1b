// The file of a report run's sorted readings: the user's alone, its folder recorded while it may
// be there, gone with the sort, and what a run ended by its process's end left removed at the next
// start (only names of its own form). The order itself shows in the report files' test.
#include "../export/ExportTestSupport.h"

#include "events/reports/SortedRuns.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/RecordedPaths.h"

#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumo::events {
namespace {

using readings::MeterData;

// Both tests expect this list to be empty at their end, so neither leaves an entry for the other
// to trip over.
const storage::RecordedPaths& Folders()
{
    return storage::RecordedPaths::ReportSortFolders();
}

TEST(SortedRuns, ItsFileIsTheUsersAloneRecordedWhileThereAndGoneWithTheSort)
{
    test::TestApplication application;
    auto meters = std::make_shared<test::ExportMeters>();
    meters->Add(3, QStringLiteral("Barn"), 4242, QStringLiteral("Europe/Berlin"));
    readings::InstallMeterLookup(meters);
    // The call hands back the previous run length, which is put back below because the setting is
    // static and outlives this sort. Ten readings at four to a run cannot fit in one run, so the
    // sort needs its file.
    const std::size_t before = SortedRuns::SetRunReadings(4);
    QString path;
    std::vector<double> sorted;
    {
        // The inner block ends the sort's life before the last checks, so the path and the sorted
        // values are kept outside it.
        SortedRuns runs(QStringLiteral("Firmware"));
        SortedRuns::Readings batch;
        for (int i = 0; i < 10; ++i) {
            auto reading = std::make_shared<MeterData>();
            reading->MeterNumber = 4242;
            reading->MeterModel = MeterData::ModelV4;
            reading->SetMeterId(3);
            reading->ComputerDate = reading->MeterDate =
                QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::OffsetFromUTC, 3600).addSecs(i * 60);
            // Gives remainders 1, 0, 2, 1, 0, 2 and so on for i = 0, 1, 2, 3, 4, 5: arrival order
            // is not firmware order, and each value repeats, so the result also shows how ties are
            // ordered.
            reading->Firmware = QStringLiteral("V4.0%1").arg((10 - i) % 3);
            reading->KilowattHour = i;
            batch.push_back(reading);
        }
        runs.Add(batch);
        runs.Finish();
        path = runs.FilePath();
        ASSERT_FALSE(path.isEmpty()) << "ten readings in runs of four";
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("vantrel-lumo-sort-")));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(Folders().All(), QStringList{QFileInfo(path).absolutePath()});
        // An empty batch ends the loop. Full batches of three would be 1 4 7, 0 3 6, 9 2 5 and 8,
        // the third crossing from V4.01 into V4.02.
        for (auto next = runs.Next(3); !next.empty(); next = runs.Next(3))
            for (const auto& reading : next)
                sorted.push_back(reading->KilowattHour);
    }
    SortedRuns::SetRunReadings(before);
    readings::InstallMeterLookup(nullptr);
    // V4.00 (1, 4, 7), V4.01 (0, 3, 6, 9), V4.02 (2, 5, 8): each value's readings as they came.
    EXPECT_EQ(sorted, (std::vector<double>{1, 4, 7, 0, 3, 6, 9, 2, 5, 8}));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(Folders().All().isEmpty());
}

TEST(SortedRuns, TheNextStartRemovesOnlyLeftoversOfItsOwnForm)
{
    test::TestApplication application;
    const QString folder = QDir::tempPath();
    // The file is closed when the lambda returns, so it exists, empty, before the clean-up runs.
    const auto make = [&](const QString& name) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    };
    const QString left = make(QStringLiteral("vantrel-lumo-sort-a1B2c3"));
    // Begins with the whole name of the leftover, so a match on the start of the name alone would
    // wrongly take it.
    const QString longer = make(QStringLiteral("vantrel-lumo-sort-a1B2c3.csv"));
    const QString other = make(QStringLiteral("notes.txt"));
    // Stands in for the entry an interrupted run leaves behind.
    Folders().Add(folder);
    EXPECT_EQ(SortedRuns::RemoveLeftovers(), QStringList{left});
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(longer));
    EXPECT_TRUE(QFileInfo::exists(other));
    // The folder is forgotten even though two files remain in it.
    EXPECT_TRUE(Folders().All().isEmpty());
}

}  // namespace
}  // namespace lumo::events
