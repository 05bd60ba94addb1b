// The readings list paged through readings taken in New York across both clock changes: the
// stored texts carry the offsets of the moment, and in the autumn the hour from 1:00 to 2:00 is
// written twice. The meter's own clock runs 25 minutes fast until it is set right halfway
// through each day. Each reading is listed once, newest first by the instant of the computer's
// clock.
#include "ui/controls/MeterListbox.h"
#include "ui/controls/ReadingListbox.h"

#include "core/util/Clock.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "readings/MeterData.h"
#include "readings/ReadingPages.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace lumo::ui::controls {
namespace {

constexpr qint64 kNumber = 100000000001;

// The instant on New York's clock, with the offset it had then.
QDateTime InNewYork(const QDateTime& utc)
{
    return utc.toOffsetFromUtc(QTimeZone("America/New_York").offsetFromUtc(utc));
}

TEST(ReadingListPages, EachReadingOnceAcrossBothClockChangesInNewYork)
{
    test::TestApplication app;
    core::ManualClock clock{QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC)};
    meters::MeterPreferences::Install(nullptr);
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
    }
    auto store = std::make_shared<meters::DatabaseMeterStore>(*database);
    meters::MeterStore::Install(store);
    auto manager = std::make_shared<meters::MeterManager>(store, &clock);
    auto meter = meters::LocalMeterV3::Create(QStringLiteral("M"), kNumber, 11, QStringLiteral("/dev/ttyS9"), 60);
    meter->SetTimerInterval(-1);
    meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*manager, meter));

    // Every 20 minutes from 0:00 to 3:40 on New York's clock on both days of change, stored out of
    // order (ids do not follow time).
    QList<QDateTime> instants;
    for (const QDateTime& midnight : {QDateTime(QDate(2026, 3, 8), QTime(5, 0), Qt::UTC),
                                      QDateTime(QDate(2026, 11, 1), QTime(4, 0), Qt::UTC)})
        for (int i = 0; i < 12; ++i)
            instants.append(midnight.addSecs(20 * 60 * i));
    std::map<QDateTime, qint64> idByInstant;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = pass; i < instants.size(); i += 2) {
            readings::MeterData reading(meter->PersistentObjectInterface_Id());
            reading.MeterNumber = kNumber;
            reading.MeterModel = 11;
            reading.ComputerDate = InNewYork(instants[i]);
            reading.MeterDate = InNewYork(instants[i].addSecs(i % 12 < 6 ? 25 * 60 : 0));
            database->SavePersistentObject(&reading);
            idByInstant[instants[i]] = reading.PersistentObjectInterface_Id();
        }
    QList<qint64> expected;
    for (auto it = idByInstant.rbegin(); it != idByInstant.rend(); ++it)
        expected.append(it->second);
    // The autumn hour's texts do interleave: the stored order by text is not the order in time.
    {
        const lumo::test::TestsOwnStatements own;
        auto byText = database->SQLSelect(
            QStringLiteral("SELECT Id FROM MeterData WHERE MeterId = ? ORDER BY ComputerDate DESC, Id DESC"),
            {meter->PersistentObjectInterface_Id()});
        QList<qint64> ids;
        for (; byText && !byText->AtEOF(); byText->MoveNext())
            ids.append(byText->FieldAt(1).toLongLong());
        ASSERT_EQ(ids.size(), expected.size());
        ASSERT_NE(ids, expected);
    }

    MeterListbox meterList;
    meterList.ApplyMainWindowDesign();
    meterList.SetMeterManager(manager);
    meterList.DataMapEvents().GetObjects.Set([&](const DataObjectPtr&) -> std::optional<DataObjectList> {
        return DataObjectList{meter};
    });
    meterList.DataMapEvents().GetFolders.Set(
        [](const DataObjectPtr&) -> std::optional<DataObjectList> { return DataObjectList{}; });
    meterList.UpdateFromData();
    meterList.SetListIndex(0);
    QWidget window;
    ReadingListbox list(&window);
    list.ApplyMainWindowDesign();
    list.BatchCount = 5;
    list.SetDatabase(database);
    list.SetMeterList(&meterList);
    list.SetMeterManager(manager);
    list.resize(200, 10 + list.HeaderHeight() + 3 * list.RowHeight());
    window.show();

    // The main window's first page, as it asks for it, then the pages the list fetches itself.
    readings::ReadingPages pages(*database);
    std::optional<readings::MeterDataList> firstPage;
    QObject::connect(&pages, &readings::ReadingPages::PageReady, &pages,
                     [&](quint64, qint64, const readings::MeterDataList& page, const QStringList&) { firstPage = page; });
    pages.RequestPage(*meter, 0, 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstPage.has_value(); }, lumo::test::kHangGuardMs));
    ASSERT_EQ(firstPage->size(), 7u);
    for (const auto& reading : *firstPage)
        list.AddRowRegular(*reading);
    for (int page = 0; page < 10 && !list.EndReached(); ++page) {
        list.SetScrollPosition(list.RowCount());
        list.ForceLoadCheck();
        list.Watcher_Action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list.IsLoading(); }, lumo::test::kHangGuardMs));
    }
    EXPECT_TRUE(list.EndReached());
    QList<qint64> shown;
    for (int row = 0; row < list.RowCount(); ++row)
        shown.append(list.Cell(row, 0).toLongLong());
    EXPECT_EQ(shown, expected);

    list.DeleteAllRows();
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    manager.reset();
    meters::MeterStore::Install(nullptr);
    database->Close();
}

}  // namespace
}  // namespace lumo::ui::controls
