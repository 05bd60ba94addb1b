/*
 * Shows a flat row model in a QTreeView and builds the hierarchy itself from each row's indent and
 * folder flag. The delegate paints cells and handles check box clicks, asking the list's
 * overridable hooks first and falling back to default drawing. Opening a folder runs
 * ExpandRowEvent with an insertion point set just below it, so rows added meanwhile become its
 * children; closing it removes the deeper rows that follow. Heading clicks store a sort direction,
 * then reorder the model unless a hook has sorted. Column widths come from one comma-separated
 * text and are worked out again on show and resize.
 */
#include "ui/controls/Listbox.h"

#include "ui/controls/AccessibleControls.h"
#include "ui/controls/KeyboardMenus.h"

#include "core/util/RuntimeException.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace lumo::ui::controls {

namespace {
constexpr int CheckBoxSize = 14;
// Room a check box takes before the text: the 14-pixel box and a 6-pixel gap. Painting, the click
// test and TextLeft share it, so they stay aligned.
constexpr int CheckBoxSpace = 20;
}  // namespace

// Paints every cell through the list's background and text notifications and toggles the
// cells' check boxes.
class ListboxDelegate final : public QStyledItemDelegate {
public:
    explicit ListboxDelegate(Listbox& box) : QStyledItemDelegate(&box), mBox(box) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The view uses uniform row heights, so the height must not depend on the row's content.
        size.setHeight(mBox.RowHeightOf(index.row()));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const int column = index.column();
        const QRect rect = option.rect;
        painter->save();
        painter->setClipRect(rect);
        // From here on the origin is the cell's top-left corner, so the paint hooks get only a
        // size and draw from 0, 0.
        painter->translate(rect.topLeft());
        const QSize size = rect.size();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        // A hook that returns true has painted the background itself, selection colour included;
        // otherwise the palette fills the cell.
        if (!mBox.CellBackgroundPaint(*painter, size, row, column))
            painter->fillRect(QRect(QPoint(), size), selected ? palette.highlight() : palette.base());

        int x = 2;
        // TextLeft repeats this horizontal arithmetic for the click test, so a change to the
        // offsets here must be made there too.
        if (column == 0 && mBox.mHierarchical) {
            const qint64 indent = index.data(ListboxModel::IndentRole).toLongLong();
            x = int(indent) * Listbox::DisclosureWidth + 2;
            if (index.data(ListboxModel::FolderRole).toBool()) {
                const bool open = index.data(ListboxModel::ExpandedRole).toBool();
                QPolygonF triangle;
                const double cx = x + 5, cy = size.height() / 2.0;
                if (open)
                    triangle << QPointF(cx - 4, cy - 2) << QPointF(cx + 4, cy - 2) << QPointF(cx, cy + 3);
                else
                    triangle << QPointF(cx - 2, cy - 4) << QPointF(cx + 3, cy) << QPointF(cx - 2, cy + 4);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(selected ? palette.highlightedText() : QBrush(QColor(0x70, 0x70, 0x70)));
                painter->drawPolygon(triangle);
                painter->restore();
            }
            // Rows that are not folders leave the triangle's room as well, so texts of the same
            // indent line up.
            x += Listbox::DisclosureWidth;
        }
        const QVariant check = index.data(Qt::CheckStateRole);
        if (check.isValid()) {
            QStyleOptionButton box;
            box.rect = QRect(x, (size.height() - CheckBoxSize) / 2, CheckBoxSize, CheckBoxSize);
            box.state = QStyle::State_Enabled | (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
            QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
            x += CheckBoxSpace;
        }

        painter->setFont(option.font);
        painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
        const QFontMetrics metrics(option.font);
        // Baseline of vertically centred text: in a 20-pixel row, a font 16 high with an ascent of
        // 12 gives 2 + 12 = 14.
        const int y = (size.height() - metrics.height()) / 2 + metrics.ascent();
        if (!mBox.CellTextPaint(*painter, size, row, column, x, y)) {
            const QString text = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    std::max(0, size.width() - x - 2));
            int left = x;
            // Right-aligned text ends 4 pixels before the cell's edge but never starts left of x,
            // so it cannot run over the check box.
            if (mBox.mModel->ColumnAlignment(column) & Qt::AlignRight)
                left = std::max(x, size.width() - 4 - metrics.horizontalAdvance(text));
            painter->drawText(left, y, text);
        }
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Only the release of a mouse button toggles, and only in cells that have a check state;
        // other events go back to the view.
        if (event->type() != QEvent::MouseButtonRelease || !index.data(Qt::CheckStateRole).isValid())
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int x = mouse->position().toPoint().x() - option.rect.left();
        // TextLeft already includes the check box room here, because the cell has a check state.
        // In an unindented cell without hierarchy it is 22, so x from 2 to 22 hits the box.
        const int left = mBox.TextLeft(index.row(), index.column()) - CheckBoxSpace;
        if (x < left || x > left + CheckBoxSpace)
            return false;
        return mBox.Model().SwitchCheckByUser(index);
    }

private:
    Listbox& mBox;
};

Listbox::Listbox(QWidget* parent) : QTreeView(parent), mModel(new ListboxModel(this))
{
    AccessibleControls::Install();
    setModel(mModel);
    setItemDelegate(new ListboxDelegate(*this));
    setRootIsDecorated(false);
    // Qt's own expanding by mouse and keyboard is off; mousePressEvent and keyPressEvent call
    // SetExpanded instead, which also adds or removes the child rows.
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate draws the indent itself, so the view must not add its own.
    setIndentation(0);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { HeadingClicked(column); });
    connect(mModel, &ListboxModel::CellCheckedByUser, this, [this](int row, int column) { CellAction(row, column); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit SelectionChanged(); });
    mModel->SetAccessibleText([this](int row, int column) { return CellAccessibleText(row, column); });
    // The model owns the expanded flag; these three connections copy it to the view after rows are
    // inserted, changed or reordered.
    connect(mModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { SyncExpandedStates(first, last); });
    connect(mModel, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        if (from.column() == 0)
            SyncExpandedStates(from.row(), to.row());
    });
    connect(mModel, &QAbstractItemModel::layoutChanged, this, [this] { SyncExpandedStates(0, RowCount() - 1); });
}

void Listbox::SyncExpandedStates(int first, int last)
{
    // The bounds are clamped, so an empty list, where last is -1, does nothing. A row that is not
    // a folder counts as closed whatever its flag says.
    for (int row = std::max(first, 0); row <= last && row < RowCount(); ++row) {
        const ListboxRow& entry = mModel->Row(row);
        const QModelIndex index = mModel->index(row, 0);
        const bool expanded = entry.folder && entry.expanded;
        if (isExpanded(index) != expanded)
            setExpanded(index, expanded);
    }
}

void Listbox::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    // Without a current cell the selected row takes the key; with neither, row is -1 and the base
    // class handles it.
    const int row = current.isValid() ? current.row() : ListIndex();
    // The keypad modifier is ignored because it can accompany a plain key; with Ctrl, Shift or Alt
    // the key goes to the base class.
    if (row >= 0 && row < RowCount() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (event->key() == Qt::Key_Space) {
            // Space switches the first visible check box that accepts it. When none does, the key
            // goes on to the tree view.
            for (int column = 0; column < ColumnCount(); ++column) {
                const QModelIndex cell = mModel->index(row, column);
                if (!isColumnHidden(column) && mModel->SwitchCheckByUser(cell))
                    return;
            }
        }
        const ListboxRow& entry = mModel->Row(row);
        // Right opens a closed folder and Left closes an open one. In other states the arrows keep
        // the tree view's behaviour.
        if (mHierarchical && entry.folder &&
            ((event->key() == Qt::Key_Right && !entry.expanded) || (event->key() == Qt::Key_Left && entry.expanded))) {
            SetExpanded(row, !entry.expanded);
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

Listbox::~Listbox() = default;

void Listbox::SetColumnCount(int count)
{
    mModel->SetColumnCount(count);
    ApplyColumnWidths();
}

QString Listbox::HeadingText() const
{
    return mModel->Headings().join(QLatin1Char('\t'));
}

void Listbox::SetHeadingText(const QString& text)
{
    mModel->SetHeadings(text.split(QLatin1Char('\t')));
}

QString Listbox::Heading(int column) const
{
    const QStringList headings = mModel->Headings();
    return column >= 0 && column < headings.size() ? headings[column] : QString();
}

void Listbox::SetHasHeading(bool hasHeading)
{
    mHasHeading = hasHeading;
    // The flag is kept apart from the header's visibility because HeaderHeight is also asked while
    // the header is not on screen.
    setHeaderHidden(!hasHeading);
}

void Listbox::SetHasBorder(bool border)
{
    setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
}

void Listbox::SetColumnWidths(const QString& widths)
{
    mColumnWidths = widths;
    ApplyColumnWidths();
}

void Listbox::SetHierarchical(bool hierarchical)
{
    mHierarchical = hierarchical;
    viewport()->update();
}

void Listbox::SetDefaultRowHeight(int height)
{
    mRowHeight = std::max(height, 1);
    // The view has cached the old row height, so it needs a new layout, not just a repaint.
    doItemsLayout();
}

int Listbox::HeaderHeight() const
{
    if (!mHasHeading)
        return 0;
    // Before the header is shown its height is not settled, so the size hint stands in for it.
    return header()->height() > 0 && header()->isVisible() ? header()->height() : header()->sizeHint().height();
}

void Listbox::AddRow(const QStringList& texts)
{
    ListboxRow row;
    for (const QString& text : texts)
        row.cells.append(ListboxCell{text, {}, false, false, {}});
    // While a folder is being expanded, rows go to the insertion point one level below it. The
    // point then moves on, so rows added in turn keep their order; otherwise the row goes to the
    // end.
    if (mExpandInsertAt >= 0) {
        row.indent = mExpandLevel;
        InsertAt(mExpandInsertAt++, std::move(row));
    } else {
        InsertAt(RowCount(), std::move(row));
    }
}

void Listbox::AddFolder(const QString& text)
{
    ListboxRow row;
    row.cells.append(ListboxCell{text, {}, false, false, {}});
    row.folder = true;
    if (mExpandInsertAt >= 0) {
        row.indent = mExpandLevel;
        InsertAt(mExpandInsertAt++, std::move(row));
    } else {
        InsertAt(RowCount(), std::move(row));
    }
}

void Listbox::InsertRow(int row, const QString& text, qint64 indent)
{
    ListboxRow entry;
    entry.cells.append(ListboxCell{text, {}, false, false, {}});
    // An indent of 0 or less means "not given": the row takes the level of the folder being
    // expanded, or 0 outside an expansion.
    entry.indent = indent > 0 ? indent : (mExpandInsertAt >= 0 ? mExpandLevel : 0);
    InsertAt(row, std::move(entry));
    // A row put at or above the insertion point pushes it down by one, so later AddRow calls still
    // land after the rows already added.
    if (mExpandInsertAt >= 0 && row <= mExpandInsertAt)
        ++mExpandInsertAt;
}

void Listbox::InsertFolder(int row, const QString& text, qint64 indent)
{
    ListboxRow entry;
    entry.cells.append(ListboxCell{text, {}, false, false, {}});
    entry.folder = true;
    entry.indent = indent > 0 ? indent : (mExpandInsertAt >= 0 ? mExpandLevel : 0);
    InsertAt(row, std::move(entry));
    if (mExpandInsertAt >= 0 && row <= mExpandInsertAt)
        ++mExpandInsertAt;
}

void Listbox::InsertAt(int row, ListboxRow entry)
{
    mModel->InsertRow(row, std::move(entry));
    mLastIndex = row;
}

void Listbox::RemoveRow(int row)
{
    mModel->RemoveRow(row);
    // Removing a row above the insertion point moves that point up with the rows below it.
    if (mExpandInsertAt > row)
        --mExpandInsertAt;
}

void Listbox::DeleteAllRows()
{
    mModel->RemoveAllRows();
    mLastIndex = -1;
}

QString Listbox::RowText(int row) const
{
    QStringList texts;
    for (int column = 0; column < ColumnCount(); ++column)
        texts.append(Cell(row, column));
    return texts.join(QLatin1Char('\t'));
}

void Listbox::SetRowText(int row, const QString& text)
{
    const QStringList texts = text.split(QLatin1Char('\t'));
    // Only as many cells as the text has tab-separated pieces are written; later columns keep
    // their text. An empty text is one empty piece and clears column 0.
    for (int column = 0; column < texts.size(); ++column)
        SetCell(row, column, texts[column]);
}

void Listbox::SetExpanded(int row, bool expanded)
{
    const ListboxRow& current = mModel->Row(row);
    if (current.expanded == expanded)
        return;
    // Read before the model changes, since the code below needs it after the call.
    const bool folder = current.folder;
    mModel->SetExpanded(row, expanded);
    // A row that is not a folder only has its flag changed; no events run and no rows are removed.
    if (!folder)
        return;
    if (expanded) {
        // ExpandRowEvent may expand another folder, so the outer insertion point is saved and put
        // back afterwards, also when the event throws.
        const int savedAt = mExpandInsertAt;
        const qint64 savedLevel = mExpandLevel;
        mExpandInsertAt = row + 1;
        mExpandLevel = mModel->Row(row).indent + 1;
        try {
            ExpandRowEvent(row);
        } catch (...) {
            mExpandInsertAt = savedAt;
            mExpandLevel = savedLevel;
            throw;
        }
        mExpandInsertAt = savedAt;
        mExpandLevel = savedLevel;
        return;
    }
    const qint64 level = mModel->Row(row).indent;
    int last = row;
    // The children are the unbroken run of deeper rows below. With indents 0, 1, 2, 0 from the
    // folder on, the two middle rows go and the last stays.
    while (last + 1 < RowCount() && mModel->Row(last + 1).indent > level)
        ++last;
    // Removing from the bottom up keeps the remaining row numbers valid.
    for (int i = last; i > row; --i)
        mModel->RemoveRow(i);
    CollapseRowEvent(row);
}

int Listbox::ListIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void Listbox::SetListIndex(int row)
{
    // A row outside the list, such as -1, clears the selection.
    if (row < 0 || row >= RowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(mModel->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool Listbox::Selected(int row) const
{
    if (row < 0 || row >= RowCount())
        throw core::OutOfBoundsException(QStringLiteral("Row %1 is outside the list").arg(row));
    return selectionModel()->isRowSelected(row, {});
}

void Listbox::SetSelected(int row, bool selected)
{
    // Selecting a row outside the list clears the selection, while deselecting one throws through
    // Selected.
    if (selected)
        SetListIndex(row);
    else if (Selected(row))
        selectionModel()->select(mModel->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

int Listbox::ScrollPosition() const
{
    return verticalScrollBar()->value();
}

void Listbox::SetScrollPosition(int row)
{
    // The scroll bar's range follows the rows only after a layout pass.
    executeDelayedItemsLayout();
    doItemsLayout();
    // The bar scrolls per item, so its value is a row number, and Qt holds it within the bar's
    // range.
    verticalScrollBar()->setValue(row);
}

int Listbox::ColumnSortDirection(int column) const
{
    // 0 stands for a column that has no direction yet.
    return column >= 0 && column < mSortDirections.size() ? mSortDirections[column] : 0;
}

void Listbox::SetColumnSortDirection(int column, int direction)
{
    if (mSortDirections.size() <= column)
        mSortDirections.resize(column + 1);
    mSortDirections[column] = direction;
}

void Listbox::HeadingClicked(int column)
{
    // Repeated clicks on one column go from 0 to 1, then to -1 and back to 1: only a column that
    // is ascending and carries the indicator turns descending.
    const int direction = ColumnSortDirection(column) >= 0 && header()->sortIndicatorSection() == column &&
                                  ColumnSortDirection(column) != 0
                              ? -1
                              : 1;
    // Stored before sorting, because SortRows reads the direction back from here.
    SetColumnSortDirection(column, direction);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (!SortColumn(column))
        SortRows(column);
}

void Listbox::SortRows(int column)
{
    const int direction = ColumnSortDirection(column) < 0 ? -1 : 1;
    QVector<int> order(RowCount());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        qint64 result = 0;
        // CompareRows sets result negative, zero or positive as row a comes before, with or after
        // row b. When it declines, the cell texts are compared without regard to case.
        if (!CompareRows(a, b, column, result))
            result = QString::compare(Cell(a, column), Cell(b, column), Qt::CaseInsensitive);
        // Swapping the test, not reversing the result, keeps equal rows in their present order
        // both ways. For "b", "A", "a" the order is 1, 2, 0 ascending and 0, 1, 2 descending.
        return direction > 0 ? result < 0 : result > 0;
    });
    mModel->Reorder(order);
}

void Listbox::BuildContextualMenu(QMenu& menu, int x, int y)
{
    // The hook's return value is not used; whether a menu appears depends on the actions it has
    // added.
    ConstructContextualMenu(menu, x, y);
}

bool Listbox::ChooseContextualMenuItem(const QString& name)
{
    return ContextualMenuAction(name);
}

QRect Listbox::CellRect(int row, int column) const
{
    // Counted from the first visible row: with 20-pixel rows scrolled to row 3, row 5 starts at
    // 40, and rows scrolled past get a negative top.
    const int top = (row - ScrollPosition()) * mRowHeight;
    return QRect(columnViewportPosition(column), top, columnWidth(column), mRowHeight);
}

int Listbox::TextLeft(int row, int column) const
{
    int x = 2;
    if (column == 0 && mHierarchical)
        x = int(mModel->Row(row).indent) * DisclosureWidth + 2 + DisclosureWidth;
    if (mModel->data(mModel->index(row, column), Qt::CheckStateRole).isValid())
        x += CheckBoxSpace;
    return x;
}

// The hooks from here on return false for "not handled", which leaves the work to the list's
// default.
bool Listbox::CellBackgroundPaint(QPainter&, const QSize&, int, int)
{
    return false;
}

bool Listbox::CellTextPaint(QPainter&, const QSize&, int, int, int, int)
{
    return false;
}

bool Listbox::SortColumn(int)
{
    return false;
}

bool Listbox::CompareRows(int, int, int, qint64&)
{
    return false;
}

void Listbox::CellAction(int, int) {}

bool Listbox::ConstructContextualMenu(QMenu&, int, int)
{
    return false;
}

bool Listbox::ContextualMenuAction(const QString&)
{
    return false;
}

QString Listbox::CellAccessibleText(int row, int column) const
{
    // A check box alone in its cell reads as what it ticks: the row's first text that shows.
    if (!(mModel->flags(mModel->index(row, column)) & Qt::ItemIsUserCheckable) ||
        !Cell(row, column).isEmpty())
        return {};
    // Hidden and zero-width columns are passed over, so the name is a text the user can see in
    // that row.
    for (int other = 0; other < ColumnCount(); ++other)
        if (other != column && !isColumnHidden(other) && columnWidth(other) > 0 &&
            !Cell(row, other).isEmpty())
            return Cell(row, other);
    return {};
}

int Listbox::RowHeightOf(int) const
{
    return mRowHeight;
}

void Listbox::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    ApplyColumnWidths();
    if (!mOpened) {
        // Set before OpenEvent so that another show event during it does not open the list twice.
        // The signal follows the event, so listeners find its work done.
        mOpened = true;
        OpenEvent();
        emit Opened();
    }
}

void Listbox::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    ApplyColumnWidths();
}

void Listbox::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (mHierarchical && index.isValid() && index.column() == 0 && index.data(ListboxModel::FolderRole).toBool()) {
        // Measured from the cell's left edge, so horizontal scrolling does not shift the
        // triangle's hit area.
        const int x = event->position().toPoint().x() - visualRect(index).left();
        const int left = int(index.data(ListboxModel::IndentRole).toLongLong()) * DisclosureWidth;
        if (x >= left && x < left + DisclosureWidth + 2) {
            SetExpanded(index.row(), !index.data(ListboxModel::ExpandedRole).toBool());
            // The base class is not called, so a click on the triangle opens or closes the folder
            // without selecting its row.
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void Listbox::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    BuildContextualMenu(menu, event->pos().x(), event->pos().y());
    if (menu.actions().isEmpty())
        return;
    // The menu's actions are identified by object name, so an action needs one for
    // ContextualMenuAction to recognise it.
    if (QAction* chosen =
            KeyboardMenus::Run(menu, event->globalPos(), event->reason() == QContextMenuEvent::Keyboard))
        ChooseContextualMenuItem(chosen->objectName());
}

void Listbox::SetColumnMinWidth(int column, int width)
{
    mColumnMinWidths.insert(column, std::max(0, width));
    ApplyColumnWidths();
}

void Listbox::ApplyColumnWidths()
{
    const int columns = ColumnCount();
    const QStringList entries = mColumnWidths.split(QLatin1Char(','));
    const int total = viewport()->width();
    QVector<int> widths(columns, -1);
    int used = 0, stars = 0;
    for (int column = 0; column < columns; ++column) {
        const QString entry = column < entries.size() ? entries[column].trimmed() : QString();
        if (entry.endsWith(QLatin1Char('%')))
            widths[column] = int(total * entry.chopped(1).toDouble() / 100.0);
        else if (entry == QLatin1String("*") || entry.isEmpty())
            widths[column] = -2, ++stars;
        else
            widths[column] = entry.toInt();
        if (widths[column] >= 0)
            used += widths[column];
    }
    // With "50,25%,*,*" in a 400-pixel viewport, 50 + 100 are used and each star column gets 250 /
    // 2 = 125. Fixed widths that exceed the viewport leave the stars 0.
    const int rest = stars > 0 ? std::max(0, total - used) / stars : 0;
    for (int column = 0; column < columns; ++column) {
        int width = widths[column] == -2 ? rest : widths[column];
        // Minimum widths apply after the sharing, so the columns together can become wider than
        // the viewport. A width of 0 is exempt because it hides the column.
        if (width > 0)
            width = std::max(width, mColumnMinWidths.value(column, 0));
        setColumnHidden(column, width == 0);
        if (width > 0)
            setColumnWidth(column, width);
    }
}

}  // namespace lumo::ui::controls
