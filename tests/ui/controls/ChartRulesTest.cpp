// The chart kit's rules without a window: animations, scroll amounts, picture names, axes,
// datasets, the viewport, axis limits and the label cache.
#include "ui/controls/DashboardAxis.h"
#include "ui/controls/DashboardCartesianDataset.h"
#include "ui/controls/LineGraphLabelCache.h"
#include "ui/controls/LineGraphLimits.h"
#include "ui/controls/LineGraphViewport.h"
#include "ui/controls/RetinaPicture.h"
#include "ui/controls/RizoroAnimations.h"
#include "ui/controls/RizoroKit.h"

#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumo::ui::controls {
namespace {

using RizoroKit::RizoroAnimations;

// Keeps each key and value that Tick reports, in call order. The recorder captures this object's
// address, so a Steps must stay alive and in place while a recorder made from it is in use;
// clearing Seen between phases is fine.
struct Steps {
    QList<QPair<QString, double>> Seen;
    RizoroAnimations::Step Recorder()
    {
        return [this](const QString& key, double value) { Seen.append({key, value}); };
    }
};

TEST(RizoroAnimations, QuarterSineEasingAndEnds)
{
    // Time moves only when the test advances this clock, so progress is exact and the checks can
    // compare with == where the curve allows it.
    core::ManualClock clock;
    RizoroAnimations animations(clock);
    Steps steps;

    // A duration of 0 finishes on the first tick although the clock has not moved: one step with
    // the end value 10, then the record is gone.
    animations.Start(QStringLiteral("zero"), 0, 10, 0);
    animations.Tick(steps.Recorder());
    ASSERT_EQ(steps.Seen.size(), 1);
    EXPECT_EQ(steps.Seen[0].second, 10);
    EXPECT_TRUE(animations.IsEmpty());

    steps.Seen.clear();
    // Equal ends also finish at once, in spite of the one-second duration. The second Tick has to
    // add nothing, which is why the count stays 1.
    animations.Start(QStringLiteral("equal"), 5, 5, 1);
    animations.Tick(steps.Recorder());
    animations.Tick(steps.Recorder());
    ASSERT_EQ(steps.Seen.size(), 1);
    EXPECT_EQ(steps.Seen[0].second, 5);

    steps.Seen.clear();
    animations.Start(QStringLiteral("up"), 0, 100, 1);
    // Halfway through, the quarter sine gives 100 * sin(45 degrees), about 70.7, where linear
    // progress would give 50.
    clock.AdvanceSeconds(0.5);
    animations.Tick(steps.Recorder());
    ASSERT_EQ(steps.Seen.size(), 1);
    EXPECT_NEAR(steps.Seen[0].second, 100 * std::sin(M_PI / 4), 1e-9);
    EXPECT_FALSE(animations.IsEmpty());
    // 1.1 s in total, past the duration. The sine itself would already be falling again there
    // (about 98.8), so an exact 100 shows that the end value replaces the curve.
    clock.AdvanceSeconds(0.6);
    animations.Tick(steps.Recorder());
    EXPECT_EQ(steps.Seen.back().second, 100);
    EXPECT_TRUE(animations.IsEmpty());

    // Decreasing: never below the end, the last step exactly the end.
    steps.Seen.clear();
    animations.Start(QStringLiteral("down"), 10, 0, 0.2);
    // The cap of 20 passes turns an animation that does not finish into a failed check below
    // instead of an endless loop.
    for (int i = 0; i < 20 && !animations.IsEmpty(); ++i) {
        clock.Advance(16000);
        animations.Tick(steps.Recorder());
    }
    // An assertion, not an expectation: back() on an empty list further down is undefined, so the
    // test has to stop here.
    ASSERT_FALSE(steps.Seen.isEmpty());
    for (const auto& step : steps.Seen)
        EXPECT_GE(step.second, 0);
    EXPECT_EQ(steps.Seen.back().second, 0);
}

TEST(RizoroAnimations, RestartReplacesAndCancelAnswersTheRecord)
{
    core::ManualClock clock;
    RizoroAnimations animations(clock);
    Steps steps;
    animations.Start(QStringLiteral("k"), 0, 100, 1);
    clock.AdvanceSeconds(0.9);
    animations.Start(QStringLiteral("k"), 50, 60, 1); // restarts from the new start value
    EXPECT_EQ(animations.Count(), 1);
    // No time has passed since the second Start, so the value is exactly 50. Had the first start
    // time been kept, 0.9 s of progress would give about 59.9.
    animations.Tick(steps.Recorder());
    EXPECT_EQ(steps.Seen.back().second, 50);

    // Cancel hands back the removed record, so a caller can still apply its end value. It is the
    // second Start's record (60, not 100), and a second Cancel finds nothing.
    const auto removed = animations.Cancel(QStringLiteral("k"));
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->EndValue, 60);
    EXPECT_FALSE(animations.Cancel(QStringLiteral("k")).has_value());
    EXPECT_TRUE(animations.IsEmpty());
}

TEST(ScrollEvent, AmountsFromCoarseAndPreciseDeltas)
{
    using RizoroKit::ScrollEvent;
    using RizoroKit::SystemScroll;
    // One call's input and the scroll amounts expected from it. Without a system event the coarse
    // deltas count, times the line height: 3 * 20 = 60.
    struct Case {
        qint64 lineHeight, deltaX, deltaY;
        std::optional<SystemScroll> system;
        qint64 scrollX, scrollY;
    };
    // Precise deltas change sign and are rounded: -2.6 becomes 3 and 0.4 becomes 0. The last row
    // pins the tie: 0.5 turns into -0.5 and then -1, where rounding halves up would give 0.
    const std::vector<Case> cases{
        {20, 0, 3, std::nullopt, 0, 60},                        // no system event: coarse steps
        {20, 0, 0, SystemScroll{0.4, -2.6, true, 0, 0}, 0, 3},  // precise: one for one, negated
        {7, 0, 0, SystemScroll{0.4, -2.6, true, 0, 0}, 0, 3},   // ... whatever the line height
        {20, 0, -1, SystemScroll{0, 1.0, false, 0, 0}, 0, -20}, // line deltas times the line height
        {20, 0, 0, SystemScroll{0.5, -0.5, true, 0, 0}, -1, 1}, // halves away from zero
    };
    for (const Case& c : cases) {
        const ScrollEvent event(c.lineHeight, c.deltaX, c.deltaY, c.system);
        EXPECT_EQ(event.ScrollX(), c.scrollX);
        EXPECT_EQ(event.ScrollY(), c.scrollY);
        EXPECT_EQ(event.LineHeight(), c.lineHeight);
    }
    // The last two fields pass through unchanged; the differing values 2 and 4 would reveal a
    // swap.
    const ScrollEvent phased(20, 0, 1, SystemScroll{0, 1, true, 2, 4});
    EXPECT_EQ(phased.Phase(), 2);
    EXPECT_EQ(phased.MomentumPhase(), 4);
}

TEST(RetinaPicture, CompanionNames)
{
    struct Case {
        const char* name;
        const char* normal;
        const char* dense;
    };
    for (const Case& c : std::vector<Case>{{"logo.png", "logo.png", "logo@2x.png"},
                                           {"logo@2x.png", "logo.png", "logo@2x.png"},
                                           {"logo@2X.png", "logo.png", "logo@2X.png"},
                                           {"icon", "icon", "icon@2x"},
                                           {"my.chart.png", "my.chart.png", "my.chart@2x.png"},
                                           {"a.png.png", "a.png.png", "a@2x.png.png"},
                                           {"logo.", "logo.", "logo@2x."}}) {
        const auto names = RizoroKit::RetinaPicture::NamesFor(QString::fromLatin1(c.name));
        EXPECT_EQ(names.Normal, QString::fromLatin1(c.normal)) << c.name;
        EXPECT_EQ(names.HighDensity, QString::fromLatin1(c.dense)) << c.name;
    }
}

TEST(RetinaPicture, OpenFindsEitherImageAndDoublesTheResolution)
{
    // The folder and the pictures saved in it are deleted when this object goes out of scope.
    QTemporaryDir folder;
    // The assertion inside returns from the lambda only, so after a failed save the test still
    // runs on to the Open calls.
    const auto save = [&](const QString& name, int w, int h, QColor color) {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(folder.filePath(name)));
    };
    // Only the 2x file exists, yet the plain name finds it. The odd size shows that halving
    // truncates: 101 / 2 gives 50 and 51 / 2 gives 25, while the dense image keeps its own pixels.
    save(QStringLiteral("only@2x.png"), 101, 51, Qt::red);
    const auto fromDense = RizoroKit::RetinaPicture::Open(folder.filePath(QStringLiteral("only.png")));
    EXPECT_EQ(fromDense.Width(), 50);
    EXPECT_EQ(fromDense.Height(), 25);
    EXPECT_EQ(fromDense.HiRes().size(), QSize(101, 51));
    // Twice the pixels at twice the resolution leave both images with the same physical size.
    EXPECT_EQ(fromDense.HiRes().dotsPerMeterX(), 2 * fromDense.Image().dotsPerMeterX());

    // Here only the plain file exists, and the dense image is made from it at double size, 10 x 6
    // to 20 x 12.
    save(QStringLiteral("plain.png"), 10, 6, Qt::blue);
    const auto upscaled = RizoroKit::RetinaPicture::Open(folder.filePath(QStringLiteral("plain.png")));
    EXPECT_EQ(upscaled.HiRes().size(), QSize(20, 12));
    EXPECT_EQ(QColor(upscaled.HiRes().pixel(10, 6)), QColor(Qt::blue));

    // Different colours prove that each image comes from its own file and neither is scaled from
    // the other.
    save(QStringLiteral("both.png"), 4, 4, Qt::green);
    save(QStringLiteral("both@2x.png"), 8, 8, Qt::yellow);
    const auto both = RizoroKit::RetinaPicture::Open(folder.filePath(QStringLiteral("both.png")));
    EXPECT_EQ(QColor(both.Image().pixel(1, 1)), QColor(Qt::green));
    EXPECT_EQ(QColor(both.HiRes().pixel(1, 1)), QColor(Qt::yellow));

    EXPECT_THROW(RizoroKit::RetinaPicture::Open(folder.filePath(QStringLiteral("none.png"))),
                 core::NilObjectException);
    // CreateFrom needs both images: a null normal one throws even beside a valid dense one.
    // FromPair, tested further down, fills such a gap instead.
    EXPECT_THROW(RizoroKit::RetinaPicture::CreateFrom(QImage(), QImage(2, 2, QImage::Format_ARGB32)),
                 core::NilObjectException);
}

TEST(RetinaPicture, DrawTakesTheHighDensityImageAboveFactorOne)
{
    QImage normal(32, 32, QImage::Format_ARGB32);
    normal.fill(Qt::red);
    QImage dense(64, 64, QImage::Format_ARGB32);
    dense.fill(Qt::blue);
    const auto picture = RizoroKit::RetinaPicture::CreateFrom(normal, dense);
    // The normal image is red and the dense one blue, so the colour found in the target tells
    // which of them was drawn.
    for (const qreal ratio : {1.0, 2.0}) {
        // The target is 60 logical units wide at either ratio, which makes it 120 pixels at ratio
        // 2. The painter works in logical units, while pixel() takes device pixels, hence the
        // factor in the probes.
        QImage target(int(60 * ratio), int(60 * ratio), QImage::Format_ARGB32);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::white);
        QPainter painter(&target);
        EXPECT_EQ(RizoroKit::ScalingFactor(painter), float(ratio));
        RizoroKit::DrawRetinaPicture(painter, picture, 10, 10, 32, 32, 0, 0, 32, 32);
        painter.end();
        const QColor expected = ratio > 1 ? QColor(Qt::blue) : QColor(Qt::red);
        // The picture covers 10 to 42 in logical units, so 20 lies inside it and 5 in the white
        // margin.
        EXPECT_EQ(QColor(target.pixel(int(20 * ratio), int(20 * ratio))), expected);
        EXPECT_EQ(QColor(target.pixel(int(5 * ratio), int(5 * ratio))), QColor(Qt::white));
    }
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    EXPECT_GT(RizoroKit::CapHeight(painter), 0);
    EXPECT_TRUE(RizoroKit::FullKeyboardAccessEnabled());
}

// A screen between the two densities (1.25, 1.5) or above 2 still draws the whole picture from
// its 2x image: the corners of the destination show the corners of the picture.
TEST(RetinaPicture, EveryFactorDrawsTheWholePicture)
{
    QImage normal(32, 32, QImage::Format_ARGB32);
    normal.fill(Qt::red);
    QImage dense(64, 64, QImage::Format_ARGB32);
    dense.fill(Qt::blue);
    // An 8 x 8 green corner in the dense image is 4 x 4 logical units, which lands on 38 to 42
    // when the picture is drawn at 10.
    for (int y = 56; y < 64; ++y)
        for (int x = 56; x < 64; ++x)
            dense.setPixel(x, y, QColor(Qt::green).rgba());
    const auto picture = RizoroKit::RetinaPicture::CreateFrom(normal, dense);
    for (const qreal ratio : {1.25, 1.5, 2.0, 3.0}) {
        QImage target(int(60 * ratio), int(60 * ratio), QImage::Format_ARGB32);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::white);
        QPainter painter(&target);
        RizoroKit::DrawRetinaPicture(painter, picture, 10, 10);
        painter.end();
        EXPECT_EQ(QColor(target.pixel(int(12 * ratio), int(12 * ratio))), QColor(Qt::blue)) << ratio;
        // Green at 41 needs the full 64 pixels of the source. Taking 32 * ratio source pixels
        // instead, 40 at ratio 1.25, would cut the corner off and show blue.
        EXPECT_EQ(QColor(target.pixel(int(41 * ratio), int(41 * ratio))), QColor(Qt::green)) << ratio;
        EXPECT_EQ(QColor(target.pixel(int(43 * ratio), int(43 * ratio))), QColor(Qt::white)) << ratio;
    }
}

// A pair with one picture missing draws from the other: the toolbars' pictures come as pairs.
TEST(RetinaPicture, AnIncompletePairDrawsFromTheOtherPicture)
{
    QImage normal(8, 4, QImage::Format_ARGB32);
    normal.fill(Qt::red);
    QImage dense(16, 8, QImage::Format_ARGB32);
    dense.fill(Qt::blue);
    // The missing image is derived on either side: 8 x 4 is scaled up to 16 x 8 here, and below 16
    // x 8 is scaled down to 8 x 4.
    const auto onlyNormal = RizoroKit::RetinaPicture::FromPair(normal, QImage());
    EXPECT_EQ(onlyNormal.ImageFor(2).size(), QSize(16, 8));
    EXPECT_EQ(QColor(onlyNormal.ImageFor(2).pixel(15, 7)), QColor(Qt::red));
    const auto onlyDense = RizoroKit::RetinaPicture::FromPair(QImage(), dense);
    EXPECT_EQ(onlyDense.ImageFor(1).size(), QSize(8, 4));
    EXPECT_EQ(QColor(onlyDense.ImageFor(1).pixel(7, 3)), QColor(Qt::blue));
    const auto both = RizoroKit::RetinaPicture::FromPair(normal, dense);
    EXPECT_EQ(QColor(both.ImageFor(1).pixel(0, 0)), QColor(Qt::red));
    // The dense image is chosen as soon as the factor exceeds 1, not only from 2 on.
    EXPECT_EQ(QColor(both.ImageFor(1.5).pixel(0, 0)), QColor(Qt::blue));
    EXPECT_THROW(RizoroKit::RetinaPicture::FromPair(QImage(), QImage()), core::NilObjectException);
}

TEST(DashboardAxis, DefaultsPositionsAndPixels)
{
    const DashboardAxis a(false);
    // A second axis with the same settings shows that the ID is made per object, not from the
    // values.
    const DashboardAxis b(false);
    EXPECT_EQ(a.Min, 0);
    EXPECT_EQ(a.Max, 100);
    EXPECT_EQ(a.Ticks(), 4);
    EXPECT_EQ(a.ForeColor, QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(a.Reverse);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(a.AxisID()).hasMatch());
    EXPECT_NE(a.AxisID(), b.AxisID());

    DashboardAxis axis(false);
    EXPECT_EQ(axis.PositionOfValue(0), 0);
    EXPECT_EQ(axis.PositionOfValue(100), 1);
    // 25 of 0 to 100 is a quarter of the width 200, so 50. PixelToValue subtracts the rectangle's
    // left edge first: (110 - 10) / 200 is one half, so 50. Pixel 210 is one past the last column
    // and answers Max.
    EXPECT_EQ(axis.ValueToPixel(25, QRect(0, 0, 200, 100), false), 50);
    EXPECT_EQ(axis.PixelToValue(110, QRect(10, 0, 200, 100), false), 50);
    EXPECT_EQ(axis.PixelToValue(10, QRect(10, 0, 200, 100), false), 0);
    EXPECT_EQ(axis.PixelToValue(210, QRect(10, 0, 200, 100), false), 100);
    // Reverse turns position 0.25 into 0.75, hence pixel 75 of 100. It affects only the way from
    // value to pixel, so on a reversed axis the two conversions are not inverses, and code going
    // back from a pixel has to flip it itself.
    axis.Reverse = true;
    EXPECT_EQ(axis.PositionOfValue(0), 1);
    EXPECT_EQ(axis.ValueToPixel(25, QRect(0, 0, 200, 100), true), 75);
    EXPECT_EQ(axis.PixelToValue(0, QRect(0, 0, 200, 100), true), 0); // Reverse not applied
    EXPECT_EQ(axis.ValueAtPosition(0.25), 25);

    // Both ends belong to the range, and NaN is not within it.
    EXPECT_TRUE(axis.ValueWithin(0));
    EXPECT_TRUE(axis.ValueWithin(100));
    EXPECT_FALSE(axis.ValueWithin(std::nan("")));
    // Min now lies above Max, which stays 100. The ends are not swapped, so 150 is rejected
    // although it lies between them.
    axis.Min = 200;
    EXPECT_FALSE(axis.ValueWithin(150));

    // Two is the smallest tick count, one for each end of the axis; lower values, zero and
    // negatives included, are raised to it.
    for (const auto& [given, kept] :
         std::vector<std::pair<qint64, qint64>>{{1, 2}, {0, 2}, {-5, 2}, {2, 2}, {7, 7}}) {
        axis.SetTicks(given);
        EXPECT_EQ(axis.Ticks(), kept);
    }
}

TEST(DashboardAxis, ZeroWidthRangeAndZeroSizePlotAnswerTheMiddle)
{
    DashboardAxis axis(true);
    axis.Min = 5;
    axis.Max = 5;
    // With Min equal to Max there is no range to divide by, so each value gets the middle: 50.5 of
    // 101 is rounded to 51. Even 7, outside the range, answers 150 of 300 below.
    EXPECT_EQ(axis.ValueToPixel(5, QRect(0, 0, 300, 101), true), 51);
    EXPECT_EQ(axis.ValueToPixel(7, QRect(0, 0, 300, 101), false), 150);
    axis.Max = 10;
    // NaN gets the middle too. The huge value on the next line stops at a billion in size, which
    // still fits an int; converting 1e300 itself would be undefined.
    EXPECT_EQ(axis.ValueToPixel(std::nan(""), QRect(0, 0, 300, 100), true), 50);
    EXPECT_EQ(axis.ValueToPixel(1e300, QRect(0, 0, 300, 100), false), -1000000000); // reversed: far below
    // A plot without width cannot tell values apart, so the answer is the middle of 5 to 10. The
    // other way round, a size of 0 gives pixel 0.
    EXPECT_EQ(axis.PixelToValue(3, QRect(3, 0, 0, 0), false), 7.5);
    EXPECT_EQ(axis.ValueToPixel(7, QRect(0, 0, 0, 0), true), 0);
}

TEST(DashboardCartesianDataset, EmptyAnswersFixedValues)
{
    const DashboardCartesianDataset d;
    EXPECT_EQ(d.ValueCount(), 0);
    EXPECT_TRUE(d.UseLeftAxis);
    EXPECT_TRUE(d.Label.isEmpty());
    EXPECT_EQ(d.ForeColor(), QColor(0, 0, 0));
    EXPECT_EQ(d.XMax(), 0);
    EXPECT_EQ(d.YMax(), 0);
    // With no points the minimum is the largest double and the maximum 0, so Min exceeds Max.
    // CreateAxis below passes both on unchanged; code that needs a usable range has to look at
    // ValueCount first.
    EXPECT_EQ(d.XMin(), std::numeric_limits<double>::max());
    EXPECT_EQ(d.YMin(), std::numeric_limits<double>::max());
    EXPECT_EQ(d.XSum(), 0);
    EXPECT_EQ(d.LatestValueX(), 0);
    // -1 marks the missing index, whereas YValueForXValue answers a plain 0 that looks the same as
    // a real value of 0.
    EXPECT_EQ(d.IndexOfNearestX(5), -1);
    EXPECT_EQ(d.YValueForXValue(5), 0);
    const auto axis = d.CreateAxis(false);
    EXPECT_EQ(axis->Min, std::numeric_limits<double>::max());
    EXPECT_EQ(axis->Max, 0);
    EXPECT_TRUE(axis->Reverse);
}

TEST(DashboardCartesianDataset, AppendsRaiseTheirEventsAndKeepXOrder)
{
    DashboardCartesianDataset d;
    QSignalSpy appended(&d, &DashboardCartesianDataset::ValueAppended);
    QSignalSpy replaced(&d, &DashboardCartesianDataset::ValuesReplaced);
    d.AppendPoint(10, 1, false);
    d.AppendPoint(20, 2, false);
    ASSERT_EQ(appended.size(), 2);
    EXPECT_EQ(appended[1][0].toDouble(), 20);
    // 15 lies before the current largest X, 20, so the point is sorted into index 1 and
    // ValuesReplaced is raised rather than ValueAppended.
    d.AppendPoint(15, 9, false);
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(d.XValue(1), 15);
    EXPECT_EQ(d.YValue(1), 9);
    EXPECT_EQ(d.XValue(2), 20);

    // Drop-first: the event sees four points, three remain, the smallest X goes.
    int countAtEvent = 0;
    QObject::connect(&d, &DashboardCartesianDataset::ValueAppended, &d,
                     [&](double, double) { countAtEvent = int(d.ValueCount()); });
    d.AppendPoint(40, 4, true);
    EXPECT_EQ(countAtEvent, 4);
    EXPECT_EQ(d.ValueCount(), 3);
    EXPECT_EQ(d.XValue(0), 15);
    EXPECT_EQ(d.XMin(), 15);
    EXPECT_EQ(d.YMax(), 9);
    EXPECT_EQ(d.LatestValueY(), 4);

    DashboardCartesianDataset first;
    QSignalSpy firstReplaced(&first, &DashboardCartesianDataset::ValuesReplaced);
    first.AppendPoint(0, 1, false); // XMax of an empty series is 0: not an append past the end
    EXPECT_EQ(firstReplaced.size(), 1);

    // The series holds three points here, so 3 is the first index that cannot be read, and 4 lies
    // beyond the end even for an insertion.
    EXPECT_THROW(d.XValue(3), core::OutOfBoundsException);
    EXPECT_THROW(d.RemovePoint(-1), core::OutOfBoundsException);
    EXPECT_THROW(d.InsertPoint(4, 1, 1), core::OutOfBoundsException);
    // Inserted at index 0 but with X 100: the latest point is the one with the largest X, whatever
    // index the caller gave.
    d.InsertPoint(0, 100, 5);
    EXPECT_EQ(d.LatestValueX(), 100);
}

TEST(DashboardCartesianDataset, ListsQueriesAndColour)
{
    EXPECT_THROW(DashboardCartesianDataset({1, 2, 3}, {1, 2}), core::UnsupportedOperationException);
    // EXPECT_THROW checks only the type, so the text is checked separately. This block would pass
    // silently if nothing were thrown; the line above covers that.
    try {
        DashboardCartesianDataset({1, 2, 3}, {1, 2});
    } catch (const core::UnsupportedOperationException& e) {
        EXPECT_STREQ(e.what(), "Value arrays must match element counts.");
    }
    // Points are sorted by X and each Y moves with its X, so (3, 30) ends up last.
    const DashboardCartesianDataset sorted({3, 1, 2}, {30, 10, 20});
    EXPECT_EQ(sorted.XValue(0), 1);
    EXPECT_EQ(sorted.YValue(0), 10);
    EXPECT_EQ(sorted.YValue(2), 30);

    // The maximum starts from 0, so a series of negative values reports 0 and not -1. The minimum
    // is the real one.
    const DashboardCartesianDataset negative({1, 2}, {-3, -1});
    EXPECT_EQ(negative.YMax(), 0);
    EXPECT_EQ(negative.YMin(), -3);

    const DashboardCartesianDataset nearest({1, 3, 5}, {0, 0, 0});
    // 4 is equally far from 3 and 5; the tie goes to the lower index.
    EXPECT_EQ(nearest.IndexOfNearestX(4), 1);
    const DashboardCartesianDataset sevens({1, 2, 3}, {7, 2, 7});
    // The first of two equal Y values wins, so X is 1. The search is for an exact match, and 4,
    // which does not occur, answers 0.
    EXPECT_EQ(sevens.XValueForYValue(7), 1);
    EXPECT_EQ(sevens.XValueForYValue(4), 0);
    EXPECT_EQ(sevens.YSum(), 16);

    DashboardCartesianDataset coloured;
    // The alpha is dropped: a half transparent red is stored as opaque red. The copy below takes
    // over the colour, the label and the side.
    coloured.SetForeColor(QColor(255, 0, 0, 128));
    EXPECT_EQ(coloured.ForeColor(), QColor(255, 0, 0));
    coloured.Label = QStringLiteral("Watts");
    coloured.UseLeftAxis = false;
    const DashboardCartesianDataset copy(coloured);
    EXPECT_EQ(copy.ForeColor(), QColor(255, 0, 0));
    EXPECT_EQ(copy.Label, QStringLiteral("Watts"));
    EXPECT_FALSE(copy.UseLeftAxis);
}

TEST(LineGraphViewport, ClampingOnceBoundsAreEnforced)
{
    // One change to a window of 100 to 300 within limits 0 to 1000, with the window expected after
    // it. The flag is the setter's return value: whether anything moved.
    struct Case {
        const char* what;
        std::function<bool(LineGraphViewport&)> change;
        double min, max;
        bool moved;
    };
    // A bound stops at the other one, leaving an empty window (300 to 300) instead of a crossed
    // one. Raising the lower limit to 500 moves only Min, however, so Min can exceed Max
    // afterwards.
    const std::vector<Case> cases{
        {"min below the lower limit", [](auto& v) { return v.SetMin(-50); }, 0, 300, true},
        {"min above max", [](auto& v) { return v.SetMin(400); }, 300, 300, true},
        {"max above the upper limit", [](auto& v) { return v.SetMax(2000); }, 100, 1000, true},
        {"max below min", [](auto& v) { return v.SetMax(50); }, 100, 100, true},
        {"min unchanged", [](auto& v) { return v.SetMin(100); }, 100, 300, false},
        {"lower limit above the window", [](auto& v) { return v.SetLowerLimit(500); }, 500, 300, true},
    };
    for (const Case& c : cases) {
        LineGraphViewport viewport(std::make_shared<DashboardAxis>(false));
        // The window and limits are set before enforcement is switched on, so the set-up is not
        // clamped and the change under test starts from exactly 100 to 300.
        viewport.Place(100, 300);
        viewport.SetLowerLimit(0);
        viewport.SetUpperLimit(1000);
        viewport.EnforceBounds = true;
        EXPECT_EQ(c.change(viewport), c.moved) << c.what;
        EXPECT_EQ(viewport.Min(), c.min) << c.what;
        EXPECT_EQ(viewport.Max(), c.max) << c.what;
    }

    LineGraphViewport open(std::make_shared<DashboardAxis>(false));
    open.Place(100, 300);
    EXPECT_TRUE(open.SetMin(-50)); // not enforced: stored as given
    EXPECT_EQ(open.Min(), -50);
    // NaN is refused even while bounds are not enforced.
    EXPECT_FALSE(open.SetMin(std::nan("")));
}

TEST(LineGraphViewport, ShiftTargets)
{
    struct Case {
        double min, max, lower, upper, amount, target;
    };
    // The target is the new Min, with the width kept. Shifting 100 to 300 by 900 would put Max at
    // 1200, so Min stops at 1000 - 200 = 800. In the last row the window, 500 wide, exceeds the
    // limits, 300 wide: the upper limit wins, 400 - 500 = -100, although that lies below the lower
    // limit.
    for (const Case& c : std::vector<Case>{{100, 300, 0, 1000, 50, 150},
                                           {100, 300, 0, 1000, 900, 800},
                                           {100, 300, 0, 1000, -500, 0},
                                           {0, 500, 100, 400, 10, -100}}) {
        LineGraphViewport viewport(std::make_shared<DashboardAxis>(false));
        viewport.Place(c.min, c.max);
        viewport.SetLowerLimit(c.lower);
        viewport.SetUpperLimit(c.upper);
        EXPECT_EQ(viewport.ShiftTarget(c.amount), c.target) << c.amount;
    }
}

TEST(LineGraphLimits, RangesFromTheSeries)
{
    struct Case {
        const char* what;
        std::vector<DashboardCartesianDataset*> datasets;
        LineGraphLimits::Range horizontal, left, right;
    };
    // The series are allocated with new and owned by the case table as raw pointers. qDeleteAll
    // frees them at the end of each pass, so the loop uses expectations, which do not return
    // early.
    auto series = [](QList<double> xs, QList<double> ys, bool left = true) {
        auto* d = new DashboardCartesianDataset(xs, ys);
        d->UseLeftAxis = left;
        return d;
    };
    // A narrow value range is widened outwards to whole hundredths: 5.004 alone gives 5 to 5.01,
    // and -0.004 to 0.002 gives -0.01 to 0.01. A range of 0.1 stays as it is, and so does a single
    // value already on a hundredth, with zero width. The horizontal range is not widened (7 to 7),
    // and a side without series gets 0 to 100.
    const std::vector<Case> cases{
        {"none", {}, {0, 100}, {0, 100}, {0, 100}},
        {"one whole-hundredths point", {series({7}, {5})}, {7, 7}, {5, 5}, {0, 100}},
        {"one point in between", {series({7}, {5.004})}, {7, 7}, {5, 5.01}, {0, 100}},
        {"narrow range", {series({1, 2}, {12.3456, 12.35})}, {1, 2}, {12.34, 12.35}, {0, 100}},
        {"narrow around zero", {series({1, 2}, {-0.004, 0.002})}, {1, 2}, {-0.01, 0.01}, {0, 100}},
        {"wide enough", {series({1, 2}, {3, 3.1})}, {1, 2}, {3, 3.1}, {0, 100}},
        {"two sides",
         {series({1, 5}, {10, 20}), series({0, 3}, {-4, 2}, false), series({2, 9}, {1, 30})},
         {0, 9},
         {1, 30},
         {-4, 2}},
    };
    for (const Case& c : cases) {
        // The horizontal range comes from all series together, each value range from its own side
        // only. In the last case X runs from 0, found on the right, to 9, found on the left.
        std::vector<const DashboardCartesianDataset*> all, left, right;
        for (auto* d : c.datasets) {
            all.push_back(d);
            (d->UseLeftAxis ? left : right).push_back(d);
        }
        const auto ranges = LineGraphLimits::Compute(all, left, right);
        EXPECT_EQ(ranges.Horizontal, c.horizontal) << c.what;
        // Rounding to hundredths leaves tiny binary errors, so the value ranges get a tolerance;
        // the horizontal ends are taken over unchanged and compare exactly.
        EXPECT_NEAR(ranges.Left.Low, c.left.Low, 1e-12) << c.what;
        EXPECT_NEAR(ranges.Left.High, c.left.High, 1e-12) << c.what;
        EXPECT_NEAR(ranges.Right.Low, c.right.Low, 1e-12) << c.what;
        EXPECT_NEAR(ranges.Right.High, c.right.High, 1e-12) << c.what;
        qDeleteAll(c.datasets);
    }
}

TEST(LineGraphLabelCache, MakesOncePerValueAndStaysBounded)
{
    LineGraphLabelCache cache;
    DashboardAxis axis(true);
    int made = 0;
    // Each label is the running number of the call that made it, so reading "1" a second time
    // proves that it came from the cache.
    const auto make = [&] { return QString::number(++made); };
    EXPECT_EQ(cache.Get(axis, 5, false, make), QStringLiteral("1"));
    EXPECT_EQ(cache.Get(axis, 5, false, make), QStringLiteral("1"));
    EXPECT_EQ(cache.Get(axis, 5, true, make), QStringLiteral("2")); // the legend form is its own table
    EXPECT_EQ(made, 2);

    // A new range drops the axis's table: the values are made again.
    axis.Max = 200;
    EXPECT_EQ(cache.Get(axis, 5, false, make), QStringLiteral("3"));
    EXPECT_EQ(cache.Size(LineGraphLabelCache::Key(axis, false)), 1);

    // Live values on a steady range: the table never exceeds its bound.
    for (int i = 0; i < 3 * int(LineGraphLabelCache::MaxEntries); ++i)
        cache.Get(axis, i + 0.5, true, make);
    // Adding 0.5 to the counter gives a different value on each pass, three times as many as the
    // table may hold, so the bound is really put to the test.
    EXPECT_LE(cache.Size(LineGraphLabelCache::Key(axis, true)), LineGraphLabelCache::MaxEntries);

    // The flag decides what is left of the axis's tick table: with true an empty table stays under
    // the axis ID, with false the entry itself goes.
    cache.ResetTicks(axis.AxisID(), true);
    EXPECT_TRUE(cache.Contains(axis.AxisID()));
    EXPECT_EQ(cache.Size(axis.AxisID()), 0);
    cache.ResetTicks(axis.AxisID(), false);
    EXPECT_FALSE(cache.Contains(axis.AxisID()));
}

} // namespace
} // namespace lumo::ui::controls
