/*
 * Sorts the rows of a note list by a text kept behind each cell, not by the text shown. SetCell
 * stores it under Qt::UserRole, and operator< reads it back for the column being sorted, or column
 * 0 for a row outside a list. A heading click starts the sort, and the header's sort indicator is
 * the only record of the last one.
 */
#include "app/help/RevisionNoteRow.h"

#include "app/help/RevisionNotesRules.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace lumo::app::help {

RevisionNoteRow::RevisionNoteRow(RevisionNoteRef note) : mNote(std::move(note)) {}

QString RevisionNoteRow::CellTag(int column) const
{
    return data(column, Qt::UserRole).toString();
}

void RevisionNoteRow::SetCell(int column, const QString& text, const QString& tag)
{
    setText(column, text);
    setData(column, Qt::UserRole, tag);
}

bool RevisionNoteRow::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return RevisionNotesRules::SortsBefore(CellTag(column), other.data(column, Qt::UserRole).toString());
}

void RevisionNoteRow::SortByHeadings(QTreeWidget* list)
{
    QHeaderView* header = list->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    QObject::connect(header, &QHeaderView::sectionClicked, list, [list, header](int column) {
        // A hidden indicator counts as no earlier sort, so a first click gives ascending order, a
        // second descending and a third ascending again.
        const bool again = header->isSortIndicatorShown() && header->sortIndicatorSection() == column;
        const Qt::SortOrder order = again && header->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        list->sortItems(column, order);
        header->setSortIndicator(column, order);
        header->setSortIndicatorShown(true);
    });
}

void RevisionNoteRow::ClearSortHeading(QTreeWidget* list)
{
    list->header()->setSortIndicatorShown(false);
}

} // namespace lumo::app::help
