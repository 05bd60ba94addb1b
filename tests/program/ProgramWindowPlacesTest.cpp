// Where the running program's windows open under a window manager on a real X server (the test
// entries ProgramOnAWindowManager@scale1 and @scale2 run it under Xvfb and openbox, at scale
// factors 1 and 2): the main window where it was left, start after start, and every other window,
// opened by its own road, whole on the screen.
#include "program/ProgramWiring.h"

#include "app/shell/App.h"
#include "app/shell/MenuDispatcher.h"
#include "app/updater/FTDIDriver.h"
#include "meters/MeterManager.h"
#include "meters/RemoteMeter.h"
#include "platform/SecretStore.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "simulator/MeterSimulator.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/SavedMeters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"
#include "ui/main/WindowMain.h"
#include "ui/controls/MeterListbox.h"
#include "ui/main/WindowMainToolbar.h"
#include "ui/meterinfo/WindowMeterInfo.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace lumo;

namespace {

class ProgramOnAWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = test::WindowManagerMissing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        const QScreen& screen = *QGuiApplication::primaryScreen();
        Available = screen.availableGeometry();
        Half = screen.devicePixelRatio() > 1 ? 1 : 0;
    }
    void TearDown() override { app::FTDIDriver::SetRoot({}); }

    // Runs the program to the end of its start; its main window shown and framed.
    bool Start(int updateCheckDelayMs = 600'000)
    {
        program::ProgramWiring::Options options;
        options.dialogs = &test::Dialogs();
        options.secrets = Secrets;
        options.meterStartDelayMs = 600'000;
        options.updateCheckDelayMs = updateCheckDelayMs;
        Wiring = std::make_unique<program::ProgramWiring>(options);
        return Wiring->Shell().Open() && test::WaitUntil([&] { return Wiring->Shell().StartupDone(); }) &&
               Framed(Wiring->MainWindow());
    }
    void Quit()
    {
        Wiring->Shell().QuitTheApp();
        EXPECT_TRUE(test::WaitUntil([&] { return !Wiring->Shell().OwnsInstanceLock(); }));
        QGuiApplication::setQuitOnLastWindowClosed(true);
        Wiring.reset();
        QCoreApplication::processEvents();
    }
    static bool Framed(QWidget* window)
    {
        return window && QTest::qWaitForWindowExposed(window, test::kHangGuardMs) &&
               test::WaitUntil([window] { return !test::FrameOf(*window).isNull(); });
    }
    // `window` opens on the screen and stays there: whole, its frame inside the usable area, title
    // bar and close box among it; a window larger than the screen (at its least size) from the
    // screen's top left corner, its title bar on the screen. A centred one in the middle.
    void OnTheScreen(QWidget& window, bool centred)
    {
        // Within the rounding of a border a device pixel wide, at a scale factor above 1 half a
        // point.
        const auto near = [this](int a, int b) { return std::abs(a - b) <= Half; };
        const auto placed = [&] {
            const QRect frame = test::FrameOf(window);
            const bool across =
                frame.left() >= Available.left() - Half &&
                (frame.right() <= Available.right() + Half || near(frame.left(), Available.left()));
            const bool down =
                frame.top() >= Available.top() - Half &&
                (frame.bottom() <= Available.bottom() + Half || near(frame.top(), Available.top()));
            // The middle by the frame as it was known before the window manager framed the window:
            // from the main window's decorations, and it draws no resize handle below a window of
            // fixed size (a few points less).
            const QPoint off = frame.center() - Available.center();
            const bool middleAcross = frame.width() > Available.width() || std::abs(off.x()) <= 1 + Half;
            const bool middleDown = frame.height() > Available.height() || std::abs(off.y()) <= 3 + Half;
            return across && down && (!centred || (middleAcross && middleDown));
        };
        EXPECT_TRUE(test::WaitUntil(placed))
            << "frame " << testing::PrintToString(test::FrameOf(window)) << " content "
            << testing::PrintToString(window.geometry()) << " on " << testing::PrintToString(Available);
        EXPECT_TRUE(test::StaysFalse([&] { return !placed(); }, 300))
            << "it stays where it opened, not at " << testing::PrintToString(test::FrameOf(window));
    }

    QRect Available;
    int Half = 0;
    // The keychain, the same at every start.
    const std::shared_ptr<platform::SecretStore> Secrets = std::make_shared<platform::MemorySecretStore>();
    std::unique_ptr<program::ProgramWiring> Wiring;
};

// The program's windows from the bottom of the window manager's stack to its top.
QList<WId> Stacking()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> order;
    if (!xprop.waitForFinished(60000))
        return order;
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    for (const QString& id : text.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        order << id.trimmed().toULongLong(nullptr, 16);
    return order;
}

// `above` is higher in the window manager's stack than `below`.
bool StacksAbove(const QWidget& above, const QWidget& below)
{
    const QList<WId> order = Stacking();
    const qsizetype top = order.indexOf(above.winId());
    return top >= 0 && order.indexOf(below.winId()) >= 0 && top > order.indexOf(below.winId());
}

// With LUMO_SEE_DIR=<folder> the screen as a user sees it, window manager's frames and all, is kept
// there as "<what>@<scale>x<screen>.png".
void KeepAPicture(const QString& what)
{
    const QString folder = qEnvironmentVariable("LUMO_SEE_DIR");
    if (folder.isEmpty())
        return;
    const QScreen& screen = *QGuiApplication::primaryScreen();
    const QSize pixels = screen.geometry().size() * screen.devicePixelRatio();
    QString name = what;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       QStringLiteral("%1/%2@%3x%4x%5.png")
                           .arg(folder, name)
                           .arg(screen.devicePixelRatio())
                           .arg(pixels.width())
                           .arg(pixels.height())});
}

// The visible windows of the program (not its menus and tips).
QList<QWidget*> ShownWindows()
{
    QList<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog))
            shown << widget;
    return shown;
}

// Started and quit four times, the main window opens at the same place each time, on the screen.
TEST_F(ProgramOnAWindowManager, TheMainWindowOpensWhereItWasLeftAtEveryStart)
{
    QRect first;
    for (int start = 1; start <= 4; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(Start());
        ui::main::WindowMain& main = *Wiring->MainWindow();
        OnTheScreen(main, false);
        if (start == 1)
            first = main.geometry();
        EXPECT_EQ(main.geometry(), first);
        EXPECT_TRUE(test::StaysFalse([&] { return main.geometry() != first; }, 300))
            << "moved to " << testing::PrintToString(main.geometry());
        Quit();
    }
}

// Every window the program opens by a menu, a toolbar button or a timer of its own opens with its
// whole frame on the screen (from its top left corner where the window is larger than the screen),
// the centred ones in its middle by their frame (the main window moved to the screen's top left
// corner, so that the window manager's own choice, the middle of the free room or of the window a
// window belongs to, is another). A window that blocks the main window stays above it when the
// main window is raised (a click on its title bar).
TEST_F(ProgramOnAWindowManager, EveryWindowOpensWholeOnTheScreen)
{
    // The update server offers a newer version, so that the update window opens by itself.
    test::LocalHttpServer server(true);
    server.Server().Get("/updates/v3/update.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("99.0\nBetter/nFaster\nhttps://127.0.0.1/lumo.zip\n", "text/plain");
    });
    server.Start();
    preferences::NativePreferenceKeys::CertificateAuthorityFile.Set(preferences::NativeStore(),
                                                                    server.CaFile());
    preferences::NativePreferenceKeys::ServiceHost.Set(preferences::NativeStore(),
                                                       QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    // No serial driver on this system: the driver check offers to install it.
    QTemporaryDir root;
    app::FTDIDriver::SetRoot(root.path());

    ASSERT_TRUE(Start(1500));
    ui::main::WindowMain& main = *Wiring->MainWindow();
    OnTheScreen(main, false);
    const QPoint corner = Available.topLeft() + (main.geometry().topLeft() - test::FrameOf(main).topLeft());
    main.setGeometry(QRect(corner, main.size()));
    ASSERT_TRUE(test::WaitUntil([&] { return main.geometry().topLeft() == corner; }))
        << testing::PrintToString(main.geometry());
    const auto menu = [](const char* command) {
        return [command] { EXPECT_TRUE(app::MenuDispatcher::Instance().Choose(command)) << command; };
    };
    // The windows the program centres, and those the window manager places.
    const struct Road {
        const char* window;
        std::function<void()> open; // empty: it opens by itself
        bool centred;
        bool blocks = false; // the main window, which it stays above
        bool keepsButtons = false; // its buttons on the screen, also where it cannot fit
        bool fits = false; // its whole frame on the screen, also where its design size does not
    } roads[] = {
        {"the update window (the program's check for updates)", {}, true, true},
        {"the event manager (Events)", [&] { main.WindowMainToolbar1->ReportingButton->trigger(); }, true,
         false, false, true},
        {"a meter's settings window (Add Meter\u2026)",
         [&] {
             for (QAction* action : main.WindowMainToolbar1->MetersMenu()->actions())
                 if (action->data().toString() == QLatin1String("createmeter"))
                     action->trigger();
         },
         true},
        {"the hex inspector", menu("HelpHexViewer"), false, false, true, true},
        {"the diagnostic window", menu("HelpDiagnosticInformation"), true, true, true, true},
        {"the export window", menu("FileExport"), true, true, true, true},
        {"the feedback window", menu("HelpFeedback"), false},
        {"the release notes", menu("HelpRevisionNotes"), true},
        {"the about window", menu("HelpAboutVantrelLumo"), true},
        {"the cloud gateway's monitor", menu("HelpNimboDataMonitor"), true},
        {"the serial driver's installer", [&] { main.tmrDriverCheck_Action(); }, false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.window);
        const QList<QWidget*> before = road.open ? ShownWindows() : QList<QWidget*>{&main};
        if (road.open)
            road.open();
        QPointer<QWidget> opened;
        ASSERT_TRUE(test::WaitUntil([&] {
            for (QWidget* window : ShownWindows())
                if (!before.contains(window))
                    opened = window;
            return opened != nullptr;
        }));
        ASSERT_TRUE(Framed(opened));
        OnTheScreen(*opened, road.centred);
        KeepAPicture(QString::fromUtf8(road.window));
        if (road.fits) {
            EXPECT_TRUE(test::WaitUntil([&] {
                const QRect frame = test::FrameOf(*opened);
                return frame.bottom() <= Available.bottom() + Half && frame.right() <= Available.right() + Half;
            }))
                << "frame " << testing::PrintToString(test::FrameOf(*opened)) << " on "
                << testing::PrintToString(Available);
        }
        if (road.keepsButtons) {
            for (const QPushButton* button : opened->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    const QRect place(button->mapToGlobal(QPoint()), button->size());
                    EXPECT_TRUE(Available.contains(place))
                        << button->text().toStdString() << " at " << testing::PrintToString(place);
                }
            }
        }
        if (road.blocks) {
            EXPECT_TRUE(test::WaitUntil([&] { return StacksAbove(*opened, main); }));
            main.windowHandle()->raise();
            EXPECT_TRUE(test::StaysFalse([&] { return !StacksAbove(*opened, main); }, 500))
                << "the main window was raised over it";
            KeepAPicture(QString::fromUtf8(road.window) + QStringLiteral(" after the main window was raised"));
        }
        opened->close();
        ASSERT_TRUE(test::WaitUntil([&] { return !opened || !opened->isVisible(); }));
    }
    Quit();
}

// The first "Edit Meter…" right after a start, start after start, opens the settings window in the
// middle of the screen and it stays there: also while it first reads the meter, which holds no
// reading yet, and grows as its toolbar comes.
TEST_F(ProgramOnAWindowManager, TheFirstSettingsWindowAfterAStartOpensInTheMiddle)
{
    constexpr qint64 number = 400012397;
    simulator::MeterSimulator simulator;
    const auto simulated = simulator.AddMeter({4, 0, number, 11223});
    const quint16 port = simulator.StartTcp();
    ASSERT_NE(port, 0);
    for (int start = 1; start <= 12; ++start) {
        SCOPED_TRACE(start);
        // The meter's answers come at another moment of the window's showing each time: at once,
        // as the window manager frames it, and after it (a meter on a slow line).
        simulator::SimulatedFault slow;
        slow.Replies = -1;
        slow.DelayMs = (start % 6) * 150;
        simulated->SetFault(slow);
        ASSERT_TRUE(Start());
        meters::MeterManager& manager = *Wiring->Meters();
        if (!manager.ReturnMeterByMeterNumber(number)) {
            auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Loft"), number, 12,
                                                       QStringLiteral("127.0.0.1"), port, 60);
            meter->SetPassword(11223);
            ASSERT_TRUE(test::SaveMeterAndWait(manager, meter));
        }
        ui::main::WindowMain& main = *Wiring->MainWindow();
        main.ListboxMeter->UpdateFromData();
        main.ListboxMeter->SelectMeter(number);
        main.ShowEditMeterWindow();
        const std::vector<ui::meterinfo::WindowMeterInfo*> open = ui::meterinfo::WindowMeterInfo::OpenWindows();
        ASSERT_EQ(open.size(), 1u);
        const QPointer<ui::meterinfo::WindowMeterInfo> window = open.front();
        ASSERT_TRUE(Framed(window));
        OnTheScreen(*window, false);
        // Read, in the middle where the screen holds it; on a shorter one (960x540 points) as
        // tall as the screen, its panel scrolling (the scroll bar, which comes as the panel is
        // filled, puts it a few points right of the middle).
        EXPECT_TRUE(test::WaitUntil([&] { return !window->UserInterface_IsUIProcessing(); }));
        OnTheScreen(*window, test::FrameOf(*window).height() < Available.height());
        if (start == 1)
            KeepAPicture(QStringLiteral("the first Edit Meter after a start"));
        window->Cancel();
        ASSERT_TRUE(test::WaitUntil([&] { return !window || !window->isVisible(); }));
        Quit();
    }
}

} // namespace
