#include "../../../events/export/ExportTestSupport.h"

#include "core/tasks/WorkCarrier.h"
#include "events/CSVRecordSet.h"
#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/Settings.h"
#include "preferences/UserDefaults.h"
#include "readings/MeterData.h"
#include "storage/LumoDatabase.h"
#include "support/AccessibilityProbes.h"
#include "support/ListCellRoads.h"
#include "support/HeldFlushes.h"
#include "support/MainThreadPlans.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogService.h"
#include "support/SqlFiles.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"
#include "ui/controls/Listbox.h"
#include "ui/controls/ListboxExtensions.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/calendar/CalendarPopup.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/controls/calendar/Calendar_ContMini.h"
#include "ui/tools/export/ExportPlan.h"
#include "ui/tools/export/WindowExport.h"
#include "ui/tools/export/WindowExportProgress.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace lumo;
using ui::tools::ExportContainer;
using ui::tools::ExportPlan;
using ui::tools::WindowExport;

namespace {

// Holds the export's reading of the database (on the export's thread only) while `holding` is
// set, until the test lets it go (bounded only against a hang); `held` once it has reached it.
struct HeldExportRead {
    explicit HeldExportRead(const QString& database, bool holdAtOnce = true)
        : holding(holdAtOnce), steps(database, [this](const QByteArray&) {
              if (QThread::currentThread() == QCoreApplication::instance()->thread())
                  return;
              held = true;
              while (holding && !giveUp.hasExpired())
                  QThread::msleep(1);
          })
    {
    }

    std::atomic<bool> holding;
    std::atomic<bool> held{false};
    const QDeadlineTimer giveUp{test::kHangGuardMs};
    test::StatementSteps steps;
};

ExportContainer::MeterChoice Choice(qint64 id, qint64 number, const QString& name)
{
    return ExportContainer::MeterChoice{id, number, name};
}

std::vector<QStringList> ReadCSV(const QString& path)
{
    auto records = events::CSVRecordSet::FromFile(path);
    std::vector<QStringList> rows;
    for (; !records->AtEOF(); records->MoveNext()) {
        QStringList fields;
        for (qint64 i = 1; i <= records->FieldCount(); ++i)
            fields << records->IdxField(i)->StringValue();
        rows.push_back(fields);
    }
    return rows;
}

class ExportWindow : public testing::Test {
protected:
    void SetUp() override
    {
        preferences::ApplicationPreferences::Environment environment;
        environment.userDefaults = std::make_shared<preferences::UserDefaults>(mDir.path() + "/settings.json");
        preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>(environment));
    }
    void TearDown() override { readings::InstallMeterLookup(nullptr); }

    // Two meters with readings on 10 and 11 March 2025, one without any.
    QString MakeDatabase()
    {
        auto* db = storage::LumoDatabase::GetInstance(true);
        const QString file = mDir.path() + "/Vantrel Metering Database.db";
        {
            const lumo::test::TestsOwnStatements own;
            EXPECT_TRUE(db->Initialize(file));
        }
        auto meters = std::make_shared<test::ExportMeters>();
        for (const auto& [name, number] : {std::pair{"Barn", 11}, std::pair{"House", 22}, std::pair{"Shed", 33}}) {
            db->SQLExecute(QStringLiteral("INSERT INTO Meter (Name, Number, Model) VALUES (?, ?, 12)"),
                           {QString::fromLatin1(name), number});
            const qint64 id = db->LastRowID();
            meters->Add(id, QString::fromLatin1(name), number, QStringLiteral("America/New_York"));
            mChoices << Choice(id, number, QString::fromLatin1(name));
            if (number == 33)
                continue;
            for (int day : {10, 11}) {
                readings::MeterData reading;
                reading.MeterNumber = number;
                reading.MeterModel = readings::MeterData::ModelV4;
                reading.SetMeterId(id);
                reading.MeterDate = QDateTime(QDate(2025, 3, day), QTime(12, 0), Qt::OffsetFromUTC, -4 * 3600);
                reading.ComputerDate = reading.MeterDate;
                reading.Voltage1 = number + day;
                db->SavePersistentObject(&reading);
            }
        }
        readings::InstallMeterLookup(meters);
        db->Close();
        return file;
    }

    // The window over `database`, its dates from `from` to `to` (both days of the readings unless told).
    static void Span(WindowExport& window, const QString& database,
                     const QDateTime& from = QDateTime(QDate(2025, 3, 10), QTime(0, 0)),
                     const QDateTime& to = QDateTime(QDate(2025, 3, 11), QTime(23, 0)))
    {
        window.SetDatabaseFile(database);
        window.StartDateField()->SetSelectedDate(from);
        window.EndDateField()->SetSelectedDate(to);
    }

    // A folder of the test's (`name` below its own), made, that the folder chooser answers next.
    QString ChosenFolder(const QString& name)
    {
        const QString chosen = mDir.path() + name;
        QDir().mkpath(chosen);
        test::Dialogs().ExpectFolder(chosen);
        return chosen;
    }

    // Whether the sheet has gone from the screen (or altogether) within the hang guard.
    static bool SheetGone(const QPointer<ui::tools::WindowExportProgress>& progress)
    {
        return test::WaitUntil([&] { return !progress || !progress->isVisible(); });
    }

    // Whether the sheet has been deleted (its deferred deletion run) within the hang guard.
    static bool SheetDeleted(const QPointer<ui::tools::WindowExportProgress>& progress)
    {
        return test::WaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !progress;
        });
    }

    QTemporaryDir mDir;
    QList<ExportContainer::MeterChoice> mChoices;
};

}  // namespace

TEST_F(ExportWindow, PlanNamesTheFolderAndTheFiles)
{
    const QDateTime confirmed(QDate(2025, 3, 7), QTime(9, 5, 3), Qt::LocalTime);
    EXPECT_EQ(ExportPlan::FolderName(confirmed), QStringLiteral("Lumo Export 20250307090503"));

    const QString chosen = mDir.path();
    const QList three{Choice(1, 11, "Barn"), Choice(2, 22, "House"), Choice(3, 33, "Shed")};
    const auto all = ExportPlan::Make(chosen, confirmed, three, ExportPlan::OneFileForAllData);
    EXPECT_EQ(all.Folder, chosen + QStringLiteral("/Lumo Export 20250307090503"));
    ASSERT_EQ(all.Files.size(), 1);
    EXPECT_EQ(all.Files[0].Path, all.Folder + QStringLiteral("/All Meters.csv"));
    EXPECT_EQ(all.Files[0].Meters.size(), 3);

    const auto one = ExportPlan::Make(chosen, confirmed, {Choice(1, 11, "Barn")}, ExportPlan::OneFileForAllData);
    ASSERT_EQ(one.Files.size(), 1);
    EXPECT_EQ(one.Files[0].Path, one.Folder + QStringLiteral("/Barn.csv"));

    // Names that would leave the folder, hide the file or clash stay inside and apart.
    const QList odd{Choice(1, 11, "../../outside"), Choice(2, 22, "Barn"), Choice(3, 33, "Barn"),
                    Choice(4, 44, ".hidden"), Choice(5, 55, "  "), Choice(6, 66, "a:b/c")};
    const auto each = ExportPlan::Make(chosen, confirmed, odd, ExportPlan::OneFileForEachMeter);
    QStringList names;
    for (const auto& file : each.Files) {
        EXPECT_EQ(QFileInfo(file.Path).absolutePath(), each.Folder) << file.Path.toStdString();
        names << QFileInfo(file.Path).fileName();
    }
    EXPECT_EQ(names, (QStringList{"-..-outside.csv", "Barn.csv", "Barn (2).csv", "hidden.csv", "Meter 55.csv",
                                  "a-b-c.csv"}));
}

// Every written file is named, with the readings left out of it beside it.
// On a screen that holds it the window has its design size and nothing scrolls; on one shorter
// than it (a 1920x1080 screen at scale 2: 960x540 points) it is as tall as the screen and its
// choices scroll above Help, Cancel and Export, which stay whole in the window; Tab reaches the
// last choice and brings it into view.
TEST_F(ExportWindow, OnAShortScreenTheChoicesScrollAndTheButtonsStay)
{
    const struct {
        const char* label;
        QRect available;
        bool scrolls;
    } screens[] = {
        {"a screen that holds it", QRect(0, 0, 1920, 1080), false},
        {"a 960x540 screen", QRect(0, 0, 960, 540), true},
        {"a screen of 300 points", QRect(0, 20, 800, 300), true},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.label);
        WindowExport window(mChoices);
        window.FitTo(screen.available);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.layout()->activate();
        QScrollBar* bar = window.ChoicesArea()->verticalScrollBar();
        if (!screen.scrolls) {
            EXPECT_EQ(window.size(), QSize(600, 574));
            EXPECT_EQ(bar->maximum(), 0) << "nothing scrolls";
            continue;
        }
        // As tall as the screen holds it with its frame.
        EXPECT_EQ(window.frameGeometry().height(), screen.available.height());
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_TRUE(bar->isVisible());
        for (QPushButton* button : {window.CancelButton(), window.ExportButton()}) {
            const QRect place(button->mapTo(&window, QPoint()), button->size());
            EXPECT_TRUE(window.rect().contains(place)) << button->text().toStdString() << " at "
                                                      << testing::PrintToString(place);
        }
        // The lists keep their designed heights: the choices scroll rather than squeeze.
        EXPECT_GE(window.MetersList()->height(), 100);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* viewport = window.ChoicesArea()->viewport();
        const auto shown = [&] {
            const QRect place(window.FormatPopup()->mapTo(viewport, QPoint()), window.FormatPopup()->size());
            return viewport->rect().contains(place);
        };
        bar->setValue(0);
        ASSERT_FALSE(shown()) << "the last choice starts below the view";
        window.MetersList()->setFocus(Qt::TabFocusReason);
        bool reached = false;
        for (int stop = 0; stop < 30 && !reached; ++stop) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = QApplication::focusWidget() == window.FormatPopup();
        }
        ASSERT_TRUE(reached) << "Tab reaches the format";
        EXPECT_TRUE(shown()) << "the focused choice is scrolled into view";
    }
}

TEST(ExportPlanText, FinishedTextNamesEveryWrittenFileAndWhatWasSkipped)
{
    using Written = ExportPlan::WrittenFile;
    struct Case {
        QList<Written> written;
        QString text;
    };
    const QList<Case> cases = {
        {{}, {}},
        {{Written{"/out/E/Barn.csv", 0}}, "The file was saved as \"/out/E/Barn.csv\"."},
        {{Written{"/out/E/Barn.csv", 2}}, "The file was saved as \"/out/E/Barn.csv\" (2 readings skipped)."},
        {{Written{"/out/E/Barn.csv", 0}, Written{"/out/E/House.csv", 1}},
         "The files were saved in \"/out/E\":\nBarn.csv\nHouse.csv (1 reading skipped)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportPlan::FinishedText(c.written), c.text);
}

TEST_F(ExportWindow, ControlsGiveTheKeysFormatAndDates)
{
    auto& store = preferences::NativeStore();
    preferences::NativePreferenceKeys::DefaultExportFormat.Set(store, 1);
    WindowExport window({Choice(1, 11, "Barn"), Choice(2, 22, "House")});
    EXPECT_EQ(window.ReturnSelectedFormat(), 1);
    EXPECT_EQ(window.ReturnSelectedMeters().size(), 2);
    EXPECT_EQ(window.ReturnStartDate().date(), window.ReturnEndDate().date().addMonths(-1));

    QStringList all = window.ReturnSelectedValues();
    EXPECT_EQ(all.first(), QStringLiteral("Meter Number"));
    EXPECT_EQ(all.count(QStringLiteral("Meter Number")), 1);
    EXPECT_EQ(all.size(), readings::MeterData::AllKeysUnique().size());

    ui::controls::Listbox& values = *window.ValuesList();
    ui::controls::ListboxExtensions::UncheckAll(values, 0);
    EXPECT_EQ(window.ReturnSelectedValues(), QStringList{QStringLiteral("Meter Number")});
    QList<int> reading;
    for (int row = 0; row < values.RowCount(); ++row)
        if (values.Cell(row, 1) == QStringLiteral("Reading Date"))
            reading << row;
    ASSERT_EQ(reading.size(), 1);
    values.SetCellCheck(reading[0], 0, true);
    EXPECT_EQ(window.ReturnSelectedValues(), (QStringList{"Meter Number", "Computer Date"}));

    window.FormatPopup()->setCurrentIndex(0);
    EXPECT_EQ(preferences::NativePreferenceKeys::DefaultExportFormat.Get(store), 0);
    window.MetersList()->SetCellCheck(0, 0, false);
    ASSERT_EQ(window.ReturnSelectedMeters().size(), 1);
    EXPECT_EQ(window.ReturnSelectedMeters()[0].Name, QStringLiteral("House"));

    // A cancelled folder chooser starts nothing and keeps the folder stored before.
    const QString earlier = mDir.path() + QStringLiteral("/earlier");
    QDir().mkpath(earlier);
    preferences::Settings(store).SetWindowExportFolderItem(preferences::FolderItem(earlier));
    test::Dialogs().ExpectFolder(QString());
    EXPECT_EQ(window.Export(), nullptr);
    ASSERT_TRUE(preferences::Settings(store).WindowExportFolderItem().has_value());
    EXPECT_EQ(preferences::Settings(store).WindowExportFolderItem()->Path(), earlier);
}

// A screen reader tells the two lists, the two drop-down lists and the four check buttons apart:
// each list is named, each drop-down list is labelled by its caption, and each check button says
// which list it checks. Every control is reached with Tab.
TEST_F(ExportWindow, EveryControlIsNamedForScreenReaders)
{
    WindowExport window({Choice(1, 11, "Barn")});
    window.show();
    QApplication::setActiveWindow(&window);
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(window.MetersList()), QStringLiteral("Meters"));
    EXPECT_EQ(name(window.ValuesList()), QStringLiteral("Values"));
    // A value's check box reads as the value it ticks.
    QAccessibleTableInterface* values =
        QAccessible::queryAccessibleInterface(window.ValuesList())->tableInterface();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->cellAt(0, 0)->text(QAccessible::Name), values->cellAt(0, 1)->text(QAccessible::Name));
    EXPECT_FALSE(values->cellAt(0, 0)->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(test::ListsWithoutACaption(window), QStringList());
    QStringList buttons;
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text().contains(QStringLiteral("Check All"), Qt::CaseInsensitive))
            buttons << name(button);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Check all meters", "Check all values", "Uncheck all meters",
                                    "Uncheck all values"}));

    QSet<QWidget*> reached;
    window.MetersList()->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 40 && QApplication::focusWidget(); ++press) {
        reached << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{window.MetersList(), window.ValuesList(),
                                                            window.OrganisationPopup(), window.FormatPopup()})
        EXPECT_TRUE(reached.contains(control)) << control->metaObject()->className();
}

TEST_F(ExportWindow, ExportWritesOneFilePerMeterAndReportsEmptyOnes)
{
    const QString database = MakeDatabase();
    WindowExport window(mChoices);
    Span(window, database, QDateTime(QDate(2025, 3, 10), QTime(18, 0)),
         QDateTime(QDate(2025, 3, 11), QTime(6, 0)));
    window.OrganisationPopup()->setCurrentIndex(1);  // one file for each meter
    const QString chosen = ChosenFolder("/out");
    test::Dialogs().ExpectMessage(QStringLiteral("No exportable readings found"));
    // Once done, the user is told where the files went.
    test::Dialogs().ExpectMessage(QStringLiteral("Export finished\nThe files were saved in \"") +
                                  QDir::toNativeSeparators(chosen) + QStringLiteral("/Lumo Export "));

    QPointer<ui::tools::WindowExportProgress> progress = window.Export();
    ASSERT_TRUE(progress);
    ASSERT_EQ(progress->Containers().size(), 3);
    EXPECT_EQ(preferences::Settings(preferences::NativeStore()).WindowExportFolderItem()->Path(), chosen);
    ASSERT_TRUE(SheetGone(progress));

    test::Dialogs().VerifyAllUsed();
    const QStringList folders = QDir(chosen).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(folders[0].startsWith(QStringLiteral("Lumo Export ")));
    const QDir folder(chosen + "/" + folders[0]);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), (QStringList{"Barn.csv", "House.csv"}));
    const auto barn = ReadCSV(folder.filePath("Barn.csv"));
    ASSERT_EQ(barn.size(), 3u);
    EXPECT_EQ(barn[0][0], QStringLiteral("Meter Number"));
    EXPECT_EQ(barn[1][0], QStringLiteral("11"));
    const int voltage = int(barn[0].indexOf(QStringLiteral("Voltage 1")));
    ASSERT_GE(voltage, 0);
    EXPECT_EQ(barn[1][voltage], QStringLiteral("21.00"));
    EXPECT_EQ(barn[2][voltage], QStringLiteral("22.00"));
}

// A meter or a value unticked by any road a user has (a click on its box, Space on its row, a
// screen reader's "Toggle" on its cell) is left out of the export, and its cell reads as before
// but for its check.
TEST_F(ExportWindow, AMeterAndAValueUntickedByAnyRoadAreLeftOut)
{
    const QString database = MakeDatabase();
    for (const test::Road road : test::kEveryCellRoad) {
        SCOPED_TRACE(test::RoadName(road));
        WindowExport window(mChoices);
        Span(window, database);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        struct Unticked {
            ui::controls::Listbox* list;
            QString text;  // of the row's last column
        };
        for (const Unticked& untick : {Unticked{window.MetersList(), "House"}, Unticked{window.ValuesList(), "Voltage 1"}}) {
            ui::controls::Listbox& list = *untick.list;
            const int column = list.ColumnCount() - 1;
            int row = 0;
            while (row < list.RowCount() && list.Cell(row, column) != untick.text)
                ++row;
            ASSERT_LT(row, list.RowCount()) << untick.text.toStdString();
            ASSERT_TRUE(list.CellCheck(row, 0));
            EXPECT_FALSE(test::SwitchCellOnce(road, list, row, 0));
        }
        QStringList meters;
        for (const auto& meter : window.ReturnSelectedMeters())
            meters << meter.Name;
        EXPECT_EQ(meters, (QStringList{"Barn", "Shed"}));
        EXPECT_FALSE(window.ReturnSelectedValues().contains(QStringLiteral("Voltage 1")));

        const QString chosen = ChosenFolder(QStringLiteral("/") + test::RoadName(road));
        QPointer<ui::tools::WindowExportProgress> progress = window.Export();
        ASSERT_TRUE(progress);
        ASSERT_EQ(progress->Containers().size(), 1);
        const QString destination = progress->Containers()[0]->Destination();
        test::Dialogs().ExpectMessage(QStringLiteral("Export finished"));
        ASSERT_TRUE(SheetGone(progress));
        test::Dialogs().VerifyAllUsed();
        const auto rows = ReadCSV(destination);
        ASSERT_EQ(rows.size(), 3u) << "the heading and Barn's two readings";
        EXPECT_FALSE(rows[0].contains(QStringLiteral("Voltage 1")));
        EXPECT_TRUE(rows[0].contains(QStringLiteral("Voltage 2")));
        EXPECT_EQ(rows[1][0], QStringLiteral("11"));
        EXPECT_EQ(rows[2][0], QStringLiteral("11"));
    }
}

// A meter that the manager moved to a number it took since the window opened (at a start's settling
// or after a late answer, while the window stays open) is exported as the meter it is: the meters
// of one file share a zone, so their dates are shown in it.
TEST_F(ExportWindow, AMeterRenumberedSinceTheWindowOpenedIsExportedAsItIsNow)
{
    const QString database = MakeDatabase();
    WindowExport window(mChoices);
    window.SetDatabaseFile(database);
    const auto lookup = std::dynamic_pointer_cast<test::ExportMeters>(readings::InstalledMeterLookup());
    ASSERT_TRUE(lookup);
    const auto house = lookup->ReturnMeterByMeterNumber(22);
    ASSERT_TRUE(house);
    house->SetNumber(44);
    test::ExecOnFile(database, "UPDATE MeterData SET MeterNumber = 44 WHERE MeterNumber = 22; "
                               "UPDATE Meter SET Number = 44 WHERE Number = 22;");
    window.StartDateField()->SetSelectedDate(QDateTime(QDate(2025, 3, 10), QTime(0, 0)));
    window.EndDateField()->SetSelectedDate(QDateTime(QDate(2025, 3, 12), QTime(0, 0)));
    window.OrganisationPopup()->setCurrentIndex(0); // one file for all data
    const QString chosen = ChosenFolder("/out");
    test::Dialogs().ExpectMessage(QStringLiteral("Export finished"));
    QPointer<ui::tools::WindowExportProgress> progress = window.Export();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(SheetGone(progress));
    test::Dialogs().VerifyAllUsed();
    const QStringList folders = QDir(chosen).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QDir folder(chosen + "/" + folders[0]);
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const auto rows = ReadCSV(folder.filePath(files[0]));
    ASSERT_EQ(rows.size(), 5u);
    const int date = int(rows[0].indexOf(QStringLiteral("Meter Date")));
    ASSERT_GE(date, 0);
    QStringList readings;
    for (std::size_t row = 1; row < rows.size(); ++row)
        readings << rows[row][0] + QLatin1Char(' ') + rows[row][date];
    readings.sort();
    // In the meters' own zone, without its offset (as a file of one meter shows them).
    EXPECT_EQ(readings, (QStringList{"11 2025-03-10 12:00:00", "11 2025-03-11 12:00:00",
                                     "44 2025-03-10 12:00:00", "44 2025-03-11 12:00:00"}));
}

// A reading that cannot be converted is left out of the file, and the user is told how many were.
TEST_F(ExportWindow, ReadingsThatCannotBeConvertedAreCountedAndTold)
{
    const QString database = MakeDatabase();
    auto* db = storage::LumoDatabase::GetInstance(true);
    {
        const lumo::test::TestsOwnStatements own;
        ASSERT_TRUE(db->Initialize(database));
    }
    db->SQLExecute(QStringLiteral("UPDATE MeterData SET Voltage1 = 'not a number' WHERE Id = "
                                  "(SELECT MIN(Id) FROM MeterData)"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    db->Close();
    WindowExport window(mChoices);
    Span(window, database);
    const QString chosen = ChosenFolder("/skipped");
    test::Dialogs().ExpectMessage(QStringLiteral("1 reading could not be exported"));

    QPointer<ui::tools::WindowExportProgress> progress = window.Export();
    ASSERT_TRUE(progress);
    ASSERT_EQ(progress->Containers().size(), 1);
    const QString destination = progress->Containers()[0]->Destination();
    // The file was written all the same: the user is told where, and what was left out of it.
    test::Dialogs().ExpectMessage(QStringLiteral("Export finished\nThe file was saved as \"") +
                                  QDir::toNativeSeparators(destination) + QStringLiteral("\" (1 reading skipped)."));
    ASSERT_TRUE(SheetGone(progress));
    test::Dialogs().VerifyAllUsed();
    EXPECT_EQ(ReadCSV(destination).size(), 4u);  // the heading and three of the four readings
}

TEST_F(ExportWindow, ADayPickedInTheCalendarPopupBecomesTheStartDate)
{
    WindowExport window({Choice(1, 11, "Barn")});
    window.show();
    auto* start = window.StartDateField();
    EXPECT_EQ(start->accessibleName(), QStringLiteral("Start Date"));
    QDate shownMonth;
    QTimer::singleShot(0, &window, [&shownMonth] {
        auto* popup = qobject_cast<ui::controls::CalendarPopup*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        ui::controls::Calendar& calendar = *popup->Calendar_ContMini1()->Calendar1();
        for (std::size_t slot = 7; slot < 49; ++slot) {
            const auto& cell = calendar.Model().CalendarButtonClassArray[slot];
            if (cell.Day == 1 && !cell.PrevMonthMark && !cell.NextMonthMark) {
                shownMonth = QDate(int(cell.MyDate->Year()), int(cell.MyDate->Month()), 1);
                QTest::mouseClick(&calendar, Qt::LeftButton, {},
                                  QPoint(int(cell.LeftX() + cell.Width / 2), int(cell.TopY() + cell.Height / 2)));
                return;
            }
        }
        ADD_FAILURE() << "no first day shown";
    });
    start->btnShowCalPopup()->click();
    ASSERT_TRUE(shownMonth.isValid());
    EXPECT_EQ(window.ReturnStartDate().date(), shownMonth);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    window.close();
}

TEST_F(ExportWindow, AnExportThatFindsNothingLeavesNoFolder)
{
    const QString database = MakeDatabase();
    WindowExport window(mChoices);
    Span(window, database, QDateTime(QDate(2020, 1, 1), QTime(0, 0)),
         QDateTime(QDate(2020, 1, 2), QTime(0, 0)));
    const QString chosen = ChosenFolder("/empty");
    test::Dialogs().ExpectMessage(QStringLiteral("No exportable readings found"));

    QPointer<ui::tools::WindowExportProgress> progress = window.Export();
    ASSERT_TRUE(progress);
    ASSERT_EQ(progress->Containers().size(), 1);  // three meters, one file for all data
    EXPECT_TRUE(progress->Containers()[0]->Destination().endsWith(QStringLiteral("/All Meters.csv")));
    ASSERT_TRUE(SheetGone(progress));
    EXPECT_TRUE(QDir(chosen).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(ExportWindow, ProgressTextGroupsThousands)
{
    EXPECT_EQ(ExportContainer::ProgressText(12345, 1000000),
              QStringLiteral("Exporting 12,345 of 1,000,000 records..."));
    EXPECT_EQ(ExportContainer::ProgressText(0, 999), QStringLiteral("Exporting 0 of 999 records..."));
}

// A cancel or a quit while the export runs leaves nothing behind: neither a file under its own
// or its temporary name, nor the export folder made for it. A quit closes the export window with
// the progress sheet over it.
TEST_F(ExportWindow, ACancelledExportLeavesNoFolder)
{
    const QString database = MakeDatabase();
    // The export's reading of the database waits until the way out has been taken (bounded): it
    // is under way then, on any machine.
    HeldExportRead read(database, false);
    std::atomic<bool>& holding = read.holding;
    std::atomic<bool>& held = read.held;
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "a quit" : "Cancel");
        holding = true;
        held = false;
        QPointer<WindowExport> window = new WindowExport(mChoices);
        Span(*window, database);
        window->show();
        const QString chosen = ChosenFolder(quit ? "/quit" : "/cancelled");
        QPointer<ui::tools::WindowExportProgress> progress = window->Export();
        ASSERT_TRUE(progress);
        ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
        if (quit) {
            // The quit path closes the visible windows, the export window first, then deletes them.
            for (QWidget* each : QApplication::topLevelWidgets())
                if (each->isVisible() && each == window)
                    each->close();
            for (QWidget* each : QApplication::topLevelWidgets())
                if (each->isVisible())
                    each->close();
            holding = false;
            delete window.data();
        } else {
            progress->CancelButton()->click();
            holding = false;
        }
        ASSERT_TRUE(SheetDeleted(progress));
        test::Dialogs().VerifyAllUsed();
        EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        delete window.data();
    }
}

// Every way out of the export sheet (Cancel, Escape, Ctrl+W, its close box, a quit) does what
// Cancel does: each row's work is stopped, the sheet stays (Cancel disabled, asking nothing
// twice) until every row has stopped, then goes by itself, leaving neither a file nor a folder
// and telling nothing more.
TEST_F(ExportWindow, EveryWayOutOfTheSheetStopsTheExportAndTheSheetGoesOnceItHasStopped)
{
    const QString database = MakeDatabase();
    using Sheet = ui::tools::WindowExportProgress;
    const struct Way {
        const char* label;
        std::function<void(Sheet&)> take;
    } ways[] = {
        {"Cancel", [](Sheet& sheet) { sheet.CancelButton()->click(); }},
        {"Return on the focused Cancel",
         [](Sheet& sheet) {
             sheet.CancelButton()->setFocus(Qt::TabFocusReason);
             // LUMO_SEE_DIR=<folder> keeps a picture of the sheet with the focus on Cancel.
             if (const QString see = qEnvironmentVariable("LUMO_SEE_DIR"); !see.isEmpty())
                 sheet.grab().save(see + "/export-progress.png");
             QTest::keyClick(sheet.CancelButton(), Qt::Key_Return);
         }},
        {"Escape", [](Sheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Ctrl+W", [](Sheet& sheet) { QTest::keySequence(&sheet, QKeySequence::Close); }},
        {"close box",
         [](Sheet& sheet) {
             QCloseEvent close;
             QCoreApplication::sendEvent(&sheet, &close);
         }},
        {"a quit", [](Sheet&) { core::WorkCarrier::StopAll(0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        // The export's reading of the database waits until the test has left the sheet.
        HeldExportRead read(database);
        std::atomic<bool>& holding = read.holding;
        std::atomic<bool>& held = read.held;
        WindowExport window(mChoices);
        Span(window, database);
        window.OrganisationPopup()->setCurrentIndex(1);  // a row for each meter
        const QString chosen = ChosenFolder("/way " + QString::number(&way - ways));
        QPointer<Sheet> progress = window.Export();
        ASSERT_TRUE(progress);
        ASSERT_EQ(progress->Containers().size(), 3);
        ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
        way.take(*progress);
        ASSERT_TRUE(test::WaitUntil([&] { return !progress || !progress->CancelButton()->isEnabled(); }));
        ASSERT_TRUE(progress);
        EXPECT_TRUE(progress->isVisible()) << "the sheet stays until every row's work has stopped";
        QTest::keyClick(progress, Qt::Key_Escape);  // asks nothing twice
        holding = false;
        ASSERT_TRUE(SheetDeleted(progress));
        test::Dialogs().VerifyAllUsed();
        EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

// The sheet as the window manager and a screen reader meet it: a title bar with a close box (a
// click there falls on the sheet, not on the window behind), named "Export Progress", and each
// row's bar named "Progress".
TEST_F(ExportWindow, TheSheetHasATitleBarWithACloseBoxAndItsBarsAreNamed)
{
    const QString database = MakeDatabase();
    HeldExportRead read(database);
    WindowExport window(mChoices);
    Span(window, database);
    window.OrganisationPopup()->setCurrentIndex(1); // a row for each meter
    const QString chosen = ChosenFolder("/named");
    QPointer<ui::tools::WindowExportProgress> progress = window.Export();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(test::WaitUntil([&] { return read.held.load(); }));
    ASSERT_TRUE(progress->windowHandle());
    const Qt::WindowFlags flags = progress->windowHandle()->flags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(progress.data());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(QAccessible::Name), QStringLiteral("Export Progress"));
    const QList<QProgressBar*> bars = progress->findChildren<QProgressBar*>();
    EXPECT_EQ(bars.size(), 3);
    for (QProgressBar* bar : bars) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Progress"));
    }
    progress->CancelButton()->click();
    read.holding = false;
    ASSERT_TRUE(SheetDeleted(progress));
}

// Until the first readings come from the database (which may sort them all first), the sheet
// shows its rows busy, never a count that stands still at none; once they come it counts them.
TEST_F(ExportWindow, TheSheetShowsBusyUntilTheFirstReadingsComeAndThenCountsThem)
{
    const QString database = MakeDatabase();
    std::atomic<bool> holding{true};
    std::atomic<bool> held{false};
    const QDeadlineTimer giveUp{test::kHangGuardMs};
    test::StatementSteps steps(database, [&](const QByteArray& statement) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread() ||
            !statement.startsWith("SELECT * FROM MeterData"))
            return;
        held = true;
        while (holding && !giveUp.hasExpired())
            QThread::msleep(1);
    });
    WindowExport window(mChoices);
    Span(window, database);
    const QString chosen = ChosenFolder("/busy");
    // The file's flush as the export ends waits until the sheet has been seen counting.
    test::HeldFlushes flushes(chosen);
    QPointer<ui::tools::WindowExportProgress> progress = window.Export();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
    // Whatever the follower was told before the read began was posted to the window's thread
    // before this marker: once the marker has run, it has reached the sheet.
    bool caughtUp = false;
    QMetaObject::invokeMethod(
        progress, [&] { caughtUp = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::WaitUntil([&] { return caughtUp; }));
    ASSERT_FALSE(progress->Containers().isEmpty());
    ExportContainer* row = progress->Containers().first();
    auto* bar = row->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->maximum(), 0) << "a range before any reading was read";
    for (const QLabel* label : row->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("Exporting 0 of"))) << label->text().toStdString();
    holding = false;
    // Every reading has been read by the time the file is flushed: the row counts them.
    ASSERT_TRUE(test::WaitUntil([&] { return flushes.Held() > 0; }));
    ASSERT_TRUE(progress);
    EXPECT_TRUE(test::WaitUntil([&] { return bar->maximum() > 0; })) << "no range once the readings came";
    test::Dialogs().ExpectMessage(QStringLiteral("Export finished"));
    flushes.Release();
    ASSERT_TRUE(SheetGone(progress));
    test::Dialogs().VerifyAllUsed();
}

// The export folder is made with the first file written: while the readings are still being
// gathered there is none, so an export cut short then (the program killed, say) leaves nothing.
TEST_F(ExportWindow, TheFolderIsMadeWithTheFirstFileWritten)
{
    const QString database = MakeDatabase();
    // The export's reading of the database waits until the test has looked.
    HeldExportRead read(database);
    std::atomic<bool>& holding = read.holding;
    std::atomic<bool>& held = read.held;
    WindowExport window(mChoices);
    Span(window, database);
    const QString chosen = ChosenFolder("/later");
    QPointer<ui::tools::WindowExportProgress> progress = window.Export();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    test::Dialogs().ExpectMessage(QStringLiteral("Export finished"));
    holding = false;
    ASSERT_TRUE(SheetGone(progress));
    test::Dialogs().VerifyAllUsed();
    const QStringList folders = QDir(chosen).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(QDir(chosen + "/" + folders[0]).entryList(QDir::Files), QStringList{"All Meters.csv"});
}
