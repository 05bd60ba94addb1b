/*
 * Checks the revision notes window against notes files in a temporary folder. SetUp saves the
 * global build, points it at these files and writes four notes; TearDown removes the window and
 * puts the build back, since one window is shared through static functions and would carry over to
 * the next test. A test that needs another build stage or another shipped file sets it before it
 * asks for the window. The last tests go through the Edit button into the editor and follow the
 * notes to the saved file or to the message that tells a failure.
 */
#include "app/help/WindowRevisionNotes.h"

#include "app/help/HelpData.h"
#include "app/help/InfoButton.h"
#include "app/help/RevisionNotesEditDialog.h"
#include "platform/DesktopServices.h"
#include "support/HeldFlushes.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>

namespace lumo::app::help {
namespace {

// Counts the addresses handed to the desktop browser.
class LinkCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by its name through the meta-object, which is why the class
    // needs Q_OBJECT and the moc file included at the end.
    void Open(const QUrl& url) { opened << url; }
};

// The ID is the title in capitals, and the description holds a line break mark and a bold word, so
// one note is enough to check both in the details.
QJsonObject NoteObject(const char* version, const char* type, const char* title, const char* date,
                       const char* include = "Yes", const char* url = "")
{
    return QJsonObject{{"Version", version},
                       {"IssueType", type},
                       {"Title", title},
                       {"ResolutionDate", date},
                       {"IncludeInFinal", include},
                       {"URL", url},
                       {"ID", QString::fromLatin1(title).toUpper()},
                       {"Description", QStringLiteral("About %1.<%>Second <b>line</b>").arg(title)}};
}

class WindowRevisionNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSaved = Build();
        Build().stageCode = 0;
        Build().version = QStringLiteral("2.3.1");
        // The window reads this file, while the editor saves to the one named next. Keeping them
        // apart lets a test see from the second alone whether anything was saved.
        Build().revisionNotes = mDir.filePath("shipped/Revision Notes.json");
        Build().savedRevisionNotes = mDir.filePath("Revision Notes.json");
        // QFile does not create folders, so this one must exist before WriteShipped runs.
        QDir().mkpath(mDir.filePath("shipped"));
        // Dates and titles chosen so that the text order of neither matches the order of the keys.
        WriteShipped(QJsonObject{
            {"issue0", NoteObject("1.2", "Bug Fix", "older fix", "2025-12-01")},
            {"issue1",
             NoteObject("1.10", "Enhancement", "new look", "2026-02-10", "No", "https://example.com/look")},
            {"issue2", NoteObject("1.10", "Bug Fix", "crash", "2026-01-09")},
            {"issue3", NoteObject("1.10b2", "Bug Fix", "beta fix", "2026-01-20", "")},
        });
    }
    void TearDown() override
    {
        // Deleted directly instead of closed, since closing only lets the window go later. It is
        // gone before the build it was made from is put back.
        if (WindowRevisionNotes* window = WindowRevisionNotes::Existing())
            delete window;
        Build() = mSaved;
    }
    void WriteShipped(const QJsonObject& root)
    {
        QFile file(Build().revisionNotes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(root).toJson());
    }
    static QStringList Column(QTreeWidget* list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            texts << list->topLevelItem(row)->text(column);
        return texts;
    }
    static QStringList Rows(QComboBox* popup)
    {
        QStringList rows;
        for (int row = 0; row < popup->count(); ++row)
            rows << popup->itemText(row);
        return rows;
    }
    // Gives an empty object when the file cannot be opened or holds no JSON object, so the
    // caller's check of the size fails instead of the read.
    static QJsonObject SavedFile()
    {
        QFile file(Build().savedRevisionNotes);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    QTemporaryDir mDir;
    HelpBuild mSaved{};
};

TEST_F(WindowRevisionNotesTest, ListsFiltersAndSortsTheNotes)
{
    WindowRevisionNotes::Reveal();
    WindowRevisionNotes* window = WindowRevisionNotes::Existing();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Revision Notes");
    EXPECT_EQ(window->CrossPlatformLabel3->text(), "This version: 2.3.1");
    EXPECT_TRUE(window->CrossPlatformLabel6->isVisibleTo(window));
    EXPECT_FALSE(window->EditButton->isVisibleTo(window));
    EXPECT_EQ(window->info_rev_notes->ID(), "info_rev_notes");
    EXPECT_FALSE(window->info_rev_notes->IsModal());

    EXPECT_EQ(Rows(window->version), QStringList({"All Versions", "1.10", "1.10b2", "1.2"}));
    // The newest version with notes is preselected, not the build's own 2.3.1, for which there is
    // no note.
    EXPECT_EQ(window->version->currentText(), "1.10");
    EXPECT_EQ(window->issueType->currentText(), "All Types");
    ASSERT_EQ(window->items->columnCount(), 4);
    EXPECT_EQ(Column(window->items, 3), QStringList({"new look", "crash"}));
    EXPECT_TRUE(window->items->selectedItems().isEmpty());
    // A note not marked "Yes" is bold in every column.
    for (int column = 0; column < 4; ++column) {
        EXPECT_TRUE(window->items->topLevelItem(0)->font(column).bold());
        EXPECT_FALSE(window->items->topLevelItem(1)->font(column).bold());
    }

    window->issueType->setCurrentText("Bug Fix");
    EXPECT_EQ(Column(window->items, 3), QStringList({"crash"}));
    window->version->setCurrentText("All Versions");
    // Changing the version keeps the chosen type, so "new look" stays out, and 1.10 is listed
    // before its beta 1.10b2.
    EXPECT_EQ(Column(window->items, 3), QStringList({"crash", "beta fix", "older fix"}));
    window->issueType->setCurrentText("All Types");
    EXPECT_EQ(Column(window->items, 3), QStringList({"new look", "crash", "beta fix", "older fix"}));
    EXPECT_EQ(Column(window->items, 2), QStringList({"2/10/26", "1/9/26", "1/20/26", "12/1/25"}));

    // Headings sort by the cell tags: version keys and calendar dates, not the texts shown.
    QHeaderView* header = window->items->header();
    emit header->sectionClicked(2);
    // Oldest first, so 12/1/25 leads. By text it would come third, and 1/20/26 would stand before
    // 1/9/26.
    EXPECT_EQ(Column(window->items, 3), QStringList({"older fix", "crash", "beta fix", "new look"}));
    emit header->sectionClicked(2);
    EXPECT_EQ(Column(window->items, 3), QStringList({"new look", "beta fix", "crash", "older fix"}));
    emit header->sectionClicked(0);
    // By text 1.10 would come before 1.2; by key 1.2 is the oldest, and the beta comes before its
    // release when sorting upwards.
    EXPECT_EQ(Column(window->items, 0), QStringList({"1.2", "1.10b2", "1.10", "1.10"}));

    // Help > Revision Notes again brings the same window, its selections kept.
    WindowRevisionNotes::Reveal();
    EXPECT_EQ(WindowRevisionNotes::Existing(), window);
    EXPECT_EQ(window->version->currentText(), "All Versions");
    window->close();
    QCoreApplication::processEvents();
    // A bare processEvents does not deliver deferred deletions, so that of the closed window is
    // sent by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(WindowRevisionNotes::Existing());
    WindowRevisionNotes::Reveal();
    // The filters belong to the window, so a new one starts at the newest version again.
    EXPECT_EQ(WindowRevisionNotes::Existing()->version->currentText(), "1.10");
}

// The window closes from the keyboard: an Escape its list leaves unused, and Ctrl+W through the File
// menu's Close.
TEST_F(WindowRevisionNotesTest, EscapeAndCtrlWCloseIt)
{
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_W, Qt::ControlModifier}}) {
        WindowRevisionNotes::Reveal();
        // A QPointer turns null when its object is deleted, which lets the test watch for the end
        // of a window it does not own.
        QPointer<WindowRevisionNotes> window = WindowRevisionNotes::Existing();
        ASSERT_TRUE(window);
        window->activateWindow();
        // A shortcut such as Ctrl+W works only in the active window, and the activation arrives
        // some time after the request, so the key press has to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, lumo::test::kHangGuardMs));
        window->items->setFocus();
        QTest::keyClick(window->items, key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }, lumo::test::kHangGuardMs)) << key;  // closed and let go
    }
}

// Asked for again right after Escape closed it, before the closed window is let go, the window
// comes back as a new window that stays.
TEST_F(WindowRevisionNotesTest, RevealedRightAfterClosingItStaysOpen)
{
    WindowRevisionNotes::Reveal();
    QPointer<WindowRevisionNotes> first = WindowRevisionNotes::Existing();
    ASSERT_TRUE(first);
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first, lumo::test::kHangGuardMs));
    first->items->setFocus();
    QTest::keyClick(first->items, Qt::Key_Escape);
    // Hidden at once but not yet deleted: the next Reveal has to come in this gap for the test to
    // mean anything.
    ASSERT_FALSE(first->isVisible());
    WindowRevisionNotes::Reveal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first; }, lumo::test::kHangGuardMs));
    // Fetched after the first window is gone, so this also shows that its end does not take the
    // new window from Existing.
    QPointer<WindowRevisionNotes> second = WindowRevisionNotes::Existing();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_GT(second->items->topLevelItemCount(), 0);
    second->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !second; }, lumo::test::kHangGuardMs));
}

TEST_F(WindowRevisionNotesTest, ShowsTheSelectedNoteAndOpensItsAddress)
{
    WindowRevisionNotes* window = WindowRevisionNotes::Instance();
    window->resize(900, 620);
    QCoreApplication::processEvents();
    // The details grow with the window.
    EXPECT_EQ(window->description->width(), window->centralWidget()->width() - 110);
    EXPECT_EQ(window->description->height(), window->centralWidget()->height() - 312);
    EXPECT_TRUE(window->description->toPlainText().isEmpty());
    EXPECT_FALSE(window->MoreInfoBtn->isVisibleTo(window));

    window->items->topLevelItem(0)->setSelected(true);
    const QString text = window->description->toPlainText();
    EXPECT_TRUE(
        text.startsWith("Title: new look\n\nID: NEW LOOK\nType: Enhancement\nResolved: 2/10/26\n"
                        "Version: 1.10\nPlatform: All\n\nDescription\nAbout new look.\nSecond line\n"))
        << text.toStdString();
    // Labels and marked words are bold and blue; the rest is plain.
    auto formatAt = [&](const QString& word) {
        QTextCursor cursor(window->description->document());
        // charFormat describes the character before the cursor, so the position one past the start
        // of the word gives the format of its first letter.
        cursor.setPosition(int(text.indexOf(word)) + 1);
        return cursor.charFormat();
    };
    for (const QString& word :
         {QStringLiteral("Title:"), QStringLiteral("Description"), QStringLiteral("line")}) {
        EXPECT_EQ(formatAt(word).fontWeight(), QFont::Bold) << word.toStdString();
        EXPECT_EQ(formatAt(word).foreground().color(), QColor(0, 0, 255)) << word.toStdString();
    }
    EXPECT_NE(formatAt("Second").fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt("Second").property(QTextFormat::FontPixelSize).toInt(), 13);

    const platform::DesktopServices::NetworkState network = platform::DesktopServices::Network();
    // The test machine may or may not have a network, so the expected state is worked out by the
    // same rule as in MoreInfoShown: a connection, or no interface reported.
    const bool offered = network.connected || network.interfaces == 0;
    EXPECT_EQ(window->MoreInfoBtn->isVisibleTo(window), offered);
    LinkCatcher links;
    // Hands https addresses to the catcher instead of a browser. The handler is removed right
    // after the click, as it must not outlive the local object it points to.
    QDesktopServices::setUrlHandler("https", &links, "Open");
    // click works on a hidden button as well, so the address is checked even where the network
    // state hides it.
    window->MoreInfoBtn->click();
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(links.opened, QList<QUrl>({QUrl("https://example.com/look")}));

    // A note without an address hides the button; no selection empties the details.
    window->items->setCurrentItem(window->items->topLevelItem(1));
    EXPECT_FALSE(window->MoreInfoBtn->isVisibleTo(window));
    EXPECT_TRUE(window->description->toPlainText().startsWith("Title: crash\n"));
    window->items->clearSelection();
    EXPECT_TRUE(window->description->toPlainText().isEmpty());
    window->items->topLevelItem(1)->setSelected(true);
    // The selected "crash" is a Bug Fix and drops out of the new list, so its details have to go
    // with it.
    window->issueType->setCurrentText("Enhancement");
    EXPECT_TRUE(window->description->toPlainText().isEmpty());

    // What a user sees: the list and one note in full.
    window->issueType->setCurrentText("All Types");
    window->items->topLevelItem(0)->setSelected(true);
    const QString folder = qEnvironmentVariable("LUMO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(window->grab().save(folder + "/revision-notes-window.png"));
    }
}

TEST_F(WindowRevisionNotesTest, AFinalBuildShowsOnlyTheFinalNotes)
{
    // Set before Instance makes the window, whose columns and list depend on it.
    Build().stageCode = 3;
    WindowRevisionNotes* window = WindowRevisionNotes::Instance();
    EXPECT_FALSE(window->CrossPlatformLabel6->isVisibleTo(window));
    // One column fewer than in a pre-release, so the title is in column 2 instead of 3.
    ASSERT_EQ(window->items->columnCount(), 3);
    EXPECT_EQ(window->items->headerItem()->text(1), "Type");
    EXPECT_EQ(Rows(window->version), QStringList({"All Versions", "1.10", "1.2"}));
    // Three notes now count as 1.10, but "new look" is marked "No" and "beta fix" has an empty
    // mark; only "crash" says "Yes".
    EXPECT_EQ(Column(window->items, 2), QStringList({"crash"}));
    EXPECT_EQ(Column(window->items, 1), QStringList({"Bug Fix"}));
    EXPECT_FALSE(window->items->topLevelItem(0)->font(0).bold());
}

// Every cell left of the title shows whole, as the list draws it (a text margin each side):
// "Enhancement" in a final build's Type column, the dates and IDs in a pre-release's.
TEST_F(WindowRevisionNotesTest, TheListsCellsShowTheirTextsWhole)
{
    WriteShipped(QJsonObject{
        {"issue0", NoteObject("1.10", "Enhancement", "a much longer title than the column", "2026-12-18")},
        {"issue1", NoteObject("1.9", "Bug Fix", "fix", "2026-01-09", "No")},
    });
    for (const int stage : {3, 0}) {
        SCOPED_TRACE(stage);
        Build().stageCode = stage;
        WindowRevisionNotes* window = WindowRevisionNotes::Instance();
        QTreeWidget* list = window->items;
        ASSERT_GE(list->topLevelItemCount(), 1);
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            // Stops before the last column, the title, which may be cut off.
            for (int column = 0; column + 1 < list->columnCount(); ++column) {
                // Measured with the cell's own font, because the bold text of a note left out of
                // the final release usually needs more room than plain text.
                const int needed = QFontMetrics(item->font(column)).horizontalAdvance(item->text(column)) + margin;
                EXPECT_LE(needed, list->columnWidth(column)) << item->text(column).toStdString();
            }
        }
        // Without this Instance would give the window of the first stage again; now the next round
        // builds one for its own stage.
        delete window;
    }
}

TEST_F(WindowRevisionNotesTest, MissingOrDamagedFilesShowNoNotes)
{
    // A null text stands for no file at all. The second is valid JSON but skips issue1, and then
    // not even issue0 is listed; the third cannot be parsed.
    for (const QByteArray& text :
         {QByteArray(), QByteArray("{\"issue0\": {\"Title\": \"a\"}, \"issue2\": {}}"),
          QByteArray("not json")}) {
        QFile::remove(Build().revisionNotes);
        if (!text.isNull()) {
            QFile file(Build().revisionNotes);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        WindowRevisionNotes* window = WindowRevisionNotes::Instance();
        EXPECT_EQ(Rows(window->version), QStringList({"All Versions"})) << text.toStdString();
        EXPECT_EQ(window->items->topLevelItemCount(), 0);
        // The next round needs a new window that reads the changed file.
        delete window;
    }
}

// The editor through the window's Edit button: Save writes the notes file and rebuilds the
// window; Cancel changes nothing.
TEST_F(WindowRevisionNotesTest, EditorSaveAndCancel)
{
    WindowRevisionNotes* window = WindowRevisionNotes::Instance();
    window->version->setCurrentText("All Versions");
    window->issueType->setCurrentText("Bug Fix");

    test::Dialogs().ExpectSheet("Edit Revision Notes", [](QObject* object) {
        auto* dialog = qobject_cast<RevisionNotesEditDialog*>(object);
        ASSERT_TRUE(dialog);
        dialog->NewBtn->click();
        dialog->issueTitle->setText("Typed");
        dialog->issueVersion->setCurrentText("1.9a13");
        dialog->CancelBtn->click();
    });
    // click works although the button is hidden in this build. The script above adds a note and
    // cancels, so the window has to keep its four notes.
    window->EditButton->click();
    EXPECT_EQ(window->issues.size(), 4u);
    EXPECT_FALSE(QFile::exists(Build().savedRevisionNotes));

    test::Dialogs().ExpectSheet("Edit Revision Notes", [](QObject* object) {
        auto* dialog = qobject_cast<RevisionNotesEditDialog*>(object);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->issueList->topLevelItemCount(), 4);
        dialog->NewBtn->click();
        dialog->issueTitle->setText("Help beside every setting");
        dialog->issueVersion->setCurrentText("2.3.1");
        dialog->OKBtn->click();
    });
    {
        // The notes go to the disk beside the window: it turns while their flush is held.
        test::HeldFlushes held(mDir.path());
        window->EditButton->click();
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the notes were saved";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
        // While the flush is held nothing may appear under the final name, or a reader could meet
        // a file that is not complete.
        EXPECT_FALSE(QFile::exists(Build().savedRevisionNotes));
    }
    ASSERT_EQ(window->issues.size(), 5u);
    // The version goes from All Versions to the newest one, now the 2.3.1 of the new note, while
    // the chosen type stays. New notes are Bug Fix by default, so this one passes the filter.
    EXPECT_EQ(window->version->currentText(), "2.3.1");
    EXPECT_EQ(window->issueType->currentText(), "Bug Fix");
    EXPECT_EQ(Column(window->items, 3), QStringList({"Help beside every setting"}));
    ASSERT_TRUE(test::WaitUntil([] { return QFile::exists(Build().savedRevisionNotes); }));
    const QJsonObject saved = SavedFile();
    ASSERT_EQ(saved.size(), 5);
    // The new note is numbered after the shipped ones, issue0 to issue3.
    EXPECT_EQ(saved["issue4"].toObject()["Title"].toString(), "Help beside every setting");
    EXPECT_EQ(saved["issue0"].toObject()["ResolutionDate"].toString(), "2025-12-01");
    // The empty mark is written back as it was, not turned into "No".
    EXPECT_EQ(saved["issue3"].toObject()["IncludeInFinal"].toString(), "");
}

// A save that cannot be written is told, and the notes file written before stays as it was.
TEST_F(WindowRevisionNotesTest, AFailedSaveIsToldAndKeepsTheEarlierFile)
{
    // The temporary file beside a name this long cannot be made, whoever runs the test.
    const QString folder = mDir.filePath("saved");
    QDir().mkpath(folder);
    // 250 letters and ".json" make 255 characters, which common file systems still accept, so the
    // earlier file can be written; a longer temporary name derived from it cannot.
    Build().savedRevisionNotes = folder + "/" + QString(250, QLatin1Char('n')) + ".json";
    const QByteArray earlier = R"({"issue0": {"Title": "earlier"}})";
    {
        QFile file(Build().savedRevisionNotes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    WindowRevisionNotes* window = WindowRevisionNotes::Instance();
    test::Dialogs().ExpectSheet("Edit Revision Notes", [](QObject* object) {
        auto* dialog = qobject_cast<RevisionNotesEditDialog*>(object);
        dialog->issueList->topLevelItem(0)->setSelected(true);
        // Four notes become three, which the check of the window's notes at the end relies on.
        dialog->DeleteBtn->click();
        dialog->OKBtn->click();
    });
    // Taken before the click, as the failure is told later; the wait below compares with this
    // count.
    const int shown = int(test::Dialogs().Shown().size());
    test::Dialogs().ExpectMessage("The release notes could not be saved.\nFile name too long");
    window->EditButton->click();
    ASSERT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }))
        << "the failure was not told";
    QFile file(Build().savedRevisionNotes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The new text goes to a temporary file first, so a failure there leaves this one untouched.
    EXPECT_EQ(file.readAll(), earlier);
    EXPECT_EQ(window->issues.size(), 3u); // the edited notes stay in the window
    // Only the earlier file is there; a failed save may not leave a temporary one behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

} // namespace
} // namespace lumo::app::help

#include "WindowRevisionNotesTest.moc"
