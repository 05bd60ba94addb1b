// The meter list and the readings list over a real application database and meter manager.
#include "ui/controls/MeterListbox.h"
#include "ui/controls/ReadingListbox.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "core/util/Date.h"
#include "core/util/DateExtensions.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "storage/TimezoneInfo.h"
#include "support/HomeMeterStore.h"
#include "support/ListCellRoads.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <cstdlib>

namespace lumo::ui::controls {
namespace {

class MeterLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(lumo::test::OpenHomeMeterStore(Database, Store));
        Manager = std::make_shared<meters::MeterManager>(Store, &Clock);
    }
    void TearDown() override
    {
        lumo::test::CloseHomeMeterStore(Manager, Database);
    }
    std::shared_ptr<meters::MeterGroup> Group(const QString& name) { return lumo::test::SavedGroup(*Manager, name); }
    std::shared_ptr<meters::Meter> Meter(const QString& name, qint64 number, qint64 groupId = 0, qint64 order = 0)
    {
        return lumo::test::SavedUnreadMeter(*Manager, name, number, groupId, order);
    }
    // The main window's answers: meters of a group (or of none), groups at the top level.
    void Wire(MeterListbox& list)
    {
        list.ApplyMainWindowDesign();
        list.SetMeterManager(Manager);
        auto& events = list.DataMapEvents();
        events.GetObjects.Set([this](const DataObjectPtr& parent) -> std::optional<DataObjectList> {
            DataObjectList result;
            for (const auto& meter : Manager->MetersForGroup(dynamic_cast<meters::MeterGroup*>(parent.get())))
                result.append(meter);
            return result;
        });
        events.GetFolders.Set([this](const DataObjectPtr& parent) -> std::optional<DataObjectList> {
            DataObjectList result;
            if (!parent)
                for (const auto& group : Manager->Groups())
                    result.append(group);
            return result;
        });
    }
    enum class Chosen { NoMeter, FirstRow };
    // The meter list as the main window wires it, with `chosen`, and the reading list of its
    // choice in the main window's design, `rows` rows high, shown in `window`; `batchCount` in
    // place of the design's where given.
    void ShowReadings(QWidget& window, ReadingListbox& readings, MeterListbox& meterList, Chosen chosen, int rows,
                      std::optional<qint64> batchCount = std::nullopt)
    {
        Wire(meterList);
        meterList.UpdateFromData();
        if (chosen == Chosen::FirstRow)
            meterList.SetListIndex(0);
        readings.ApplyMainWindowDesign();
        if (batchCount)
            readings.BatchCount = *batchCount;
        readings.SetMeterList(&meterList);
        readings.SetMeterManager(Manager);
        readings.resize(200, 10 + readings.HeaderHeight() + rows * readings.RowHeight());
        window.show();
    }
    // The owner's first page: the meter's newest `count` readings.
    void AddLatest(ReadingListbox& readings, qint64 meterId, int count)
    {
        auto page = Database->ReturnLatestMeterDatas(meterId, count);
        for (const auto& reading : readings::MeterData::ReadingsFromRecordSet(*page))
            readings.AddRowRegular(*reading);
    }
    // The ids the reading list shows, from the top.
    static QList<qint64> ShownIds(const ReadingListbox& readings)
    {
        QList<qint64> shown;
        for (int row = 0; row < readings.RowCount(); ++row)
            shown.append(readings.Cell(row, 0).toLongLong());
        return shown;
    }
    static QStringList Column(const Listbox& list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list.RowCount(); ++row)
            texts.append(list.Cell(row, column));
        return texts;
    }

    lumo::test::TestApplication App;
    core::ManualClock Clock{QDateTime(QDate(2026, 4, 1), QTime(8, 15), Qt::UTC)};
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> Store;
    std::shared_ptr<meters::MeterManager> Manager;
};

TEST_F(MeterLists, GroupsMetersColumnsAndSymbols)
{
    auto group = Group(QStringLiteral("Barn"));
    auto inGroup = Meter(QStringLiteral("Pump"), 100000000012, group->PersistentObjectInterface_Id());
    auto loose = Meter(QStringLiteral("House"), 100000000009);
    MeterListbox list;
    QAbstractItemModelTester tester(&list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Wire(list);
    list.UpdateFromData();
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(Column(list, 0), (QStringList{"House", ""}));
    EXPECT_EQ(Column(list, 1), (QStringList{"100000000009", "Barn"}));
    EXPECT_EQ(Column(list, 2), (QStringList{" ", " "}));
    EXPECT_EQ(list.Cell(0, 3), QString::number(loose->PersistentObjectInterface_Id()));
    EXPECT_TRUE(list.CellCheck(0, 0));

    // The symbol is shown; a screen reader reads what it means.
    struct Symbol {
        qint64 status;
        QString shown, read;
    };
    const auto readAloud = [&](int row) {
        return list.Model().data(list.Model().index(row, 2), Qt::AccessibleTextRole).toString();
    };
    for (const Symbol& symbol : std::vector<Symbol>{{0, " ", "Idle"},
                                                    {1, "->", "Command sent"},
                                                    {2, "<-", "Data arriving"},
                                                    {3, "\u2022", "Saving reads"},
                                                    {9, " ", "Idle"}}) {
        loose->SetStatus(symbol.status);
        list.UpdateFromData();
        EXPECT_EQ(list.Cell(0, 2), symbol.shown) << symbol.status;
        EXPECT_EQ(readAloud(0), symbol.read) << symbol.status;
    }
    EXPECT_EQ(readAloud(1), QString());  // a group has no state of its own

    list.SetExpanded(1, true);
    EXPECT_EQ(Column(list, 0), (QStringList{"House", "", "Pump"}));
    EXPECT_EQ(list.Indent(2), 1);

    // Selection queries.
    EXPECT_EQ(list.ReturnSelectedMeterId(), -1);
    EXPECT_FALSE(list.IsMeterSelected());
    list.SetListIndex(1);
    EXPECT_TRUE(list.IsGroupSelected());
    EXPECT_EQ(list.ReturnSelectedMeterId(), 0);
    list.SelectMeter(100000000012);
    EXPECT_TRUE(list.IsMeterSelected());
    EXPECT_EQ(list.ReturnSelectedMeterId(), inGroup->PersistentObjectInterface_Id());
    list.SelectMeter(424242);
    EXPECT_EQ(list.ListIndex(), 2);
}

// A group's name shows in the Number column; a screen reader reads it in the Name column too,
// where a meter row has its name.
TEST_F(MeterLists, AGroupRowIsReadByItsName)
{
    Group(QStringLiteral("Barn"));
    Meter(QStringLiteral("House"), 100000000009);
    MeterListbox list;
    Wire(list);
    list.ApplyMainWindowDesign();
    list.resize(300, 200);
    list.show();
    list.UpdateFromData();
    QCoreApplication::processEvents();
    ASSERT_EQ(list.RowCount(), 2);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(access && access->tableInterface());
    const auto read = [&](int row, int column) {
        QAccessibleInterface* cell = access->tableInterface()->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
    };
    EXPECT_EQ(read(0, 0), QStringLiteral("House"));
    EXPECT_EQ(read(1, 0), QStringLiteral("Barn"));
    EXPECT_EQ(read(1, 1), QStringLiteral("Barn"));
    EXPECT_EQ(list.Cell(1, 0), QString()) << "the shown columns stay as they are";
}

TEST_F(MeterLists, CheckBoxesSwitchMetersAndGroups)
{
    auto group = Group(QStringLiteral("G"));
    auto a = Meter(QStringLiteral("A"), 100000000001, group->PersistentObjectInterface_Id());
    auto b = Meter(QStringLiteral("B"), 100000000002, group->PersistentObjectInterface_Id());
    auto other = Meter(QStringLiteral("Other"), 100000000003);
    QWidget window;
    MeterListbox list(&window);
    Wire(list);
    list.setGeometry(0, 0, 300, 200);
    window.show();
    list.SetExpanded(1, true);
    ASSERT_EQ(Column(list, 0), (QStringList{"Other", "", "A", "B"}));

    // The user unticks a meter: it is stored as disabled and drawn grey while unselected.
    list.Model().setData(list.Model().index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(meters::Meter::IsEnabled(*a));
    EXPECT_TRUE(meters::Meter::IsEnabled(*b));

    // The group's box switches its meters, and only its meters.
    list.Model().setData(list.Model().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(meters::Meter::IsEnabled(*a));
    EXPECT_FALSE(meters::Meter::IsEnabled(*b));
    EXPECT_TRUE(meters::Meter::IsEnabled(*other));
    EXPECT_FALSE(list.CellCheck(3, 0));
    EXPECT_TRUE(list.CellCheck(0, 0));
    list.Model().setData(list.Model().index(1, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(meters::Meter::IsEnabled(*a) && meters::Meter::IsEnabled(*b));

    // A click on the check box of a row toggles it like the user does.
    const QRect cell = list.visualRect(list.Model().index(0, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + list.TextLeft(0, 0) - 12, cell.center().y()));
    EXPECT_FALSE(meters::Meter::IsEnabled(*other));

    // Every road a user has switches a meter's box and a group's: a click, Space, a screen
    // reader's toggle.
    for (const test::Road road : test::kEveryCellRoad) {
        SCOPED_TRACE(test::RoadName(road));
        const bool otherOn = test::SwitchCellOnce(road, list, 0, 0);
        EXPECT_EQ(meters::Meter::IsEnabled(*other), otherOn);
        const bool groupOn = test::SwitchCellOnce(road, list, 1, 0);
        EXPECT_EQ(meters::Meter::IsEnabled(*a), groupOn);
        EXPECT_EQ(meters::Meter::IsEnabled(*b), groupOn);
    }
    list.SetCellCheck(0, 0, false);

    // Grey text for the switched-off, unselected meter row.
    list.SetListIndex(2);
    const QImage image = list.viewport()->grab().toImage();
    const QRect otherRow = list.visualRect(list.Model().index(0, 1));
    bool grey = false;
    for (int x = otherRow.left(); x < otherRow.right() && !grey; ++x)
        for (int y = otherRow.top(); y < otherRow.bottom() && !grey; ++y)
            grey = (image.pixel(x, y) & 0xFFFFFF) == 0x777777u;
    EXPECT_TRUE(grey);
}

TEST_F(MeterLists, SortingKeepsOpenGroupsWithTheirMetersAndSavesTheOrder)
{
    auto group = Group(QStringLiteral("5 Group"));
    Meter(QStringLiteral("b"), 100000000030, group->PersistentObjectInterface_Id(), 0);
    Meter(QStringLiteral("A"), 100000000020, group->PersistentObjectInterface_Id(), 1);
    Meter(QStringLiteral("z"), 10, 0, 0);
    Meter(QStringLiteral("y"), 9, 0, 1);
    MeterListbox list;
    QAbstractItemModelTester tester(&list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Wire(list);
    list.UpdateFromData();
    list.SetExpanded(2, true);
    ASSERT_EQ(Column(list, 0), (QStringList{"z", "y", "", "b", "A"}));
    list.SetListIndex(3);
    QSignalSpy saved(&list, &MeterListbox::SaveOrdering);

    list.HeadingClicked(1);  // ascending numbers: 5 (the group's name), 9, 10; inside the group 2.., 3..
    EXPECT_EQ(Column(list, 0), (QStringList{"", "A", "b", "y", "z"}));
    EXPECT_EQ(Column(list, 1)[0], QStringLiteral("5 Group"));
    QList<qint64> levels;
    for (int row = 0; row < list.RowCount(); ++row)
        levels.append(list.Indent(row));
    EXPECT_EQ(levels, (QList<qint64>{0, 1, 1, 0, 0}));
    EXPECT_EQ(list.Cell(list.ListIndex(), 0), QStringLiteral("b"));  // the selection follows its row
    EXPECT_EQ(saved.count(), 1);

    list.HeadingClicked(0);  // names, letter case ignored
    list.HeadingClicked(0);  // descending
    EXPECT_EQ(Column(list, 0), (QStringList{"z", "y", "", "b", "A"}));
    EXPECT_EQ(saved.count(), 3);

    list.HeadingClicked(2);
    EXPECT_EQ(saved.count(), 3);
}

TEST_F(MeterLists, AReloadReselectsTheSameObject)
{
    auto group = Group(QStringLiteral("G"));
    auto m = Meter(QStringLiteral("M"), 100000000001);
    MeterListbox list;
    Wire(list);
    int initial = 0;
    list.DataMapEvents().InitialSelection.Set([&] {
        ++initial;
        list.SetListIndex(0);
    });
    list.UpdateFromData();
    EXPECT_EQ(initial, 1);
    list.SetListIndex(1);  // the group
    m->SetGroupID(group->PersistentObjectInterface_Id());
    list.UpdateFromData();
    EXPECT_TRUE(list.IsGroupSelected());
}

// Readings stored for a meter, newest last; returns their ids newest first.
QList<qint64> StoreReadings(storage::LumoDatabase& database, qint64 meterId, int count, const QDateTime& first)
{
    QList<qint64> ids;
    for (int i = 0; i < count; ++i) {
        readings::MeterData reading(meterId);
        reading.MeterNumber = 100000000001;
        reading.ComputerDate = first.addSecs(60 * i);
        reading.MeterDate = reading.ComputerDate.toOffsetFromUtc(-5 * 3600);
        database.SavePersistentObject(&reading);
        ids.prepend(reading.PersistentObjectInterface_Id());
    }
    return ids;
}

// After a reload from the store (new objects, rows shifted by a meter added above) the list
// selects the same meter by its id.
TEST_F(MeterLists, AReloadFromTheStoreReselectsTheMeterById)
{
    Meter(QStringLiteral("M"), 100000000001, 0, 1);
    auto n = Meter(QStringLiteral("N"), 100000000002, 0, 2);
    MeterListbox list;
    Wire(list);
    list.UpdateFromData();
    list.SelectMeter(100000000002);
    ASSERT_EQ(list.ReturnSelectedMeterId(), n->PersistentObjectInterface_Id());
    const int rowBefore = list.ListIndex();
    Meter(QStringLiteral("A"), 100000000003, 0, 0);
    storage::StorageWorkers::WaitForIdle();
    Manager = std::make_shared<meters::MeterManager>(Store, &Clock);
    list.SetMeterManager(Manager);
    list.UpdateFromData();
    EXPECT_EQ(list.ReturnSelectedMeterId(), n->PersistentObjectInterface_Id());
    EXPECT_EQ(list.ListIndex(), rowBefore + 1);
    const auto selected = std::dynamic_pointer_cast<meters::Meter>(list.SelectedObject());
    ASSERT_TRUE(selected);
    EXPECT_NE(selected.get(), n.get());  // a new object, found by its id
}

// Readings of the selected meter arriving while the list is scrolled down keep the rows the
// user looks at in view: the scroll position moves down by the rows added on top.
TEST_F(MeterLists, NewReadingsKeepTheRowsInViewWhenScrolledDown)
{
    auto meter = Meter(QStringLiteral("M"), 100000000001);
    StoreReadings(*Database, meter->PersistentObjectInterface_Id(), 20, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    MeterListbox meterList;
    QWidget window;
    ReadingListbox readings(&window);
    ShowReadings(window, readings, meterList, Chosen::FirstRow, 5);
    AddLatest(readings, meter->PersistentObjectInterface_Id(), 20);
    readings.SetScrollPosition(6);
    readings.SetListIndex(8);
    const QString topShown = readings.Cell(6, 0);
    auto make = [&](int minute) {
        auto reading = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
        reading->SetPersistentObjectInterface_Id(1000 + minute);
        reading->ComputerDate = QDateTime(QDate(2026, 3, 2), QTime(10, minute), Qt::UTC);
        return reading;
    };
    readings.AddRowKeepScrollPosition({make(1), make(2)});
    EXPECT_EQ(readings.ScrollPosition(), 8);
    EXPECT_EQ(readings.Cell(readings.ScrollPosition(), 0), topShown);
    EXPECT_EQ(readings.Cell(0, 0), QStringLiteral("1002"));
    // At the top with the newest selected, the list stays at the top on the newest.
    readings.SetScrollPosition(0);
    readings.SetListIndex(0);
    readings.AddRowKeepScrollPosition({make(3)});
    EXPECT_EQ(readings.ScrollPosition(), 0);
    EXPECT_EQ(readings.ListIndex(), 0);
    EXPECT_EQ(readings.Cell(0, 0), QStringLiteral("1003"));
}

// With no meter chosen the reading list has nothing to list and asks the database nothing: a
// window whose list looks for more rows while a long work holds the database (the quit's clean-up)
// does not wait for it.
TEST_F(MeterLists, AReadingListWithNoMeterChosenAsksTheDatabaseNothing)
{
    MeterListbox meterList;
    QWidget window;
    ReadingListbox readings(&window);
    ShowReadings(window, readings, meterList, Chosen::NoMeter, 3);
    ASSERT_EQ(meterList.ReturnSelectedMeterId(), -1);
    readings.ForceLoadCheck();
    readings.Watcher_Action();
    EXPECT_FALSE(readings.IsLoading());
    EXPECT_EQ(readings.RowCount(), 0);
}

TEST_F(MeterLists, ReadingListPagesToTheEndAndThenStopsAsking)
{
    auto meter = Meter(QStringLiteral("M"), 100000000001);
    const QList<qint64> ids =
        StoreReadings(*Database, meter->PersistentObjectInterface_Id(), 12, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    MeterListbox meterList;
    QWidget window;
    ReadingListbox readings(&window);
    ShowReadings(window, readings, meterList, Chosen::FirstRow, 3, 5);

    // The owner's first page: the newest four.
    AddLatest(readings, meter->PersistentObjectInterface_Id(), 4);
    ASSERT_EQ(readings.RowCount(), 4);

    QSignalSpy asked(&readings, &InfiniteListbox::LoadMore);
    readings.Watcher_Action();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0].at(0).toLongLong(), 3);
    EXPECT_EQ(asked[0].at(1).toLongLong(), 5);
    EXPECT_TRUE(readings.IsLoading());
    readings.Watcher_Action();  // while a page is on its way nothing more is asked
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readings.IsLoading(); }, lumo::test::kHangGuardMs));
    EXPECT_EQ(readings.RowCount(), 9);
    readings.Watcher_Action();  // the forced check after the page: 6 rows lie below the 3 shown, more than a batch
    EXPECT_FALSE(readings.IsLoading());
    readings.SetScrollPosition(4);  // the user scrolls on: one more page (the last 3)
    readings.Watcher_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readings.IsLoading(); }, lumo::test::kHangGuardMs));
    EXPECT_EQ(readings.RowCount(), 12);
    EXPECT_TRUE(readings.EndReached());
    EXPECT_EQ(ShownIds(readings), ids);  // newest first, none twice

    const qsizetype askedBefore = asked.count();
    readings.ForceLoadCheck();
    readings.Watcher_Action();
    EXPECT_FALSE(readings.IsLoading());  // the end is known: no empty pages are polled
    EXPECT_EQ(asked.count(), askedBefore + 1);  // asked once more, and nothing fetched
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return readings.RowCount() != 12; }, 100));

    readings.DeleteAllRows();  // another meter: paging starts again
    EXPECT_FALSE(readings.EndReached());
}

// A reading stored while a page is on its way (its read notification comes after the page) is
// listed once, at the top, and no older reading is skipped.
TEST_F(MeterLists, AReadingStoredWhileAPageIsFetchedIsListedOnce)
{
    auto meter = Meter(QStringLiteral("M"), 100000000001);
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    QList<qint64> ids = StoreReadings(*Database, meter->PersistentObjectInterface_Id(), 13, start);
    MeterListbox meterList;
    QWidget window;
    ReadingListbox readings(&window);
    ShowReadings(window, readings, meterList, Chosen::FirstRow, 3, 5);
    AddLatest(readings, meter->PersistentObjectInterface_Id(), 4);

    // Stored now; the list hears of it only after the page came back.
    auto late = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    late->MeterNumber = 100000000001;
    late->ComputerDate = start.addSecs(60 * 13);
    Database->SavePersistentObject(late.get());
    ids.prepend(late->PersistentObjectInterface_Id());
    readings.Watcher_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readings.IsLoading(); }, lumo::test::kHangGuardMs));
    readings.AddRowKeepScrollPosition({late});
    // The rest, page by page.
    for (int page = 0; page < 5 && !readings.EndReached(); ++page) {
        readings.SetScrollPosition(readings.RowCount());
        readings.ForceLoadCheck();
        readings.Watcher_Action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !readings.IsLoading(); }, lumo::test::kHangGuardMs));
    }
    EXPECT_EQ(ShownIds(readings), ids);
}

TEST_F(MeterLists, NewReadingsOfTheSelectedMeterGoOnTop)
{
    auto meter = Meter(QStringLiteral("M"), 100000000001);
    auto other = Meter(QStringLiteral("O"), 100000000002);
    MeterListbox meterList;
    Wire(meterList);
    meterList.UpdateFromData();
    meterList.SelectMeter(100000000001);
    QWidget window;
    ReadingListbox readings(&window);
    readings.ApplyMainWindowDesign();
    readings.SetMeterList(&meterList);
    readings.SetMeterManager(Manager);
    readings.setGeometry(0, 0, 200, 300);
    window.show();  // opening registers with the notification centre

    auto make = [&](qint64 id, int minute) {
        auto reading = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
        reading->SetPersistentObjectInterface_Id(id);
        reading->ComputerDate = QDateTime(QDate(2026, 3, 1), QTime(10, minute), Qt::UTC);
        return reading;
    };
    auto& centre = core::NotificationCenterSingleton::NotificationManager();
    centre.Post(std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
        qint64(100000000002), QList<std::shared_ptr<readings::MeterData>>{make(99, 0)}));
    EXPECT_EQ(readings.RowCount(), 0);
    centre.Post(std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
        qint64(100000000001), QList<std::shared_ptr<readings::MeterData>>{make(1, 1)}));
    ASSERT_EQ(readings.RowCount(), 1);
    EXPECT_EQ(readings.ListIndex(), 0);  // the single row is selected
    centre.Post(std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
        qint64(100000000001), QList<std::shared_ptr<readings::MeterData>>{make(2, 2), make(3, 3)}));
    EXPECT_EQ(readings.Cell(0, 0), QStringLiteral("3"));
    EXPECT_EQ(readings.Cell(1, 0), QStringLiteral("2"));
    EXPECT_EQ(readings.ListIndex(), 0);
    EXPECT_EQ(readings.ReturnSelectedMeterDataId(), 3);
    // The first row named the zone in the heading, as a first page does; later rows add nothing.
    EXPECT_TRUE(readings.HeadingText().startsWith(QStringLiteral(" \tReadings   (UTC"))) << readings.HeadingText().toStdString();
    EXPECT_EQ(readings.HeadingText().count(QLatin1String("UTC")), 1);
    Q_UNUSED(other);
}

// The date column shows the computer's date of every reading in the zone of the computer,
// whichever way the row came in; a daylight-saving zone and a half-hour zone included.
TEST_F(MeterLists, OneKindOfDateInEveryZone)
{
    const QByteArray savedZone = qgetenv("TZ");
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        qputenv("TZ", zone);
        tzset();
        ReadingListbox readings;
        readings.ApplyMainWindowDesign();
        readings::MeterData reading(7);
        reading.ComputerDate = QDateTime(QDate(2025, 7, 4), QTime(23, 45), Qt::UTC);
        reading.MeterDate = QDateTime(QDate(2025, 7, 4), QTime(11, 0), Qt::OffsetFromUTC, -10 * 3600);
        readings.AddRowRegular(reading);
        readings.AddRowKeepScrollPositionForInfiniteListbox(reading);
        readings.AddRowKeepScrollPosition({std::make_shared<readings::MeterData>(reading)});
        const QString expected = std::map<std::string, QString>{
            {"UTC", QStringLiteral("Fri 7/4/25 11:45:00 PM")},
            {"America/New_York", QStringLiteral("Fri 7/4/25 7:45:00 PM")},
            {"Asia/Kolkata", QStringLiteral("Sat 7/5/25 5:15:00 AM")}}.at(zone);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(readings.Cell(row, 1), expected) << zone << " row " << row;
            EXPECT_DOUBLE_EQ(readings.CellTag(row, 1).toDouble(), double(reading.ComputerDate.toSecsSinceEpoch()));
        }
        const double hours = QTimeZone(zone).offsetFromUtc(QDateTime::currentDateTimeUtc()) / 3600.0;
        EXPECT_EQ(readings.HeadingText(), QStringLiteral(" \tReadings   ") + storage::TimezoneInfo::OffsetText(hours))
            << zone;
    }
    if (savedZone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

}  // namespace
}  // namespace lumo::ui::controls
