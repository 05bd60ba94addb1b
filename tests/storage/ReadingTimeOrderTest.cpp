// Readings put in time order by the instant of their date, across both clock changes of zones
// west and east of UTC and one with a half-hour offset, whatever the computer's zone.
#include "StorageFixture.h"

#include "storage/LumoDatabaseDeltaProcessingThread.h"
#include "support/TestEnvironment.h"

#include <QTimeZone>

#include <algorithm>

using namespace lumo::storage;

namespace {

// The stored text of an instant in a zone: the local time with the offset then in force.
QString TextIn(const QDateTime& instant, const QTimeZone& zone)
{
    const QDateTime local = instant.toTimeZone(zone);
    const int offset = local.offsetFromUtc();
    const int magnitude = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + (offset < 0 ? QStringLiteral(" -") : QStringLiteral(" +")) +
           QStringLiteral("%1:%2").arg(magnitude / 60, 2, 10, QLatin1Char('0')).arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

struct Change {
    const char* zone;
    QDate after;  // the first clock change after this day
    bool autumn;  // the clocks go back: the second reading's text sorts before the first's
};

// 2026: New York goes forward on 8 March and back on 1 November; Berlin on 29 March and
// 25 October; Adelaide (+10:30 in summer, +9:30 in winter) back on 5 April and forward on
// 4 October.
const Change kChanges[] = {
    {"America/New_York", QDate(2026, 3, 1), false}, {"America/New_York", QDate(2026, 10, 20), true},
    {"Europe/Berlin", QDate(2026, 3, 20), false},   {"Europe/Berlin", QDate(2026, 10, 20), true},
    {"Australia/Adelaide", QDate(2026, 3, 20), true}, {"Australia/Adelaide", QDate(2026, 9, 20), false},
};

class ReadingTimeOrderTest : public lumo::test::StorageFixture {
protected:
    // Three readings of one meter around the change: 5 kWh two hours before it, 10 kWh half an
    // hour before, 20 kWh twenty minutes after. In autumn the last one's local time is earlier
    // than the second's (New York: 01:30 EDT, then 01:10 EST).
    void AddReadingsAround(const Change& change)
    {
        const QTimeZone zone(change.zone);
        ASSERT_TRUE(zone.isValid());
        const auto transition = zone.nextTransition(QDateTime(change.after, QTime(0, 0), Qt::UTC));
        ASSERT_TRUE(transition.atUtc.isValid());
        ASSERT_LT(change.after.daysTo(transition.atUtc.date()), 60);
        changeAt = transition.atUtc;
        db->SQLExecute(QStringLiteral("DELETE FROM MeterData"));
        meter = AddMeter(++number);
        const QDateTime times[] = {changeAt.addSecs(-7200), changeAt.addSecs(-1800), changeAt.addSecs(1200)};
        const double values[] = {5, 10, 20};
        for (int i = 0; i < 3; ++i) {
            texts << TextIn(times[i], zone);
            AddReading({.meterId = meter, .meterNumber = number, .date = texts.last(), .kilowattHour = values[i],
                        .diffsCalculated = 0});
        }
        ASSERT_EQ(texts[2] < texts[1], change.autumn) << texts.join(QStringLiteral(", ")).toStdString();
    }
    static QList<double> Values(const RecordSetPtr& rows)
    {
        QList<double> values;
        if (rows)
            for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext())
                values << rows->DoubleValue(QStringLiteral("KilowattHour"));
        return values;
    }
    static QList<double> Values(std::optional<PersistentObjectIterator> records)
    {
        QList<double> values;
        for (; records && !records->AtEOF(); records->MoveNext())
            values << records->CurrentItem()->DoubleValue(QStringLiteral("KilowattHour"));
        return values;
    }

    qint64 number = 100;
    qint64 meter = 0;
    QDateTime changeAt;
    QStringList texts;
};

}  // namespace

TEST_F(ReadingTimeOrderTest, QueriesOrderAndBoundReadingsByInstantAcrossClockChanges)
{
    for (const Change& change : kChanges) {
        SCOPED_TRACE(std::string(change.zone) + (change.autumn ? " back" : " forward"));
        texts.clear();
        AddReadingsAround(change);
        if (HasFatalFailure())
            return;
        const qint64 other = AddMeter(++number);
        for (const char* computerZone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
            SCOPED_TRACE(computerZone);
            lumo::test::ScopedTimeZone scoped(computerZone);
            EXPECT_EQ(Values(db->ReturnLatestMeterData(meter)), (QList<double>{20}));
            EXPECT_EQ(Values(db->ReturnLatestMeterDatas(meter, 2)), (QList<double>{20, 10}));
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(meter, 2, false)), (QList<double>{20, 10}));
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(meter, 2, true)), (QList<double>{5, 10}));
            EXPECT_EQ(Values(db->ReturnReadingsForMeters({meter, other}, 3, true)), (QList<double>{5, 10, 20}));
            // The hour around the change: the two readings in it, in time order.
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(meter, changeAt.addSecs(-3600), changeAt.addSecs(3600), true,
                                                        false)),
                      (QList<double>{10, 20}));
            EXPECT_EQ(Values(db->ReturnReadingsForMeter(meter, changeAt.addSecs(-1800), changeAt.addSecs(1199), true,
                                                        false)),
                      (QList<double>{10}));
            // The growth over the hour (the "Today" of a meter's list): +10, never -10.
            RecordSetPtr first;
            RecordSetPtr last;
            db->ReturnFirstAndLastReading(meter, changeAt.addSecs(-3600), changeAt.addSecs(3600), first, last, true,
                                          false);
            ASSERT_TRUE(first && last);
            EXPECT_EQ(last->DoubleValue(QStringLiteral("KilowattHour")) - first->DoubleValue(QStringLiteral("KilowattHour")),
                      10);
            EXPECT_EQ(db->ReturnNumberOfMeterDataOlderThanThisDate(changeAt), 2);
            EXPECT_EQ(db->ReturnNumberOfMeterDataOlderThanThisDate(changeAt.addSecs(-1800)), 1);
        }
        // Differences follow the instants too: the reading after the change grew by 10.
        LumoDatabaseDeltaProcessingThread thread(db);
        thread.SetPauseFactor(0);
        db->SetNeedsDiffCalculation(true);
        thread.RunPasses();
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE KilowattHour = 20 AND DiffKilowattHour = 10")),
                  1);
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE KilowattHour = 10 AND DiffKilowattHour = 5")),
                  1);
    }
}

// The readings list pages by the computer's clock: a meter clock set right, or a computer clock
// going back in autumn, changes neither the order nor the cut of the pages.
TEST_F(ReadingTimeOrderTest, PagesFollowTheComputerDateWhateverTheMetersClock)
{
    const QTimeZone newYork("America/New_York");
    // Readings a minute apart from 05:28 UTC on 1 November 2026, across New York's change at
    // 06:00 UTC; the meter's clock runs four minutes fast until it is set right after the second.
    const QDateTime first(QDate(2026, 11, 1), QTime(5, 58), Qt::UTC);
    const qint64 id = AddMeter(9);
    QList<qint64> ids;
    for (int i = 0; i < 4; ++i) {
        const QDateTime computer = first.addSecs(60 * i);
        const QDateTime meterClock = computer.addSecs(i < 2 ? 240 : 0);
        ids.prepend(AddReading({.meterId = id,
                                .meterNumber = 9,
                                .date = TextIn(meterClock, newYork),
                                .computerDate = TextIn(computer, newYork),
                                .kilowattHour = double(i)}));
    }
    auto idsOf = [](PersistentObjectIterator rows) {
        QList<qint64> found;
        for (; !rows.AtEOF(); rows.MoveNext())
            found << rows.CurrentItem()->IntegerValue(QStringLiteral("Id"));
        return found;
    };
    QList<qint64> oldestFirst = ids;
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    for (const char* computerZone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(computerZone);
        lumo::test::ScopedTimeZone scoped(computerZone);
        EXPECT_EQ(idsOf(db->ReturnXReadingsForMeter(id, 0, 10, true)), ids);
        EXPECT_EQ(idsOf(db->ReturnXReadingsForMeter(id, 0, 10, false)), oldestFirst);
        EXPECT_EQ(idsOf(db->ReturnXReadingsForMeter(id, 1, 2, true)), ids.mid(1, 2));
        // The list's next page follows its oldest row.
        for (int shown = 1; shown < 4; ++shown) {
            auto after = db->Prepare(LumoDatabase::ReturnReadingsForMeterAfterSQL(false));
            EXPECT_EQ(idsOf(PersistentObjectIterator(after->SQLSelect({id, ids[shown - 1], 10}))),
                      ids.mid(shown));
        }
    }
    // Both orders are read from the index of meter and instant, without a sort.
    for (const QString& sql :
         {LumoDatabase::ReturnXReadingsForMeterSQL(true), LumoDatabase::ReturnXReadingsForMeterSQL(false),
          LumoDatabase::ReturnReadingsForMeterAfterSQL(false)}) {
        RecordSetPtr plan = db->SQLSelect(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, {id, 0, 10});
        ASSERT_TRUE(plan) << sql.toStdString();
        QString detail;
        for (plan->MoveFirst(); !plan->AtEOF(); plan->MoveNext())
            detail += plan->StringValue(QStringLiteral("detail")) + QLatin1Char('\n');
        EXPECT_TRUE(detail.contains(QLatin1String("meterdata_meterid_computerdateinstant_idx")))
            << detail.toStdString();
        EXPECT_FALSE(detail.contains(QLatin1String("TEMP B-TREE"))) << detail.toStdString();
    }
}

TEST_F(ReadingTimeOrderTest, EveryWriterGetsTheInstantsOfItsStoredTexts)
{
    const qint64 id = AddMeter(9);
    // Written as another program would, without the instants: the file's trigger fills them.
    const qint64 raw = AddReading({.meterId = id,
                                   .meterNumber = 9,
                                   .date = "2026-11-01 01:30:00 -04:00",
                                   .computerDate = "2026-11-01 01:10:00 -05:00"});
    auto instantOf = [&](const char* column) {
        return Count(QStringLiteral("SELECT %1 FROM MeterData WHERE Id = ?").arg(QLatin1String(column)),
                     {raw});
    };
    EXPECT_EQ(instantOf("DateInstant"),
              QDateTime(QDate(2026, 11, 1), QTime(5, 30), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(instantOf("ComputerDateInstant"),
              QDateTime(QDate(2026, 11, 1), QTime(6, 10), Qt::UTC).toSecsSinceEpoch());
    // A time written back (as UTC text) moves its own instant, and only that one.
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Date = '2026-11-01 06:10:00' WHERE Id = ?"), {raw});
    EXPECT_EQ(instantOf("DateInstant"),
              QDateTime(QDate(2026, 11, 1), QTime(6, 10), Qt::UTC).toSecsSinceEpoch());
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET ComputerDate = '2026-11-01 07:00:00' WHERE Id = ?"),
                   {raw});
    EXPECT_EQ(instantOf("ComputerDateInstant"),
              QDateTime(QDate(2026, 11, 1), QTime(7, 0), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(instantOf("DateInstant"),
              QDateTime(QDate(2026, 11, 1), QTime(6, 10), Qt::UTC).toSecsSinceEpoch());
    // An instant a writer brings with only one of them is not taken on trust.
    db->SQLExecute(
        QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, DateInstant) "
                       "VALUES (?, 9, '2026-01-01 00:00:00', '2026-01-01 00:00:00', 5)"),
        {id});
    EXPECT_EQ(Count(QStringLiteral("SELECT DateInstant FROM MeterData WHERE Id = ?"), {db->LastRowID()}),
              QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    // The queries of a meter's readings by time use the index on meter and instant.
    RecordSetPtr plan = db->SQLSelect(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM MeterData WHERE MeterID = ? ORDER BY ") +
                                          LumoDatabase::TimeOrder(QStringLiteral("Date"), false) +
                                          QStringLiteral(" LIMIT 1"),
                                      {id});
    ASSERT_TRUE(plan);
    QString detail;
    for (plan->MoveFirst(); !plan->AtEOF(); plan->MoveNext())
        detail += plan->StringValue(QStringLiteral("detail")) + QLatin1Char('\n');
    EXPECT_TRUE(detail.contains(QLatin1String("meterdata_meterid_dateinstant_idx"))) << detail.toStdString();
    EXPECT_FALSE(detail.contains(QLatin1String("TEMP B-TREE"))) << detail.toStdString();
}

TEST_F(ReadingTimeOrderTest, AFileOfThisReleaseWithoutInstantsGetsThemWhenOpened)
{
    const qint64 id = AddMeter(9);
    AddReading({.meterId = id,
                .meterNumber = 9,
                .date = "2026-11-01 01:30:00 -04:00",
                .computerDate = "2026-11-01 01:31:00 -04:00",
                .kilowattHour = 10});
    AddReading({.meterId = id,
                .meterNumber = 9,
                .date = "2026-11-01 01:10:00 -05:00",
                .computerDate = "2026-11-01 01:11:00 -05:00",
                .kilowattHour = 20});
    // As earlier builds left the file: without any instants, and with the instant of Date alone,
    // its insert trigger and the index of meter and computer date text.
    const QStringList withoutInstants{
        QStringLiteral("ALTER TABLE MeterData RENAME TO MeterData_new"), LumoDatabase::MeterDataCreationSQL(),
        QStringLiteral(
            "INSERT INTO MeterData (Id, MeterId, MeterNumber, Date, ComputerDate, KilowattHour) SELECT Id, "
            "MeterId, MeterNumber, Date, ComputerDate, KilowattHour FROM MeterData_new"),
        QStringLiteral("DROP TABLE MeterData_new")};
    const QStringList dateInstantOnly =
        withoutInstants +
        QStringList{
            QStringLiteral("ALTER TABLE MeterData ADD COLUMN DateInstant INTEGER"),
            QStringLiteral("UPDATE MeterData SET DateInstant = CAST(strftime('%s', Date) AS INTEGER)"),
            QStringLiteral(
                "CREATE INDEX meterdata_meterid_dateinstant_idx ON MeterData(MeterID, DateInstant)"),
            QStringLiteral("CREATE TRIGGER meterdata_dateinstant_insert AFTER INSERT ON MeterData WHEN "
                           "NEW.DateInstant IS NULL BEGIN UPDATE MeterData SET DateInstant = "
                           "CAST(strftime('%s', NEW.Date) AS INTEGER) WHERE Id = NEW.Id; END"),
            QStringLiteral(
                "CREATE INDEX meterdata_meterid_computerdate_idx ON meterdata(meterid, computerdate)")};
    for (const QStringList& statements : {withoutInstants, dateInstantOnly}) {
        SCOPED_TRACE(statements.size());
        for (const QString& statement : statements) {
            db->SQLExecute(statement);
            ASSERT_FALSE(db->Error()) << statement.toStdString() << ": " << db->ErrorMessage().toStdString();
        }
        ASSERT_FALSE(
            db->HasColumnInTable(LumoDatabase::ComputerInstantColumn(), QStringLiteral("MeterData")));
        db->Close();
        ASSERT_TRUE(db->Initialize(DatabasePath()));
        EXPECT_EQ(Values(db->ReturnLatestMeterData(id)), (QList<double>{20}));
        EXPECT_EQ(Values(db->ReturnXReadingsForMeter(id, 0, 1, true)), (QList<double>{20}));
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE DateInstant IS NULL OR "
                                       "ComputerDateInstant IS NULL")),
                  0);
        EXPECT_EQ(
            Count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                 "('meterdata_dateinstant_insert', 'meterdata_meterid_computerdate_idx')")),
            0);
        // A reading stored now gets both instants.
        AddReading({.meterId = id, .meterNumber = 9, .date = "2026-11-02 00:00:00 +00:00"});
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE DateInstant IS NULL OR "
                                       "ComputerDateInstant IS NULL")),
                  0);
        db->SQLExecute(QStringLiteral("DELETE FROM MeterData WHERE Date = '2026-11-02 00:00:00 +00:00'"));
    }
}
