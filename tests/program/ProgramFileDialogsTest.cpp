// The file dialogs of the running program, as a screen reader and the window manager meet them:
// each has a title that says what it is for, which is also its accessible name. Each command is
// taken as the user takes it, the request its window makes is shown by the widget dialogs, and
// the dialog on screen is read.
#include "program/ProgramWiring.h"

#include "app/shell/MenuDispatcher.h"
#include "events/HistoryAttachment.h"
#include "events/HistoryManager.h"
#include "meters/MeterManager.h"
#include "meters/RemoteMeter.h"
#include "platform/SecretStore.h"
#include "platform/gui/WidgetDialogService.h"
#include "support/QtPrinters.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/eventmanager/EventManagerHistoryContainer.h"
#include "ui/eventmanager/EventManagerReportsContainer.h"
#include "ui/eventmanager/EventManagerTriggersContainer.h"
#include "ui/eventmanager/WindowReportManager.h"
#include "ui/meterinfo/WindowMeterInfo.h"
#include "ui/tools/WindowDatabaseManager.h"
#include "ui/tools/export/WindowExport.h"
#include "ui/tools/hexinspector/WindowHexInspector.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace lumo;

namespace {

enum class Kind { Open, Save, Folder };

// What the widget dialogs show for `request`: the dialog's title and its accessible name.
std::pair<QString, QString> AsShown(const platform::FileRequest& request, Kind kind)
{
    platform::WidgetDialogService widgets;
    std::pair<QString, QString> shown;
    bool seen = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        shown.first = dialog->windowTitle();
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dialog))
            shown.second = accessible->text(QAccessible::Name);
        dialog->reject();
    });
    platform::FileRequest onScreen = request;
    onScreen.parent = nullptr; // the request's window may be gone; where it opens is not asked here
    if (kind == Kind::Open)
        widgets.ChooseOpenFile(onScreen);
    else if (kind == Kind::Save)
        widgets.ChooseSaveFile(onScreen);
    else
        widgets.ChooseFolder(onScreen);
    EXPECT_TRUE(seen) << "no file dialog came";
    return shown;
}

// A program's quit ends the application's event loops (QCoreApplication::exit), and a dialog's loop
// begun after it returns at once: a loop of the application's own, begun and ended, lets the next
// ones run.
void LetTheDialogLoopsRunAgain()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

// Every file dialog a user opens: its title and its accessible name are not empty, and they are
// the window's own words for what the dialog is for.
TEST(ProgramFileDialogs, EveryFileDialogHasATitleThatIsItsName)
{
    LetTheDialogLoopsRunAgain();
    program::ProgramWiring::Options options;
    options.dialogs = &test::Dialogs();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.meterStartDelayMs = 600'000'000;
    options.updateCheckDelayMs = 600'000'000;
    program::ProgramWiring wiring(options);
    ASSERT_TRUE(wiring.Shell().Open());
    ASSERT_TRUE(test::WaitUntil([&] { return wiring.Shell().StartupDone(); }));
    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Loft"), 400012397, 12,
                                               QStringLiteral("127.0.0.1"), 1, 60);
    ASSERT_TRUE(test::SaveMeterAndWait(*wiring.Meters(), meter));

    struct Dialog {
        const char* label;
        Kind kind;
        QString title;
        std::function<void()> open; // takes the user's way to the dialog; it is cancelled
    };
    std::unique_ptr<ui::tools::WindowDatabaseManager> manager;
    const auto databaseManager = [&manager]() -> ui::tools::WindowDatabaseManager& {
        manager = std::make_unique<ui::tools::WindowDatabaseManager>();
        manager->show();
        manager->List->SetListIndex(0);
        return *manager;
    };
    const Dialog dialogs[] = {
        {"the database manager's New…", Kind::Save, QStringLiteral("New Database"),
         [&] { databaseManager().NewButton->click(); }},
        {"the database manager's Import…", Kind::Open, QStringLiteral("Import Database"),
         [&] { databaseManager().RestoreButton->click(); }},
        {"the database manager's Export…", Kind::Save, QStringLiteral("Export Database"),
         [&] { databaseManager().ExportButton->click(); }},
        {"the database manager's backup folder", Kind::Folder, QStringLiteral("Backup Folder"),
         [&] { databaseManager().ChooseAutoBackupFolderBtn->click(); }},
        {"the Hex Inspector's Export", Kind::Save, QStringLiteral("Save Hex Log"),
         [&] {
             ASSERT_TRUE(app::MenuDispatcher::Instance().Choose(QStringLiteral("HelpHexViewer")));
             auto* inspector = ui::tools::WindowHexInspector::Existing();
             ASSERT_TRUE(inspector);
             inspector->ListboxMeters->SetListIndex(0);
             inspector->ButtonExport->click();
             inspector->close();
         }},
        {"the saving of a history attachment", Kind::Save, QStringLiteral("Save Attachment"),
         [&] {
             auto* events = ui::eventmanager::WindowReportManager::SharedInstance(
                 events::HistoryManager::SharedManager());
             auto attachment = std::make_shared<events::HistoryAttachment>();
             attachment->Filename = QStringLiteral("Daily.csv");
             attachment->SetContents(QByteArray("Meter,kWh\r\n"));
             events->HistoryContainer()->PromptSaveAttachment(attachment);
         }},
        {"File > Export...'s folder", Kind::Folder, QStringLiteral("Choose a folder for the export"),
         [&] {
             ui::tools::WindowExport window({});
             window.show();
             window.Export();
         }},
        {"the Events window's Import of a report", Kind::Open, QStringLiteral("Import Report"),
         [&] {
             auto* events = ui::eventmanager::WindowReportManager::SharedInstance(
                 events::HistoryManager::SharedManager());
             auto* reports =
                 qobject_cast<ui::eventmanager::EventManagerReportsContainer*>(events->ReportsContainer());
             ASSERT_TRUE(reports);
             reports->ImportButton->click();
         }},
        {"the Events window's Import of a trigger", Kind::Open, QStringLiteral("Import Trigger"),
         [&] {
             auto* events = ui::eventmanager::WindowReportManager::SharedInstance(
                 events::HistoryManager::SharedManager());
             auto* triggers =
                 qobject_cast<ui::eventmanager::EventManagerTriggersContainer*>(events->TriggersContainer());
             ASSERT_TRUE(triggers);
             triggers->ImportButton->click();
         }},
        {"the settings window's Import Settings...", Kind::Open, QStringLiteral("Import Meter Settings"),
         [&] {
             auto* window = ui::meterinfo::WindowMeterInfo::Present();
             ASSERT_TRUE(window);
             window->ImportBtn->click();
             window->Cancel();
         }},
    };
    for (const Dialog& dialog : dialogs) {
        SCOPED_TRACE(dialog.label);
        if (dialog.kind == Kind::Open)
            test::Dialogs().ExpectOpenFile(QString());
        else if (dialog.kind == Kind::Save)
            test::Dialogs().ExpectSaveFile(QString());
        else
            test::Dialogs().ExpectFolder(QString());
        dialog.open();
        test::Dialogs().VerifyAllUsed();
        const auto [title, name] = AsShown(test::Dialogs().LastFileRequest(), dialog.kind);
        EXPECT_EQ(title, dialog.title);
        EXPECT_EQ(name, dialog.title);
        manager.reset();
    }
    platform::EndKeptFileDialog();
    wiring.Shell().QuitTheApp();
    EXPECT_TRUE(test::WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }));
}
