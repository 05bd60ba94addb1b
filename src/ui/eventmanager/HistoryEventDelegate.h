#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace lumo::ui::eventmanager {

// Paints a row of the History page's list from its event alone: a blue dot while unread, the
// subject on the first line and the local date and time on the second, both cut with an ellipsis
// to the cell width less 24 pixels. Rows are 40 pixels high. Main thread.
class HistoryEventDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 40;
    static inline const QColor kUnreadColour{29, 154, 246};

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The second line: the short date, a blank and the long time.
    static QString DateLine(const QDateTime& local);
    // Where the dot goes in a cell of `height`.
    static QRect DotRect(const QRect& cell) { return {cell.left() + 4, cell.top() + (cell.height() - 8) / 2, 8, 8}; }
    static int TextWidth(const QRect& cell) { return cell.width() - 24; }
};

}  // namespace lumo::ui::eventmanager
