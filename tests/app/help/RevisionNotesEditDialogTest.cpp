/*
 * Drives the revision notes editor through its own widgets and compares the list rows, the detail
 * controls and the notes that Issues returns. Notes go in through SetIssues, a selected row fills
 * the detail controls, and edits there reach the row's note and its cells. The order of the list
 * decides both the order of Issues and that of the export. Sheets, file panels and messages are
 * answered by the scripted dialog service, so an expectation has to be registered before the click
 * that needs it.
 */
#include "app/help/RevisionNotesEditDialog.h"

#include "app/help/HelpData.h"
#include "app/help/InfoButton.h"
#include "support/HeldFlushes.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include "BuildForTest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace lumo::app::help {
namespace {

class RevisionNotesEditDialogTest : public ::testing::Test {
protected:
    // The ID is the first two characters of the title, so "nine" gets "ni". Type and platform keep
    // the defaults of RevisionNote, which the export test finds as Bug Fix and All.
    static RevisionNoteRef Note(const QString& version, const QString& title, const QDate& date,
                                const QString& include = QStringLiteral("Yes"))
    {
        auto note = std::make_shared<RevisionNote>();
        note->SetVersion(version);
        note->Title = title;
        note->ID = title.left(2);
        note->SetResolutionDate(date);
        note->IncludeInFinal = include;
        return note;
    }
    static QStringList Column(QTreeWidget* list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            texts << list->topLevelItem(row)->text(column);
        return texts;
    }
    static QStringList Titles(const std::vector<RevisionNoteRef>& notes)
    {
        QStringList titles;
        for (const RevisionNoteRef& note : notes)
            titles << note->Title;
        return titles;
    }
    static void Select(RevisionNotesEditDialog& dialog, int row)
    {
        dialog.issueList->clearSelection();
        if (row >= 0)
            dialog.issueList->topLevelItem(row)->setSelected(true);
    }
    // Expects the nine detail controls to share one state and returns that of the first. A control
    // that differs is reported by its object name, so a caller needs one check for the whole
    // group.
    static bool DetailsEnabled(const RevisionNotesEditDialog& dialog)
    {
        const QList<QWidget*> details = {dialog.issueVersion, dialog.issueType,        dialog.issuePlatform,
                                         dialog.issueDate,    dialog.issueID,          dialog.issueTitle,
                                         dialog.issueURL,     dialog.issueDescription, dialog.includeInFinal};
        const bool first = details.first()->isEnabled();
        for (QWidget* control : details)
            EXPECT_EQ(control->isEnabled(), first) << control->objectName().toStdString();
        return first;
    }
    // Versions and dates are picked so that sorting by text would give another order than sorting
    // by value: as text 1.9a10 comes before 1.9a9, and 1/15/26 before 12/31/25.
    std::vector<RevisionNoteRef> Sample() const
    {
        return {Note("1.9a9", "nine", QDate(2026, 3, 1)), Note("1.9a10", "ten", QDate(2025, 12, 31), "No"),
                Note("1.9b1", "beta", QDate(2026, 1, 15))};
    }
    // GoogleTest makes a new fixture for each test, so this is in place before the body creates
    // its dialog. The 2.3.1 expected in the version pop-up and in new notes comes from here.
    BuildForTest mBuild{0, QStringLiteral("2.3.1")};
};

TEST_F(RevisionNotesEditDialogTest, HandsNotesInAsCopiesAndOutInListOrder)
{
    RevisionNotesEditDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit Revision Notes");
    EXPECT_EQ(dialog.info_rev_notes_edit->ID(), "info_rev_notes_edit");
    dialog.SetIssues({});
    EXPECT_EQ(dialog.issueList->topLevelItemCount(), 0);
    EXPECT_FALSE(DetailsEnabled(dialog));
    EXPECT_FALSE(dialog.DuplicateBtn->isEnabled());
    EXPECT_FALSE(dialog.DeleteBtn->isEnabled());
    // Without notes the pop-up holds the build's own version and thirteen built-in ones.
    EXPECT_EQ(dialog.issueVersion->count(), 14);
    EXPECT_EQ(dialog.issueVersion->itemText(0), "2.3.1");

    const std::vector<RevisionNoteRef> notes = Sample();
    dialog.SetIssues(notes);
    EXPECT_EQ(Column(dialog.issueList, 0), QStringList({"1.9a9", "1.9a10", "1.9b1"}));
    EXPECT_EQ(Column(dialog.issueList, 2), QStringList({"3/1/26", "12/31/25", "1/15/26"}));
    EXPECT_EQ(dialog.issueVersion->itemText(0), "2.3.1");
    EXPECT_EQ(dialog.issueVersion->itemText(1), "1.9b1");
    // Only the version of a note left out of the final release is bold.
    EXPECT_TRUE(dialog.issueList->topLevelItem(1)->font(0).bold());
    EXPECT_FALSE(dialog.issueList->topLevelItem(1)->font(3).bold());
    EXPECT_FALSE(dialog.issueList->topLevelItem(0)->font(0).bold());

    // Sorting by version follows release order; by date the calendar; Issues then follows the list.
    QHeaderView* header = dialog.issueList->header();
    emit header->sectionClicked(0);
    EXPECT_EQ(Column(dialog.issueList, 0), QStringList({"1.9a9", "1.9a10", "1.9b1"}));
    emit header->sectionClicked(2);
    EXPECT_EQ(Titles(dialog.Issues()), QStringList({"ten", "beta", "nine"}));

    // Editing a copy leaves the handed-in note alone; the row follows every keystroke.
    Select(dialog, 0);
    EXPECT_TRUE(DetailsEnabled(dialog));
    EXPECT_TRUE(dialog.DeleteBtn->isEnabled());
    // After the date sort row 0 holds "ten", which was handed in as notes[1].
    EXPECT_EQ(dialog.issueTitle->text(), "ten");
    EXPECT_FALSE(dialog.includeInFinal->isChecked());
    dialog.issueTitle->setText("Ten");
    EXPECT_EQ(dialog.issueList->topLevelItem(0)->text(3), "Ten");
    EXPECT_EQ(notes[1]->Title, "ten");
    dialog.issueVersion->setCurrentText("2.3.1");
    // The cell changes at once but the row stays where it is: the list is not sorted again until a
    // heading is clicked.
    EXPECT_EQ(dialog.issueList->topLevelItem(0)->text(0), "2.3.1");
    emit header->sectionClicked(0);
    // Coming back to the version column sorts upwards again, and the edited 2.3.1 ranks above
    // 1.9b1, so the note moves from row 0 to row 2.
    EXPECT_EQ(Column(dialog.issueList, 3), QStringList({"nine", "beta", "Ten"}));
    dialog.includeInFinal->setChecked(true);
    EXPECT_EQ(dialog.Issues()[2]->IncludeInFinal, "Yes");
    if (const QString folder = qEnvironmentVariable("LUMO_SCREENSHOTS"); !folder.isEmpty()) {
        EXPECT_TRUE(dialog.grab().save(folder + "/revision-notes-editor.png"));
    }

    Select(dialog, -1);
    EXPECT_FALSE(DetailsEnabled(dialog));
    EXPECT_FALSE(dialog.DuplicateBtn->isEnabled());
    // setText works on a disabled field too and emits its change signal. With nothing selected,
    // that text must not end up in the note selected before.
    dialog.issueTitle->setText("nobody's");
    EXPECT_EQ(Titles(dialog.Issues()), QStringList({"nine", "beta", "Ten"}));
}

TEST_F(RevisionNotesEditDialogTest, SelectingWritesNothingAndUnknownValuesStay)
{
    auto odd = Note("1.9a9", "odd", QDate(2026, 3, 1), "yes");
    odd->IssueType = "Security";
    odd->Platform = "BeOS";
    auto plain = Note("1.9a9", "plain", QDate(2026, 3, 2));
    RevisionNotesEditDialog dialog;
    dialog.SetIssues({odd, plain});
    Select(dialog, 0);
    EXPECT_EQ(dialog.issueType->currentIndex(), -1);
    EXPECT_EQ(dialog.issuePlatform->currentIndex(), -1);
    EXPECT_TRUE(dialog.includeInFinal->isChecked());
    // Filling the controls for another row makes them emit change signals. Going to row 1 and back
    // would show up in the JSON below if such a signal were taken for an edit.
    Select(dialog, 1);
    Select(dialog, 0);
    const std::vector<RevisionNoteRef> out = dialog.Issues();
    EXPECT_EQ(out[0]->GetJSON(), RevisionNote(*odd).GetJSON());
    EXPECT_EQ(out[1]->GetJSON(), RevisionNote(*plain).GetJSON());
    // A change of another field keeps the texts that no pop-up row shows.
    dialog.issueID->setText("S1");
    EXPECT_EQ(out[0]->IssueType, "Security");
    EXPECT_EQ(out[0]->Platform, "BeOS");
    // A real edit does bring the include text into line with the box: the "yes" handed in is now
    // "Yes".
    EXPECT_EQ(out[0]->IncludeInFinal, "Yes");
}

TEST_F(RevisionNotesEditDialogTest, NewDuplicateAndDelete)
{
    RevisionNotesEditDialog dialog;
    dialog.SetIssues({});
    // New adds a row with the build's version, today's date, Bug Fix, All and a ticked box, and
    // selects it, so typing can start without a click on the list.
    dialog.NewBtn->click();
    ASSERT_EQ(dialog.issueList->topLevelItemCount(), 1);
    EXPECT_TRUE(dialog.issueList->topLevelItem(0)->isSelected());
    EXPECT_TRUE(DetailsEnabled(dialog));
    EXPECT_TRUE(dialog.DuplicateBtn->isEnabled());
    EXPECT_EQ(dialog.issueList->topLevelItem(0)->text(0), "2.3.1");
    EXPECT_EQ(dialog.issueDate->date(), QDate::currentDate());
    EXPECT_EQ(dialog.issueType->currentText(), "Bug Fix");
    EXPECT_EQ(dialog.issuePlatform->currentText(), "All");
    EXPECT_TRUE(dialog.includeInFinal->isChecked());

    dialog.issueTitle->setText("first");
    dialog.DuplicateBtn->click();
    ASSERT_EQ(dialog.issueList->topLevelItemCount(), 2);
    // The copy is selected, not its source, so the edits that follow must reach the copy alone.
    EXPECT_TRUE(dialog.issueList->topLevelItem(1)->isSelected());
    dialog.issueTitle->setText("copy");
    dialog.issueDescription->setPlainText("only the copy");
    EXPECT_EQ(Titles(dialog.Issues()), QStringList({"first", "copy"}));
    EXPECT_TRUE(dialog.Issues()[0]->Description.isEmpty());
    dialog.NewBtn->click();
    dialog.issueTitle->setText("third");

    // Deleting in the middle selects the row that followed, the last the new last, the only none.
    Select(dialog, 1);
    dialog.DeleteBtn->click();
    // Row 1 was "copy"; "third" moves up from row 2 to row 1 and is selected there.
    EXPECT_EQ(Titles(dialog.Issues()), QStringList({"first", "third"}));
    EXPECT_TRUE(dialog.issueList->topLevelItem(1)->isSelected());
    EXPECT_EQ(dialog.issueTitle->text(), "third");
    dialog.DeleteBtn->click();
    EXPECT_TRUE(dialog.issueList->topLevelItem(0)->isSelected());
    dialog.DeleteBtn->click();
    EXPECT_EQ(dialog.issueList->topLevelItemCount(), 0);
    EXPECT_FALSE(DetailsEnabled(dialog));
    EXPECT_FALSE(dialog.DeleteBtn->isEnabled());
}

TEST_F(RevisionNotesEditDialogTest, VersionChangeThroughItsSheet)
{
    RevisionNotesEditDialog dialog;
    dialog.SetIssues(Sample());
    Select(dialog, 1);
    // The click further down opens the sheet, and this callback then fills it in and closes it.
    // The first round leaves with Escape, after which neither versions nor selection may have
    // changed.
    test::Dialogs().ExpectSheet("Untitled", [](QObject* object) {
        auto* sheet = qobject_cast<ChangeRevNotesVersionDialog*>(object);
        ASSERT_TRUE(sheet);
        sheet->fromText->setText("1.9A");
        sheet->toText->setText("2.0");
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &escape);
    });
    dialog.ChangeVersionBtn->click();
    EXPECT_EQ(Column(dialog.issueList, 0), QStringList({"1.9a9", "1.9a10", "1.9b1"}));
    EXPECT_TRUE(dialog.issueList->topLevelItem(1)->isSelected());

    test::Dialogs().ExpectSheet("Untitled", [](QObject* object) {
        auto* sheet = qobject_cast<ChangeRevNotesVersionDialog*>(object);
        sheet->fromText->setText("1.9A");
        sheet->toText->setText("2.0");
        sheet->OKButton->click();
    });
    dialog.ChangeVersionBtn->click();
    // "1.9A" matches the start of a version in any letter case: 1.9a9 and 1.9a10 become 2.0 as a
    // whole, while 1.9b1 stays.
    EXPECT_EQ(Column(dialog.issueList, 0), QStringList({"2.0", "2.0", "1.9b1"}));
    EXPECT_TRUE(dialog.issueList->selectedItems().isEmpty());
    EXPECT_FALSE(DetailsEnabled(dialog));
    EXPECT_EQ(dialog.issueVersion->itemText(1), "2.0");
}

TEST_F(RevisionNotesEditDialogTest, ExportWritesTheListOrderAndTellsAFailure)
{
    QTemporaryDir dir;
    RevisionNotesEditDialog dialog;
    dialog.SetIssues(Sample());
    emit dialog.issueList->header()->sectionClicked(2); // by date
    test::Dialogs().ExpectSaveFile(QString());
    dialog.ExportBtn->click();

    const QString file = dir.filePath("revnotes.txt");
    test::Dialogs().ExpectSaveFile(file);
    {
        // Written beside the window: the dialog turns while the file's flush is held.
        test::HeldFlushes held(dir.path());
        // The click has to return before the write can finish, and the two checks after it need
        // the hold to be still active.
        dialog.ExportBtn->click();
        EXPECT_TRUE(held.WindowTurnsWhileHeld())
            << "the window's thread stood still while the notes were exported";
        EXPECT_EQ(held.BegunOnMainThread(), 0);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(file); }));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = in.readAll().split('\n');
    // Three notes take two lines each, the fields and then the description; the text after the
    // last line feed makes the seventh, empty piece.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "1.9a10\t2025-12-31\tBug Fix\tAll\tten");
    EXPECT_EQ(lines[2], "1.9b1\t2026-01-15\tBug Fix\tAll\tbeta");
    EXPECT_EQ(lines[4], "1.9a9\t2026-03-01\tBug Fix\tAll\tnine");

    // The folder "gone" does not exist, so the file cannot be opened, and the system's reason
    // becomes the second line of the message.
    test::Dialogs().ExpectSaveFile(dir.filePath("gone/revnotes.txt"));
    // Counted before the click because the failure is told later; the wait below ends when the
    // count has grown by one.
    const int shown = int(test::Dialogs().Shown().size());
    test::Dialogs().ExpectMessage("The release notes could not be exported.\nNo such file or directory");
    dialog.ExportBtn->click();
    EXPECT_TRUE(test::WaitUntil([&] { return test::Dialogs().Shown().size() == shown + 1; }))
        << "the failure was not told";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
}

TEST_F(RevisionNotesEditDialogTest, EscapeCancelsAndReturnDoesNotSave)
{
    RevisionNotesEditDialog dialog;
    dialog.SetIssues(Sample());
    dialog.show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // In a plain QDialog Return presses the default button. Here the dialog has to stay open with
    // no button recorded.
    QCoreApplication::sendEvent(&dialog, &enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ButtonPressed().isEmpty());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape takes the same way out as Cancel: the dialog hides and ButtonPressed names that
    // button.
    QCoreApplication::sendEvent(&dialog, &escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ButtonPressed(), "Cancel");
}

} // namespace
} // namespace lumo::app::help
