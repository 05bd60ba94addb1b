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
#include "storage/TimezoneInfo.h"
#include "support/HomeMeterStore.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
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

// The parts of the program the lists work with: the database in the home folder, its meter store
// and a meter manager on a clock of the test's.
struct ListsProgram {
    enum Choice { NoneChosen, FirstRowChosen };

    void Open()
    {
        ASSERT_NO_FATAL_FAILURE(lumo::test::OpenHomeMeterStore(database, store));
        manager = std::make_shared<meters::MeterManager>(store, &clock);
    }
    // The meter list of `meters` in the main window's design, with `choice`, and the reading list
    // of its choice in that design, in pages of five, three rows high, shown in `window`.
    void Show(QWidget& window, ReadingListbox& list, MeterListbox& meterList, const DataObjectList& meters,
              Choice choice)
    {
        meterList.ApplyMainWindowDesign();
        meterList.SetMeterManager(manager);
        meterList.DataMapEvents().GetObjects.Set(
            [meters](const DataObjectPtr&) -> std::optional<DataObjectList> { return meters; });
        meterList.DataMapEvents().GetFolders.Set(
            [](const DataObjectPtr&) -> std::optional<DataObjectList> { return DataObjectList{}; });
        meterList.UpdateFromData();
        if (choice == FirstRowChosen)
            meterList.SetListIndex(0);
        list.ApplyMainWindowDesign();
        list.BatchCount = 5;
        list.SetDatabase(database);
        list.SetMeterList(&meterList);
        list.SetMeterManager(manager);
        list.resize(200, 10 + list.HeaderHeight() + 3 * list.RowHeight());
        window.show();
    }
    // The list emptied, the work it started ended, the parts let go and the database closed.
    void End(ReadingListbox& list)
    {
        list.DeleteAllRows();
        lumo::test::CloseHomeMeterStore(manager, database);
    }

    test::TestApplication app;
    core::ManualClock clock{QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC)};
    storage::LumoDatabase* database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> store;
    std::shared_ptr<meters::MeterManager> manager;
};

TEST(ReadingListPages, EachReadingOnceAcrossBothClockChangesInNewYork)
{
    ListsProgram program;
    ASSERT_NO_FATAL_FAILURE(program.Open());
    storage::LumoDatabase* database = program.database;
    auto& manager = program.manager;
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
    QWidget window;
    ReadingListbox list(&window);
    program.Show(window, list, meterList, DataObjectList{meter}, ListsProgram::FirstRowChosen);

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

    program.End(list);
}

// A page the list asked for itself, for the meter chosen before, comes after the list was emptied
// for another meter and given that one's first page: it is dropped, never listed under the meter
// chosen now.
TEST(ReadingListPages, ThePreviousMetersLatePageIsNotListedUnderTheMeterChosenNow)
{
    ListsProgram program;
    ASSERT_NO_FATAL_FAILURE(program.Open());
    storage::LumoDatabase* database = program.database;
    auto& manager = program.manager;
    std::map<qint64, QSet<qint64>> idsOfMeter;
    std::vector<std::shared_ptr<meters::Meter>> meters;
    for (const qint64 number : {kNumber, kNumber + 1}) {
        auto meter = meters::LocalMeterV3::Create(QStringLiteral("M%1").arg(number), number, 11,
                                                  QStringLiteral("/dev/ttyS9"), 60);
        meter->SetTimerInterval(-1);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(*manager, meter));
        for (int i = 0; i < 12; ++i) {
            readings::MeterData reading(meter->PersistentObjectInterface_Id());
            reading.MeterNumber = number;
            reading.MeterModel = 11;
            reading.ComputerDate = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(60 * i);
            reading.MeterDate = reading.ComputerDate;
            database->SavePersistentObject(&reading);
            idsOfMeter[number].insert(reading.PersistentObjectInterface_Id());
        }
        meters.push_back(meter);
    }
    MeterListbox meterList;
    QWidget window;
    ReadingListbox list(&window);
    program.Show(window, list, meterList, DataObjectList{meters[0], meters[1]}, ListsProgram::NoneChosen);

    // The newest readings of a meter as the main window's first page gives them.
    const auto firstPage = [&](const meters::Meter& meter) {
        readings::ReadingPages pages(*database);
        std::optional<readings::MeterDataList> page;
        QObject::connect(&pages, &readings::ReadingPages::PageReady, &pages,
                         [&](quint64, qint64, const readings::MeterDataList& rows, const QStringList&) { page = rows; });
        pages.RequestPage(meter, 0, 6);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page.has_value(); }, lumo::test::kHangGuardMs));
        return page.value_or(readings::MeterDataList{});
    };
    meterList.SelectMeter(kNumber);
    for (const auto& reading : firstPage(*meters[0]))
        list.AddRowRegular(*reading);
    const auto pageOfB = firstPage(*meters[1]);
    ASSERT_EQ(pageOfB.size(), 6u);
    // The list asks for the first meter's next page; its answer waits for the window's loop.
    list.SetScrollPosition(list.RowCount());
    list.ForceLoadCheck();
    list.Watcher_Action();
    ASSERT_TRUE(list.IsLoading());
    storage::StorageWorkers::WaitForIdle();

    // The other meter is chosen: the list is emptied and given its first page, as the main window
    // does, before the late page comes.
    meterList.SelectMeter(kNumber + 1);
    list.DeleteAllRows();
    list.HoldPaging(true);
    for (const auto& reading : pageOfB)
        list.AddRowRegular(*reading);
    list.HoldPaging(false);
    for (int i = 0; i < 3; ++i) {
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.IsLoading(); }, lumo::test::kHangGuardMs));
    QList<qint64> notOfB;
    for (int row = 0; row < list.RowCount(); ++row)
        if (!idsOfMeter[kNumber + 1].contains(list.Cell(row, 0).toLongLong()))
            notOfB.append(list.Cell(row, 0).toLongLong());
    EXPECT_TRUE(notOfB.isEmpty()) << notOfB.size() << " readings of the meter chosen before are listed";
    EXPECT_GE(list.RowCount(), 6);

    program.End(list);
}

// Whichever way the first row comes into an emptied list (the main window's first page, a further
// page the list fetched itself, a new read), the heading names the computer's zone, once.
TEST(ReadingListPages, TheFirstRowIntoAnEmptiedListNamesTheZoneWhicheverWayItComes)
{
    readings::MeterData reading(7);
    reading.ComputerDate = QDateTime(QDate(2025, 7, 4), QTime(23, 45), Qt::UTC);
    reading.MeterDate = reading.ComputerDate;
    const struct {
        const char* name;
        std::function<void(ReadingListbox&)> add;
    } ways[] = {
        {"the first page", [&](ReadingListbox& list) { list.AddRowRegular(reading); }},
        {"a further page",
         [&](ReadingListbox& list) { list.AddRowKeepScrollPositionForInfiniteListbox(reading); }},
        {"a new read",
         [&](ReadingListbox& list) {
             list.AddRowKeepScrollPosition({std::make_shared<readings::MeterData>(reading)});
         }},
    };
    const double hours = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()) / 3600.0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ReadingListbox list;
        list.ApplyMainWindowDesign();
        way.add(list);
        way.add(list);
        ASSERT_EQ(list.RowCount(), 2);
        EXPECT_EQ(list.HeadingText(),
                  QStringLiteral(" \tReadings   ") + storage::TimezoneInfo::OffsetText(hours));
    }
}

}  // namespace
}  // namespace lumo::ui::controls
