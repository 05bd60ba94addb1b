// Each kind of file the program writes, written to a disk that is full: the failure is told with
// the system's reason (a full disk, not "Unknown error") and nothing is taken for written.
#include "../../events/export/ExportTestSupport.h"

#include "core/util/FileErrors.h"
#include "core/util/WholeFileWriter.h"
#include "events/export/CSVMeterDataExporter.h"
#include "maintenance/DatabaseBackup.h"
#include "maintenance/FileCopier.h"
#include "storage/LumoDatabase.h"
#include "support/MainThreadPlans.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace lumo;

namespace {

// A database file of some readings, on the ordinary disk, for the writes that copy one.
QString ReadingsDatabase()
{
    const QString file = QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db");
    auto* db = storage::LumoDatabase::GetInstance(true);
    {
        const lumo::test::TestsOwnStatements own;
        EXPECT_TRUE(db->Initialize(file));
    }
    db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', 17, 12)"));
    for (int i = 0; i < 200; ++i) {
        readings::MeterData reading;
        reading.MeterNumber = 17;
        reading.MeterModel = readings::MeterData::ModelV4;
        reading.SetMeterId(db->LastRowID());
        reading.MeterDate = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC).addSecs(60 * i);
        reading.ComputerDate = reading.MeterDate;
        reading.Firmware = QString(200, QLatin1Char('x'));
        db->SavePersistentObject(&reading);
    }
    db->Close();
    return file;
}

struct Write {
    const char* kind;
    // Writes into `folder`; answers the failure told, empty when it reported success.
    std::function<QString(const QString& folder)> run;
    // The system's words of the failure (a database engine says it in its own).
    QString told;
};

// Twenty readings of one meter exported to a CSV file at `path`: the failure told, or none.
QString ExportTwentyReadings(const QString& path)
{
    auto meters = std::make_shared<test::ExportMeters>();
    meters->Add(1, QStringLiteral("Barn"), 17, QStringLiteral("UTC"));
    readings::InstallMeterLookup(meters);
    const std::vector<std::shared_ptr<readings::MeterData>> list = test::ReadingsOfSeventeen(20);
    events::CSVMeterDataExporter exporter;
    const QStringList keys = readings::MeterData::AllKeysTravex();
    exporter.Setup(QStringLiteral("out"), list, keys, keys);
    QSignalSpy failed(&exporter, &events::MeterDataExporter::Failed);
    QSignalSpy complete(&exporter, &events::MeterDataExporter::Complete);
    exporter.RunToFile(path);
    EXPECT_TRUE(test::WaitUntil([&] { return failed.size() + complete.size() > 0; }));
    readings::InstallMeterLookup(nullptr);
    return failed.isEmpty() ? QString() : failed.at(0).at(0).toString();
}

}  // namespace

TEST(FullDiskWrites, EachKindOfWriteTellsTheFullDisk)
{
    const QString full = core::FileErrors::SystemReason(ENOSPC);
    ASSERT_EQ(full, QStringLiteral("No space left on device"));
    const auto backup = [](const QString& folder, int pagesPerStep) {
        QString failure;
        const bool copied = maintenance::DatabaseBackup::CopyDatabaseSafely(
            ReadingsDatabase(), folder + QStringLiteral("/backup.db"), &failure, {}, pagesPerStep);
        return copied ? QString() : failure;
    };
    const Write writes[] = {
        {"export file",
         [](const QString& folder) {
             const QString told = ExportTwentyReadings(folder + QStringLiteral("/out.csv"));
             EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/out.csv")));
             return told;
         },
         full},
        {"whole file (reports, saved attachments, the hex log)",
         [](const QString& folder) {
             QString failure;
             const bool written =
                 core::WriteWholeFileNow(folder + QStringLiteral("/report.csv"), QByteArray(4096, 'r'),
                                         core::FileAccess::AsTheUserHasIt, &failure);
             EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/report.csv")));
             return written ? QString() : failure;
         },
         full},
        {"backup of the database, copied as a file",
         [&](const QString& folder) { return backup(folder, maintenance::DatabaseBackup::kPagesPerStep); }, full},
        {"backup of the database, copied page by page",
         [&](const QString& folder) { return backup(folder, -1); }, full},
        {"copy of a file",
         [](const QString& folder) {
             const QString source = QDir::homePath() + QStringLiteral("/source.bin");
             QFile in(source);
             EXPECT_TRUE(in.open(QIODevice::WriteOnly));
             in.write(QByteArray(512 * 1024, 's'));
             in.close();
             maintenance::FileCopier copier(64 * 1024);
             bool complete = false;
             copier.CopyComplete = [&](maintenance::FileCopier&) { complete = true; };
             copier.BeginCopy(source, folder + QStringLiteral("/copy.bin"));
             return complete ? QString() : copier.Error();
         },
         full},
        {"a file that gives no reason of its own",
         [](const QString& folder) {
             const QFile neverOpened(folder + QStringLiteral("/untouched.csv"));
             return core::FileErrors::Reason(neverOpened, 0, folder);
         },
         full},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.kind);
        const QString folder = QDir::homePath() + QStringLiteral("/small");
        test::SmallDisk disk(folder, 1);
        if (!disk.Mounted())
            GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
        ASSERT_GT(disk.Fill(), 0);
        const QString told = write.run(folder);
        EXPECT_TRUE(told.contains(write.told)) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Unknown error"))) << told.toStdString();
    }
}

// A write that goes well up to its last step, putting the file in place, which fails (its name is
// longer than the file system takes: the file being written has no name of its own until then,
// so only the last step meets the name, whoever runs the program): the failure is told with the
// system's reason and no file is left.
TEST(FullDiskWrites, AFailedCommitIsToldAndLeavesNoFile)
{
    const QString reason = core::FileErrors::SystemReason(ENAMETOOLONG);
    const std::pair<const char*, std::function<QString(const QString& path)>> writes[] = {
        {"whole file",
         [](const QString& path) {
             QString failure;
             return core::WriteWholeFileNow(path, QByteArray(4096, 'r'), core::FileAccess::AsTheUserHasIt,
                                            &failure)
                        ? QString()
                        : failure;
         }},
        {"export file",
         [](const QString& path) {
             return ExportTwentyReadings(path);
         }},
    };
    for (const auto& [kind, write] : writes) {
        SCOPED_TRACE(kind);
        QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/') + QString(300, QLatin1Char('r')) + QStringLiteral(".csv");
        const QString told = write(path);
        EXPECT_FALSE(told.isEmpty()) << "told as success";
        EXPECT_TRUE(told.contains(reason)) << told.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}
