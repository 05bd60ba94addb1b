/*
 * Follows XMLPreferences through its life: reading the file when constructed, answering values
 * from memory, and saving on WriteToFile or Close. A test usually changes values in one object,
 * saves, waits with SettingsSaved, and then examines the file or opens a second XMLPreferences on
 * the same name. That wait matters, because on the main thread a save only hands its bytes over.
 * Tests of bad files and failing saves also install a reporter in PreferenceProblems, which
 * outlives the object under test, and take it out again at the end.
 */
#include "preferences/XMLPreferences.h"

#include "core/util/FileErrors.h"
#include "preferences/PreferenceProblems.h"
#include "preferences/XMLDictionary1.h"
#include "preferences/XmlPreferenceKeys.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <mutex>
#include <thread>

#include "support/QtPrinters.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace lumo::preferences;

namespace {

// The place where a preferences name must end up, worked out here without asking XMLPreferences,
// so that File() can be checked against it.
QString PrefsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("Vantrel Lumo.prefs");
}

// A file that cannot be opened gives the same empty result as an empty file, so callers look for
// expected content instead of relying on emptiness.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. The folder is created
// first, since QFile does not create missing folders, and the bytes are flushed when the QFile
// goes out of scope.
void WriteAll(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Reading a value, asking for a key or fetching a default must neither store anything nor create
// the file.
TEST(XMLPreferencesTest, FirstLaunchAnswersDefaultsAndWritesNothing)
{
    XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
    EXPECT_EQ(prefs.File().Path(), PrefsPath());
    // The fallback passed to Value is only returned, not remembered, so HasKey still answers false
    // on the next line.
    EXPECT_EQ(prefs.Value(QStringLiteral("selectedMeterInList"), -1).toInt(), -1);
    EXPECT_FALSE(prefs.HasKey(QStringLiteral("selectedMeterInList")));
    EXPECT_EQ(XmlPreferenceKeys::LineChartColor(2).Get(prefs), QColor(0xED, 0x95, 0x34));
    // Numbered settings put their number at the end of the key: 12 gives a key ending in
    // "Address12".
    EXPECT_EQ(XmlPreferenceKeys::OverrideNimboServerAddress(12, QStringLiteral("gateway.example")).key,
              QStringLiteral("OverrideNimboServerAddress12"));
    EXPECT_FALSE(QFile::exists(PrefsPath()));
}

// Goes through the typed keys and through plain SetValue, and checks the same values three times:
// in memory, in the text of the file and in a second object.
TEST(XMLPreferencesTest, ValuesLiveInMemoryUntilWrittenAndReadBackEqual)
{
    QTemporaryDir folder;
    XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
    XmlPreferenceKeys::DatabaseManagerAtStartup.Set(prefs, true);
    XmlPreferenceKeys::SelectedMeterInList.Set(prefs, 1234);
    XmlPreferenceKeys::MetersEnabledState.Set(prefs, QStringLiteral("+1,-2"));
    XmlPreferenceKeys::OverrideNimboServer(7).Set(prefs, true);
    XmlPreferenceKeys::LineChartColor(1).Set(prefs, QColor(1, 2, 3));
    prefs.SetValue(QStringLiteral("Folder"), QVariant::fromValue(FolderItem(folder.path())));
    EXPECT_EQ(XmlPreferenceKeys::SelectedMeterInList.Get(prefs), 1234);
    // Setting values does not touch the disk; until a write is asked for there is no file.
    EXPECT_FALSE(QFile::exists(PrefsPath()));

    // With this umask a file created in the ordinary way would get mode 0644. Finding 0600 shows
    // that the save sets the mode itself and does not lean on the umask.
    const lumo::test::ScopedUmask umask(022);
    ASSERT_TRUE(prefs.Close());
    ASSERT_TRUE(lumo::test::SettingsSaved());
    EXPECT_EQ(lumo::test::ModeOf(PrefsPath()), 0600);
    // A file of an earlier release that others could read is theirs no longer once written.
    ASSERT_TRUE(QFile(PrefsPath())
                    .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The object stays usable after Close: a value set later is kept and goes out with the next
    // WriteToFile.
    prefs.SetValue(QStringLiteral("After"), QStringLiteral("close"));
    ASSERT_TRUE(prefs.WriteToFile());
    ASSERT_TRUE(lumo::test::SettingsSaved());
    EXPECT_EQ(lumo::test::ModeOf(PrefsPath()), 0600);

    const QString text = QString::fromUtf8(ReadAll(PrefsPath()));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmldict PUBLIC")) << text.toStdString();
    EXPECT_TRUE(text.contains("\t<key>selectedMeterInList</key>\n\t<integer>1234</integer>\n"));
    // The colour 1, 2, 3 is written as one hexadecimal number without leading zeros, so 0x010203
    // becomes "#10203". The reader has to fill up from the left to get the same colour back.
    EXPECT_TRUE(text.contains("<color>#10203</color>"));

    XMLPreferences reread(QStringLiteral("Vantrel Lumo.prefs"));
    EXPECT_TRUE(XmlPreferenceKeys::DatabaseManagerAtStartup.Get(reread));
    EXPECT_EQ(XmlPreferenceKeys::SelectedMeterInList.Get(reread), 1234);
    EXPECT_EQ(XmlPreferenceKeys::MetersEnabledState.Get(reread), QStringLiteral("+1,-2"));
    EXPECT_TRUE(XmlPreferenceKeys::OverrideNimboServer(7).Get(reread));
    // Number 8 was never set, so it answers its default even though number 7 is stored.
    EXPECT_FALSE(XmlPreferenceKeys::OverrideNimboServer(8).Get(reread));
    EXPECT_EQ(XmlPreferenceKeys::LineChartColor(1).Get(reread), QColor(1, 2, 3));
    EXPECT_EQ(reread.Value(QStringLiteral("After")).toString(), QStringLiteral("close"));
    const auto item = ToFolderItem(reread.Value(QStringLiteral("Folder")));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Path(), FolderItem(folder.path()).Path());
}

// Folders also have a text form that begins with a marker, so an ordinary string starting the same
// way must not be taken for a folder, and the escape used to tell them apart must not leak into
// values.
TEST(XMLPreferencesTest, UserTextThatLooksLikeAFolderStaysText)
{
    // The marker followed by the Base64 of a path has the outward form of a stored folder. The
    // second string begins with the escape itself, which must not be stripped as if the save had
    // added it.
    const QString lookalike = XMLPreferences::kFolderMarker + QString::fromLatin1(QByteArray("/etc").toBase64());
    const QString escaped = XMLPreferences::kTextEscape + QStringLiteral("also text");
    {
        XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
        prefs.SetValue(QStringLiteral("Text"), lookalike);
        prefs.SetValue(QStringLiteral("Escaped"), escaped);
        EXPECT_EQ(prefs.Value(QStringLiteral("Text")).toString(), lookalike);
        ASSERT_TRUE(prefs.WriteToFile());
        ASSERT_TRUE(lumo::test::SettingsSaved());
    }
    XMLPreferences reread(QStringLiteral("Vantrel Lumo.prefs"));
    // The type is checked besides the text, because the value has to be a string and not a folder
    // that merely converts to one.
    EXPECT_EQ(reread.Value(QStringLiteral("Text")).typeId(), QMetaType::QString);
    EXPECT_EQ(reread.Value(QStringLiteral("Text")).toString(), lookalike);
    EXPECT_EQ(reread.Value(QStringLiteral("Escaped")).toString(), escaped);
}

// Old files hold folders as text. They must be understood on reading, and the next save turns them
// into the newer "file" element.
TEST(XMLPreferencesTest, FolderTextsOfEarlierVersionsAreRead)
{
    QTemporaryDir folder;
    // The 60 extra letters make the path long enough for its text form to need more than one line.
    const FolderItem item(folder.path() + QStringLiteral("/") + QString(60, 'x'));
    QDir().mkpath(item.Path());
    const QString legacyText = XMLPreferences::LegacyFolderText(item);
    EXPECT_TRUE(legacyText.contains("\r\n")) << "a long reference is wrapped at 76 characters";

    auto old = Dictionary::Create();
    old->SetValue(QStringLiteral("Folder"), legacyText);
    // This folder is never created, so it can only be kept by its path.
    old->SetValue(QStringLiteral("Gone"), XMLPreferences::LegacyFolderText(FolderItem(folder.path() + "/gone")));
    old->SetValue(QStringLiteral("Number"), 3);
    QDir().mkpath(QFileInfo(PrefsPath()).absolutePath());
    // Saved through XMLDictionary1 directly, so the file holds the old text as it stands and not
    // the form that XMLPreferences itself would write.
    ASSERT_TRUE(XMLDictionary1::SaveXML(old, FolderItem(PrefsPath()), false, true));

    XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
    const auto read = ToFolderItem(prefs.Value(QStringLiteral("Folder")));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Path(), item.Path());
    EXPECT_EQ(prefs.Value(QStringLiteral("Number")).toInt(), 3);

    // A folder that cannot be found now (an unmounted disk, say) is kept as it was, through a
    // write of the file and a new read, both from the old text form and from the "file" element.
    const QString gone = FolderItem(folder.path() + "/gone").Path();
    // The first round reads the old text and saves it; the second reads what the first one wrote,
    // which is the "file" element. A folder lost in either form would fail with its round number.
    for (int round = 0; round < 2; ++round) {
        XMLPreferences current(QStringLiteral("Vantrel Lumo.prefs"));
        const auto kept = ToFolderItem(current.Value(QStringLiteral("Gone")));
        ASSERT_TRUE(kept.has_value()) << "round " << round;
        EXPECT_EQ(kept->Path(), gone);
        EXPECT_FALSE(kept->Exists());
        ASSERT_TRUE(current.WriteToFile());
        ASSERT_TRUE(lumo::test::SettingsSaved());
    }
    EXPECT_TRUE(ReadAll(PrefsPath()).contains("<file")) << ReadAll(PrefsPath()).toStdString();
}

// A key from the file and the same key in other letter case are one entry, for reading and for
// replacing.
TEST(XMLPreferencesTest, KeysMatchWhateverTheirLetterCase)
{
    WriteAll(PrefsPath(), "<xmldict version=\"1.1\"><key>SelectedMeterInList</key><integer>42</integer>"
                          "<key>databasemanageratstartup</key><true/></xmldict>");
    XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
    EXPECT_EQ(XmlPreferenceKeys::SelectedMeterInList.Get(prefs), 42);
    EXPECT_TRUE(XmlPreferenceKeys::DatabaseManagerAtStartup.Get(prefs));
    XmlPreferenceKeys::SelectedMeterInList.Set(prefs, 7);
    ASSERT_TRUE(prefs.WriteToFile());
    ASSERT_TRUE(lumo::test::SettingsSaved());
    const QString text = QString::fromUtf8(ReadAll(PrefsPath()));
    // The file contained a single integer, stored under a different spelling. A second one would
    // mean that setting the value had added an entry beside the old one instead of replacing it.
    EXPECT_EQ(text.count(QStringLiteral("<integer>")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("<integer>7</integer>")) << text.toStdString();
}

// An unreadable file must not stop the program: it is set aside under another name, reported, and
// the settings start empty.
TEST(XMLPreferencesTest, DamagedFileIsReportedOnceAndReplaced)
{
    QStringList reports;
    // The reporter holds a reference to the local list, so it has to be removed before this
    // function returns.
    PreferenceProblems::InstallReporter([&reports](const QString& file, const QString&) { reports.append(file); });
    // Cut off in the middle of a closing tag, so the text is not well-formed and even the complete
    // looking key a is not taken over.
    WriteAll(PrefsPath(), "<xmldict version=\"1.1\"><key>a</key><integer>1</int");
    {
        XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
        EXPECT_FALSE(prefs.HasKey(QStringLiteral("a")));
        prefs.SetValue(QStringLiteral("b"), 2);
        EXPECT_TRUE(prefs.Close());
        ASSERT_TRUE(lumo::test::SettingsSaved());
    }
    // Opens the sound file saved in the block above, so the list of reports must still have just
    // one entry.
    XMLPreferences again(QStringLiteral("Vantrel Lumo.prefs"));
    EXPECT_EQ(again.Value(QStringLiteral("b")).toInt(), 2);
    EXPECT_EQ(reports, QStringList{PrefsPath()});
    EXPECT_TRUE(ReadAll(PrefsPath() + ".damaged").startsWith("<xmldict"));
    // A second damaged file is kept beside the first, which stays as it was.
    WriteAll(PrefsPath(), "<xmldict version=\"1.1\"><key>c</key><second");
    { XMLPreferences damagedAgain(QStringLiteral("Vantrel Lumo.prefs")); }
    EXPECT_EQ(reports.size(), 2);
    EXPECT_TRUE(ReadAll(PrefsPath() + ".damaged").contains("<integer>1</int"));
    // The name ending in ".damaged" is already taken, so the second copy gets a number before that
    // ending.
    EXPECT_TRUE(ReadAll(QFileInfo(PrefsPath()).path() + "/Vantrel Lumo.prefs 1.damaged").contains("<second"));
    PreferenceProblems::InstallReporter({});
}

// A sound file far larger than settings take is refused as the user defaults refuse theirs: not
// read, reported once with its reason, and kept whole beside the store, which the next write
// does not touch.
TEST(XMLPreferencesTest, OversizeFileIsRefusedReportedOnceAndKept)
{
    QStringList reports;
    // File and problem are joined into one text, so the checks below can find both the path and
    // the reason in it.
    PreferenceProblems::InstallReporter(
        [&reports](const QString& file, const QString& problem) { reports.append(file + QStringLiteral(": ") + problem); });
    // The filler alone is 8388608 bytes and the tags come on top, so the document is over the
    // limit while still being well-formed. Its size is the only ground for refusing it.
    const QByteArray filler(8 * 1024 * 1024, 'x');
    const QByteArray oversize = "<xmldict version=\"1.1\"><key>a</key><integer>1</integer><key>big</key><string>" +
                                filler + "</string></xmldict>";
    WriteAll(PrefsPath(), oversize);
    {
        XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
        EXPECT_FALSE(prefs.HasKey(QStringLiteral("a")));
        prefs.SetValue(QStringLiteral("b"), 2);
        EXPECT_TRUE(prefs.Close());
        ASSERT_TRUE(lumo::test::SettingsSaved());
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.front().startsWith(PrefsPath())) << reports.front().toStdString();
    EXPECT_TRUE(reports.front().contains(QStringLiteral("larger than 8 MB"))) << reports.front().toStdString();
    // The name of the kept copy is taken from the message itself, which checks that the user is
    // told the place where the file really is.
    const auto kept = QRegularExpression(QStringLiteral("kept as \"([^\"]+)\"")).match(reports.front());
    ASSERT_TRUE(kept.hasMatch()) << reports.front().toStdString();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both byte arrays, some 8 MB each,
    // on a failure.
    EXPECT_TRUE(ReadAll(kept.captured(1)) == oversize);
    XMLPreferences again(QStringLiteral("Vantrel Lumo.prefs"));
    EXPECT_EQ(again.Value(QStringLiteral("b")).toInt(), 2);
    EXPECT_FALSE(again.HasKey(QStringLiteral("big")));
    // Opening the new, small file adds no report.
    EXPECT_EQ(reports.size(), 1);
    QFile::remove(kept.captured(1));
    PreferenceProblems::InstallReporter({});
}

// The preferences file saved onto a full file system, from the window's thread and from another:
// the old file keeps its bytes, nothing of the save is left beside it, and the failure is told
// once, with the system's reason. Once there is room, the next write saves.
TEST(XMLPreferencesTest, ASaveOntoAFullDiskKeepsTheOldFileAndIsToldOnce)
{
    const QString folder = QFileInfo(PrefsPath()).absolutePath() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(folder));
    lumo::test::SmallDisk disk(folder, 1);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: "
                     << disk.Error().toStdString();
    QStringList reports;
    // The reporter may be called from another thread than the test's, so the list is guarded on
    // both sides.
    std::mutex reportsMutex;
    PreferenceProblems::InstallReporter([&](const QString&, const QString& problem) {
        std::lock_guard lock(reportsMutex);
        reports.append(problem);
    });
    const QString file = folder + QStringLiteral("/Vantrel Lumo.prefs");
    // The name may contain a folder; it is resolved below the same configuration folder and so
    // lands on the small disk.
    XMLPreferences prefs(QStringLiteral("small/Vantrel Lumo.prefs"));
    ASSERT_EQ(prefs.File().Path(), file);
    prefs.SetValue(QStringLiteral("kept"), 1);
    ASSERT_TRUE(prefs.WriteToFile());
    ASSERT_TRUE(lumo::test::SettingsSaved());
    // Taken after a successful save and before the disk is filled, as the state that both failing
    // saves must leave untouched.
    const QByteArray old = ReadAll(file);
    ASSERT_TRUE(old.contains("<key>kept</key>"));
    ASSERT_GT(disk.Fill(), 0);
    // Makes the next version over 4000 bytes longer than the file on disk.
    prefs.SetValue(QStringLiteral("lost"), QString(4096, QLatin1Char('x')));
    // True means only that the save was accepted here. Its failure comes later and reaches the
    // user through the reporter, not through this return value.
    EXPECT_TRUE(prefs.WriteToFile()) << "the window's thread hands the bytes over";
    ASSERT_TRUE(lumo::test::SettingsSaved());
    bool saved = true;
    // Away from the main thread WriteToFile returns the real outcome, so the full disk shows up as
    // false. The join comes before saved is read, so the two threads do not race for it.
    std::thread elsewhere([&] { saved = prefs.WriteToFile(); });
    elsewhere.join();
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadAll(file), old);
    // Hidden files are listed too, which would reveal a leftover temporary file; the filter leaves
    // out names without "prefs", such as whatever fills the disk.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("prefs")),
              QStringList{QStringLiteral("Vantrel Lumo.prefs")});
    {
        std::lock_guard lock(reportsMutex);
        // Two saves have failed by now, one from each thread, but they count as one problem and
        // give one report.
        ASSERT_EQ(reports.size(), 1) << reports.join('\n').toStdString();
        EXPECT_TRUE(reports.first().contains(lumo::core::FileErrors::SystemReason(ENOSPC)))
            << reports.first().toStdString();
    }
    PreferenceProblems::InstallReporter({});
}

}  // namespace
