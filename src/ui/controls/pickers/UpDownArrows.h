#pragma once

#include <QWidget>

class QPainter;
class QToolButton;

namespace lumo::ui::controls {

// The small up/down arrow pair beside a digit field: the upper half steps up, the lower half
// down. The arrows take no focus; the field beside them steps with the Up and Down keys. Main
// thread.
class UpDownArrows final : public QWidget {
    Q_OBJECT
public:
    explicit UpDownArrows(QWidget* parent = nullptr);

    QToolButton* UpButton() const { return mUp; }
    QToolButton* DownButton() const { return mDown; }

signals:
    void UpPressed();
    void DownPressed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* mUp;
    QToolButton* mDown;
};

// The monospaced face the digit fields draw in ("Monaco" where it exists), 13 pixels.
QFont DigitFieldFont();
// The pointing finger over a digit field, the edges included (the arrow comes back on leaving).
void PointAtDigitField(QWidget& field, const QPointF& at);
// The digit fields' one-pixel grey frame.
void FrameDigitField(QPainter& g, const QWidget& field);

}  // namespace lumo::ui::controls
