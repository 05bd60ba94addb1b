#include "MeterDataTableFixture.h"
#include "ReadingFixtures.h"

#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StatementRow.h"

#include <QDir>

#include <gtest/gtest.h>

using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;

namespace {

// The application database on a new file in the test's own HOME, with one meter row per number.
class MeterDataStorage : public testing::Test {
protected:
    void SetUp() override
    {
        db = LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    }
    void TearDown() override { db->Close(); }

    qint64 AddMeter(qint64 number)
    {
        db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES ('Meter', ?, 12)"), {number});
        EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        return db->LastRowID();
    }

    MeterData Load(qint64 id)
    {
        auto rows = db->ReturnMeterData(id);
        EXPECT_TRUE(rows && rows->RecordCount() == 1);
        MeterData read;
        rows->MoveFirst();
        read.FromRecordSet(*rows);
        return read;
    }

    LumoDatabase* db = nullptr;
};

}  // namespace

TEST_F(MeterDataStorage, NewDatabaseHasTheFullReadingTable)
{
    EXPECT_EQ(LumoDatabase::MeterDataCreationSQL(), lumo::test::MeterDataCreationText());
}

TEST_F(MeterDataStorage, SavedReadingsOfEveryKindLoadBackEqual)
{
    std::vector<MeterData> readings = {lumo::test::FilledMeterReading(2, 1), lumo::test::FilledMeterReading(11, 2),
                                       lumo::test::FilledMeterReading(13, 3), lumo::test::FilledZTowerReading()};
    for (auto& reading : readings) {
        SCOPED_TRACE(reading.MeterModel);
        reading.SetMeterId(AddMeter(reading.MeterNumber));
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        ASSERT_GT(reading.Id(), 0);
        lumo::test::ExpectSameStoredFields(reading, Load(reading.Id()));

        reading.Checksum = QStringLiteral("FFFF");
        reading.ComputerDate = reading.ComputerDate.addSecs(5);
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        EXPECT_EQ(db->NumberOfReadsForMeter(reading.MeterId()), 1u);
        lumo::test::ExpectSameStoredFields(reading, Load(reading.Id()));
    }
}

TEST_F(MeterDataStorage, OneBadRowLeavesTheRestOfThePage)
{
    const qint64 meterId = AddMeter(501);
    for (int i = 0; i < 3; ++i) {
        MeterData reading = lumo::test::FilledMeterReading(12, i);
        reading.MeterNumber = 501;
        reading.SetMeterId(meterId);
        reading.MeterDate = reading.MeterDate.addSecs(60 * i);
        db->SavePersistentObject(&reading);
    }
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Date = 'garbage' WHERE Id = 2"));
    auto rows = db->SQLSelect(QStringLiteral("SELECT * FROM MeterData ORDER BY Id"));
    ASSERT_TRUE(rows);
    QStringList errors;
    const auto page = MeterData::ReadingsFromRecordSet(*rows, &errors);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0]->Id(), 1);
    EXPECT_EQ(page[1]->Id(), 3);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Invalid date \"garbage\", MeterData:2.")});
}

// The readings list's pages are made from the query's rows as it steps them; they must be the
// readings a record set of the same rows gives, for every kind, with the same errors.
TEST_F(MeterDataStorage, ReadingsMadeAsTheRowsAreSteppedEqualThoseOfARecordSet)
{
    const QString zone = QStringLiteral("America/Santiago");
    std::vector<MeterData> readings = {
        lumo::test::FilledMeterReading(2, 1), lumo::test::FilledMeterReading(11, 2),
        lumo::test::FilledMeterReading(13, 3), lumo::test::FilledZTowerReading(),
        lumo::test::FilledMeterReading(12, 4)};
    for (auto& reading : readings) {
        reading.SetMeterId(AddMeter(reading.MeterNumber));
        db->SavePersistentObject(&reading);
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    // Cells as another writer may have left them: no counter, an integer in a real column, and a
    // row whose date cannot be read.
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Sequence = NULL, KilowattHour = 7 WHERE Id = 2"));
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Date = 'garbage' WHERE Id = 5"));
    const QString sql = QStringLiteral("SELECT * FROM MeterData WHERE Id > ? ORDER BY Id");
    auto rows = db->SQLSelect(sql, {0});
    ASSERT_TRUE(rows);
    QStringList recordSetErrors;
    const auto expected = MeterData::ReadingsFromRecordSet(*rows, zone, &recordSetErrors);
    QStringList errors;
    const auto stepped = MeterData::ReadingsFromRows(
        [&](const auto& each) { return db->SelectEach(sql, {0}, each); }, zone, &errors);
    ASSERT_TRUE(stepped);
    ASSERT_EQ(stepped->size(), 4u);
    ASSERT_EQ(expected.size(), 4u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        lumo::test::ExpectSameStoredFields(*expected[i], *(*stepped)[i]);
        EXPECT_EQ((*stepped)[i]->MeterDate.offsetFromUtc(), expected[i]->MeterDate.offsetFromUtc());
    }
    EXPECT_EQ((*stepped)[1]->KilowattHour, 7.0);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Invalid date \"garbage\", MeterData:5.")});
    EXPECT_EQ(errors, recordSetErrors);

    EXPECT_FALSE(MeterData::ReadingsFromRows(
        [&](const auto& each) { return db->SelectEach(QStringLiteral("SELECT * FROM Nowhere"), {}, each); },
        zone));
}
