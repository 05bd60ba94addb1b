#pragma once

#include "app/help/RevisionNote.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace lumo::app::help {

// What the release-notes window and its editor decide, without their widgets. Main thread.
namespace RevisionNotesRules {

// The detail view of one note: its text and the runs (start, length) drawn bold and blue.
struct NoteDetail {
    QString text;
    std::vector<std::pair<int, int>> runs;
};

// The note's heading lines and its description with the description mark-up applied ("<%>" and
// line endings end lines, "&gt;" and "&lt;" decoded, "<b>...</b>" bold over the whole text).
// Every run lies inside the text.
NoteDetail Render(const RevisionNote& note);
// Splits at `separator` after every line ending (CR LF, CR, LF) became one; empty pieces stay.
QStringList SplitLines(QString text, const QString& separator);
// Appends the heading line and the description lines, blank lines trimmed at both ends and runs
// of blank lines shortened to one.
void Paragraph(const QString& heading, QString text, QStringList& lines);
// "More Info" is offered for a note with an address unless the system reports no connection
// while it has network interfaces.
bool MoreInfoShown(const RevisionNote* note, bool connected, int interfaceCount);

// The rows of the window's version filter: "All Versions", then each version once, newest first.
QStringList VersionChoices(const std::vector<RevisionNoteRef>& notes);
// The notes of the window's list under the two filters ("All Versions", "All Types" pass all),
// newest version first; notes of one version keep their order.
std::vector<RevisionNoteRef> ListedNotes(const std::vector<RevisionNoteRef>& notes, const QString& version,
                                         const QString& issueType);
// Whether the note is drawn bold: it is not marked for the final release.
bool LeftOutOfFinal(const RevisionNote& note);
// The cell tag a list sorts by, compared as text without regard to letter case.
bool SortsBefore(const QString& left, const QString& right);

// The editor's version choices: 1.9a1 to 1.9a13, every note's version and `shortVersion`, each
// once, in descending text order.
QStringList EditorVersionChoices(const std::vector<RevisionNoteRef>& notes, const QString& shortVersion);
// Gives every note whose version begins with `beginning` (letter case ignored) the version
// `version`, the whole text replaced.
void ChangeVersion(const std::vector<RevisionNoteRef>& notes, const QString& beginning,
                   const QString& version);

} // namespace RevisionNotesRules

} // namespace lumo::app::help
