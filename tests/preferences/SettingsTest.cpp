/*
 * Checks that typed settings and the main window's rectangle pass through the preferences store
 * unchanged except for the cut to whole numbers. Each test puts an ApplicationPreferences over a
 * temporary folder, wraps its store in a Settings, and compares what Settings reads and writes
 * with the raw values under their string keys. A recording window takes the place of a real one,
 * so both the resulting geometry and the order of the calls can be compared.
 */
#include "preferences/Settings.h"

#include "preferences/ApplicationPreferences.h"
#include "preferences/Preferences.h"

#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace lumo::preferences;

namespace {

// The main window's geometry as a plain record: its content, and around it a title bar and
// borders for its bounds.
class RecordedWindow final : public Settings::MainWindow {
public:
    double Left() const override { return mBounds.left(); }
    double Top() const override { return mBounds.top(); }
    double Width() const override { return mBounds.width(); }
    double Height() const override { return mBounds.height(); }
    // Deliberately differs from the content rectangle on all four sides, so a mix-up of the two
    // shows in the numbers.
    QRectF Bounds() const override { return mBounds.marginsAdded(QMarginsF(1, 20, 1, 5)); }
    void SetWidth(int width) override { mCalls.append("width"), mBounds.setWidth(width); }
    void SetHeight(int height) override { mCalls.append("height"), mBounds.setHeight(height); }
    // Replaces the whole rectangle, which hides the effect of earlier width and height calls; only
    // mCalls shows that they were made.
    void SetContentRect(const QRectF& rect) override { mCalls.append("content"), mBounds = rect; }

    QRectF mBounds;
    QStringList mCalls;
};

// Fixed answers keep the results independent of the machine's screen and time zone. The folder is
// captured by value, as the closure outlives the parameter.
ApplicationPreferences::Environment TestEnvironment(const QString& dataFolder)
{
    ApplicationPreferences::Environment environment;
    environment.dataFolder = [dataFolder] { return dataFolder; };
    environment.availableArea = [] { return QRect(0, 25, 1440, 900); };
    environment.timeZoneAbbreviation = [] { return QStringLiteral("CET"); };
    return environment;
}

TEST(SettingsTest, TypedKeysReadTheirDefaultsAndStore)
{
    // Declared first, so it is destroyed last, after the preferences that use the folder.
    QTemporaryDir data;
    ApplicationPreferences app(TestEnvironment(data.path()));
    Settings settings(app.Get());
    EXPECT_EQ(settings.PositionSplitterActivity(), 250);
    EXPECT_EQ(settings.PositionSplitterReadings(), 250);
    EXPECT_EQ(settings.PositionSplitterData(), 250);
    EXPECT_TRUE(settings.ShowDriversPrompt());

    settings.SetPositionSplitterActivity(310);
    settings.SetPositionSplitterData(-4);
    settings.SetShowDriversPrompt(false);
    settings.SetPaused(true);
    settings.SetWindowExportFolderItem(FolderItem(data.path()));

    // A second Settings on the same store: the values can't come from anything the first object
    // kept.
    Settings again(app.Get());
    EXPECT_EQ(again.PositionSplitterActivity(), 310);
    EXPECT_EQ(again.PositionSplitterData(), -4);
    EXPECT_FALSE(again.ShowDriversPrompt());
    EXPECT_TRUE(app.Get().Value(QStringLiteral("Paused")).toBool());
    ASSERT_TRUE(again.WindowExportFolderItem().has_value());
    EXPECT_EQ(again.WindowExportFolderItem()->Path(), FolderItem(data.path()).Path());

    // The key was untouched until now and read 250; a stored empty string displaces that default.
    app.Get().SetValue(QStringLiteral("SplitterReadings"), QString());
    EXPECT_EQ(again.PositionSplitterReadings(), 0) << "an empty stored value reads 0";
}

TEST(SettingsTest, MainWindowRectangleIsAppliedAsStoredAndSavedFromTheWindow)
{
    QTemporaryDir data;
    ApplicationPreferences app(TestEnvironment(data.path()));
    Settings settings(app.Get());

    RecordedWindow window;
    settings.PositionWindowMain(window);
    EXPECT_EQ(window.mBounds, QRectF(252, 165, 935, 480)) << "the registered default";

    app.Get().SetRectValue(QStringLiteral("WindowMain"), QRect(100, 50, 935, 480));
    window.mCalls.clear();
    settings.PositionWindowMain(window);
    EXPECT_EQ(window.mCalls, (QStringList{"width", "height", "content"}));
    EXPECT_EQ(window.mBounds, QRectF(100, 50, 935, 480));

    app.Get().SetRectValue(QStringLiteral("WindowMain"), QRect(-5000, -5000, 10, 10));
    settings.PositionWindowMain(window);
    EXPECT_EQ(window.mBounds, QRectF(-5000, -5000, 10, 10)) << "no screen test here";

    // Fractions are cut toward zero, not rounded: -1200.7 gives -1200, and 800.9 gives 800.
    window.mBounds = QRectF(-1200.7, 40.2, 800.9, 600.5);
    settings.SavePositionWindowMain(window);
    EXPECT_EQ(app.Get().Value(QStringLiteral("WindowMain")).toString(), QStringLiteral("-1200,40,800,600"));

    // One rectangle on both roads, the content's: what is saved comes back as it was, start after
    // start, whatever the decorations around it.
    for (int start = 0; start < 3; ++start) {
        // With Bounds saved instead, the first pass would already store -1201,20,802,625, and each
        // further pass would grow it again.
        settings.PositionWindowMain(window);
        settings.SavePositionWindowMain(window);
    }
    EXPECT_EQ(window.mBounds, QRectF(-1200, 40, 800, 600));
    EXPECT_EQ(app.Get().Value(QStringLiteral("WindowMain")).toString(), QStringLiteral("-1200,40,800,600"));
}

}  // namespace
