// A window that other code closes while a dialog of its own is open goes once that dialog has
// returned, and with it what the user typed, as its Cancel has it: a meter settings window held in
// each of its file dialogs and message boxes, closed by each code of the running program that
// closes windows it did not open. The widget dialogs run here, each with an event loop of its own,
// as the program runs them.
#include "program/ProgramWiring.h"

#include "app/shell/App.h"
#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "maintenance/DatabaseBackup.h"
#include "maintenance/MeterExportFile.h"
#include "meters/MeterManager.h"
#include "meters/RemoteMeter.h"
#include "platform/SecretStore.h"
#include "platform/gui/WidgetDialogService.h"
#include "preferences/AppFolders.h"
#include "readings/MeterData.h"
#include "simulator/MeterSimulator.h"
#include "storage/LumoDatabase.h"
#include "support/HeldFlushes.h"
#include "support/ProgramFiles.h"
#include "support/SavedMeters.h"
#include "support/TestEnvironment.h"
#include "ui/controls/MeterListbox.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/ProgressSheet.h"
#include "ui/main/WindowMain.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/MeterExportDialog.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace lumo;
using ui::meterinfo::WindowMeterInfo;

namespace {

constexpr qint64 kEdited = 400012397; // the meter the edit window edits
constexpr qint64 kOther = 400012398;  // another meter, whose readings make the meter file
constexpr qint64 kImported = 400012399;
constexpr int kGuardMs = 60'000; // a bound against a hang only

// Acts on the dialogs the program shows, from within their own loops: the first rule that matches
// the dialog now in front acts on it, those made by Once (which act one time) before those made by
// Always. A dialog no rule matches fails the test and is answered as Escape answers it.
class DialogHand final : public QObject {
public:
    using Match = std::function<bool(QWidget&)>;
    using Act = std::function<void(QWidget&)>;

    DialogHand() { Look(); }
    void Once(Match match, Act act) { mRules.push_back({std::move(match), std::move(act), true, false}); }
    void Always(Match match, Act act) { mRules.push_back({std::move(match), std::move(act), false, false}); }

private:
    struct Rule {
        Match match;
        Act act;
        bool once;
        bool done;
    };
    void Look()
    {
        // The next look is asked for first, so that a dialog that opens while a rule acts on
        // another (a question its close asks) is looked at too; the one acted on is not.
        QTimer::singleShot(5, this, [this] { Look(); });
        QWidget* front = QApplication::activeModalWidget();
        if (!front || !front->isVisible() || mActingOn.contains(front))
            return;
        const auto matches = [front](bool once) {
            return [front, once](const Rule& each) {
                return each.once == once && !each.done && each.match(*front);
            };
        };
        auto rule = std::find_if(mRules.begin(), mRules.end(), matches(true));
        if (rule == mRules.end())
            rule = std::find_if(mRules.begin(), mRules.end(), matches(false));
        if (rule == mRules.end()) {
            auto* box = qobject_cast<QMessageBox*>(front);
            ADD_FAILURE() << "A dialog no step expects: " << front->windowTitle().toStdString() << " "
                          << (box ? box->text().toStdString() : std::string());
            if (auto* dialog = qobject_cast<QDialog*>(front))
                dialog->done(QDialog::Rejected);
            return;
        }
        rule->done = rule->once;
        const Act act = rule->act; // the rules may grow while it acts
        mActingOn.append(front);
        act(*front);
        mActingOn.removeAll(nullptr);
        mActingOn.removeAll(front);
    }
    std::vector<Rule> mRules;
    QList<QPointer<QWidget>> mActingOn;
};

DialogHand::Match FileDialog(const QString& title)
{
    return [title](QWidget& front) {
        return qobject_cast<QFileDialog*>(&front) && front.windowTitle() == title;
    };
}

DialogHand::Match Box(const QString& text)
{
    return [text](QWidget& front) {
        auto* box = qobject_cast<QMessageBox*>(&front);
        return box && box->text().startsWith(text);
    };
}

bool ExportChoice(QWidget& front)
{
    return qobject_cast<ui::meterinfo::MeterExportDialog*>(&front) != nullptr;
}

void Press(QWidget& front, const QString& button)
{
    for (QAbstractButton* each : front.findChildren<QAbstractButton*>())
        if (each->text() == button) {
            each->click();
            return;
        }
    ADD_FAILURE() << "No button " << button.toStdString() << " on " << front.windowTitle().toStdString();
}

QString TypedName()
{
    return QStringLiteral("Typed, not saved");
}

void TypeName(WindowMeterInfo& window)
{
    QLineEdit* name = window.ContainerControlMeterInfoSetup1->TextFieldMeterName;
    name->setFocus(Qt::TabFocusReason);
    name->selectAll();
    QTest::keyClicks(name, TypedName());
}

// What outlives each run of the program: the meters on their simulator, and the keychain.
struct Peers {
    Peers()
    {
        simulator.AddMeter({4, 0, kEdited, 11223});
        simulator.AddMeter({4, 0, kOther, 11223});
        port = simulator.StartTcp();
    }
    simulator::MeterSimulator simulator;
    quint16 port = 0;
    std::shared_ptr<platform::SecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
};

// The running program with its two meters, the widget dialogs, and the hand that answers them.
class RunningProgram {
public:
    explicit RunningProgram(Peers& peers) : mPort(peers.port)
    {
        // A sheet that follows a work closes by itself.
        Hand.Always(
            [](QWidget& front) { return qobject_cast<ui::controls::ProgressSheet*>(&front) != nullptr; },
            [](QWidget&) {});
        // The edit window's read of the meter, timed out on a loaded machine (see OpenWindow).
        Hand.Always(Box(QStringLiteral("Unable To Read Latest Meter Data")),
                    [](QWidget& box) { qobject_cast<QMessageBox*>(&box)->buttons().value(0)->click(); });
        program::ProgramWiring::Options options;
        options.dialogs = &mWidgets;
        options.secrets = peers.secrets;
        options.meterStartDelayMs = 600'000;
        mWiring = std::make_unique<program::ProgramWiring>(options);
    }
    ~RunningProgram()
    {
        mWiring.reset();
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    bool Start()
    {
        if (mPort == 0 || !mWiring->Shell().Open() ||
            !test::WaitUntil([this] { return mWiring->Shell().StartupDone(); }, kGuardMs))
            return false;
        // A later start in the same folders finds them stored.
        for (const qint64 number : {kEdited, kOther}) {
            if (Meter(number))
                continue;
            auto meter = meters::RemoteMeterV3::Create(number == kEdited ? QStringLiteral("Loft")
                                                                         : QStringLiteral("Barn"),
                                                       number, 12, QStringLiteral("127.0.0.1"), mPort, 60);
            meter->SetPassword(11223);
            EXPECT_TRUE(lumo::test::SaveMeterAndWait(Meters(), meter));
        }
        Main().ListboxMeter->UpdateFromData();
        return true;
    }
    program::ProgramWiring& Wiring() { return *mWiring; }
    ui::main::WindowMain& Main() { return *mWiring->MainWindow(); }
    meters::MeterManager& Meters() { return *mWiring->Meters(); }
    std::shared_ptr<meters::Meter> Meter(qint64 number) { return Meters().ReturnMeterByMeterNumber(number); }
    bool Ended()
    {
        return test::WaitUntil([this] { return !mWiring->Shell().OwnsInstanceLock(); }, kGuardMs);
    }

    // A meter file of the other meter with its readings, under a number this database does not hold.
    QString MeterFile()
    {
        const QString database = preferences::AppFolders::DatabaseFile();
        const auto other = Meter(kOther);
        for (int i = 0; i < 3; ++i) {
            readings::MeterData reading(other->PersistentObjectInterface_Id());
            reading.MeterNumber = kOther;
            reading.ComputerDate = QDateTime(QDate(2026, 3, 1), QTime(10, i), Qt::UTC);
            reading.MeterDate = reading.ComputerDate;
            reading.KilowattHour = 100.5 + i;
            storage::LumoDatabase::GetInstance(true)->SavePersistentObject(&reading);
        }
        const QString path = QDir::homePath() + QStringLiteral("/Meter %1.mtr").arg(kImported);
        QFile::remove(path);
        EXPECT_TRUE(maintenance::MeterExportFile::Write(database, other->PersistentObjectInterface_Id(), path,
                                                        1, 0, 3)
                        .isEmpty());
        EXPECT_TRUE(test::Execute(
            path, QStringLiteral("UPDATE Meter SET Number = %1; UPDATE MeterData SET MeterNumber = %1")
                      .arg(kImported)));
        return path;
    }

    DialogHand Hand;

private:
    quint16 mPort = 0;
    platform::WidgetDialogService mWidgets;
    std::unique_ptr<program::ProgramWiring> mWiring;
};

bool Idle(WindowMeterInfo& window)
{
    return test::WaitUntil(
        [&] { return !window.UserInterface_IsUIProcessing() && !window.PanelSwitchTimer->isActive(); },
        kGuardMs);
}

// A program's quit ends the application's event loops (QCoreApplication::exit), and a dialog's loop
// begun after it would return at once: a loop of the application's own, begun and ended, lets the
// next ones run.
void LetEventLoopsRunAgain()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A settings window open and idle, in front. The edit window first reads the meter's latest data
// when the meter holds none; a read that timed out (the machine is busy) leaves the window on its
// Advanced panel: it is closed and opened again until the meter has been read.
QPointer<WindowMeterInfo> OpenWindow(RunningProgram& program, bool edit)
{
    QPointer<WindowMeterInfo> window;
    for (int attempt = 1;; ++attempt) {
        window = edit ? WindowMeterInfo::Present(program.Meter(kEdited), WindowMeterInfo::Setup)
                      : WindowMeterInfo::Present();
        if (!window)
            return window;
        EXPECT_TRUE(Idle(*window));
        if (!edit || program.Meter(kEdited)->LatestMeterData || attempt == 20)
            break;
        window->close();
        EXPECT_TRUE(test::WaitUntil([&] { return window.isNull(); }, kGuardMs));
    }
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
}

// A dialog of the settings window, and the user's way to it with the typing before it. Each
// returns once the dialog has returned.
struct HeldDialog {
    const char* label;
    bool edit; // of the edit window (its export); else of the window that adds a meter
    std::function<void(RunningProgram&, WindowMeterInfo&)> open;
    DialogHand::Match dialog;
};

std::vector<HeldDialog> HeldDialogs()
{
    return {
        {"Import Settings' file dialog", false,
         [](RunningProgram&, WindowMeterInfo& window) {
             TypeName(window);
             window.ImportBtn->click();
         },
         FileDialog(QStringLiteral("Import Meter Settings"))},
        {"the box on a file that is no meter file", false,
         [](RunningProgram&, WindowMeterInfo& window) {
             TypeName(window);
             const QString path = QDir::homePath() + QStringLiteral("/notes.mtr");
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("not a meter file\n");
             file.close();
             window.ImportFile(path);
         },
         Box(QStringLiteral("Selected file is not of the correct type!"))},
        {"the question on the typing", false,
         [](RunningProgram&, WindowMeterInfo& window) {
             TypeName(window);
             QTest::keyClick(window.ContainerControlMeterInfoSetup1->TextFieldMeterName, Qt::Key_Escape);
         },
         Box(QStringLiteral("Close without saving your changes?"))},
        {"the question on an imported meter's readings", false,
         [](RunningProgram& program, WindowMeterInfo& window) {
             window.ImportFile(program.MeterFile());
             ASSERT_TRUE(window.IsImporting());
             ASSERT_TRUE(Idle(window)); // the imported meter's reading is tried
             TypeName(window);
             window.OKCancelControl1->ActionButton->click();
         },
         Box(QStringLiteral("Also import "))},
        {"Export Settings' sheet", true,
         [](RunningProgram&, WindowMeterInfo& window) {
             TypeName(window);
             window.ExportBtn->click();
         },
         ExportChoice},
        {"Export Settings' file dialog", true,
         [](RunningProgram& program, WindowMeterInfo& window) {
             TypeName(window);
             program.Hand.Once(ExportChoice,
                               [](QWidget& sheet) { Press(sheet, QStringLiteral("Export...")); });
             window.ExportBtn->click();
         },
         FileDialog(QStringLiteral("Export Meter Settings and Data"))},
    };
}

// Takes the user's way into the window's dialog and runs `close` from within it, once it is up.
// The window must not go under its own dialog: it is there until the dialog has returned, and the
// dialog is answered as Escape answers it. False when the dialog never came.
bool CloseFromWithin(RunningProgram& program, const HeldDialog& held, const QPointer<WindowMeterInfo>& window,
                     const std::function<void()>& close)
{
    bool reached = false;
    program.Hand.Once(held.dialog, [&](QWidget& dialog) {
        reached = true;
        close();
        EXPECT_TRUE(window && window->isVisible());
        EXPECT_FALSE(dialog.isVisible()) << "the dialog is answered as Escape answers it";
    });
    held.open(program, *window);
    return reached;
}

// Nothing of the typing is stored: the edited meter keeps its name, no meter is added.
void ExpectNothingStored(const QString& database)
{
    EXPECT_EQ(test::Count(database,
                          QStringLiteral("SELECT count(*) FROM Meter WHERE Name = '%1'").arg(TypedName())),
              0);
    EXPECT_EQ(
        test::Count(database, QStringLiteral("SELECT count(*) FROM Meter WHERE Number = %1").arg(kImported)),
        0);
    EXPECT_EQ(
        test::Count(
            database,
            QStringLiteral("SELECT count(*) FROM Meter WHERE Number = %1 AND Name = 'Loft'").arg(kEdited)),
        1);
}

} // namespace

// Another settings window opened (Meters > Add Meter…, Edit Meter… of another meter or of the
// same one, Fix Now of a clock warning) and the main window's cancel of every settings window:
// the window held in its dialog stays while the dialog runs, the dialog is answered as Escape
// answers it, and the window goes once it has returned, as its Cancel has it. The edited meter
// stays paused while a newer window edits it.
TEST(ProgramWindowClosing, ASettingsWindowInADialogGoesOnceTheDialogHasReturned)
{
    struct Closer {
        const char* label;
        std::function<void(RunningProgram&)> close;
        qint64 opens; // the meter of the window it opens; 0 a new meter's, -1 none
    } closers[] = {
        {"Add Meter…", [](RunningProgram& program) { program.Main().ShowNewMeterWindow(); }, 0},
        {"Edit Meter… of another meter",
         [](RunningProgram& program) {
             program.Main().ListboxMeter->SelectMeter(kOther);
             program.Main().ShowEditMeterWindow();
         },
         kOther},
        {"Edit Meter… of the same meter",
         [](RunningProgram& program) {
             program.Main().ListboxMeter->SelectMeter(kEdited);
             program.Main().ShowEditMeterWindow();
         },
         kEdited},
        {"the cancel of every settings window",
         [](RunningProgram& program) { program.Main().RemoveAllInfoWindows(); }, -1},
        {"Fix Now of another meter's clock warning",
         [](RunningProgram& program) {
             program.Hand.Once(Box(QStringLiteral("The clock for meter 'Barn'")),
                               [](QWidget& box) { Press(box, QStringLiteral("Fix Now")); });
             const QDateTime expected(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
             program.Meter(kOther)->NotifyUserIncorrectMeterClock(expected.addSecs(-3600), expected);
         },
         kOther},
    };
    LetEventLoopsRunAgain();
    Peers peers;
    RunningProgram program(peers);
    ASSERT_TRUE(program.Start());
    const QString database = preferences::AppFolders::DatabaseFile();
    for (const HeldDialog& held : HeldDialogs()) {
        for (const Closer& closer : closers) {
            SCOPED_TRACE(std::string(closer.label) + " in " + held.label);
            QPointer<WindowMeterInfo> window = OpenWindow(program, held.edit);
            ASSERT_TRUE(window);
            EXPECT_TRUE(CloseFromWithin(program, held, window, [&] { closer.close(program); }));
            EXPECT_TRUE(test::WaitUntil([&] { return window.isNull(); }, kGuardMs));
            const std::vector<WindowMeterInfo*> open = WindowMeterInfo::OpenWindows();
            if (closer.opens < 0) {
                EXPECT_TRUE(open.empty());
            } else {
                ASSERT_EQ(open.size(), 1u);
                EXPECT_EQ(open.front()->GetSelfMeter() ? open.front()->GetSelfMeter()->Number() : 0,
                          closer.opens);
            }
            EXPECT_EQ(program.Meters().IsMeterPaused(kEdited), closer.opens == kEdited);
            ExpectNothingStored(database);
            for (WindowMeterInfo* left : open)
                delete left;
            for (const qint64 number : {kEdited, kOther})
                program.Meters().UnPauseMeter(number);
        }
    }
    program.Wiring().Shell().QuitTheApp();
    EXPECT_TRUE(program.Ended());
}

// A quit while the settings window is held in its dialog: File > Quit (the window then asks about
// the typing as at every quit, and the answer "Discard Changes" lets it go), a quit the program
// asks for itself (an update's install, a failure it cannot go on from) with the database's
// clean-up due, and a termination. The dialog is answered as Escape answers it, the window closes
// once it has returned, nothing typed is stored, and the program ends.
TEST(ProgramWindowClosing, AQuitEndsTheSettingsWindowsDialogFirst)
{
    struct Quit {
        const char* label;
        std::function<void(RunningProgram&)> quit;
    } quits[] = {
        {"File > Quit",
         [](RunningProgram&) { EXPECT_TRUE(app::MenuDispatcher::Instance().Choose("FileQuit")); }},
        {"the program's own quit with the clean-up due",
         [](RunningProgram& program) {
             storage::LumoDatabase::GetInstance(false)->SetHasCleanedOrphans(false);
             program.Wiring().Shell().QuitTheApp();
         }},
        {"a termination", [](RunningProgram& program) { program.Wiring().Shell().Terminate(); }},
    };
    Peers peers;
    for (const Quit& quit : quits) {
        for (const HeldDialog& held : HeldDialogs()) {
            SCOPED_TRACE(std::string(quit.label) + " in " + held.label);
            LetEventLoopsRunAgain();
            QString database;
            {
                RunningProgram program(peers);
                ASSERT_TRUE(program.Start());
                database = preferences::AppFolders::DatabaseFile();
                QPointer<WindowMeterInfo> window = OpenWindow(program, held.edit);
                ASSERT_TRUE(window);
                program.Hand.Always(Box(QStringLiteral("Close without saving your changes?")),
                                    [](QWidget& box) { Press(box, QStringLiteral("Discard Changes")); });
                program.Hand.Always(
                    [](QWidget& front) { return front.windowTitle() == QStringLiteral("Database Cleanup"); },
                    [](QWidget&) {});
                EXPECT_TRUE(CloseFromWithin(program, held, window, [&] { quit.quit(program); }));
                EXPECT_TRUE(program.Ended());
                EXPECT_TRUE(window.isNull() || !window->isVisible());
            }
            ExpectNothingStored(database);
        }
    }
}

// A quit that waits for its backup beside the window, while the settings window opens its Import
// Settings' file dialog (the window's thread turns meanwhile, and the window's own buttons work):
// once the backup is done, the quit's close of the windows and then of the database answer the
// dialog as Escape answers it, and the window goes only once the dialog has returned, never under
// it. The program ends.
TEST(ProgramWindowClosing, AQuitThatWaitsEndsAFileDialogOpenedMeanwhileFirst)
{
    LetEventLoopsRunAgain();
    Peers peers;
    RunningProgram program(peers);
    ASSERT_TRUE(program.Start());
    const QString folder = QDir::homePath() + QStringLiteral("/Quit Backups");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto& backup = maintenance::DatabaseBackup::Instance();
    backup.AutoBackupSchedule = maintenance::DatabaseBackup::AtQuit;
    backup.AutoBackupFolder = folder;
    QPointer<WindowMeterInfo> window = OpenWindow(program, false);
    ASSERT_TRUE(window);
    test::HeldFlushes held(folder);
    program.Wiring().Shell().QuitTheApp();
    ASSERT_TRUE(test::WaitUntil([&] { return held.Held() > 0; }, kGuardMs))
        << "the quit's backup never waited";
    bool reached = false;
    program.Hand.Once(FileDialog(QStringLiteral("Import Meter Settings")), [&](QWidget& front) {
        reached = true;
        const QPointer<QWidget> dialog(&front);
        held.Release();
        EXPECT_TRUE(test::WaitUntil(
            [&] { return !dialog || !dialog->isVisible() || !window || !window->isVisible(); }, kGuardMs));
        EXPECT_TRUE(dialog && !dialog->isVisible()) << "the dialog is answered as Escape answers it";
        EXPECT_TRUE(window && window->isVisible()) << "the window went under its own dialog";
    });
    window->ImportBtn->click();
    EXPECT_TRUE(reached) << "the file dialog never came";
    EXPECT_TRUE(program.Ended());
    EXPECT_TRUE(test::WaitUntil([&] { return window.isNull() || !window->isVisible(); }, kGuardMs));
}

namespace {

// Presses a button as assistive technology doesnamespace {

// Presses a button as assistive technology does (its accessible press action, which Qt carries
// out a moment later as a click), and waits for the click.
void PressThroughAccessibility(QAbstractButton* button)
{
    ASSERT_TRUE(button);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::WaitUntil([&] { return clicked.count() > 0; }, kGuardMs));
}

} // namespace

// Assistive technology reaches the controls of a window that a modal dialog blocks: a screen
// reader presses Cancel, OK, Export Settings... or File > Export... under the dialog. The window
// refuses them as the dialog refuses a click there: it stays, its dialog stays open for the user
// to answer, and nothing the code beneath the dialog holds is freed (a window deleted under its
// own dialog's loop returned the code beneath into freed memory). The window then goes as the
// main window's cancel of every settings window has it, once the dialog has returned.
TEST(ProgramWindowClosing, PressesUnderASettingsWindowsDialogAreRefused)
{
    struct Press {
        const char* label;
        std::function<void(WindowMeterInfo&)> press;
    } presses[] = {
        {"Cancel through the accessibility interface",
         [](WindowMeterInfo& window) { PressThroughAccessibility(window.OKCancelControl1->CancelButton); }},
        {"OK through the accessibility interface",
         [](WindowMeterInfo& window) { PressThroughAccessibility(window.OKCancelControl1->ActionButton); }},
        {"Export Settings... or Import Settings... clicked",
         [](WindowMeterInfo& window) {
             (window.ExportBtn->isVisible() ? window.ExportBtn : window.ImportBtn)->click();
         }},
        {"File > Export... chosen",
         [](WindowMeterInfo&) {
             QAction* item = app::CommonMenuBar::Instance().Item(QStringLiteral("FileExport"));
             ASSERT_TRUE(item);
             item->trigger();
         }},
    };
    LetEventLoopsRunAgain();
    Peers peers;
    RunningProgram program(peers);
    ASSERT_TRUE(program.Start());
    // Over a dialog that blocks only its own window, File > Export... is the program's, as from
    // any other window's menu: its window opens, and is closed here.
    int exportWindows = 0;
    program.Hand.Always([](QWidget& front) { return front.windowTitle() == QStringLiteral("Export..."); },
                        [&exportWindows](QWidget& front) {
                            ++exportWindows;
                            front.close();
                        });
    const QString database = preferences::AppFolders::DatabaseFile();
    for (const HeldDialog& held : HeldDialogs()) {
        for (const Press& press : presses) {
            SCOPED_TRACE(std::string(press.label) + " in " + held.label);
            QPointer<WindowMeterInfo> window = OpenWindow(program, held.edit);
            ASSERT_TRUE(window);
            bool reached = false;
            program.Hand.Once(held.dialog, [&](QWidget& front) {
                reached = true;
                const QPointer<QWidget> dialog(&front); // a window deleted under it takes it along
                const bool blocksEveryWindow = front.windowModality() == Qt::ApplicationModal;
                const int exportWindowsBefore = exportWindows;
                press.press(*window);
                // What the press set going has had its turn.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                EXPECT_TRUE(window && window->isVisible());
                EXPECT_TRUE(dialog && dialog->isVisible())
                    << "the dialog was not left for the user to answer";
                if (blocksEveryWindow) {
                    EXPECT_EQ(exportWindows, exportWindowsBefore)
                        << "File > Export... under a dialog over every window";
                }
                program.Main().RemoveAllInfoWindows();
                EXPECT_TRUE(window && window->isVisible());
            });
            held.open(program, *window);
            EXPECT_TRUE(reached);
            EXPECT_TRUE(test::WaitUntil([&] { return window.isNull(); }, kGuardMs));
            EXPECT_TRUE(WindowMeterInfo::OpenWindows().empty());
            ExpectNothingStored(database);
            for (const qint64 number : {kEdited, kOther})
                program.Meters().UnPauseMeter(number);
        }
    }
    program.Wiring().Shell().QuitTheApp();
    EXPECT_TRUE(program.Ended());
}
