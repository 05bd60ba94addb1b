/*
 * Checks how release notes are versioned, sorted, written to JSON and read back, and that the
 * shipped notes and help data load. What a note reads as depends on the shared Build() state, so
 * the tests set its stageCode before the calls they check. Stage 3 acts as the final build, where
 * version suffixes vanish and notes marked "No" for the final release are left out. Files made by
 * the tests live in a temporary directory that goes away with the fixture.
 */
#include "app/help/RevisionNote.h"
#include "app/help/HelpData.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include "BuildForTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace lumo::app::help {
namespace {

class RevisionNoteTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& text)
    {
        const QString path = mDir.filePath(QStringLiteral("Revision Notes %1.json").arg(++mCount));
        // The QFile closes when it goes out of scope on return, so the text is flushed before the
        // caller opens the path.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }
    QTemporaryDir mDir;
    // Starts a test at stage 0; a loaded note that names no version gets 2.4b1 from here.
    BuildForTest mBuild{0, QStringLiteral("2.4b1")};
    // Numbers the files so that several Write calls in one test don't overwrite each other.
    int mCount = 0;
};

TEST_F(RevisionNoteTest, SortKeysAndVersionsPerBuildStage)
{
    // A key is the major and minor numbers padded to at least three digits, then a ten-digit tail
    // that orders a3 (3) < b2 (102) < fc1 (10001) < no suffix (1000001). So 1.9b2 gives 001, 009,
    // 0000000102. Parts after the minor number don't count, a minor that isn't a number gives 000,
    // and 1234 widens the key to 17 digits.
    struct Case {
        QString version;
        int stage;
        QString reads, key;
    } cases[] = {
        {QStringLiteral("1.9a3"), 0, QStringLiteral("1.9a3"), QStringLiteral("0010090000000003")},
        {QStringLiteral("1.9b2"), 2, QStringLiteral("1.9b2"), QStringLiteral("0010090000000102")},
        {QStringLiteral("1.9fc1"), 1, QStringLiteral("1.9fc1"), QStringLiteral("0010090000010001")},
        {QStringLiteral("1.9"), 0, QStringLiteral("1.9"), QStringLiteral("0010090001000001")},
        {QStringLiteral("1.9"), 3, QStringLiteral("1.9"), QStringLiteral("0010090001000001")},
        {QStringLiteral("1.9B2"), 3, QStringLiteral("1.9"), QStringLiteral("0010090001000001")},
        {QStringLiteral("2.1.0.3"), 0, QStringLiteral("2.1.0.3"), QStringLiteral("0020010001000001")},
        {QString(), 0, QString(), QStringLiteral("0000000001000001")},
        {QStringLiteral("1234.x5"), 0, QStringLiteral("1234.x5"), QStringLiteral("12340000001000001")},
    };
    for (const Case& c : cases) {
        Build().stageCode = c.stage;
        RevisionNote note;
        note.SetVersion(c.version);
        EXPECT_EQ(note.Version(), c.reads) << c.version.toStdString();
        EXPECT_EQ(note.SortVersion(), c.key) << c.version.toStdString() << " stage " << c.stage;
    }
    Build().stageCode = 3;
    RevisionNote beta;
    beta.SetVersion(QStringLiteral("1.9b2"));
    const RevisionNote copy(beta);
    // Leaving stage 3 before reading shows that the suffix is gone from the copy, not just hidden
    // by Version().
    Build().stageCode = 0;
    EXPECT_EQ(copy.Version(), QStringLiteral("1.9"));  // a copy made in a final build keeps no suffix
}

TEST_F(RevisionNoteTest, FileWrittenAndReadBack)
{
    EXPECT_TRUE(RevisionNotesFile::Load(mDir.filePath(QStringLiteral("missing.json"))).empty());
    EXPECT_TRUE(RevisionNotesFile::Load(Write(" \n ")).empty());
    EXPECT_TRUE(RevisionNotesFile::Load(Write("{}")).empty());

    // Only the title is given, so the checks below pin the default of each other field.
    const auto only = RevisionNotesFile::Load(Write(R"({"issue0": {"Title": "T"}})"));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0]->Title, QStringLiteral("T"));
    EXPECT_EQ(only[0]->IssueType, QStringLiteral("Bug Fix"));
    EXPECT_EQ(only[0]->Platform, QStringLiteral("All"));
    EXPECT_EQ(only[0]->IncludeInFinal, QStringLiteral("Yes"));
    EXPECT_EQ(only[0]->Version(), QStringLiteral("2.4b1"));
    EXPECT_EQ(only[0]->ResolutionDate(), QDate::currentDate());

    std::vector<RevisionNoteRef> notes;
    for (const char* title : {"one", "two", "three"}) {
        auto note = std::make_shared<RevisionNote>();
        note->Title = QString::fromLatin1(title);
        // Quotes and a non-ASCII letter must survive JSON escaping and encoding.
        note->Description = QStringLiteral("\"quoted\" & \u00e9");
        notes.push_back(note);
    }
    notes[1]->SetVersion(QStringLiteral("1.9a3"));
    notes[2]->IncludeInFinal = QStringLiteral("No");
    notes[0]->SetResolutionDate(QDate(2023, 6, 1));
    const QString path = mDir.filePath(QStringLiteral("out/Revision Notes.json"));
    QDir().mkpath(mDir.filePath(QStringLiteral("out")));
    test::WriteFile(path, RevisionNotesFile::Contents(notes));
    const auto back = RevisionNotesFile::Load(path);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i]->GetJSON(), notes[i]->GetJSON());
    }
    EXPECT_EQ(back[0]->ResolutionDateText(), QStringLiteral("2023-06-01"));

    Build().stageCode = 3;  // the final build leaves out what is not in the final release
    // "three" is dropped and the order kept, so index 1 is still "two", whose 1.9a3 now reads 1.9.
    const auto final = RevisionNotesFile::Load(path);
    ASSERT_EQ(final.size(), 2u);
    EXPECT_EQ(final[1]->Version(), QStringLiteral("1.9"));

    test::WriteFile(path, RevisionNotesFile::Contents({}));
    EXPECT_TRUE(RevisionNotesFile::Load(path).empty());
    EXPECT_TRUE(QJsonDocument::fromJson(test::FileBytes(path)).object().isEmpty());
}

TEST_F(RevisionNoteTest, MalformedFilesHaveNoNotes)
{
    // One fault empties the whole result: with issue1 absent, even the valid issue0 is not
    // returned. The others are an unclosed object, a top-level array and an entry that is not an
    // object.
    for (const QByteArray& text : {QByteArray(R"({"issue0": {"Title": "a"}, "issue2": {"Title": "c"}})"),
                                   QByteArray(R"({"issue0": {"Title": "a"})"), QByteArray("[1, 2]"),
                                   QByteArray(R"({"issue0": "text"})")})
        EXPECT_TRUE(RevisionNotesFile::Load(Write(text)).empty()) << text.toStdString();
}

TEST_F(RevisionNoteTest, TheShippedFilesAreWellFormed)
{
    // At stage 0 notes kept out of the final release are loaded too, so their dates are checked as
    // well.
    Build().stageCode = 0;
    const auto notes = RevisionNotesFile::Load(RevisionNotesFile::ResourceFile());
    HelpStore::Reset();
    HelpBuild shipped = mBuild.Saved();
    shipped.stageCode = 3;
    // The changed build is in place only while LoadData runs; the second swap puts the fixture's
    // build back.
    std::swap(Build(), shipped);
    HelpStore::LoadData(QStringLiteral("info_db_retain"));
    std::swap(Build(), shipped);
    ASSERT_TRUE(HelpStore::Data());
    EXPECT_FALSE(HelpStore::Data()->Lookup(QStringLiteral("info_db_retain"))->IsIncomplete());
    // A lower bound, so adding items passes but falling below 78 fails.
    EXPECT_GE(HelpStore::Data()->Items().size(), 78u);
    HelpStore::Reset();
    // Without this, an empty list would pass the loop below unchecked.
    EXPECT_FALSE(notes.empty());
    for (const RevisionNoteRef& note : notes)
        EXPECT_TRUE(note->ResolutionDate().isValid()) << note->Title.toStdString();
}

}  // namespace
}  // namespace lumo::app::help
