#include "ReadingFixtures.h"

#include "meters/LocalMeter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/ReadingPages.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using lumo::readings::MeterData;
using lumo::readings::MeterDataList;
using lumo::readings::ReadingPages;
using lumo::storage::LumoDatabase;

Q_DECLARE_METATYPE(lumo::readings::MeterDataList)

namespace {

// Two meters with readings every ten minutes of 1 March 2024 (UTC), meter a in New York's zone,
// meter b in Kolkata's; each reading's KilowattHour is its index and its difference 0.5.
class ReadingPagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        qRegisterMetaType<MeterDataList>();
        db = LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        a = AddMeter(4711, QStringLiteral("America/New_York"));
        b = AddMeter(4712, QStringLiteral("Asia/Kolkata"));
        db->BeginTransaction();
        for (const auto& meter : {a, b}) {
            for (int i = 0; i < kReadings; ++i) {
                MeterData reading = lumo::test::FilledMeterReading(MeterData::ModelV4, i);
                reading.MeterNumber = meter->Number();
                reading.SetMeterId(meter->PersistentObjectInterface_Id());
                reading.KilowattHour = i;
                reading.DeltaTotalKilowattHour = 0.5;
                reading.ComputerDate = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).addSecs(600 * i);
                reading.MeterDate = reading.ComputerDate.toOffsetFromUtc(3600);
                db->SavePersistentObject(&reading);
            }
        }
        db->Commit();
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    void TearDown() override
    {
        lumo::storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        db->Close();
    }

    std::shared_ptr<lumo::meters::Meter> AddMeter(qint64 number, const QString& zone)
    {
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Meter', ?, 12)"), {number});
        auto meter = lumo::meters::LocalMeterV3::Create(QStringLiteral("Meter %1").arg(number), number,
                                                        MeterData::ModelV4, QStringLiteral("/dev/null"), -1);
        meter->SetPersistentObjectInterface_Id(db->LastRowID());
        meter->SetMtrClkTimezone(zone);
        return meter;
    }

    // Lets every answer that is on its way arrive.
    static void Settle()
    {
        lumo::storage::StorageWorkers::WaitForIdle();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    static constexpr int kReadings = 150;
    LumoDatabase* db = nullptr;
    std::shared_ptr<lumo::meters::Meter> a;
    std::shared_ptr<lumo::meters::Meter> b;
};

}  // namespace

TEST_F(ReadingPagesTest, APageArrivesAsReadingsNewestFirstOnTheMeterClock)
{
    ReadingPages pages(*db);
    QSignalSpy ready(&pages, &ReadingPages::PageReady);
    const quint64 id = pages.RequestPage(*a, 10, 100);
    EXPECT_EQ(ready.count(), 0) << "the answer must come after the call has returned";
    ASSERT_TRUE(ready.wait(lumo::test::kHangGuardMs));
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready[0][0].toULongLong(), id);
    EXPECT_EQ(ready[0][1].toLongLong(), a->PersistentObjectInterface_Id());
    const auto readings = ready[0][2].value<MeterDataList>();
    ASSERT_EQ(readings.size(), 100u);
    const int offsetSeconds = int(std::lround(a->GMTOffset() * 3600));
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const int index = kReadings - 11 - int(i);
        EXPECT_EQ(readings[i]->KilowattHour, index);
        EXPECT_EQ(readings[i]->MeterNumber, 4711);
        EXPECT_EQ(readings[i]->ComputerDate,
                  QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).addSecs(600 * index));
        EXPECT_EQ(readings[i]->MeterDate.offsetFromUtc(), offsetSeconds);
        EXPECT_EQ(readings[i]->MeterDate, readings[i]->ComputerDate);
    }
    EXPECT_TRUE(ready[0][3].toStringList().isEmpty());
}

// The readings list's page is the readings' page as the list shows it: the same readings in the
// same order, each with its row Id, meter and computer date; a reading whose instant is missing
// takes its date from the stored text.
TEST_F(ReadingPagesTest, AListPageHoldsTheSameReadingsWithTheirComputerDates)
{
    const qint64 meterId = a->PersistentObjectInterface_Id();
    const auto seventh = db->SQLSelect(QStringLiteral("SELECT Id FROM MeterData WHERE MeterId = ? ORDER BY Id LIMIT 1 OFFSET 7"),
                                       {meterId});
    ASSERT_TRUE(seventh && seventh->RecordCount() == 1);
    const qint64 withoutInstant = seventh->FieldAt(1).toLongLong();
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET ComputerDateInstant = NULL WHERE Id = ?"), {withoutInstant});
    ASSERT_FALSE(db->Error());

    ReadingPages pages(*db);
    QSignalSpy ready(&pages, &ReadingPages::PageReady);
    const auto answer = [&](quint64 id) {
        EXPECT_TRUE(ready.wait(10000));
        EXPECT_EQ(ready.count(), 1);
        EXPECT_EQ(ready[0][0].toULongLong(), id);
        EXPECT_TRUE(ready[0][3].toStringList().isEmpty());
        auto page = ready[0][2].value<MeterDataList>();
        ready.clear();
        return page;
    };
    for (const auto& [offset, count] : {std::pair<qint64, qint64>{0, kReadings}, {10, 100}}) {
        SCOPED_TRACE(offset);
        const MeterDataList whole = answer(pages.RequestPage(*a, offset, count));
        const MeterDataList list = answer(pages.RequestListPage(*a, offset, count));
        ASSERT_EQ(list.size(), whole.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->PersistentObjectInterface_Id(), whole[i]->PersistentObjectInterface_Id()) << i;
            EXPECT_EQ(list[i]->MeterId(), meterId);
            EXPECT_EQ(list[i]->ComputerDate, whole[i]->ComputerDate) << i;
        }
    }
    // Without its instant the reading comes last, dated by its text.
    const MeterDataList all = answer(pages.RequestListPage(*a, 0, kReadings));
    ASSERT_EQ(all.size(), std::size_t(kReadings));
    EXPECT_EQ(all.back()->PersistentObjectInterface_Id(), withoutInstant);
    EXPECT_EQ(all.back()->ComputerDate, QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).addSecs(600 * 7));
}

TEST_F(ReadingPagesTest, ALateAnswerForTheMeterPickedBeforeIsDropped)
{
    ReadingPages pages(*db);
    QSignalSpy ready(&pages, &ReadingPages::PageReady);
    QSignalSpy failed(&pages, &ReadingPages::PageFailed);
    for (int round = 0; round < 10; ++round) {
        ready.clear();
        pages.RequestPage(*a, 0, 150);
        const quint64 second = pages.RequestPage(*b, 0, 20);
        Settle();
        ASSERT_EQ(ready.count(), 1) << "round " << round;
        EXPECT_EQ(ready[0][0].toULongLong(), second);
        EXPECT_EQ(ready[0][1].toLongLong(), b->PersistentObjectInterface_Id());
        EXPECT_EQ(ready[0][2].value<MeterDataList>().size(), 20u);
    }
    pages.RequestPage(*a, 0, 5);
    pages.CancelAll();
    Settle();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(ReadingPagesTest, SummariesAnswerTheNewestRequestOnly)
{
    ReadingPages pages(*db);
    QSignalSpy ready(&pages, &ReadingPages::SummaryReady);
    QSignalSpy failed(&pages, &ReadingPages::SummaryFailed);
    const QDateTime first(QDate(2024, 2, 28), QTime(0, 0));
    const QDateTime last(QDate(2024, 3, 3), QTime(23, 59, 59));
    pages.RequestSummary(*a, QStringLiteral("Total Kilowatt Hour"), LumoDatabase::GroupingType::Daily, first, last);
    const quint64 id =
        pages.RequestSummary(*b, QStringLiteral("Total Kilowatt Hour"), LumoDatabase::GroupingType::Daily, first, last);
    Settle();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return ready.count() > 0; }));
    Settle();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready[0][0].toULongLong(), id);
    EXPECT_EQ(ready[0][1].toLongLong(), b->PersistentObjectInterface_Id());
    // Kolkata is 5:30 ahead: 1 March 00:00 to 18:29 UTC falls on the 1st (111 readings), the
    // rest (39) on the 2nd.
    const auto totals = ready[0][2].value<QHash<QString, double>>();
    EXPECT_EQ(totals.value(QStringLiteral("2024-03-01")), 111 * 0.5);
    EXPECT_EQ(totals.value(QStringLiteral("2024-03-02")), 39 * 0.5);
    EXPECT_EQ(totals.size(), 2);

    const quint64 unknown =
        pages.RequestSummary(*a, QStringLiteral("No Such Key"), LumoDatabase::GroupingType::Daily, first, last);
    ASSERT_TRUE(failed.wait(lumo::test::kHangGuardMs));
    EXPECT_EQ(failed[0][0].toULongLong(), unknown);
}

namespace {
// The loaded meters, counting how often a reading asks for one.
class CountingMeters final : public lumo::readings::MeterLookup {
public:
    std::shared_ptr<lumo::meters::Meter> ReturnMeterById(qint64 rowId) const override
    {
        ++Lookups;
        for (const auto& meter : Meters)
            if (meter->PersistentObjectInterface_Id() == rowId)
                return meter;
        return nullptr;
    }
    std::shared_ptr<lumo::meters::Meter> ReturnMeterByMeterNumber(qint64) const override
    {
        ++Lookups;
        return nullptr;
    }
    std::vector<std::shared_ptr<lumo::meters::Meter>> Meters;
    mutable std::atomic<int> Lookups{0};
};
}  // namespace

TEST_F(ReadingPagesTest, RowsOfSeveralMetersLookEachMeterUpOnce)
{
    auto meters = std::make_shared<CountingMeters>();
    meters->Meters = {a, b};
    lumo::readings::InstallMeterLookup(meters);
    auto rows = db->SQLSelect(QStringLiteral("SELECT * FROM MeterData ORDER BY Id"));
    ASSERT_TRUE(rows);
    QStringList errors;
    const auto readings = MeterData::ReadingsFromRecordSet(*rows, &errors);
    lumo::readings::InstallMeterLookup(nullptr);
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(readings.size(), std::size_t(2 * kReadings));
    EXPECT_EQ(meters->Lookups, 2);
    EXPECT_EQ(readings.front()->MeterDate.offsetFromUtc(), int(std::lround(a->GMTOffset() * 3600)));
    EXPECT_EQ(readings.back()->MeterDate.offsetFromUtc(), 5 * 3600 + 1800);
    EXPECT_EQ(readings.back()->MeterDate, readings.back()->ComputerDate);
}
