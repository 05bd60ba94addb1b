#include "preferences/UserDefaults.h"

#include "core/util/FileErrors.h"
#include "preferences/AppFolders.h"
#include "preferences/Dictionary.h"
#include "preferences/FolderItem.h"
#include "preferences/MacPreferencesEngine.h"
#include "preferences/NativePreferences.h"
#include "preferences/PreferenceProblems.h"
#include "preferences/SettingsFile.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "support/HeldFlushes.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace lumo::preferences;
using lumo::test::HeldFlushes;
using lumo::test::ScopedUmask;

namespace {

// Collects what the stores report, for one test.
class ProblemLog {
public:
    ProblemLog()
    {
        PreferenceProblems::InstallReporter([this](const QString& file, const QString& problem) {
            mReports.append(file + QStringLiteral(": ") + problem);
        });
    }
    ~ProblemLog() { PreferenceProblems::InstallReporter({}); }
    QStringList mReports;
};

TEST(UserDefaultsTest, EveryKindComesBackWithItsOwnKindAfterARestart)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    auto nested = Dictionary::Create();
    nested->SetValue(QStringLiteral("Inner"), 3);
    nested->SetValue(QStringLiteral("inner"), QStringLiteral("other case"));
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 123), QTimeZone::utc());
    const struct {
        const char* key;
        QVariant value;
    } cases[] = {
        {"bool", true},
        {"int", 42},
        {"negative", -7},
        {"int64", QVariant::fromValue(qint64(1) << 40)},
        {"double", 0.1},
        {"text", QStringLiteral("Grüße \"quoted\"\n")},
        {"date", when},
        {"colour", QVariant::fromValue(QColor(1, 2, 3, 200))},
        {"bytes", QByteArray("\x00\xff\x10", 3)},
    };
    {
        UserDefaults defaults(file);
        for (const auto& entry : cases)
            ASSERT_TRUE(defaults.SetObject(QString::fromLatin1(entry.key), entry.value)) << entry.key;
        ASSERT_TRUE(defaults.SetObject(QStringLiteral("dictionary"), FromDictionary(nested)));
        EXPECT_FALSE(defaults.SetObject(QStringLiteral("array"), QVariantList{1}));
        EXPECT_FALSE(defaults.SetObject(QStringLiteral("single"), QVariant(1.5f)));
        ASSERT_TRUE(defaults.Synchronize());
    }
    UserDefaults reopened(file);
    for (const auto& entry : cases) {
        const auto value = reopened.Object(QString::fromLatin1(entry.key));
        ASSERT_TRUE(value.has_value()) << entry.key;
        EXPECT_EQ(value->metaType(), entry.value.metaType()) << entry.key;
        if (entry.value.typeId() == QMetaType::QDateTime)
            EXPECT_EQ(value->toDateTime().toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
        else
            EXPECT_EQ(*value, entry.value) << entry.key;
    }
    const DictionaryPtr dictionary = ToDictionary(*reopened.Object(QStringLiteral("dictionary")));
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->Count(), 2) << "keys compare case-sensitively";
    EXPECT_EQ(dictionary->Value(QStringLiteral("Inner")).toInt(), 3);
    EXPECT_FALSE(reopened.Object(QStringLiteral("array")).has_value());
}

TEST(UserDefaultsTest, DamagedFileIsReportedOnceKeptAsideAndReplaced)
{
    ProblemLog log;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    QStringList kept;
    for (const QByteArray& damaged :
         {QByteArray("{\"format\": \"Vantrel Lumo user defaults\", \"values\": {\"a\":"),
          QByteArray("{\"format\": \"Vantrel Lumo user defaults\", \"version\": 1, "
                     "\"values\": {\"a\": {\"int32\": \"text\"}}}"),
          QByteArray("\x00\x01garbage", 9),
          // Sound in form, but past any size settings take.
          QByteArray("{\"format\": \"Vantrel Lumo user defaults\", \"version\": 1, "
                     "\"values\": {\"a\": {\"text\": \"") +
              QByteArray(9 * 1024 * 1024, 'x') + QByteArray("\"}}}")}) {
        log.mReports.clear();
        QFile output(file);
        ASSERT_TRUE(output.open(QIODevice::WriteOnly));
        output.write(damaged);
        output.close();

        {
            UserDefaults defaults(file);
            EXPECT_FALSE(defaults.Object(QStringLiteral("a")).has_value());
            defaults.SetObject(QStringLiteral("b"), 1);
            EXPECT_TRUE(defaults.Synchronize());
        }
        UserDefaults again(file);
        EXPECT_EQ(again.Object(QStringLiteral("b")).value_or(0).toInt(), 1);
        EXPECT_EQ(log.mReports.size(), 1);
        // Each damaged file is kept, a later one beside the earlier ones, and the report names it.
        const QString asideName = kept.isEmpty() ? file + QStringLiteral(".damaged")
                                                 : folder.filePath(QStringLiteral("defaults.json %1.damaged").arg(kept.size()));
        QFile aside(asideName);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << asideName.toStdString();
        EXPECT_EQ(aside.readAll(), damaged) << "the damaged file is kept for the user";
        EXPECT_TRUE(log.mReports.first().contains(QDir::toNativeSeparators(asideName)));
        kept << asideName;
    }
    for (int i = 0; i < kept.size(); ++i) {
        QFile first(kept[i]);
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        EXPECT_FALSE(first.readAll().isEmpty());
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 5) << "no temporary file is left behind";
}

// The stores read a settings file up to their limit and one byte more, so that a file that has
// grown past the limit since its size was asked shows as larger and is refused.
TEST(UserDefaultsTest, AFileIsReadUpToTheLimitAndOneByteMore)
{
    constexpr qint64 limit = 100;
    const struct {
        qint64 size;
        qint64 read;
    } cases[] = {{0, 0}, {limit - 1, limit - 1}, {limit, limit}, {limit + 1, limit + 1}, {100 * limit, limit + 1}};
    QTemporaryDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        QFile file(folder.filePath(QStringLiteral("settings")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(c.size, 'x'));
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = ReadUpTo(file, limit);
        EXPECT_EQ(qint64(content.size()), c.read);
        EXPECT_EQ(file.error(), QFileDevice::NoError);
    }
}

// A settings file that is there but cannot be opened (here a folder in its place) may hold the
// user's settings: it is reported, never moved aside and never written over.
TEST(UserDefaultsTest, UnreadableFileIsReportedAndLeftAlone)
{
    ProblemLog log;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/kept")));
    {
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.Object(QStringLiteral("a")).has_value());
        defaults.SetObject(QStringLiteral("a"), 1);
        EXPECT_FALSE(defaults.Synchronize());
        EXPECT_EQ(defaults.Object(QStringLiteral("a")).value_or(0).toInt(), 1) << "the value stays in memory";
    }
    ASSERT_EQ(log.mReports.size(), 1);
    EXPECT_TRUE(log.mReports.first().contains(QStringLiteral("could not be read")));
    EXPECT_TRUE(QFileInfo(file + QStringLiteral("/kept")).isDir());
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".damaged")));
}

// A save that cannot be made (a plain file where the folder should be) is reported once, with the
// system's reason, however often it is tried, from the window's thread (beside it) and from
// another; the values stay in memory, and once the way is clear the next call saves them, with no
// change needed.
TEST(UserDefaultsTest, UnwritableFileIsReportedOnceAndRetried)
{
    ProblemLog log;
    QTemporaryDir folder;
    const QString blocker = folder.filePath(QStringLiteral("blocker"));
    QFile(blocker).open(QIODevice::WriteOnly);  // a plain file where the folder should be
    const QString file = blocker + QStringLiteral("/defaults.json");
    UserDefaults defaults(file);
    defaults.SetObject(QStringLiteral("a"), 1);
    EXPECT_TRUE(defaults.Synchronize()) << "the window's thread hands the values over";
    ASSERT_TRUE(lumo::test::SettingsSaved());
    defaults.SetObject(QStringLiteral("a"), 2);
    bool saved = true;
    std::thread elsewhere([&] { saved = defaults.Synchronize(); });
    elsewhere.join();
    EXPECT_FALSE(saved);
    EXPECT_TRUE(defaults.Synchronize());
    ASSERT_TRUE(lumo::test::SettingsSaved());
    ASSERT_EQ(log.mReports.size(), 1) << log.mReports.join('\n').toStdString();
    EXPECT_TRUE(log.mReports.first().contains(lumo::core::FileErrors::SystemReason(ENOTDIR)))
        << log.mReports.first().toStdString();
    EXPECT_EQ(defaults.Object(QStringLiteral("a")).value_or(0).toInt(), 2) << "the value stays in memory";

    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker));
    EXPECT_TRUE(defaults.Synchronize());
    ASSERT_TRUE(lumo::test::SettingsSaved());
    EXPECT_EQ(UserDefaults(file).Object(QStringLiteral("a")).value_or(0).toInt(), 2);
}

// The settings file saved onto a full file system, from the window's thread and from another: the
// old file keeps its bytes, nothing of the save is left beside it, and the failure is told once,
// with the system's reason.
TEST(UserDefaultsTest, ASaveOntoAFullDiskKeepsTheOldFileAndIsToldOnce)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    lumo::test::SmallDisk disk(folder, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    std::mutex reportsMutex;
    QStringList reports;
    PreferenceProblems::InstallReporter([&](const QString&, const QString& problem) {
        std::lock_guard lock(reportsMutex);
        reports.append(problem);
    });
    const QString file = folder + QStringLiteral("/defaults.json");
    UserDefaults defaults(file);
    defaults.SetObject(QStringLiteral("a"), 1);
    ASSERT_TRUE(defaults.Synchronize());
    ASSERT_TRUE(lumo::test::SettingsSaved());
    const QByteArray old = lumo::test::FileBytes(file);
    ASSERT_GT(disk.Fill(), 0);
    defaults.SetObject(QStringLiteral("a"), 2);
    defaults.SetObject(QStringLiteral("b"), QString(4096, QLatin1Char('x')));
    EXPECT_TRUE(defaults.Synchronize()) << "the window's thread hands the values over";
    ASSERT_TRUE(lumo::test::SettingsSaved());
    bool saved = true;
    std::thread elsewhere([&] { saved = defaults.Synchronize(); });
    elsewhere.join();
    EXPECT_FALSE(saved);
    EXPECT_EQ(lumo::test::FileBytes(file), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("defaults")),
              QStringList{QStringLiteral("defaults.json")});
    {
        std::lock_guard lock(reportsMutex);
        ASSERT_EQ(reports.size(), 1) << reports.join('\n').toStdString();
        EXPECT_TRUE(reports.first().contains(lumo::core::FileErrors::SystemReason(ENOSPC)))
            << reports.first().toStdString();
    }
    PreferenceProblems::InstallReporter({});
}

// A damaged settings file's report names the database now open (the default one) and the way back
// to the one used before, File > Database Manager..., with its path when the damaged file still
// names it; the defaults are taken either way.
TEST(UserDefaultsTest, ADamagedFilesReportNamesTheDatabaseNowOpenAndTheWayBack)
{
    const QString now = QDir::toNativeSeparators(AppFolders::DefaultDatabaseFile());
    const struct {
        const char* what;
        QByteArray damaged;
        QString before;
    } cases[] = {
        {"the path still readable",
         "{\"format\": \"Vantrel Lumo user defaults\", \"version\": 1, \"values\": {\"Paused\": {\"bool\": "
         "true}, "
         "\"DatabaseFile\": {\"text\": \"/data/Meters \\\"2026\\\".db\"}, \"Splitter\": {\"int32\": ",
         QStringLiteral("/data/Meters \"2026\".db")},
        {"no path left", QByteArray("\x00\x01garbage", 9), QString()},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        ProblemLog log;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("defaults.json"));
        lumo::test::WriteFile(file, item.damaged);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.Object(QStringLiteral("DatabaseFile")).has_value()) << "the defaults are taken";
        ASSERT_EQ(log.mReports.size(), 1);
        const QString report = log.mReports.first();
        EXPECT_TRUE(
            report.contains(QStringLiteral("The database now open is the default one, \"%1\".").arg(now)))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("File > Database Manager..."))) << report.toStdString();
        if (!item.before.isEmpty()) {
            EXPECT_TRUE(
                report.contains(QStringLiteral("The database used before is \"%1\"").arg(item.before)))
                << report.toStdString();
        } else {
            EXPECT_FALSE(report.contains(QStringLiteral("used before is"))) << report.toStdString();
        }
    }
}

// The names of the files and folders the process holds open under `folder`, as the system
// names them ("... (deleted)" for a file no longer in its folder).
QStringList OpenUnder(const QString& folder)
{
    QStringList open;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = entry.symLinkTarget();
        if (target.startsWith(folder))
            open << target;
    }
    return open;
}

mode_t ModeOf(const QString& file)
{
    struct stat status {};
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

int StoredA(const QString& file)
{
    return UserDefaults(file).Object(QStringLiteral("a")).value_or(0).toInt();
}

// A save on the window's thread never waits for the disk: Synchronize hands the values over and
// returns, and the save runs beside the window, whose timer keeps firing while its flush is held.
// The new contents are flushed before they are put in place (the file holds the old values
// meanwhile), then the folder; the file is its owner's alone whatever the umask and the old file's
// mode, and nothing of the save is left open.
TEST(UserDefaultsTest, ASaveOnTheWindowsThreadRunsBesideItAndIsFlushedBeforeItIsInPlace)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults defaults(file);
        defaults.SetObject(QStringLiteral("a"), 1);
        ASSERT_TRUE(defaults.Synchronize());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    HeldFlushes held(folder.path());
    {
        UserDefaults defaults(file);
        defaults.SetObject(QStringLiteral("a"), 2);
        {
            const ScopedUmask permissive(0);
            ASSERT_TRUE(defaults.Synchronize());
        }
        EXPECT_EQ(held.Ended(), 0) << "Synchronize waited for a flush";
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the settings file was flushed";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
        EXPECT_EQ(StoredA(file), 1) << "the new contents were put in place before their flush";
        held.Release();
    }
    EXPECT_EQ(held.Ended(), held.Begun()) << "the store's end waited for its save";
    EXPECT_EQ(StoredA(file), 2);
    EXPECT_EQ(ModeOf(file), mode_t(0600));
    EXPECT_EQ(held.Flushed(),
              (QStringList{HeldFlushes::OfFile(file) + QStringLiteral(" (no name)"), folder.path()}));
    EXPECT_EQ(OpenUnder(folder.path()), QStringList());
}

// Off the window's thread the file and its folder are on the disk before Synchronize returns, and
// the file is its owner's alone there too.
TEST(UserDefaultsTest, ASaveOnAnotherThreadReturnsOnceTheFileIsOnTheDisk)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    UserDefaults defaults(file);
    defaults.SetObject(QStringLiteral("a"), 1);
    HeldFlushes flushes(folder.path());
    std::atomic<bool> returned{false};
    bool saved = false;
    std::thread saving([&] {
        const ScopedUmask permissive(0);
        saved = defaults.Synchronize();
        returned = true;
    });
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return flushes.Held() > 0; }));
    EXPECT_FALSE(returned) << "the save returned before its flush";
    EXPECT_EQ(StoredA(file), 0) << "the contents take the name once they are on the disk";
    flushes.Release();
    saving.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(flushes.Begun(), 2);
    EXPECT_EQ(flushes.BegunOnMainThread(), 0);
    EXPECT_EQ(StoredA(file), 1);
    EXPECT_EQ(ModeOf(file), mode_t(0600));
    EXPECT_EQ(OpenUnder(folder.path()), QStringList());
}

// Off the window's thread a save that finds nothing new still returns only once the values are on
// the disk: the window's thread handed them over (the same value, or another key), and their save
// beside the window is under way.
TEST(UserDefaultsTest, ASaveOffTheWindowsThreadWaitsForTheValuesTheWindowHandedOver)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    UserDefaults defaults(file);
    HeldFlushes flushes(folder.path());
    defaults.SetObject(QStringLiteral("a"), 1);
    ASSERT_TRUE(defaults.Synchronize()); // the window's thread: handed over
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return flushes.Held() > 0; }));
    std::atomic<bool> returned{false};
    bool saved = false;
    int storedAtReturn = -1;
    std::thread saving([&] {
        defaults.SetObject(QStringLiteral("a"), 1); // nothing new
        saved = defaults.Synchronize();
        storedAtReturn = StoredA(file);
        returned = true;
    });
    EXPECT_TRUE(flushes.WindowTurnsWhileHeld());
    EXPECT_FALSE(returned) << "the save returned while the values were still on their way to the disk";
    flushes.Release();
    saving.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(storedAtReturn, 1);
}

// Saves that follow each other while a flush is held: the one under way ends, then only the newest
// is written; the file ends with the last values.
TEST(UserDefaultsTest, SavesInQuickSuccessionEndWithTheNewest)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    HeldFlushes flushes(folder.path());
    {
        UserDefaults defaults(file);
        defaults.SetObject(QStringLiteral("a"), 1);
        ASSERT_TRUE(defaults.Synchronize());
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return flushes.Held() > 0; }));
        for (int value = 2; value <= 4; ++value) {
            defaults.SetObject(QStringLiteral("a"), value);
            ASSERT_TRUE(defaults.Synchronize());
        }
        EXPECT_FALSE(QFile::exists(file)) << "in place before its flush";
        flushes.Release();
    }
    EXPECT_EQ(StoredA(file), 4);
    EXPECT_EQ(flushes.Flushed().size(), 4) << "the first save and the newest, each a file and its folder: "
                                           << flushes.Flushed().join(", ").toStdString();
    EXPECT_EQ(OpenUnder(folder.path()), QStringList());
}

// The quit's last save (its hold of the saves ending) is on the disk before the store is gone:
// the end of the store waits for the flush under way.
TEST(UserDefaultsTest, AFlushUnderWayAtTheStoresEndIsWaitedFor)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    HeldFlushes flushes(folder.path());
    auto store = std::make_unique<NativePreferences>(std::make_shared<UserDefaults>(file));
    {
        const Preferences::SaveHold quitting(*store);
        store->SetValue(QStringLiteral("a"), 7);
        EXPECT_EQ(flushes.Begun(), 0);
    }
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return flushes.Held() > 0; }));
    std::atomic<bool> gone{false};
    std::thread ending([&] {
        store.reset();
        gone = true;
    });
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return gone.load(); }, 300))
        << "the store ended before its flush";
    flushes.Release();
    ending.join();
    EXPECT_EQ(flushes.Ended(), 2);
    EXPECT_EQ(flushes.Flushed(),
              (QStringList{HeldFlushes::OfFile(file) + QStringLiteral(" (no name)"), folder.path()}));
    EXPECT_EQ(StoredA(file), 7);
    EXPECT_EQ(OpenUnder(folder.path()), QStringList());
}

// A save beside the window whose flush fails is told with the system's reason, once, in the log
// and to the user; the file stays as it was (the new contents never took its name), and the store
// does not count the save as made: the next Synchronize saves again, with no change needed.
TEST(UserDefaultsTest, AFailedFlushIsToldAsItselfAndTheFileSavedAgain)
{
    static std::mutex logMutex;
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
            std::lock_guard lock(logMutex);
            logged << line;
        });
    const auto log = [] {
        std::lock_guard lock(logMutex);
        return logged.join('\n');
    };
    ProblemLog problems;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    HeldFlushes flushes(folder.path());
    flushes.FailWith(EIO);
    flushes.Release();
    {
        UserDefaults defaults(file);
        defaults.SetObject(QStringLiteral("a"), 1);
        ASSERT_TRUE(defaults.Synchronize());
        ASSERT_TRUE(lumo::test::SettingsSaved());
        EXPECT_TRUE(log().contains(QStringLiteral("\"%1\" could not be saved: Input/output error").arg(file)))
            << log().toStdString();
        ASSERT_EQ(problems.mReports.size(), 1);
        EXPECT_TRUE(problems.mReports.first().contains(QStringLiteral("Input/output error")));
        EXPECT_FALSE(QFile::exists(file));
        flushes.FailWith(0);
        ASSERT_TRUE(defaults.Synchronize());
        ASSERT_TRUE(lumo::test::SettingsSaved());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(problems.mReports.size(), 1);
    EXPECT_EQ(flushes.Flushed().size(), 3) << flushes.Flushed().join(", ").toStdString();
    EXPECT_EQ(StoredA(file), 1);
}

// A settings file that is a link (to a file kept elsewhere) is written where the link leads.
TEST(UserDefaultsTest, ASaveThroughALinkWritesTheFileItLeadsTo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("kept")));
    const QString target = folder.filePath(QStringLiteral("kept/defaults.json"));
    const QString link = folder.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults kept(target);
        kept.SetObject(QStringLiteral("a"), 1);
        ASSERT_TRUE(kept.Synchronize());
    }
    ASSERT_TRUE(QFile::link(target, link));
    {
        UserDefaults defaults(link);
        defaults.SetObject(QStringLiteral("a"), 3);
        ASSERT_TRUE(defaults.Synchronize());
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(StoredA(target), 3);
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("kept"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("defaults.json")});
}

TEST(UserDefaultsTest, EngineAcceptsAndKeepsTheKindsOfTheStore)
{
    QTemporaryDir folder;
    MacPreferencesEngine engine(std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("d.json"))));
    for (const QVariant& accepted : {QVariant(true), QVariant(1), QVariant(1.5), QVariant(1.5f), QVariant(QStringLiteral("t")),
                                     QVariant(QDateTime::currentDateTime()), QVariant::fromValue(QColor(Qt::red)),
                                     QVariant(QRect()), QVariant(QPoint()), QVariant(QSize()),
                                     QVariant::fromValue(FolderItem(folder.path())), FromDictionary(Dictionary::Create())})
        EXPECT_TRUE(engine.SupportsValue(accepted)) << accepted.typeName();
    for (const QVariant& refused : {QVariant(), QVariant(QVariantList{}), QVariant(QByteArray("x"))})
        EXPECT_FALSE(engine.SupportsValue(refused)) << refused.typeName();

    EXPECT_FALSE(engine.HasKey(QStringLiteral("k")));
    engine.SetValue(QStringLiteral("k"), QStringLiteral("text"));
    EXPECT_TRUE(engine.HasKey(QStringLiteral("k")));
    engine.DeleteValue(QStringLiteral("k"));
    EXPECT_FALSE(engine.HasKey(QStringLiteral("k")));

    engine.SetValue(QStringLiteral("rect"), QRect(1, 2, 3, 4));
    engine.SetValue(QStringLiteral("single"), QVariant(2.5f));
    EXPECT_FALSE(engine.HasKey(QStringLiteral("rect"))) << "a rectangle object itself writes nothing";
    EXPECT_FALSE(engine.HasKey(QStringLiteral("single")));
    engine.SetValue(QStringLiteral("flag"), true);
    EXPECT_EQ(engine.Value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
}

TEST(UserDefaultsTest, NativePreferencesShareTheStandardStore)
{
    NativePreferences first(QStringLiteral("Vantrel Metering"), QStringLiteral("Vantrel Lumo"));
    NativePreferences second(QStringLiteral("Anything"), QStringLiteral("Else"));
    first.SetValue(QStringLiteral("Shared"), 12);
    EXPECT_EQ(second.Value(QStringLiteral("Shared")).toInt(), 12);
    const QString expected =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("com.vantrel.lumo.json");
    EXPECT_EQ(UserDefaults::StandardFile(), expected);
    ASSERT_TRUE(lumo::test::SettingsSaved());
    EXPECT_TRUE(QFile::exists(expected));
}

}  // namespace
