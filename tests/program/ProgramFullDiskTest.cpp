// The running program on a disk that fills up: its data folder on a small file system of the
// test's own, a meter read over TCP from the simulator.
#include "../events/email/EmailTestSupport.h"
#include "program/ProgramWiring.h"

#include "app/shell/App.h"
#include "core/notify/NotificationNames.h"
#include "core/trace/LogMessageItem.h"
#include "maintenance/DatabaseBackup.h"
#include "meters/MeterManager.h"
#include "meters/MeterModule.h"
#include "meters/RemoteMeter.h"
#include "platform/SecretStore.h"
#include "preferences/AppFolders.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/NativePreferences.h"
#include "simulator/MeterSimulator.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "ui/controls/ActivityListbox.h"
#include "ui/main/WindowMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace lumo;

namespace {

constexpr qint64 kNumber = 400000000004;
constexpr qint64 kPassword = 87654321;

qint64 StoredReadings()
{
    const auto count =
        storage::LumoDatabase::GetInstance(true)->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM MeterData"));
    return count && count->RecordCount() > 0 ? count->FieldAt(1).toLongLong() : -1;
}

// The program's options for these tests: the scripted dialogs, a keychain in memory, and meters
// read by hand only.
program::ProgramWiring::Options Options()
{
    program::ProgramWiring::Options options;
    options.dialogs = &test::Dialogs();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.meterStartDelayMs = 600'000;
    return options;
}

// Runs the program from its start to the end of its start-up, then `meanwhile`, then its quit, to
// its end.
void RunProgram(const program::ProgramWiring::Options& options,
                const std::function<void(program::ProgramWiring&)>& meanwhile = {})
{
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(wiring.Shell().Open());
    ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }));
    if (meanwhile)
        meanwhile(wiring);
    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

} // namespace

// A reading saved to a full disk: "Disk is full" is told once, and the program then ends as its
// Quit ends it, with a failure code: the whole quit path runs although the history cannot write
// its "Lumo Ended" either, and the instance lock is released.
TEST(ProgramFullDisk, AReadingSavedToAFullDiskIsToldOnceAndEndsTheProgram)
{
    test::SmallDisk disk(qEnvironmentVariable("XDG_DATA_HOME"), 32);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    simulator::MeterSimulator simulator;
    simulator.AddMeter({4, 1, kNumber, kPassword});
    const quint16 port = simulator.StartTcp();
    ASSERT_NE(port, 0);
    {
        test::NotificationRecorder recorder{{core::NotificationNames::Notification_Readings_SavingWaits}};
        program::ProgramWiring::Options options;
        options.dialogs = &test::Dialogs();
        options.secrets = std::make_shared<platform::MemorySecretStore>();
        options.meterStartDelayMs = 600'000; // read by hand below
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(wiring.Shell().Open());
        ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }));
        auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Pump"), kNumber, 12,
                                                   QStringLiteral("127.0.0.1"), port, 60);
        meter->SetPassword(kPassword);
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
        const auto readWhenIdle = [&] {
            // A read is refused while the meter still ends the one before.
            if (!test::WaitUntil([&] { return meter->Status() == meters::MeterModule::StatusIdle; }))
                return false;
            meter->ReadMeter();
            return true;
        };
        ASSERT_TRUE(readWhenIdle());
        ASSERT_TRUE(test::WaitUntil([] { return StoredReadings() == 1; }));

        ASSERT_GT(disk.Fill(), 0);
        test::Dialogs().ExpectMessage(
            QStringLiteral("Disk is full\nThere is no space left on the disk. Vantrel Lumo "
                           "must shut down."));
        const auto told = [] {
            return test::Dialogs().Shown().filter(QStringLiteral("Disk is full")).size();
        };
        // The log of the database reuses the room it had before: the readings fill it first.
        for (qint64 stored = 1; stored < 1000 && told() == 0 && !wiring.Shell().ShutdownStarted(); ++stored) {
            ASSERT_TRUE(readWhenIdle());
            ASSERT_TRUE(test::WaitUntil(
                [&] { return told() > 0 || wiring.Shell().ShutdownStarted() || StoredReadings() > stored; }));
        }
        ASSERT_EQ(told(), 1);
        EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }))
            << "the program runs on after it said it must shut down";
        EXPECT_TRUE(wiring.Shell().ShutdownStarted());
        EXPECT_EQ(wiring.Shell().ExitCode(), 1);
        EXPECT_EQ(told(), 1) << test::Dialogs().Shown().join('\n').toStdString();
        // A full disk is no lock held by another program: nothing was said to wait.
        EXPECT_EQ(recorder.Count(core::NotificationNames::Notification_Readings_SavingWaits), 0);
    }
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// A lock that a process which has ended left in a data folder on a full disk (a crash, then the
// disk filled): the start tells that the data folder cannot be written, with the system's reason,
// and ends with a failure code, not that another instance runs, for none does. With room again the
// next start takes the lock over and runs.
TEST(ProgramFullDisk, AStaleLockOnAFullDiskIsToldAsTheDataFolderThatCannotBeWritten)
{
    test::SmallDisk disk(qEnvironmentVariable("XDG_DATA_HOME"), 4);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    // A process id that no process has: the highest the system gives is below its bound.
    QFile bound(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(bound.open(QIODevice::ReadOnly));
    const QByteArray pid = bound.readAll().trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // As the lock file holds it: the process, its program, and this computer.
    const QString lockFile =
        preferences::AppFolders::ApplicationSupport() + QStringLiteral("/Vantrel Lumo.lock");
    {
        QFile lock(lockFile);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(pid + "\nvantrel-lumo\n" + QSysInfo::machineHostName().toUtf8() + "\n" +
                   QSysInfo::machineUniqueId() + "\n" + QSysInfo::bootUniqueId() + "\n");
    }
    ASSERT_GT(disk.Fill(), 0);
    const program::ProgramWiring::Options options = Options();
    test::Dialogs().ExpectMessage(QStringLiteral("Vantrel Lumo cannot write to its data folder"));
    {
        program::ProgramWiring wiring(options);
        EXPECT_FALSE(wiring.Shell().Open());
        EXPECT_FALSE(wiring.Shell().OwnsInstanceLock());
        EXPECT_EQ(wiring.Shell().ExitCode(), 1);
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    ASSERT_EQ(test::Dialogs().Shown().size(), 1) << test::Dialogs().Shown().join('\n').toStdString();
    EXPECT_TRUE(test::Dialogs().Shown().first().contains(QStringLiteral("No space left on device")))
        << test::Dialogs().Shown().first().toStdString();
    EXPECT_TRUE(test::Dialogs().Shown().first().contains(
        QDir::toNativeSeparators(preferences::AppFolders::ApplicationSupport())));

    QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/filler"));
    RunProgram(options,
               [](program::ProgramWiring& wiring) { EXPECT_TRUE(wiring.Shell().OwnsInstanceLock()); });
}

// The start-up backup into a full backup folder is told as a failed scheduled backup is: in a
// box with the system's reason, and in the activity list, which the main window shows only after
// the start-up backup has run.
TEST(ProgramFullDisk, AStartupBackupIntoAFullFolderIsToldInABoxAndInTheActivityList)
{
    const QString folder = QDir::homePath() + QStringLiteral("/Full Backups");
    test::SmallDisk disk(folder, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    ASSERT_GT(disk.Fill(), 0);
    const program::ProgramWiring::Options options = Options();
    program::ProgramWiring wiring(options);
    auto& backup = maintenance::DatabaseBackup::Instance();
    backup.AutoBackupSchedule = maintenance::DatabaseBackup::AtStartup;
    backup.AutoBackupFolder = folder;
    const auto boxes = [] {
        return test::Dialogs().Shown().filter(QStringLiteral("Database backup failed"));
    };
    test::Dialogs().ExpectMessage(QStringLiteral("Database backup failed"));
    ASSERT_TRUE(wiring.Shell().Open());
    ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }));
    ASSERT_TRUE(test::WaitUntil([&] { return !boxes().isEmpty(); }));
    EXPECT_TRUE(boxes().first().contains(QStringLiteral("No space left on device")))
        << boxes().first().toStdString();
    ui::main::WindowMain* main = wiring.MainWindow();
    ASSERT_TRUE(main);
    const auto listed = [main] {
        for (int row = 0; row < main->ListboxActivity->RowCount(); ++row)
            if (main->ListboxActivity->Cell(row, 1) == QLatin1String("Database Backup Failed"))
                return true;
        return false;
    };
    EXPECT_TRUE(test::WaitUntil(listed)) << "the activity list tells it";
    EXPECT_EQ(boxes().size(), 1) << "told once";
    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// The settings folder full at the quit: the settings saved then fail, and as nothing can be shown
// any more, each failure is told at the next start, with the system's reason, once.
TEST(ProgramFullDisk, ASettingsSaveThatFailedAtTheQuitIsToldAtTheNextStart)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    test::SmallDisk disk(config, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    const program::ProgramWiring::Options options = Options();
    const auto told = [] { return test::Dialogs().Shown().filter(QStringLiteral("At the last quit")); };
    // A run whose settings change (the main window's place), the disk full before the quit.
    RunProgram(options, [&](program::ProgramWiring& wiring) {
        ASSERT_TRUE(wiring.MainWindow());
        wiring.MainWindow()->move(wiring.MainWindow()->pos() + QPoint(7, 5));
        preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(),
                                                            QStringLiteral("Asia/Tokyo"));
        ASSERT_GT(disk.Fill(), 0);
    });
    EXPECT_TRUE(told().isEmpty()) << "nothing shown at the quit";

    // Room again: the next start tells what the quit could not save.
    disk.Empty();
    QFile record(QDir(preferences::AppFolders::ApplicationSupport())
                     .filePath(QStringLiteral("Settings Problems.txt")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << "the failure is kept for the next start";
    const qsizetype failures = QString::fromUtf8(record.readAll()).count(QLatin1Char('\n'));
    record.close();
    ASSERT_GE(failures, 1);
    test::Dialogs().ExpectMessage(QStringLiteral("At the last quit"));
    RunProgram(options, [&](program::ProgramWiring&) {
        ASSERT_TRUE(test::WaitUntil([&] { return !told().isEmpty(); }));
    });
    ASSERT_EQ(told().size(), 1) << "one box";
    const QString box = told().first();
    EXPECT_TRUE(box.startsWith(
        failures == 1 ? QStringLiteral("There is a problem with a settings file of Vantrel Lumo\n")
                      : QStringLiteral("There are problems with settings files of Vantrel Lumo\n")))
        << box.toStdString();
    EXPECT_EQ(box.count(QStringLiteral("No space left on device")), failures) << box.toStdString();
    const qsizetype shown = test::Dialogs().Shown().size();
    // Told once: the start after it tells nothing.
    RunProgram(options);
    EXPECT_EQ(test::Dialogs().Shown().size(), shown) << test::Dialogs().Shown().join('\n').toStdString();
    test::Dialogs().VerifyAllUsed();
}

// A settings save beside the window that fails while the program runs, whose box the quit
// overtakes before the window's thread could show it, is told at the next start as the quit's own
// failures are, not lost and not shown once more as a box of a later run.
TEST(ProgramFullDisk, ASettingsProblemWhoseBoxTheQuitOvertookIsToldAtTheNextStart)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    test::SmallDisk disk(config, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    const program::ProgramWiring::Options options = Options();
    RunProgram(options, [&](program::ProgramWiring& wiring) {
        ASSERT_TRUE(test::SettingsSaved());
        ASSERT_GT(disk.Fill(), 0);
        // Off the window's thread a save waits for the disk, and its failure for its box.
        std::thread saving([] {
            preferences::NativePreferenceKeys::LastTimezone.Set(preferences::NativeStore(),
                                                                QStringLiteral("Asia/Tokyo"));
        });
        // The window's thread does not turn meanwhile: the box waits in the queue.
        while (core::LogMessageItem::QueueSize() == 0)
            QThread::msleep(5);
        // Room again: the quit's own saves succeed, and tell nothing.
        disk.Empty();
        wiring.Shell().QuitTheApp();
        saving.join();
    });
    EXPECT_EQ(core::LogMessageItem::QueueSize(), 0) << "a box left for a later run";
    test::Dialogs().ExpectMessage(QStringLiteral("At the last quit"));
    RunProgram(options, [](program::ProgramWiring&) {
        EXPECT_TRUE(test::WaitUntil([] { return !test::Dialogs().Shown().isEmpty(); }));
    });
    ASSERT_EQ(test::Dialogs().Shown().size(), 1) << test::Dialogs().Shown().join('\n').toStdString();
    const QString box = test::Dialogs().Shown().first();
    EXPECT_TRUE(box.contains(QStringLiteral("No space left on device"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QDir::toNativeSeparators(config))) << box.toStdString();
}

// A meter's removal that goes on at the start on a full disk: its failure is told once, in the
// removal's own box with the system's reason; no box says more than is true ("Disk is full ...
// must shut down" while the program runs on).
TEST(ProgramFullDisk, ARemovalThatGoesOnAtTheStartOnAFullDiskIsToldInItsOwnBoxOnly)
{
    test::SmallDisk disk(qEnvironmentVariable("XDG_DATA_HOME"), 96);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    const program::ProgramWiring::Options options = Options();
    qint64 id = 0;
    {
        program::ProgramWiring wiring(options);
        ASSERT_TRUE(wiring.Shell().Open());
        ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }));
        auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Barn"), kNumber, 12,
                                                   QStringLiteral("127.0.0.1"), 1, 60);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), meter));
        id = meter->PersistentObjectInterface_Id();
        auto other = meters::RemoteMeterV3::Create(QStringLiteral("Shed"), kNumber + 1, 12,
                                                   QStringLiteral("127.0.0.1"), 1, 60);
        ASSERT_TRUE(lumo::test::SaveMeterAndWait(*wiring.Meters(), other));
        auto* database = storage::LumoDatabase::GetInstance(true);
        // Its readings each in a page with another meter's (whose differences are computed, as a
        // user's at rest): each step of the removal writes a page for every reading it takes,
        // more than the room the disk keeps below, whatever the engine gives back between steps.
        database->SQLExecute(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO MeterData (MeterId, MeterNumber, Date, KilowattHour, Firmware, "
                "DiffsCalculated, PulseDiffsCalculated) SELECT CASE i % 2 WHEN 0 THEN ?1 ELSE ?3 END, "
                "CASE i % 2 WHEN 0 THEN ?2 ELSE ?4 END, '2024-01-01 00:00:00 +00:00', i, "
                "printf('%.1200c', 'v'), i % 2, i % 2 FROM n"),
            {id, kNumber, other->PersistentObjectInterface_Id(), kNumber + 1});
        ASSERT_FALSE(database->Error()) << database->ErrorMessage().toStdString();
        // The start's pass over the differences still to compute runs at the next start too.
        database->SetNeedsDiffCalculation(true);
        // Marked for removal, as a removal cut short leaves it.
        database->SQLExecute(QStringLiteral("UPDATE Meter SET Number = -Id WHERE Id = ?"), {id});
        ASSERT_FALSE(database->Error()) << database->ErrorMessage().toStdString();
        wiring.Shell().QuitTheApp();
        ASSERT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    ASSERT_GT(disk.Fill(), 0);
    {
        // A little room stays, as on a disk nearly full: the program starts.
        QFile filler(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - 512 * 1024)));
    }
    const qsizetype before = test::Dialogs().Shown().size();
    test::Dialogs().ExpectMessage(
        QStringLiteral("The removal of the meter \"Barn\" could not go on.\nNo space left on device."));
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(wiring.Shell().Open());
    ASSERT_TRUE(
        test::WaitUntil([&] { return wiring.Shell().StartupDone() || !wiring.Shell().OwnsInstanceLock(); }));
    ASSERT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() > before; }));
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    const QStringList shown = test::Dialogs().Shown().mid(before);
    EXPECT_EQ(shown.size(), 1) << shown.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(wiring.Shell().OwnsInstanceLock()) << "the program runs on";
    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}
