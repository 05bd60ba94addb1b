#pragma once

#include "ui/controls/Handler.h"
#include "ui/controls/Listbox.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QVariantMap>

#include <optional>
#include <vector>

class QMimeData;

namespace lumo::ui::controls {

// A list box whose rows form a tree of folder rows and plain rows: each row's nesting level and
// folder flag are recorded, and every tree operation (children, parent, level, removal with the
// children, moves and swaps, a row as a row dictionary and back) works on those records. It
// paints its rows itself (alternating backgrounds, active and inactive selection colours) and
// takes drags above, below and into its folders, showing a drop marker on an overlay picture.
//
// The owner answers the events below; a subclass may override the matching On... operation.
// Row numbers count from 0; -1 stands for the invisible root. Main thread only.
class DragIntoListbox : public Listbox {
    Q_OBJECT
public:
    // Where a dropped item goes relative to the marker's row.
    enum class DropPosition { Above = 0, Below = 1, Into = 2 };

    struct EventHandlers {
        Handler<bool(QPainter&, qint64 row, qint64 column)> CellBackgroundPaint;
        // True: the handler has drawn the cell's text. The pen is already in the text colour.
        Handler<bool(QPainter&, qint64 row, qint64 column, int x, int y)> CellTextPaint;
        Handler<void(qint64 row)> CollapseRow;
        Handler<void(qint64 row)> ExpandRow;
        Handler<void()> Open;
        // True when the dragged item may go into this folder (-1: the top level).
        Handler<bool(qint64 folderRow, const QMimeData* item)> FolderCanContain;
        Handler<void(const QMimeData* item, Qt::DropAction action, qint64 parentRow, qint64 insertRow)> DropObject;
        // The data a drag of this row carries; null: the row cannot be dragged.
        Handler<QMimeData*(qint64 row)> DragRow;
    };

    explicit DragIntoListbox(QWidget* parent = nullptr);
    ~DragIntoListbox() override;

    EventHandlers& Events() { return mEvents; }

    // ---- rows (these keep the level records in step)
    void AddFolder(const QString& text);
    void AddRow(const QStringList& texts);
    void AddRow(const QVariantMap& dictionary);
    void InsertFolder(qint64 row, const QString& text, qint64 level);
    void InsertRow(qint64 row, const QString& text, qint64 level);
    void InsertRow(qint64 row, const QVariantMap& dictionary, qint64 level);
    void RemoveRow(qint64 row, bool withChildren);
    void DeleteAllRows();
    void MoveRow(qint64 from, qint64 to, qint64 level);
    void SwapRows(qint64 a, qint64 b, qint64 level);

    // ---- tree queries
    QList<qint64> Children(qint64 row) const;
    qint64 ParentRow(qint64 row) const;
    qint64 Indent(qint64 row) const;
    bool IsFolder(qint64 row) const;
    qint64 CurrentLevel() const { return mCurrentLevel; }

    // ---- row dictionaries ("RowTag", "CellTags", "Contents", "Selected", "Expanded", "Folder",
    // "Indent", "Children"); a missing key throws readings::KeyNotFoundException.
    QVariantMap RowData(qint64 row) const;
    void SetRowData(qint64 row, const QVariantMap& dictionary);

    // Whether selections show in the active colours: enabled, and the window is active.
    virtual bool IsActive() const;

    // ---- colours (writing repaints the control)
    QColor PrimaryRowColor() const { return mPrimaryRowColor; }
    void SetPrimaryRowColor(const QColor& colour);
    QColor AlternateRowColor() const { return mAlternateRowColor; }
    void SetAlternateRowColor(const QColor& colour);
    QColor ActiveSelectionColor() const { return mActiveSelectionColor; }
    void SetActiveSelectionColor(const QColor& colour);
    QColor InactiveSelectionColor() const { return mInactiveSelectionColor; }
    void SetInactiveSelectionColor(const QColor& colour);
    QColor TextColor() const { return mTextColor; }
    void SetTextColor(const QColor& colour);
    QColor SelectedActiveTextColor() const { return mSelectedActiveTextColor; }
    void SetSelectedActiveTextColor(const QColor& colour);
    QColor SelectedInactiveTextColor() const { return mSelectedInactiveTextColor; }
    void SetSelectedInactiveTextColor(const QColor& colour);

    // ---- drag side. Coordinates are the control's own, heading included.
    qint64 PossiblyVisibleRows() const;
    void VisibleRange(qint64& first, qint64& last) const;
    QRect RectForRow(qint64 row) const;
    QList<qint64> TargetsForDrop(qint64 row, const QMimeData* item, qint64 first, qint64 last) const;
    void UpdateOverlay(qint64 row, DropPosition position);
    // The four drag handlers; true from DragEnter or DragOver refuses.
    bool DragEnter(const QMimeData* item, Qt::DropAction action);
    bool DragOver(int x, int y, const QMimeData* item, Qt::DropAction action);
    void DragExit();
    void Drop(const QMimeData* item, Qt::DropAction action);

    // State of the drop marker, for the painting and for inspection.
    qint64 DropIndex() const { return mDropIndex; }
    DropPosition CurrentDropPosition() const { return mDropPosition; }
    bool DrawOverlay() const { return mDrawOverlay; }
    const QImage& Overlay() const { return mOverlay; }
    int OverlayRedraws() const { return mOverlayRedraws; }

protected:
    // The events, overridable by subclasses; by default each raises its handler.
    virtual void OnExpandRow(qint64 row) { mEvents.ExpandRow(row); }
    virtual void OnCollapseRow(qint64 row) { mEvents.CollapseRow(row); }
    virtual void OnOpen() { mEvents.Open(); }
    virtual bool OnCellTextPaint(QPainter& g, qint64 row, qint64 column, int x, int y)
    {
        return mEvents.CellTextPaint(g, row, column, x, y);
    }
    // True: the framework must not sort. The class's own sorts nothing.
    virtual bool SortTheColumn(qint64 column);

    void OpenEvent() override;
    bool CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int column) override;
    bool CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int x, int y) override;
    void ExpandRowEvent(int row) override;
    void CollapseRowEvent(int row) override;
    bool SortColumn(int column) override;

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void SetColour(QColor& field, const QColor& colour);
    QPoint ToControl(const QPointF& viewportPoint) const;
    qint64 RowAfterSubtree(qint64 row) const;

    EventHandlers mEvents;
    qint64 mCurrentLevel = 0;
    QColor mPrimaryRowColor{Qt::black};
    QColor mAlternateRowColor{Qt::black};
    QColor mActiveSelectionColor{Qt::black};
    QColor mInactiveSelectionColor{Qt::black};
    QColor mTextColor{Qt::black};
    QColor mSelectedActiveTextColor{Qt::black};
    QColor mSelectedInactiveTextColor{Qt::black};

    QList<qint64> mAllowedTargets;
    std::vector<std::optional<QRect>> mDropRects;
    qint64 mDropIndex = 0;
    DropPosition mDropPosition = DropPosition::Above;
    bool mDrawOverlay = false;
    QImage mOverlay;
    int mOverlayRedraws = 0;
};

}  // namespace lumo::ui::controls
