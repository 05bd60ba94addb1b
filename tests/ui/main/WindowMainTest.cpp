// The main window over a real application database, meter manager and XML preferences file.
#include "ui/main/WindowMain.h"

#include "ui/controls/ActivityListbox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/ReadingListbox.h"
#include "ui/controls/WindowRenameGroup.h"
#include "core/timers/ClockTimer.h"
#include "ui/controls/DashboardLineGraph.h"
#include "ui/main/dashboard/DashboardLineGraphWidget.h"
#include "ui/main/dashboard/DashboardWidget.h"
#include "ui/main/dashboard/DashboardWidgetFrame.h"
#include "ui/main/WindowMainToolbar.h"
#include "ui/main/conData.h"
#include "ui/main/conGraphs.h"
#include "ui/main/dashboard/ChartColorSelector.h"
#include "ui/main/dashboard/DashboardComparisonChartWidget.h"

#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/Clock.h"
#include "meters/DatabaseMeterStore.h"
#include "meters/LocalMeter.h"
#include "meters/MeterGroup.h"
#include "meters/MeterManager.h"
#include "meters/MeterPreferences.h"
#include "platform/LoginItems.h"
#include "platform/ProcessActivity.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/XMLPreferences.h"
#include "preferences/XmlPreferenceKeys.h"
#include "readings/MeterData.h"
#include "readings/ReadingKeys.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "storage/TimezoneInfo.h"
#include "support/HeldFlushes.h"
#include "support/HeldStatement.h"
#include "support/HomeMeterStore.h"
#include "support/MainThreadPlans.h"
#include "support/QtPrinters.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/StatementSteps.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <algorithm>

namespace lumo::ui::main {
namespace {

constexpr qint64 NumberA = 100000000001;
constexpr qint64 NumberB = 100000000002;
constexpr qint64 NumberC = 100000000003;

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App.mShortVersion = QStringLiteral("3.1.12");
        ASSERT_NO_FATAL_FAILURE(lumo::test::OpenHomeMeterStore(Database, Store));
        Manager = std::make_shared<meters::MeterManager>(Store, &Clock);
        Prefs = std::make_unique<preferences::XMLPreferences>(QStringLiteral("Vantrel Lumo.prefs"));
    }
    void TearDown() override
    {
        delete Window.data();
        lumo::test::CloseHomeMeterStore(Manager, Database);
        test::Dialogs().VerifyAllUsed();
    }
    std::shared_ptr<meters::MeterGroup> Group(const QString& name, qint64 order = 0)
    {
        return lumo::test::SavedGroup(*Manager, name, order);
    }
    std::shared_ptr<meters::Meter> Meter(const QString& name, qint64 number, qint64 groupId = 0, qint64 order = 0)
    {
        return lumo::test::SavedUnreadMeter(*Manager, name, number, groupId, order);
    }
    // `count` readings a minute apart from 2026-03-01 10:00 UTC; their kWh is `base` + index.
    void StoreReadings(const std::shared_ptr<meters::Meter>& meter, int count, double base)
    {
        for (int i = 0; i < count; ++i) {
            readings::MeterData reading(meter->PersistentObjectInterface_Id());
            reading.MeterNumber = meter->Number();
            reading.MeterModel = 11;
            reading.KilowattHour = base + i;
            reading.ComputerDate = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(60 * i);
            reading.MeterDate = reading.ComputerDate;
            Database->SavePersistentObject(&reading);
        }
    }
    WindowMainServices Services()
    {
        WindowMainServices services;
        services.meters = Manager;
        services.prefs = Prefs.get();
        services.clock = &Clock;
        services.updateUrl = QStringLiteral("https://127.0.0.1:1/updates/v3/update.txt");
        return services;
    }
    WindowMain& Open(WindowMainServices services)
    {
        Window = new WindowMain(std::move(services));
        Window->ListboxMeter->UpdateFromData();
        Window->show();
        return *Window;
    }
    WindowMain& Open() { return Open(Services()); }
    // Waits until the selection has settled and the readings, and the chosen reading's values,
    // have come.
    bool Settled()
    {
        return test::WaitUntil([&] {
            return !Window->loadMetersTimer->isActive() && !Window->MeterChangeTimer->isActive() &&
                   Window->PendingReadingsRequest() == 0 && Window->conData1->ValuesPending() == 0;
        });
    }
    QStringList MenuTags() const
    {
        QStringList tags;
        for (QAction* action : Window->WindowMainToolbar1->MetersMenu()->actions())
            tags << (action->isSeparator() ? QStringLiteral("-") : action->data().toString());
        return tags;
    }
    QString ValueOf(const QString& key) const
    {
        const auto* values = Window->conData1->ListboxMeterData;
        for (int row = 0; row < values->RowCount(); ++row)
            if (values->Cell(row, 0) == key)
                return values->Cell(row, 1);
        return {};
    }
    // Readings of `meter` one minute apart from 1 March 2026 10:00 UTC: Power4 100, 110, ...
    // and Power1 50, 51, ...
    void SavePowerReadings(const meters::Meter& meter, int count)
    {
        for (int i = 0; i < count; ++i) {
            readings::MeterData reading(meter.PersistentObjectInterface_Id());
            reading.MeterNumber = meter.Number();
            reading.MeterModel = 11;
            reading.Power4 = 100 + 10 * i;
            reading.Power1 = 50 + i;
            reading.ComputerDate = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(60 * i);
            reading.MeterDate = reading.ComputerDate;
            Database->SavePersistentObject(&reading);
        }
    }
    // Opens the window on the meter numbered `number` and shows the dashboard; its real-time
    // chart (frame 0), or null.
    DashboardLineGraphWidget* ShowDashboardOf(qint64 number)
    {
        WindowMain& window = Open();
        EXPECT_TRUE(Settled());
        window.ListboxMeter->SelectMeter(number);
        EXPECT_TRUE(Settled());
        window.WindowMainToolbar1->Item(3)->trigger();  // "Show Dashboard"
        return qobject_cast<DashboardLineGraphWidget*>(window.conGraphs1->WidgetAt(0));
    }
    qint64 StoredCount(const char* sql)
    {
        const lumo::test::TestsOwnStatements own;
        auto records = Database->SQLSelect(QString::fromLatin1(sql));
        return records && !records->AtEOF() ? records->FieldAt(1).toLongLong() : -1;
    }

    test::TestApplication App;
    core::ManualClock Clock{QDateTime(QDate(2026, 4, 1), QTime(8, 15), Qt::UTC)};
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::DatabaseMeterStore> Store;
    std::shared_ptr<meters::MeterManager> Manager;
    std::unique_ptr<preferences::XMLPreferences> Prefs;
    QPointer<WindowMain> Window;
};

TEST_F(MainWindow, OpensOnTheRememberedMeterWithItsReadings)
{
    auto group = Group(QStringLiteral("Barn"), 1);
    auto a = Meter(QStringLiteral("House"), NumberA, 0, 0);
    auto b = Meter(QStringLiteral("Pump"), NumberB, group->PersistentObjectInterface_Id(), 0);
    StoreReadings(a, 3, 100);
    StoreReadings(b, 5, 500);
    preferences::XmlPreferenceKeys::SelectedMeterInList.Set(*Prefs, NumberB);
    // The group is expanded by the restore only when its meter is shown: expand it first.
    WindowMain& window = Open();
    EXPECT_EQ(window.windowTitle(), "Vantrel Metering v3.1.12 [64-bit]");
    window.ListboxMeter->SetExpanded(1, true);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window.SelectedMeter(), b);
    EXPECT_TRUE(window.TrackMeterSelection());
    EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 5);
    EXPECT_EQ(window.conData1->ListboxReadings->ListIndex(), 0);
    EXPECT_EQ(ValueOf("Total Kilowatt Hour"), "504.0");
    EXPECT_EQ(window.conGraphs1->Meter(), b);
    EXPECT_EQ(window.conGraphs1->Graph0->Title(), "Pump  " + b->TimezoneUTCoffsetTxt());
    EXPECT_EQ(MenuTags(), (QStringList{"createmeter", "editmeter", "deletemeter", "-", "creategroup"}));

    // Another selection settles, loads that meter's readings and is remembered.
    window.ListboxMeter->SelectMeter(NumberA);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 3);
    EXPECT_EQ(ValueOf("Total Kilowatt Hour"), "102.0");
    EXPECT_EQ(preferences::XmlPreferenceKeys::SelectedMeterInList.Get(*Prefs), NumberA);

    // A group: empty pages, -1 remembered, the group's menu.
    window.ListboxMeter->SetListIndex(1);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 0);
    EXPECT_EQ(window.conGraphs1->Meter(), nullptr);
    EXPECT_EQ(preferences::XmlPreferenceKeys::SelectedMeterInList.Get(*Prefs), -1);
    EXPECT_EQ(MenuTags(), (QStringList{"createmeter", "-", "creategroup", "renamegroup", "deletegroup"}));
}

// The list's own first selection arms the settle timer before the restore runs; the restore
// serves it: the readings are asked for once, never cleared and asked for again, and the settled
// selection is remembered as the settle would have remembered it. The remembered meter's page is
// asked for as the window is made, before it first shows, and that request is the one served.
TEST_F(MainWindow, TheRestoreServesTheFirstSelectionWithOneLoad)
{
    auto a = Meter(QStringLiteral("House"), NumberA, 0, 0);
    auto b = Meter(QStringLiteral("Pump"), NumberB, 0, 1);
    StoreReadings(a, 3, 100);
    StoreReadings(b, 5, 500);
    struct Case {
        qint64 stored;
        qint64 shown;
        int rows;
        bool askedAsMade;
    };
    for (const Case& c : {Case{NumberB, NumberB, 5, true}, Case{-1, NumberA, 3, false}}) {
        SCOPED_TRACE(c.stored);
        preferences::XmlPreferenceKeys::SelectedMeterInList.Set(*Prefs, c.stored);
        WindowMain& window = Open();
        const quint64 asked = window.PendingReadingsRequest();
        EXPECT_EQ(asked != 0, c.askedAsMade) << "the remembered meter's page asked for as the window is made";
        EXPECT_TRUE(window.MeterChangeTimer->isActive()) << "the list's first selection arms the settle";
        QSignalSpy settles(window.MeterChangeTimer, &QTimer::timeout);
        int cleared = 0;
        auto* list = window.conData1->ListboxReadings;
        QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved, list, [&] { ++cleared; });
        ASSERT_TRUE(Settled());
        EXPECT_EQ(settles.count(), 0);
        EXPECT_EQ(cleared, 0) << "the readings were cleared after the restore asked for them";
        EXPECT_EQ(window.SelectedMeter()->Number(), c.shown);
        EXPECT_EQ(list->RowCount(), c.rows);
        EXPECT_EQ(preferences::XmlPreferenceKeys::SelectedMeterInList.Get(*Prefs), c.shown);
        if (c.askedAsMade) {
            EXPECT_EQ(window.LastReadingsRequest(), asked) << "the page asked for as the window was made was asked again";
        }
        delete Window;
    }
}

// The page asked for as the window is made comes for another meter when the selection moved
// before it came: it is not shown, and the restore asks for the remembered meter's page again.
TEST_F(MainWindow, AFirstPageThatCameForAnotherSelectionIsAskedForAgainByTheRestore)
{
    auto a = Meter(QStringLiteral("House"), NumberA, 0, 0);
    auto b = Meter(QStringLiteral("Pump"), NumberB, 0, 1);
    StoreReadings(a, 3, 100);
    StoreReadings(b, 5, 500);
    preferences::XmlPreferenceKeys::SelectedMeterInList.Set(*Prefs, NumberB);
    WindowMain& window = Open();
    ASSERT_NE(window.PendingReadingsRequest(), 0u);
    window.loadMetersTimer->stop();
    window.ListboxMeter->SelectMeter(NumberA);
    // The answer comes while another meter is selected (no timer runs meanwhile).
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 0);
    window.loadMetersTimer->start();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window.SelectedMeter(), b);
    EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 5);
    EXPECT_EQ(ValueOf("Total Kilowatt Hour"), "504.0");
}

// The values of the reading chosen in the readings list are read beside the window: while their
// statement waits (a long work holding the connection, a file cold on the disk) the window turns.
// A reading chosen meanwhile is the one whose values show: the first one's answer, which comes
// first, shows nothing.
TEST_F(MainWindow, AReadingsValuesAreReadBesideTheWindow)
{
    auto a = Meter(QStringLiteral("House"), NumberA, 0, 0);
    StoreReadings(a, 5, 500);
    preferences::XmlPreferenceKeys::SelectedMeterInList.Set(*Prefs, NumberA);
    test::HeldStatement held(Database->DatabaseFile(), "SELECT * FROM MeterData WHERE Id");
    Database->Close(); // the hold reaches the connections opened from now on
    ASSERT_TRUE(Database->Connect());
    WindowMain& window = Open();
    // The newest reading is chosen as its page comes: its values' statement is held.
    ASSERT_TRUE(test::WaitUntil([&] { return held.Holding(); }));
    EXPECT_FALSE(held.OnWindowThread());
    EXPECT_TRUE(test::WaitUntil([&] { return held.TurnsWhileHeld() >= 3; }))
        << "the window's thread stood still while the reading was read";
    EXPECT_EQ(ValueOf("Total Kilowatt Hour"), QString());
    QStringList shown;
    const auto note = [&] {
        const QString value = ValueOf("Total Kilowatt Hour");
        if (!value.isEmpty() && (shown.isEmpty() || shown.last() != value))
            shown << value;
    };
    QAbstractItemModel* values = window.conData1->ListboxMeterData->model();
    QObject::connect(values, &QAbstractItemModel::rowsInserted, &window, note);
    QObject::connect(values, &QAbstractItemModel::dataChanged, &window, note);
    window.conData1->ListboxReadings->SetListIndex(2);
    held.Release();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window.conData1->ListboxReadings->ListIndex(), 2);
    EXPECT_EQ(ValueOf("Total Kilowatt Hour"), "502.0");
    EXPECT_EQ(shown.join(" then ").toStdString(), "502.0") << "the values shown after the second choice";
    Database->Close(); // before the hold goes: its steps are attached to the connection
}

// At the window's first size every name and value of a reading shows whole: the tariffs' long
// names in their column, and a long date beside its short name goes on over the name's free part.
// The comparison chart's weekday of the second period ("Sun" for 1 March 2026) lies inside it.
TEST_F(MainWindow, TextsShowWholeAtTheFirstSize)
{
    auto a = Meter(QStringLiteral("House"), NumberA);
    a->SetMtrClkTimezone(QStringLiteral("America/New_York"));
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, a));
    StoreReadings(a, 2, 100);
    readings::MeterData tariffs(a->PersistentObjectInterface_Id());
    tariffs.MeterNumber = a->Number();
    tariffs.MeterModel = 11;
    tariffs.KilowattHour = 1579.6;
    tariffs.KilowattHourT1 = 100.3;
    tariffs.KilowattHourT2 = 200.5;
    tariffs.KilowattHourT3 = 300.8;
    tariffs.KilowattHourT4 = 401.0;
    tariffs.ComputerDate = QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC);
    tariffs.MeterDate = tariffs.ComputerDate;
    Database->SavePersistentObject(&tariffs);
    // A text is drawn 2 pixels into its room and keeps 6 free at its right.
    constexpr int kMargins = 8;
    const QFont appFont = QApplication::font();
    for (const int points : {9, 10, 11}) {
        SCOPED_TRACE(points);
        QFont font = appFont;
        font.setPointSize(points);
        QApplication::setFont(font);
        WindowMain& window = Open();
        ASSERT_TRUE(Settled());
        window.ListboxMeter->SelectMeter(NumberA);
        ASSERT_TRUE(Settled());
        auto* values = window.conData1->ListboxMeterData;
        ASSERT_TRUE(test::WaitUntil([&] { return !ValueOf("Total Kilowatt Hour T4 (TOU4)").isEmpty(); }));
        QCoreApplication::processEvents();
        auto nameWidth = [&](int row) {
            QFont nameFont = values->font();
            nameFont.setBold(values->CellTag(row, 0).toBool());
            return QFontMetrics(nameFont).horizontalAdvance(values->Cell(row, 0)) + kMargins;
        };
        // Each text against the room it is drawn in: a name its column, a value its column and
        // what its row's name leaves free of the name column.
        QStringList cut;
        for (int row = 0; row < values->RowCount(); ++row) {
            const int name = nameWidth(row);
            if (name > values->columnWidth(0))
                cut << values->Cell(row, 0);
            const int room = values->columnWidth(1) + std::max(0, values->columnWidth(0) - name);
            if (values->fontMetrics().horizontalAdvance(values->Cell(row, 1)) + kMargins > room)
                cut << values->Cell(row, 1);
        }
        EXPECT_EQ(cut, QStringList());
        EXPECT_LE(values->columnWidth(0) + values->columnWidth(1), values->viewport()->width());

        // Where the date is wider than its column, its text is painted on into the name column.
        int dateRow = -1;
        for (int row = 0; row < values->RowCount(); ++row)
            if (values->Cell(row, 0) == QLatin1String("Meter Date"))
                dateRow = row;
        ASSERT_GE(dateRow, 0);
        const int dateWidth = values->fontMetrics().horizontalAdvance(values->Cell(dateRow, 1)) + kMargins;
        if (dateWidth > values->columnWidth(1)) {
            values->SetListIndex(dateRow == 0 ? 1 : 0);
            const QImage painted = values->viewport()->grab().toImage();
            const QRect cell = values->visualRect(values->model()->index(dateRow, 0));
            int inked = 0;
            for (int x = nameWidth(dateRow) + 2; x < cell.right(); ++x)
                for (int y = cell.top(); y <= cell.bottom(); ++y)
                    inked += qGray(painted.pixel(x, y)) < 128 ? 1 : 0;
            EXPECT_GT(inked, 0) << "no part of the date is drawn over the name column";
        }
        if (points != 11)
            delete Window;
    }
    QApplication::setFont(appFont);
    WindowMain& window = *Window;
    auto* values = window.conData1->ListboxMeterData;
    const auto nameWidth = [&](int row) {
        QFont nameFont = values->font();
        nameFont.setBold(values->CellTag(row, 0).toBool());
        return QFontMetrics(nameFont).horizontalAdvance(values->Cell(row, 0)) + kMargins;
    };

    // A narrower list keeps every value whole; the names give way, and both columns fit the list.
    values->resize(300, values->height());
    QCoreApplication::processEvents();
    QStringList cutValues;
    for (int row = 0; row < values->RowCount(); ++row) {
        const int room = values->columnWidth(1) + std::max(0, values->columnWidth(0) - nameWidth(row));
        if (values->fontMetrics().horizontalAdvance(values->Cell(row, 1)) + kMargins > room)
            cutValues << values->Cell(row, 1);
    }
    EXPECT_EQ(cutValues, QStringList());
    EXPECT_LE(values->columnWidth(0) + values->columnWidth(1), values->viewport()->width());
    EXPECT_GE(values->columnWidth(0), 50);

    window.WindowMainToolbar1->Item(3)->trigger();  // "Show Dashboard"
    auto* comparison = qobject_cast<DashboardComparisonChartWidget*>(window.conGraphs1->WidgetAt(1));
    ASSERT_NE(comparison, nullptr);
    const QWidget* strip = comparison->WeekdayStrip(2);
    ASSERT_TRUE(strip->isVisibleTo(comparison));
    const QRect shown = comparison->visibleRegion().boundingRect();
    int widestWeekday = 0;
    for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"})
        widestWeekday = std::max(widestWeekday, QFontMetrics(comparison->font()).horizontalAdvance(QLatin1String(day)));
    EXPECT_LE(strip->x() + widestWeekday, shown.right()) << strip->x() << " in " << shown.width();
    EXPECT_LT(comparison->DayMenu(2)->geometry().right(), strip->x());
}

// The lines the program writes to its debug log while one lives (main thread).
class LogLines {
public:
    LogLines() { mPrevious = qInstallMessageHandler(&LogLines::Keep); }
    ~LogLines() { qInstallMessageHandler(mPrevious); }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& line) { Lines() << line; }
    QtMessageHandler mPrevious = nullptr;
};

// The values list asks a reading only for what it can answer: the meter keys ("Meter Name",
// "Meter Date") come from the meter of the row that the window's meter manager holds, so no
// value falls back to 0 with a "key not found" line, whatever else is installed in the process.
TEST_F(MainWindow, TheValuesListAnswersTheMeterKeysOfEachKindOfReading)
{
    for (const qint64 model : {readings::MeterData::ModelV3, readings::MeterData::ModelV4}) {
        const qint64 number = NumberA + model;
        auto meter = meters::LocalMeterV3::Create(QStringLiteral("Model %1").arg(model), number, model,
                                                  QStringLiteral("/dev/ttyS9"), 60);
        meter->SetTimerInterval(-1);
        meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        readings::MeterData reading(meter->PersistentObjectInterface_Id());
        reading.MeterNumber = number;
        reading.MeterModel = int(model);
        reading.KilowattHour = 12.5;
        reading.DayOfWeek = 1;
        reading.ComputerDate = QDateTime(QDate(2026, 3, 8), QTime(6, 30), Qt::UTC);  // New York: 01:30 -05:00
        reading.MeterDate = reading.ComputerDate;
        Database->SavePersistentObject(&reading);
    }
    LogLines::Lines().clear();
    const LogLines log;
    WindowMain& window = Open();
    for (const qint64 model : {readings::MeterData::ModelV3, readings::MeterData::ModelV4}) {
        window.ListboxMeter->SelectMeter(NumberA + model);
        ASSERT_TRUE(Settled());
        ASSERT_EQ(window.conData1->ListboxReadings->RowCount(), 1);
        EXPECT_EQ(ValueOf("Meter Name"), QStringLiteral("Model %1").arg(model));
        EXPECT_TRUE(ValueOf("Meter Date").startsWith(QStringLiteral("Sun "))) << ValueOf("Meter Date").toStdString();
        EXPECT_TRUE(ValueOf("Meter Date").endsWith(QStringLiteral("(UTC-5)"))) << ValueOf("Meter Date").toStdString();
        EXPECT_EQ(ValueOf("Meter Day of Week"), "Sunday");
    }
    for (const QString& line : LogLines::Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("key not found"))) << line.toStdString();
    // Every key that a list, the export window or a CSV header offers is a key of the catalogue.
    for (const QStringList& keys : {readings::MeterData::AllKeysBoth(), readings::MeterData::AllKeysUnique(),
                                    readings::MeterData::AllKeysNimboMeter()})
        for (const QString& key : keys)
            EXPECT_NE(readings::MeterData::TypeForKey(key), readings::ValueType::Unknown) << key.toStdString();
}

// A read of the selected meter puts its new reading at the top of the readings list; a read of
// another meter leaves the list as it is.
TEST_F(MainWindow, NewReadingsOfTheSelectedMeterComeToTheTop)
{
    auto a = Meter(QStringLiteral("House"), NumberA, 0, 0);
    auto b = Meter(QStringLiteral("Pump"), NumberB, 0, 0);
    StoreReadings(a, 3, 100);
    WindowMain& window = Open();
    window.ListboxMeter->SelectMeter(NumberA);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(window.conData1->ListboxReadings->RowCount(), 3);

    auto reading = std::make_shared<readings::MeterData>();
    reading->SetMeterId(a->PersistentObjectInterface_Id());
    reading->MeterNumber = NumberA;
    reading->MeterModel = 11;
    reading->KilowattHour = 777;
    reading->ComputerDate = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    reading->MeterDate = reading->ComputerDate;
    Database->SavePersistentObject(reading.get());
    auto& center = core::NotificationCenterSingleton::NotificationManager();
    center.Post(std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
        NumberB, QList<std::shared_ptr<readings::MeterData>>{}));
    center.Post(std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
        NumberA, QList<std::shared_ptr<readings::MeterData>>{reading}));
    ASSERT_TRUE(test::WaitUntil([&] { return window.conData1->ListboxReadings->RowCount() == 4; }));
    EXPECT_EQ(window.conData1->ListboxReadings->Cell(0, 0).toLongLong(), reading->PersistentObjectInterface_Id());
    (void)b;
}

// A meter added while the window is open, with no readings yet, is selected; its first readings
// come through the read notification. The heading names the zone then, and the same after a click
// on the meter, which lists them as the first page.
TEST_F(MainWindow, TheReadingsHeadingNamesTheZoneByEveryRoadTheFirstRowComes)
{
    Meter(QStringLiteral("House"), NumberA, 0, 0);
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    const QString plain = QStringLiteral(" \tReadings");
    const QString zoned = plain + QStringLiteral("   ") +
                          storage::TimezoneInfo::CreateTZI(QDateTime::currentDateTimeUtc(),
                                                           QString::fromUtf8(QTimeZone::systemTimeZoneId()))
                              .zoneUTCoffsetTxt;
    ASSERT_TRUE(zoned.contains(QLatin1String("(UTC"))) << zoned.toStdString();

    auto added = Meter(QStringLiteral("Pump"), NumberB, 0, 1);
    ASSERT_TRUE(test::WaitUntil([&] { return window.ListboxMeter->RowCount() == 2; }));
    window.ListboxMeter->SelectMeter(NumberB);
    ASSERT_TRUE(Settled());
    const auto* list = window.conData1->ListboxReadings;
    ASSERT_EQ(list->RowCount(), 0);
    EXPECT_EQ(list->HeadingText(), plain);  // nothing listed, no zone yet

    auto reading = std::make_shared<readings::MeterData>();
    reading->SetMeterId(added->PersistentObjectInterface_Id());
    reading->MeterNumber = NumberB;
    reading->MeterModel = 11;
    reading->ComputerDate = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    reading->MeterDate = reading->ComputerDate;
    Database->SavePersistentObject(reading.get());
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
            NumberB, QList<std::shared_ptr<readings::MeterData>>{reading}));
    ASSERT_TRUE(test::WaitUntil([&] { return list->RowCount() == 1; }));
    EXPECT_EQ(list->HeadingText(), zoned);

    // A click on the meter lists it again as the first page: the same heading, the zone once.
    window.ListboxmeterChanged();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(list->RowCount(), 1);
    EXPECT_EQ(list->HeadingText(), zoned);
}

// The list is in the order of the computer's clock, which it shows: readings a minute apart, the
// meter's clock four minutes fast until it was set right after the second one.
TEST_F(MainWindow, ReadingsListInTheComputersOrderAfterTheMetersClockIsSetRight)
{
    auto a = Meter(QStringLiteral("House"), NumberA);
    QList<qint64> newestFirst;
    QStringList times;
    for (int i = 0; i < 4; ++i) {
        readings::MeterData reading(a->PersistentObjectInterface_Id());
        reading.MeterNumber = NumberA;
        reading.MeterModel = 11;
        reading.ComputerDate =
            QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(60 * i).toLocalTime();
        reading.MeterDate = reading.ComputerDate.addSecs(i < 2 ? 240 : 0);
        Database->SavePersistentObject(&reading);
        newestFirst.prepend(reading.PersistentObjectInterface_Id());
        times.prepend(controls::ReadingListbox::DateText(reading.ComputerDate));
    }
    WindowMain& window = Open();
    window.ListboxMeter->SelectMeter(NumberA);
    ASSERT_TRUE(Settled());
    const auto* list = window.conData1->ListboxReadings;
    QList<qint64> shown;
    QStringList shownTimes;
    for (int row = 0; row < list->RowCount(); ++row) {
        shown << list->Cell(row, 0).toLongLong();
        shownTimes << list->Cell(row, 1);
    }
    EXPECT_EQ(shown, newestFirst);
    EXPECT_EQ(shownTimes, times);
}

TEST_F(MainWindow, ALateAnswerForAnotherMeterIsDropped)
{
    auto a = Meter(QStringLiteral("A"), NumberA, 0, 0);
    auto b = Meter(QStringLiteral("B"), NumberB, 0, 1);
    StoreReadings(a, 4, 100);
    StoreReadings(b, 2, 200);
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    // Quick changes: the first request's answer must not fill the page for the second meter.
    window.ListboxMeter->SelectMeter(NumberA);
    window.ListboxmeterChanged();
    window.ListboxMeter->SelectMeter(NumberB);
    window.ListboxmeterChanged();
    ASSERT_TRUE(Settled());
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();  // every answer the workers sent has arrived
    EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 2);
    EXPECT_EQ(ValueOf("Total Kilowatt Hour"), "201.0");
}

TEST_F(MainWindow, ReadingStartsThirtySecondsAfterOpeningOnTheClock)
{
    Meter(QStringLiteral("A"), NumberA);
    preferences::NativeStore();
    preferences::NativePreferenceKeys::Paused.Set(preferences::NativeStore(), true);
    WindowMain& window = Open();
    QAction* button = window.WindowMainToolbar1->Item(2);
    EXPECT_EQ(button->objectName(), "ToolItemPauseMeters");
    EXPECT_EQ(button->text(), "Start Reading");
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_FALSE(window.WindowMainToolbar1->MeterItem()->icon().isNull());
    const int heldBefore = platform::ProcessActivity::Held();

    Clock.AdvanceSeconds(29.9);
    window.tmrStartReadingMeters30SecondsAfterOpen->Check();
    EXPECT_FALSE(Manager->IsRunning());
    Clock.AdvanceSeconds(0.2);
    window.tmrStartReadingMeters30SecondsAfterOpen->Check();
    EXPECT_TRUE(Manager->IsRunning());
    EXPECT_EQ(button->text(), "Pause Reading");
    EXPECT_FALSE(preferences::NativePreferenceKeys::Paused.Get(preferences::NativeStore()));
    EXPECT_TRUE(window.HoldsActivity());
    EXPECT_EQ(platform::ProcessActivity::Held(), heldBefore + 1);

    // Pausing by the button, then starting twice: one activity held.
    button->trigger();
    EXPECT_FALSE(Manager->IsRunning());
    EXPECT_EQ(button->text(), "Start Reading");
    EXPECT_TRUE(preferences::NativePreferenceKeys::Paused.Get(preferences::NativeStore()));
    EXPECT_FALSE(window.HoldsActivity());
    window.StartMeters();
    window.StartMeters();
    EXPECT_EQ(platform::ProcessActivity::Held(), heldBefore + 1);
    // Closing ends the activity and leaves the meters reading.
    window.close();
    EXPECT_EQ(platform::ProcessActivity::Held(), heldBefore);
    EXPECT_TRUE(Manager->IsRunning());
    Manager->PauseAll();
}

TEST_F(MainWindow, TheMetersButtonOffersItsMenuToAssistiveTechnology)
{
    WindowMain& window = Open();
    auto* overflow = window.WindowMainToolbar1->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->accessibleName(), QStringLiteral("More Toolbar Items"));
    auto* button = qobject_cast<QToolButton*>(
        window.WindowMainToolbar1->widgetForAction(window.WindowMainToolbar1->MeterItem()));
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Meters"));
    ASSERT_NE(access->actionInterface(), nullptr);
    EXPECT_TRUE(access->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    EXPECT_EQ(button->menu(), window.WindowMainToolbar1->MetersMenu());
    // While the menu is open its items are the button's children on the bus.
    EXPECT_EQ(access->childCount(), 0);
    QStringList items;
    int children = -1;
    QTimer::singleShot(0, &window, [&] {
        QMenu* open = window.WindowMainToolbar1->MetersMenu();
        if (!QTest::qWaitFor([&] { return open->isVisible(); }, lumo::test::kHangGuardMs))
            return;
        children = access->childCount();
        if (QAccessibleInterface* menu = access->child(0)) {
            EXPECT_EQ(menu->object(), open);
            for (int i = 0; i < menu->childCount(); ++i)
                items << menu->child(i)->text(QAccessible::Name);
        }
        QTest::keyClick(open, Qt::Key_Escape);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(children, 1);
    EXPECT_TRUE(items.contains(QStringLiteral("Add Meter\u2026"))) << items.join('|').toStdString();
    EXPECT_EQ(access->childCount(), 0);
    for (QAction* item : window.WindowMainToolbar1->actions())
        if (auto* other = qobject_cast<QToolButton*>(window.WindowMainToolbar1->widgetForAction(item))) {
            EXPECT_EQ(other->focusPolicy(), Qt::TabFocus) << item->text().toStdString();
        }
}

// Opened from the keyboard (Space, or a screen reader's "show menu") the Meters menu starts on its
// first item, so one Return chooses it; opened by the mouse it highlights nothing.
TEST_F(MainWindow, TheMetersMenuOpenedByKeysStartsOnItsFirstItem)
{
    auto a = Meter(QStringLiteral("A"), NumberA);
    std::vector<std::shared_ptr<meters::Meter>> opened;
    auto services = Services();
    services.showMeterSettings = [&](const std::shared_ptr<meters::Meter>& meter) {
        opened.push_back(meter);
    };
    WindowMain& window = Open(services);
    ASSERT_TRUE(Settled());
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    auto* button = qobject_cast<QToolButton*>(
        window.WindowMainToolbar1->widgetForAction(window.WindowMainToolbar1->MeterItem()));
    ASSERT_NE(button, nullptr);
    QMenu* menu = window.WindowMainToolbar1->MetersMenu();
    // Opens the menu by `open`; once it shows, notes its highlighted item and answers `key`.
    auto highlightedOnOpening = [&](const std::function<void()>& open, Qt::Key key) {
        QString highlighted = QStringLiteral("(not opened)");
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(menu, &QMenu::aboutToShow, menu, [&, connection] {
            QObject::disconnect(*connection);
            QTimer::singleShot(0, menu, [&] {
                highlighted = menu->activeAction() ? menu->activeAction()->text() : QString();
                QTest::keyClick(menu, key);
                if (menu->isVisible()) { // the key did not close it
                    highlighted += QStringLiteral(" (still open)");
                    menu->close();
                }
            });
        });
        bool answered = false;
        QObject::connect(
            menu, &QMenu::aboutToHide, menu, [&] { answered = true; }, Qt::SingleShotConnection);
        open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered && !menu->isVisible(); }, lumo::test::kHangGuardMs));
        QObject::disconnect(*connection);
        return highlighted.toStdString();
    };

    button->setFocus();
    EXPECT_EQ(highlightedOnOpening([&] { QTest::keyClick(button, Qt::Key_Space); }, Qt::Key_Return),
              "Add Meter\u2026");
    EXPECT_EQ(opened, (std::vector<std::shared_ptr<meters::Meter>>{nullptr})) << "one Return adds a meter";

    EXPECT_EQ(highlightedOnOpening([&] { QTest::mouseClick(button, Qt::LeftButton); }, Qt::Key_Escape), "");

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(access->actionInterface(), nullptr);
    EXPECT_EQ(highlightedOnOpening(
                  [&] { access->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); },
                  Qt::Key_Escape),
              "Add Meter\u2026");
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MainWindow, GroupCommandsChangeTheDatabase)
{
    auto a = Meter(QStringLiteral("A"), NumberA);
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    auto typeName = [](const QString& name) {
        return [name](QObject* dialog) {
            auto* sheet = static_cast<controls::WindowRenameGroup*>(dialog);
            sheet->NameField->setText(name);
            sheet->ActionButton->click();
        };
    };
    // New group: cancelled or empty stores nothing; a name stores the group.
    test::Dialogs().ExpectSheet("Group", [](QObject* dialog) {
        static_cast<controls::WindowRenameGroup*>(dialog)->CancelButton->click();
    });
    window.WindowMainToolbar1_DropDownMenuAction("Meter", "creategroup");
    test::Dialogs().ExpectSheet("Group", typeName(""));
    window.WindowMainToolbar1_DropDownMenuAction("Meter", "creategroup");
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(StoredCount("SELECT COUNT(*) FROM MeterGroup"), 0);
    test::Dialogs().ExpectSheet("Group", typeName("Pumps"));
    window.WindowMainToolbar1_DropDownMenuAction("Meter", "creategroup");
    // Held, and listed, once its row is stored.
    EXPECT_EQ(Manager->GroupCount(), 0);
    lumo::test::WaitForSavedRows();
    ASSERT_EQ(Manager->GroupCount(), 1);
    auto group = Manager->Groups().front();
    EXPECT_EQ(StoredCount("SELECT COUNT(*) FROM MeterGroup WHERE GroupName = 'Pumps'"), 1);
    ASSERT_EQ(window.ListboxMeter->RowCount(), 2);

    // Rename to another letter case is a change.
    window.ListboxMeter->SetListIndex(window.ListboxMeter->RowForObject(group));
    test::Dialogs().ExpectSheet("Group", typeName("pumps"));
    window.WindowMainToolbar1_DropDownMenuAction("Meter", "renamegroup");
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(StoredCount("SELECT COUNT(*) FROM MeterGroup WHERE GroupName = 'pumps'"), 1);

    // Deleting the group (after one "Cancel") moves its meter to the top level.
    a->SetGroupID(group->PersistentObjectInterface_Id());
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, a));
    window.ListboxMeter->Reload();
    window.ListboxMeter->SetListIndex(window.ListboxMeter->RowForObject(group));
    test::Dialogs().ExpectMessage("delete this group", platform::DialogResult::Cancel);
    window.WindowMainToolbar1_DropDownMenuAction("Meter", "deletegroup");
    EXPECT_EQ(Manager->GroupCount(), 1);
    test::Dialogs().ExpectMessage("delete this group", platform::DialogResult::Action);
    window.WindowMainToolbar1_DropDownMenuAction("Meter", "deletegroup");
    EXPECT_EQ(Manager->GroupCount(), 0);
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(StoredCount("SELECT COUNT(*) FROM MeterGroup"), 0);
    EXPECT_EQ(StoredCount("SELECT GroupID FROM Meter"), 0);
    EXPECT_EQ(window.ListboxMeter->RowCount(), 1);
}

// New Group... and Rename Group... with the database refusing the row (a trigger that raises): the
// refusal is told over the sheet with the engine's reason, the sheet stays with the name as typed,
// the list keeps what is stored, and the program goes on. Once the database takes it, OK stores it.
TEST_F(MainWindow, ARefusedGroupIsToldAndItsSheetKeepsTheTypedName)
{
    const auto stored = Group(QStringLiteral("Barns"));
    const qint64 id = stored->PersistentObjectInterface_Id();
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    const auto sql = [&](const QString& statement) {
        const lumo::test::TestsOwnStatements own;
        Database->SQLExecute(statement);
        EXPECT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    };
    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < window.ListboxMeter->RowCount(); ++row)
            if (const auto group =
                    std::dynamic_pointer_cast<meters::MeterGroup>(window.ListboxMeter->ObjectForRow(row)))
                shown << group->Name;
        return shown;
    };
    const struct {
        const char* command;
        const char* refused; // the event the trigger refuses
        const char* typed;
        QStringList listedMeanwhile;
        QStringList listedAfter;
    } cases[] = {
        {"creategroup", "INSERT ON MeterGroup", "Pumps", {"Barns"}, {"Barns", "Pumps"}},
        {"renamegroup", "UPDATE ON MeterGroup", "Sheds", {"Barns", "Pumps"}, {"Sheds", "Pumps"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        window.ListboxMeter->SetListIndex(window.ListboxMeter->RowForObject(Manager->ReturnGroupByID(id)));
        sql(QStringLiteral("CREATE TRIGGER Refusal BEFORE %1 BEGIN SELECT RAISE(ABORT, 'not today'); END;")
                .arg(QLatin1String(c.refused)));
        test::Dialogs().ExpectSheet("Group", [&](QObject* dialog) {
            auto* sheet = static_cast<controls::WindowRenameGroup*>(dialog);
            sheet->NameField->setText(QString::fromLatin1(c.typed));
            test::Dialogs().ExpectMessage(
                "The group could not be saved.\nThe database refused it: not today.\n\n"
                "The group stays as it was. The name you typed is kept");
            sheet->ActionButton->click();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return sheet->ActionButton->isEnabled(); }));
            test::Dialogs().VerifyAllUsed();
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(sheet->NameField->Text(), QString::fromLatin1(c.typed));
            EXPECT_EQ(names(), c.listedMeanwhile);
            sql(QStringLiteral("DROP TRIGGER Refusal"));
            sheet->ActionButton->click();
            ASSERT_TRUE(lumo::test::WaitUntil([&] { return !sheet->isVisible(); }));
            EXPECT_EQ(sheet->result(), QDialog::Accepted);
        });
        window.WindowMainToolbar1_DropDownMenuAction("Meter", c.command);
        lumo::test::WaitForSavedRows();
        EXPECT_EQ(names(), c.listedAfter);
    }
    EXPECT_EQ(StoredCount("SELECT COUNT(*) FROM MeterGroup WHERE GroupName IN ('Sheds', 'Pumps')"), 2);
    EXPECT_EQ(App.Failures(), QStringList());
}

TEST_F(MainWindow, MeterCommandsAskAndUseTheSettingsWindowHook)
{
    auto a = Meter(QStringLiteral("Main \"house\""), NumberA);
    StoreReadings(a, 2, 10);
    // Without the settings window, adding and editing are disabled.
    {
        WindowMain& window = Open();
        ASSERT_TRUE(Settled());
        for (QAction* action : window.WindowMainToolbar1->MetersMenu()->actions()) {
            if (action->data() == "createmeter" || action->data() == "editmeter") {
                EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
            }
        }
        delete Window.data();
    }
    std::vector<std::shared_ptr<meters::Meter>> opened;
    auto services = Services();
    services.showMeterSettings = [&](const std::shared_ptr<meters::Meter>& meter) { opened.push_back(meter); };
    WindowMain& window = Open(services);
    ASSERT_TRUE(Settled());
    window.WindowMainToolbar1->MetersMenu()->actions().at(0)->trigger();
    window.WindowMainToolbar1->MetersMenu()->actions().at(1)->trigger();
    EXPECT_EQ(opened, (std::vector<std::shared_ptr<meters::Meter>>{nullptr, a}));

    test::Dialogs().ExpectMessage("Are you sure you want to delete Main \"house\"?  All related data will also be "
                                  "deleted.  This cannot be undone.",
                                  platform::DialogResult::Cancel);
    window.ShowDeleteMeterWindow();
    EXPECT_EQ(Manager->Count(), 1);
    test::Dialogs().ExpectMessage("Are you sure you want to delete", platform::DialogResult::Action);
    window.ShowDeleteMeterWindow();
    EXPECT_EQ(Manager->Count(), 0);
    EXPECT_EQ(window.ListboxMeter->RowCount(), 0);
    ASSERT_TRUE(Settled());
    test::Dialogs().ExpectMessage("Please select a meter to edit.");
    window.ShowEditMeterWindow();
    test::Dialogs().ExpectMessage("Please select a meter to delete.");
    window.ShowDeleteMeterWindow();
}

// Remove Meter on a full disk, through the window's own command: the one failure is told in one
// box, with the system's reason, whether the disk was full before the removal began or filled up
// under it; the list goes on with the next meter.
TEST_F(MainWindow, RemoveMeterOnAFullDiskTellsItsFailureInOneBox)
{
    constexpr int kGuardMs = 120000; // against a hang only
    struct Case {
        const char* name;
        bool fullBefore; // else the disk fills up once the row is marked
        const char* told;
    };
    const Case cases[] = {
        {"full before the removal", true,
         "The meter \"Barn\" could not be removed.\nNo space left on device.\n\nNothing of it was removed."},
        {"full once the row is marked", false,
         "The meter \"Barn\" could not be removed completely.\nNo space left on device.\n\nThe meter is no "
         "longer listed"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QDir::homePath() + QStringLiteral("/small%1").arg(++round);
        test::SmallDisk disk(folder, 8);
        if (!disk.Mounted())
            GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                         << disk.Error().toStdString();
        Database->Close();
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(Database->Initialize(folder + QStringLiteral("/Vantrel Metering Database.db")));
        }
        auto barn = Meter(QStringLiteral("Barn"), NumberA);
        auto pump = Meter(QStringLiteral("Pump"), NumberB);
        const qint64 id = barn->PersistentObjectInterface_Id();
        {
            const lumo::test::TestsOwnStatements own;
            Database->SQLExecute(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                    "INSERT INTO MeterData (MeterId, MeterNumber, Date, KilowattHour) SELECT ?, ?, "
                    "'2024-01-01 00:00:00 +00:00', i FROM n"),
                {id, NumberA});
            ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
        }
        WindowMain& window = Open();
        ASSERT_TRUE(Settled());
        window.ListboxMeter->SelectMeter(NumberA);
        ASSERT_TRUE(Settled());
        ASSERT_EQ(window.SelectedMeter(), barn);

        std::atomic<int> begins{0};
        std::atomic<bool> filled{false};
        if (c.fullBefore)
            filled = disk.Fill() > 0;
        std::optional<lumo::test::StatementSteps> filling;
        if (!c.fullBefore)
            filling.emplace(
                folder + QStringLiteral("/Vantrel Metering Database.db"), [](const QByteArray&) {}, 100,
                [&](const QByteArray& statement) {
                    if (statement.startsWith("BEGIN IMMEDIATE;") && ++begins == 2 && disk.Fill() > 0)
                        filled = true;
                });
        QSignalSpy deleted(Manager.get(), &meters::MeterManager::MeterDeleted);
        const qsizetype before = test::Dialogs().Shown().size();
        test::Dialogs().ExpectMessage("Are you sure you want to delete Barn?",
                                      platform::DialogResult::Action);
        test::Dialogs().ExpectMessage(QString::fromUtf8(c.told));
        window.ShowDeleteMeterWindow();
        ASSERT_TRUE(test::WaitUntil([&] { return deleted.count() == 1; }, kGuardMs));
        filling.reset();
        ASSERT_TRUE(filled);
        // Whatever the window does after the removal has ended (the list's next meter, its
        // readings) has had its turn.
        storage::StorageWorkers::WaitForIdle();
        ASSERT_TRUE(Settled());
        QTest::qWait(200);
        QCoreApplication::processEvents();
        const QStringList shown = test::Dialogs().Shown().mid(before);
        ASSERT_EQ(shown.size(), 2) << shown.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(shown.at(1).startsWith(QString::fromUtf8(c.told))) << shown.at(1).toStdString();
        EXPECT_EQ(window.SelectedMeter(), pump);
        EXPECT_EQ(window.ListboxMeter->RowCount(), 1);
        delete Window.data();
        storage::StorageWorkers::WaitForIdle();
        Database->Close();
        disk.Empty();
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(
                Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        // The meters of the next round are made anew.
        Manager = std::make_shared<meters::MeterManager>(Store, &Clock);
    }
}

TEST_F(MainWindow, EditingTheNumberKeepsTheReadings)
{
    auto a = Meter(QStringLiteral("A"), NumberA);
    StoreReadings(a, 3, 10);
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    const qint64 id = a->PersistentObjectInterface_Id();
    auto edited = meters::LocalMeterV3::Create(QStringLiteral("A2"), NumberC, 11, QStringLiteral("/dev/ttyS9"), 60);
    edited->SetTimerInterval(-1);
    edited->SetPersistentObjectInterface_Id(id);
    // As the settings window does: the new number is written beside the window first, then the
    // edited meter is handed to the manager and told.
    std::optional<meters::MeterManager::RenumberOutcome> outcome;
    Manager->RenumberMeter(a, NumberC, nullptr,
                           [&](const meters::MeterManager::RenumberOutcome& o) { outcome = o; });
    ASSERT_TRUE(test::WaitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->renumbered) << outcome->failure.toStdString();
    Manager->SaveMeter(edited);
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_Edited>(a, std::shared_ptr<meters::Meter>(edited)));
    ASSERT_TRUE(test::WaitUntil([&] { return window.SelectedMeter() == edited; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(edited->PersistentObjectInterface_Id(), id);
    EXPECT_EQ(window.ListboxMeter->Cell(0, 1), QString::number(NumberC));
    EXPECT_EQ(StoredCount("SELECT COUNT(*) FROM MeterData"), 3);
    EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 3);

    // A meter added in the settings window joins the list.
    auto added = meters::LocalMeterV3::Create(QStringLiteral("New"), NumberB, 11, QStringLiteral("/dev/ttyS8"), 60);
    added->SetTimerInterval(-1);
    Manager->SaveMeter(added);
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::Meter_Added>(QList<std::shared_ptr<meters::Meter>>{added}));
    ASSERT_TRUE(test::WaitUntil([&] { return window.ListboxMeter->RowCount() == 2; }));
    EXPECT_GT(added->PersistentObjectInterface_Id(), 0);
}

// A renumbering that the settings window's Advanced panel or the manager makes (the record
// following a number the meter took: no edited meter is told) is listed under the new number, the
// meter stays selected, and its readings are shown under it: the chosen reading's values were read
// under the old number.
TEST_F(MainWindow, AMeterRenumberedByTheManagerIsListedAndItsReadingsShownUnderItsNewNumber)
{
    auto a = Meter(QStringLiteral("A"), NumberA);
    auto b = Meter(QStringLiteral("B"), NumberB, 0, 1);
    StoreReadings(a, 3, 10);
    StoreReadings(b, 2, 20);
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    struct Case {
        const char* name;
        std::shared_ptr<meters::Meter> renumbered;
        qint64 number;
        qint64 addressShown; // the selected meter A's reading, after the renumbering
    };
    const Case cases[] = {
        {"the selected meter", a, NumberC, NumberC},
        {"another meter", b, NumberB + 10, NumberC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.ListboxMeter->SelectMeter(a->Number());
        ASSERT_TRUE(Settled());
        ASSERT_EQ(window.conData1->ListboxReadings->RowCount(), 3);
        const quint64 pageBefore = window.LastReadingsRequest();
        std::optional<meters::MeterManager::RenumberOutcome> outcome;
        Manager->RenumberToTakenNumber(c.renumbered, c.number,
                                       [&](const meters::MeterManager::RenumberOutcome& o) { outcome = o; });
        ASSERT_TRUE(test::WaitUntil([&] { return outcome.has_value(); }));
        ASSERT_TRUE(outcome->renumbered) << outcome->failure.toStdString();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(window.SelectedMeter(), a);
        const int row = window.ListboxMeter->ListIndex();
        EXPECT_EQ(window.ListboxMeter->Cell(row, 1), QString::number(a->Number()));
        EXPECT_EQ(window.ListboxMeter->Cell(1 - row, 1), QString::number(b->Number()));
        EXPECT_EQ(window.conData1->ListboxReadings->RowCount(), 3);
        EXPECT_EQ(ValueOf("Address").toStdString(), std::to_string(c.addressShown));
        // Another meter's renumbering reads nothing of the selected one anew.
        EXPECT_EQ(window.LastReadingsRequest() != pageBefore, c.renumbered == a);
    }
    // The window opened again (the next start) chooses the meter under its new number.
    EXPECT_EQ(preferences::XmlPreferenceKeys::SelectedMeterInList.Get(*Prefs), NumberC);
    delete Window.data();
    Open();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Window->SelectedMeter() == a);
}

TEST_F(MainWindow, DroppingAMeterIntoAGroupRenumbersBothSets)
{
    auto g = Group(QStringLiteral("G"), 0);
    const qint64 gid = g->PersistentObjectInterface_Id();
    auto a = Meter(QStringLiteral("A"), 100000000011, gid, 0);
    auto b = Meter(QStringLiteral("B"), 100000000012, gid, 1);
    auto c = Meter(QStringLiteral("C"), 100000000013, gid, 2);
    auto m = Meter(QStringLiteral("M"), 100000000021, 0, 1);
    auto n = Meter(QStringLiteral("N"), 100000000022, 0, 2);
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    auto& list = *window.ListboxMeter;
    const qint64 groupRow = list.RowForObject(g);
    list.SetExpanded(int(groupRow), true);
    ASSERT_EQ(list.RowCount(), 6);  // G, A, B, C, M, N
    EXPECT_EQ(window.ListboxMeter_DragRow(groupRow), nullptr);
    std::unique_ptr<QMimeData> drag(window.ListboxMeter_DragRow(list.RowForObject(m)));
    ASSERT_TRUE(drag);
    EXPECT_TRUE(window.ListboxMeter_FolderCanContain(groupRow, drag.get()));
    EXPECT_TRUE(window.ListboxMeter_FolderCanContain(-1, drag.get()));
    EXPECT_FALSE(window.ListboxMeter_FolderCanContain(list.RowForObject(a), drag.get()));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x")});
    EXPECT_FALSE(window.ListboxMeter_FolderCanContain(groupRow, &files));

    // Between A and B.
    window.ListboxMeter_DropObject(drag.get(), groupRow, list.RowForObject(b));
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(m->GroupID(), gid);
    EXPECT_EQ((std::vector<qint64>{a->SortOrder(), m->SortOrder(), b->SortOrder(), c->SortOrder()}),
              (std::vector<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(g->SortOrder(), 0);
    EXPECT_EQ(n->SortOrder(), 1);
    EXPECT_EQ(StoredCount("SELECT Sort FROM Meter WHERE Number = 100000000021"), 1);
    EXPECT_EQ(StoredCount("SELECT Sort FROM Meter WHERE Number = 100000000022"), 1);
    EXPECT_EQ(StoredCount("SELECT Sort FROM Meter WHERE Number = 100000000013"), 3);

    // Onto the collapsed group: last of its set; the top level is renumbered.
    list.SetExpanded(int(list.RowForObject(g)), false);
    std::unique_ptr<QMimeData> second(window.ListboxMeter_DragRow(list.RowForObject(n)));
    window.ListboxMeter_DropObject(second.get(), list.RowForObject(g), -1);
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(n->GroupID(), gid);
    EXPECT_EQ(n->SortOrder(), 4);
    EXPECT_EQ(StoredCount("SELECT GroupID FROM Meter WHERE Number = 100000000022"), gid);
}

// A meter dropped between two rows of the top level is stored where it shows: a fresh load of
// the stored order gives the same rows in the same order.
TEST_F(MainWindow, AMeterDroppedAtTheTopLevelIsStoredWhereItShows)
{
    auto g = Group(QStringLiteral("G"), 0);
    auto h = Group(QStringLiteral("H"), 3);
    Meter(QStringLiteral("A"), 100000000011, g->PersistentObjectInterface_Id(), 0);
    auto m = Meter(QStringLiteral("M"), 100000000021, 0, 1);
    auto n = Meter(QStringLiteral("N"), 100000000022, 0, 2);
    auto p = Meter(QStringLiteral("P"), 100000000023, 0, 4);
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    auto& list = *window.ListboxMeter;
    const auto names = [](const std::vector<meters::MeterTreeItem>& items) {
        QStringList texts;
        for (const auto& item : items)
            if (const auto* meter = std::get_if<std::shared_ptr<meters::Meter>>(&item))
                texts << (*meter)->Name();
            else
                texts << std::get<std::shared_ptr<meters::MeterGroup>>(item)->Name;
        return texts;
    };
    const auto shownTopLevel = [&] {
        QStringList texts;
        for (const qint64 row : list.Children(-1)) {
            const auto object = list.ObjectForRow(row);
            if (const auto meter = std::dynamic_pointer_cast<meters::Meter>(object))
                texts << meter->Name();
            else if (const auto group = std::dynamic_pointer_cast<meters::MeterGroup>(object))
                texts << group->Name;
        }
        return texts;
    };
    for (const char* before : {"N", "M", "H"}) {
        SCOPED_TRACE(before);
        const auto target = QString::fromLatin1(before);
        qint64 targetRow = -1;
        for (const qint64 row : list.Children(-1)) {
            const auto object = list.ObjectForRow(row);
            const auto meter = std::dynamic_pointer_cast<meters::Meter>(object);
            const auto group = std::dynamic_pointer_cast<meters::MeterGroup>(object);
            if ((meter && meter->Name() == target) || (group && group->Name == target))
                targetRow = row;
        }
        ASSERT_GE(targetRow, 0);
        std::unique_ptr<QMimeData> drag(window.ListboxMeter_DragRow(list.RowForObject(p)));
        window.ListboxMeter_DropObject(drag.get(), -1, targetRow);
        const QStringList shown = shownTopLevel();
        storage::StorageWorkers::WaitForIdle();
        meters::MeterManager reloaded(Store);
        EXPECT_EQ(names(reloaded.ReturnObjectsInParent(0)), shown);
        list.UpdateFromData();
        EXPECT_EQ(shownTopLevel(), shown);
    }
    Q_UNUSED(m);
    Q_UNUSED(n);
    Q_UNUSED(h);
}

// The first focus is on the meters; Tab goes down the left column, then to the right.
TEST_F(MainWindow, TheKeyboardStartsOnTheMetersAndTabsLeftToRight)
{
    WindowMain& window = Open();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    EXPECT_EQ(QApplication::focusWidget(), window.ListboxMeter);
    // Meters, the activity log under them, the readings, then the values beside them.
    const QList<QWidget*> expected{window.ListboxActivity, window.conData1->ListboxReadings,
                                   window.conData1->ListboxMeterData};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        EXPECT_EQ(now, next) << next->objectName().toStdString() << " expected, focus on "
                             << (now ? now->metaObject()->className() : "nothing") << " "
                             << (now ? now->objectName().toStdString() : std::string());
    }
}

TEST_F(MainWindow, SplittersClampAndRemember)
{
    WindowMain& window = Open();
    window.Content()->resize(935, 550);
    struct Case {
        qint64 asked, expected;
    };
    for (const Case& test : {Case{50, 0}, Case{101, 200}, Case{150, 200}, Case{300, 300}, Case{900, 935 - 485}}) {
        qint64 position = test.asked;
        window.SetReadingsSplitterPosition(position);
        EXPECT_EQ(position, test.expected) << test.asked;
        EXPECT_EQ(window.ListboxMeter->width(), test.expected);
        EXPECT_EQ(window.PagePanel1->x(), test.expected + 15);
        EXPECT_EQ(preferences::NativePreferenceKeys::SplitterReadings.Get(preferences::NativeStore()), test.expected);
    }
    for (const Case& test : {Case{20, 100}, Case{250, 250}, Case{900, 550 - 15 - 135}}) {
        qint64 height = test.asked;
        window.SetActivitySplitterPosition(height);
        EXPECT_EQ(height, test.expected) << test.asked;
        EXPECT_EQ(window.ListboxActivity->height(), test.expected);
        EXPECT_EQ(window.ListboxMeter->height(), 550 - test.expected - 15);
        EXPECT_EQ(preferences::NativePreferenceKeys::SplitterActivity.Get(preferences::NativeStore()), test.expected);
    }
    qint64 divider = 100;
    window.conData1->resize(670, 550);
    window.conData1->SetSplitterPosition(divider);
    EXPECT_EQ(divider, 220);
    divider = 600;
    window.conData1->SetSplitterPosition(divider);
    EXPECT_EQ(divider, 670 - 250);
    EXPECT_EQ(preferences::NativePreferenceKeys::SplitterData.Get(preferences::NativeStore()), 420);
}

// File > Restart On Login changes the login item beside the window: the item waits, disabled,
// while the entry's flush to the disk is held (the window's timer firing meanwhile), a second
// choice then changes nothing, and once the change is in the item is back with its check mark.
TEST_F(MainWindow, RestartOnLoginIsChangedBesideTheWindow)
{
    Open();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(QDir().mkpath(platform::LoginItems::Folder()));
    test::HeldFlushes held(platform::LoginItems::Folder());
    auto& dispatcher = app::MenuDispatcher::Instance();
    QAction* item = app::CommonMenuBar::Instance().Item(QStringLiteral("FileRestartOnLogin"));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(app::MenuDispatcher::FrontWindow(), Window.data());
    ASSERT_TRUE(dispatcher.Choose(QStringLiteral("FileRestartOnLogin")));
    EXPECT_TRUE(held.WindowTurnsWhileHeld())
        << "the window's thread stood still while the login item was written";
    EXPECT_EQ(held.BegunOnMainThread(), 0);
    EXPECT_FALSE(item->isEnabled());
    ASSERT_TRUE(dispatcher.Choose(QStringLiteral("FileRestartOnLogin")));
    held.Release();
    EXPECT_TRUE(test::WaitUntil([&] { return item->isEnabled(); }));
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(platform::LoginItems::Snapshot().size(), 1);

    ASSERT_TRUE(dispatcher.Choose(QStringLiteral("FileRestartOnLogin")));
    EXPECT_TRUE(test::WaitUntil([&] { return item->isEnabled(); }));
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(platform::LoginItems::Snapshot().isEmpty());
}

TEST_F(MainWindow, ToolbarSwitchesPagesAndTheDashboardFollowsChartSettings)
{
    auto a = Meter(QStringLiteral("A"), NumberA);
    a->ChartSettings = QJsonObject{{"graph1", QJsonObject{{"chartType", "Real Time Chart"}}}};
    WindowMain& window = Open();
    ASSERT_TRUE(Settled());
    QAction* toggle = window.WindowMainToolbar1->Item(3);
    EXPECT_EQ(toggle->text(), "Show Dashboard");
    toggle->trigger();
    EXPECT_EQ(window.PagePanel1->currentIndex(), 1);
    EXPECT_EQ(toggle->text(), "Show Data");
    toggle->trigger();
    EXPECT_EQ(window.PagePanel1->currentIndex(), 0);
    EXPECT_EQ(toggle->text(), "Show Dashboard");

    conGraphs& page = *window.conGraphs1;
    EXPECT_EQ(page.WidgetAt(0)->ChartType(), "Real Time Chart");
    EXPECT_EQ(page.WidgetAt(1)->ChartType(), "Real Time Chart");
    EXPECT_EQ(page.WidgetAt(1)->Meter(), a);
    // The user picks the other kind: a new widget with the same meter.
    page.Graph1->ChartTypePopup()->setCurrentText("Comparison Chart");
    EXPECT_EQ(page.WidgetAt(1)->ChartType(), "Comparison Chart");
    EXPECT_EQ(page.WidgetAt(1)->Meter(), a);
    EXPECT_EQ(page.Graph1->Title(), "A  " + a->TimezoneUTCoffsetTxt());
    // The choice is stored with the meter at once, in the database too.
    EXPECT_EQ(a->ChartSettings["graph1"].toObject()["chartType"].toString(), "Comparison Chart");
    lumo::test::WaitForSavedRows();
    auto stored = Database->SQLSelect(QStringLiteral("SELECT ChartSettings FROM Meter WHERE Id = ?"),
                                      {a->PersistentObjectInterface_Id()});
    ASSERT_TRUE(stored && !stored->AtEOF());
    EXPECT_TRUE(stored->FieldAt(1).toString().contains(QStringLiteral("\"chartType\":\"Comparison Chart\"")))
        << stored->FieldAt(1).toString().toStdString();
    // Saving the frame stores the choice with the meter.
    page.Graph1->EditButton()->click();
    page.Graph1->EditButton()->click();
    EXPECT_EQ(a->ChartSettings["graph1"].toObject()["chartType"].toString(), "Comparison Chart");

    page.resize(549, 550);
    EXPECT_EQ(page.Graph0->height(), 275);
    EXPECT_EQ(page.Separator1->y(), 275);
    EXPECT_EQ(page.Graph1->y(), 276);
    EXPECT_EQ(page.Graph1->height(), 274);
    page.SetMeter(nullptr);
    EXPECT_EQ(page.Graph0->Title(), "");
    EXPECT_EQ(page.WidgetAt(0)->Meter(), nullptr);
}

TEST_F(MainWindow, DashboardChartsTheMetersNewestReadingsThenLiveOnes)
{
    auto a = Meter(QStringLiteral("A"), NumberA);
    auto b = Meter(QStringLiteral("B"), NumberB, 0, 1);
    SavePowerReadings(*a, 5);
    DashboardLineGraphWidget* widget = ShowDashboardOf(NumberA);
    ASSERT_NE(widget, nullptr);
    WindowMain& window = *Window;
    controls::DashboardLineGraph& chart = *widget->Chart();
    ASSERT_TRUE(test::WaitUntil([&] { return chart.DatasetCount() == 1 && chart.Dataset(0)->ValueCount() == 5; }));
    EXPECT_EQ(widget->GetKeyFromMenu(0), "Total Power (Watts)");
    EXPECT_EQ(chart.Dataset(0)->Label, "Total Power (Watts)");
    EXPECT_EQ(chart.Dataset(0)->LatestValueY(), 140);
    EXPECT_EQ(chart.Dataset(0)->ForeColor(), QColor(0x97, 0xA2, 0x42));
    EXPECT_EQ(widget->LeftClass(), 1);
    // The bottom axis spans the readings; the left axis is widened to whole steps.
    EXPECT_EQ(chart.ViewportRange(), 240);
    EXPECT_LE(chart.LeftAxis()->Min, 100);
    EXPECT_GE(chart.LeftAxis()->Max, 140);
    EXPECT_TRUE(chart.GetLabel(*chart.LeftAxis(), 120, false).endsWith(" Watts"));

    // A read of the meter adds a point; a read of another meter does not.
    auto live = std::make_shared<readings::MeterData>();
    live->SetMeterId(a->PersistentObjectInterface_Id());
    live->MeterNumber = NumberA;
    live->MeterModel = 11;
    live->Power4 = 500;
    live->ComputerDate = QDateTime(QDate(2026, 3, 1), QTime(10, 10), Qt::UTC);
    live->MeterDate = live->ComputerDate;
    auto& center = core::NotificationCenterSingleton::NotificationManager();
    center.Post(std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
        NumberB, QList<std::shared_ptr<readings::MeterData>>{live}));
    center.Post(std::make_shared<core::Notifications::Meter_SuccessReadRegularData>(
        NumberA, QList<std::shared_ptr<readings::MeterData>>{live}));
    ASSERT_TRUE(test::WaitUntil([&] { return chart.Dataset(0)->ValueCount() == 6; }));
    EXPECT_EQ(chart.Dataset(0)->LatestValueY(), 500);

    // Another series; switching it off removes only its own dataset.
    widget->DataSelector(1)->SetListIndex(widget->DataSelector(1)->findData(QStringLiteral("Power 1 (Watts 1)")));
    ASSERT_TRUE(test::WaitUntil([&] { return chart.DatasetCount() == 2 && !widget->HistoryPending(1); }));
    EXPECT_EQ(a->ChartSettings["graph0"].toObject()["Choice2"].toString(), "Power 1 (Watts 1)");
    widget->DataSelector(1)->SetListIndex(0);
    EXPECT_EQ(chart.DatasetCount(), 1);
    EXPECT_EQ(chart.Dataset(0)->Label, "Total Power (Watts)");

    // Another meter: the chart empties and fills from that meter (none stored).
    window.ListboxMeter->SelectMeter(NumberB);
    ASSERT_TRUE(Settled());
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();  // every answer the workers sent has arrived
    EXPECT_EQ(chart.DatasetCount(), 0);
}

// The history batch is made into points off the window's thread; each reading keeps the offset its
// meter's zone had at that instant, on both sides of the spring and autumn changes, whatever the
// computer's zone.
TEST_F(MainWindow, DashboardHistoryKeepsEachReadingsOwnOffsetAcrossDaylightSaving)
{
    auto meter = meters::LocalMeterV3::Create(QStringLiteral("A"), NumberA, 11, QStringLiteral("/dev/ttyS9"), 60);
    meter->SetTimerInterval(-1);
    meter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    struct Stored {
        QDateTime at;
        double offsetHours;  // New York's offset at that instant
        double power;
    };
    const Stored stored[] = {
        {QDateTime(QDate(2026, 3, 8), QTime(6, 30), Qt::UTC), -5, 100},   // 01:30 EST
        {QDateTime(QDate(2026, 3, 8), QTime(7, 30), Qt::UTC), -4, 110},   // 03:30 EDT
        {QDateTime(QDate(2026, 11, 1), QTime(5, 30), Qt::UTC), -4, 120},  // 01:30 EDT
        {QDateTime(QDate(2026, 11, 1), QTime(6, 30), Qt::UTC), -5, 130},  // 01:30 EST
    };
    for (const Stored& s : stored) {
        readings::MeterData reading(meter->PersistentObjectInterface_Id());
        reading.MeterNumber = NumberA;
        reading.MeterModel = 11;
        reading.Power4 = s.power;
        reading.ComputerDate = s.at;
        reading.MeterDate = s.at;
        Database->SavePersistentObject(&reading);
    }
    DashboardLineGraphWidget* widget = ShowDashboardOf(NumberA);
    ASSERT_NE(widget, nullptr);
    controls::DashboardLineGraph& chart = *widget->Chart();
    ASSERT_TRUE(test::WaitUntil(
        [&] { return chart.DatasetCount() == 1 && chart.Dataset(0)->ValueCount() == 4 && !widget->HistoryPending(0); }));
    QList<QPair<double, double>> points;
    for (qint64 j = 0; j < 4; ++j)
        points.append({chart.Dataset(0)->XValue(j), chart.Dataset(0)->YValue(j)});
    std::sort(points.begin(), points.end());
    QList<QPair<double, double>> expected;
    for (const Stored& s : stored)
        expected.append({RealTimeChartRules::ChartSeconds(s.at.toMSecsSinceEpoch(), s.offsetHours), s.power});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(points, expected);
    // Spring: an hour apart, two hours apart on the wall clock; autumn: an hour apart, one wall time.
    EXPECT_EQ(points[1].first - points[0].first, 7200);
    EXPECT_EQ(points[3].first, points[2].first);
}

// However narrow the values list, its two columns keep 50 pixels each.
TEST(ValuesList, ColumnsKeepTheirMinimumWidth)
{
    conData page;
    page.show();
    for (const int width : {60, 120, 400}) {
        page.ListboxMeterData->resize(width, 200);
        QCoreApplication::processEvents();
        const int half = page.ListboxMeterData->viewport()->width() / 2;
        for (const int column : {0, 1})
            EXPECT_EQ(page.ListboxMeterData->columnWidth(column), std::max(50, half)) << width << " " << column;
    }
}

TEST_F(MainWindow, DashboardColoursAreStoredAndRecolourTheirOwnSeries)
{
    auto a = Meter(QStringLiteral("A"), NumberA);
    SavePowerReadings(*a, 3);
    // Series 1 and 2 of one colour.
    const QColor first(0x97, 0xA2, 0x42);
    preferences::XmlPreferenceKeys::LineChartColor(2).Set(*Prefs, first);
    DashboardLineGraphWidget* widget = ShowDashboardOf(NumberA);
    ASSERT_NE(widget, nullptr);
    controls::DashboardLineGraph& chart = *widget->Chart();
    widget->DataSelector(1)->SetListIndex(widget->DataSelector(1)->findData(QStringLiteral("Power 1 (Watts 1)")));
    ASSERT_TRUE(test::WaitUntil([&] { return widget->SlotDataset(0) && widget->SlotDataset(1) && !widget->HistoryPending(1); }));

    widget->ShowEdit();  // the rows open with the stored colours; only row 4 resets
    QCoreApplication::processEvents();
    EXPECT_EQ(widget->ColorSelector(2)->Colour(), first);
    EXPECT_EQ(widget->ColorSelector(3)->Colour(), QColor(0x2A, 0x98, 0xC7));
    EXPECT_FALSE(widget->ColorSelector(1)->HasResetButton());
    EXPECT_TRUE(widget->ColorSelector(4)->HasResetButton());
    // The frame is lower than the settings: they scroll, and the last row can be brought into view whole.
    auto* scroll = qobject_cast<QScrollArea*>(widget->findChild<QScrollArea*>());
    ASSERT_NE(scroll, nullptr);
    EXPECT_LT(widget->height(), 305);
    scroll->ensureWidgetVisible(widget->ColorSelector(4)->ResetButton());
    const QRect row(widget->ColorSelector(4)->mapTo(scroll->viewport(), QPoint(0, 0)), widget->ColorSelector(4)->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(row)) << row.y() << " " << scroll->viewport()->height();

    test::Dialogs().ExpectSheet(QStringLiteral("Select Color"), [](QObject* object) {
        auto* panel = qobject_cast<QColorDialog*>(object);
        ASSERT_NE(panel, nullptr);
        panel->setCurrentColor(Qt::blue);
        panel->accept();
    });
    widget->ColorSelector(2)->SelectButton()->click();
    EXPECT_EQ(widget->SlotDataset(1)->ForeColor(), QColor(Qt::blue));
    EXPECT_EQ(widget->SlotDataset(0)->ForeColor(), first);
    EXPECT_EQ(preferences::XmlPreferenceKeys::LineChartColor(2).Get(*Prefs), QColor(Qt::blue));

    // Reset on row 4 returns every row, preference and series to the defaults.
    widget->ColorSelector(4)->ResetButton()->click();
    const QColor defaults[] = {first, QColor(0xED, 0x95, 0x34), QColor(0x2A, 0x98, 0xC7), QColor(0x7E, 0x5B, 0xA1)};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(widget->ColorSelector(n)->Colour(), defaults[n - 1]) << n;
        EXPECT_EQ(preferences::XmlPreferenceKeys::LineChartColor(n).Get(*Prefs), defaults[n - 1]) << n;
    }
    EXPECT_EQ(widget->SlotDataset(1)->ForeColor(), defaults[1]);
    EXPECT_EQ(widget->SlotDataset(0)->ForeColor(), first);
    EXPECT_EQ(chart.DatasetCount(), 2);
}

TEST(MetersMenu, EntriesBySelection)
{
    auto tags = [](MeterSelection selection) {
        QStringList list;
        for (const auto& entry : WindowMainToolbar::MetersMenuEntries(selection))
            list << (entry.caption == "-" ? QStringLiteral("-") : entry.caption);
        return list;
    };
    EXPECT_EQ(tags(MeterSelection::Nothing), (QStringList{"Add Meter\u2026", "-", "New Group\u2026"}));
    EXPECT_EQ(tags(MeterSelection::Meter),
              (QStringList{"Add Meter\u2026", "Edit Meter\u2026", "Remove Meter", "-", "New Group\u2026"}));
    EXPECT_EQ(tags(MeterSelection::Group),
              (QStringList{"Add Meter\u2026", "-", "New Group\u2026", "Rename Group\u2026", "Delete Group"}));
}

}  // namespace
}  // namespace lumo::ui::main

namespace lumo::ui::main {
namespace {

// Under a window manager on a real X server (the test entries MainWindowOnAWindowManager@scale1
// and @scale2 run it under Xvfb and openbox, at scale factors 1 and 2): the main window opens
// where it was left, start after start, with its whole frame, title bar among it, inside the
// screen's usable area; a saved place the frame would not fit is brought whole at the first start
// and kept from then on.
class MainWindowOnAWindowManager : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        if (const QString missing = lumo::test::WindowManagerMissing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        Available = QGuiApplication::primaryScreen()->availableGeometry();
    }
    // A start: the window opens and the window manager frames it.
    void Start()
    {
        Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window, lumo::test::kHangGuardMs));
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !lumo::test::FrameOf(*Window).isNull(); }));
    }
    // A quit: the window closes and goes.
    void Quit()
    {
        Window->close();
        delete Window.data();
        QCoreApplication::processEvents();
    }
    // The window comes to where `where` holds with its frame inside the usable area, and stays.
    void Opens(const std::function<bool(const QRect& frame, const QRect& content)>& where,
               const std::string& what)
    {
        const auto there = [&] {
            return Available.contains(lumo::test::FrameOf(*Window)) &&
                   where(lumo::test::FrameOf(*Window), Window->geometry());
        };
        EXPECT_TRUE(lumo::test::WaitUntil(there))
            << "content " << testing::PrintToString(Window->geometry()) << ", frame "
            << testing::PrintToString(lumo::test::FrameOf(*Window)) << ", wanted " << what << " inside "
            << testing::PrintToString(Available);
        EXPECT_TRUE(lumo::test::StaysFalse([&] { return !there(); }, 300))
            << "it stays where it opened, not " << testing::PrintToString(Window->geometry());
    }
    void OpensAt(const QRect& place)
    {
        Opens([&](const QRect&, const QRect& content) { return content == place; },
              "content at " + testing::PrintToString(place));
    }
    QString Stored() const
    {
        return preferences::NativeStore().Value(preferences::NativePreferenceKeys::WindowMain.key).toString();
    }
    static QString Text(const QRect& rect)
    {
        return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    }

    QRect Available;
};

TEST_F(MainWindowOnAWindowManager, TheMainWindowOpensWhereItWasLeftWholeOnTheScreen)
{
    const QString key = preferences::NativePreferenceKeys::WindowMain.key;
    const QSize size(960, 700); // taller than the window's least height
    // Where the window is at the first start, given the saved place (beside the whole frame
    // inside the usable area).
    using Where = std::function<bool(const QRect& saved, const QRect& frame, const QRect& content)>;
    const Where anywhere = [](const QRect&, const QRect&, const QRect&) { return true; };
    const Where asSaved = [](const QRect& saved, const QRect&, const QRect& content) {
        return content == saved;
    };
    const Where inTheTopLeftCorner = [&](const QRect& saved, const QRect& frame, const QRect& content) {
        return frame.topLeft() == Available.topLeft() && content.size() == saved.size();
    };
    const Where inTheBottomRightCorner = [&](const QRect& saved, const QRect& frame, const QRect& content) {
        return frame.bottomRight() == Available.bottomRight() && content.size() == saved.size();
    };
    const Where asTallAsTheScreen = [&](const QRect& saved, const QRect& frame, const QRect& content) {
        return frame.top() == Available.top() && frame.bottom() == Available.bottom() &&
               content.left() == saved.left() && content.width() == saved.width();
    };
    const struct {
        const char* what;
        QRect saved;
        const Where& first;
    } places[] = {
        {"no saved place", QRect(), anywhere},
        {"whole on the screen", QRect(Available.topLeft() + QPoint(90, 70), size), asSaved},
        {"at the screen's top left corner, its title bar above it", QRect(Available.topLeft(), size),
         inTheTopLeftCorner},
        {"partly above and left of the screen", QRect(Available.topLeft() - QPoint(300, 200), size),
         inTheTopLeftCorner},
        {"partly below and right of the screen", QRect(Available.bottomRight() - QPoint(400, 300), size),
         inTheBottomRightCorner},
        {"taller than the screen",
         QRect(Available.topLeft() + QPoint(90, 0), QSize(960, Available.height() + 200)), asTallAsTheScreen},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        if (place.saved.isNull())
            preferences::NativeStore().RestoreDefault(key);
        else
            preferences::NativeStore().SetRectValue(key, place.saved);
        Start();
        Opens([&](const QRect& frame,
                  const QRect& content) { return place.first(place.saved, frame, content); },
              place.what);
        // Brought whole once, then kept: every later start opens it there.
        const QRect first = Window->geometry();
        if (!place.saved.isNull()) {
            EXPECT_EQ(Stored().toStdString(), Text(first).toStdString());
        }
        Quit();
        for (int start = 2; start <= 4; ++start) {
            SCOPED_TRACE(start);
            Start();
            OpensAt(first);
            Quit();
        }
    }
}

// A move after the window's first fit is the user's: kept where it was put, also partly off the
// screen, and stored for the next start (which brings the window whole again).
TEST_F(MainWindowOnAWindowManager, AMoveAfterTheFirstFitIsKept)
{
    preferences::NativeStore().SetRectValue(preferences::NativePreferenceKeys::WindowMain.key,
                                            QRect(Available.topLeft() + QPoint(90, 70), QSize(960, 700)));
    Start();
    OpensAt(QRect(Available.topLeft() + QPoint(90, 70), QSize(960, 700)));
    const QRect moved(Available.bottomRight() - QPoint(400, 300), QSize(960, 700));
    Window->setGeometry(moved);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return Window->geometry() == moved && Stored() == Text(moved); }))
        << testing::PrintToString(Window->geometry()) << " stored " << Stored().toStdString();
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return Window->geometry() != moved; }, 300))
        << "moved back to " << testing::PrintToString(Window->geometry());
    EXPECT_EQ(Stored().toStdString(), Text(moved).toStdString());
    Quit();
}

} // namespace
} // namespace lumo::ui::main
