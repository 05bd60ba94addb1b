#pragma once

#include "app/help/RevisionNote.h"

#include <QMainWindow>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTreeWidget;

namespace lumo::app::help {

class InfoButton;

// The release-notes window (Help > "Revision Notes"): the notes of every version, filtered by
// version and type, newest first, and the selected one in full below. One at a time; it reads
// the notes file each time it is made. Main thread.
class WindowRevisionNotes final : public QMainWindow {
    Q_OBJECT
public:
    // The window that exists now, made (and shown) when there is none.
    static WindowRevisionNotes* Instance();
    // The window that exists now, or null.
    static WindowRevisionNotes* Existing();
    // Shows the window in front of the others (the Help menu's command).
    static void Reveal();

    // The notes, as loaded and as accepted from the editor.
    std::vector<RevisionNoteRef> issues;

    // Fills `issues` from the shipped notes file.
    void LoadData();
    // Writes `issues` to the notes file beside the application; a failure is told to the user.
    void SaveData();
    // Rebuilds the version filter from `issues` and selects the newest version.
    void LoadUI();
    // Refills the list under the two filters; no row is selected afterwards.
    void LoadList();
    // Shows `note` in the details, or empties them.
    void LoadIssue(const RevisionNote* note);
    // Opens the editor on copies of the notes; after Save the notes are written and shown.
    void Edit();

    QPushButton* EditButton;
    QLabel* CrossPlatformLabel1;
    QComboBox* version;
    QComboBox* issueType;
    QLabel* CrossPlatformLabel3;
    QLabel* CrossPlatformLabel4;
    QTreeWidget* items;
    QLabel* CrossPlatformLabel5;
    QTextEdit* description;
    QLabel* CrossPlatformLabel6;
    QPushButton* MoreInfoBtn;
    InfoButton* info_rev_notes;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WindowRevisionNotes();
    void Layout();
    RevisionNoteRef SelectedNote() const;
    void MoreInfoBtn_Action();

    static QPointer<WindowRevisionNotes> sInstance;
};

} // namespace lumo::app::help
