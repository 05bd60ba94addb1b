// The bytes of report files, compared with files written by an earlier build of the report worker:
// every range, both output formats, every summary break and every summary function of numbers,
// dates and texts, a line limit, summary keys other than the computer date, and a zTower device
// with a scaled pin. The readings of a New York meter cross the autumn's daylight-saving change,
// some computer dates share one instant and some carry another offset, so the order of the
// summary and of its sums shows in the bytes. A change that moves one byte of a file shows here.
//
// LUMO_WRITE_REPORT_FILES=<folder> writes the files there instead of comparing (to renew them
// after an intended change of format).
#include "../export/ExportTestSupport.h"

#include "../../readings/ReadingFixtures.h"
#include "core/util/Clock.h"
#include "events/HistoryManager.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "events/reports/SortedRuns.h"
#include "preferences/FolderItem.h"
#include "readings/PinSubstitutions.h"
#include "storage/LumoDatabase.h"
#include "storage/RecordedPaths.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using lumo::events::HistoryManager;
using lumo::events::MeterReport;
using lumo::events::MeterReportWorker;
using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;

namespace {

constexpr qint64 kBarn = 5151;
constexpr qint64 kTower = 6161;

QString ExpectedFolder()
{
    return QStringLiteral(LUMO_SOURCE_DIR "/tests/events/reports/files");
}

QDateTime NewYork(const QDateTime& instant)
{
    return instant.toOffsetFromUtc(QTimeZone("America/New_York").offsetFromUtc(instant));
}

// One report definition of the table.
struct Case {
    const char* file;
    qint64 meter = kBarn;
    int range = 0;  // 0 the newest 50, 1 since 2 November, 2 from 1 to 5 November
    int format = 0;
    const char* key = "None";
    const char* breakName = "";
    double from = 1;
    double step = 0;
    qint64 maxLines = 0;
};

const Case kCases[] = {
    {"plain-newest"},
    {"spreadsheet-newest", kBarn, 0, 1},
    {"plain-since", kBarn, 1},
    {"plain-between", kBarn, 2},
    {"all-readings", kBarn, 0, 0, "Computer Date", "All Readings"},
    {"value", kBarn, 0, 0, "Computer Date", "Value"},
    {"steps-of-dates", kBarn, 0, 0, "Computer Date", "Steps", 0, 10},
    {"minutes", kBarn, 0, 0, "Computer Date", "Minutes", 15},
    {"hour", kBarn, 0, 0, "Computer Date", "Hour"},
    {"hours", kBarn, 0, 0, "Computer Date", "Hours", 7},
    {"day", kBarn, 0, 0, "Computer Date", "Day"},
    {"days", kBarn, 0, 0, "Computer Date", "Days", 2},
    {"days-last-three", kBarn, 0, 0, "Computer Date", "Days", 1, 0, 3},
    {"week", kBarn, 0, 0, "Computer Date", "Week"},
    {"months", kBarn, 0, 0, "Computer Date", "Months"},
    {"year", kBarn, 0, 0, "Computer Date", "Year"},
    {"hour-of-day", kBarn, 0, 0, "Computer Date", "Hour of Day"},
    {"day-of-month", kBarn, 0, 0, "Computer Date", "Day of Month"},
    {"day-of-week", kBarn, 0, 0, "Computer Date", "Day of Week"},
    {"week-of-year", kBarn, 0, 0, "Computer Date", "Week of Year"},
    {"month-of-year", kBarn, 0, 0, "Computer Date", "Month of Year"},
    {"unknown-break", kBarn, 0, 0, "Computer Date", "Fortnight"},
    {"day-since", kBarn, 1, 0, "Computer Date", "Day"},
    {"day-between", kBarn, 2, 0, "Computer Date", "Day"},
    {"spreadsheet-day", kBarn, 0, 1, "Computer Date", "Day"},
    {"meter-date-days", kBarn, 0, 0, "Meter Date", "Days", 2},
    {"energy-steps", kBarn, 0, 0, "Total Kilowatt Hour", "Steps", 1000, 1.5},
    {"tower", kTower},
    {"tower-day", kTower, 0, 0, "Computer Date", "Day"},
};

class ReportFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        lumo::ztower::InstallZTowerPinLookup();
        db = LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Barn', %1, 12)").arg(kBarn));
        barn = db->LastRowID();
        meters->Add(barn, QStringLiteral("Barn"), kBarn, QStringLiteral("America/New_York"))
            ->SetPersistentObjectInterface_Id(barn);
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Tower', %1, 14)").arg(kTower));
        const qint64 towerId = db->LastRowID();
        auto tower = lumo::ztower::LocalMeterZTower::Create(QStringLiteral("Tower"), kTower, MeterData::ModelZTower,
                                                            QStringLiteral("/dev/null"), 8, QString(), 60);
        auto pins = std::make_shared<lumo::ztower::NameAndScaleSubstitution>(*tower->GetSubstitutions());
        for (const auto& entry : pins->substitutions())
            if (entry->keyName == QStringLiteral("Analog Input 2")) {
                entry->translatedName = QStringLiteral("Tank pressure");
                entry->scaled = true, entry->multiplier = 2.5, entry->offset = -1.25;
                entry->units = QStringLiteral(" bar ");
            }
        tower->SetSubstitutions(pins);
        tower->SetMtrClkTimezone(QStringLiteral("Europe/Berlin"));
        tower->SetPersistentObjectInterface_Id(towerId);
        meters->List.emplace_back(towerId, tower);
        lumo::readings::InstallMeterLookup(meters);

        const QDateTime first(QDate(2024, 10, 31), QTime(0, 0), Qt::UTC);
        QDateTime previousComputerDate;
        for (int i = 0; i < 60; ++i) {
            MeterData reading;
            reading.MeterNumber = kBarn;
            reading.MeterModel = MeterData::ModelV4;
            reading.SetMeterId(barn);
            reading.MeterDate = NewYork(first.addSecs(qint64(i) * (3 * 3600 + 17 * 60)));
            reading.ComputerDate = reading.MeterDate.addSecs(5);
            if (i % 6 == 2)
                reading.ComputerDate = previousComputerDate;  // two readings of one instant
            else if (i % 7 == 4)
                reading.ComputerDate = reading.ComputerDate.toOffsetFromUtc(5 * 3600 + 1800);
            previousComputerDate = reading.ComputerDate;
            reading.DecimalPlaces = 2;
            reading.KilowattHour = 1000 + i * 0.1 + (i % 3) * 0.01;
            reading.Power4 = 1000 + (i % 4) * 7;
            reading.Firmware = QStringLiteral("V4.0%1").arg(i % 3);
            db->SavePersistentObject(&reading);
            ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        }
        for (int i = 0; i < 12; ++i) {
            MeterData reading = lumo::test::FilledZTowerReading();
            reading.MeterNumber = kTower;
            reading.SetMeterId(towerId);
            reading.MeterDate = reading.ComputerDate =
                QDateTime(QDate(2024, 11, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 5 * 3600).toOffsetFromUtc(3600);
            reading.Ain[1] = 0.75 * i - 2;
            reading.Din[2] = quint8(i % 2);
            db->SavePersistentObject(&reading);
            ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        }
        ASSERT_TRUE(history.Connect(QDir::homePath() + QStringLiteral("/Events.sqlite"), [this] { ready = true; }));
        ASSERT_TRUE(lumo::test::WaitUntil([this] { return ready; }));
    }
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        lumo::readings::InstallPinSubstitutionLookup({});
        history.WaitForSchemaThread();
        history.WaitForWrites();
        db->Close();
    }

    std::shared_ptr<MeterReport> Definition(const Case& c, const QString& folder) const
    {
        auto report = std::make_shared<MeterReport>();
        report->Name = QString::fromLatin1(c.file);
        report->MeterNumber = c.meter;
        report->RecordRange = c.range;
        report->MaximumRecordCount = 50;
        report->SinceDate = QDateTime(QDate(2024, 11, 2), QTime(0, 0), Qt::OffsetFromUTC, -4 * 3600);
        report->BetweenFromDate = QDateTime(QDate(2024, 11, 1), QTime(0, 0), Qt::UTC);
        report->BetweenToDate = QDateTime(QDate(2024, 11, 5), QTime(0, 0), Qt::UTC);
        report->Format = MeterReport::Formats(c.format);
        report->SummaryKey = QString::fromLatin1(c.key);
        report->SummaryBreak = QString::fromLatin1(c.breakName);
        report->SummaryRangeFrom = c.from;
        report->SummaryRangeStep = c.step;
        report->SummaryMaxLines = c.maxLines;
        // Number columns: Mean 1, Minimum 2, Maximum 4, Sum 8, Range 16; dates: Minimum 1,
        // Maximum 2, Range 4; texts: Value 1, Minimum 2, Maximum 4, Range 8.
        if (c.meter == kTower) {
            report->ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Analog Input 2"),
                                   QStringLiteral("Digital Input 3"), QStringLiteral("Analog Input 1")};
            report->ColumnSummaryTypes = {1, 1 | 2 | 4 | 16, 8, 1};
        } else {
            report->ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour"),
                                   QStringLiteral("Total Power (Watts)"), QStringLiteral("Meter Date"),
                                   QStringLiteral("Firmware")};
            report->ColumnSummaryTypes = {1, 1 | 2 | 4 | 8 | 16, 1 | 8, 1 | 2 | 4, 1 | 2 | 4 | 8};
        }
        report->SetAction(MeterReport::File);
        report->SetDestinationFolder(lumo::preferences::FolderItem(folder));
        return report;
    }

    lumo::test::TestApplication application;
    LumoDatabase* db = nullptr;
    std::shared_ptr<lumo::test::ExportMeters> meters = std::make_shared<lumo::test::ExportMeters>();
    lumo::core::ManualClock clock{QDateTime(QDate(2024, 11, 8), QTime(12, 0), Qt::UTC)};
    HistoryManager history{clock};
    bool ready = false;
    qint64 barn = 0;
};

}  // namespace

TEST_F(ReportFilesTest, EveryRangeFormatSummaryAndMeterKind)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const QString folder = QDir::homePath() + QStringLiteral("/Reports/") + QString::fromLatin1(c.file);
        const auto report = Definition(c, folder);
        ASSERT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(), MeterReportWorker::Outcome::Finished);
        const QByteArray bytes = lumo::test::OnlyCsvFileUnder(folder);
        ASSERT_FALSE(bytes.isEmpty());
        lumo::test::CompareWithKeptFile(ExpectedFolder(), "LUMO_WRITE_REPORT_FILES",
                                        QString::fromLatin1(c.file) + QStringLiteral(".csv"), bytes);
    }
}

// A summary by a key whose values only the summary's own comparison orders (a text, compared
// without regard to letter case), over a few hundred readings with many equal values: a group of
// equal values shows the text of its first reading in the order of the range, and the first and
// last readings of each range (newest first, or oldest first between two dates) write theirs in
// small letters, the others in capitals.
TEST_F(ReportFilesTest, ASummaryByAKeyTheEngineCannotOrder)
{
    const QString firmwares[] = {QStringLiteral("V4.01"), QStringLiteral("V4.02"), QStringLiteral("V4.00b"),
                                 QStringLiteral("V4.03")};
    const QDateTime first(QDate(2024, 11, 3), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 300; ++i) {
        MeterData reading;
        reading.MeterNumber = kBarn;
        reading.MeterModel = MeterData::ModelV4;
        reading.SetMeterId(barn);
        reading.MeterDate = NewYork(first.addSecs(qint64(i) * 300));
        reading.ComputerDate = reading.MeterDate.addSecs(i % 4 == 1 ? -300 : 7); // some instants twice
        reading.DecimalPlaces = 2;
        reading.KilowattHour = 2000 + i * 0.25;
        reading.Power4 = 500 + (i % 9) * 11;
        const QString firmware = firmwares[(i + i / 13) % 4];
        reading.Firmware = i < 12 || i >= 288 ? firmware.toLower() : firmware;
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    const Case cases[] = {{"firmware-newest", kBarn, 0, 0, "Firmware", "Value"},
                          {"firmware-between", kBarn, 2, 0, "Firmware", "Value"}};
    // Sorted in memory at once, and in runs of 100 and of 16 readings merged from their file (the
    // merge reading each run a part at a time, or whole).
    const std::size_t bounds[] = {1'000'000, 100, 16};
    const std::size_t before = lumo::events::SortedRuns::SetRunReadings(bounds[0]);
    for (const std::size_t bound : bounds) {
        lumo::events::SortedRuns::SetRunReadings(bound);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + ", runs of " + std::to_string(bound));
            const QString folder =
                QDir::homePath() + QStringLiteral("/Reports/%1-%2").arg(QString::fromLatin1(c.file)).arg(bound);
            const auto report = Definition(c, folder);
            report->MaximumRecordCount = 1000;
            ASSERT_EQ(MeterReportWorker::Create(*report, clock, &history)->Process(),
                      MeterReportWorker::Outcome::Finished);
            const QByteArray bytes = lumo::test::OnlyCsvFileUnder(folder);
            ASSERT_FALSE(bytes.isEmpty());
            lumo::test::CompareWithKeptFile(ExpectedFolder(), "LUMO_WRITE_REPORT_FILES",
                                            QString::fromLatin1(c.file) + QStringLiteral(".csv"), bytes);
            // The runs' file is gone, and with it the record of its folder.
            EXPECT_TRUE(lumo::storage::RecordedPaths::ReportSortFolders().All().isEmpty());
        }
    }
    lumo::events::SortedRuns::SetRunReadings(before);
}
