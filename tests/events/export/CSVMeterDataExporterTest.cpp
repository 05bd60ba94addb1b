#include "ExportTestSupport.h"

#include "core/util/FileErrors.h"
#include "core/util/RuntimeException.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/export/ExcelMeterDataExporter.h"
#include "meters/Meter.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

using lumo::events::CSVMeterDataExporter;
using lumo::events::ExcelMeterDataExporter;
using lumo::events::ExportReadingSource;
using lumo::events::MeterDataExporter;
using lumo::readings::MeterData;

namespace {

std::shared_ptr<MeterData> Reading(qint64 number, double voltage)
{
    auto reading = std::make_shared<MeterData>();
    reading->MeterNumber = number;
    reading->MeterModel = MeterData::ModelV4;
    reading->Voltage1 = voltage;
    reading->MeterDate = QDateTime(QDate(2024, 5, 1), QTime(13, 45, 0), Qt::OffsetFromUTC, -5 * 3600);
    reading->ComputerDate = reading->MeterDate;
    return reading;
}

QByteArray Export(MeterDataExporter& exporter, std::vector<std::shared_ptr<MeterData>> readings,
                  const QStringList& keys, const QStringList& headings)
{
    exporter.Setup(QStringLiteral("out"), std::move(readings), keys, headings);
    return exporter.RunSynchronous();
}

// Readings of meters that are not loaded have no values, so each test's meters are loaded.
class CSVExport : public testing::Test {
protected:
    void SetUp() override
    {
        auto meters = std::make_shared<lumo::test::ExportMeters>();
        for (qint64 number : {1, 5, 7, 17})
            meters->Add(number, QStringLiteral("Meter %1").arg(number), number, QStringLiteral("America/New_York"));
        lumo::readings::InstallMeterLookup(meters);
    }
    void TearDown() override { lumo::readings::InstallMeterLookup(nullptr); }
};

}  // namespace

TEST_F(CSVExport, WorkedExampleIsFortyBytesWithoutAFinalLineFeed)
{
    CSVMeterDataExporter writer;
    const QStringList keys{QStringLiteral("Meter Number"), QStringLiteral("Voltage 1")};
    const QByteArray one = Export(writer, {Reading(17, 120.5)}, keys, keys);
    EXPECT_EQ(one, QByteArray("\"Meter Number\",\"Voltage 1\"\n\"17\",\"120.50\""));
    EXPECT_EQ(one.size(), 40);
    const QByteArray two = Export(writer, {Reading(17, 120.5), Reading(17, 99)}, keys, keys);
    EXPECT_EQ(two, one + "\n\"17\",\"99.00\"");
    EXPECT_EQ(writer.Filename(), QStringLiteral("out.csv"));
    EXPECT_EQ(writer.MIMEType(), QStringLiteral("text/csv"));
    EXPECT_EQ(writer.EncodingName(), QStringLiteral("UTF8"));
    EXPECT_EQ(writer.ConvertDataToText(one), QString::fromUtf8(one));
    EXPECT_THROW(writer.ConvertDataToText(QByteArray("\xff\xfe", 2)), lumo::core::UnsupportedFormatException);
}

TEST_F(CSVExport, FieldsAreQuotedAndParseBackExactly)
{
    auto reading = Reading(5, 1);
    reading->SetValue(QStringLiteral("Note"), QStringLiteral("a\"b, c\nd é"));
    reading->SetValue(QStringLiteral("Three"), QVariantList{1, 2.5, QStringLiteral("x")});
    reading->SetValue(QStringLiteral("None"), QVariantList{});
    const QStringList keys{QStringLiteral("Meter Number"), QStringLiteral("Note"), QStringLiteral("Unknown key"),
                           QStringLiteral("Three"), QStringLiteral("None"), QStringLiteral("Voltage 1")};
    CSVMeterDataExporter writer;
    const QByteArray bytes = Export(writer, {reading}, keys, keys);
    EXPECT_TRUE(bytes.contains("\"a\"\"b, c\nd \xc3\xa9\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(",\"\",\"1\",\"2.5\",\"x\",\"1.00\"")) << bytes.toStdString();

    const auto rows = lumo::test::ParseCSV(bytes);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], keys);
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("5"), QStringLiteral("a\"b, c\nd é"), QString(), QStringLiteral("1"),
                                    QStringLiteral("2.5"), QStringLiteral("x"), QStringLiteral("1.00")}));
}

TEST_F(CSVExport, SpreadsheetVariantWrapsDateCellsAndDefusesFormulas)
{
    auto reading = Reading(5, -3);
    reading->SetValue(QStringLiteral("Meter Name"), QStringLiteral("=HYPERLINK(\"http://x\")"));
    reading->SetValue(QStringLiteral("Firmware"), QStringLiteral("@SUM(A1)"));
    reading->SetValue(QStringLiteral("Offset"), QStringLiteral("-5"));
    auto meters = std::make_shared<lumo::test::ExportMeters>();
    meters->Add(1, QStringLiteral("Barn"), 5, QStringLiteral("America/New_York"));
    lumo::readings::InstallMeterLookup(meters);
    const QStringList keys{QStringLiteral("Meter Number"), QStringLiteral("Meter Date"), QStringLiteral("Meter Name"),
                           QStringLiteral("Firmware"), QStringLiteral("Offset"), QStringLiteral("Unset Date")};
    const QStringList headings{QStringLiteral("Meter Number"), QStringLiteral("Meter Date"),
                               QStringLiteral("+Name"), QStringLiteral("Firmware"), QStringLiteral("Offset"),
                               QStringLiteral("Unset Date")};
    ExcelMeterDataExporter excel;
    const QByteArray bytes = Export(excel, {reading}, keys, headings);
    const auto rows = lumo::test::ParseCSV(bytes);
    ASSERT_EQ(rows.size(), 2u) << bytes.toStdString();
    ASSERT_EQ(rows[0].size(), 6) << bytes.toStdString();
    ASSERT_EQ(rows[1].size(), 6) << bytes.toStdString();
    // The header's date title is never wrapped; a title that reads as a formula is defused.
    EXPECT_EQ(rows[0][1], QStringLiteral("Meter Date"));
    EXPECT_EQ(rows[0][2], QStringLiteral("'+Name"));
    // One meter: the date key takes its local form, written as a formula of the date text.
    EXPECT_EQ(excel.Keys()[1], QStringLiteral("Meter Date (Localized)"));
    EXPECT_TRUE(rows[1][1].startsWith(QStringLiteral("=\"2024-05-01 ")) && rows[1][1].endsWith(QLatin1Char('"')))
        << rows[1][1].toStdString();
    EXPECT_EQ(rows[1][2], QStringLiteral("'=HYPERLINK(\"http://x\")"));
    EXPECT_EQ(rows[1][3], QStringLiteral("'@SUM(A1)"));
    EXPECT_EQ(rows[1][4], QStringLiteral("-5"));  // a number stays a number
    EXPECT_EQ(rows[1][5], QString());

    // The plain writer keeps every text as it is.
    CSVMeterDataExporter plain;
    const auto plainRows = lumo::test::ParseCSV(Export(plain, {reading}, keys, headings));
    EXPECT_EQ(plainRows[1][2], QStringLiteral("=HYPERLINK(\"http://x\")"));
    EXPECT_EQ(plainRows[0][2], QStringLiteral("+Name"));

}

// Negative numbers stay numbers with either decimal separator; what only starts like one is text.
TEST(SpreadsheetCells, NumbersAreNeverTakenForFormulas)
{
    struct Case {
        const char* text;
        bool formula;
    };
    for (const Case c : {Case{"-2,5", false}, Case{"-2.5", false}, Case{"+1e3", false}, Case{"-7", false},
                         Case{"-2,5,1", true}, Case{"-1.234,5", true}, Case{"-A1", true}, Case{"=1", true},
                         Case{"-", true}})
        EXPECT_EQ(ExcelMeterDataExporter::LooksLikeFormula(QString::fromUtf8(c.text)), c.formula) << c.text;
}

TEST_F(CSVExport, BothWritersAgreeWithoutDateKeys)
{
    const QStringList keys{QStringLiteral("Voltage 1"), QStringLiteral("Power 1 (Watts 1)")};
    CSVMeterDataExporter plain;
    ExcelMeterDataExporter excel;
    const auto readings = std::vector{Reading(1, 1.5), Reading(1, 2.25)};
    EXPECT_EQ(Export(plain, readings, keys, keys), Export(excel, readings, keys, keys));
}

TEST_F(CSVExport, PulseCellsFollowEachMetersOwnSettings)
{
    // Two meters of one model: the first counts its pulse input 1 in no unit (no amount to
    // write), the second in gallons. What the first cannot answer is still the second's cell.
    auto meters = std::make_shared<lumo::test::ExportMeters>();
    meters->Add(1, QStringLiteral("No unit"), 21, QStringLiteral("UTC"))->Pulse1Settings.InputUnit.clear();
    meters->Add(2, QStringLiteral("Water"), 22, QStringLiteral("UTC"))->Pulse1Settings.PulseValue = 0.5;
    lumo::readings::InstallMeterLookup(meters);
    auto first = Reading(21, 120), second = Reading(22, 121);
    for (const auto& reading : {first, second})
        reading->Pulse1Count = 40, reading->Pulse1Ratio = 1;
    const QStringList keys{QStringLiteral("Meter Number"), QStringLiteral("Pulse 1 Value")};
    const QString own = second->ExportableValues(keys[1]).value(0);
    ASSERT_FALSE(own.isEmpty());
    for (int format : {0, 1}) {
        auto writer = lumo::events::MakeCSVExporter(format);
        const auto rows = lumo::test::ParseCSV(Export(*writer, {first, second, first}, keys, keys));
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[1], QStringList({"21", ""}));
        EXPECT_EQ(rows[2], QStringList({"22", own}));
        EXPECT_EQ(rows[3], rows[1]);
    }
}

TEST_F(CSVExport, DateFormFollowsTheMetersOffsets)
{
    auto meters = std::make_shared<lumo::test::ExportMeters>();
    meters->Add(1, QStringLiteral("East"), 101, QStringLiteral("America/New_York"));
    meters->Add(2, QStringLiteral("Also East"), 102, QStringLiteral("America/Toronto"));
    meters->Add(3, QStringLiteral("India"), 103, QStringLiteral("Asia/Kolkata"));
    lumo::readings::InstallMeterLookup(meters);
    const QStringList keys{QStringLiteral("Meter Date (Localized)"), QStringLiteral("Computer Date")};

    struct Case {
        std::vector<qint64> numbers;
        QStringList expectedKeys;
    };
    const QStringList local{QStringLiteral("Meter Number"), QStringLiteral("Meter Date (Localized)"),
                            QStringLiteral("Computer Date (Localized)")};
    const QStringList plain{QStringLiteral("Meter Number"), QStringLiteral("Meter Date"),
                            QStringLiteral("Computer Date")};
    const Case cases[] = {
        {{101}, local},
        {{101, 102}, local},       // same offset now
        {{101, 103}, plain},       // different offsets
        {{101, 999}, plain},       // a number without a configured meter
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<MeterData>> readings;
        for (qint64 number : c.numbers)
            readings.push_back(Reading(number, 1));
        CSVMeterDataExporter writer;
        writer.Setup(QStringLiteral("x"), readings, keys, keys);
        EXPECT_EQ(writer.Keys(), c.expectedKeys) << c.numbers.size();
        EXPECT_EQ(writer.Headings(), QStringList{QStringLiteral("Meter Number")} + keys);
    }

    // "Meter Number" elsewhere stays where it is and nothing is inserted.
    const QStringList third{QStringLiteral("Voltage 1"), QStringLiteral("Frequency (Hz)"), QStringLiteral("Meter Number")};
    CSVMeterDataExporter writer;
    writer.Setup(QStringLiteral("x"), {Reading(101, 1)}, third, third);
    EXPECT_EQ(writer.Keys(), third);
    // No readings: the lists of the last export stay, and the output is empty.
    writer.Setup(QStringLiteral("x"), std::vector<std::shared_ptr<MeterData>>{}, keys, keys);
    EXPECT_EQ(writer.Keys(), third);
    EXPECT_TRUE(writer.RunSynchronous().isEmpty());
}

namespace {

// Readings without end, one per batch, until interrupted: an export that is still running.
class EndlessSource final : public ExportReadingSource {
public:
    QList<qint64> MeterNumbers() const override { return {7}; }
    bool Open() override { return true; }
    quint64 Total() const override { return 1'000'000'000; }
    std::vector<std::shared_ptr<MeterData>> NextBatch() override
    {
        if (mStop)
            return {};
        return {Reading(7, 1)};
    }
    void Interrupt() override { mStop = true; }

private:
    std::atomic<bool> mStop = false;
};

}  // namespace

// A meter whose zone offset, the first time it is asked for once armed, holds its caller there
// until released: a record of the export is then held half written.
class HoldingMeter final : public lumo::meters::Meter {
public:
    HoldingMeter() : Meter(QStringLiteral("Barn"), 7, MeterData::ModelV4, 60) {}
    double GMTOffsetAtDate(const QDateTime&) const override
    {
        if (Armed && !Reached.exchange(true))
            while (!Released)
                QThread::msleep(1);
        return -5.0;
    }
    std::atomic<bool> Armed{false};
    mutable std::atomic<bool> Reached{false};
    std::atomic<bool> Released{false};
};

// A Setup (of a source) refused while an export runs, with one of its records half written,
// leaves that export as it was: it goes on to the same bytes as one never interrupted. Its record
// writers hold references into the exporter's caches, which a sanitized run checks.
TEST_F(CSVExport, ASetupRefusedWhileAnExportRunsLeavesThatExportAlone)
{
    auto meter = std::make_shared<HoldingMeter>();
    auto meters = std::make_shared<lumo::test::ExportMeters>();
    meters->List.emplace_back(7, meter);
    lumo::readings::InstallMeterLookup(meters);
    std::vector<std::shared_ptr<MeterData>> readings;
    for (int i = 0; i < 12; ++i)
        readings.push_back(Reading(7, i));
    const QStringList keys{QStringLiteral("Meter Date"), QStringLiteral("Voltage 1")};
    CSVMeterDataExporter once;
    const QByteArray expected = Export(once, readings, keys, keys);

    CSVMeterDataExporter writer;
    QSignalSpy complete(&writer, &MeterDataExporter::Complete);
    writer.Setup(QStringLiteral("x"), readings, keys, keys);
    meter->Armed = true;
    writer.Run();
    const bool held = lumo::test::WaitUntil([&] { return meter->Reached.load(); }, 60000);
    EXPECT_TRUE(held) << "no record asked for the meter's offset";
    EXPECT_THROW(writer.Setup(QStringLiteral("y"), std::make_unique<EndlessSource>(), keys, keys),
                 lumo::core::UnsupportedOperationException);
    meter->Released = true;
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return complete.count() == 1; }, 60000));
    EXPECT_EQ(complete[0][0].toByteArray(), expected);
}

TEST_F(CSVExport, RunReportsOnTheMainThreadAndMatchesTheSynchronousOutput)
{
    std::vector<std::shared_ptr<MeterData>> readings;
    for (int i = 0; i < 2500; ++i)
        readings.push_back(Reading(7, i));
    const QStringList keys{QStringLiteral("Voltage 1")};
    CSVMeterDataExporter writer;
    const QByteArray expected = Export(writer, readings, keys, keys);

    QSignalSpy started(&writer, &MeterDataExporter::Started);
    QSignalSpy complete(&writer, &MeterDataExporter::Complete);
    writer.Setup(QStringLiteral("x"), readings, keys, keys);
    writer.Run();
    ASSERT_EQ(started.count(), 1);  // before Run returns
    EXPECT_EQ(started[0][0].value<quint64>(), 2500u);
    EXPECT_THROW(writer.Setup(QStringLiteral("y"), readings, keys, keys), lumo::core::UnsupportedOperationException);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return complete.count() == 1; }));
    EXPECT_EQ(complete[0][0].toByteArray(), expected);
    EXPECT_FALSE(writer.IsRunning());
    // Accepted again after completion; no readings complete with an empty block.
    writer.Setup(QStringLiteral("y"), std::vector<std::shared_ptr<MeterData>>{}, keys, keys);
    writer.Run();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return complete.count() == 2; }));
    EXPECT_TRUE(complete[1][0].toByteArray().isEmpty());
}

TEST_F(CSVExport, FileAppearsWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Barn.csv"));
    const QStringList keys{QStringLiteral("Voltage 1")};

    // Killed while running: Stopped, never Complete, and nothing left in the folder.
    {
        CSVMeterDataExporter writer;
        QSignalSpy progress(&writer, &MeterDataExporter::Progress);
        QSignalSpy stopped(&writer, &MeterDataExporter::Stopped);
        QSignalSpy complete(&writer, &MeterDataExporter::Complete);
        writer.Setup(QStringLiteral("Barn"), std::make_unique<EndlessSource>(), keys, keys);
        writer.RunToFile(path);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return writer.RecordsFinished() > 20'000 && progress.count() > 0; }));
        writer.Kill();
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return stopped.count() == 1; }));
        EXPECT_EQ(complete.count(), 0);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    // A folder that cannot take the file: Failed with the reason, never Complete.
    {
        CSVMeterDataExporter writer;
        QSignalSpy failed(&writer, &MeterDataExporter::Failed);
        QSignalSpy complete(&writer, &MeterDataExporter::Complete);
        writer.Setup(QStringLiteral("Barn"), {Reading(7, 1)}, keys, keys);
        writer.RunToFile(dir.filePath(QStringLiteral("missing/Barn.csv")));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return failed.count() == 1; }));
        EXPECT_TRUE(failed[0][0].toString().contains(QStringLiteral("Barn.csv"))) << failed[0][0].toString().toStdString();
        EXPECT_EQ(complete.count(), 0);
    }
    // Finished: the file holds exactly the synchronous output.
    {
        CSVMeterDataExporter writer;
        QSignalSpy complete(&writer, &MeterDataExporter::Complete);
        const std::vector readings{Reading(7, 1), Reading(7, 2)};
        writer.Setup(QStringLiteral("Barn"), readings, keys, keys);
        writer.RunToFile(path);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return complete.count() == 1; }));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        CSVMeterDataExporter again;
        EXPECT_EQ(file.readAll(), Export(again, readings, keys, keys));
    }
}

namespace {

// Readings handed out in batches of the given sizes, one meter per batch (by `meters` in turn),
// their Voltage 1 counting them from 0; after `failAfter` batches (if any) the read fails as the
// database's refusal does.
class BatchesSource final : public ExportReadingSource {
public:
    BatchesSource(std::vector<std::size_t> sizes, std::vector<qint64> meters, int failAfter = -1)
        : mSizes(std::move(sizes)), mMeters(std::move(meters)), mFailAfter(failAfter)
    {
    }
    QList<qint64> MeterNumbers() const override { return {mMeters.begin(), mMeters.end()}; }
    bool Open() override { return true; }
    quint64 Total() const override
    {
        quint64 total = 0;
        for (std::size_t size : mSizes)
            total += size;
        return total;
    }
    std::vector<std::shared_ptr<MeterData>> NextBatch() override
    {
        if (mNext == mFailAfter) {
            mFailure = QStringLiteral("The readings could not be read: disk I/O error");
            return {};
        }
        if (mNext >= int(mSizes.size())) {
            HandedOut = true;
            return {};
        }
        std::vector<std::shared_ptr<MeterData>> batch;
        for (std::size_t i = 0; i < mSizes[std::size_t(mNext)]; ++i)
            batch.push_back(Reading(mMeters[std::size_t(mNext) % mMeters.size()], double(mCount++)));
        ++mNext;
        return batch;
    }
    QString Failure() const override { return mFailure; }

    std::atomic<bool> HandedOut{false}; // asked once more after the last batch

private:
    std::vector<std::size_t> mSizes;
    std::vector<qint64> mMeters;
    int mFailAfter;
    int mNext = 0;
    qint64 mCount = 0;
    QString mFailure;
};

// Meters 5, 7 and 17. Once armed, the record of a reading of meter 5 that comes first is held
// until a record of meter 17 has begun, or until `source` has handed out its last batch (one
// thread making records): the batch of meter 5 is then made after the ones read behind it.
class LateMeters final : public lumo::readings::MeterLookup {
public:
    LateMeters()
    {
        for (qint64 number : {5, 7, 17})
            mMeters.Add(number, QStringLiteral("Meter %1").arg(number), number,
                        QStringLiteral("America/New_York"));
    }
    std::shared_ptr<lumo::meters::Meter> ReturnMeterById(qint64 id) const override
    {
        return mMeters.ReturnMeterById(id);
    }
    std::shared_ptr<lumo::meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        if (Armed && number == 17)
            LaterBegun = true;
        if (Armed && number == 5 && !mHeld.exchange(true))
            while (!LaterBegun && !(Source.load() && Source.load()->HandedOut))
                QThread::msleep(1);
        return mMeters.ReturnMeterByMeterNumber(number);
    }
    std::atomic<bool> Armed{false};
    std::atomic<BatchesSource*> Source{nullptr};
    mutable std::atomic<bool> LaterBegun{false};

private:
    lumo::test::ExportMeters mMeters;
    mutable std::atomic<bool> mHeld{false};
};

// The threads of this process now.
int ThreadsNow()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Runs `writer` (set up already) into `path` and waits for its end; the signal that ended it.
// `threadsAtEnd` gets the threads there were when the end was told.
QString RunUntilTheEnd(MeterDataExporter& writer, const QString& path, int* threadsAtEnd,
                       const std::function<void()>& meanwhile = {})
{
    QString end;
    const auto told = [&](const QString& what) {
        *threadsAtEnd = ThreadsNow();
        end = what;
    };
    const auto connections = {
        QObject::connect(&writer, &MeterDataExporter::Complete, [&] { told(QStringLiteral("Complete")); }),
        QObject::connect(&writer, &MeterDataExporter::Stopped, [&] { told(QStringLiteral("Stopped")); }),
        QObject::connect(&writer, &MeterDataExporter::Failed,
                         [&](const QString& message) { told(QStringLiteral("Failed: ") + message); }),
    };
    writer.RunToFile(path);
    if (meanwhile)
        meanwhile();
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return !end.isEmpty(); }));
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    return end;
}

std::vector<std::size_t> ManyBatches()
{
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 60; ++i)
        sizes.push_back(std::vector<std::size_t>{1, 999, 1000, 1001, 7, 2500}[std::size_t(i) % 6]);
    return sizes;
}

} // namespace

// However the records of the batches are made meanwhile (one of them made after those read
// behind it, batches of one reading and of thousands), the file holds them in the order of the
// read, each once.
TEST_F(CSVExport, RecordsKeepTheOrderOfTheReadAcrossBatches)
{
    const QStringList keys{QStringLiteral("Meter Date"), QStringLiteral("Voltage 1")};
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
        std::vector<qint64> meters;
        bool hold;
    };
    const Case cases[] = {
        {"the first batch made last", {1000, 1, 600}, {5, 7, 17}, true},
        {"many batches", ManyBatches(), {7, 17}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto meters = std::make_shared<LateMeters>();
        lumo::readings::InstallMeterLookup(meters);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Barn.csv"));
        auto source = std::make_unique<BatchesSource>(c.sizes, c.meters);
        meters->Source = source.get();
        const quint64 total = source->Total();
        CSVMeterDataExporter writer;
        writer.Setup(QStringLiteral("Barn"), std::move(source), keys, keys);
        meters->Armed = c.hold;
        int threads = 0;
        ASSERT_EQ(RunUntilTheEnd(writer, path, &threads), QStringLiteral("Complete"));

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto rows = lumo::test::ParseCSV(file.readAll());
        ASSERT_EQ(rows.size(), total + 1);
        EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Meter Number"), QStringLiteral("Meter Date"),
                                        QStringLiteral("Voltage 1")}));
        std::size_t misplaced = 0;
        for (std::size_t i = 1; i < rows.size(); ++i)
            misplaced += rows[i].size() != 3 || rows[i][2].toDouble() != double(i - 1) ? 1 : 0;
        EXPECT_EQ(misplaced, 0u) << "first row: " << rows[1].join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(writer.RecordsFinished(), total);
    }
}

// A stop in the middle of an export that has written to its file, a write that fails on a full
// disk and a read that the database refuses half-way: each is told as itself, leaves no file
// (and no file of its own) behind, and every thread of the export's stages has ended by then.
TEST_F(CSVExport, AnExportEndedHalfWayLeavesNoFileAndNoStageRunning)
{
    const QStringList keys = MeterData::AllKeysTravex();
    // Long rows of every key, so that the file has been written to well before the end.
    const std::vector<std::size_t> endless(400, 1000);

    // A first export, so that the carrier's thread is there before the threads are counted.
    {
        QTemporaryDir dir;
        CSVMeterDataExporter writer;
        writer.Setup(QStringLiteral("Barn"), {Reading(7, 1)}, keys, keys);
        int threads = 0;
        ASSERT_EQ(RunUntilTheEnd(writer, dir.filePath(QStringLiteral("Barn.csv")), &threads),
                  QStringLiteral("Complete"));
    }
    struct Case {
        const char* what;
        int failAfter;
        int megabytes; // of a disk of its own; 0: the ordinary disk
        bool stop;
        QString told;
    };
    // The full disk last: without the right to mount it is skipped.
    const Case cases[] = {
        {"stopped", -1, 0, true, QStringLiteral("Stopped")},
        {"read refused", 5, 0, false,
         QStringLiteral("Failed: The readings could not be read: disk I/O error")},
        {"disk full", -1, 3, false,
         QStringLiteral("Failed: The file \"Barn.csv\" could not be written: ") + core::FileErrors::SystemReason(ENOSPC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(folder));
        std::optional<lumo::test::SmallDisk> disk;
        if (c.megabytes > 0) {
            disk.emplace(folder, c.megabytes);
            if (!disk->Mounted())
                GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                             << disk->Error().toStdString();
        }
        CSVMeterDataExporter writer;
        writer.Setup(QStringLiteral("Barn"),
                     std::make_unique<BatchesSource>(endless, std::vector<qint64>{7}, c.failAfter), keys,
                     keys);
        const int threadsBefore = ThreadsNow();
        int threadsAtEnd = 0;
        const QString path = folder + QStringLiteral("/Barn.csv");
        const QString end = RunUntilTheEnd(writer, path, &threadsAtEnd, [&] {
            if (!c.stop)
                return;
            // Stopped once the file being written (unnamed until the end) holds chunks of records.
            EXPECT_TRUE(lumo::test::WaitUntil([&] { return writer.RecordsFinished() >= 5000; }));
            writer.Kill();
        });
        EXPECT_EQ(end, c.told);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
        // The body's thread may be a new one of the carrier's; the stages' are gone.
        EXPECT_LE(threadsAtEnd, threadsBefore + 1);
    }
}
