#pragma once

#include "app/help/RevisionNote.h"

#include <QTreeWidgetItem>

class QTreeWidget;

namespace lumo::app::help {

// A row of the release-notes lists: it holds its note (the row tag) and, in each cell, the text
// that column sorts by (the cell tag), compared without regard to letter case.
class RevisionNoteRow final : public QTreeWidgetItem {
public:
    explicit RevisionNoteRow(RevisionNoteRef note);

    const RevisionNoteRef& Note() const { return mNote; }
    void SetNote(RevisionNoteRef note) { mNote = std::move(note); }
    QString CellTag(int column) const;
    void SetCell(int column, const QString& text, const QString& tag);

    bool operator<(const QTreeWidgetItem& other) const override;

    // A click on a heading sorts the list by that column's cell tags (a second click on the same
    // heading reverses the order). The list starts unsorted.
    static void SortByHeadings(QTreeWidget* list);
    // Forgets the heading the list was sorted by, after the rows were refilled in their own order.
    static void ClearSortHeading(QTreeWidget* list);

private:
    RevisionNoteRef mNote;
};

} // namespace lumo::app::help
