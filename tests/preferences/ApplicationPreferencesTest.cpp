/*
 * Drives ApplicationPreferences through simulated program starts, where a start is an object built
 * on a made-up data folder, screen area and time zone. By the time Get returns, the defaults are
 * registered and, on a first launch, the values of a legacy Prefs file have been carried over.
 * Tests about later starts build two objects on the same folder one after the other, so what the
 * first leaves behind decides what the second does. A legacy file therefore has to be written
 * before the first start on its folder, or it is ignored.
 */
#include "preferences/ApplicationPreferences.h"

#include "LegacyFileBuilder.h"
#include "preferences/BPrefs.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/PreferenceProblems.h"
#include "preferences/Preferences.h"
#include "preferences/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumo::preferences;
using Builder = lumo::preferences::test::LegacyFileBuilder;

namespace {

// GoogleTest builds a new fixture for each test, so the folder and the zone begin afresh and state
// passes between starts only within one test.
class ApplicationPreferencesTest : public testing::Test {
protected:
    QString DataFolder() const { return mRoot.filePath(QStringLiteral("data")); }
    QString LegacyFile() const { return QDir(DataFolder()).filePath(QStringLiteral("Prefs")); }
    ApplicationPreferences::Environment Environment(QRect area = QRect(0, 25, 1440, 900)) const
    {
        ApplicationPreferences::Environment environment;
        // Creates the folder when asked for it, so a test without a legacy file starts with no
        // data folder at all.
        environment.dataFolder = [folder = DataFolder()] {
            QDir().mkpath(folder);
            return folder;
        };
        environment.availableArea = [area] { return area; };
        // Reads mZone through the fixture at the time of the call, unlike the folder and the area,
        // which are copied. The fixture must outlive the environment.
        environment.timeZoneAbbreviation = [this] { return mZone; };
        return environment;
    }
    // The items alternate between a key and its value. A failed assertion in here leaves this
    // helper but not the test that called it.
    void WriteLegacy(const QList<QByteArray>& items)
    {
        QDir().mkpath(DataFolder());
        const QByteArray key = BPrefs([] { return QString(); }).GenerateKey();
        QFile file(LegacyFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and so flushed, as the helper returns; a start that follows reads it
        // whole.
        file.write(Builder::File(Builder::Record(items), key));
    }

    QTemporaryDir mRoot;
    QString mZone = QStringLiteral("CET");
};

TEST_F(ApplicationPreferencesTest, NewAccountReadsEveryRegisteredDefault)
{
    ApplicationPreferences app(Environment());
    Preferences& store = app.Get();
    EXPECT_EQ(&store, &app.Get());
    EXPECT_FALSE(store.Value(QStringLiteral("FirstLaunch")).toBool());
    EXPECT_TRUE(store.HasKey(QStringLiteral("FirstLaunch")));

    const auto exported = store.Export();
    // FirstLaunch and the thirteen keys listed below. A newly registered default changes this
    // count and needs a line in the table.
    EXPECT_EQ(exported.size(), 14u);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const struct {
        const char* key;
        QVariant value;
    } expected[] = {
        {"WindowMain", QStringLiteral("252,165,935,480")},
        {"ShowDriversPrompt", true},
        {"Paused", false},
        {"SplitterActivity", 250},
        {"SplitterReadings", 250},
        {"SplitterData", 250},
        {"WindowExportFolderItem", QDir::cleanPath(documents)},
        {"LastTimezone", QStringLiteral("CET")},
        {"DefaultExportFormat", 0},
        {"ContactAddress", QString()},
        {"DatabaseFile", QDir(DataFolder()).filePath(QStringLiteral("Vantrel Metering Database.db"))},
        {"Last Carrier", QString()},
        {"Last Phone", QString()},
    };
    // Compared as text, so a number matches whatever integer type the store returns it in.
    for (const auto& entry : expected)
        EXPECT_EQ(store.Value(QString::fromLatin1(entry.key)).toString(), entry.value.toString()) << entry.key;
    EXPECT_EQ(store.RegisteredKeys().first(), QStringLiteral("FirstLaunch"));
    EXPECT_EQ(store.RegisteredKeys().last(), QStringLiteral("Last Phone"));

    // These keys bring their own defaults when read through Get. They are not registered with the
    // store, which is why the export taken above lacks the schedule.
    EXPECT_EQ(NativePreferenceKeys::AutoBackupSchedule.Get(store), 4);
    EXPECT_EQ(NativePreferenceKeys::AutoBackupRetain.Get(store), 1);
    EXPECT_TRUE(NativePreferenceKeys::AutoBackupRemoveData.Get(store));
    EXPECT_FALSE(exported.contains("AutoBackupSchedule"));
}

TEST_F(ApplicationPreferencesTest, DefaultWindowRectangleIsCentredAcrossAndAThirdDown)
{
    // Across: (1440 - 935) / 2 = 252, the half point dropped. Down: 25 + (900 - 480) / 3 = 165.
    EXPECT_EQ(ApplicationPreferences::DefaultWindowRect(QRect(0, 25, 1440, 900)), QRect(252, 165, 935, 480));
    // An area smaller than the window gives a negative offset, rounded towards zero: -135 / 2 is
    // -67 here, and -10 / 3 is -3 below. Rounding down would give -68 and -4.
    EXPECT_EQ(ApplicationPreferences::DefaultWindowRect(QRect(0, 0, 800, 600)).left(), -67);
    EXPECT_EQ(ApplicationPreferences::DefaultWindowRect(QRect(0, 0, 800, 470)).top(), -3);
}

TEST_F(ApplicationPreferencesTest, ZoneAndScreenDefaultsAreComputedAtEachStart)
{
    {
        ApplicationPreferences first(Environment());
        EXPECT_EQ(first.Get().Value(QStringLiteral("LastTimezone")).toString(), QStringLiteral("CET"));
    }
    // The first start must not have saved its CET as a value, or this second start on the same
    // folder would still read it.
    mZone = QStringLiteral("EST");
    ApplicationPreferences second(Environment(QRect(0, 0, 800, 600)));
    EXPECT_EQ(second.Get().Value(QStringLiteral("LastTimezone")).toString(), QStringLiteral("EST"));
    EXPECT_EQ(second.Get().RectValue(QStringLiteral("WindowMain")).left(), -67);
}

TEST_F(ApplicationPreferencesTest, FirstLaunchCarriesTheLegacyValuesOverAndDeletesTheFile)
{
    // The saved left edge lies outside the available area on purpose: a carried-over window is
    // kept as stored, not moved onto the screen.
    const QByteArray window = Builder::Record({Builder::Text("Left"), Builder::Integer(-1200), Builder::Text("Top"),
                                               Builder::Integer(40), Builder::Text("Width"), Builder::Integer(900),
                                               Builder::Text("Height"), Builder::Integer(500)});
    // SplitterReadings is left out to show that a gap in the file does not disturb its neighbours.
    WriteLegacy({Builder::Text("Paused"), Builder::Boolean(true), Builder::Text("SplitterActivity"), Builder::Integer(111),
                 Builder::Text("SplitterData"), Builder::Integer(333), Builder::Text("NoDriversPrompt"),
                 Builder::Boolean(true), Builder::Text("WindowMain"), Builder::Object(window)});

    ApplicationPreferences app(Environment());
    Preferences& store = app.Get();
    EXPECT_TRUE(store.Value(QStringLiteral("Paused")).toBool());
    EXPECT_EQ(store.Value(QStringLiteral("SplitterActivity")).toLongLong(), 111);
    EXPECT_EQ(store.Value(QStringLiteral("SplitterReadings")).toLongLong(), 250) << "a missing key keeps its default";
    EXPECT_EQ(store.Value(QStringLiteral("SplitterData")).toLongLong(), 333);
    // The old key has the opposite sense: NoDriversPrompt true becomes ShowDriversPrompt false.
    EXPECT_FALSE(store.Value(QStringLiteral("ShowDriversPrompt")).toBool());
    EXPECT_EQ(store.RectValue(QStringLiteral("WindowMain")), QRect(-1200, 40, 900, 500));
    EXPECT_FALSE(QFile::exists(LegacyFile()));
}

TEST_F(ApplicationPreferencesTest, LegacyFileWithoutWindowIsStillDeleted)
{
    // A missing window is not damage: the computed default stands and the file goes. A window
    // record that lacks some of its sides keeps the file instead.
    WriteLegacy({Builder::Text("Paused"), Builder::Boolean(false)});
    ApplicationPreferences app(Environment());
    EXPECT_EQ(app.Get().Value(QStringLiteral("WindowMain")).toString(), QStringLiteral("252,165,935,480"));
    EXPECT_TRUE(app.Get().HasKey(QStringLiteral("Paused")));
    EXPECT_FALSE(QFile::exists(LegacyFile()));
}

TEST_F(ApplicationPreferencesTest, SecondStartNeverMigrates)
{
    {
        ApplicationPreferences first(Environment());
        // Completes the first launch although there is no legacy file to read; from then on the
        // folder counts as started.
        first.Get();
    }
    WriteLegacy({Builder::Text("Paused"), Builder::Boolean(true)});
    ApplicationPreferences second(Environment());
    EXPECT_FALSE(second.Get().Value(QStringLiteral("Paused")).toBool());
    EXPECT_TRUE(QFile::exists(LegacyFile())) << "a file put back later stays untouched";
}

TEST_F(ApplicationPreferencesTest, DamagedLegacyWindowIsReportedNotThrown)
{
    QStringList reports;
    // The reporter is shared by the whole process and holds a reference to the local list, so it
    // has to be removed before this test returns.
    PreferenceProblems::InstallReporter([&reports](const QString&, const QString& problem) { reports.append(problem); });
    const QByteArray window = Builder::Record({Builder::Text("Left"), Builder::Integer(1)});  // no Top, Width, Height
    WriteLegacy({Builder::Text("SplitterActivity"), Builder::Integer(111), Builder::Text("WindowMain"),
                 Builder::Object(window)});
    {
        ApplicationPreferences app(Environment());
        EXPECT_NO_THROW(app.Get());
        EXPECT_EQ(app.Get().Value(QStringLiteral("SplitterActivity")).toLongLong(), 111) << "copied values stay";
        EXPECT_EQ(app.Get().Value(QStringLiteral("WindowMain")).toString(), QStringLiteral("252,165,935,480"));
    }
    // Get ran twice on this object, yet the damage is reported once.
    EXPECT_EQ(reports.size(), 1);
    EXPECT_TRUE(QFile::exists(LegacyFile()));
    // The failed attempt used up the first launch, so the file that was kept is not read by the
    // next start.
    ApplicationPreferences again(Environment());
    again.Get();
    EXPECT_EQ(reports.size(), 1) << "never tried again";
    PreferenceProblems::InstallReporter({});
}

TEST_F(ApplicationPreferencesTest, ConcurrentFirstCallsSeeOneFinishedStore)
{
    WriteLegacy({Builder::Text("SplitterData"), Builder::Integer(77)});
    ApplicationPreferences app(Environment());
    // Sized before the threads start: each thread writes its own element, so no lock is needed and
    // nothing is reallocated under them.
    std::vector<Preferences*> seen(8, nullptr);
    std::vector<qint64> splitter(8, 0);
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        // The index is copied because the loop goes on changing it while the threads run.
        threads.emplace_back([&, index] {
            seen[index] = &app.Get();
            splitter[index] = seen[index]->Value(QStringLiteral("SplitterData")).toLongLong();
        });
    }
    // The results may be read only after the joins. The stored 77 differs from the default 250, so
    // a caller let in before the migration ended would show up.
    for (auto& thread : threads)
        thread.join();
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(seen[index], seen[0]);
        EXPECT_EQ(splitter[index], 77) << "no caller sees the store before the migration ends";
    }
}

}  // namespace
