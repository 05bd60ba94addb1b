#pragma once

#include "ui/controls/ListboxModel.h"

#include <QHash>
#include <QTreeView>

class QMenu;
class QPainter;

namespace lumo::ui::controls {

// The desktop framework's list box on Qt: a flat list of rows over a ListboxModel, with an
// optional heading, check-box columns, cell and row tags, a single selection, and, in
// hierarchical mode, folder rows with a disclosure triangle whose rows carry recorded levels.
//
// Subclasses take the framework's notifications by overriding the protected virtual operations
// (open, cell background and text paint, expand and collapse, sort column, row comparison,
// cell action, contextual menu). Main thread only.
class Listbox : public QTreeView {
    Q_OBJECT
public:
    static constexpr int DisclosureWidth = 12;

    explicit Listbox(QWidget* parent = nullptr);
    ~Listbox() override;

    ListboxModel& Model() { return *mModel; }
    const ListboxModel& Model() const { return *mModel; }

    // ---- design settings
    void SetColumnCount(int count);
    int ColumnCount() const { return mModel->columnCount(); }
    // The headings as one text, separated by tab characters (the framework's heading text).
    QString HeadingText() const;
    void SetHeadingText(const QString& text);
    QString Heading(int column) const;
    void SetHasHeading(bool hasHeading);
    bool HasHeading() const { return mHasHeading; }
    bool HasBorder() const { return frameShape() != QFrame::NoFrame; }
    void SetHasBorder(bool border);
    // "55%, 35%, 10%, 0": pixels, percentages of the width, "*" for the rest, empty for a default.
    void SetColumnWidths(const QString& widths);
    QString ColumnWidths() const { return mColumnWidths; }
    // The narrowest a shown column gets, whatever its share of the width (0: no minimum).
    void SetColumnMinWidth(int column, int width);
    void SetColumnCheckBox(int column, bool checkBox) { mModel->SetColumnCheckBox(column, checkBox); }
    void SetColumnAlignment(int column, Qt::Alignment alignment) { mModel->SetColumnAlignment(column, alignment); }
    void SetHierarchical(bool hierarchical);
    bool Hierarchical() const { return mHierarchical; }
    void SetDefaultRowHeight(int height);
    int RowHeight() const { return mRowHeight; }
    int HeaderHeight() const;

    // ---- rows (the framework's own operations)
    int RowCount() const { return mModel->rowCount(); }
    // The row most recently added or inserted; -1 before the first.
    int LastIndex() const { return mLastIndex; }
    // Appends a plain row (or, while an expand notification runs, adds it among the opening
    // folder's children) with the texts from column 0 on.
    void AddRow(const QStringList& texts);
    void AddFolder(const QString& text);
    void InsertRow(int row, const QString& text, qint64 indent = 0);
    void InsertFolder(int row, const QString& text, qint64 indent = 0);
    void RemoveRow(int row);
    void DeleteAllRows();

    QString Cell(int row, int column) const { return mModel->Cell(row, column).text; }
    void SetCell(int row, int column, const QString& text) { mModel->SetCellText(row, column, text); }
    // All cells of a row joined with tab characters; writing splits at tabs.
    QString RowText(int row) const;
    void SetRowText(int row, const QString& text);
    QVariant CellTag(int row, int column) const { return mModel->Cell(row, column).tag; }
    void SetCellTag(int row, int column, const QVariant& tag) { mModel->SetCellTag(row, column, tag); }
    bool CellCheck(int row, int column) const { return mModel->Cell(row, column).checked; }
    void SetCellCheck(int row, int column, bool checked) { mModel->SetCellChecked(row, column, checked); }
    QString CellHelpTag(int row, int column) const { return mModel->Cell(row, column).helpTag; }
    void SetCellHelpTag(int row, int column, const QString& text) { mModel->SetCellHelpTag(row, column, text); }
    QVariant RowTag(int row) const { return mModel->Row(row).tag; }
    void SetRowTag(int row, const QVariant& tag) { mModel->SetRowTag(row, tag); }
    bool Expanded(int row) const { return mModel->Row(row).expanded; }
    // Opening a folder raises the expand notification at once; closing it raises the collapse
    // notification and takes the folder's rows (the deeper rows after it) out of the list.
    void SetExpanded(int row, bool expanded);

    // ---- selection and scrolling
    int ListIndex() const;
    void SetListIndex(int row);  // -1 clears the selection
    bool Selected(int row) const;
    void SetSelected(int row, bool selected);
    // The number of the first visible row.
    int ScrollPosition() const;
    void SetScrollPosition(int row);
    // The sort direction of a column: 1 ascending, -1 descending, 0 not sorted yet.
    int ColumnSortDirection(int column) const;
    void SetColumnSortDirection(int column, int direction);
    // What a click on a heading does: SortColumn first, the framework's own sort when it answers false.
    void HeadingClicked(int column);
    // The framework's sort by the current direction of `column`, row comparison first.
    void SortRows(int column);

    // ---- contextual menu (also what a right click shows)
    void BuildContextualMenu(QMenu& menu, int x, int y);
    bool ChooseContextualMenuItem(const QString& name);

    // The rectangle of a cell in the viewport's coordinates (the row may be scrolled away).
    QRect CellRect(int row, int column) const;
    // The position of a cell's check box and text, in cell coordinates.
    int TextLeft(int row, int column) const;

signals:
    void Opened();
    void SelectionChanged();

protected:
    // ---- framework notifications for subclasses
    virtual void OpenEvent() {}
    // Answer true when the background has been painted; `painter` is in cell coordinates.
    virtual bool CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int column);
    // Called with the pen already in the text colour; answer true when the text has been drawn.
    virtual bool CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int x, int y);
    virtual void ExpandRowEvent(int row) { Q_UNUSED(row); }
    virtual void CollapseRowEvent(int row) { Q_UNUSED(row); }
    // True: the framework must not sort.
    virtual bool SortColumn(int column);
    // True when `result` (-1, 0, 1, or any sign) is to be used; false compares the cell texts.
    virtual bool CompareRows(int row1, int row2, int column, qint64& result);
    // The user changed the check box of a cell.
    virtual void CellAction(int row, int column);
    virtual bool ConstructContextualMenu(QMenu& menu, int x, int y);
    virtual bool ContextualMenuAction(const QString& name);
    // What a screen reader reads for the cell instead of its text (a symbol's meaning); empty:
    // the text. A check box without a text of its own reads as its row's first text.
    virtual QString CellAccessibleText(int row, int column) const;
    // The height of a row: the default row height unless a list whose rows differ says otherwise
    // (such a list turns off the view's uniform row heights).
    virtual int RowHeightOf(int row) const;

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Space switches the current row's check box, Right opens and Left closes a folder row.
    void keyPressEvent(QKeyEvent* event) override;

    // Whether the list has opened (its first show).
    bool IsOpen() const { return mOpened; }

private:
    friend class ListboxDelegate;
    void ApplyColumnWidths();
    void InsertAt(int row, ListboxRow data);
    // Keeps the view's expanded states on the folders' own, which the accessibility bus reads.
    void SyncExpandedStates(int first, int last);

    ListboxModel* mModel;
    bool mHasHeading = true;
    bool mHierarchical = false;
    bool mOpened = false;
    int mRowHeight = 20;
    int mLastIndex = -1;
    int mExpandInsertAt = -1;  // where rows go while an expand notification runs
    qint64 mExpandLevel = 0;
    QString mColumnWidths;
    QHash<int, int> mColumnMinWidths;
    QVector<int> mSortDirections;
};

}  // namespace lumo::ui::controls
