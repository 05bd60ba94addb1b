#include "ExportTestSupport.h"

#include "events/export/ReadingBatches.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/RowBatchCursor.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using lumo::events::ReadingBatches;
using lumo::readings::MeterData;
using lumo::storage::LumoDatabase;

namespace {

constexpr qint64 kUnknownMeters = 900000;

// The meters of the readings: those of the export support, and a look-up of a meter row that
// none of them is (a row that then cannot be read) counted, with something to do at one count.
class CountingMeters final : public lumo::readings::MeterLookup {
public:
    explicit CountingMeters(std::shared_ptr<lumo::test::ExportMeters> known) : mKnown(std::move(known)) {}
    std::shared_ptr<lumo::meters::Meter> ReturnMeterById(qint64 rowId) const override
    {
        auto meter = mKnown->ReturnMeterById(rowId);
        if (!meter && ++unknownLookups == atLookup && whenThere)
            whenThere();
        return meter;
    }
    std::shared_ptr<lumo::meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        return mKnown->ReturnMeterByMeterNumber(number);
    }
    mutable int unknownLookups = 0;
    int atLookup = -1;
    std::function<void()> whenThere;

private:
    std::shared_ptr<lumo::test::ExportMeters> mKnown;
};

// A real application database: 20,000 readings of meter 4242 (a known meter) and 1,500 of rows
// whose meters are gone (rows that cannot be made into readings).
class ReadingBatchesTest : public testing::Test {
protected:
    void SetUp() override
    {
        meterId = lumo::test::OpenWithBarn(db, file, *known, QStringLiteral("UTC"));
        ASSERT_NE(meterId, 0);
        lumo::readings::InstallMeterLookup(lookup);
        db->BeginTransaction();
        const QDateTime first(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < kKnownReadings + kGoneReadings; ++i) {
            MeterData reading;
            reading.MeterNumber = 4242;
            reading.MeterModel = MeterData::ModelV4;
            reading.SetMeterId(meterId);
            reading.MeterDate = reading.ComputerDate = first.addSecs(qint64(i) * 60);
            reading.KilowattHour = i;
            db->SavePersistentObject(&reading);
        }
        db->Commit();
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        // The newest rows' meters are gone (as in a file of an older release that removed a meter
        // without its readings): no meter of that row or number is known, each row's its own.
        db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        db->SQLExecute(QStringLiteral("UPDATE MeterData SET MeterID = ? + Id, MeterNumber = 5151 WHERE Id IN "
                                      "(SELECT Id FROM MeterData ORDER BY Id DESC LIMIT ?)"),
                       {kUnknownMeters, kGoneReadings});
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
        db->SQLExecute(QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    void TearDown() override
    {
        lumo::readings::InstallMeterLookup(nullptr);
        db->Close();
    }

    void Open(ReadingBatches& batches, const QString& where, const QVariantList& values = {})
    {
        auto cursor = batches.OpenCursor(file, QStringLiteral("SELECT * FROM MeterData WHERE ") + where +
                                                   QStringLiteral(" ORDER BY Id"),
                                         values);
        ASSERT_TRUE(cursor) << batches.Failure().toStdString();
        batches.ReadFrom(std::move(cursor));
    }

    static constexpr int kKnownReadings = 20000;
    static constexpr int kGoneReadings = 1500;
    LumoDatabase* db = nullptr;
    QString file;
    qint64 meterId = 0;
    std::shared_ptr<lumo::test::ExportMeters> known = std::make_shared<lumo::test::ExportMeters>();
    std::shared_ptr<CountingMeters> lookup = std::make_shared<CountingMeters>(known);
};

}  // namespace

// Rows that cannot be read are counted and passed over; a batch of nothing but them is followed by
// the next one, unless the reading was stopped meanwhile: asked while the first batch's last row
// was read, the reading ends there, with no failure and no further row made into a reading (the
// cursor may have stepped a batch ahead).
TEST_F(ReadingBatchesTest, AStopAskedInABatchOfUnreadableRowsEndsTheReadingThere)
{
    {
        ReadingBatches batches;
        Open(batches, QStringLiteral("MeterID >= ?"), {kUnknownMeters});
        EXPECT_TRUE(batches.Next().empty());
        EXPECT_TRUE(batches.Failure().isEmpty()) << batches.Failure().toStdString();
        EXPECT_EQ(batches.Skipped(), quint64(kGoneReadings));
    }
    lookup->unknownLookups = 0;
    ReadingBatches batches;
    Open(batches, QStringLiteral("MeterID >= ?"), {kUnknownMeters});
    lookup->atLookup = 1000; // the last row of the first batch
    lookup->whenThere = [&batches] { batches.Interrupt(); };
    EXPECT_TRUE(batches.Next().empty());
    EXPECT_TRUE(batches.Interrupted());
    EXPECT_TRUE(batches.Failure().isEmpty()) << batches.Failure().toStdString();
    EXPECT_EQ(batches.Skipped(), 1000u);
    EXPECT_EQ(lookup->unknownLookups, 1000);
    EXPECT_TRUE(batches.Next().empty());
}

// A stop from another thread (an export's Cancel, a quit) while the readings are read: the
// reading thread's next batch is empty, and so is every one after it.
TEST_F(ReadingBatchesTest, AStopFromAnotherThreadEndsTheReadingUnderWay)
{
    ReadingBatches batches;
    Open(batches, QStringLiteral("MeterID = ?"), {meterId});
    std::mutex mutex;
    std::condition_variable changed;
    bool firstRead = false;
    bool stopping = false;
    std::atomic<int> read{0};
    std::thread reader([&] {
        auto batch = batches.Next();
        read += int(batch.size());
        {
            std::unique_lock lock(mutex);
            firstRead = true;
            changed.notify_all();
            changed.wait(lock, [&] { return stopping; });
        }
        for (batch = batches.Next(); !batch.empty(); batch = batches.Next())
            read += int(batch.size());
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstRead; });
        stopping = true;
        changed.notify_all();
    }
    batches.Interrupt(); // while the reader reads its next batches
    reader.join();
    EXPECT_TRUE(batches.Interrupted());
    EXPECT_GE(read.load(), 1000);
    EXPECT_LE(read.load(), kKnownReadings);
    EXPECT_TRUE(batches.Next().empty());
}

// The readings of a statement that leaves columns out, read a batch at a time while another thread
// takes each batch and lets go of it (as an export's formatters do): every reading holds its own
// row's values, also those held on past many later batches and past the reader's end, and the
// readings of twenty batches are made in the memory of about two.
TEST_F(ReadingBatchesTest, ReadingsLetGoOfElsewhereAreMadeAgainInTheirPlaceWhileHeldOnesKeepTheirRows)
{
    const auto columns =
        MeterData::ResultColumnsFor({QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour")});
    ASSERT_TRUE(columns.LeftOut.contains(QStringLiteral("Voltage1")));
    const QDateTime first(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    const auto expectOwnRow = [&first](const MeterData& reading) {
        const qint64 i = first.secsTo(reading.ComputerDate) / 60;
        EXPECT_EQ(reading.KilowattHour, double(i)) << reading.Id();
        EXPECT_EQ(reading.MeterDate, reading.ComputerDate) << reading.Id();
        EXPECT_EQ(reading.MeterNumber, 4242);
        EXPECT_EQ(reading.Voltage1, 0.0);
    };
    std::vector<std::shared_ptr<MeterData>> held;
    std::set<const MeterData*> places;
    std::size_t count = 0;
    std::size_t largest = 0;
    {
        ReadingBatches batches;
        auto cursor = batches.OpenCursor(
            file, QStringLiteral("SELECT %1 FROM MeterData WHERE MeterID = ? ORDER BY Id").arg(columns.Terms),
            {meterId});
        ASSERT_TRUE(cursor) << batches.Failure().toStdString();
        batches.ReadFrom(std::move(cursor), columns.LeftOut);
        for (auto batch = batches.Next(); !batch.empty(); batch = batches.Next()) {
            count += batch.size();
            largest = std::max(largest, batch.size());
            for (const auto& reading : batch)
                places.insert(reading.get());
            std::thread user([&, taken = std::move(batch)]() mutable {
                for (const auto& reading : taken) {
                    expectOwnRow(*reading);
                    // What a summary gives its rows; never seen by the next reading made here.
                    EXPECT_FALSE(reading->HasAssignedValues()) << reading->Id();
                    reading->SetValue(QStringLiteral("Mean"), reading->KilowattHour);
                    if (reading->Id() % 997 == 0)
                        held.push_back(reading);
                }
                taken.clear();
            });
            user.join();
        }
        EXPECT_TRUE(batches.Failure().isEmpty()) << batches.Failure().toStdString();
        EXPECT_EQ(batches.Skipped(), 0u);
    }
    EXPECT_EQ(count, std::size_t(kKnownReadings));
    EXPECT_GE(held.size(), 10u);
    EXPECT_LE(places.size(), 2 * largest + held.size());
    for (const auto& reading : held) {
        expectOwnRow(*reading);
        EXPECT_EQ(reading->Value(QStringLiteral("Mean")), QVariant(reading->KilowattHour));
    }
    held.clear(); // let go of after the reader has gone
}

// A read of many rows keeps few pages once its first row is in, whether the rows come in the
// order of a tree or from the engine's sort of them (which its full cache served): every row comes
// in its order, and the connection's cache holds no more than its stepping bound, not the pages of
// every tree the rows were read from.
TEST_F(ReadingBatchesTest, AReadOfManyRowsKeepsFewPagesOnceItsFirstRowIsIn)
{
    struct Case {
        const char* what;
        const char* order;
        bool descending;
    };
    const Case cases[] = {
        {"rows in the order of their tree", "Id", false},
        {"rows the engine sorts", "KilowattHour * -1, Id", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lumo::storage::RowBatchCursor cursor(
            file, QStringLiteral("SELECT Id, KilowattHour, MeterNumber FROM MeterData ORDER BY %1").arg(c.order), {});
        ASSERT_TRUE(cursor.IsOpen()) << cursor.ErrorMessage().toStdString();
        int rows = 0;
        int outOfOrder = 0;
        double previous = 0;
        while (cursor.NextRows(1000, [&](const lumo::storage::StatementRow& row) {
            const double value = c.descending ? row.Real(1) : double(row.Integer(0));
            if (rows > 0 && (c.descending ? value > previous : value <= previous))
                ++outOfOrder;
            previous = value;
            ++rows;
        })) {
        }
        EXPECT_EQ(rows, kKnownReadings + kGoneReadings);
        EXPECT_EQ(outOfOrder, 0);
        EXPECT_TRUE(cursor.AtEnd());
        EXPECT_TRUE(cursor.ErrorMessage().isEmpty()) << cursor.ErrorMessage().toStdString();
        EXPECT_LE(cursor.PageCacheBytes(), 2 * lumo::storage::RowBatchCursor::kSteppingCacheKiB * 1024)
            << "bytes of pages kept in the cache";
    }
}

namespace {

// The threads of the process as its kernel counts them.
int ThreadsNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// What a reading holds, column by column as it would be stored, with its row Id.
QString Holding(const MeterData& reading)
{
    QStringList cells{QString::number(reading.Id())};
    for (const auto& [column, value] : reading.Operator_Convert())
        cells << column + QLatin1Char('=') + (value.isNull() ? QStringLiteral("NULL") : value.toString());
    return cells.join(QLatin1Char('|'));
}

// What a reading of a statement came to: the readings in their order, its failure, its skipped
// rows and whether it was stopped.
struct Outcome {
    QStringList readings;
    QString failure;
    quint64 skipped = 0;
    bool stopped = false;
};

}  // namespace

// The cells copied out of the engine on the stepping thread give the readings that the engine's
// own rows give, read batch by batch in turn on one thread (the cursor's rows straight into a
// reader): the same readings in the same order, the same rows passed over, the same failure in the
// engine's words at a row mid-way, and a stop between two batches ending the reading there.
TEST_F(ReadingBatchesTest, TheCopiedCellsGiveTheReadingsOfTheEnginesOwnRows)
{
    // NULL cells, texts beyond ASCII and texts left empty, numbers kept as text, among the rows.
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Voltage1 = NULL, Firmware = NULL WHERE Id % 3 = 0"));
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Firmware = 'fw-\u00e4\u00df-' || Id, Checksum = '' "
                                  "WHERE Id % 3 = 1"));
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Current1 = '12.5', Checksum = x'00ff' WHERE Id % 5 = 2"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();

    const QString all = QStringLiteral("SELECT * FROM MeterData WHERE MeterID = ? AND Id <= ? ORDER BY Id");
    // At row 2,500 (in the third batch) the engine fails the statement.
    const QString failing = QStringLiteral(
        "SELECT *, CASE WHEN Id = 2500 THEN abs(-9223372036854775807 - 1) END AS Fault FROM MeterData "
        "WHERE MeterID = ? AND Id <= ? ORDER BY Id");
    struct Case {
        const char* what;
        QString sql;
        qint64 meter;  // -1: every meter's
        qint64 lastId;
        int stopAfter;  // batches; -1: none
        int readings;
    };
    const Case cases[] = {
        {"a row short of a batch", all, meterId, 999, -1, 999},
        {"one whole batch", all, meterId, 1000, -1, 1000},
        {"a row past a batch", all, meterId, 1001, -1, 1001},
        {"many batches, their last short", all, meterId, 7500, -1, 7500},
        {"rows that cannot be read after the others", all, -1, 1 << 30, -1, kKnownReadings},
        // The failing batch's rows are not given.
        {"a failure mid-way", failing, meterId, 1 << 30, -1, 2000},
        {"a stop mid-way", all, meterId, 1 << 30, 3, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString sql = c.sql;
        QVariantList values{c.meter, c.lastId};
        if (c.meter < 0) {
            sql.replace(QStringLiteral("MeterID = ?"), QStringLiteral("MeterID >= ?"));
            values[0] = 0;
        }

        Outcome plain;
        {
            lumo::storage::RowBatchCursor cursor(file, sql, values);
            ASSERT_TRUE(cursor.IsOpen()) << cursor.ErrorMessage().toStdString();
            MeterData::StatementReader reader;
            for (int batches = 0;; ) {
                if (batches == c.stopAfter) {
                    plain.stopped = true;
                    break;
                }
                QStringList errors;
                bool any = false;
                const auto readings = reader.Read(
                    [&](const std::function<void(const lumo::storage::StatementRow&)>& each) {
                        return cursor.NextRows(1000, each);
                    },
                    any, &errors);
                plain.skipped += quint64(errors.size());
                if (!any) {
                    if (!cursor.AtEnd() || !cursor.ErrorMessage().isEmpty())
                        plain.failure = QStringLiteral("The readings could not be read: ") + cursor.ErrorMessage();
                    break;
                }
                if (readings.empty())
                    continue;
                ++batches;
                for (const auto& reading : readings)
                    plain.readings << Holding(*reading);
            }
        }

        Outcome overlapped;
        {
            ReadingBatches batches;
            auto cursor = batches.OpenCursor(file, sql, values);
            ASSERT_TRUE(cursor) << batches.Failure().toStdString();
            batches.ReadFrom(std::move(cursor));
            int taken = 0;
            for (auto batch = batches.Next(); !batch.empty(); batch = batches.Next()) {
                for (const auto& reading : batch)
                    overlapped.readings << Holding(*reading);
                if (++taken == c.stopAfter)
                    batches.Interrupt();
            }
            overlapped.failure = batches.Failure();
            overlapped.skipped = batches.Skipped();
            overlapped.stopped = batches.Interrupted();
        }

        EXPECT_EQ(plain.readings.size(), c.readings);
        EXPECT_EQ(plain.failure.isEmpty(), c.sql != failing) << plain.failure.toStdString();
        EXPECT_EQ(overlapped.readings.size(), plain.readings.size());
        // The first reading that differs, if any.
        const auto differs = std::mismatch(overlapped.readings.begin(), overlapped.readings.end(),
                                           plain.readings.begin(), plain.readings.end());
        if (differs.first != overlapped.readings.end() && differs.second != plain.readings.end()) {
            EXPECT_EQ(*differs.first, *differs.second);
        }
        EXPECT_EQ(overlapped.failure, plain.failure);
        EXPECT_EQ(overlapped.skipped, plain.skipped);
        EXPECT_EQ(overlapped.stopped, plain.stopped);
    }
}

// The cursor steps on a thread of its own while the readings are made: a stop once a batch is
// taken ends the reading at the next batch (whatever was stepped meanwhile), with no failure; the
// thread is gone once the reading has ended, stopped, at its end, or left half read.
TEST_F(ReadingBatchesTest, TheSteppingThreadEndsWithTheReadingWhicheverWayItEnds)
{
    enum class End { Stopped, Read, LeftHalfRead };
    for (const End end : {End::Stopped, End::Read, End::LeftHalfRead}) {
        SCOPED_TRACE(int(end));
        const int before = ThreadsNow();
        std::size_t read = 0;
        {
            ReadingBatches batches;
            Open(batches, QStringLiteral("MeterID = ?"), {meterId});
            read = batches.Next().size();
            ASSERT_EQ(read, 1000u);
            // It has stepped a batch ahead and waits for room.
            EXPECT_EQ(ThreadsNow(), before + 1);
            if (end == End::Stopped) {
                batches.Interrupt();
                EXPECT_TRUE(batches.Next().empty());
                EXPECT_TRUE(batches.Failure().isEmpty()) << batches.Failure().toStdString();
                EXPECT_EQ(ThreadsNow(), before);
            } else if (end == End::Read) {
                for (auto batch = batches.Next(); !batch.empty(); batch = batches.Next())
                    read += batch.size();
                EXPECT_EQ(read, std::size_t(kKnownReadings));
                EXPECT_TRUE(batches.Failure().isEmpty()) << batches.Failure().toStdString();
                EXPECT_EQ(ThreadsNow(), before);
            }
            if (end != End::LeftHalfRead) {
                EXPECT_TRUE(batches.Next().empty());
            }
        }
        EXPECT_EQ(ThreadsNow(), before);
    }
}
