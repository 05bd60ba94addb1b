/*
 * Keeps a flat list of rows as a tree and shows where a dragged item may be dropped. Row order and
 * indent alone describe the tree: a folder's contents are the deeper rows right after it, and row
 * -1 stands for the root. During a drag, DragEnter works out the allowed folders and the row
 * rectangles, DragOver turns the pointer into a row and a position, UpdateOverlay draws the marker
 * into an image, and CellBackgroundPaint copies it cell by cell. Drop inserts nothing itself but
 * reports the parent and the insertion row through mEvents.
 */
#include "ui/controls/DragIntoListbox.h"

#include "core/util/RuntimeException.h"
#include "platform/OpenDialogs.h"
#include "readings/KeyNotFoundException.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace lumo::ui::controls {

namespace {

QVariant Required(const QVariantMap& dictionary, const QString& key)
{
    const auto found = dictionary.constFind(key);
    // Only a missing key throws; a key that holds an invalid variant is returned as it is.
    if (found == dictionary.constEnd())
        throw readings::KeyNotFoundException(QStringLiteral("The row dictionary has no key \"%1\"").arg(key));
    return *found;
}

QVariantList RequiredList(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = Required(dictionary, key);
    // A text is refused by its type, even where the variant says that it converts to a list.
    if (!value.canConvert<QVariantList>() || value.typeId() == QMetaType::QString)
        throw core::TypeMismatchException(QStringLiteral("\"%1\" is not a list").arg(key));
    return value.toList();
}

bool Contains(const QRect& rect, int x, int y)
{
    // Both edges count: Right = Left + Width, Bottom = Top + Height.
    return rect.left() <= x && x <= rect.left() + rect.width() && rect.top() <= y &&
           y <= rect.top() + rect.height();
}

}  // namespace

DragIntoListbox::DragIntoListbox(QWidget* parent) : Listbox(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The marker is drawn through the overlay image, so Qt's own indicator would be a second one.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
}

DragIntoListbox::~DragIntoListbox() = default;

// ---- rows -------------------------------------------------------------------------------------

void DragIntoListbox::AddFolder(const QString& text)
{
    Listbox::AddFolder(text);
    // LastIndex is read straight after the insertion and must still mean the new row. The level is
    // 0 except while a folder is being expanded.
    Model().SetIndent(LastIndex(), mCurrentLevel);
}

void DragIntoListbox::AddRow(const QStringList& texts)
{
    Listbox::AddRow(texts);
    Model().SetIndent(LastIndex(), mCurrentLevel);
}

void DragIntoListbox::AddRow(const QVariantMap& dictionary)
{
    InsertRow(RowCount(), dictionary, 0);
}

void DragIntoListbox::InsertFolder(qint64 row, const QString& text, qint64 level)
{
    Listbox::InsertFolder(int(row), text, level);
    // Level 0 means "the current level". While a row with indent 1 is being expanded,
    // mCurrentLevel is 2, so a row inserted with level 0 gets indent 2; outside an expansion it
    // gets 0.
    Model().SetIndent(LastIndex(), level > 0 ? level : mCurrentLevel);
}

void DragIntoListbox::InsertRow(qint64 row, const QString& text, qint64 level)
{
    Listbox::InsertRow(int(row), text, level);
    Model().SetIndent(LastIndex(), level > 0 ? level : mCurrentLevel);
}

void DragIntoListbox::InsertRow(qint64 row, const QVariantMap& dictionary, qint64 level)
{
    const QVariantList children = RequiredList(dictionary, QStringLiteral("Children"));
    // Each child goes in at the same row and pushes the earlier ones down, so going backwards
    // leaves them in order. The parent goes in last at that row and ends up above them all.
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (child->typeId() != QMetaType::QVariantMap)
            throw core::TypeMismatchException(QStringLiteral("A child is not a row dictionary"));
        InsertRow(row, child->toMap(), level + 1);
    }
    if (Required(dictionary, QStringLiteral("Folder")).toBool())
        InsertFolder(row, QString(), level);
    else
        InsertRow(row, QString(), level);
    SetRowData(row, dictionary);
}

void DragIntoListbox::RemoveRow(qint64 row, bool withChildren)
{
    if (withChildren) {
        const QList<qint64> children = Children(row);
        // Goes from the last child to the first, so that the row numbers still to be removed stay
        // valid. Each call takes its own children along, which covers deeper levels.
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            RemoveRow(*child, true);
    }
    Listbox::RemoveRow(int(row));
}

void DragIntoListbox::DeleteAllRows()
{
    Listbox::DeleteAllRows();
}

void DragIntoListbox::MoveRow(qint64 from, qint64 to, qint64 level)
{
    // Read before the removal, after which the row can no longer be asked.
    const QVariantMap dictionary = RowData(from);
    const qint64 before = RowCount();
    RemoveRow(from, true);
    const qint64 removed = before - RowCount();
    // The target is given in the numbering before the removal. Moving row 1 with one child to 5
    // removes two rows above the target, so the insertion happens at 3.
    if (from < to)
        to -= removed;
    InsertRow(to, dictionary, level);
}

void DragIntoListbox::SwapRows(qint64 a, qint64 b, qint64 level)
{
    if (a == b)
        return;
    const qint64 hi = std::max(a, b);
    const qint64 lo = std::min(a, b);
    MoveRow(hi, lo, level);
    if (hi != lo + 1)
        MoveRow(lo + 1, hi, level);
}

// ---- tree queries -------------------------------------------------------------------------------

qint64 DragIntoListbox::Indent(qint64 row) const
{
    // The root lies one level above the top rows, so expanding or searching from -1 works with the
    // same arithmetic.
    if (row < 0)
        return -1;
    return Model().Row(int(row)).indent;
}

bool DragIntoListbox::IsFolder(qint64 row) const
{
    // The root counts as a folder, which lets TargetsForDrop start at -1 without a special case.
    if (row == -1)
        return true;
    if (row < -1)
        throw core::OutOfBoundsException(QStringLiteral("Row %1 is outside the list").arg(row));
    return Model().Row(int(row)).folder;
}

// Gives direct children only. Deeper rows are passed over, and the first row shallower than a
// child ends the search. For indents 0, 1, 2, 1, 0 the children of row 0 are rows 1 and 3.
QList<qint64> DragIntoListbox::Children(qint64 row) const
{
    QList<qint64> result;
    const qint64 wanted = row <= -1 ? 0 : Indent(row) + 1;
    for (qint64 i = row + 1; i <= RowCount() - 1; ++i) {
        const qint64 level = Indent(i);
        if (level < wanted)
            break;
        if (level == wanted)
            result.append(i);
    }
    return result;
}

// Walks up to the nearest row one level shallower. A top row looks for indent -1, which no listed
// row is expected to have, and so gets -1, the root.
qint64 DragIntoListbox::ParentRow(qint64 row) const
{
    const qint64 wanted = Indent(row) - 1;
    for (qint64 i = row - 1; i >= 0; --i)
        if (Indent(i) == wanted)
            return i;
    return -1;
}

// ---- row dictionaries -----------------------------------------------------------------------------

QVariantMap DragIntoListbox::RowData(qint64 row) const
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("RowTag"), RowTag(int(row)));
    QVariantList cellTags;
    for (int column = 0; column < ColumnCount(); ++column)
        cellTags.append(CellTag(int(row), column));
    dictionary.insert(QStringLiteral("CellTags"), cellTags);
    dictionary.insert(QStringLiteral("Contents"), RowText(int(row)));
    dictionary.insert(QStringLiteral("Selected"), Selected(int(row)));
    dictionary.insert(QStringLiteral("Expanded"), Expanded(int(row)));
    dictionary.insert(QStringLiteral("Folder"), IsFolder(row));
    dictionary.insert(QStringLiteral("Indent"), Indent(row));
    // InsertRow throws when this key is missing, so it is present though always empty: the
    // dictionary describes the row alone and not its children.
    dictionary.insert(QStringLiteral("Children"), QVariantList());
    return dictionary;
}

// Does not read "Indent" or "Children"; the row's level was settled when it was inserted. The
// remaining keys must be present, or Required throws.
void DragIntoListbox::SetRowData(qint64 row, const QVariantMap& dictionary)
{
    SetRowTag(int(row), Required(dictionary, QStringLiteral("RowTag")));
    SetRowText(int(row), Required(dictionary, QStringLiteral("Contents")).toString());
    SetSelected(int(row), Required(dictionary, QStringLiteral("Selected")).toBool());
    SetExpanded(int(row), Required(dictionary, QStringLiteral("Expanded")).toBool());
    const QVariantList cellTags = RequiredList(dictionary, QStringLiteral("CellTags"));
    for (int column = 0; column < cellTags.size(); ++column)
        SetCellTag(int(row), column, cellTags[column]);
}

// ---- notifications ------------------------------------------------------------------------------

void DragIntoListbox::ExpandRowEvent(int row)
{
    // Rows the handler adds without a level of their own become children of this row.
    mCurrentLevel = Indent(row) + 1;
    try {
        OnExpandRow(row);
    } catch (...) {
        // Reset on failure too, or rows added later would be indented as if the expansion were
        // still running.
        mCurrentLevel = 0;
        throw;
    }
    mCurrentLevel = 0;
}

void DragIntoListbox::CollapseRowEvent(int row)
{
    // The framework has already taken the folder's rows, and with them their records.
    OnCollapseRow(row);
}

void DragIntoListbox::OpenEvent()
{
    // Runs first, so the drag settings below replace whatever the handler chose.
    OnOpen();
    // Rows dragged within the list are handled by the drag side only, never reordered by Qt.
    setDragDropOverwriteMode(false);
    setDefaultDropAction(Qt::MoveAction);
}

bool DragIntoListbox::SortColumn(int column)
{
    return SortTheColumn(column);
}

bool DragIntoListbox::SortTheColumn(qint64)
{
    return true;
}

// Chooses between the active and inactive selection colours; a disabled list counts as inactive
// even in the active window.
bool DragIntoListbox::IsActive() const
{
    if (!isEnabled())
        return false;
    return window() && window()->isActiveWindow();
}

// ---- painting ----------------------------------------------------------------------------------------

bool DragIntoListbox::CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int column)
{
    const bool selected = Selected(row);
    const QColor colour = selected ? (IsActive() ? mActiveSelectionColor : mInactiveSelectionColor)
                                   : (row % 2 == 0 ? mPrimaryRowColor : mAlternateRowColor);
    const QPen pen = painter.pen();
    painter.fillRect(QRect(QPoint(), size), colour);
    // Called after the fill and before the marker, so what the handler paints covers the row
    // colour and the drop marker stays on top.
    mEvents.CellBackgroundPaint(painter, row, column);
    if (!mOverlay.isNull() && mDrawOverlay) {
        // The overlay is as large as the whole control, heading included, so the cell's place is
        // worked out in those coordinates before its piece is copied.
        const int top = RowHeight() * (row - ScrollPosition()) + (HasHeading() ? HeaderHeight() : 0);
        int left = 0;
        for (int c = 0; c < column; ++c)
            left += isColumnHidden(c) ? 0 : columnWidth(c);
        if (top < mOverlay.height()) {
            const int height = std::min(RowHeight(), mOverlay.height() - top);
            QImage marker = mOverlay.copy(left, top, size.width(), height);
            const QColor markerColour =
                selected ? (IsActive() ? mSelectedActiveTextColor : mSelectedInactiveTextColor) : mActiveSelectionColor;
            QPainter tint(&marker);
            // SourceIn keeps the marker's opacity and replaces its colour. The overlay can thus be
            // drawn in black and still stand out on selected and unselected rows.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(marker.rect(), markerColour);
            tint.end();
            painter.drawImage(0, 0, marker);
        }
    }
    painter.setPen(pen);
    return true;
}

bool DragIntoListbox::CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int x, int y)
{
    QColor colour = Selected(row) ? (IsActive() ? mSelectedActiveTextColor : mSelectedInactiveTextColor) : mTextColor;
    colour.setAlpha(255);
    // Font and pen are set before the handler is asked, so a handler that draws the text itself
    // starts from the list's own style.
    painter.setFont(font());
    painter.setPen(colour);
    if (OnCellTextPaint(painter, row, column, x, y))
        return true;
    const QFontMetrics metrics(painter.font());
    const QString text = metrics.elidedText(Cell(row, column), Qt::ElideRight, std::max(0, size.width() - x));
    int left = x;
    if (Model().ColumnAlignment(column) & Qt::AlignRight)
        left = std::max(x, size.width() - 4 - metrics.horizontalAdvance(text));
    painter.drawText(left, y, text);
    return true;
}

void DragIntoListbox::SetColour(QColor& field, const QColor& colour)
{
    field = colour;
    viewport()->update();
}

void DragIntoListbox::SetPrimaryRowColor(const QColor& c) { SetColour(mPrimaryRowColor, c); }
void DragIntoListbox::SetAlternateRowColor(const QColor& c) { SetColour(mAlternateRowColor, c); }
void DragIntoListbox::SetActiveSelectionColor(const QColor& c) { SetColour(mActiveSelectionColor, c); }
void DragIntoListbox::SetInactiveSelectionColor(const QColor& c) { SetColour(mInactiveSelectionColor, c); }
void DragIntoListbox::SetTextColor(const QColor& c) { SetColour(mTextColor, c); }
void DragIntoListbox::SetSelectedActiveTextColor(const QColor& c) { SetColour(mSelectedActiveTextColor, c); }
void DragIntoListbox::SetSelectedInactiveTextColor(const QColor& c) { SetColour(mSelectedInactiveTextColor, c); }

// ---- drag side ----------------------------------------------------------------------------------------

qint64 DragIntoListbox::PossiblyVisibleRows() const
{
    double h = height();
    if (HasBorder())
        h -= 2;
    if (HasHeading())
        h -= HeaderHeight();
    // Rounded up so that a partly shown row counts: 78 pixels with rows of 20 give 4.
    return qint64(std::ceil(h / RowHeight()));
}

void DragIntoListbox::VisibleRange(qint64& first, qint64& last) const
{
    first = ScrollPosition();
    // Both ends are included. An empty list gives last = -1, so no row lies in the range.
    last = std::min(first + PossiblyVisibleRows() - 1, qint64(RowCount()) - 1);
}

// Gives the rectangle in the control's coordinates, heading included. An expanded folder's
// rectangle also spans its children, at every expanded level, so child rectangles lie within their
// folder's.
QRect DragIntoListbox::RectForRow(qint64 row) const
{
    const int top = RowHeight() * int(row - ScrollPosition()) + (HasHeading() ? HeaderHeight() : 0);
    int rectHeight = RowHeight();
    if (IsFolder(row) && Expanded(int(row)))
        for (qint64 child : Children(row))
            rectHeight += RectForRow(child).height();
    const int indent = int(Indent(row));
    // Each level moves the left edge by 12 pixels and narrows the row by as much, so the right
    // edge stays 5 pixels inside the control at every depth.
    int left = indent * 12 + 5;
    int width = this->width() - (indent * 12 + 10);
    if (Hierarchical()) {
        left += 12;
        width -= 12;
    }
    return QRect(left, top, width, rectHeight);
}

QList<qint64> DragIntoListbox::TargetsForDrop(qint64 row, const QMimeData* item, qint64 first, qint64 last) const
{
    QList<qint64> result;
    // A folder that refuses the item ends the search there: folders inside it are not asked. The
    // root is asked as row -1 like any other.
    if (IsFolder(row) && mEvents.FolderCanContain(row, item)) {
        result.append(row);
        for (qint64 child : Children(row)) {
            if (child < first || child > last)
                continue;
            for (qint64 target : TargetsForDrop(child, item, first, last))
                if (target >= first && target <= last)
                    result.append(target);
        }
    }
    return result;
}

// Returns true to refuse the drag, as DragOver does; the Qt event handlers turn that into ignore.
bool DragIntoListbox::DragEnter(const QMimeData* item, Qt::DropAction)
{
    mDropRects.clear();
    mAllowedTargets.clear();
    qint64 first = 0, last = 0;
    VisibleRange(first, last);
    const QList<qint64> targets = TargetsForDrop(-1, item, first, last);
    if (targets.isEmpty())
        return true;
    // Indexed by row number, with an empty entry where nothing can be dropped. The numbers hold
    // only while the rows stay as they are during the drag.
    std::vector<std::optional<QRect>> rects(static_cast<std::size_t>(RowCount()));
    for (qint64 target : targets) {
        if (target >= 0 && !rects[std::size_t(target)])
            rects[std::size_t(target)] = RectForRow(target);
        // Children of an allowed folder get a rectangle even if they are no targets themselves,
        // because dropping above or below one puts the item into that folder. Testing -1 first
        // keeps the root out of Expanded.
        if (target == -1 || Expanded(int(target)))
            for (qint64 child : Children(target))
                if (!rects[std::size_t(child)])
                    rects[std::size_t(child)] = RectForRow(child);
    }
    mDropRects = std::move(rects);
    mAllowedTargets = targets;
    mDrawOverlay = true;
    return false;
}

bool DragIntoListbox::DragOver(int x, int y, const QMimeData*, Qt::DropAction)
{
    qint64 target = -1;
    DropPosition position = mDropPosition;
    // The loop runs on after a hit, so the last match wins. That prefers a child to the folder
    // around it, and the lower of two rows on their shared edge.
    for (std::size_t i = 0; i < mDropRects.size(); ++i) {
        if (!mDropRects[i] || !Contains(*mDropRects[i], x, y))
            continue;
        const QRect& rect = *mDropRects[i];
        const int dy = y - rect.top();
        if (!mAllowedTargets.contains(qint64(i))) {
            // This row cannot take the item, so it is split in half between above and below, with
            // no "into".
            position = dy < rect.height() / 2.0 ? DropPosition::Above : DropPosition::Below;
        } else if (dy <= 5) {
            position = DropPosition::Above;
        } else {
            const bool expanded = Expanded(int(i));
            // For a collapsed folder in rows of 20 pixels, offsets 0 to 5 mean above, 6 to 14
            // into, and 15 onwards below. An expanded folder measures the lower strip from the end
            // of its whole subtree.
            if ((!expanded && dy >= RowHeight() - 5) || (expanded && dy >= rect.height() - 5))
                position = DropPosition::Below;
            else
                position = DropPosition::Into;
        }
        target = qint64(i);
    }
    mDrawOverlay = true;
    UpdateOverlay(target, position);
    return target == -1;
}

void DragIntoListbox::DragExit()
{
    mDropRects.clear();
    mAllowedTargets.clear();
    mDrawOverlay = false;
    UpdateOverlay(-1, mDropPosition);
}

// The first later row that is not deeper ends the subtree; without one, the result is the position
// after the last row.
qint64 DragIntoListbox::RowAfterSubtree(qint64 row) const
{
    const qint64 level = Indent(row);
    for (qint64 i = row + 1; i < RowCount(); ++i)
        if (Indent(i) <= level)
            return i;
    return RowCount();
}

void DragIntoListbox::Drop(const QMimeData* item, Qt::DropAction action)
{
    // Copied first, because clearing the marker below sets mDropIndex to -1.
    const qint64 row = mDropIndex;
    qint64 parentRow = -1;
    qint64 insertRow = -1;
    if (row >= 0) {
        switch (mDropPosition) {
        case DropPosition::Above:
            parentRow = ParentRow(row);
            insertRow = row;
            break;
        // With a folder at row 2, its children at rows 3 and 4 and a top row at 5, below gives
        // parent -1 and row 5, while into the expanded folder gives parent 2 and row 5.
        case DropPosition::Below:
            parentRow = ParentRow(row);
            insertRow = RowAfterSubtree(row);
            break;
        case DropPosition::Into:
            parentRow = row;
            // A collapsed folder shows no rows to insert between, so -1 is passed as the insertion
            // row.
            insertRow = Expanded(int(row)) ? RowAfterSubtree(row) : -1;
            break;
        }
    }
    mDrawOverlay = false;
    UpdateOverlay(-1, mDropPosition);
    // Comes last, when the marker is already cleared, since the handler may change the rows.
    if (row >= 0)
        mEvents.DropObject(item, action, parentRow, insertRow);
}

void DragIntoListbox::UpdateOverlay(qint64 row, DropPosition position)
{
    bool replaced = false;
    // The image only grows; one larger than the control is kept and used in part.
    if (mOverlay.isNull() || mOverlay.width() < width() || mOverlay.height() < height()) {
        mOverlay = QImage(width(), height(), QImage::Format_ARGB32_Premultiplied);
        mOverlay.fill(Qt::transparent);
        replaced = true;
    }
    // Move events arrive often with the same answer, so the marker is redrawn only when row,
    // position or image has changed.
    if (!replaced && row == mDropIndex && position == mDropPosition)
        return;
    mDropIndex = row;
    mDropPosition = position;
    ++mOverlayRedraws;
    QPainter g(&mOverlay);
    // Source mode overwrites pixels. Painting transparent with SourceOver would leave the old
    // marker in place.
    g.setCompositionMode(QPainter::CompositionMode_Source);
    g.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (row >= 0) {
        // The rectangle measured at DragEnter is preferred, so the marker matches the area that
        // DragOver tested.
        const QRect rect = std::size_t(row) < mDropRects.size() && mDropRects[std::size_t(row)]
                               ? *mDropRects[std::size_t(row)]
                               : RectForRow(row);
        const int penSize = 2;
        g.setPen(QPen(Qt::black, penSize));
        g.setBrush(Qt::NoBrush);
        const int right = rect.left() + rect.width();
        switch (position) {
        case DropPosition::Into:
            g.drawRoundedRect(QRectF(rect.left(), rect.top(), rect.width() - 2, rect.height()), 2, 2);
            break;
        case DropPosition::Above:
        case DropPosition::Below: {
            // With a pen of 2 this gives a circle 6 wide, centred on the row's left edge, and the
            // line starts 3 pixels to its right.
            const int d = penSize * 3;
            const int h = d / 2;
            const int edge = position == DropPosition::Above ? rect.top() : rect.top() + rect.height();
            g.drawEllipse(QRect(rect.left() - h, edge - h, d, d));
            g.drawLine(rect.left() + h, edge - penSize / 2, right, edge - penSize / 2);
            break;
        }
        }
    }
    g.end();
    viewport()->update();
}

QPoint DragIntoListbox::ToControl(const QPointF& viewportPoint) const
{
    // Qt reports drag positions relative to the viewport, while the row rectangles count from the
    // control's corner, so the viewport's offset is added.
    return viewportPoint.toPoint() + viewport()->pos();
}

void DragIntoListbox::dragEnterEvent(QDragEnterEvent* event)
{
    if (DragEnter(event->mimeData(), event->dropAction()))
        event->ignore();
    else
        event->acceptProposedAction();
}

void DragIntoListbox::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint at = ToControl(event->position());
    if (DragOver(at.x(), at.y(), event->mimeData(), event->dropAction()))
        event->ignore();
    else
        event->acceptProposedAction();
}

void DragIntoListbox::dragLeaveEvent(QDragLeaveEvent*)
{
    DragExit();
}

void DragIntoListbox::dropEvent(QDropEvent* event)
{
    Drop(event->mimeData(), event->dropAction());
    event->acceptProposedAction();
}

void DragIntoListbox::startDrag(Qt::DropActions)
{
    const int row = ListIndex();
    if (row < 0)
        return;
    // A null answer means the row cannot be dragged.
    QMimeData* item = mEvents.DragRow(row);
    if (!item)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(item);
    // The drag's loop is one of the open dialogs: the window does not go under it.
    const platform::OpenDialogs::Scope open(drag, window(), [] { QDrag::cancel(); });
    // A drag that is not run would otherwise remain a child of the list until the list itself
    // goes.
    if (open.Ended())
        drag->deleteLater();
    else
        drag->exec(Qt::MoveAction);
}

}  // namespace lumo::ui::controls
