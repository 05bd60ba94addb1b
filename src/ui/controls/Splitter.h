#pragma once

#include "ui/controls/Handler.h"

#include <QCursor>
#include <QPoint>
#include <QWidget>

#include <optional>

namespace lumo::ui::controls {

// A bar the user drags to share a window between two panes. It is horizontal (moves up and
// down) when it is wider than high, else vertical. It has no limits of its own: on every drag it
// proposes its new left and top to the owner's Move handler, which may clamp them, moves the
// panes and stores the place; the bar then goes exactly where the handler left the values.
// While the pointer is over it the window shows a resize cursor. Main thread.
class Splitter final : public QWidget {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent = nullptr);

    bool Horizontal() const { return height() < width(); }
    // The owner's clamp: the proposed left and top, in the parent's coordinates, by reference.
    Handler<void(qint64& left, qint64& top)> Move;

    // The grip's rectangle (10 x 7 across a horizontal bar, 7 x 10 along a vertical one).
    static QRect GripRect(int width, int height, bool horizontal);
    // Paints the bar into `painter` for a control of that size.
    static void PaintBar(QPainter& painter, int width, int height, bool horizontal);

signals:
    // After the bar has drawn itself: the owner may draw over it.
    void Paint(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QPoint> mMouseDownPosition;
    std::optional<QCursor> mOriginalCursor;
    bool mHadCursor = false;
};

}  // namespace lumo::ui::controls
