#pragma once

#include "app/help/RevisionNote.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace lumo::app::help {

class InfoButton;

// The release-notes editor, a sheet over the release-notes window. It edits copies of the notes:
// every change of a detail control goes into the selected note at once, and only "Save" hands
// the list back (ButtonPressed "OK"). Main thread.
class RevisionNotesEditDialog final : public QDialog {
    Q_OBJECT
public:
    explicit RevisionNotesEditDialog(QWidget* parent = nullptr);

    // "OK" after Save, "Cancel" after Cancel or Escape, empty when closed otherwise.
    const QString& ButtonPressed() const { return mButtonPressed; }
    // Hands in copies of `notes`, rebuilds the version choices; no row is selected.
    void SetIssues(const std::vector<RevisionNoteRef>& notes);
    // The notes of the rows in the order the list shows them (the editor's own objects).
    std::vector<RevisionNoteRef> Issues() const;

    void AddIssueToList(const RevisionNoteRef& note);
    void SetListRow(int row, const RevisionNoteRef& note);
    // Fills the detail controls from `note` and enables them, or disables them for none.
    void LoadIssue(const RevisionNote* note);
    // Writes every detail control into the selected note and refreshes its row.
    void SaveIssue();
    void NewIssue();
    void DuplicateIssue(const RevisionNote& note);
    void DeleteIssue();
    // Asks for a version beginning and a new version and gives the matching notes that version.
    void ChangeVersion();
    // Writes the notes, in the list's order, to a text file the user chooses.
    void Export();

    QPushButton* CancelBtn;
    QPushButton* OKBtn;
    QTreeWidget* issueList;
    QPushButton* NewBtn;
    QPushButton* DuplicateBtn;
    QPushButton* DeleteBtn;
    QComboBox* issueVersion;
    QLineEdit* issueID;
    QDateEdit* issueDate;
    QPlainTextEdit* issueDescription;
    QComboBox* issueType;
    QComboBox* issuePlatform;
    QLineEdit* issueTitle;
    QCheckBox* includeInFinal;
    QLineEdit* issueURL;
    InfoButton* info_rev_notes_edit;
    QPushButton* ExportBtn;
    QPushButton* ChangeVersionBtn;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void SelectionChanged();
    void SelectRow(int row);
    int SelectedRow() const;
    QList<QWidget*> DetailControls() const;

    QString mButtonPressed;
    bool loading = false;
    QList<QLabel*> mLabels;
};

// The sheet of the version change: a version beginning and the new version.
class ChangeRevNotesVersionDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ChangeRevNotesVersionDialog(QWidget* parent = nullptr);
    const QString& ButtonPressed() const { return mButtonPressed; }

    QLineEdit* fromText;
    QLineEdit* toText;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString mButtonPressed;
    QLabel* mFromLabel;
    QLabel* mToLabel;
};

} // namespace lumo::app::help
