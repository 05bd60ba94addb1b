// The colour row of the dashboard's edit pages: swatches and shades, Select... through the colour
// panel, Reset to the owner's default, and the Reset button's visibility at opening.
#include "ui/main/dashboard/ChartColorSelector.h"

#include "support/ScriptedDialogService.h"

#include <QColorDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumo::ui::main {
namespace {

// Setting the colour from code repaints the main swatch and both shades but never raises the
// selector's own ColorChanged; that signal is kept for Select... and Reset.
TEST(ChartColorSelector, ShadesFollowTheColourAndCodeRaisesNothing)
{
    ChartColorSelector selector;
    QSignalSpy changed(&selector, &ChartColorSelector::ColorChanged);
    QSignalSpy swatch(selector.MainSwatch(), &ColorSwatch::ColorChanged);
    EXPECT_EQ(selector.Colour(), QColor(0, 0, 0));
    EXPECT_EQ(selector.LighterSwatch()->Colour(), QColor(0, 0, 0));

    // The expected shades keep hue and saturation and scale the HSV value by 1.2, capped at 1, and
    // by 0.95. For (100, 50, 0) the value is 0.392, so about 0.471 lighter and 0.373 darker.
    struct Case {
        QColor colour;
        QColor lighter;
        QColor darker;
    };
    const Case cases[] = {
        {QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 0, 0)},
        {QColor(255, 255, 255), QColor(255, 255, 255), QColor::fromHsvF(0, 0, 0.95)},
        {QColor(100, 50, 0), QColor::fromHsvF(QColor(100, 50, 0).hsvHueF(), 1, 100 / 255.0 * 1.2),
         QColor::fromHsvF(QColor(100, 50, 0).hsvHueF(), 1, 100 / 255.0 * 0.95)},
        // A translucent colour gives opaque shades.
        {QColor(0, 0, 200, 100), QColor::fromHsvF(QColor(0, 0, 200).hsvHueF(), 1, 200 / 255.0 * 1.2),
         QColor::fromHsvF(QColor(0, 0, 200).hsvHueF(), 1, 200 / 255.0 * 0.95)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.name(QColor::HexArgb).toStdString());
        selector.SetColour(c.colour);
        EXPECT_EQ(selector.Colour().rgba(), c.colour.rgba());
        const QColor light = selector.LighterSwatch()->Colour();
        const QColor dark = selector.DarkerSwatch()->Colour();
        EXPECT_EQ(light.alpha(), 255);
        EXPECT_EQ(dark.alpha(), 255);
        // The tolerance absorbs rounding to colour channels, yet stays below the smallest step
        // tested, 0.392 to 0.373, so an unscaled shade would still fail.
        EXPECT_NEAR(light.valueF(), c.lighter.valueF(), 0.01);
        EXPECT_NEAR(dark.valueF(), c.darker.valueF(), 0.01);
        // Black and white have no hue, so both sides give -1 there.
        EXPECT_EQ(light.hsvHue(), c.lighter.hsvHue());
    }
    EXPECT_EQ(changed.count(), 0);
    const int swatchChanges = int(swatch.count());
    EXPECT_EQ(swatchChanges, 3);  // black to black was no change
    // The loop ended on this very colour, so setting it again must leave the swatch silent.
    selector.SetColour(QColor(0, 0, 200, 100));
    EXPECT_EQ(swatch.count(), swatchChanges);
    selector.SetColour(QColor(0, 0, 200, 101));  // alpha counts
    EXPECT_EQ(swatch.count(), swatchChanges + 1);
}

TEST(ChartColorSelector, SelectRaisesOnlyForADifferentChosenColour)
{
    ChartColorSelector selector;
    selector.SetColour(Qt::red);
    QSignalSpy changed(&selector, &ChartColorSelector::ColorChanged);
    const auto pick = [](const QColor& colour, bool accept) {
        // The inner lambda captures by value because it runs during the later click, after pick
        // has returned and its colour argument is gone. ASSERT_NE leaves only this lambda, not the
        // test.
        test::Dialogs().ExpectSheet(QStringLiteral("Select Color"), [colour, accept](QObject* object) {
            auto* panel = qobject_cast<QColorDialog*>(object);
            ASSERT_NE(panel, nullptr);
            // The colour is set even when the panel is then rejected, so a selector that took the
            // current colour instead of the accepted one would be caught.
            panel->setCurrentColor(colour);
            accept ? panel->accept() : panel->reject();
        });
    };
    pick(Qt::blue, false);  // closed without a choice
    selector.SelectButton()->click();
    pick(Qt::red, true);  // the colour already shown
    selector.SelectButton()->click();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(selector.Colour(), QColor(Qt::red));

    pick(Qt::blue, true);
    selector.SelectButton()->click();
    // ASSERT stops the test here if nothing was raised, since the next lines index the first
    // emission: new colour first, then the old one.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(changed[0][1].value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(selector.Colour(), QColor(Qt::blue));
    test::Dialogs().VerifyAllUsed();
}

TEST(ChartColorSelector, ResetReturnsToTheDefaultAndAlwaysReports)
{
    ChartColorSelector selector;
    QSignalSpy changed(&selector, &ChartColorSelector::ColorChanged);
    QSignalSpy reset(&selector, &ChartColorSelector::WasReset);

    selector.SetColour(Qt::green);
    selector.Reset();  // no default handled: opaque black
    EXPECT_EQ(selector.Colour(), QColor(0, 0, 0));
    // SetColour(green) was silent, so this single emission comes from Reset, with green as the old
    // colour.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][1].value<QColor>(), QColor(Qt::green));

    // The handler is installed after a first Reset, and the next Reset must already use its
    // answer.
    selector.DefaultColor.Set([] { return QColor(0x97, 0xA2, 0x42); });
    selector.Reset();
    EXPECT_EQ(selector.Colour(), QColor(0x97, 0xA2, 0x42));
    selector.Reset();  // already the default: reported, not changed
    // Three resets give two changes, green to black and black to the default, while WasReset
    // counts all three.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(reset.count(), 3);
}

TEST(ChartColorSelector, OpeningHidesResetUntilTheOwnerShowsIt)
{
    // Open is raised only at the first showing, so each case needs a fresh selector.
    for (const bool ownerShows : {false, true}) {
        ChartColorSelector selector;
        selector.SetRowName(QStringLiteral("Color 4"));
        selector.SetHasResetButton(true);
        // The button was switched on just above, yet the handler must find it off: the selector
        // hides it before raising Open, which lets the owner's choice here stand.
        QObject::connect(&selector, &ChartColorSelector::Open, [&] {
            EXPECT_FALSE(selector.HasResetButton());
            if (ownerShows)
                selector.SetHasResetButton(true);
        });
        QSignalSpy opened(&selector, &ChartColorSelector::Open);
        selector.show();
        selector.hide();
        // A second showing must neither raise Open again nor undo the owner's choice. It also
        // leaves the selector on screen, which isVisible() below depends on.
        selector.show();
        EXPECT_EQ(opened.count(), 1);
        EXPECT_EQ(selector.HasResetButton(), ownerShows);
        EXPECT_EQ(selector.ResetButton()->isVisible(), ownerShows);
        // The row name goes into the accessible name only; the button's text stays the same.
        EXPECT_EQ(selector.SelectButton()->accessibleName(), "Select Color 4");
        EXPECT_EQ(selector.SelectButton()->text(), "Select...");
    }
}

}  // namespace
}  // namespace lumo::ui::main
