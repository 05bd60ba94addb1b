#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

namespace lumo::ui::controls {

// One cell of a list box row: its text, its tag (any value), its check box and its help tag
// (the tooltip).
struct ListboxCell {
    QString text;
    QVariant tag;
    bool checked = false;
    bool hasCheckBox = false;
    QString helpTag;
};

// One row: its cells, its tag, and, for hierarchical lists, its folder flag, nesting level and
// expanded state. Rows are a flat list; the nesting is recorded, never derived from a tree.
struct ListboxRow {
    QVector<ListboxCell> cells;
    QVariant tag;
    bool folder = false;
    bool expanded = false;
    qint64 indent = 0;
};

// The rows of a list box: a flat table model with one entry per row, in display order. Cells
// beyond the column count may hold values (they are kept and never shown). Main thread.
class ListboxModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int TagRole = Qt::UserRole + 1;
    static constexpr int FolderRole = Qt::UserRole + 2;
    static constexpr int IndentRole = Qt::UserRole + 3;
    static constexpr int ExpandedRole = Qt::UserRole + 4;

    explicit ListboxModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A folder row has children as far as the view and the accessibility bus can tell, so that
    // its cells read as expandable; its rows still follow it in the flat list.
    bool hasChildren(const QModelIndex& parent = {}) const override;

    // The user's switch of a cell's check box, whatever the road (a click on it, Space, a screen
    // reader's "Toggle"): the box flips and CellCheckedByUser follows, once. False, and nothing
    // raised, for a cell without a check box.
    bool SwitchCheckByUser(const QModelIndex& index);

    // What a screen reader reads for a cell whose shown text is a symbol; empty: the text itself.
    void SetAccessibleText(std::function<QString(int row, int column)> text) { mAccessibleText = std::move(text); }

    void SetColumnCount(int count);
    void SetHeadings(const QStringList& headings);
    QStringList Headings() const { return mHeadings; }
    void SetColumnCheckBox(int column, bool checkBox);
    bool ColumnCheckBox(int column) const;
    void SetColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment ColumnAlignment(int column) const;

    void InsertRow(int row, ListboxRow data);
    void RemoveRow(int row);
    void RemoveAllRows();
    // Reorders the rows by `order` (new position i holds old row order[i]).
    void Reorder(const QVector<int>& order);

    // Checked access: an index outside the rows throws core::OutOfBoundsException.
    const ListboxRow& Row(int row) const;
    const ListboxCell& Cell(int row, int column) const;
    // Writes go through these so that views repaint.
    void SetCellText(int row, int column, const QString& text);
    void SetCellTag(int row, int column, const QVariant& tag);
    void SetCellChecked(int row, int column, bool checked);
    void SetCellHelpTag(int row, int column, const QString& text);
    void SetRowTag(int row, const QVariant& tag);
    void SetFolder(int row, bool folder);
    void SetIndent(int row, qint64 indent);
    void SetExpanded(int row, bool expanded);

signals:
    // The user changed the check box of a cell (not a write by code).
    void CellCheckedByUser(int row, int column);

private:
    ListboxCell& MutableCell(int row, int column);
    void CheckRow(int row) const;
    void Changed(int row, int column);

    QVector<ListboxRow> mRows;
    int mColumns = 1;
    QStringList mHeadings;
    QVector<bool> mCheckBoxColumns;
    QVector<Qt::Alignment> mAlignments;
    std::function<QString(int row, int column)> mAccessibleText;
};

}  // namespace lumo::ui::controls
