// The update dialog, its download progress window and the driver prompt, offscreen, with the
// updater talking to a local HTTPS update server.
#include "ui/tools/updater/WindowUpdate.h"
#include "ui/tools/updater/WindowUpdateProgress.h"
#include "ui/tools/updater/winInstallFTDIDriver.h"

#include "LinkCatcher.h"
#include "app/help/InfoButton.h"
#include "app/updater/AutoUpdateJVQSocket.h"
#include "app/updater/Logger.h"
#include "core/http/CURLConnection.h"
#include "core/util/FolderHelpers.h"
#include "preferences/AppPreferences.h"
#include "preferences/Preferences.h"
#include "preferences/Settings.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/OKCancelControl.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace lumo::ui::tools {
namespace {

const QString kPlatform = "You are currently running the 64-bit version of the application.";
const QString kNo32 = "The 32-bit version is not currently available for this OS.";

TEST(WindowUpdate, NoticesAndButtonsFollowTheAddress)
{
    test::TestApplication application;
    struct Case {
        const char* address;
        bool enabled;
        QString notices;
    } cases[] = {
        {"", false, "The 64-bit version is not currently available for this OS. " + kNo32},
        {"ftp://x/mac.zip", false, "The 64-bit version is not currently available for this OS. " + kNo32},
        {"\t https://x/mac.zip \r", true, kNo32},
        {"https://x/mac.zip", true, kNo32},
        {"http://x/mac.zip", true, kNo32},
    };
    auto* window = WindowUpdate::ShowModal(app::UpdateInformation("9.1\nOne/nTwo/n/nThree\nhttps://x\n"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->info_sw_update->ID(), "info_sw_update");
    EXPECT_EQ(window->info_sw_update->geometry(), QRect(610, 20, 20, 20));
    const QString name = QCoreApplication::applicationName();
    EXPECT_EQ(window->windowTitle(), name + " Software Update");
    EXPECT_EQ(window->lblTitle->text(), "A new version of " + name + " is available!");
    EXPECT_EQ(window->lblVersion->text(), name + " version 9.1 is now available - you have version " +
                                              core::AppHelper::DisplayVersion() + ".  Would you like to download it now?");
    EXPECT_EQ(window->txtDescription->Text(), "One\nTwo\n\nThree");
    // The menu bar takes nothing from the window's content: its row of buttons shows whole.
    const QRect install(window->ButtonInstall64bitUpdate->mapTo(window, QPoint()),
                        window->ButtonInstall64bitUpdate->size());
    EXPECT_TRUE(window->rect().contains(install)) << window->height();
    EXPECT_GT(install.top(), window->menuBar()->geometry().bottom());
    EXPECT_EQ(window->centralWidget()->size(), QSize(650, 356));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address);
        window->Prepare(app::UpdateInformation(QString("9.1\nNotes\n") + test.address + "\n"));
        EXPECT_EQ(window->ButtonInstall64bitUpdate->isEnabled(), test.enabled);
        EXPECT_FALSE(window->ButtonInstall32bitUpdate->isEnabled());
        EXPECT_EQ(window->lblPlatform->text(), kPlatform + " " + test.notices);
    }
    // Remind Me Later: closed, no message, no browser.
    test::LinkCatcher links;
    QDesktopServices::setUrlHandler("https", &links, "Open");
    window->ButtonRemindMeLater->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(WindowUpdate::Existing());
    EXPECT_TRUE(links.opened.isEmpty());
    QDesktopServices::unsetUrlHandler("https");
}

TEST(WindowUpdate, WithTheSwitchOffBothButtonsOpenTheDownloadPage)
{
    test::TestApplication application;
    ASSERT_FALSE(WindowUpdate::AutomaticInstallation());
    preferences::NativeStore().SetValue("ServiceHost", QString("updates.example.test"));
    test::LinkCatcher links;
    QDesktopServices::setUrlHandler("https", &links, "Open");
    for (bool is64 : {true, false}) {
        auto* window = WindowUpdate::ShowModal(app::UpdateInformation("9.1\nNotes\nhttps://x/mac.zip\n"));
        test::Dialogs().ExpectMessage("The auto-updater is disabled for this version. You will be redirected");
        window->startUpdate(is64);
        QCoreApplication::processEvents();
        EXPECT_FALSE(WindowUpdate::Existing());
        EXPECT_FALSE(WindowUpdateProgress::Existing());
    }
    EXPECT_EQ(links.opened, QStringList(2, "https://updates.example.test/updates/index.html"));
    QDesktopServices::unsetUrlHandler("https");
}

// The update server: update.txt, the archive (optionally slow) and its checksum.
class UpdateServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QTemporaryDir dir;
        const QString bundle = core::AppHelper::NameWithExtension();
        QDir(dir.path()).mkpath(bundle + "/Contents");
        // Enough bytes, stored unpacked, for the bar to have steps.
        QFile payload(dir.filePath(bundle + "/Contents/payload.bin"));
        payload.open(QIODevice::WriteOnly);
        QByteArray noise(96 * 1024, 0);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        payload.write(noise);
        payload.close();
        QProcess zip;
        zip.setWorkingDirectory(dir.path());
        zip.start("zip", {"-q", "-0", "-r", "u.zip", bundle});
        zip.waitForFinished(lumo::test::kHangGuardMs);
        QFile archive(dir.filePath("u.zip"));
        archive.open(QIODevice::ReadOnly);
        Archive = archive.readAll().toStdString();
        ASSERT_FALSE(Archive.empty());
        Checksum = QCryptographicHash::hash(QByteArray::fromStdString(Archive), QCryptographicHash::Sha256)
                       .toHex()
                       .toStdString();
        Server.Server().Get("/updates/v3/update.txt", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content("9.9.9\nSpeed/nFixes\n" + Server.BaseUrl().toStdString() + "/lumo.zip\n",
                                 "text/plain");
        });
        Server.Server().Get("/lumo.zip.sha256", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(Checksum + "  lumo.zip\n", "text/plain");
        });
        Server.Server().Get("/lumo.zip", [this](const httplib::Request&, httplib::Response& response) {
            // Announced in full, sent a slice at a time so the bar can be seen moving.
            response.set_content_provider(Archive.size(), "application/zip",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (Stop)
                                                  return false;
                                              std::this_thread::sleep_for(std::chrono::milliseconds(Pause));
                                              const size_t slice = std::min<size_t>(4096, Archive.size() - offset);
                                              sink.write(Archive.data() + offset, slice);
                                              return true;
                                          });
        });
        Server.Start();
        core::CURLConnection::SetCertificateAuthorityFile(Server.CaFile());
        app::Logger::Reset();
        app::Logger::TurnOn();
        ASSERT_TRUE(app::Logger::SetLogFile(LogDir.filePath("log.txt")));
        WindowUpdate::SetAutomaticInstallation(true);
    }
    void TearDown() override
    {
        Stop = true;
        WindowUpdate::SetAutomaticInstallation(false);
        if (auto* progress = WindowUpdateProgress::Existing())
            progress->close();
        if (auto* window = WindowUpdate::Existing())
            window->close();
        QCoreApplication::processEvents();
        app::Logger::Reset();
        core::CURLConnection::SetCertificateAuthorityFile({});
    }
    // The check against the server, as the main window's timer runs it.
    std::optional<app::UpdateInformation> Check()
    {
        std::optional<app::UpdateInformation> answer;
        bool answered = false;
        QObject context;
        app::AutoUpdateJVQSocket::GetInstance().IsUpdateAvailable(
            Server.BaseUrl() + "/updates/v3/update.txt", "3.1.0", &context,
            [&](const std::optional<app::UpdateInformation>& information) {
                answered = true;
                answer = information;
            });
        test::WaitUntil([&] { return answered; });
        return answer;
    }
    QString Log() const
    {
        QFile in(LogDir.filePath("log.txt"));
        in.open(QIODevice::ReadOnly);
        return QString::fromUtf8(in.readAll());
    }

    test::TestApplication App;
    QTemporaryDir LogDir;
    std::string Archive;
    std::string Checksum;
    std::atomic<int> Pause{20};
    std::atomic<bool> Stop{false};
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    test::LocalHttpServer Server{true};
};

TEST_F(UpdateServer, CheckThenDialogThenDownloadWithProgress)
{
    const auto information = Check();
    ASSERT_TRUE(information);
    auto* window = WindowUpdate::ShowModal(*information);
    EXPECT_EQ(window->txtDescription->Text(), "Speed\nFixes");
    ASSERT_TRUE(window->ButtonInstall64bitUpdate->isEnabled());
    // LUMO_SEE_DIR=<folder> keeps a picture of the dialog as the server's answer fills it.
    if (const QString see = qEnvironmentVariable("LUMO_SEE_DIR"); !see.isEmpty())
        window->grab().save(see + "/update-dialog.png");
    window->ButtonInstall64bitUpdate->click();
    QPointer<WindowUpdateProgress> progress = WindowUpdateProgress::Existing();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->windowTitle(), "Update Progress...");
    // The bar follows the download between its ends.
    EXPECT_TRUE(test::WaitUntil([&] { return progress->ProgressBar1->value() > 0 && progress->ProgressBar1->value() < 100; }));
    // The dialog stays underneath.
    EXPECT_TRUE(WindowUpdate::Existing());
    // No launcher on this platform: the window says what happened and stays until closed.
    ASSERT_TRUE(test::WaitUntil([&] { return !progress->Downloading(); }));
    EXPECT_TRUE(progress->Label1->text().contains("cannot be installed automatically")) << progress->Label1->text().toStdString();
    EXPECT_TRUE(Log().contains("Checksum verified: " + QString::fromStdString(Checksum))) << Log().toStdString();
    EXPECT_TRUE(QFile::exists(app::AutoUpdateJVQSocket::NewApplication()));
    EXPECT_EQ(App.QuitCount(), 0);
    progress->btnCancel->click();
    EXPECT_FALSE(WindowUpdateProgress::Existing());
    EXPECT_TRUE(WindowUpdate::Existing());
}

TEST_F(UpdateServer, ABadChecksumIsShownAndClosingTheWindowCancels)
{
    Checksum = std::string(64, '0');
    const auto information = Check();
    ASSERT_TRUE(information);
    auto* progress = WindowUpdateProgress::ShowModal(*information, true);
    ASSERT_TRUE(test::WaitUntil([&] { return !progress->Downloading(); }));
    EXPECT_TRUE(progress->Label1->text().contains("damaged")) << progress->Label1->text().toStdString();
    EXPECT_EQ(progress->ProgressBar1->value(), 0);
    EXPECT_TRUE(Log().contains("AutoUpdateJVQ checksum mismatch"));
    EXPECT_FALSE(QFile::exists(app::AutoUpdateJVQSocket::DownloadedFile()));
    progress->close();

    // A slow download: the close button stops the transfer.
    Checksum = QCryptographicHash::hash(QByteArray::fromStdString(Archive), QCryptographicHash::Sha256).toHex().toStdString();
    Pause = 200;
    // The close button, and Return on the focused Cancel, stop the transfer.
    for (const bool returnOnCancel : {false, true}) {
        SCOPED_TRACE(returnOnCancel ? "Return on the focused Cancel" : "the close button");
        QPointer<WindowUpdateProgress> slow = WindowUpdateProgress::ShowModal(*information, true);
        ASSERT_TRUE(test::WaitUntil([] { return app::AutoUpdateJVQSocket::GetInstance().PercentComplete() > 0; }))
            << Log().toStdString();
        if (returnOnCancel) {
            slow->btnCancel->setFocus(Qt::TabFocusReason);
            if (const QString see = qEnvironmentVariable("LUMO_SEE_DIR"); !see.isEmpty())
                slow->grab().save(see + "/update-progress.png");
            QTest::keyClick(slow->btnCancel, Qt::Key_Return);
        } else {
            slow->close();
        }
        EXPECT_TRUE(test::WaitUntil([] { return !WindowUpdateProgress::Existing(); }));
        EXPECT_FALSE(app::AutoUpdateJVQSocket::GetInstance().IsRunning());
        EXPECT_FALSE(app::AutoUpdateJVQSocket::GetInstance().IsError());
        EXPECT_DOUBLE_EQ(app::AutoUpdateJVQSocket::GetInstance().PercentComplete(), 0.0);
    }
}

TEST_F(UpdateServer, ADownloadStartedAsTheOneBeforeStopsHasTheFilesToItself)
{
    const auto information = Check();
    ASSERT_TRUE(information);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Pause = 200;
        WindowUpdateProgress::ShowModal(*information, true)->Label1->setText("first");
        ASSERT_TRUE(test::WaitUntil([] { return app::AutoUpdateJVQSocket::GetInstance().PercentComplete() > 0; }));
        // The first removes its archive as it stops, while the second is already under way.
        WindowUpdateProgress::Existing()->close();
        Pause = 0;
        QPointer<WindowUpdateProgress> second = WindowUpdateProgress::ShowModal(*information, true);
        ASSERT_TRUE(test::WaitUntil([&] { return !second->Downloading(); })) << Log().toStdString();
        EXPECT_TRUE(second->Label1->text().contains("cannot be installed automatically"))
            << second->Label1->text().toStdString() << "\n" << Log().toStdString();
        EXPECT_TRUE(QFile::exists(app::AutoUpdateJVQSocket::NewApplication()));
        second->close();
    }
}

TEST(DriverPrompt, TheCheckBoxTurnsTheQuestionOffAndTheCloseButtonStoresNothing)
{
    test::TestApplication application;
    preferences::Settings settings(preferences::NativeStore());
    struct Case {
        bool ok, ticked, stillAsks;
    } cases[] = {{true, false, true}, {false, false, true}, {false, true, false}, {true, true, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.ok << test.ticked);
        settings.SetShowDriversPrompt(true);
        auto* prompt = winInstallFTDIDriver::Reveal();
        EXPECT_EQ(winInstallFTDIDriver::Reveal(), prompt);
        EXPECT_FALSE(prompt->DoNotPromptCheckbox->Value());
        // The menu bar takes nothing from the window's content: OK and Cancel show whole.
        const QWidget* buttons = prompt->OKCancelControl1;
        EXPECT_TRUE(prompt->rect().contains(QRect(buttons->mapTo(prompt, QPoint()), buttons->size())))
            << prompt->height();
        EXPECT_EQ(prompt->centralWidget()->size(), QSize(600, 144));
        EXPECT_EQ(prompt->info_driver_install->ID(), "info_driver_install");
        EXPECT_EQ(prompt->Label3->text(), "To use Vantrel Lumo with USB meters, you need to install a USB driver.  "
                                          "Would you like to install the USB driver now?");
        prompt->DoNotPromptCheckbox->setChecked(test.ticked);
        (test.ok ? prompt->OKCancelControl1->ActionButton : prompt->OKCancelControl1->CancelButton)->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(winInstallFTDIDriver::Existing());
        EXPECT_EQ(settings.ShowDriversPrompt(), test.stillAsks);
    }
    settings.SetShowDriversPrompt(true);
    auto* prompt = winInstallFTDIDriver::Reveal();
    prompt->DoNotPromptCheckbox->setChecked(true);
    prompt->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(settings.ShowDriversPrompt());
}

}  // namespace
}  // namespace lumo::ui::tools
