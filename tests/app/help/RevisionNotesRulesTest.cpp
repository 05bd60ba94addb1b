/*
 * Checks the rules behind the revision notes windows without opening one: which versions a pop-up
 * offers, which notes a filter lists, how a note becomes styled text, when the More Info button
 * shows and what an export contains. Several tests run a table of cases through one function and
 * name the case on failure. The results depend on the global build: with a stageCode of 3 a
 * pre-release version reads as its release, so two tests switch to it after their checks for an
 * ordinary build.
 */
#include "app/help/RevisionNotesRules.h"
#include "app/help/HelpData.h"
#include "support/QtPrinters.h"

#include "BuildForTest.h"

#include <gtest/gtest.h>

namespace lumo::app::help {
namespace {

using namespace RevisionNotesRules;

class RevisionNotesRulesTest : public ::testing::Test {
protected:
    static RevisionNoteRef Note(const QString& version, const QString& type = QStringLiteral("Bug Fix"),
                                const QString& title = {})
    {
        auto note = std::make_shared<RevisionNote>();
        note->SetVersion(version);
        note->IssueType = type;
        note->Title = title;
        return note;
    }
    static QStringList Titles(const std::vector<RevisionNoteRef>& notes)
    {
        QStringList titles;
        for (const RevisionNoteRef& note : notes)
            titles << note->Title;
        return titles;
    }
    // The texts of the runs, in order.
    static QStringList Runs(const NoteDetail& detail)
    {
        QStringList texts;
        // Cutting the run out of the text checks start and length together: a run that is off by
        // one shows a wrong letter.
        for (const auto& [start, length] : detail.runs)
            texts << detail.text.mid(start, length);
        return texts;
    }
    BuildForTest mBuild{0, QStringLiteral("2.3.1")};
};

TEST_F(RevisionNotesRulesTest, VersionFilterAndListOrder)
{
    const std::vector<RevisionNoteRef> notes = {
        Note("1.2", "Bug Fix", "a"),   Note("1.10", "Enhancement", "b"), Note("1.10", "Bug Fix", "c"),
        Note("1.9b2", "Bug Fix", "d"), Note("1.9", "Security", "e"),     Note("1.9A3", "Enhancement", "f"),
        Note("1.10", "bug fix", "g"),
    };
    // Version parts are compared as numbers, so 1.10 is above 1.9 and 1.2. A release ranks above
    // its own beta and the beta above the alpha: 1.9, 1.9b2, 1.9A3. The three notes for 1.10 give
    // one row.
    EXPECT_EQ(VersionChoices(notes), QStringList({"All Versions", "1.10", "1.9", "1.9b2", "1.9A3", "1.2"}));
    EXPECT_EQ(VersionChoices({}), QStringList({"All Versions"}));

    struct Case {
        const char* version;
        const char* type;
        QStringList titles;
    } cases[] = {
        {"All Versions",
         "All Types",
         {"b", "c", "g", "e", "d", "f", "a"}}, // newest first, one version together
        {"1.10", "All Types", {"b", "c", "g"}},
        {"1.10", "Bug Fix", {"c", "g"}}, // type compared without letter case
        {"1.2", "Enhancement", {}},
        {"All Versions", "Bug Fix", {"c", "g", "d", "a"}}, // "Security" only under All Types
        {"1.9a3", "all types", {"f"}},
    };
    // Notes of the same version keep the order they were handed in: "b", "c" and "g" for 1.10. The
    // last case finds 1.9A3 through "1.9a3", so versions are compared without letter case too.
    for (const Case& c : cases)
        EXPECT_EQ(Titles(ListedNotes(notes, c.version, c.type)), c.titles) << c.version << " / " << c.type;

    // In a final build every pre-release reads as its release and shares its key.
    Build().stageCode = 3;
    EXPECT_EQ(VersionChoices(notes), QStringList({"All Versions", "1.10", "1.9", "1.2"}));
    // With one key for 1.9b2, 1.9 and 1.9A3 nothing ranks them any more, so they stay as handed
    // in; before, "e" came first.
    EXPECT_EQ(Titles(ListedNotes(notes, "1.9", "All Types")), QStringList({"d", "e", "f"}));
}

TEST_F(RevisionNotesRulesTest, DetailTextAndBoldRuns)
{
    // Built with the default locale, so the expected text follows the settings of the machine.
    const QString date = QLocale().toString(QDate(2026, 11, 12), QLocale::ShortFormat);
    // In the blank lines case the marks give two blank lines before "first", which are dropped. Of
    // the three blank lines after it only the last stays, with its two spaces, and those after
    // "second" are dropped. An opening tag without a partner vanishes and styles nothing, while a
    // closing tag without one stays as text.
    struct Case {
        const char* name;
        QString title, description;
        QString body; // the text after "Description\n"
        QStringList descriptionRuns;
    } cases[] = {
        {"empty", {}, {}, {}, {}},
        {"line mark", {}, "two<%>words", "two\nwords\n", {}},
        {"line break", {}, "two\r\nwords", "two\nwords\n", {}},
        {"CR alone", {}, "two\rwords", "two\nwords\n", {}},
        {"blank lines",
         {},
         "<%> <%>first<%><%><%>  <%>second<%><%>",
         "first\n  \nsecond\n",
         {}}, // a run keeps its last
        {"leading spaces kept", {}, "  indented", "  indented\n", {}},
        {"encoded tags", {}, "a &lt;b&gt;word&lt;/b&gt; here", "a word here\n", {"word"}},
        {"capital tags", {}, "<B>Big</B>: plain", "Big: plain\n", {"Big"}},
        {"amp stays", {}, "a &amp; b", "a &amp; b\n", {}},
        {"unpaired opening", {}, "x <b>y", "x y\n", {}},
        {"closing left over", {}, "x </b>y", "x </b>y\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RevisionNote note;
        note.Title = c.title;
        note.Description = c.description;
        note.SetVersion("2.3.1");
        note.Platform = "All";
        note.IssueType = "Bug Fix";
        note.SetResolutionDate(QDate(2026, 11, 12));
        const NoteDetail detail = Render(note);
        const QString head = "Title: \n\nID: \nType: Bug Fix\nResolved: " + date +
                             "\nVersion: 2.3.1\nPlatform: All\n\nDescription\n";
        EXPECT_EQ(detail.text, head + c.body);
        EXPECT_EQ(
            Runs(detail),
            QStringList({"Title:", "ID:", "Type:", "Resolved:", "Version:", "Platform:", "Description"}) +
                c.descriptionRuns);
    }

    // Titles are not decoded, but their tags act; a run ends at its closing tag.
    RevisionNote note;
    note.Title = "&lt;x&gt; <b>bold</b>: rest";
    const NoteDetail detail = Render(note);
    EXPECT_TRUE(detail.text.startsWith("Title: &lt;x&gt; bold: rest\n"));
    EXPECT_EQ(Runs(detail).mid(0, 2), QStringList({"Title:", "bold"}));

    // Malformed mark-up never styles outside the text.
    note.Title = "</b>a<b>b<b>";
    note.Description = "<b>";
    for (const auto& [start, length] : Render(note).runs) {
        EXPECT_GE(start, 0);
        EXPECT_GT(length, 0);
        EXPECT_LE(start + length, Render(note).text.size());
    }
}

TEST_F(RevisionNotesRulesTest, MoreInfoFollowsTheAddressAndTheNetwork)
{
    RevisionNote withAddress;
    withAddress.URL = "https://example.com/notes";
    const RevisionNote without;
    struct Case {
        const RevisionNote* note;
        bool connected;
        int interfaces;
        bool shown;
    } cases[] = {
        {nullptr, true, 1, false},       {&without, true, 1, false},     {&withAddress, true, 1, true},
        {&withAddress, false, 2, false}, {&withAddress, false, 0, true}, {&withAddress, true, 0, true},
    };
    // A note with an address is needed in any case. Then a connection or a count of zero
    // interfaces is enough: not connected with 2 interfaces hides the button, not connected with 0
    // shows it.
    for (const Case& c : cases)
        EXPECT_EQ(MoreInfoShown(c.note, c.connected, c.interfaces), c.shown)
            << (c.note ? c.note->URL.toStdString() : "no note") << " " << c.connected << " " << c.interfaces;
}

TEST_F(RevisionNotesRulesTest, EditorVersionChoicesAndVersionChange)
{
    // The built-in versions stand in descending text order, not release order: 1.9a2 comes before
    // 1.9a13. The pop-up keeps them that way behind the versions added in front.
    const QStringList seeds = {"1.9a9", "1.9a8",  "1.9a7",  "1.9a6",  "1.9a5",  "1.9a4", "1.9a3",
                               "1.9a2", "1.9a13", "1.9a12", "1.9a11", "1.9a10", "1.9a1"};
    EXPECT_EQ(EditorVersionChoices({}, "2.3.1"), QStringList({"2.3.1"}) + seeds);
    EXPECT_EQ(EditorVersionChoices({}, "1.9A3"), seeds); // the short version equals a seed
    // 2.4 is offered once for two notes, and 1.9a3 adds no row because it is built in.
    EXPECT_EQ(EditorVersionChoices({Note("2.4"), Note("2.4"), Note("1.9a3")}, "2.3.1"),
              QStringList({"2.4", "2.3.1"}) + seeds);

    struct Case {
        const char* from;
        const char* to;
        QStringList versions;
    } cases[] = {
        {"1.9", "2.0", {"2.0", "2.0", "2.0", "1.8a3"}},
        {"1.9A", "2.0", {"2.0", "2.0", "1.90", "1.8a3"}},
        {"", "3", {"3", "3", "3", "3"}},
        {"1.8", "", {"1.9a3", "1.9a12", "1.90", ""}},
        {"1.7", "x", {"1.9a3", "1.9a12", "1.90", "1.8a3"}},
    };
    for (const Case& c : cases) {
        // ChangeVersion edits the notes in place, so each case needs new ones. A version that
        // starts with the given text is replaced as a whole: "1.9" catches 1.90 as well, "1.9A"
        // does not, and an empty text catches all four.
        const std::vector<RevisionNoteRef> notes = {Note("1.9a3"), Note("1.9a12"), Note("1.90"),
                                                    Note("1.8a3")};
        ChangeVersion(notes, c.from, c.to);
        QStringList versions;
        for (const RevisionNoteRef& note : notes)
            versions << note->Version();
        EXPECT_EQ(versions, c.versions) << "'" << c.from << "' to '" << c.to << "'";
    }
}

TEST_F(RevisionNotesRulesTest, TextExport)
{
    auto first = Note("1.9b2", "Enhancement", "Tabs\there");
    first->Platform = "Linux";
    first->SetResolutionDate(QDate(2026, 3, 4));
    first->Description = "one<%>two &lt;b&gt;";
    first->IncludeInFinal = "No";
    auto second = Note("2.3.1", "Bug Fix", "");
    second->SetResolutionDate(QDate(2026, 12, 17));
    // A note takes two lines, the fields between tabs and then the raw description: its marks and
    // encoded tags are not decoded, and the tab inside the title stays. A "No" for the final
    // release does not keep a note out. An empty title leaves a closing tab, an empty description
    // an empty line.
    EXPECT_EQ(RevisionNotesFile::ExportText({first, second}),
              QByteArray("1.9b2\t2026-03-04\tEnhancement\tLinux\tTabs\there\n"
                         "one<%>two &lt;b&gt;\n"
                         "2.3.1\t2026-12-17\tBug Fix\tAll\t\n"
                         "\n"));
    EXPECT_EQ(RevisionNotesFile::ExportText({}), QByteArray());

    Build().stageCode = 3; // a final build writes the version without its suffix
    EXPECT_TRUE(RevisionNotesFile::ExportText({first}).startsWith("1.9\t2026-03-04\t"));
}

} // namespace
} // namespace lumo::app::help
