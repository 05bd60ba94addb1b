// The main window over a generated file of readings (5 M by default: 20 meters, one reading every
// five minutes, made once and kept in the temporary folder), the program started as a user starts
// it: the start-up tasks, the meter manager, the main window with the remembered meter, the
// difference thread. Times are taken by hand (UseManualTime) on the window's own events:
//  - BM_FirstPageAfterTheWindowShows: from the window's first paint to the first paint of the
//    readings list holding the remembered meter's newest readings;
//  - BM_HistoricLeakTest: the Triggers page's "Test for Leaks" over one night of one meter, from
//    the click to the result window; counter "click_ms" is the time the click held the window's
//    thread; BM_HistoricLeakTest_RawNight reads the same night's readings straight through the
//    SQLite C API (the engine's share of the test);
//  - BM_PagingTheReadings: the readings list of the remembered meter paged by keyboard as a user
//    pages it (40 x Page Down, End, Home, 20 x Page Down, one key every 120 ms); counters: the
//    window thread's longest answer (the longest gap between ticks of a 1 ms timer), the longest
//    key press (the selection's change and the Data pane's fill) and the pages that came;
//  - BM_PagingTheReadings_Cold: the same after a start whose database files were first dropped
//    from the page cache (posix_fadvise POSIX_FADV_DONTNEED), as after a reboot; counter
//    "first_press_ms" is the first Page Down's press.
// The goal: no answer over 100 ms, cold or warm. The file: --readings=1000070 --meters=1.
#include "../common/BenchTimes.h"
#include "../common/ReadingsFile.h"

#include "app/shell/App.h"
#include "events/DataTrigger.h"
#include "events/actions/DataTriggerAction.h"
#include "events/actions/LeakDetector.h"
#include "platform/MemoryTuning.h"
#include "platform/SecretStore.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/XMLPreferences.h"
#include "preferences/XmlPreferenceKeys.h"
#include "program/ProgramWiring.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/ReadingListbox.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/eventmanager/EventManagerTriggersContainer.h"
#include "ui/eventmanager/LeakDetectorWindow.h"
#include "ui/main/WindowMain.h"
#include "ui/main/conData.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace lumo;
using lumo::bench::WaitUntil;

namespace {

QString gFile;
int gReadings = 5'000'000;
int gMeters = 20;
qint64 gRememberedMeter = 100001; // meter 1 of the file (--remembered_meter=<number> for another file)
const QDate kNight(2024, 6, 1);             // the leak test's night: 22:00 to 06:00 the next day

QElapsedTimer gClock;

bool Complete(const QString& file)
{
    sqlite3* probe = nullptr;
    bool complete = false;
    if (QFile::exists(file) && sqlite3_open_v2(QFile::encodeName(file).constData(), &probe,
                                               SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(probe, "SELECT value FROM Variables WHERE name = 'bench_complete'", -1,
                               &statement, nullptr) == SQLITE_OK)
            complete = sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_finalize(statement);
    }
    sqlite3_close(probe);
    return complete;
}

// The file as a user's file at rest (see MakeReadingsFile).
void Generate(const QString& file)
{
    std::fprintf(stderr, "Generating %d readings in %s ...\n", gReadings, file.toUtf8().constData());
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    bench::MakeReadingsFile(file, gReadings, true, gMeters);
    sqlite3* db = nullptr;
    bench::Check(db, sqlite3_open(QFile::encodeName(file).constData(), &db), "open");
    bench::Check(db,
                 sqlite3_exec(db,
                              "INSERT OR REPLACE INTO Variables VALUES ('bench_complete', 'True'); "
                              "PRAGMA wal_checkpoint(TRUNCATE);",
                              nullptr, nullptr, nullptr),
                 "finish");
    sqlite3_close(db);
}

program::ProgramWiring::Options Options()
{
    // One store for every start, as a user's keychain keeps the history's key from one start to
    // the next: a store of its own per start found the history file it could not open.
    static const auto secrets = std::make_shared<platform::MemorySecretStore>();
    program::ProgramWiring::Options options;
    options.unattended = true;
    options.secrets = secrets;
    options.meterStartDelayMs = 3'600'000; // no meter is read
    options.updateCheckDelayMs = 3'600'000;
    return options;
}

// Runs the program's start-up; false when it did not finish.
bool StartUp(program::ProgramWiring& wiring)
{
    return wiring.Shell().Open() && WaitUntil([&] { return wiring.Shell().StartupDone(); }, 120'000);
}

// Quits as a user quits the program: from its event loop, which the quit path ends
// (QCoreApplication::exit). The quit is asked from inside QApplication::exec, as the program runs
// it, so that the loop's end is the loop's alone: an exit outside exec leaves the main thread's
// "quit now" flag raised, and every later event loop of the process (the bench's waits, the next
// start's) returns at once. False when the quit path did not end the loop.
bool Quit(program::ProgramWiring& wiring)
{
    QObject guard;
    QTimer::singleShot(0, &guard, [&] { wiring.Shell().QuitTheApp(); });
    QTimer::singleShot(120'000, &guard, [] { QCoreApplication::exit(-1); });
    const int code = QApplication::exec();
    const bool unlocked = WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }, 120'000);
    storage::StorageWorkers::WaitForIdle();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    if (code != 0 || !unlocked)
        std::fprintf(stderr, "The quit did not end as the program's does (exit code %d%s).\n", code,
                     unlocked ? "" : ", the instance lock still held");
    return code == 0 && unlocked;
}

// The moments of the main window's first paint and of the first paint of its readings list with
// rows, in nanoseconds of gClock.
class PaintWatch final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || rowsShown > 0)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* window = widget ? qobject_cast<ui::main::WindowMain*>(widget->window()) : nullptr;
        if (!window)
            return false;
        if (firstPaint == 0)
            firstPaint = gClock.nsecsElapsed();
        const auto* list = window->conData1->ListboxReadings;
        if (widget == list->viewport() && list->RowCount() > 0)
            rowsShown = gClock.nsecsElapsed();
        return false;
    }
    qint64 firstPaint = 0;
    qint64 rowsShown = 0;
};

// Opens the program's window and waits until its readings list shows rows, then stops watching;
// false (and the benchmark told) when they never show.
bool OpenUntilTheReadingsShow(program::ProgramWiring& wiring, PaintWatch& watch, benchmark::State& state)
{
    const bool shown = wiring.Shell().Open() && WaitUntil([&] { return watch.rowsShown > 0; }, 120'000);
    qApp->removeEventFilter(&watch);
    if (!shown)
        state.SkipWithError("the readings never showed");
    return shown;
}

void BM_FirstPageAfterTheWindowShows(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        PaintWatch watch;
        qApp->installEventFilter(&watch);
        program::ProgramWiring wiring(Options());
        if (!OpenUntilTheReadingsShow(wiring, watch, state))
            break;
        const double seconds = double(watch.rowsShown - watch.firstPaint) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (wiring.MainWindow()->conData1->ListboxReadings->RowCount() != 1001)
            state.SkipWithError("not the first page");
        if (!Quit(wiring)) {
            state.SkipWithError("the quit did not end");
            break;
        }
    }
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

void BM_HistoricLeakTest(benchmark::State& state)
{
    program::ProgramWiring wiring(Options());
    if (!StartUp(wiring)) {
        state.SkipWithError("no start-up");
        return;
    }
    auto* database = storage::LumoDatabase::GetInstance(false);
    database->SQLExecute(QStringLiteral("DELETE FROM DataTriggers WHERE Name = 'Bench leak'"));
    auto trigger = std::make_shared<events::DataTrigger>();
    trigger->Name = QStringLiteral("Bench leak");
    trigger->MeterNumber = gRememberedMeter;
    trigger->TriggerType = events::DataTrigger::Leak;
    trigger->LeakDetection()->SetPulseSource(1);
    trigger->LeakDetection()->SetPeriodStart(22);
    trigger->LeakDetection()->SetPeriodEnd(6);
    // A trigger is stored with an action at least (one without is never loaded).
    auto mail = std::make_shared<events::DataTriggerAction>(gRememberedMeter);
    mail->SetToAddress(QStringLiteral("owner@to.example"));
    trigger->AppendAction(mail);
    if (!trigger->Save(database)) {
        state.SkipWithError("the trigger could not be saved");
        Quit(wiring);
        return;
    }
    {
        ui::eventmanager::EventManagerTriggersContainer page;
        page.show();
        for (int row = 0; row < page.TriggersList->RowCount(); ++row)
            if (page.TriggersList->Cell(row, 1) == trigger->Name)
                page.TriggersList->SetListIndex(row);
        page.LDHistoricDate->SetSelectedDate(QDateTime(kNight, QTime(12, 0)));
        std::vector<double> clicks;
        for (auto _ : state) {
            ui::eventmanager::LeakDetectorWindow* shown = nullptr;
            bool ended = false;
            const auto connection =
                QObject::connect(&page, &ui::eventmanager::EventManagerTriggersContainer::LeakTestEnded,
                                 &page, [&](ui::eventmanager::LeakDetectorWindow* window) {
                                     shown = window;
                                     ended = true;
                                 });
            if (!page.LDHistoricTestButton->isEnabled()) {
                state.SkipWithError("the test button is disabled");
                break;
            }
            const qint64 began = gClock.nsecsElapsed();
            page.LDHistoricTestButton->click();
            clicks.push_back(double(gClock.nsecsElapsed() - began) / 1e6);
            if (!WaitUntil([&] { return ended; }, 60'000)) {
                state.SkipWithError("the test never ended");
                break;
            }
            if (!shown || shown->list->RowCount() == 0) {
                state.SkipWithError(shown ? "a result window without pulses" : "no result window");
                break;
            }
            state.SetIterationTime(double(gClock.nsecsElapsed() - began) / 1e9);
            QObject::disconnect(connection);
            delete shown;
        }
        if (!clicks.empty())
            state.counters["click_ms"] = *std::max_element(clicks.begin(), clicks.end());
    }
    database->SQLExecute(QStringLiteral("DELETE FROM DataTriggers WHERE Name = 'Bench leak'"));
    Quit(wiring);
}

// The engine's share: the night's readings of the meter, every column of every row read, over a
// connection of its own.
void BM_HistoricLeakTest_RawNight(benchmark::State& state)
{
    sqlite3* db = nullptr;
    bench::Check(db,
                 sqlite3_open_v2(QFile::encodeName(gFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                 "open");
    sqlite3_stmt* statement = nullptr;
    bench::Check(db,
                 sqlite3_prepare_v2(
                     db,
                     "SELECT * FROM MeterData WHERE MeterID = 1 AND DateInstant >= ? AND DateInstant <= ? "
                     "ORDER BY DateInstant ASC, Id ASC",
                     -1, &statement, nullptr),
                 "prepare");
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const qint64 start = QDateTime(kNight, QTime(22, 0), zone).toSecsSinceEpoch();
    const qint64 end = QDateTime(kNight.addDays(1), QTime(6, 0), zone).toSecsSinceEpoch();
    for (auto _ : state) {
        const qint64 began = gClock.nsecsElapsed();
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, start);
        sqlite3_bind_int64(statement, 2, end);
        double sink = 0;
        qint64 rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                sink += sqlite3_column_type(statement, c) == SQLITE_TEXT
                            ? sqlite3_column_bytes(statement, c)
                            : sqlite3_column_double(statement, c);
        }
        benchmark::DoNotOptimize(sink);
        if (rows == 0)
            state.SkipWithError("no readings that night");
        state.SetIterationTime(double(gClock.nsecsElapsed() - began) / 1e9);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The longest time the window's thread went without running its timers, while it is watched.
class AnswerProbe final : public QObject {
public:
    AnswerProbe()
    {
        mTimer.setInterval(1);
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] {
            const qint64 now = gClock.nsecsElapsed();
            if (mLast > 0)
                longest = std::max(longest, double(now - mLast) / 1e6);
            mLast = now;
        });
        mTimer.start();
    }
    double longest = 0;

private:
    QTimer mTimer;
    qint64 mLast = 0;
};

// Drops the database's files from the page cache: the next start reads them from the disk.
void DropFromThePageCache()
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const int fd = ::open(QFile::encodeName(gFile + suffix).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void PageTheReadings(benchmark::State& state, bool cold)
{
    std::vector<double> answers, presses, firstPresses, pages;
    for (auto _ : state) {
        if (cold)
            DropFromThePageCache();
        PaintWatch watch;
        qApp->installEventFilter(&watch);
        program::ProgramWiring wiring(Options());
        if (!OpenUntilTheReadingsShow(wiring, watch, state))
            break;
        auto* list = wiring.MainWindow()->conData1->ListboxReadings;
        list->setFocus();
        list->SetListIndex(0);
        const int firstRows = list->RowCount();
        std::vector<Qt::Key> keys(40, Qt::Key_PageDown);
        keys.push_back(Qt::Key_End);
        keys.push_back(Qt::Key_Home);
        keys.insert(keys.end(), 20, Qt::Key_PageDown);
        WaitUntil([] { return false; }, 300);
        AnswerProbe probe;
        double longestPress = 0;
        double firstPress = -1;
        for (const Qt::Key key : keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            const qint64 began = gClock.nsecsElapsed();
            QApplication::sendEvent(list, &press);
            QApplication::sendEvent(list, &release);
            const double pressed = double(gClock.nsecsElapsed() - began) / 1e6;
            longestPress = std::max(longestPress, pressed);
            if (firstPress < 0)
                firstPress = pressed;
            WaitUntil([] { return false; }, 120);
        }
        WaitUntil([&] { return !list->IsLoading(); }, 10'000);
        WaitUntil([] { return false; }, 300);
        answers.push_back(probe.longest);
        presses.push_back(longestPress);
        firstPresses.push_back(firstPress);
        pages.push_back(double(list->RowCount() - firstRows) / double(list->BatchCount));
        state.SetIterationTime(probe.longest / 1000);
        if (!Quit(wiring)) {
            state.SkipWithError("the quit did not end");
            break;
        }
    }
    if (answers.empty())
        return;
    std::sort(answers.begin(), answers.end());
    state.counters["answer_min_ms"] = answers.front();
    state.counters["answer_median_ms"] = bench::Median(answers);
    state.counters["answer_max_ms"] = answers.back();
    state.counters["press_median_ms"] = bench::Median(presses);
    state.counters["press_max_ms"] = *std::max_element(presses.begin(), presses.end());
    state.counters["first_press_ms"] = *std::max_element(firstPresses.begin(), firstPresses.end());
    state.counters["pages"] = bench::Median(pages);
}

void BM_PagingTheReadings(benchmark::State& state)
{
    PageTheReadings(state, false);
}

void BM_PagingTheReadings_Cold(benchmark::State& state)
{
    PageTheReadings(state, true);
}

} // namespace

BENCHMARK(BM_FirstPageAfterTheWindowShows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_HistoricLeakTest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_HistoricLeakTest_RawNight)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PagingTheReadings)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PagingTheReadings_Cold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    gClock.start();
    // As the program does at start-up.
    platform::KeepFreedMemoryForReuse();
    // Offscreen unless told otherwise (a virtual X server with the accessibility bus, as a user's
    // desktop with a screen reader).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own: the program's settings, preferences and history start afresh.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name,
                home.path().toUtf8() + (QByteArray(name) == "HOME" ? "" : "/" + QByteArray(name).toLower()));
    QApplication application(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--bench_db=")))
            gFile = arg.mid(11);
        else if (arg.startsWith(QLatin1String("--readings=")))
            gReadings = arg.mid(11).toInt();
        else if (arg.startsWith(QLatin1String("--meters=")))
            gMeters = std::max(1, arg.mid(9).toInt());
        else if (arg.startsWith(QLatin1String("--remembered_meter=")))
            gRememberedMeter = arg.mid(19).toLongLong();
        else
            rest.push_back(argv[i]);
    }
    if (gFile.isEmpty())
        gFile =
            QDir::tempPath() +
            (gMeters == 20 ? QStringLiteral("/lumo-mainwindow-bench-%1.db").arg(gReadings)
                           : QStringLiteral("/lumo-mainwindow-bench-%1-%2.db").arg(gReadings).arg(gMeters));
    if (!Complete(gFile))
        Generate(gFile);
    preferences::AppFolders::SetDatabaseFile(gFile);
    // No backup of the big file at start or quit; the remembered meter is the first one.
    preferences::NativePreferenceKeys::AutoBackupSchedule.Set(preferences::NativeStore(), 0);
    {
        preferences::XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
        preferences::XmlPreferenceKeys::SelectedMeterInList.Set(prefs, gRememberedMeter);
        prefs.WriteToFile();
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
