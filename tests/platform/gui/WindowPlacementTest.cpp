// Window geometry without a window, and real windows placed by it: by their frame (as the window
// system tells it, or as it will be), again as they show, beside a control, above what they block.
#include "platform/gui/WindowPlacement.h"

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace lumo::platform {
namespace {

const QRect kScreen(0, 20, 800, 580); // a usable area below a panel

TEST(WindowGeometry, CenteredRectKeepsTheTopLeftCornerInside)
{
    const struct {
        QSize size;
        QRect result;
    } cases[] = {
        {QSize(200, 100), QRect(300, 260, 200, 100)},
        {QSize(201, 101), QRect(299, 259, 201, 101)}, // the odd point goes right and down
        {QSize(400, 2000), QRect(200, 20, 400, 2000)},  // taller: its title bar on the screen
        {QSize(1000, 100), QRect(0, 260, 1000, 100)},   // wider: from the left edge
        {QSize(800, 580), kScreen},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CenteredRect(c.size, kScreen), c.result) << c.size.width() << "x" << c.size.height();
}

TEST(WindowGeometry, BesideRectGoesRightOfTheAnchorElseLeftAndStaysInside)
{
    const QSize size(300, 200);
    const struct {
        const char* label;
        QRect anchor;
        QRect result;
    } cases[] = {
        {"room on the right", QRect(100, 100, 20, 20), QRect(128, 100, 300, 200)},
        {"none on the right: left of it", QRect(600, 100, 20, 20), QRect(292, 100, 300, 200)},
        {"none either side: kept inside", QRect(250, 100, 300, 20), QRect(0, 100, 300, 200)},
        {"low on the screen: moved up", QRect(100, 500, 20, 20), QRect(128, 400, 300, 200)},
        {"above the screen: moved down", QRect(100, 0, 20, 20), QRect(128, 20, 300, 200)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BesideRect(size, c.anchor, kScreen), c.result) << c.label;
    // Larger than the screen: from its top left corner.
    EXPECT_EQ(BesideRect(QSize(900, 700), QRect(100, 100, 20, 20), kScreen), QRect(0, 20, 900, 700));
}

TEST(WindowGeometry, KeptOnScreenRectMovesUpNeverAboveTheTop)
{
    EXPECT_EQ(KeptOnScreenRect(QRect(10, 500, 100, 200), kScreen), QRect(10, 400, 100, 200));
    EXPECT_EQ(KeptOnScreenRect(QRect(10, 100, 100, 900), kScreen), QRect(10, 20, 100, 900));
    EXPECT_EQ(KeptOnScreenRect(QRect(10, 100, 100, 200), kScreen), QRect(10, 100, 100, 200));
    EXPECT_EQ(KeptOnScreenRect(QRect(-50, 0, 100, 200), kScreen), QRect(-50, 20, 100, 200)) << "left as it is";
}

TEST(WindowGeometry, FitToRectShrinksWhereLargerElseMovesInside)
{
    const QSize none(0, 0);
    const QSize any(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const struct {
        const char* label;
        QRect start;
        QSize minimum, maximum;
        QRect result;
    } cases[] = {
        {"inside: unchanged", QRect(100, 100, 200, 100), none, any, QRect(100, 100, 200, 100)},
        {"past the right and bottom: moved back", QRect(700, 550, 200, 100), none, any, QRect(600, 500, 200, 100)},
        {"left of and above: moved in", QRect(-30, 0, 200, 100), none, any, QRect(0, 20, 200, 100)},
        {"larger: on the edges at the target's size", QRect(50, 50, 1000, 700), none, any, QRect(0, 20, 800, 580)},
        {"larger, at most its maximum", QRect(50, 50, 1000, 700), none, QSize(500, 400), QRect(0, 20, 500, 400)},
        {"larger, its minimum wins", QRect(50, 50, 1000, 700), QSize(900, 600), any, QRect(0, 20, 900, 600)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitToRect(c.start, kScreen, c.minimum, c.maximum), c.result) << c.label;
}

// A window whose content is laid out to 300 x 200.
class LaidOut : public QWidget {
public:
    LaidOut()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget(this);
        content->setFixedSize(300, 200);
        layout->addWidget(content);
    }
};

// One that its own handler of its showing makes taller, as a box sizes itself to its message.
class GrowsAsItShows final : public LaidOut {
protected:
    void showEvent(QShowEvent* event) override
    {
        setFixedSize(300, 320);
        LaidOut::showEvent(event);
    }
};

QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(WindowPlacement, FrameMarginsSizeAWindowNotShownAsShowingItWould)
{
    LaidOut window;
    const QMargins margins = FrameMargins(window);
    EXPECT_EQ(window.size(), QSize(300, 200));
    ASSERT_TRUE(window.windowHandle());
    EXPECT_EQ(margins, window.windowHandle()->frameMargins()) << "the window system's word";
    // A frameless window has none.
    LaidOut frameless;
    frameless.setWindowFlags(Qt::FramelessWindowHint);
    EXPECT_EQ(FrameMargins(frameless), QMargins());
}

TEST(WindowPlacement, PlaceFramePutsTheFrameWhereThePlaceSaysAndTheContentInside)
{
    LaidOut window;
    QRect asked;
    PlaceFrame(window, [&](const QRect& frame) {
        asked = frame;
        return QRect(QPoint(100, 50), frame.size());
    });
    const QMargins margins = FrameMargins(window);
    EXPECT_EQ(asked.size(), QSize(300, 200).grownBy(margins));
    const QRect content(QPoint(100 + margins.left(), 50 + margins.top()), QSize(300, 200));
    EXPECT_EQ(window.geometry(), content);
    EXPECT_EQ(window.windowHandle()->geometry(), content) << "the native window is told, not left to place itself";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.geometry(), content);
}

// Centred by its frame before it shows, and again as it shows with the size it shows with.
TEST(WindowPlacement, CenterOnMainScreenCentresTheFrameAgainAsTheWindowShows)
{
    for (const bool grows : {false, true}) {
        SCOPED_TRACE(grows ? "a window that grows as it shows" : "a laid out window");
        std::unique_ptr<QWidget> window = grows ? std::make_unique<GrowsAsItShows>() : std::make_unique<LaidOut>();
        CenterOnMainScreen(*window);
        const QMargins margins = FrameMargins(*window);
        EXPECT_EQ(window->geometry(), CenteredRect(QSize(300, 200).grownBy(margins), Available()).marginsRemoved(margins));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QSize shown = grows ? QSize(300, 320) : QSize(300, 200);
        EXPECT_EQ(window->size(), shown);
        EXPECT_EQ(window->geometry(), CenteredRect(shown.grownBy(margins), Available()).marginsRemoved(margins));
        // Centred once more only as it shows for the first time.
        window->hide();
        window->move(10, 30);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->pos(), QPoint(10, 30));
    }
}

TEST(WindowPlacement, PlaceBesideGoesBesideTheControlElseToTheMiddle)
{
    QWidget owner;
    auto* anchor = new QPushButton(QStringLiteral("?"), &owner);
    anchor->setGeometry(20, 30, 20, 20);
    owner.setGeometry(Available().left() + 40, Available().top() + 40, 200, 120);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    LaidOut beside;
    PlaceBeside(beside, anchor);
    const QMargins margins = FrameMargins(beside);
    const QRect spot(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_EQ(beside.geometry(),
              BesideRect(QSize(300, 200).grownBy(margins), spot, Available()).marginsRemoved(margins));
    EXPECT_EQ(beside.frameGeometry().left(), spot.right() + 1 + 8);

    LaidOut alone;
    PlaceBeside(alone, nullptr);
    EXPECT_EQ(alone.geometry(), CenteredRect(QSize(300, 200).grownBy(margins), Available()).marginsRemoved(margins));
}

// The function runs once, from the event loop (not inside the window system's event that told of
// the frame), and not at all once the window has gone.
TEST(WindowPlacement, WhenFramedRunsOnceFromTheEventLoop)
{
    LaidOut window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int runs = 0;
    WhenFramed(window, [&] { ++runs; });
    EXPECT_EQ(runs, 0) << "not at once";
    EXPECT_TRUE(test::WaitUntil([&] { return runs > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);

    auto gone = std::make_unique<LaidOut>();
    gone->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gone.get()));
    WhenFramed(*gone, [&] { ++runs; });
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

// Once placed again after its framing, a window told back at its earlier, passing place goes back
// where it was put, a few times at the most; a move anywhere else is kept, and ends the hold.
TEST(WindowPlacement, AWindowToldBackAtItsPassingPlaceGoesWhereItWasPut)
{
    // Places of the content, as the window system tells them.
    const QPoint passing(90, 40);
    const QPoint put(90, 60);
    for (const bool userMoves : {false, true}) {
        SCOPED_TRACE(userMoves ? "the user moves it" : "told the passing place again and again");
        LaidOut window;
        const auto tell = [&](const QPoint& place) { window.setGeometry(QRect(place, window.size())); };
        const auto at = [&](const QPoint& place) { return window.geometry().topLeft() == place; };
        tell(passing);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        tell(put);
        HoldAgainstPassingPlace(window, passing);
        tell(passing);
        ASSERT_TRUE(test::WaitUntil([&] { return at(put); })) << "not put back";
        if (userMoves) {
            const QPoint users(200, 150);
            tell(users);
            EXPECT_TRUE(test::StaysFalse([&] { return !at(users); }, 100));
            tell(passing);
            EXPECT_TRUE(test::StaysFalse([&] { return !at(passing); }, 100)) << "held after a move of the user's";
            continue;
        }
        for (int again = 2; again <= 3; ++again) {
            tell(passing);
            ASSERT_TRUE(test::WaitUntil([&] { return at(put); })) << "not put back a time " << again;
        }
        tell(passing);
        EXPECT_TRUE(test::StaysFalse([&] { return !at(passing); }, 100)) << "held without end";
    }
}

// A modal window of no parent belongs to the window it blocks; a sheet keeps its own window.
TEST(WindowPlacement, AModalWindowBelongsToTheWindowItBlocks)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    KeepAboveTheBlockedWindow(modal);
    ASSERT_TRUE(modal.windowHandle());
    EXPECT_EQ(modal.windowHandle()->transientParent(), main.windowHandle());

    // Opened over another modal window: that one's.
    QDialog second;
    modal.show();
    modal.activateWindow();
    ASSERT_TRUE(test::WaitUntil([&] { return QGuiApplication::focusWindow() == modal.windowHandle(); }));
    KeepAboveTheBlockedWindow(second);
    EXPECT_EQ(second.windowHandle()->transientParent(), modal.windowHandle()) << "the focused window";
    modal.hide();

    QDialog sheet(&main);
    KeepAboveTheBlockedWindow(sheet);
    sheet.winId();
    EXPECT_EQ(sheet.windowHandle()->transientParent(), main.windowHandle());
}

} // namespace
} // namespace lumo::platform
