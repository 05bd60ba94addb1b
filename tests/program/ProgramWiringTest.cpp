#include "program/ProgramWiring.h"

#include "storage/RecordedPaths.h"

#include "app/help/WindowRevisionNotes.h"
#include "app/shell/App.h"
#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "app/updater/FTDIDriver.h"
#include "cloud/FakeGateway.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "events/HistoryManager.h"
#include "events/email/SMTPSettings.h"
#include "maintenance/DatabaseBackup.h"
#include "meters/LocalMeter.h"
#include "meters/MeterManager.h"
#include "meters/MeterModule.h"
#include "meters/NimboMeter.h"
#include "meters/RemoteMeter.h"
#include "platform/SecretStore.h"
#include "platform/TerminationSignals.h"
#include "preferences/AppFolders.h"
#include "preferences/AppPreferences.h"
#include "preferences/FolderItem.h"
#include "preferences/KeptPreferenceProblems.h"
#include "preferences/Settings.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageHooks.h"
#include "support/ChildProcess.h"
#include "support/LocalHttpServer.h"
#include "support/ProgramFiles.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/SecretServiceCalls.h"
#include "support/SpawnedProgram.h"
#include "support/StatementSteps.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/controls/ActivityListbox.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/MeterListbox.h"
#include "ui/eventmanager/EventManagerEmailContainer.h"
#include "ui/eventmanager/WindowReportManager.h"
#include "ui/main/WindowMain.h"
#include "ui/main/WindowMainToolbar.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/WindowMeterInfo.h"
#include "ui/tools/diagnostics/FeedbackWindow.h"
#include "ui/tools/diagnostics/WindowDiagnosticInformation.h"
#include "ui/tools/hexinspector/WindowHexInspector.h"
#include "ui/tools/updater/WindowUpdate.h"
#include "ui/tools/updater/winInstallFTDIDriver.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>

#include <sys/stat.h>
#include <QTreeWidget>
#include <QDeadlineTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <mutex>
#include <set>
#include <thread>

using namespace lumo;
using platform::DialogResult;

namespace {

program::ProgramWiring::Options TestOptions()
{
    program::ProgramWiring::Options options;
    options.dialogs = &test::Dialogs();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.meterStartDelayMs = 50;
    return options;
}

// The same for a start whose meters are not read meanwhile (they have no peer here).
program::ProgramWiring::Options OptionsWithoutReads()
{
    auto options = TestOptions();
    options.meterStartDelayMs = 600000;
    return options;
}

// The first box the dialogs showed, once one is shown; the test fails when none comes.
void FirstBoxShown(QString& box)
{
    ASSERT_TRUE(test::WaitUntil([] { return !test::Dialogs().Shown().isEmpty(); }));
    box = test::Dialogs().Shown().first();
}

// Runs the program from Open to the end of start-up; false when start-up did not finish.
bool StartUp(program::ProgramWiring& wiring)
{
    return wiring.Shell().Open() && test::WaitUntil([&] { return wiring.Shell().StartupDone(); });
}

void QuitAndWait(program::ProgramWiring& wiring)
{
    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void Execute(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);  // the running program may be writing at that moment
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

qint64 Number(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const qint64 value = lumo::test::FirstNumber(db, sql);
    sqlite3_close(db);
    return value;
}

// The text of the first column of the first row, or a null text.
QString Text(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// A keychain that refuses the e-mail password while told to, and keeps every other secret.
class MailPasswordRefusingKeychain final : public platform::SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error) override
    {
        if (Refuse && key.endsWith(RefusedKey)) {
            if (error)
                *error = Reason;
            return false;
        }
        return mInner.Write(key, secret, error);
    }
    std::optional<QString> Read(const QString& key, QString* error) override
    {
        return mInner.Read(key, error);
    }
    bool Remove(const QString& key, QString* error) override { return mInner.Remove(key, error); }
    std::atomic<bool> Refuse = false;
    // Set before the program starts.
    QString RefusedKey = QStringLiteral("SMTP Password");
    QString Reason = QStringLiteral("The keychain is locked");

private:
    platform::MemorySecretStore mInner;
};

} // namespace

// The program names itself to the window system: its name, maker, version and icon, and no display
// name of its own, which the platform would append to every window title.
TEST(ProgramWiring, GivesTheProgramItsNameVersionAndIconButNoDisplayName)
{
    QApplication::setWindowIcon(QIcon());
    QApplication::setApplicationVersion(QString());
    QApplication::setApplicationName(QStringLiteral("unnamed"));
    QGuiApplication::setDesktopFileName(QString());
    program::ProgramWiring wiring(TestOptions());
    // The desktop entry's name, by which the desktop matches the windows to the menu entry.
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.vantrel.lumo"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().availableSizes().isEmpty());
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Vantrel Lumo"));
    EXPECT_EQ(QApplication::organizationName(), QStringLiteral("Vantrel"));
    EXPECT_EQ(QApplication::applicationVersion(), app::App::kShortVersion);
    // Without a display name of its own, the display name is whatever the application's name is.
    QApplication::setApplicationName(QStringLiteral("probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    QApplication::setApplicationName(QStringLiteral("Vantrel Lumo"));
}

// Installed, the window icon is the themed icon of the desktop entry's name, as the icon theme
// holds it; without it, the program's own pictures.
TEST(ProgramWiring, TakesTheWindowIconFromTheIconThemeWhenItHoldsTheProgramsIcon)
{
    QTemporaryDir icons;
    QDir().mkpath(icons.path() + "/hicolor/64x64/apps");
    test::WriteFile(icons.path() + "/hicolor/index.theme",
                    "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n\n[64x64/apps]\nSize=64\nType=Fixed\n");
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMO_SOURCE_DIR) + "/resources/PictureAppIcon64.png",
                            icons.path() + "/hicolor/64x64/apps/com.vantrel.lumo.png"));
    // The offscreen platform has no icon theme of its own; a desktop's theme falls back on hicolor.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    {
        program::ProgramWiring wiring(TestOptions());
        EXPECT_EQ(QApplication::windowIcon().name(), QStringLiteral("com.vantrel.lumo"));
        EXPECT_FALSE(QApplication::windowIcon().pixmap(64).isNull());
    }
    QIcon::setThemeSearchPaths({icons.path() + "/none"});
    {
        program::ProgramWiring wiring(TestOptions());
        EXPECT_TRUE(QApplication::windowIcon().name().isEmpty());
        EXPECT_FALSE(QApplication::windowIcon().availableSizes().isEmpty());
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

// The whole program in this process: a fresh data folder, the real start-up tasks and database,
// the meter manager and the main window, then the quit path.
TEST(ProgramWiring, OpensThroughEveryStartupStepAndQuitsCleanly)
{
    // Under the usual umask, the program's own folder and database are its user's alone, whoever
    // of the start-up's steps makes the folder first.
    const mode_t umaskBefore = ::umask(022);
    const QString dataFolder = preferences::AppFolders::ApplicationSupport();
    ASSERT_TRUE(QDir(dataFolder).removeRecursively());
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    ::umask(umaskBefore);
    EXPECT_TRUE(QFile::exists(preferences::AppFolders::DatabaseFile()));
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(preferences::AppFolders::ApplicationSupport(), dataFolder);
    EXPECT_EQ(mode(dataFolder), 0700);
    EXPECT_EQ(mode(preferences::AppFolders::DatabaseFile()), 0600);
    EXPECT_EQ(mode(dataFolder + "/Vantrel Lumo.lock"), 0600);
    ASSERT_TRUE(wiring.Meters());
    ASSERT_TRUE(wiring.MainWindow());
    EXPECT_TRUE(wiring.MainWindow()->isVisible());
    EXPECT_EQ(wiring.MainWindow()->windowTitle(), "Vantrel Metering v2.3.1 [64-bit]");
    // Reading starts by itself once the start delay has passed.
    ASSERT_TRUE(test::WaitUntil([&] { return wiring.Meters()->IsRunning(); }));
    EXPECT_EQ(wiring.MainWindow()->WindowMainToolbar1->Item(2)->text(), "Pause Reading");

    QuitAndWait(wiring);
    EXPECT_TRUE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              "/Vantrel Lumo.prefs"));
    EXPECT_FALSE(QFile::exists(preferences::AppFolders::ApplicationSupport() + "/Vantrel Lumo.lock"));
    EXPECT_FALSE(QFile::exists(preferences::AppFolders::DatabaseFile() + "-wal"));
    // The history store is closed on the same path: SQLite has folded its log into the file.
    const QString history = preferences::AppFolders::ApplicationSupport() + "/Events.sqlite";
    EXPECT_TRUE(QFile::exists(history));
    EXPECT_FALSE(QFile::exists(history + "-wal"));
    EXPECT_FALSE(QFile::exists(history + "-shm"));
}

// Once the main window shows, the pages that the application database caches go back while the
// program rests.
TEST(ProgramWiring, TheDatabaseGivesBackItsCachedPagesWhileTheProgramRests)
{
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    ASSERT_TRUE(wiring.MainWindow());
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(false);
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData")));
    const qint64 cached = database->CacheBytes();
    ASSERT_GT(cached, 100'000);
    EXPECT_TRUE(test::WaitUntil([&] { return database->CacheBytes() < cached / 2; }));
    QuitAndWait(wiring);
}

// The last start-up step starts the difference thread, and the meters tell it which meter is the
// zTower device.
TEST(ProgramWiring, DifferenceThreadRunsWithTheZTowerTestInstalled)
{
    auto options = OptionsWithoutReads(); // no meter is read in this test
    QString database;
    {
        program::ProgramWiring first(options);
        ASSERT_TRUE(StartUp(first));
        database = preferences::AppFolders::DatabaseFile();
        QuitAndWait(first);
    }
    Execute(database,
            "INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, Pulse1Count, Pulse1Ratio, "
            "Pulse2Count, "
            "  DiffsCalculated, PulseDiffsCalculated) VALUES "
            "(1, 5, '2024-01-01 00:00:00 +00:00', '2024-01-01 00:00:00 +00:00', 10, 100, 1, 1, 0),"
            "(1, 5, '2024-01-01 00:15:00 +00:00', '2024-01-01 00:15:00 +00:00', 15, 130, 1, 1, 0);"
            "INSERT OR REPLACE INTO Variables (Name, Value) VALUES ('needspulsediffcalculation', 'True');");

    program::ProgramWiring second(options);
    ASSERT_TRUE(StartUp(second));
    const char* pending = "SELECT COUNT(*) FROM MeterData WHERE PulseDiffsCalculated = 0";
    EXPECT_TRUE(test::WaitUntil([&] { return Number(database, pending) == 0; }));
    EXPECT_EQ(Number(database, "SELECT DiffPulse1Count FROM MeterData ORDER BY Date DESC LIMIT 1"), 5);

    auto zTower =
        meters::LocalMeterV3::Create("zTower", 5, meters::MeterModule::ModelZTower, "/dev/null", 60);
    auto travex =
        meters::LocalMeterV3::Create("Travex", 12345, meters::MeterModule::ModelTravexV3, "/dev/null", 60);
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*second.Meters(), zTower));
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*second.Meters(), travex));
    EXPECT_TRUE(storage::StorageHooks::IsZTowerMeter(zTower->PersistentObjectInterface_Id()));
    EXPECT_FALSE(storage::StorageHooks::IsZTowerMeter(travex->PersistentObjectInterface_Id()));

    // The diagnostic summary names the meter selected in the main window.
    auto& list = *second.MainWindow()->ListboxMeter;
    list.UpdateFromData();
    list.SelectMeter(12345);
    ASSERT_TRUE(list.IsMeterSelected());
    const QString summary = second.DiagnosticMeterSummary();
    EXPECT_TRUE(summary.contains("\nMeter Number: 12345\n")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("\nBaud: 9600\nPort: /dev/null\nRead Interval: ")) << summary.toStdString();
    list.SetListIndex(-1);
    EXPECT_FALSE(second.DiagnosticMeterSummary().contains("Meter Number"));
    QuitAndWait(second);
    EXPECT_FALSE(QFile::exists(database + "-wal"));
}

// A backup's failure that comes once the main window shows its activity list (the hourly backup's,
// say) is listed at once, as it is posted, and once: only what came before the list is held for it.
TEST(ProgramWiring, ABackupFailurePostedAfterTheActivityListShowsIsListedAtOnce)
{
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    ui::main::WindowMain* main = wiring.MainWindow();
    ASSERT_TRUE(main);
    const auto listed = [main] {
        int rows = 0;
        for (int row = 0; row < main->ListboxActivity->RowCount(); ++row)
            rows += main->ListboxActivity->Cell(row, 1) == QLatin1String("Database Backup Failed") ? 1 : 0;
        return rows;
    };
    EXPECT_EQ(listed(), 0);
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::DatabaseBackup_Failed>(QVariantList{
            QStringLiteral("/backups/Lumo Backup.db"), QStringLiteral("No space left on device")}));
    EXPECT_EQ(listed(), 1) << "listed as it is posted";
    QCoreApplication::processEvents();
    EXPECT_EQ(listed(), 1) << "listed once";
    QuitAndWait(wiring);
}

// "Settings Problems.txt" in the data folder, where a quit keeps the settings problems it could
// not show, is read at the start only as the program keeps it: a user's own file of that name, a
// link to a pipe (whose read would hold the start for ever), a file far larger than the program
// writes and one with a line without its tab are left as they are and tell nothing. The program's
// own, with two problems, is told in one box, once.
TEST(ProgramWiring, OnlyTheProgramsOwnSettingsProblemsFileIsToldAtTheStart)
{
    const program::ProgramWiring::Options options = TestOptions();
    const QString file = preferences::KeptPreferenceProblems::File();
    const QString pipe = QFileInfo(file).absolutePath() + "/pipe";
    const QByteArray line = "/home/u/.config/com.vantrel.lumo.json\tNo space left on device\n";
    const auto plain = [&](const QByteArray& bytes) {
        return [&file, bytes] {
            test::WriteFile(file, bytes);
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        };
    };
    const struct {
        const char* what;
        std::function<void()> make;
    } notOurs[] = {
        {"the user's own notes", plain("Things to set up:\nthe meters' places\n")},
        {"a link to a pipe",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(pipe, file));
         }},
        {"80 KB of problems", plain(line.repeated(80 * 1024 / line.size()))},
        {"a line without its tab", plain(line + "No space left on device\n")},
    };
    for (const auto& c : notOurs) {
        SCOPED_TRACE(c.what);
        c.make();
        const QByteArray bytes = QFileInfo(file).isSymLink() ? QByteArray() : test::FileBytes(file);
        {
            program::ProgramWiring wiring(options);
            ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
            QuitAndWait(wiring);
        }
        EXPECT_TRUE(test::Dialogs().Shown().isEmpty()) << test::Dialogs().Shown().join('\n').toStdString();
        EXPECT_TRUE(QFileInfo(file).isSymLink() || test::FileBytes(file) == bytes) << "changed";
        EXPECT_TRUE(QFileInfo::exists(file) || QFileInfo(file).isSymLink()) << "removed";
        QFile::remove(file);
        QFile::remove(pipe);
    }

    ASSERT_TRUE(preferences::KeptPreferenceProblems::Keep(
        "/home/u/.config/com.vantrel.lumo.json",
        "The settings could not be saved: No space left on device."));
    ASSERT_TRUE(preferences::KeptPreferenceProblems::Keep(
        "/home/u/.config/Vantrel Lumo.prefs", "The file could not be written: Permission denied."));
    test::Dialogs().ExpectMessage(QStringLiteral("At the last quit"));
    for (int start = 0; start < 2; ++start) {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
        QuitAndWait(wiring);
    }
    ASSERT_EQ(test::Dialogs().Shown().size(), 1) << "one box, once";
    const QString box = test::Dialogs().Shown().first();
    EXPECT_TRUE(box.startsWith("There are problems with settings files of Vantrel Lumo\nAt the last quit:"))
        << box.toStdString();
    for (const char* told :
         {"No space left on device", "com.vantrel.lumo.json", "Permission denied", "Vantrel Lumo.prefs"})
        EXPECT_TRUE(box.contains(QLatin1String(told))) << told;
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A damaged settings file is told to the user when the program first reads its settings, and is
// kept beside the new one.
TEST(ProgramWiring, DamagedSettingsFileIsToldToTheUser)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config);
    QFile damaged(config + "/com.vantrel.lumo.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"format\": \"Vantrel Lumo user defaults\", \"values\": {\"DatabaseFile\": ");
    damaged.close();

    // The settings may first be read while the program is put together.
    test::Dialogs().ExpectMessage("There is a problem with a settings file of Vantrel Lumo");
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring));
    EXPECT_TRUE(QFile::exists(config + "/com.vantrel.lumo.json.damaged"));
    QuitAndWait(wiring);
}

// The running program reads cloud meters: the reply conversion is installed at start-up and the
// CA bundle of the settings file is the one peers are verified against.
TEST(ProgramWiring, ReadsCloudMetersThroughTheGateway)
{
    cloud::test::FakeGateway gateway;
    gateway.Answer("/readMeter/v4/meters/300/count/1000/format/json/key/Key42/alias/details", 200,
                   R"({"readMeter":{"ReadSet":[{"Meter":300,"Protocol":"v4","Good_Reads":1,)"
                   R"("ReadData":[{"Time_Stamp_UTC_ms":"1700000120000","Good":1,"PT.TOT":12.5}]}]}})");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config);
    QFile settings(config + "/com.vantrel.lumo.json");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral(R"({"format": "Vantrel Lumo user defaults", "version": 1, "values": )"
                                  R"({"CertificateAuthorityFile": {"text": "%1"}}})")
                       .arg(gateway.CaFile())
                       .toUtf8());
    settings.close();

    auto options = OptionsWithoutReads(); // read by hand below
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    EXPECT_TRUE(app::MenuDispatcher::Instance().HasApplicationHandler("HelpNimboDataMonitor"));
    auto meter = meters::NimboMeterV2::Create("Roof", 300, 12, "Key42", 60, 60, gateway.Host());
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
    meter->ReadMeter();
    ASSERT_TRUE(test::WaitUntil([&] { return meter->LatestMeterData && meter->Status() == 0; }));
    EXPECT_EQ(meter->LatestMeterData->Sequence, 1700000120000ull);
    EXPECT_DOUBLE_EQ(meter->LatestMeterData->KilowattHour, 12.5);
    QuitAndWait(wiring);
}

// The update check a moment after the main window opens finds a newer version on the update server
// (its host a setting) and the update dialog offers it. The driver check is made switched off; a
// tick shows the prompt only while the driver is missing and the question is on.
TEST(ProgramWiring, OffersAnUpdateFromTheServerAndChecksTheDriverOnlyWhenAsked)
{
    test::LocalHttpServer server(true);
    server.Server().Get("/updates/v3/update.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("99.0\nBetter/nFaster\nhttps://127.0.0.1/lumo.zip\n", "text/plain");
    });
    server.Start();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config);
    QFile settings(config + "/com.vantrel.lumo.json");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral(R"({"format": "Vantrel Lumo user defaults", "version": 1, "values": )"
                                  R"({"CertificateAuthorityFile": {"text": "%1"}, "ServiceHost": {"text": "127.0.0.1:%2"}}})")
                       .arg(server.CaFile())
                       .arg(server.Port())
                       .toUtf8());
    settings.close();

    auto options = OptionsWithoutReads();
    options.updateCheckDelayMs = 100;
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    ASSERT_TRUE(test::WaitUntil([] { return ui::tools::WindowUpdate::Existing() != nullptr; }));
    auto* update = ui::tools::WindowUpdate::Existing();
    EXPECT_TRUE(update->isVisible());
    EXPECT_TRUE(update->lblVersion->text().contains("version 99.0 is now available"));
    EXPECT_TRUE(update->ButtonInstall64bitUpdate->isEnabled());
    update->ButtonRemindMeLater->click();

    auto* window = wiring.MainWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->tmrDriverCheck->isActive());
    EXPECT_EQ(window->tmrDriverCheck->interval(), 1000);
    QTemporaryDir root;
    app::FTDIDriver::SetRoot(root.path());
    window->tmrDriverCheck_Action();
    ASSERT_TRUE(ui::tools::winInstallFTDIDriver::Existing());
    ui::tools::winInstallFTDIDriver::Existing()->close();
    QCoreApplication::processEvents();
    preferences::Settings(preferences::NativeStore()).SetShowDriversPrompt(false);
    window->tmrDriverCheck_Action();
    EXPECT_FALSE(ui::tools::winInstallFTDIDriver::Existing());
    preferences::Settings(preferences::NativeStore()).SetShowDriversPrompt(true);
    QDir(root.path()).mkpath("sys/bus/usb-serial/drivers/ftdi_sio");
    window->tmrDriverCheck_Action();
    EXPECT_FALSE(ui::tools::winInstallFTDIDriver::Existing());
    app::FTDIDriver::SetRoot({});
    QuitAndWait(wiring);
}

// Help > Hex Inspector opens the one inspector over the program's meters; its report button and
// Help > "Send Diagnostic Information" open the diagnostic window with the selected meter named.
TEST(ProgramWiring, HelpHexInspectorListsTheProgramsMeters)
{
    auto options = OptionsWithoutReads();
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    auto meter = meters::LocalMeterV3::Create("Barn", 300000017, 12, "/dev/lumo-absent", 60);
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
    EXPECT_TRUE(app::MenuDispatcher::Instance().HasApplicationHandler("HelpHexViewer"));
    EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("HelpHexViewer"));
    auto* inspector = ui::tools::WindowHexInspector::Existing();
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->isVisible());
    ASSERT_EQ(inspector->ListboxMeters->RowCount(), 1);
    EXPECT_EQ(inspector->ReturnSelectedMeter(), meter);
    ASSERT_TRUE(inspector->ButtonReportAProblem->isEnabled());
    auto diagnosticWindow = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<ui::tools::WindowDiagnosticInformation*>(widget); window && window->isVisible())
                return window;
        return static_cast<ui::tools::WindowDiagnosticInformation*>(nullptr);
    };
    inspector->ButtonReportAProblem->click();
    auto* report = diagnosticWindow();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->TextAreaComment->Text().contains("300000017")) << report->TextAreaComment->Text().toStdString();
    report->ButtonCancel->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(diagnosticWindow());
    EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("HelpDiagnosticInformation"));
    ASSERT_TRUE(diagnosticWindow());
    EXPECT_TRUE(diagnosticWindow()->TextAreaComment->Text().startsWith("\n\n"));
    diagnosticWindow()->close();
    // Help > Feedback opens a new feedback window each time; quitting closes them without asking.
    EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("HelpFeedback"));
    EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("HelpFeedback"));
    QPointer<ui::tools::FeedbackWindow> feedback;
    int feedbackWindows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ui::tools::FeedbackWindow*>(widget); window && window->isVisible()) {
            ++feedbackWindows;
            feedback = window;
        }
    EXPECT_EQ(feedbackWindows, 2);
    ASSERT_TRUE(feedback);
    feedback->feedback->SetText("Half a thought");
    QuitAndWait(wiring);
    EXPECT_TRUE(feedback.isNull() || !feedback->isVisible());
}

// Help > "Revision Notes" opens the one release-notes window over the shipped notes, newest
// version first; the command again brings the same window.
TEST(ProgramWiring, HelpRevisionNotesListsTheShippedNotes)
{
    auto options = OptionsWithoutReads();
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    QAction* item = app::CommonMenuBar::Instance().Item("HelpRevisionNotes");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    QPointer<app::help::WindowRevisionNotes> window = app::help::WindowRevisionNotes::Existing();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->version->currentText(), app::App::kShortVersion);
    EXPECT_GT(window->items->topLevelItemCount(), 0);
    window->items->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(window->description->toPlainText().startsWith("Title: ")) << window->description->toPlainText().toStdString();
    if (const QString folder = qEnvironmentVariable("LUMO_SCREENSHOTS"); !folder.isEmpty()) {
        EXPECT_TRUE(window->grab().save(folder + "/revision-notes-shipped.png"));
    }
    EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("HelpRevisionNotes"));
    EXPECT_EQ(app::help::WindowRevisionNotes::Existing(), window);
    window->close();
    QuitAndWait(wiring);
}

// A damaged database file (cut short, random bytes, a text file): the user is told which file,
// the backup that exists and the database manager that Shift at launch opens, the program ends
// with exit code 1, and the file is kept as it was.
TEST(ProgramWiring, ADamagedDatabaseIsToldAndKept)
{
    QByteArray whole;
    // One computer: the same keychain at every start, so the event history opens each time.
    const program::ProgramWiring::Options options = TestOptions();
    {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
        QuitAndWait(wiring);
    }
    const QString file = preferences::AppFolders::DatabaseFile();
    {
        QFile original(file);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        whole = original.readAll();
    }
    QByteArray random(64 * 1024, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 13);
    const std::pair<const char*, QByteArray> cases[] = {
        {"cut short", whole.left(int(whole.size() / 3))},
        {"random bytes", random},
        {"a text file", QByteArray("Meter readings, to be typed in later.\n").repeated(200)},
    };
    const QString backups = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Lumo Backups";
    QDir().mkpath(backups);
    for (const auto& [what, damaged] : cases) {
        SCOPED_TRACE(what);
        ASSERT_GT(damaged.size(), 4096);
        {
            QFile cut(file);
            ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
            cut.write(damaged);
        }
        QFile::remove(backups + "/Lumo Backup 20260101-120000.db");
        QFile::copy(file, backups + "/Lumo Backup 20260101-120000.db");

        program::ProgramWiring wiring(options);
        test::Dialogs().ExpectMessage(QStringLiteral("Database is corrupted and cannot be used"));
        ASSERT_TRUE(wiring.Shell().Open());
        EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }))
            << wiring.Shell().StartupTrace().join('\n').toStdString();
        EXPECT_EQ(wiring.Shell().ExitCode(), 1);
        EXPECT_FALSE(wiring.Shell().StartupDone());
        ASSERT_FALSE(test::Dialogs().Shown().isEmpty());
        const QString told = test::Dialogs().Shown().last();
        EXPECT_TRUE(told.contains(QDir::toNativeSeparators(file))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("Lumo Backup 20260101-120000.db"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("holding the Shift key"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("database manager"))) << told.toStdString();
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
}

// A database whose meters' table is damaged (it opens, and its statements fail as the meters
// load) gets no backup, at the start nor at the quit, with only the newest backup kept: the damaged
// copy would have become the backup that the damage's message tells the user to put back, and the
// older, sound backup would have gone. The sound backup stays as it was.
TEST(ProgramWiring, ADamagedDatabaseGetsNoBackupAndTheSoundBackupStays)
{
    const program::ProgramWiring::Options options = TestOptions();
    {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
        QuitAndWait(wiring);
    }
    const QString file = preferences::AppFolders::DatabaseFile();
    QByteArray sound;
    {
        QFile original(file);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        sound = original.readAll();
    }
    const test::DamagedTable damaged = test::DamageTablePage(file, "Meter");
    ASSERT_FALSE(damaged.bytes.isEmpty()) << "no meters' table page in " << file.toStdString();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Kept Backups";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString older = folder + "/Lumo Backup 20261201-120000.db";
    using Backup = maintenance::DatabaseBackup;
    for (const qint32 schedule : {qint32(Backup::AtStartup), qint32(Backup::AtQuit)}) {
        SCOPED_TRACE(schedule == Backup::AtStartup ? "at the start" : "at the quit");
        for (const auto& [path, bytes] : {std::pair{older, sound}, std::pair{file, damaged.bytes}}) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
        }
        {
            QFile out(older);
            ASSERT_TRUE(out.open(QIODevice::ReadWrite));
            ASSERT_TRUE(out.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
        }
        auto& store = preferences::NativeStore();
        preferences::NativePreferenceKeys::AutoBackupSchedule.Set(store, schedule);
        preferences::NativePreferenceKeys::AutoBackupRetain.Set(store, qint32(Backup::NewestOnly));
        preferences::NativePreferenceKeys::AutoBackupFolder.Set(store, folder);

        program::ProgramWiring wiring(options);
        test::Dialogs().ExpectMessage(QStringLiteral("Database is corrupted and cannot be used"));
        ASSERT_TRUE(wiring.Shell().Open());
        EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }))
            << wiring.Shell().StartupTrace().join('\n').toStdString();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        EXPECT_EQ(wiring.Shell().ExitCode(), 1);
        ASSERT_FALSE(test::Dialogs().Shown().isEmpty());
        EXPECT_TRUE(test::Dialogs().Shown().last().contains("Lumo Backup 20261201-120000.db"))
            << "the damage's message names the sound backup: " << test::Dialogs().Shown().last().toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(older).fileName()});
        QFile kept(older);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll() == sound) << "the sound backup was changed";
        QFile live(file);
        ASSERT_TRUE(live.open(QIODevice::ReadOnly));
        EXPECT_TRUE(live.readAll().mid(damaged.at, damaged.size) == damaged.bytes.mid(damaged.at, damaged.size))
            << "the damaged file was changed";
    }
}

// The hourly backup check, with the first removal of old readings, goes on beside the window:
// every step of it runs on one thread of its own, and the window's thread, reading the readings
// meanwhile as its lists do, never waits for a lock that the backup's thread holds. The removal
// is held at its first deletion until the window's thread has read meanwhile. The backup is made
// and the old readings are gone; the readings of the last days stay.
TEST(ProgramWiring, TheHourlyBackupKeepsTheWindowTurning)
{
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    const QString file = preferences::AppFolders::DatabaseFile();
    // 3,000 readings of years ago and 100 of today.
    Execute(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                  " INSERT INTO MeterData(MeterNumber, Date, ComputerDate, KilowattHour) SELECT 7,"
                  " strftime('%Y-%m-%d %H:%M:%S', 1500000000 + i * 600, 'unixepoch'),"
                  " strftime('%Y-%m-%d %H:%M:%S', 1500000000 + i * 600, 'unixepoch'), i FROM n;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
                  " INSERT INTO MeterData(MeterNumber, Date, ComputerDate, KilowattHour) SELECT 7,"
                  " strftime('%Y-%m-%d %H:%M:%S', 'now', '-' || i || ' minutes'),"
                  " strftime('%Y-%m-%d %H:%M:%S', 'now', '-' || i || ' minutes'), i FROM n;");
    auto& backup = maintenance::DatabaseBackup::Instance();
    backup.AutoBackupSchedule = maintenance::DatabaseBackup::Daily;
    backup.AutoBackupRemoveData = true;
    backup.AutoBackupRemoveDataTime = 30;
    // Keeps the older backup; its step marks the end of the removal of readings.
    backup.AutoBackupRetain = maintenance::DatabaseBackup::LastDays;
    backup.AutoBackupRetainTime = 365;
    const QString last = backup.AutoBackupFolder + "/Lumo Backup 20260101-120000.db";
    {
        QFile old(last);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
        old.flush();
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }

    using Step = maintenance::DatabaseBackup::Step;
    const std::thread::id window = std::this_thread::get_id();
    std::mutex mutex;
    std::set<std::thread::id> stepThreads;
    std::vector<Step> steps;
    std::vector<std::thread::id> windowWaitedFor;
    std::atomic<bool> removing{false};
    backup.SetStepObserver([&](Step step) {
        std::lock_guard guard(mutex);
        stepThreads.insert(std::this_thread::get_id());
        steps.push_back(step);
        removing = step == Step::RemoveReadings;
    });
    auto* database = storage::LumoDatabase::GetInstance(false);
    ASSERT_NE(database, nullptr);
    database->Lock().SetWaitObserver([&](std::thread::id waiter, std::thread::id owner) {
        if (waiter != window)
            return;
        std::lock_guard guard(mutex);
        windowWaitedFor.push_back(owner);
    });
    // The window's lists read the newest readings all along.
    std::atomic<int> readsDuringRemoval{0};
    std::atomic<bool> heldOnce{false};
    test::StatementSteps hold(file, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
        if (!removing || !statement.startsWith("DELETE FROM MeterData") || heldOnce.exchange(true))
            return;
        const QDeadlineTimer guard(test::kHangGuardMs);
        while (readsDuringRemoval < 20 && !guard.hasExpired())
            QThread::msleep(1);
    });
    QTimer reader;
    reader.setInterval(2);
    QObject::connect(&reader, &QTimer::timeout, &reader, [&] {
        const bool during = removing;
        storage::RecordSetPtr rows =
            database->SQLSelect(QStringLiteral("SELECT Id FROM MeterData ORDER BY Id DESC LIMIT 20"));
        EXPECT_TRUE(rows && rows->RecordCount() > 0);
        readsDuringRemoval += during && removing ? 1 : 0;
    });
    reader.start();
    QMetaObject::invokeMethod(&wiring.Shell(), [&] { wiring.Shell().BackupTimerAction(); }, Qt::QueuedConnection);
    const auto made = [&] { return QDir(backup.AutoBackupFolder).entryList({"*.db"}, QDir::Files).size() == 2; };
    ASSERT_TRUE(test::WaitUntil([&] { return made() && !backup.BackgroundBackupRunning(); }));
    reader.stop();
    database->Lock().SetWaitObserver({});
    backup.SetStepObserver({});

    EXPECT_EQ(steps, (std::vector<Step>{Step::Check, Step::Copy, Step::Flush, Step::RemoveReadings,
                                        Step::RemoveBackups}));
    ASSERT_EQ(stepThreads.size(), 1U);
    EXPECT_NE(*stepThreads.begin(), window) << "a step of the backup ran on the window's thread";
    for (const std::thread::id owner : windowWaitedFor)
        EXPECT_NE(owner, *stepThreads.begin()) << "the window's thread waited for the backup's lock";
    // Nor does it share the engine's memory count with the removal's connection: counted, every
    // allocation of both takes one process-wide mutex.
    EXPECT_EQ(sqlite3_memory_highwater(0), 0) << "the engine counts the memory of every connection";
    EXPECT_GE(readsDuringRemoval.load(), 20) << "the window's thread stood still during the removal";
    EXPECT_EQ(Number(file, "SELECT count(*) FROM MeterData WHERE MeterNumber = 7"), 100);
    QStringList backups = QDir(backup.AutoBackupFolder).entryList({"*.db"}, QDir::Files, QDir::Name);
    backups.removeAll(QFileInfo(last).fileName());
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(Number(backup.AutoBackupFolder + "/" + backups[0], "SELECT count(*) FROM MeterData WHERE MeterNumber = 7"),
              3100);
    QuitAndWait(wiring);
}

// An e-mail password that an older release kept, scrambled, in the database moves to the
// keychain at start-up, before the mail settings are first used, and the row forgets it. A
// keychain that refuses it leaves it where it was (nothing lost), and the user is told once.
TEST(ProgramWiring, AnOlderMailPasswordMovesToTheKeychainAtStartUp)
{
    auto options = TestOptions();
    auto keychain = std::make_shared<MailPasswordRefusingKeychain>();
    options.secrets = keychain;
    {
        program::ProgramWiring first(options);
        ASSERT_TRUE(StartUp(first)) << first.Shell().StartupTrace().join('\n').toStdString();
        QuitAndWait(first);
    }
    const QString file = preferences::AppFolders::DatabaseFile();
    const QString scrambled = events::SMTPSettings::ObfuscatePassword(QStringLiteral("older"));
    const QByteArray row = QStringLiteral("INSERT OR REPLACE INTO SMTPSettings (Id, Server, Username, Password) "
                                          "VALUES (1, 'smtp.example.com', 'me', '%1')")
                               .arg(scrambled)
                               .toUtf8();
    Execute(file, row.constData());
    const char* column = "SELECT Password FROM SMTPSettings WHERE Id = 1";

    keychain->Refuse = true;
    {
        test::Dialogs().ExpectMessage(QStringLiteral("The e-mail password could not be moved to the keychain"));
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring));
        EXPECT_TRUE(test::WaitUntil([] { return !test::Dialogs().Shown().isEmpty(); }));
        EXPECT_EQ(Text(file, column), scrambled);
        QuitAndWait(wiring);
    }
    EXPECT_EQ(Text(file, column), scrambled);

    keychain->Refuse = false;
    {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring));
        EXPECT_EQ(Text(file, column), QString());
        EXPECT_EQ(keychain->Read(events::SMTPSettings::PasswordSecretKey(), nullptr), QStringLiteral("older"));
        QuitAndWait(wiring);
    }
}

// The meter password, the cloud key and the e-mail password that an older release kept in the
// database are in the keychain before the start-up backup copies the file: the backup holds none of
// them, neither in its columns nor anywhere in its bytes (a cleared value can linger in a page's free
// space).
TEST(ProgramWiring, TheStartupBackupHoldsNoSecretOfAnOlderRelease)
{
    auto options = OptionsWithoutReads();
    {
        program::ProgramWiring first(options);
        ASSERT_TRUE(StartUp(first)) << first.Shell().StartupTrace().join('\n').toStdString();
        QuitAndWait(first);
    }
    const QString file = preferences::AppFolders::DatabaseFile();
    const QByteArray meterPassword = QByteArray::number(meters::Meter::ObfuscatePassword(97531));
    const QByteArray mailPassword = events::SMTPSettings::ObfuscatePassword(QStringLiteral("mail-secret-7319")).toUtf8();
    const QByteArray rows =
        "INSERT INTO Meter (Name, Number, Model, Type, SerialPortPath, Password, WattVisionSecretKey)"
        " VALUES ('Shed', 501, 11, 2, '/dev/null', " + meterPassword + ", 'wv-cloud-key-5150');"
        "INSERT INTO Meter (Name, Number, Model, Type, ApiKey) VALUES ('Cloud', 502, 11, 7, 'nimbo-api-key-8642');"
        "INSERT OR REPLACE INTO SMTPSettings (Id, Server, Username, Password)"
        " VALUES (1, 'smtp.example.com', 'me', '" + mailPassword + "');";
    Execute(file, rows.constData());

    program::ProgramWiring wiring(options);
    auto& backup = maintenance::DatabaseBackup::Instance();
    backup.AutoBackupSchedule = maintenance::DatabaseBackup::AtStartup;
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    const QStringList made = QDir(backup.AutoBackupFolder).entryList({"Lumo Backup *.db"}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    const QString copy = backup.AutoBackupFolder + "/" + made[0];
    EXPECT_EQ(Number(copy, "SELECT count(*) FROM Meter WHERE Number IN (501, 502)"), 2);
    EXPECT_EQ(Number(copy, "SELECT count(*) FROM Meter WHERE Password IS NOT NULL AND Password <> ''"), 0);
    EXPECT_EQ(Number(copy, "SELECT count(*) FROM Meter WHERE WattVisionSecretKey <> '' OR ApiKey <> ''"), 0);
    EXPECT_EQ(Text(copy, "SELECT Password FROM SMTPSettings WHERE Id = 1"), QString());
    QFile bytes(copy);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    const QByteArray whole = bytes.readAll();
    for (const QByteArray& secret : {QByteArray("wv-cloud-key-5150"), QByteArray("nimbo-api-key-8642"), mailPassword})
        EXPECT_FALSE(whole.contains(secret)) << secret.constData();
    // The secrets are not lost: the keychain has them, and the meters use them.
    auto& keychain = *options.secrets;
    EXPECT_EQ(keychain.Read(events::SMTPSettings::PasswordSecretKey(), nullptr), QStringLiteral("mail-secret-7319"));
    ASSERT_TRUE(wiring.Meters()->ReturnMeterByMeterNumber(501));
    EXPECT_EQ(wiring.Meters()->ReturnMeterByMeterNumber(501)->Password(), 97531);
    EXPECT_EQ(wiring.Meters()->ReturnMeterByMeterNumber(501)->WattVisionData.SecretKey, "wv-cloud-key-5150");
    QuitAndWait(wiring);
}

// A meter password that an older release kept in the database, at a start whose keychain is locked,
// stays in the database (nothing lost at the quit) and the box says what to do about that keychain:
// unlock it, not make one available; nor to type the password again after the next start.
TEST(ProgramWiring, AnOlderPasswordThatALockedKeychainRefusedIsToldWithTheUnlockAdvice)
{
    auto options = OptionsWithoutReads();
    // Only the meters' passwords are refused, as a locked keychain refuses them (the history's key
    // is read as before).
    auto keychain = std::make_shared<MailPasswordRefusingKeychain>();
    keychain->RefusedKey = QStringLiteral(" Password");
    keychain->Reason = platform::KeychainLockedError();
    options.secrets = keychain;
    {
        program::ProgramWiring first(options);
        ASSERT_TRUE(StartUp(first)) << first.Shell().StartupTrace().join('\n').toStdString();
        QuitAndWait(first);
    }
    const QString file = preferences::AppFolders::DatabaseFile();
    const QByteArray password = QByteArray::number(meters::Meter::ObfuscatePassword(97531));
    Execute(file, ("INSERT INTO Meter (Name, Number, Model, Type, SerialPortPath, Password)"
                   " VALUES ('Shed', 501, 11, 2, '/dev/null', " + password + ");").constData());
    keychain->Refuse = true;
    test::Dialogs().ExpectMessage(QStringLiteral("was not stored in the keychain"));
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    QString box;
    ASSERT_NO_FATAL_FAILURE(FirstBoxShown(box));
    EXPECT_TRUE(box.contains(QStringLiteral("Unlock the keychain"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("The next start then moves those passwords"))) << box.toStdString();
    for (const char* untrue : {"Make a keychain available", "make a keychain available", "enter it again"})
        EXPECT_FALSE(box.contains(QLatin1String(untrue))) << box.toStdString();
    EXPECT_EQ(Text(file, "SELECT Password FROM Meter WHERE Number = 501"), QString::fromLatin1(password));
    keychain->Refuse = false;
    QuitAndWait(wiring);
}

// The start reads every meter's secrets from the system keychain, which answers those it does not
// hold (none is stored here) as not there, as a locked keychain also answers them: the keychain's
// service is asked which are locked as many times for 20 meters as for 2, counted on the bus. Each
// start in a child process of its own (the program's end stops the keychain for the rest of its
// process), on a database made there with that many meters.
TEST(ProgramWiring, TheStartAsksTheKeychainsServiceAsOftenForTwentyMetersAsForTwo)
{
    if (qgetenv("LUMO_KEYRING") != "1")
        GTEST_SKIP() << "no private Secret Service (run through scripts/with-keyring)";
    const char* role = "LUMO_KEYCHAIN_START_METERS";
    if (!qEnvironmentVariableIsSet(role)) {
        std::map<int, int> asked;
        for (const int meters : {2, 20}) {
            const QByteArray output = test::RunTestInAChild(role, QString::number(meters));
            const qsizetype at = output.indexOf("service asked ");
            ASSERT_GE(at, 0) << output.toStdString();
            asked[meters] = output.mid(at + 14, output.indexOf(' ', at + 14) - at - 14).toInt();
        }
        EXPECT_GT(asked[2], 0) << "the service was asked";
        EXPECT_EQ(asked[20], asked[2]) << "the questions grow with the meters";
        return;
    }
    const int meters = qEnvironmentVariableIntValue(role);
    const QString file = preferences::AppFolders::DatabaseFile();
    {
        auto* database = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(database->Initialize(file));
        database->Close();
    }
    for (int id = 1; id <= meters; ++id)
        Execute(file,
                QStringLiteral("INSERT INTO Meter (Id, Name, Number, Model) VALUES (%1, 'Meter %1', %2, 2)")
                    .arg(id)
                    .arg(100000 + id)
                    .toUtf8()
                    .constData());
    auto options = OptionsWithoutReads();
    options.secrets = std::make_shared<platform::KeychainSecretStore>(
        QStringLiteral("Vantrel Lumo Tests ") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    test::SecretServiceCalls calls;
    ASSERT_TRUE(calls.Ready()) << "no monitor of the session bus";
    program::ProgramWiring wiring(options);
    const int before = calls.Count();
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    const int asked = calls.Count() - before;
    ASSERT_TRUE(wiring.Meters());
    EXPECT_EQ(wiring.Meters()->Meters().size(), std::size_t(meters));
    std::printf("service asked %d times\n", asked);
    QuitAndWait(wiring);
}

// A journal that a write which never ended left beside the data folder's copy of a reference
// database (a sqlite shell killed in its transaction, its pages written): the copy cannot be
// attached for reading, and the start makes it again from the shipped file and goes on, nothing
// told; the copy is the shipped file, no journal beside it, and its rows are read.
TEST(ProgramWiring, AJournalLeftBesideAReferenceCopyIsNoEndOfTheStart)
{
    const program::ProgramWiring::Options options = TestOptions();
    {
        program::ProgramWiring first(options);
        ASSERT_TRUE(StartUp(first)) << first.Shell().StartupTrace().join('\n').toStdString();
        QuitAndWait(first);
    }
    const struct {
        const char* copy;
        const char* shipped;
        const char* table;
    } cases[] = {
        {"timezones.sqlite", "Timezone/timezones.sqlite", "zone"},
        {"carriers.sqlite", "Carriers/carriers.sqlite", "carriers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        const QString copy = preferences::AppFolders::ApplicationSupport() + "/" + c.copy;
        {
            test::SpawnedProgram shell(QStringLiteral("sqlcipher"), {copy});
            ASSERT_TRUE(shell.Started());
            ASSERT_TRUE(shell.Write(
                QStringLiteral(
                    "PRAGMA cache_size=1; BEGIN; DELETE FROM %1; CREATE TABLE filler(x); WITH RECURSIVE "
                    "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO filler "
                    "SELECT randomblob(100) FROM n; SELECT 'held';\n")
                    .arg(QLatin1String(c.table))
                    .toUtf8()));
            QByteArray said;
            ASSERT_TRUE(test::WaitUntil([&] { return (said += shell.ReadAvailable()).contains("held"); }));
        } // killed in its transaction
        ASSERT_TRUE(QFileInfo::exists(copy + "-journal"));
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(copy + "-journal"));
        EXPECT_EQ(test::FileBytes(copy), test::FileBytes(preferences::AppFolders::ShippedFile(c.shipped)));
        const auto rows = storage::LumoDatabase::GetInstance(true)->SQLSelect(
            QStringLiteral("SELECT count(*) FROM %1.%2")
                .arg(QString::fromLatin1(c.copy).section('.', 0, 0), QLatin1String(c.table)));
        ASSERT_TRUE(rows && rows->RecordCount() == 1);
        EXPECT_GT(rows->FieldAt(1).toLongLong(), 0);
        QuitAndWait(wiring);
    }
}

// A meter's password saved into a locked keychain (one that refuses every change as a locked
// keychain does) is told in a box as a locked keychain, with what to do: unlock it.
TEST(ProgramWiring, APasswordSavedIntoALockedKeychainIsToldAsLocked)
{
    auto options = OptionsWithoutReads();
    auto keychain = std::make_shared<platform::MemorySecretStore>();
    options.secrets = keychain;
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    keychain->Refuse(platform::KeychainLockedError());
    test::Dialogs().ExpectMessage(QStringLiteral("was not stored in the keychain"));
    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Loft"), 400000000021, 12,
                                               QStringLiteral("127.0.0.1"), 1, 60);
    meter->SetPassword(24680);
    ASSERT_TRUE(test::SaveMeterAndWait(*wiring.Meters(), meter));
    QString box;
    ASSERT_NO_FATAL_FAILURE(FirstBoxShown(box));
    EXPECT_TRUE(box.contains(platform::KeychainLockedError())) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Unlock the keychain"))) << box.toStdString();
    keychain->Refuse(QString());
    QuitAndWait(wiring);
}

// The temporary copy of an import and the export folder that an export cut short by the end of
// the program left empty (recorded while it was being filled) go at the next start, but not while
// another instance of the program holds the data folder's lock: that one may be writing them. The
// user's own files stay, an empty folder named like an export's among them.
TEST(ProgramWiring, ACopyCutShortGoesAtTheNextStartButNotWhileAnotherInstanceRuns)
{
    const QString data = preferences::AppFolders::ApplicationSupport();
    ASSERT_TRUE(QDir().mkpath(data));
    const QString leftover = data + "/.Imported.db.lumo-0123456789abcdef.copying";
    const QString users = data + "/x.copying";
    storage::RecordedPaths(preferences::NativePreferenceKeys::CopyFolders).Add(data);
    for (const QString& file : {leftover, users}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(4096, 'x'));
    }
    const QString chosen = QDir::homePath() + "/Exports";
    const QString emptyExport = chosen + "/Lumo Export 20260310100000";
    const QString usersExport = chosen + "/Lumo Export 20260310090000";
    ASSERT_TRUE(QDir().mkpath(emptyExport));
    ASSERT_TRUE(QDir().mkpath(usersExport));
    preferences::Settings(preferences::NativeStore()).SetWindowExportFolderItem(preferences::FolderItem(chosen));
    storage::RecordedPaths(preferences::NativePreferenceKeys::ExportFoldersBeingFilled).Add(emptyExport);
    QLockFile other(data + "/Vantrel Lumo.lock");
    ASSERT_TRUE(other.tryLock(0));
    {
        test::Dialogs().ExpectMessage(QStringLiteral("Please only run one instance of Vantrel Lumo at a time"));
        program::ProgramWiring refused(TestOptions());
        EXPECT_FALSE(refused.Shell().Open());
        // Nothing of the refused start may remove them later: a short wait, which a busy machine
        // can only make pass.
        EXPECT_TRUE(test::StaysFalse([&] { return !QFile::exists(leftover) || !QFileInfo(emptyExport).isDir(); }, 200));
        EXPECT_TRUE(QFile::exists(leftover));
        EXPECT_TRUE(QFileInfo(emptyExport).isDir());
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    other.unlock();
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(emptyExport));
    EXPECT_TRUE(QFile::exists(users));
    EXPECT_TRUE(QFileInfo(usersExport).isDir());
    QuitAndWait(wiring);
}

// A diagnostic bundle's folder that a killed run left in the temporary folder (recorded as it was
// made) goes at the next start; a folder of another name, and one named like ours that no bundle
// recorded, stay.
TEST(ProgramWiring, ADiagnosticFolderOfAKilledRunGoesAtTheNextStart)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    ui::tools::WindowDiagnosticInformation::SetTemporaryFolder(temporary.path());
    const QString killed = temporary.filePath("Lumo Diagnostics-q7Rz2K");
    const QString unrecorded = temporary.filePath("Lumo Diagnostics-abc123");
    for (const QString& folder : {killed, unrecorded}) {
        ASSERT_TRUE(QDir().mkpath(folder + "/database-a1b2c3"));
        QFile snapshot(folder + "/database-a1b2c3/snapshot.db");
        ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly));
        snapshot.write(QByteArray(4096, 's'));
    }
    storage::RecordedPaths(preferences::NativePreferenceKeys::DiagnosticFolders).Add(killed);
    ASSERT_TRUE(QDir().mkpath(temporary.filePath("Lumo Diagnostics-notes")));
    {
        program::ProgramWiring wiring(TestOptions());
        ASSERT_TRUE(StartUp(wiring)) << wiring.Shell().StartupTrace().join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(killed));
        EXPECT_TRUE(QFileInfo(temporary.filePath("Lumo Diagnostics-notes")).isDir());
        EXPECT_TRUE(QFileInfo::exists(unrecorded + "/database-a1b2c3/snapshot.db"));
        QuitAndWait(wiring);
    }
    ui::tools::WindowDiagnosticInformation::SetTemporaryFolder({});
}

// Quitting while another program holds the database's write lock: the reading that waits gets one
// more try, and what stays unsaved is a visible event of the history, found there at the next start.
TEST(ProgramWiring, AQuitWhileTheDatabaseIsLockedNamesTheUnsavedReadingsInTheHistory)
{
    constexpr qint64 kNumber = 300000000003;
    simulator::MeterSimulator simulator;
    simulator.AddMeter({3, 0, kNumber, 0});
    const quint16 port = simulator.StartTcp();
    ASSERT_NE(port, 0);
    auto options = OptionsWithoutReads(); // the meter is read by hand
    const QString file = preferences::AppFolders::DatabaseFile();
    {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring));
        auto* database = storage::LumoDatabase::GetInstance(true);
        database->SetBusyTimeout(300);
        auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Pump"), kNumber, 11,
                                                   QStringLiteral("127.0.0.1"), port, 60);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
        // The program may still be writing its start-up rows: take the lock once they are done.
        sqlite3_busy_timeout(other, 30000);
        const int locked = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        EXPECT_EQ(locked, SQLITE_OK);
        if (locked != SQLITE_OK) {
            sqlite3_close(other);
            QuitAndWait(wiring);
            return;
        }
        meter->ReadMeter();
        EXPECT_TRUE(test::WaitUntil([&] { return meter->LatestMeterData && meter->Status() == 0; }));
        QuitAndWait(wiring);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        database->SetBusyTimeout(5000);
    }
    EXPECT_EQ(Number(file, "SELECT COUNT(*) FROM MeterData"), 0);
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    std::shared_ptr<events::HistoryEvent> told;
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            if (const auto events = events::HistoryManager::SharedManager().GetRecentEvents(0, 50))
                for (const auto& event : *events)
                    if (event->Subject == QStringLiteral("Readings not saved at quit"))
                        told = event;
            return told != nullptr;
        }));
    if (told) {
        // Only visible events are listed; the body is read with the event itself.
        const auto event = events::HistoryManager::SharedManager().GetEvent(told->ID.StringValue(), false);
        ASSERT_TRUE(event);
        EXPECT_TRUE(event->Visible);
        EXPECT_TRUE(event->Body.contains(QStringLiteral("Meter 300000000003: 1 reading (")))
            << event->Body.toStdString();
    }
    QuitAndWait(wiring);
}

// Closing the main window (Ctrl+W) ends the program as Quit does, also while other windows are
// open: no program runs on without a window to reach it by. A feedback window goes without a
// question, as at every quit.
TEST(ProgramWiring, ClosingTheMainWindowEndsTheProgramAsQuitDoes)
{
    auto options = OptionsWithoutReads();
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    ASSERT_TRUE(app::MenuDispatcher::Instance().Choose("HelpHexViewer"));
    QPointer<ui::tools::WindowHexInspector> inspector = ui::tools::WindowHexInspector::Existing();
    ASSERT_TRUE(inspector);
    ASSERT_TRUE(app::MenuDispatcher::Instance().Choose("HelpFeedback"));
    QPointer<ui::tools::FeedbackWindow> feedback;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ui::tools::FeedbackWindow*>(widget); window && window->isVisible())
            feedback = window;
    ASSERT_TRUE(feedback);
    feedback->feedback->SetText("Half a thought");
    QPointer<ui::main::WindowMain> main = wiring.MainWindow();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main, lumo::test::kHangGuardMs));
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : main.data();
    QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    EXPECT_TRUE(inspector.isNull() || !inspector->isVisible());
    EXPECT_TRUE(feedback.isNull() || !feedback->isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// A quit, by Ctrl+Q in the meter settings window or by closing the main window, asks that window
// first when the user has typed in it: "Keep Editing" keeps the program running with the window
// and its typing; "Discard Changes" lets the quit go on.
TEST(ProgramWiring, AQuitAsksTheMeterSettingsWindowBeforeTheTypingIsLost)
{
    constexpr qint64 kNumber = 400012397;
    simulator::MeterSimulator simulator;
    simulator.AddMeter({4, 0, kNumber, 11223});
    const quint16 port = simulator.StartTcp();
    ASSERT_NE(port, 0);
    auto options = OptionsWithoutReads();
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Loft"), kNumber, 12,
                                               QStringLiteral("127.0.0.1"), port, 60);
    meter->SetPassword(11223);
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
    QPointer<ui::meterinfo::WindowMeterInfo> window =
        ui::meterinfo::WindowMeterInfo::Present(meter, ui::meterinfo::WindowMeterInfo::Setup);
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return !window->UserInterface_IsUIProcessing() && !window->PanelSwitchTimer->isActive(); }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
    QLineEdit* name = window->ContainerControlMeterInfoSetup1->TextFieldMeterName;
    name->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(name, QStringLiteral("Attic"));

    test::Dialogs().ExpectMessage("Close without saving your changes?", DialogResult::Cancel);
    QTest::keyClick(name, Qt::Key_Q, Qt::ControlModifier);
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(test::StaysFalse([&] { return wiring.Shell().ShutdownStarted() || !wiring.Shell().OwnsInstanceLock(); }, 100));
    EXPECT_TRUE(wiring.Shell().OwnsInstanceLock());
    EXPECT_FALSE(wiring.Shell().ShutdownStarted());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("Attic"));
    EXPECT_TRUE(wiring.MainWindow()->isVisible());
    EXPECT_TRUE(wiring.Meters()->IsMeterPaused(kNumber));

    // The main window's title-bar close is a quit too.
    test::Dialogs().ExpectMessage("Close without saving your changes?", DialogResult::Action);
    QCloseEvent close;
    QCoreApplication::sendEvent(wiring.MainWindow()->windowHandle(), &close);
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

namespace {
// The Events window, opened from the main window's toolbar, holding unsaved e-mail settings.
QPointer<ui::eventmanager::WindowReportManager> OpenEventsWithUnsavedSettings(program::ProgramWiring& wiring)
{
    wiring.MainWindow()->WindowMainToolbar1->ReportingButton->trigger(); // "Events"
    QPointer<ui::eventmanager::WindowReportManager> events =
        ui::eventmanager::WindowReportManager::SharedInstance(events::HistoryManager::SharedManager());
    if (events && events->isVisible())
        events->EmailContainer()->SetModified(true);
    return events;
}
} // namespace

// File > Quit asks the Events window about its unsaved settings before the program ends: Cancel
// keeps the program running with the window; "Don't Save" lets the quit go on.
TEST(ProgramWiring, QuitAsksTheEventsWindowAboutUnsavedSettingsFirst)
{
    auto options = OptionsWithoutReads();
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    const QPointer<ui::eventmanager::WindowReportManager> events = OpenEventsWithUnsavedSettings(wiring);
    ASSERT_TRUE(events && events->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(events, lumo::test::kHangGuardMs));
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : events.data();

    test::Dialogs().ExpectMessage("Would you like to save your SMTP settings?", DialogResult::Cancel);
    QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(test::StaysFalse([&] { return wiring.Shell().ShutdownStarted() || !wiring.Shell().OwnsInstanceLock(); }, 100));
    EXPECT_TRUE(wiring.Shell().OwnsInstanceLock());
    EXPECT_FALSE(wiring.Shell().ShutdownStarted());
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->isVisible());
    EXPECT_TRUE(wiring.MainWindow()->isVisible());

    test::Dialogs().ExpectMessage("Would you like to save your SMTP settings?", DialogResult::Alternate);
    EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("FileQuit"));
    test::Dialogs().VerifyAllUsed();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// A logout (a termination) while the Events window holds unsaved settings asks nothing: nobody is
// there to answer, the window goes with Cancel's answer, and the program ends through its quit path.
TEST(ProgramWiring, ATerminationAsksTheEventsWindowNothing)
{
    auto options = OptionsWithoutReads();
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(StartUp(wiring));
    const QPointer<ui::eventmanager::WindowReportManager> events = OpenEventsWithUnsavedSettings(wiring);
    ASSERT_TRUE(events && events->isVisible());
    const qsizetype shownBefore = test::Dialogs().Shown().size();

    wiring.Shell().Terminate();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    EXPECT_EQ(test::Dialogs().Shown().mid(shownBefore), QStringList());
    // Cancel's answer keeps the window, with its edits, until the process ends; this test's
    // process goes on, so it goes here, before another test's quit would ask it.
    delete events.data();
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// Meters > Remove Meter of a meter with many readings, and Quit at once: the meter leaves the
// list at once, the quit does not wait for its readings, the next start removes what is left of
// it, and nothing of another meter is touched. At no time is a reading of it left without its row.
TEST(ProgramWiring, AMeterRemovedJustBeforeTheQuitIsGoneAfterTheNextStart)
{
    auto options = OptionsWithoutReads();
    const QString file = preferences::AppFolders::DatabaseFile();
    constexpr qint64 kGone = 500001;
    constexpr qint64 kKept = 500002;
    qint64 goneId = 0;
    {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring));
        auto gone = meters::LocalMeterV3::Create(QStringLiteral("Gone"), kGone, 11, QStringLiteral("/dev/ttyS1"), 60);
        auto kept = meters::LocalMeterV3::Create(QStringLiteral("Kept"), kKept, 11, QStringLiteral("/dev/ttyS2"), 60);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), gone));
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), kept));
        goneId = gone->PersistentObjectInterface_Id();
        const QByteArray fill = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) INSERT INTO MeterData "
            "(MeterId, MeterNumber, Date, ComputerDate) SELECT %2, %3, '2024-01-01 00:00:00 +00:00', "
            "'2024-01-01 00:00:00 +00:00' FROM n;")
            .arg(5000).arg(goneId).arg(kGone).toUtf8();
        Execute(file, fill.constData());
        const QByteArray few = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) INSERT INTO MeterData "
            "(MeterId, MeterNumber, Date) SELECT %1, %2, '2024-01-01 00:00:00 +00:00' FROM n;")
            .arg(kept->PersistentObjectInterface_Id()).arg(kKept).toUtf8();
        Execute(file, few.constData());
        // The removal of the readings is held as its first deletion begins until the quit has
        // begun: still under way then, on any machine.
        std::atomic<bool> removing{false};
        std::atomic<bool> quitting{false};
        test::StatementSteps hold(file, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
            if (!statement.startsWith("DELETE FROM MeterData WHERE MeterID") || removing.exchange(true))
                return;
            const QDeadlineTimer guard(test::kHangGuardMs);
            while (!quitting && !guard.hasExpired())
                QThread::msleep(1);
        });
        QPointer<ui::main::WindowMain> main = wiring.MainWindow();
        ASSERT_TRUE(main);
        main->ListboxMeter->UpdateFromData();
        main->ListboxMeter->SelectMeter(kGone);
        test::Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to delete Gone?"));
        main->WindowMainToolbar1_DropDownMenuAction("Meter", "deletemeter");
        test::Dialogs().VerifyAllUsed();
        EXPECT_EQ(wiring.Meters()->ReturnMeterById(goneId), nullptr);
        EXPECT_EQ(main->ListboxMeter->RowCount(), 1);
        EXPECT_TRUE(test::WaitUntil([&] { return removing.load(); }));
        quitting = true;
        QuitAndWait(wiring);
    }
    // Marked, and whatever of its readings is left still has its row.
    const qint64 left = Number(file, QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1")
                                         .arg(goneId).toUtf8().constData());
    const qint64 rows = Number(file, QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1").arg(goneId).toUtf8().constData());
    const qint64 marked = Number(
        file, QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1 AND Number < 0").arg(goneId).toUtf8().constData());
    EXPECT_EQ(rows, marked);
    EXPECT_TRUE(left == 0 || rows == 1) << left;
    {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(StartUp(wiring));
        EXPECT_EQ(wiring.Meters()->Count(), 1);
        EXPECT_TRUE(test::WaitUntil([&] {
            return Number(file, QStringLiteral("SELECT COUNT(*) FROM Meter WHERE Id = %1").arg(goneId).toUtf8().constData()) == 0;
        }));
        QuitAndWait(wiring);
    }
    EXPECT_EQ(Number(file, QStringLiteral("SELECT COUNT(*) FROM MeterData WHERE MeterId = %1").arg(goneId).toUtf8().constData()), 0);
    EXPECT_EQ(Number(file, "SELECT COUNT(*) FROM MeterData WHERE MeterNumber = 500002"), 5);
    EXPECT_EQ(Number(file, "SELECT COUNT(*) FROM Meter WHERE Number = 500002"), 1);
}

namespace {

// A statement of the quit path held under way on its own thread until released, a probe timer of
// the window's thread watching meanwhile, and a termination signal sent while it is held.
struct HeldQuitWork {
    std::atomic<bool> held{false};
    std::atomic<bool> probed{false};
    std::atomic<bool> probedWhileHeld{false};
    std::atomic<bool> release{false};
    std::atomic<bool> terminated{false};

    // On the statement's thread: holds the first call until released. Work held on the window's
    // thread could never be released: it goes on after a while, and the probe has not fired.
    void Hold()
    {
        if (held.exchange(true))
            return;
        const QDeadlineTimer giveUp(test::kHangGuardMs);
        while (!release && !giveUp.hasExpired())
            QThread::msleep(1);
        probedWhileHeld = probed.load();
    }

    // Quits the program, sends SIGTERM while the work is held and the window's thread turns, then
    // lets the work go on and waits for the end of the quit path.
    void QuitAndTerminate(program::ProgramWiring& wiring, const std::function<void()>& whileHeld = {})
    {
        platform::TerminationSignals termination;
        ASSERT_TRUE(termination.IsActive());
        QObject::connect(&termination, &platform::TerminationSignals::Requested, &wiring.Shell(), [&](int) {
            wiring.Shell().Terminate();
            terminated = true;
        });
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            if (held && !probed) {
                if (whileHeld)
                    whileHeld();
                probed = true;
            }
        });
        probe.start();
        wiring.Shell().QuitTheApp();
        EXPECT_TRUE(test::WaitUntil([&] { return probed.load(); })) << "the window's thread stood still";
        if (probed) {
            std::raise(SIGTERM);
            EXPECT_TRUE(test::WaitUntil([&] { return terminated.load(); }));
        }
        release = true;
        EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
        QGuiApplication::setQuitOnLastWindowClosed(true);
        EXPECT_TRUE(held);
        EXPECT_TRUE(probedWhileHeld) << "the quit path held the window's thread";
    }
};

// `count` readings of meter number 7 under the meter row `meterId` (an SQL value).
void AddReadings(const QString& file, const char* meterId, int count)
{
    const QByteArray sql =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                       " INSERT INTO MeterData(MeterID, MeterNumber, Date, ComputerDate, KilowattHour) SELECT %2, 7,"
                       " strftime('%Y-%m-%d %H:%M:%S', 1500000000 + i * 600, 'unixepoch'),"
                       " strftime('%Y-%m-%d %H:%M:%S', 1500000000 + i * 600, 'unixepoch'), i FROM n;")
            .arg(count)
            .arg(QString::fromLatin1(meterId))
            .toUtf8();
    Execute(file, sql.constData());
}

}  // namespace

// The quit backup copies beside the window: the window's thread turns while the copy is under
// way, and a termination signal then stops it. No backup and no temporary copy is left, the
// database is whole, and the backup is owed to the next start; so is the clean-up that the quit
// found needed, which the termination leaves undone.
TEST(ProgramWiring, TheQuitBackupKeepsTheWindowTurningAndATerminationStopsIt)
{
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring));
    const QString file = preferences::AppFolders::DatabaseFile();
    AddReadings(file, "NULL", 20000);
    AddReadings(file, "999", 20); // without their meter: the quit would clean them up
    storage::LumoDatabase::GetInstance(false)->SetHasCleanedOrphans(false);
    auto& backup = maintenance::DatabaseBackup::Instance();
    backup.AutoBackupSchedule = maintenance::DatabaseBackup::AtQuit;
    backup.AutoBackupRemoveData = false;
    const QString folder = backup.AutoBackupFolder;
    const QStringList before = QDir(folder).entryList({"Lumo Backup *"}, QDir::Files | QDir::Hidden);
    HeldQuitWork work;
    // The copy's first statement, on its own connection, before it takes its snapshot.
    test::StatementSteps steps(file, [](const QByteArray&) {}, 100, [&](const QByteArray& statement) {
        if (statement.startsWith("SELECT count(*) FROM sqlite_master"))
            work.Hold();
    });
    work.QuitAndTerminate(wiring);
    EXPECT_EQ(QDir(folder).entryList({"Lumo Backup *"}, QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(Number(file, "SELECT count(*) FROM MeterData WHERE MeterNumber = 7 AND MeterID IS NULL"),
              20000);
    EXPECT_EQ(Text(file, "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(preferences::NativePreferenceKeys::QuitBackupDue.Get(preferences::NativeStore()));
    EXPECT_EQ(Number(file, "SELECT count(*) FROM MeterData WHERE MeterID = 999"), 20)
        << "the quit cleaned up";
    EXPECT_TRUE(preferences::NativePreferenceKeys::DatabaseCleanupDue.Get(preferences::NativeStore()));
}

// The database clean-up of the quit path runs beside its window: the window's thread turns while
// the clean-up's deletion is under way, and a termination signal then stops it. The readings
// without their meter are all still there, the clean-up owed to the next start, and the database
// is whole.
TEST(ProgramWiring, TheQuitCleanUpKeepsTheWindowTurningAndATerminationStopsIt)
{
    HeldQuitWork work;
    const QString file = preferences::AppFolders::DatabaseFile();
    test::StatementSteps steps(file, [&](const QByteArray& statement) {
        if (statement.startsWith("DELETE FROM MeterData WHERE MeterID NOT IN"))
            work.Hold();
    });
    program::ProgramWiring wiring(TestOptions());
    ASSERT_TRUE(StartUp(wiring));
    AddReadings(file, "999", 20000);
    auto* database = storage::LumoDatabase::GetInstance(false);
    ASSERT_NE(database, nullptr);
    database->SetHasCleanedOrphans(false);
    const char* flag = "SELECT value FROM variables WHERE name = 'hascleanedorphans'";
    const QString notCleaned = Text(file, flag);
    ASSERT_FALSE(notCleaned.isNull());
    bool windowShown = false;
    work.QuitAndTerminate(wiring, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            windowShown = windowShown || (widget->isVisible() && widget->windowTitle() == "Database Cleanup");
    });
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(Number(file, "SELECT count(*) FROM MeterData WHERE MeterID = 999"), 20000);
    EXPECT_EQ(Text(file, flag), notCleaned) << "the readings without their meter are taken for cleaned up";
    EXPECT_EQ(Text(file, "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(preferences::NativePreferenceKeys::DatabaseCleanupDue.Get(preferences::NativeStore()));
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible() && widget->windowTitle() == "Database Cleanup");
}
