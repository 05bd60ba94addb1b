// The animated canvas and the line chart control: data model, axes, limits, animation steps,
// mouse, and offscreen renders probed at the pixels the layout gives.
#include "ui/controls/DashboardLineGraph.h"

#include "core/util/Clock.h"
#include "core/util/ControlHelpers.h"
#include "core/util/RuntimeException.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace lumo::ui::controls {
namespace {

using RizoroKit::RizoroControl;

// Reaches the canvas's protected animation calls, as a subclass does.
class Canvas final : public RizoroControl {
public:
    using RizoroControl::CancelAnimation;
    using RizoroControl::RizoroControl;
    using RizoroControl::StartAnimation;
};

bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, lumo::test::kHangGuardMs);
}

TEST(RizoroControl, TimerRunsOnlyWhileAnimationsRun)
{
    core::ManualClock clock;
    Canvas canvas(clock);
    QSignalSpy steps(&canvas, &RizoroControl::AnimationStep);
    EXPECT_FALSE(canvas.AnimationTimerRunning());
    canvas.StartAnimation(QStringLiteral("a"), 0, 100, 1);
    canvas.StartAnimation(QStringLiteral("a"), 0, 50, 1); // restart: still one timer
    EXPECT_TRUE(canvas.AnimationTimerRunning());
    ASSERT_TRUE(WaitFor([&] { return steps.size() >= 2; }));
    EXPECT_EQ(steps.last()[1].toDouble(), 0); // the clock stands still
    clock.AdvanceSeconds(1);
    ASSERT_TRUE(WaitFor([&] { return !canvas.AnimationTimerRunning(); }));
    EXPECT_EQ(steps.last()[1].toDouble(), 50);

    // Cancel: nothing for an unknown key; with finish, one step with the end value and a repaint.
    Canvas fresh(clock);
    QSignalSpy freshSteps(&fresh, &RizoroControl::AnimationStep);
    fresh.CancelAnimation(QStringLiteral("none"), true);
    EXPECT_TRUE(freshSteps.isEmpty());
    EXPECT_FALSE(fresh.RepaintPending());
    fresh.StartAnimation(QStringLiteral("b"), 0, 10, 5);
    fresh.CancelAnimation(QStringLiteral("b"), true);
    ASSERT_EQ(freshSteps.size(), 1);
    EXPECT_EQ(freshSteps[0][1].toDouble(), 10);
    EXPECT_TRUE(fresh.RepaintPending());
    ASSERT_TRUE(WaitFor([&] { return !fresh.AnimationTimerRunning(); })); // stops at its next tick
}

TEST(RizoroControl, CoalescedRepaintsResizedAndRender)
{
    QWidget window;
    window.resize(200, 120);
    Canvas canvas(&window);
    canvas.setGeometry(0, 0, 100, 60);
    QList<QList<QRect>> paints;
    QList<double> factors;
    int resized = 0;
    QObject::connect(&canvas, &RizoroControl::Resized, &canvas, [&] { ++resized; });
    QObject::connect(&canvas, &RizoroControl::Paint, &canvas,
                     [&](QPainter&, const QList<QRect>& areas, double factor, bool) {
                         paints.append(areas);
                         factors.append(factor);
                     });
    QSignalSpy opened(&canvas, &RizoroControl::Open);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lumo::test::kHangGuardMs));
    ASSERT_TRUE(WaitFor([&] { return !paints.isEmpty(); }));
    // The repaints of the activation that follows the showing settle.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, lumo::test::kHangGuardMs));
    ASSERT_TRUE(WaitFor([&] { return !canvas.RepaintPending(); }));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(resized, 1);

    // A rectangle request, then a whole-control request: only the rectangle is repainted.
    paints.clear();
    canvas.Invalidate(5, 6, 10, 8, true);
    EXPECT_TRUE(canvas.RepaintPending());
    canvas.Invalidate(true);
    ASSERT_TRUE(WaitFor([&] { return !paints.isEmpty(); }));
    EXPECT_EQ(paints.first(), QList<QRect>{QRect(5, 6, 10, 8)});
    EXPECT_FALSE(canvas.RepaintPending());
    EXPECT_EQ(resized, 1); // same size: no Resized

    canvas.resize(80, 60);
    paints.clear();
    canvas.Invalidate(true);
    ASSERT_TRUE(WaitFor([&] { return !paints.isEmpty(); }));
    EXPECT_EQ(resized, 2);

    paints.clear();
    factors.clear();
    const auto picture = canvas.Render(10, 5);
    EXPECT_EQ(picture.Image().size(), QSize(10, 5));
    EXPECT_EQ(picture.HiRes().size(), QSize(20, 10));
    ASSERT_EQ(paints.size(), 2);
    EXPECT_EQ(paints[0], QList<QRect>{QRect(0, 0, 10, 5)});
    EXPECT_EQ(paints[1], QList<QRect>{QRect(0, 0, 20, 10)});
    EXPECT_EQ(factors, (QList<double>{1.0, 2.0}));
}

TEST(RizoroControl, WheelGoesToTheOwnerAndFocusFollowsTheFramework)
{
    QWidget window;
    Canvas canvas(&window);
    canvas.setGeometry(0, 0, 50, 50);
    QWheelEvent coarse(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &coarse);
    EXPECT_FALSE(coarse.isAccepted()); // nobody handles it

    qint64 seenY = 0;
    canvas.MouseWheel.Set([&](qint64 x, qint64 y, qint64, qint64 scrollY, const RizoroKit::ScrollEvent&) {
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 6);
        seenY = scrollY;
        return true;
    });
    QWheelEvent again(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(seenY, 40); // two steps down of 20 pixels

    Canvas orphan;
    EXPECT_NO_THROW(orphan.SetHasFocus(false)); // its current value: nothing is called
    EXPECT_FALSE(orphan.HasFocus());
}

// The chart, with a helper that renders it and answers the layout of the same size.
struct Rendered {
    QImage Image;
    DashboardLineGraph::Frame Frame;
};

// One paint at the 1x size (Render paints a 2x image as well, with its own plot).
Rendered RenderChart(DashboardLineGraph& chart, int width = 600, int height = 300)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    chart.PaintChart(painter, width, height);
    painter.end();
    return {image, chart.Layout(width, height)};
}

QRgb Rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

DashboardCartesianDataset Series(QList<double> xs, QList<double> ys, QColor color, bool left = true)
{
    DashboardCartesianDataset d(xs, ys);
    d.SetForeColor(color);
    d.UseLeftAxis = left;
    d.Label = QStringLiteral("Series");
    return d;
}

TEST(DashboardLineGraph, NewControlAndStoredCopies)
{
    DashboardLineGraph chart;
    EXPECT_EQ(chart.DatasetCount(), 0);
    ASSERT_TRUE(chart.LeftAxis());
    EXPECT_TRUE(chart.LeftAxis()->Reverse);
    EXPECT_FALSE(chart.BottomAxis().Reverse);
    EXPECT_FALSE(chart.RightAxis());
    EXPECT_EQ(chart.TicksX(), 4);
    EXPECT_FALSE(chart.Border());
    EXPECT_EQ(chart.ViewportRange(), 100);
    EXPECT_EQ(chart.MouseX(), 0);

    DashboardCartesianDataset mine = Series({1, 2}, {3, 4}, Qt::red);
    chart.AddDataset(mine);
    chart.AddDataset(mine);
    EXPECT_EQ(chart.DatasetCount(), 2);
    EXPECT_NE(chart.Dataset(0), chart.Dataset(1));
    EXPECT_EQ(chart.Dataset(-1), nullptr);
    EXPECT_EQ(chart.Dataset(2), nullptr);
    chart.SetDataset(2, mine); // out of range: nothing
    EXPECT_EQ(chart.DatasetCount(), 2);

    chart.resize(200, 120);
    chart.show();
    ASSERT_TRUE(WaitFor([&] { return !chart.RepaintPending(); })); // a paint clears the pending request
    mine.AppendPoint(9, 9, false);
    EXPECT_FALSE(chart.RepaintPending()); // the caller's series is not watched
    EXPECT_EQ(chart.Dataset(0)->ValueCount(), 2);
    const double leftMax = chart.LeftAxis()->Max;
    chart.Dataset(0)->AppendPoint(9, 9, false);
    EXPECT_TRUE(chart.RepaintPending());
    EXPECT_EQ(chart.LeftAxis()->Max, leftMax);

    EXPECT_THROW(chart.RemoveDataset(2), core::OutOfBoundsException);
    chart.RemoveDataset(1);
    chart.RemoveDataset(0);
    EXPECT_FALSE(chart.LeftAxis()); // no series, no value axis
    chart.AddDataset(mine);
    ASSERT_TRUE(chart.LeftAxis());
    EXPECT_EQ(chart.LeftAxis()->ForeColor, QColor(Qt::red));

    chart.SetTicksX(5);
    chart.RemoveAllDatasets();
    EXPECT_EQ(chart.DatasetCount(), 0);
    EXPECT_FALSE(chart.LeftAxis()); // the new left axis goes again with the limits' axis set-up
    EXPECT_FALSE(chart.RightAxis());
    EXPECT_EQ(chart.TicksX(), 4);
    chart.SetTicksX(1);
    EXPECT_EQ(chart.TicksX(), 2);
}

TEST(DashboardLineGraph, AxesFollowTheSeriesSides)
{
    DashboardLineGraph chart;
    chart.AddDataset(Series({1}, {1}, Qt::blue, false));
    ASSERT_TRUE(chart.RightAxis());
    EXPECT_TRUE(chart.RightAxis()->Reverse);
    EXPECT_EQ(chart.RightAxis()->ForeColor, QColor(Qt::blue));
    EXPECT_TRUE(chart.LeftAxis());

    // AxisForDataset falls back to the other side.
    const auto left = chart.LeftAxis();
    const auto right = chart.RightAxis();
    const DashboardCartesianDataset onLeft = Series({1}, {1}, Qt::red, true);
    const DashboardCartesianDataset onRight = Series({1}, {1}, Qt::red, false);
    EXPECT_EQ(chart.AxisForDataset(onRight), right);
    chart.SetRightAxis(nullptr);
    EXPECT_EQ(chart.AxisForDataset(onRight), left);
    EXPECT_TRUE(chart.RightDatasets().empty());
    EXPECT_EQ(chart.LeftDatasets().size(), 1u);
    chart.SetLeftAxis(nullptr);
    chart.SetRightAxis(right);
    EXPECT_EQ(chart.AxisForDataset(onLeft), right);
    chart.SetRightAxis(nullptr);
    EXPECT_EQ(chart.AxisForDataset(onLeft), nullptr);
    EXPECT_EQ(chart.ValueToPixel(5, nullptr, QRect(0, 0, 10, 10)), 0);

    // Only right-side series: the right axis moves to the left and every series with it.
    chart.SetRightAxis(right);
    chart.SetupAxes();
    EXPECT_EQ(chart.LeftAxis(), right);
    EXPECT_FALSE(chart.RightAxis());
    EXPECT_TRUE(chart.Dataset(0)->UseLeftAxis);

    // Both sides: the existing left axis is kept; colours come from each side's first series.
    DashboardLineGraph both;
    const auto keptLeft = both.LeftAxis();
    both.AddDataset(Series({1}, {1}, Qt::green, false));
    both.AddDataset(Series({1}, {1}, Qt::magenta, true));
    both.SetupAxes();
    EXPECT_EQ(both.LeftAxis(), keptLeft);
    EXPECT_EQ(both.LeftAxis()->ForeColor, QColor(Qt::magenta));
    EXPECT_EQ(both.RightAxis()->ForeColor, QColor(Qt::green));
    EXPECT_EQ(both.ValueToPixel(25, both.RightAxis().get(), QRect(0, 0, 200, 100)), 75); // vertical
    EXPECT_EQ(both.ValueToPixel(25, &both.BottomAxis(), QRect(0, 0, 200, 100)), 50);     // horizontal
}

TEST(DashboardLineGraph, LabelsAreGeneratedOncePerAxisKindAndValue)
{
    DashboardLineGraph chart;
    const auto axis = chart.LeftAxis();
    EXPECT_EQ(chart.GetLabel(*axis, 0, false), QStringLiteral("0"));
    EXPECT_EQ(chart.GetLabel(*axis, 100, false), QStringLiteral("100"));
    EXPECT_EQ(chart.GetLabel(*axis, 0.0004, false), QStringLiteral("0"));
    EXPECT_EQ(chart.GetLabel(*axis, 1234.5678, false), QStringLiteral("1234.568"));

    QList<bool> asked;
    chart.GenerateLabel.Set([&](double value, DashboardAxis&, bool legend, QString& label) {
        asked.append(legend);
        label = value == 7 ? QString() : label + QStringLiteral(" W");
    });
    EXPECT_EQ(chart.GetLabel(*axis, 12.5, false), QStringLiteral("12.5 W"));
    EXPECT_EQ(chart.GetLabel(*axis, 12.5, false), QStringLiteral("12.5 W"));
    EXPECT_EQ(chart.GetLabel(*axis, 12.5, true), QStringLiteral("12.5 W"));
    EXPECT_EQ(asked, (QList<bool>{false, true}));
    EXPECT_EQ(chart.GetLabel(*axis, 7, false), QString());
    EXPECT_EQ(chart.GetLabel(*axis, 7, false), QString());
    EXPECT_EQ(asked.size(), 3);

    // Assigning the axis again clears its tick labels; a new range does too.
    chart.SetLeftAxis(axis);
    chart.GetLabel(*axis, 12.5, false);
    EXPECT_EQ(asked.size(), 4);
    axis->Max = 50;
    chart.GetLabel(*axis, 12.5, false);
    EXPECT_EQ(asked.size(), 5);

    EXPECT_EQ(DashboardLineGraph::AxisGridColor(), QColor(0xD2, 0xD2, 0xD2));
    EXPECT_EQ(DashboardLineGraph::AxisGridColor(axis.get()), QColor(0xD2, 0xD2, 0xD2));
    EXPECT_EQ(DashboardLineGraph::AxisTextColor(axis.get()), QColor(Qt::black));
}

TEST(DashboardLineGraph, NewLimitsAtOnceAndByAnimation)
{
    core::ManualClock clock;
    DashboardLineGraph chart(clock);
    QList<DashboardAxis*> offered;
    chart.CustomAxisRange.Set([&](DashboardAxis* axis, double&, double&) { offered.append(axis); });
    chart.CalculateNewLimits(false);
    EXPECT_EQ(offered, QList<DashboardAxis*>{nullptr}); // no series: no value axis
    EXPECT_EQ(chart.ViewportMin(), 0);
    EXPECT_EQ(chart.ViewportUpperLimit(), 100);

    chart.AddDataset(Series({10, 20, 30}, {1, 2, 3}, Qt::red));
    chart.AddDataset(Series({15, 40}, {-5, 500}, Qt::blue, false));
    offered.clear();
    chart.CustomAxisRange.Set([&](DashboardAxis* axis, double& low, double& high) {
        offered.append(axis);
        if (!axis) {
            low = 0;
            high = 1000;
        }
    });
    chart.CalculateNewLimits(false);
    EXPECT_EQ(offered, (QList<DashboardAxis*>{nullptr, chart.LeftAxis().get(), chart.RightAxis().get()}));
    EXPECT_EQ(chart.ViewportMin(), 0);
    EXPECT_EQ(chart.ViewportMax(), 1000);
    EXPECT_EQ(chart.ViewportLowerLimit(), 0);
    EXPECT_EQ(chart.ViewportUpperLimit(), 1000);
    EXPECT_EQ(chart.LeftAxis()->Min, 1);
    EXPECT_EQ(chart.LeftAxis()->Max, 3);
    EXPECT_EQ(chart.RightAxis()->Min, -5);
    EXPECT_EQ(chart.RightAxis()->Max, 500);

    // Animated on unchanged data: only the bottom ends glide.
    chart.CustomAxisRange.Set({});
    chart.CalculateNewLimits(false);
    chart.CalculateNewLimits(true);
    EXPECT_TRUE(chart.AnimationRunning(QStringLiteral("axis-bottom-min")));
    EXPECT_TRUE(chart.AnimationRunning(QStringLiteral("axis-bottom-max")));
    EXPECT_FALSE(chart.AnimationRunning(QStringLiteral("axis-left-max")));

    // A live value: the value axis glides to its new end over half a second.
    chart.Dataset(0)->AppendPoint(50, 9, false);
    chart.CalculateNewLimits(true);
    EXPECT_TRUE(chart.AnimationRunning(QStringLiteral("axis-left-max")));
    clock.AdvanceSeconds(0.25);
    ASSERT_TRUE(WaitFor([&] { return chart.LeftAxis()->Max > 3; }));
    EXPECT_LT(chart.LeftAxis()->Max, 9);
    clock.AdvanceSeconds(0.3);
    ASSERT_TRUE(WaitFor([&] { return !chart.AnimationTimerRunning(); }));
    EXPECT_EQ(chart.LeftAxis()->Max, 9);
    EXPECT_EQ(chart.ViewportMax(), 50);
    EXPECT_EQ(chart.ViewportUpperLimit(), 50);
}

TEST(DashboardLineGraph, AnimationStepKeys)
{
    struct Case {
        const char* key;
        std::function<double(DashboardLineGraph&)> read;
    };
    const std::vector<Case> cases{
        {"viewport-min", [](auto& c) { return c.ViewportMin(); }},
        {"VIEWPORT-MAX", [](auto& c) { return c.ViewportMax(); }},
        {"scaler-visibility", [](auto& c) { return c.ScalerVisibility(); }},
        {"axis-left-min", [](auto& c) { return c.LeftAxis()->Min; }},
        {"axis-left-max", [](auto& c) { return c.LeftAxis()->Max; }},
        {"axis-bottom-min", [](auto& c) { return c.ViewportLowerLimit(); }},
        {"axis-bottom-max", [](auto& c) { return c.ViewportUpperLimit(); }},
    };
    for (const Case& c : cases) {
        DashboardLineGraph chart;
        chart.Event_AnimationStep(QString::fromLatin1(c.key), 42);
        EXPECT_EQ(c.read(chart), 42) << c.key;
    }
    DashboardLineGraph chart;
    chart.Event_AnimationStep(QStringLiteral("axis-right-min"), 42); // no right axis: nothing
    chart.Event_AnimationStep(QStringLiteral("unknown"), 42);
    EXPECT_EQ(chart.ViewportMin(), 0);
    EXPECT_EQ(chart.ViewportMax(), 100);

    // After opening: the bottom minimum above the window moves both the end and the limit.
    chart.SetViewportUpperLimit(100);
    chart.Event_Open();
    chart.Event_AnimationStep(QStringLiteral("axis-bottom-min"), 30);
    EXPECT_EQ(chart.BottomAxis().Min, 30);
    EXPECT_EQ(chart.ViewportLowerLimit(), 30);
}

TEST(DashboardLineGraph, OpenEnforcesBoundsAndShiftMovesTheWindow)
{
    core::ManualClock clock;
    DashboardLineGraph chart(clock);
    chart.SetViewportMin(100);
    chart.SetViewportMax(300);
    chart.SetViewportMin(-50);
    EXPECT_EQ(chart.ViewportMin(), -50); // before opening: stored as given
    chart.SetViewportMin(100);
    QSignalSpy opened(&chart, &DashboardLineGraph::Open);
    chart.Event_Open(); // limits 0 and 0
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(chart.EnforceBounds());
    EXPECT_EQ(chart.ViewportMin(), 100);
    EXPECT_EQ(chart.ViewportMax(), 0);

    chart.SetViewportUpperLimit(1000);
    chart.ShiftViewport(0, false);
    chart.SetViewportMax(300);
    chart.ShiftViewport(50, false);
    EXPECT_EQ(chart.ViewportMin(), 150);
    EXPECT_EQ(chart.ViewportMax(), 350);
    chart.ShiftViewport(50, true);
    EXPECT_TRUE(chart.AnimationRunning(QStringLiteral("viewport-min")));
    EXPECT_TRUE(chart.AnimationRunning(QStringLiteral("viewport-max")));
    chart.ShiftViewport(-500, false); // cancels the glide, without a last step
    EXPECT_FALSE(chart.AnimationRunning(QStringLiteral("viewport-min")));
    EXPECT_EQ(chart.ViewportMin(), 0);
    EXPECT_EQ(chart.ViewportMax(), 200);

    EXPECT_EQ(chart.GetScalerPart(10, 10), DashboardLineGraph::ScalerParts::None);
    int ox = 3, oy = 4;
    EXPECT_EQ(chart.GetScalerPart(1, 1, ox, oy), DashboardLineGraph::ScalerParts::None);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(chart.ScalerTrackPixelAmount(50), 0); // no track
}

TEST(DashboardLineGraph, MouseEventsKeepThePointer)
{
    QWidget window;
    DashboardLineGraph chart(&window);
    chart.setGeometry(0, 0, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lumo::test::kHangGuardMs));
    ASSERT_TRUE(WaitFor([&] { return !chart.RepaintPending(); }));
    QTest::mouseMove(&chart, QPoint(40, 50));
    ASSERT_TRUE(WaitFor([&] { return chart.MouseX() == 40; }));
    EXPECT_EQ(chart.MouseY(), 50);
    chart.Event_MouseMove(0, 0);
    EXPECT_EQ(chart.MouseX(), 0);
    ASSERT_TRUE(WaitFor([&] { return !chart.RepaintPending(); }));  // the move's repaint is done
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(chart.MouseX(), -1);
    EXPECT_EQ(chart.MouseY(), -1);
    EXPECT_FALSE(chart.RepaintPending()); // leaving does not repaint

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &press);
    EXPECT_FALSE(press.isAccepted());
    bool ownerAsked = false;
    chart.MouseWheel.Set(
        [&](qint64, qint64, qint64, qint64, const RizoroKit::ScrollEvent&) { return ownerAsked = true; });
    QWheelEvent wheel(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_FALSE(ownerAsked);
}

TEST(DashboardLineGraphPaint, LegendGridAndDoubledEdges)
{
    DashboardLineGraph chart;
    chart.AddDataset(Series({0, 100}, {10, 10}, QColor(0x20, 0x60, 0xC0)));
    chart.CalculateNewLimits(false);
    chart.LeftAxis()->Min = 0;
    chart.LeftAxis()->Max = 40;
    chart.SetLeftAxis(chart.LeftAxis());
    const auto r = RenderChart(chart);
    const auto& legend = r.Frame.Legend;
    const QRect& plot = r.Frame.Plot;
    const QRgb grid = 0xD2D2D2;

    EXPECT_EQ(legend.Left, int(600 - (legend.Width + 12)));
    EXPECT_EQ(Rgb(r.Image, legend.Left, 12), grid);                    // legend box outline, top-left
    EXPECT_EQ(Rgb(r.Image, legend.Left + legend.Width - 1, 30), grid); // its right edge
    EXPECT_EQ(Rgb(r.Image, legend.Left + legend.Width, 30), 0xFFFFFFu);
    const QRect square = legend.Square(0);
    EXPECT_EQ(Rgb(r.Image, square.center().x(), square.center().y()), 0x2060C0u);

    // Plot: 16 px from the left plus the label room, 16 px left of the legend box.
    const int width = r.Frame.Axes.at(0).Width;
    EXPECT_EQ(plot.left(), 16 + width);
    EXPECT_EQ(plot.left() + plot.width(), legend.Left - 16);
    EXPECT_EQ(plot.top() + plot.height(), 300 - 32);

    // Value-axis grid: four ticks from the maximum down; each tick mark 4 px long and 2 thick.
    const int l = plot.left();
    const int b = plot.top() + plot.height();
    for (int j = 0; j < 4; ++j) {
        const int y = plot.top() + int(std::lround(plot.height() * j / 3.0));
        EXPECT_EQ(Rgb(r.Image, l + plot.width() / 5, y), grid) << j;
        EXPECT_EQ(Rgb(r.Image, l - 4, y), grid) << j;
        EXPECT_EQ(Rgb(r.Image, l - 2, y + 1), grid) << j;
        if (j < 3) {
            EXPECT_EQ(Rgb(r.Image, l + plot.width() / 5, y + 1), 0xFFFFFFu) << j;
        }
    }
    EXPECT_EQ(Rgb(r.Image, l + plot.width() / 5, b + 1), grid); // the bottom line doubled
    EXPECT_EQ(Rgb(r.Image, l - 5, plot.top() + plot.height() / 3), 0xFFFFFFu);

    // Bottom axis: the left edge doubled and running 4 px below the plot; the right edge single
    // without a right axis.
    EXPECT_EQ(Rgb(r.Image, l, plot.top() + 5), grid);
    EXPECT_EQ(Rgb(r.Image, l - 1, plot.top() + 5), grid);
    EXPECT_EQ(Rgb(r.Image, l, b + 3), grid);
    const int right = l + plot.width();
    EXPECT_EQ(Rgb(r.Image, right, plot.top() + 5), grid);
    EXPECT_EQ(Rgb(r.Image, right + 1, plot.top() + 5), 0xFFFFFFu);
    EXPECT_EQ(r.Frame.Bottom.size(), 4u);
    EXPECT_EQ(r.Frame.Bottom.back().X, right);

    // The series line at y = 10 of 0..40.
    const int seriesY = plot.top() + int(std::lround(plot.height() * 0.75));
    EXPECT_EQ(Rgb(r.Image, l + plot.width() / 2, seriesY), 0x2060C0u);

    // No border by default; a grey one on request.
    EXPECT_EQ(Rgb(r.Image, 0, 0), 0xFFFFFFu);
    chart.SetBorder(true);
    const auto framed = RenderChart(chart);
    EXPECT_EQ(Rgb(framed.Image, 0, 0), grid);
    EXPECT_EQ(Rgb(framed.Image, 599, 299), grid);
    EXPECT_EQ(Rgb(framed.Image, 1, 1), 0xFFFFFFu);
}

// The time labels under the plot ("Fri 18 Dec 2026 1:28:26") never overlap one another and stay
// inside the chart, each over its tick: a chart too narrow for every tick's label draws fewer
// ticks, evenly spread from the first to the last; a wide one keeps them all.
TEST(DashboardLineGraphPaint, BottomLabelsFitTheWidth)
{
    struct Case {
        int width;
        size_t fewestTicks;
    } cases[] = {{598, 2}, {760, 2}, {1400, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        DashboardLineGraph chart;
        chart.SetTicksX(5);
        chart.GenerateLabel.Set([&chart](double value, DashboardAxis& axis, bool, QString& label) {
            if (&axis != chart.LeftAxis().get() && &axis != chart.RightAxis().get())
                label = QDateTime(QDate(2026, 12, 18), QTime(1, 0), Qt::UTC)
                            .addSecs(qint64(value))
                            .toString(QStringLiteral("ddd d MMM yyyy h:mm:ss"));
        });
        chart.AddDataset(Series({0, 240}, {10, 20}, Qt::red));
        chart.CalculateNewLimits(false);
        const auto frame = chart.Layout(c.width, 280);
        const QFontMetricsF metrics(frame.Font);
        ASSERT_GE(frame.Bottom.size(), c.fewestTicks);
        EXPECT_EQ(frame.Bottom.front().X, frame.Plot.left());
        EXPECT_EQ(frame.Bottom.back().X, frame.Plot.left() + frame.Plot.width());
        double previousRight = -4;
        for (const auto& tick : frame.Bottom) {
            const double w = metrics.horizontalAdvance(tick.Label);
            EXPECT_GE(tick.TextLeft, previousRight + 4) << tick.Label.toStdString();
            EXPECT_LE(tick.TextLeft, tick.X);
            EXPECT_GE(tick.TextLeft + w, tick.X);
            previousRight = tick.TextLeft + w;
        }
        EXPECT_LE(previousRight, c.width);
    }
}

TEST(DashboardLineGraphPaint, RightAxisAloneAndBothAxes)
{
    DashboardLineGraph alone;
    alone.AddDataset(Series({0, 100}, {10, 20}, Qt::red, false));
    alone.SetLeftAxis(nullptr);
    const auto r = RenderChart(alone);
    const QRect& plot = r.Frame.Plot;
    const int right = plot.left() + plot.width();
    EXPECT_EQ(plot.left(), 16);                                // the labels go right of the plot
    EXPECT_EQ(Rgb(r.Image, right + 4, plot.top()), 0xD2D2D2u); // grid runs 4 px beyond the right edge
    EXPECT_EQ(Rgb(r.Image, plot.left() - 2, plot.top()), 0xFFFFFFu);
    EXPECT_EQ(Rgb(r.Image, right + 1, plot.top() + 5), 0xD2D2D2u); // right edge doubled

    DashboardLineGraph both;
    both.AddDataset(Series({0, 100}, {10, 20}, Qt::red, true));
    both.AddDataset(Series({0, 100}, {10, 20}, Qt::blue, false));
    const auto two = RenderChart(both);
    ASSERT_EQ(two.Frame.Axes.size(), 2u);
    const QRect& p = two.Frame.Plot;
    EXPECT_EQ(p.left() + p.width(), two.Frame.Legend.Left - 16 - two.Frame.Axes[1].Width);
    const int r2 = p.left() + p.width();
    EXPECT_EQ(Rgb(two.Image, r2 + 3, p.top()), 0xD2D2D2u);     // the right axis's tick mark
    EXPECT_EQ(Rgb(two.Image, r2 + 3, p.top() + 1), 0xD2D2D2u); // two pixels thick
}

TEST(DashboardLineGraphPaint, ShadingSplitsAtZero)
{
    const QColor color(0x30, 0x90, 0x30);
    DashboardLineGraph chart;
    // From -50 up to +50 on an axis from -100 to 100: crosses zero at X 50.
    chart.AddDataset(Series({0, 100}, {-50, 50}, color));
    chart.CalculateNewLimits(false);
    chart.LeftAxis()->Min = -100;
    chart.LeftAxis()->Max = 100;
    const auto r = RenderChart(chart);
    const QRect& plot = r.Frame.Plot;
    const int zero = plot.top() + int(chart.LeftAxis()->ValueToPixel(0, plot, true));
    const auto blend = [](const QColor& c) {
        const double a = c.alphaF();
        return qRgb(int(std::lround(c.red() * a + 255 * (1 - a))),
                    int(std::lround(c.green() * a + 255 * (1 - a))),
                    int(std::lround(c.blue() * a + 255 * (1 - a)))) &
               0xFFFFFF;
    };
    const QRgb darker = blend(core::Colors::DarkerColor(color, 10, 0.1));
    const QRgb lighter = blend(core::Colors::LighterColor(color, 10, 0.1));
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    const int xRight = plot.left() + plot.width() * 3 / 4;
    const int xLeft = plot.left() + plot.width() / 4;
    EXPECT_TRUE(near(Rgb(r.Image, xRight, zero - 3), darker)) << std::hex << Rgb(r.Image, xRight, zero - 3);
    EXPECT_TRUE(near(Rgb(r.Image, xRight, zero - 1), darker)); // above zero reaches down to the zero line
    EXPECT_TRUE(near(Rgb(r.Image, xLeft, zero + 3), lighter)) << std::hex << Rgb(r.Image, xLeft, zero + 3);
    EXPECT_TRUE(near(Rgb(r.Image, xLeft, zero + 1), lighter)); // below zero starts one pixel lower
    EXPECT_FALSE(near(Rgb(r.Image, xLeft, zero), lighter));
    EXPECT_EQ(Rgb(r.Image, xRight, zero + 3), 0xFFFFFFu); // nothing under the positive half

    // A range that does not hold zero strictly: no shading.
    chart.LeftAxis()->Min = 0;
    const auto plain = RenderChart(chart);
    EXPECT_EQ(Rgb(plain.Image, plain.Frame.Plot.left() + plain.Frame.Plot.width() * 3 / 4,
                  plain.Frame.Plot.top() + plain.Frame.Plot.height() - 3),
              0xFFFFFFu);
}

TEST(DashboardLineGraphPaint, HoverMarkerTagAndLegendValue)
{
    const QColor color(0xC0, 0x20, 0x20);
    DashboardLineGraph chart;
    chart.AddDataset(Series({0, 50, 100}, {10, 30, 20}, color));
    DashboardCartesianDataset empty;
    empty.SetForeColor(Qt::blue);
    chart.AddDataset(empty);
    chart.CalculateNewLimits(false);
    chart.LeftAxis()->Min = 0;
    chart.LeftAxis()->Max = 40;
    QList<std::pair<double, bool>> labelled;
    chart.GenerateLabel.Set([&](double value, DashboardAxis&, bool legend, QString&) {
        labelled.append({value, legend});
    });
    const auto before = RenderChart(chart);
    const QRect& plot = before.Frame.Plot;
    const int px = plot.left() + int(chart.BottomAxis().ValueToPixel(50, plot, false));
    const int py = plot.top() + int(chart.LeftAxis()->ValueToPixel(30, plot, true));
    const int bottom = plot.top() + plot.height();
    // Legend values: the latest values, 20 and (empty) 0.
    EXPECT_TRUE(labelled.contains({20.0, true}));
    EXPECT_TRUE(labelled.contains({0.0, true}));

    // The pointer on the plot's right edge counts as over it; nearest point is X 100.
    chart.Event_MouseMove(plot.left() + plot.width(), bottom);
    const auto edge = RenderChart(chart);
    const int ex = plot.left() + plot.width();
    EXPECT_EQ(Rgb(edge.Image, ex, bottom + 2), 0u); // the tag's pointer

    labelled.clear();
    chart.Event_MouseMove(px + 2, plot.top() + 10);
    const auto hover = RenderChart(chart);
    EXPECT_EQ(Rgb(hover.Image, px, py), 0xFFFFFFu);      // white centre
    EXPECT_EQ(Rgb(hover.Image, px - 3, py), 0xC02020u);  // ring of the series colour
    EXPECT_EQ(Rgb(hover.Image, px, plot.top() + 2), 0u); // the vertical line (first series)
    EXPECT_EQ(Rgb(hover.Image, px, bottom + 2), 0u);     // pointer to the tag
    EXPECT_EQ(Rgb(hover.Image, px - 1, bottom + 5), 0u); // tag box
    EXPECT_TRUE(labelled.contains({30.0, true}));        // the legend shows the hovered value
    EXPECT_TRUE(labelled.contains({50.0, false}));       // the tag's text

    // Outside the plot: no hover, the legend goes back to the latest value.
    chart.Event_MouseMove(2, 2);
    const auto outside = RenderChart(chart);
    EXPECT_NE(Rgb(outside.Image, px, plot.top() + 2), 0u);
    EXPECT_EQ(Rgb(outside.Image, px, bottom + 2), Rgb(before.Image, px, bottom + 2));
}

TEST(LineGraphLayout, SegmentsSkipSamePixelsAndOutsidePairs)
{
    DashboardAxis bottom(false);
    DashboardAxis value(true);
    bottom.Min = 0;
    bottom.Max = 100;
    value.Min = 0;
    value.Max = 100;
    const QRect plot(0, 0, 100, 100);
    // Points 0 and 0.2 fall on one pixel: one segment from 0 to 50. 150 and 200 are both outside.
    const DashboardCartesianDataset d({0, 0.2, 50, 150, 200}, {10, 10, 10, 10, 10});
    const auto series = LineGraphLayout::MakeSeries(d, bottom, value, plot, 101, 101);
    ASSERT_EQ(series.Lines.size(), 2u);
    EXPECT_EQ(series.Lines[0], QLine(0, 90, 50, 90));
    EXPECT_EQ(series.Lines[1], QLine(50, 90, 150, 90));
    EXPECT_TRUE(series.Fills.empty()); // zero not strictly inside 0..100

    value.Min = -100;
    struct Case {
        double y1, y2;
        std::vector<std::pair<int, bool>> fills; // vertex count, darker
    };
    for (const Case& c : std::vector<Case>{{0, -5, {{4, false}}},
                                           {0, 5, {{4, true}}},
                                           {0, 0, {{4, true}}},
                                           {-5, 5, {{3, false}, {3, true}}},
                                           {5, -5, {{3, true}, {3, false}}}}) {
        const DashboardCartesianDataset pair({10, 60}, {c.y1, c.y2});
        const auto shaded = LineGraphLayout::MakeSeries(pair, bottom, value, plot, 101, 101);
        ASSERT_EQ(shaded.Fills.size(), c.fills.size()) << c.y1 << " " << c.y2;
        for (size_t i = 0; i < c.fills.size(); ++i) {
            EXPECT_EQ(int(shaded.Fills[i].Points.size()), c.fills[i].first);
            EXPECT_EQ(shaded.Fills[i].Darker, c.fills[i].second);
        }
    }
    const DashboardCartesianDataset crossing({10, 60}, {-5, 5});
    const auto split = LineGraphLayout::MakeSeries(crossing, bottom, value, plot, 101, 101);
    EXPECT_EQ(split.Fills[0].Points[2], QPoint(35, 51)); // crossing at X 35, lighter from B + 1
    EXPECT_EQ(split.Fills[1].Points[0], QPoint(35, 50)); // darker from B
    // Points up and down one pixel column: the shading keeps its first and last point there.
    const DashboardCartesianDataset column({10, 10.2, 10.3, 10.4, 20}, {1, 30, 2, 40, 1});
    const auto collapsed = LineGraphLayout::MakeSeries(column, bottom, value, plot, 101, 101);
    ASSERT_EQ(collapsed.Fills.size(), 1u);
    EXPECT_EQ(collapsed.Fills[0].Points,
              (std::vector<QPoint>{{10, 50}, {10, 30}, {20, 50}, {20, 50}}));
    // The curve goes from the column's first point to its highest, then on to the next column.
    EXPECT_EQ(collapsed.Lines, (std::vector<QLine>{{10, 50, 10, 30}, {10, 30, 20, 50}}));
    EXPECT_TRUE(LineGraphLayout::MouseOverPlot(100, 100, plot));
    EXPECT_FALSE(LineGraphLayout::MouseOverPlot(-1, -1, plot));
    const auto tag = LineGraphLayout::MakeTag(50, 100, 21, 12);
    EXPECT_EQ(tag.Box, QRect(35, 104, 29, 16));
    EXPECT_EQ(tag.TextAt, QPoint(39, 116));
}

} // namespace
} // namespace lumo::ui::controls
