#pragma once

#include <QAccessibleObject>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>

namespace lumo::ui::controls {

class Listbox;

// A list box on the accessibility bus. It reads as the toolkit reads a tree view: a tree whose
// children are one column heading per column, then the cells row by row (the heading row is
// counted even when the headings are hidden, as in the view's own focus and selection events),
// each cell a tree item read by its accessible text or its text, checkable and checked as its
// check box, selected, focused at the current cell, expandable and expanded for a folder row; a
// table over the same cells whose selection is the list's. One difference: "Toggle" on a cell
// with a check box switches the box by the road a click or Space takes
// (`ListboxModel::SwitchCheckByUser`), where the toolkit's cell would select it; on any other
// cell it selects or unselects the cell's row, as the toolkit's does. A cell keeps its interface
// while its row moves (a screen reader holds it), and a removed row's cells read as invalid.
// Made by the controls' interface factory (`AccessibleControls::Install`). Main thread.
class ListboxAccessible final : public QAccessibleObject, public QAccessibleTableInterface {
public:
    explicit ListboxAccessible(Listbox* list);
    ~ListboxAccessible() override;

    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text kind) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    enum class Line { Row, Column };

    Listbox* List() const;
    // Selects or unselects a whole row or column as the list's selection lets the user: false,
    // and nothing changed, where it does not.
    bool SwitchLine(Line line, int at, bool select);
    // The whole rows or columns selected, in the selection's order.
    QList<int> SelectedLines(Line line) const;
    // Drops the cells whose rows have gone and files the others under where they are now.
    void Refile() const;

    QPointer<Listbox> mList;
    mutable QHash<int, QAccessible::Id> mHeadings;
    mutable QHash<QPair<int, int>, QAccessible::Id> mCells; // by (row, column) when last filed
    mutable bool mFiled = true; // false once rows or columns have moved since the last filing
    QObject mWatch;             // the context of the model's connections, which go with it
};

} // namespace lumo::ui::controls
