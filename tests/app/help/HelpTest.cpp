/*
 * Tests the help texts from their XML files to the windows that show and edit them. The fixture
 * points the global build facts at a temporary folder and resets the shared help store, so a test
 * decides which copies of the help file exist before LoadData reads them. Button tests add a
 * resource file and a host widget, then click buttons and look at the store, the floating window
 * or a scripted sheet. A sheet has to be announced to the dialog service before the click that
 * opens it. Tests with background saves wait on a handle or poll, because the file appears later
 * than the call.
 */
#include "app/help/HelpData.h"
#include "app/help/HelpEditors.h"
#include "app/help/HelpPage.h"
#include "app/help/HelpWindows.h"
#include "app/help/InfoButton.h"
#include "core/util/XmlHelpers.h"
#include "support/HeldFlushes.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace lumo::app::help {
namespace {

// An empty date leaves the date element out altogether, which is how the tests make an undated
// copy. The info elements go in as they stand, so a caller can also pass odd ones.
QString HelpFile(const QString& date, const QString& infos)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<root>");
    if (!date.isEmpty())
        text += QStringLiteral("<date>%1</date>").arg(date);
    return text + infos + QStringLiteral("</root>");
}

// Makes a complete, enabled item of window size 1. The texts are not escaped, so markup characters
// in them would become part of the XML. Filling all three places in one arg call keeps a percent
// sign in one text from being replaced by the next.
QString Info(const QString& id, const QString& subject, const QString& description = QStringLiteral("Text"))
{
    return QStringLiteral("<info><id>%1</id><subject>%2</subject><description>%3</description>"
                          "<windowsize>1</windowsize><enabled>Yes</enabled></info>")
        .arg(id, subject, description);
}

// Build() and the help store are global, so each test must leave them as it found them. The
// temporary folder is a member and outlives TearDown, which means the paths in Build() stay valid
// during the cleanup.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the next statement overwrites it; that statement also carries the two
        // revision notes over from the saved copy. Stage 0 with version 2.4b1 makes this a
        // pre-release build, which the editing tests rely on.
        mSaved = Build();
        Build() = HelpBuild{0,
                            QStringLiteral("2.4b1"),
                            mDir.filePath(QStringLiteral("resource.xml")),
                            mDir.filePath(QStringLiteral("Desktop/Lumo InfoButton Data")),
                            mSaved.revisionNotes,
                            mSaved.savedRevisionNotes};
        // Done after the paths are set, so the next load reads from the temporary folder and not
        // from data an earlier test loaded.
        HelpStore::Reset();
    }
    void TearDown() override
    {
        // The window goes first, while the store and the build facts it was opened with are still
        // there. The check for unused dialog scripts comes last, so the global state is already
        // restored if it fails.
        InfoButtonHTMLDataWindow::Release();
        HelpStore::Reset();
        Build() = mSaved;
        test::Dialogs().VerifyAllUsed();
    }
    void WriteFile(const QString& path, const QString& text)
    {
        // The folder is made first because opening a file for writing does not create missing
        // folders. An empty text leaves a file of 0 bytes, a case one of the tests needs.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // ASSERT leaves only this helper, so the test itself goes on after a failure here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // Built from Build() on each call, so it follows a test that changes the folder.
    QString Editable() const { return Build().editableFolder + QStringLiteral("/InfoButton Data.xml"); }

    QTemporaryDir mDir;
    HelpBuild mSaved{};
};

// Pins down the change mark that decides whether a save writes anything. Setting a different value
// raises it, setting one that differs only in letter case does not, and a copy begins without it.
TEST_F(HelpTest, ItemSettersMarkOnlyRealChangesAndCopiesStartUnmarked)
{
    InfoButtonParameters item(QStringLiteral("info_db_retain"));
    EXPECT_EQ(item.ID(), QStringLiteral("info_db_retain"));
    EXPECT_TRUE(item.Enabled());
    EXPECT_EQ(item.WindowSize(), 0);
    EXPECT_FALSE(item.WasChanged());
    EXPECT_TRUE(item.IsIncomplete());

    item.SetSubject(QStringLiteral("backups"));
    ASSERT_TRUE(item.WasChanged());
    const InfoButtonParameters copy(item);
    EXPECT_FALSE(copy.WasChanged());
    EXPECT_EQ(copy.Subject(), QStringLiteral("backups"));

    InfoButtonParameters other(copy);
    other.SetSubject(QStringLiteral("Backups"));  // only the letter case differs
    EXPECT_EQ(other.Subject(), QStringLiteral("backups"));
    EXPECT_FALSE(other.WasChanged());
    // Going to 2 and back to 0 leaves the item marked: the mark records that a setter changed
    // something, not that the value differs from the start.
    other.SetWindowSize(2);
    other.SetWindowSize(0);
    EXPECT_TRUE(other.WasChanged());

    // Completeness needs both texts. The single blank is enough for the subject, so it is the
    // missing description that keeps the item incomplete at first.
    InfoButtonParameters blank(QStringLiteral("x"));
    blank.SetSubject(QStringLiteral(" "));
    EXPECT_TRUE(blank.IsIncomplete());
    blank.SetDescription(QStringLiteral("d"));
    EXPECT_FALSE(blank.IsIncomplete());  // one blank counts as a subject
}

// Sends three items through the writer and the reader. It covers trimming, escaping, the {empty}
// placeholder that stands for a missing text or ID, and the lookup without regard to letter case.
TEST_F(HelpTest, HelpFileWrittenAndReadBack)
{
    HelpData data;
    auto item = std::make_shared<InfoButtonParameters>(QStringLiteral("info_a"));
    item->SetSubject(QStringLiteral("  A & <b>  "));
    // Two blanks are trimmed to nothing and written as the placeholder. The second item gets the
    // placeholder itself in capitals, and both read back as an empty description.
    item->SetDescription(QStringLiteral("  "));
    item->SetWindowSize(2);
    data.Put(item);
    auto off = std::make_shared<InfoButtonParameters>(QStringLiteral("info_b"));
    off->SetDescription(QStringLiteral("{EMPTY}"));
    off->SetEnabled(false);
    data.Put(off);
    // An item with an empty ID is written as {empty} and must be found again under the empty ID,
    // so all three items survive.
    data.Put(std::make_shared<InfoButtonParameters>(QString()));

    // The time is passed in, so the expected date text can be fixed to the second.
    const core::XmlDocument written = data.ToDocument(QDateTime(QDate(2023, 6, 1), QTime(14, 5, 9)));
    const QString text = core::XMLDocumentExtensions::ToPrettyString(&written);
    EXPECT_TRUE(text.contains(QStringLiteral("<date>2023-06-01 14:05:09</date>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<description>{empty}</description>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<subject>A &amp; &lt;b&gt;</subject>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<id>{empty}</id>")));

    const core::XmlDocument read = core::XmlDocument::Parse(text.toUtf8());
    EXPECT_EQ(HelpData::DocumentDate(read), QDateTime(QDate(2023, 6, 1), QTime(14, 5, 9)));
    const HelpData back = HelpData::FromDocument(read);
    ASSERT_EQ(back.Items().size(), 3u);
    const HelpItemRef a = back.Lookup(QStringLiteral("INFO_A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Subject(), QStringLiteral("A & <b>"));
    EXPECT_EQ(a->Description(), QString());
    EXPECT_EQ(a->WindowSize(), 2);
    EXPECT_TRUE(a->Enabled());
    // Reading sets the fields of a new item but must not leave it marked, or merely loading a file
    // would cause a save.
    EXPECT_FALSE(a->WasChanged());
    EXPECT_FALSE(back.Lookup(QStringLiteral("info_b"))->Enabled());
    EXPECT_EQ(back.Lookup(QStringLiteral("info_b"))->Description(), QString());
    EXPECT_TRUE(back.Lookup(QString()));
}

// Shows how loosely the reader takes some things and how strictly others. A later item replaces an
// earlier one whose ID differs only in case. The window size takes the leading number and drops
// the rest, so 2.9xyz gives 2. The enabled flag must match exactly.
TEST_F(HelpTest, ReadingRulesOfTheInfoElement)
{
    const QString text = HelpFile(QStringLiteral("2023-01-01 00:00:00"),
                                  Info(QStringLiteral("info_x"), QStringLiteral("First")) +
                                      Info(QStringLiteral("INFO_X"), QStringLiteral("Second")) +
                                      QStringLiteral("<info><id>info_y</id><windowsize>2.9xyz</windowsize>"
                                                     "<enabled> Yes</enabled><other>z</other></info>"
                                                     "<info><id>date</id></info>"));
    const HelpData data = HelpData::FromDocument(core::XmlDocument::Parse(text.toUtf8()));
    EXPECT_EQ(data.Lookup(QStringLiteral("info_x"))->Subject(), QStringLiteral("Second"));
    const HelpItemRef y = data.Lookup(QStringLiteral("info_y"));
    EXPECT_EQ(y->WindowSize(), 2);
    EXPECT_FALSE(y->Enabled());  // " Yes" is not trimmed
    EXPECT_FALSE(data.Date());   // the item named "date" took the date's key
    // Four info elements leave two items: the two spellings of info_x share one, and the element
    // named date is not counted.
    EXPECT_EQ(data.Items().size(), 2u);
}

// The two copies are compared by the date inside the file. On equal dates the editable copy wins,
// and one second is enough to decide for the resource. A missing or unreadable date loses to a
// real one, and when neither has a date, neither copy is used.
TEST_F(HelpTest, TheNewerDatedCopyIsChosen)
{
    struct Case {
        QString resourceDate, editableDate, expected;
    } cases[] = {
        {QStringLiteral("2023-06-01 14:05:09"), QStringLiteral("2023-06-01 14:05:09"), QStringLiteral("Editable")},
        {QStringLiteral("2023-06-01 14:05:10"), QStringLiteral("2023-06-01 14:05:09"), QStringLiteral("Resource")},
        {QStringLiteral("2023-06-01 14:05:09"), QString(), QStringLiteral("Resource")},
        {QString(), QStringLiteral("2023-06-01 14:05:09"), QStringLiteral("Editable")},
        {QString(), QString(), QString()},
        {QStringLiteral("2023-06-01 14:05:09"), QStringLiteral("not a date"), QStringLiteral("Resource")},
    };
    for (const Case& c : cases) {
        // Needed in each round, because the store would otherwise keep the data chosen in the
        // round before.
        HelpStore::Reset();
        WriteFile(Build().resourceFile, HelpFile(c.resourceDate, Info(QStringLiteral("info_r"), QStringLiteral("Resource"))));
        WriteFile(Editable(), HelpFile(c.editableDate, Info(QStringLiteral("info_e"), QStringLiteral("Editable"))));
        // The ID is in neither file, so loading has to add an incomplete item for it. That
        // addition must not count as a change, as the last check of the loop shows.
        HelpStore::LoadData(QStringLiteral("info_new"));
        const HelpData* data = HelpStore::Data();
        ASSERT_TRUE(data);
        const bool fromResource = data->Lookup(QStringLiteral("info_r")) != nullptr;
        const bool fromEditable = data->Lookup(QStringLiteral("info_e")) != nullptr;
        // The item's ID tells which file was read, since each file holds one item the other lacks.
        // An empty result means that neither was used.
        const QString chosen = fromResource ? QStringLiteral("Resource") : fromEditable ? QStringLiteral("Editable") : QString();
        EXPECT_EQ(chosen, c.expected) << c.resourceDate.toStdString() << " / " << c.editableDate.toStdString();
        // One copy is taken whole; the items of the two are not merged.
        EXPECT_FALSE(fromResource && fromEditable);
        EXPECT_TRUE(data->Lookup(QStringLiteral("info_new"))->IsIncomplete());
        EXPECT_FALSE(HelpStore::DataChanged());
    }
}

TEST_F(HelpTest, MalformedEmptyAndEntityLadenCopiesCountAsAbsent)
{
    WriteFile(Build().resourceFile, HelpFile(QStringLiteral("2020-01-01 00:00:00"), Info(QStringLiteral("info_r"), QStringLiteral("Resource"))));
    // Ten years newer than the resource copy, so a damaged file that was accepted would win. That
    // makes the absence of info_e show that the dated files were rejected, the ones with a
    // document type among them.
    const QString newer = QStringLiteral("2030-01-01 00:00:00");
    const QString files[] = {
        QString(),  // 0 bytes
        QStringLiteral("<root><date>%1</date><info><id>info_e</id>").arg(newer),  // cut short
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x \"Editable\">]>"
                       "<root><date>%1</date><info><id>info_e</id><subject>&x;</subject></info></root>").arg(newer),
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE root SYSTEM \"file:///etc/passwd\">"
                       "<root><date>%1</date><info><id>info_e</id></info></root>").arg(newer),
    };
    for (const QString& text : files) {
        HelpStore::Reset();
        WriteFile(Editable(), text);
        HelpStore::LoadData(QStringLiteral("info_r"));
        ASSERT_TRUE(HelpStore::Data());
        EXPECT_TRUE(HelpStore::Data()->Lookup(QStringLiteral("info_r"))) << text.toStdString();
        EXPECT_FALSE(HelpStore::Data()->Lookup(QStringLiteral("info_e"))) << text.toStdString();
    }
}

// Stage 3 blocks writing even when there is something to write: the item is really changed here,
// yet Save returns an invalid handle and the folder is still missing afterwards.
TEST_F(HelpTest, FinalBuildNeitherCreatesTheFolderNorWrites)
{
    Build().stageCode = 3;
    HelpStore::LoadData(QStringLiteral("info_a"));
    EXPECT_FALSE(QFileInfo::exists(Build().editableFolder));
    HelpStore::Data()->Lookup(QStringLiteral("info_a"))->SetSubject(QStringLiteral("S"));
    EXPECT_FALSE(HelpStore::Save().IsValid());
    EXPECT_FALSE(QFileInfo::exists(Build().editableFolder));
}

// Follows saving through three states: nothing changed, a change written in the background, and a
// target that cannot be replaced. An invalid handle means that no work was started; a valid one
// has to be waited for before its failure text or the file is looked at.
TEST_F(HelpTest, SaveWritesOnlyAfterAChangeAndReportsAFailure)
{
    HelpStore::LoadData(QStringLiteral("info_a"));
    // In this pre-release build loading alone creates the folder, but not the file.
    EXPECT_TRUE(QFileInfo(Build().editableFolder).isDir());
    EXPECT_FALSE(HelpStore::Save().IsValid()); // nothing marked: nothing written
    EXPECT_FALSE(QFileInfo::exists(Editable()));

    HelpStore::LoadData(QStringLiteral("info_b"));
    // Works on a copy, as the edit dialog does. The copy starts unmarked, SetSubject marks it, and
    // Put replaces the stored item with it.
    auto edited = std::make_shared<InfoButtonParameters>(*HelpStore::Data()->Lookup(QStringLiteral("info_a")));
    edited->SetSubject(QStringLiteral("Subject"));
    HelpStore::Data()->Put(edited);
    {
        // Written beside the window, at the quit as after the editor: it turns while the flush is held.
        test::HeldFlushes held(Build().editableFolder);
        // Returns at once while the flush is held back. The checks that follow therefore see the
        // state halfway through the save: no file under its final name yet, and no flush begun on
        // the main thread.
        const core::WorkHandle save = InfoButton::SaveAndRelease();
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the help texts were saved";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
        EXPECT_FALSE(QFileInfo::exists(Editable()));
        // Must come before the wait, since the save cannot finish while its flush is held.
        held.Release();
        ASSERT_TRUE(save.Wait(test::kHangGuardMs));
        EXPECT_TRUE(save.Failure().isEmpty()) << save.Failure().toStdString();
    }
    const core::XmlDocument saved = core::XmlDocument::ParseFile(Editable());
    EXPECT_TRUE(HelpData::DocumentDate(saved));
    const QString savedText = QString::fromUtf8([&] { QFile f(Editable()); f.open(QIODevice::ReadOnly); return f.readAll(); }());
    // The date element has to stand before the items in the file.
    EXPECT_LT(savedText.indexOf(QStringLiteral("<date>")), savedText.indexOf(QStringLiteral("<info>")));
    const HelpData back = HelpData::FromDocument(saved);
    // Both items are written, including info_b, which is still incomplete.
    EXPECT_EQ(back.Items().size(), 2u);
    EXPECT_EQ(back.Lookup(QStringLiteral("info_a"))->Subject(), QStringLiteral("Subject"));
    // The final file is the only one in the folder, so no helper file from the save is left beside
    // it.
    EXPECT_TRUE(QDir(Build().editableFolder).entryList(QDir::Files) == QStringList{QStringLiteral("InfoButton Data.xml")});

    // A file that cannot be replaced (a folder stands in its place): the user is told with the
    // system's reason, no temporary file is left behind, and the store keeps its changes for the
    // next save.
    QFile::remove(Editable());
    // Creates a folder under the file's own name, which the save cannot replace with a file.
    QDir().mkpath(Editable());
    // Counted before the save, so that the later check sees this message and not an earlier one.
    // The second line of the expected text is the operating system's own reason and depends on its
    // wording.
    const int shown = int(test::Dialogs().Shown().size());
    test::Dialogs().ExpectMessage(QStringLiteral("The help texts could not be saved.\nIs a directory"));
    const core::WorkHandle failed = HelpStore::Save();
    ASSERT_TRUE(failed.Wait(test::kHangGuardMs));
    EXPECT_FALSE(failed.Failure().isEmpty());
    // The message may be shown later than the moment the work ends, so it is polled for and not
    // checked at once.
    EXPECT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }))
        << "the failure was not told";
    EXPECT_EQ(QDir(Build().editableFolder).entryList(QDir::Files).size(), 0);
    EXPECT_TRUE(HelpStore::DataChanged());
}

// Fixes the exact page built from a description. Plain text is trimmed, escaped and wrapped in a
// paragraph, with line breaks as br elements and {target|text} as links. A description that is
// already an HTML page only gets the font element put in, and its line breaks and tags stay. A
// brace without its closing partner remains ordinary text.
TEST_F(HelpTest, PagesAndLinks)
{
    struct Case {
        QString description, page;
    } cases[] = {
        {QStringLiteral("A & B\n{help.html|More}"),
         QStringLiteral("<html><font size=\"2\" face=\"verdana,arial,sans-serif\"><p>A &amp; B<br/><a href=\"help.html\">More</a></p></html>")},
        {QString(), QStringLiteral("<html><font size=\"2\" face=\"verdana,arial,sans-serif\"><p></p></html>")},
        {QStringLiteral("<HTML>x\n<b>y</b></html>"),
         QStringLiteral("<HTML><font size=\"2\" face=\"verdana,arial,sans-serif\">x\n<b>y</b></html>")},
        {QStringLiteral("\n\n<b>t</b> \"q\" \u2019s\r\n"),
         QStringLiteral("<html><font size=\"2\" face=\"verdana,arial,sans-serif\"><p>&lt;b&gt;t&lt;/b&gt; &quot;q&quot; &apos;s</p></html>")},
        {QStringLiteral("see <A HREF=\"https://x.example/a\">X</A>"),
         QStringLiteral("<html><font size=\"2\" face=\"verdana,arial,sans-serif\"><p>see <a href=\"https://x.example/a\">X</a></p></html>")},
        {QStringLiteral("{a|A} {b|B"),
         QStringLiteral("<html><font size=\"2\" face=\"verdana,arial,sans-serif\"><p><a href=\"a\">A</a> {b|B</p></html>")},
        {QStringLiteral("{c|C} x {a A"),
         QStringLiteral("<html><font size=\"2\" face=\"verdana,arial,sans-serif\"><p><a href=\"c\">C</a> x {a A</p></html>")},
    };
    for (const Case& c : cases) {
        InfoButtonParameters item(QStringLiteral("info_x"));
        item.SetDescription(c.description);
        EXPECT_EQ(HelpPage::Build(item), c.page) << c.description.toStdString();
    }
    // The anchor carries a second attribute. Encoding keeps everything between the first and the
    // last quote as the target, so t" target="x survives and decoding restores the full tag.
    // Decoding is not an exact inverse, though: {u|V} was in braces from the start and comes back
    // as a link too.
    const QString anchors = QStringLiteral("<a href=\"t\" target=\"x\">L</a> and {u|V}");
    EXPECT_EQ(HelpPage::EncodeLinks(anchors), QStringLiteral("{t\" target=\"x|L} and {u|V}"));
    EXPECT_EQ(HelpPage::DecodeLinks(HelpPage::EncodeLinks(anchors)),
              QStringLiteral("<a href=\"t\" target=\"x\">L</a> and <a href=\"u\">V</a>"));
    // Size 1 is 275 pixels high in the modal form; the floating window is 240 high for the same
    // size. Size 3 has no entry and gives an invalid QSize.
    EXPECT_EQ(HelpWindowSize(1, true), QSize(500, 275));
    EXPECT_FALSE(HelpWindowSize(3, false).isValid());
}

// The result has one lower-case html pair around the whole text, wherever such tags stood before:
// a<html>b becomes <html>ab</html>. Applying it twice adds no second pair, and an empty text still
// gets one.
TEST_F(HelpTest, FixHtml)
{
    EXPECT_EQ(FixHTMLText(QStringLiteral("<HTML>Intro</html>")), QStringLiteral("<html>Intro</html>"));
    EXPECT_EQ(FixHTMLText(FixHTMLText(QStringLiteral("Intro"))), QStringLiteral("<html>Intro</html>"));
    EXPECT_EQ(FixHTMLText(QStringLiteral("a<html>b")), QStringLiteral("<html>ab</html>"));
    EXPECT_EQ(FixHTMLText(QString()), QStringLiteral("<html></html>"));
}

// Finds a widget by its object name, so the names in the dialogs are part of what these tests
// depend on. It uses EXPECT because ASSERT cannot be used in a function that returns a value; a
// missing child is reported by name and null is returned.
template <typename T>
T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
}

// Save is allowed when both texts are filled, when both are empty, or when the item is switched
// off; only a half-filled, enabled item blocks it. The steps walk one item through these states in
// order, so each check builds on the edits before it.
TEST_F(HelpTest, EditDialogEnablingRules)
{
    InfoButtonParameters item(QStringLiteral("info_a"));
    InfoButtonEditDialog dialog;
    dialog.SetParameters(&item);
    auto* save = Child<QPushButton>(&dialog, "OKBtn");
    auto* reset = Child<QPushButton>(&dialog, "ResetBtn");
    auto* subject = Child<QLineEdit>(&dialog, "subject");
    auto* description = Child<QPlainTextEdit>(&dialog, "description");
    auto* enabled = Child<QCheckBox>(&dialog, "isEnabled");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(reset->isEnabled());

    subject->setText(QStringLiteral("S"));
    EXPECT_FALSE(save->isEnabled());
    // Blanks do not count as a description, so the item is still half filled.
    description->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(save->isEnabled());
    description->setPlainText(QStringLiteral("D"));
    EXPECT_TRUE(save->isEnabled());
    // The dialog writes into the item as the user types, without waiting for Save. Callers that
    // want Cancel to work must therefore hand it a copy.
    EXPECT_EQ(item.Subject(), QStringLiteral("S"));

    enabled->setChecked(false);
    EXPECT_FALSE(subject->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(reset->isEnabled());
    // Reset puts the item back to enabled with empty texts, which is again a state that may be
    // saved and has nothing left to reset.
    reset->click();
    EXPECT_TRUE(item.Enabled());
    EXPECT_TRUE(item.Subject().isEmpty());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    subject->setText(QStringLiteral(" "));
    // The two buttons judge a blank differently: Reset sees text to clear, while Save sees two
    // empty texts.
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_TRUE(save->isEnabled());  // a blank subject counts as empty

    // Opening alone trims a description with blanks around it, and that counts as a change.
    InfoButtonParameters padded(QStringLiteral("info_b"));
    padded.SetSubject(QStringLiteral("S"));
    padded.SetDescription(QStringLiteral(" D\n"));
    // The copy starts unmarked although the setters marked the original, so a change reported
    // below can only come from the dialog.
    InfoButtonParameters copy(padded);
    test::Dialogs().ExpectSheet(QStringLiteral("Edit InfoButton Description"),
                                [](QObject* d) { Child<QPushButton>(d, "OKBtn")->click(); });
    // Edit opens the sheet and comes back once the script above has pressed Save, so the script
    // has to be queued first.
    EXPECT_TRUE(InfoButtonEditDialog::Edit(copy, nullptr));
    EXPECT_EQ(copy.Description(), QStringLiteral("D"));

    InfoButtonParameters unchanged(copy);
    test::Dialogs().ExpectSheet(QStringLiteral("Edit InfoButton Description"),
                                [](QObject* d) { Child<QPushButton>(d, "OKBtn")->click(); });
    // Save is pressed here as well, but the text is already trimmed. False therefore means that
    // nothing changed, not that the user cancelled.
    EXPECT_FALSE(InfoButtonEditDialog::Edit(unchanged, nullptr));
}

// Adds a resource file with two items: info_done, which is complete, and info_off, which is
// complete but switched off. Any other name a test uses gives an incomplete item.
class InfoButtonTest : public HelpTest {
protected:
    void SetUp() override
    {
        // Has to run first, because it sets the path the resource file is written to.
        HelpTest::SetUp();
        WriteFile(Build().resourceFile,
                  HelpFile(QStringLiteral("2023-01-01 00:00:00"),
                           Info(QStringLiteral("info_done"), QStringLiteral("Done"), QStringLiteral("Help {https://x.example|there}")) +
                               QStringLiteral("<info><id>info_off</id><subject>Off</subject><description>x</description>"
                                              "<enabled>No</enabled></info>")));
        mHost = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        // A plain click lets go of the modifier keys the synthetic clicks held, for the tests after.
        mHost->show();
        QTest::mouseClick(mHost.get(), Qt::LeftButton);
        // Comes after the click, which still needs the host widget and the fixture's state.
        HelpTest::TearDown();
    }
    // Parent of the buttons that the tests create as local variables. Those are destroyed at the
    // end of the test and detach themselves, so the host, which goes later with the fixture, does
    // not delete them a second time.
    std::unique_ptr<QWidget> mHost;
};

// The colour shows the item's state: blue for complete, orange for incomplete, white for switched
// off, grey for a disabled button. An invalid colour stands for a button without an item, or for a
// switched-off one in a final build.
TEST_F(InfoButtonTest, IdColoursAndNames)
{
    InfoButton done(QStringLiteral(" info_done "), mHost.get());
    InfoButton fresh(QStringLiteral("info_fresh"), mHost.get());
    InfoButton off(QStringLiteral("info_off"), mHost.get());
    InfoButton unnamed(QStringLiteral("InfoButton1"), mHost.get());
    EXPECT_EQ(done.ID(), QStringLiteral("info_done"));
    // A name such as InfoButton1 gives no ID, and the button must not add an item under the empty
    // one.
    EXPECT_EQ(unnamed.ID(), QString());
    EXPECT_FALSE(HelpStore::Data()->Has(QString()));
    EXPECT_EQ(done.Colour(), QColor(0, 0, 0xFF));
    EXPECT_EQ(fresh.Colour(), QColor(0xFF, 0x80, 0));
    EXPECT_EQ(off.Colour(), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_FALSE(unnamed.Colour().isValid());
    EXPECT_EQ(done.accessibleName(), QStringLiteral("Help: Done"));
    done.setEnabled(false);
    EXPECT_EQ(done.Colour(), QColor(0x80, 0x80, 0x80));
    // Changed after the buttons were made, so the colour has to be worked out on each call and not
    // stored at construction.
    Build().stageCode = 3;
    EXPECT_FALSE(off.Colour().isValid());
    // Creating buttons adds an item for info_fresh, and that alone must not cause a save.
    EXPECT_FALSE(HelpStore::DataChanged());
}

// Goes through what a click does, by the item's state, the modifier keys and the kind of build.
// The steps share one floating window and one store, so their order matters: info_fresh stays
// incomplete until its second sheet is saved.
TEST_F(InfoButtonTest, ClicksShowHelpEditOrDoNothing)
{
    InfoButton done(QStringLiteral("info_done"), mHost.get());
    InfoButton fresh(QStringLiteral("info_fresh"), mHost.get());
    InfoButton off(QStringLiteral("info_off"), mHost.get());
    mHost->show();

    // A plain click on a complete item shows the floating window; a second click reuses it.
    QTest::mouseClick(&done, Qt::LeftButton);
    InfoButtonHTMLDataWindow* window = InfoButtonHTMLDataWindow::Instance();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Done"));
    // The item's window size is 1, which gives this height for the floating window.
    EXPECT_EQ(window->size(), QSize(500, 240));
    EXPECT_TRUE(window->Viewer()->toHtml().contains(QStringLiteral("https://x.example")));
    QTest::mouseClick(&done, Qt::LeftButton);
    EXPECT_EQ(InfoButtonHTMLDataWindow::Instance(), window);

    // An incomplete item opens the edit dialog; Cancel leaves the store alone.
    test::Dialogs().ExpectSheet(QStringLiteral("Edit InfoButton Description"), [](QObject* d) {
        Child<QLineEdit>(d, "subject")->setText(QStringLiteral("Typed"));
        Child<QPushButton>(d, "CancelBtn")->click();
    });
    QTest::mouseClick(&fresh, Qt::LeftButton);
    // The text was typed before Cancel, so an empty subject here shows that the dialog worked on a
    // copy.
    EXPECT_TRUE(HelpStore::Data()->Lookup(QStringLiteral("info_fresh"))->Subject().isEmpty());
    EXPECT_FALSE(HelpStore::DataChanged());

    // Saved: the copy replaces the stored item, the button turns blue.
    test::Dialogs().ExpectSheet(QStringLiteral("Edit InfoButton Description"), [](QObject* d) {
        Child<QLineEdit>(d, "subject")->setText(QStringLiteral("Fresh"));
        Child<QPlainTextEdit>(d, "description")->setPlainText(QStringLiteral("Now complete"));
        Child<QPushButton>(d, "OKBtn")->click();
    });
    QTest::mouseClick(&fresh, Qt::LeftButton);
    EXPECT_EQ(fresh.Colour(), QColor(0, 0, 0xFF));
    // The edited copy keeps its mark when it replaces the stored item, and this mark is what a
    // later save looks for.
    EXPECT_TRUE(HelpStore::DataChanged());

    // Command-Option (Ctrl+Alt here) in a pre-release version edits a complete item.
    test::Dialogs().ExpectSheet(QStringLiteral("Edit InfoButton Description"),
                                [](QObject* d) { Child<QPushButton>(d, "CancelBtn")->click(); });
    QTest::mouseClick(&done, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);

    // Switched off: shown in a pre-release version, nothing in a release version.
    QTest::mouseClick(&off, Qt::LeftButton);
    EXPECT_EQ(InfoButtonHTMLDataWindow::Instance()->windowTitle(), QStringLiteral("Off"));
    // The version text alone turns this into a release version, since the stage is still 0.
    Build().version = QStringLiteral("2.4");
    // A marker title: if the click showed any help, the title would be replaced, so finding it
    // unchanged shows that the click did nothing.
    InfoButtonHTMLDataWindow::Instance()->setWindowTitle(QStringLiteral("before"));
    QTest::mouseClick(&off, Qt::LeftButton);
    EXPECT_EQ(InfoButtonHTMLDataWindow::Instance()->windowTitle(), QStringLiteral("before"));
    // In a release version Ctrl+Alt only shows the help.
    QTest::mouseClick(&done, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(InfoButtonHTMLDataWindow::Instance()->windowTitle(), QStringLiteral("Done"));
}

// A screen reader finds a push button named after the help topic, and pressing it shows the help
// as a click does.
TEST_F(InfoButtonTest, AScreenReaderPressesTheButton)
{
    InfoButton done(QStringLiteral("info_done"), mHost.get());
    mHost->show();
    // Asks Qt for the interface a screen reader would get, so role, name and press action are
    // tested without a mouse event.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&done);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Help: Done"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Takes the same path as a click, so the floating window must be open when this returns.
    actions->doAction(QAccessibleActionInterface::pressAction());
    InfoButtonHTMLDataWindow* window = InfoButtonHTMLDataWindow::Instance();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Done"));
    // The help is a window of its own, named by its subject, not its host's title.
    mHost->setWindowTitle(QStringLiteral("Meter Information"));
    QAccessibleInterface* help = QAccessible::queryAccessibleInterface(window);
    ASSERT_TRUE(help);
    EXPECT_EQ(help->role(), QAccessible::Window);
    EXPECT_EQ(help->text(QAccessible::Name), QStringLiteral("Done"));
}

// The floating help opens beside the clicked button (left of it when the right has no room),
// never at the screen's corner; once open it stays where it is.
TEST_F(InfoButtonTest, TheHelpWindowOpensBesideItsButton)
{
    // The available area leaves out docks and panels, and the help window must lie fully inside
    // it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QPoint hostAt;
        bool toTheRight;
    } cases[] = {{"room on the right", screen.topLeft() + QPoint(100, 120), true},
                 {"at the screen's right edge", QPoint(screen.right() - 150, screen.top() + 120), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        // The host is 140 pixels wide and the button sits at x 100 in it. In the second case the
        // button therefore starts about 50 pixels from the right edge, far too little for a window
        // 500 wide, which forces the left side.
        host.setGeometry(QRect(c.hostAt, QSize(140, 80)));
        InfoButton done(QStringLiteral("info_done"), &host);
        done.move(100, 30);
        host.show();
        QTest::mouseClick(&done, Qt::LeftButton);
        InfoButtonHTMLDataWindow* window = InfoButtonHTMLDataWindow::Instance();
        ASSERT_TRUE(window->isVisible());
        // Converted to screen coordinates so that it can be compared with the window's frame.
        const QRect button(done.mapToGlobal(QPoint(0, 0)), done.size());
        const QRect help = window->frameGeometry();
        EXPECT_TRUE(screen.contains(help)) << help.x() << ',' << help.y();
        // Beside the button, never over it: the gap is at most the window's frame more than 8 pixels.
        EXPECT_LE(std::abs(help.top() - button.top()), 8);
        // QRect::right() is the last column inside the rectangle, hence the + 1. A button at 200
        // with width 20 has right() 219; a help window starting at 228 then gives a gap of 8.
        const int gap = c.toTheRight ? help.left() - (button.right() + 1) : button.left() - (help.right() + 1);
        EXPECT_GE(gap, 0) << help.x() << ',' << help.width();
        EXPECT_LE(gap, 16) << help.x() << ',' << help.width();
        // A second click leaves the open window where it is.
        window->move(help.topLeft() + QPoint(0, 10));
        // Read back after the move, so the comparison uses the position the window really took.
        const QPoint moved = window->pos();
        QTest::mouseClick(&done, Qt::LeftButton);
        EXPECT_EQ(window->pos(), moved);
        // The next case needs a newly placed window, because an open one keeps its position.
        InfoButtonHTMLDataWindow::Release();
    }
}

// The floating help window closes from the keyboard: Escape and Ctrl+W with the page focused.
TEST_F(InfoButtonTest, TheHelpWindowClosesWithEscapeOrCtrlW)
{
    InfoButton done(QStringLiteral("info_done"), mHost.get());
    mHost->show();
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_W, Qt::ControlModifier}}) {
        QTest::mouseClick(&done, Qt::LeftButton);
        // QPointer turns null when the window is deleted, which lets the test see the deletion
        // without touching a dead object.
        QPointer<InfoButtonHTMLDataWindow> window = InfoButtonHTMLDataWindow::Instance();
        ASSERT_TRUE(window->isVisible());
        window->activateWindow();
        // Keyboard shortcuts act only in an active window, so the key must wait until the
        // activation has gone through.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
        window->Viewer()->setFocus();
        QTest::keyClick(window->Viewer(), key, modifiers);
        // Closing deletes the window only after control returns to the event loop, so this has to
        // wait while events are processed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, lumo::test::kHangGuardMs)) << key;  // closed and let go
    }
}

// A help click right after the help window was closed, before the closed window is gone, opens a
// window that stays: Escape, Ctrl+W or the program's own Release, then a click in the same turn.
TEST_F(InfoButtonTest, AHelpClickRightAfterClosingOpensAWindowThatStays)
{
    // Between closing and deletion the old window still exists, hidden. A click in that gap must
    // open another window and not bring back the one about to be deleted. Each way of closing is
    // tried in turn.
    InfoButton done(QStringLiteral("info_done"), mHost.get());
    mHost->show();
    const std::vector<std::function<void(InfoButtonHTMLDataWindow*)>> closings = {
        [](InfoButtonHTMLDataWindow* window) { QTest::keyClick(window->Viewer(), Qt::Key_Escape); },
        [](InfoButtonHTMLDataWindow* window) {
            QTest::keyClick(window->Viewer(), Qt::Key_W, Qt::ControlModifier);
        },
        [](InfoButtonHTMLDataWindow*) { InfoButtonHTMLDataWindow::Release(); }};
    for (size_t index = 0; index < closings.size(); ++index) {
        SCOPED_TRACE(index);
        QTest::mouseClick(&done, Qt::LeftButton);
        QPointer<InfoButtonHTMLDataWindow> first = InfoButtonHTMLDataWindow::Instance();
        ASSERT_TRUE(first->isVisible());
        first->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(first, lumo::test::kHangGuardMs));
        first->Viewer()->setFocus();
        closings[index](first);
        // Hidden but not yet deleted, which is the moment this test is about.
        ASSERT_FALSE(first->isVisible());
        QTest::mouseClick(&done, Qt::LeftButton); // before the closed window is let go
        // Carries out the pending deletions now, so that if the second click had reused the old
        // window, it would vanish here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !first; }, lumo::test::kHangGuardMs));
        QPointer<InfoButtonHTMLDataWindow> second = InfoButtonHTMLDataWindow::Instance();
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->isVisible());
        // The title ties the window to the second click, since a window that had shown no help
        // would not carry it.
        EXPECT_EQ(second->windowTitle(), QStringLiteral("Done"));
        // The wait that follows lets the deletion finish, so the next way of closing starts
        // without a window.
        InfoButtonHTMLDataWindow::Release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !second; }, lumo::test::kHangGuardMs));
    }
}

// Covers the two ways to modal help, a button made modal and a button inside a modal window, and
// then the editor of all texts, which even a button without an ID can open.
TEST_F(InfoButtonTest, ModalHelpAndTheEditorOfAllTexts)
{
    InfoButton modal(QStringLiteral("info_done"), mHost.get(), true);
    InfoButton unnamed(QStringLiteral("InfoButton2"), mHost.get());
    mHost->show();
    test::Dialogs().ExpectSheet(QStringLiteral("Done"), [](QObject* d) {
        // Taller than the 240 pixels of the floating window for the same item.
        EXPECT_EQ(static_cast<QWidget*>(d)->size(), QSize(500, 275));
        Child<QPushButton>(d, "OKBtn")->click();
    });
    QTest::mouseClick(&modal, Qt::LeftButton);

    // A button in a modal window gives the modal help window too.
    QDialog sheet;
    sheet.setWindowModality(Qt::WindowModal);
    InfoButton inSheet(QStringLiteral("info_done"), &sheet);
    test::Dialogs().ExpectSheet(QStringLiteral("Done"), [](QObject* d) { Child<QPushButton>(d, "OKBtn")->click(); });
    // Calls the click handler with no modifier keys, so the sheet need not be shown for a mouse
    // event.
    inSheet.Click({});

    // All three keys in a pre-release version: the editor of all texts, from any button.
    test::Dialogs().ExpectSheet(QStringLiteral("InfoButton Editor"), [](QObject* d) {
        auto* list = Child<QListWidget>(d, "IDlist");
        auto* text = Child<QPlainTextEdit>(d, "description");
        EXPECT_EQ(list->count(), 2);  // the unnamed button has no item
        const auto found = list->findItems(QStringLiteral("info_done"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // Selecting an entry loads its text into the editor field, which is why the field is read
        // only after this.
        found.first()->setSelected(true);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Help {https://x.example|there}"));
        text->setPlainText(QStringLiteral("Edited"));
        // Wraps the typed text in html tags. No save button is pressed in this editor: the changed
        // text is in the store by the time the editor closes.
        Child<QPushButton>(d, "FixHTMLButton")->click();
        // Without a selected entry there is nothing to edit, so the field must become disabled.
        list->clearSelection();
        EXPECT_FALSE(text->isEnabled());
        Child<QPushButton>(d, "DoneButton")->click();
    });
    QTest::mouseClick(&unnamed, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(HelpStore::Data()->Lookup(QStringLiteral("info_done"))->Description(), QStringLiteral("<html>Edited</html>"));
    EXPECT_TRUE(
        test::WaitUntil([&] { return QFileInfo::exists(Editable()); })); // saved after the editor closed
    // A plain click on the unnamed button does nothing.
    unnamed.Click({});
}

}  // namespace
}  // namespace lumo::app::help
