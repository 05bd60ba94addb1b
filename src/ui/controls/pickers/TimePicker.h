#pragma once

#include <QWidget>

namespace lumo::ui::controls {

class TimeContainerBase;
class TimePickerModel;

// The painted time field "09:05 AM" of a TimeContainerBase: it keeps no time of its own but
// paints, hit-tests and types into its container's model. Tab enters at the hour and leaves after
// the last group; Shift+Tab leaves at once. Main thread.
class TimePicker final : public QWidget {
    Q_OBJECT
public:
    TimePicker(TimeContainerBase& container, int left, int top, int width, int height, qint64 indent12,
               qint64 indent24);

    void DoRefresh(bool immediately);
    bool HandleMouseDown(qint64 x, qint64 y);
    void UpdateSelectedGraphics(bool clear);
    // The time on display ("09:05 AM", or "21:05" in 24-hour mode): what a screen reader reads.
    QString ShownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    TimePickerModel& Model();
    bool TypeKey(QKeyEvent* event);

    TimeContainerBase& mContainer;
    QString mAnnounced;
};

}  // namespace lumo::ui::controls
