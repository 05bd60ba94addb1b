#pragma once

#include "ui/controls/pickers/DatePickerModel.h"

#include <QWidget>

namespace lumo::ui::controls {

// The painted date field "MM/DD/YYYY": a click selects (or deselects) the month, day or year
// digits, which the arrows beside it then step. From the keyboard, Left and Right move between
// the groups and Up and Down ask for a step (ArrowKey). Main thread.
class DatePicker final : public QWidget {
    Q_OBJECT
public:
    explicit DatePicker(QWidget* parent = nullptr);

    const std::optional<QDateTime>& DateOnDisplay() const { return mModel.DateOnDisplay(); }
    // Shows the value (none: blank); repaints later, raises nothing, keeps the selection.
    void SetDateOnDisplay(std::optional<QDateTime> value);
    void IncDisplay();
    void DecDisplay();
    void DoRefresh(bool immediately);
    bool HandleMouseDown(qint64 x, qint64 y);

    DatePickerModel& Model() { return mModel; }
    // The digits on display ("MM/DD/YYYY"), empty for no date: what a screen reader reads.
    QString ShownText() const { return mModel.createDateDigitsString(); }

signals:
    void ArrowKey(bool up);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void Described();

    DatePickerModel mModel;
    QString mAnnounced;
};

}  // namespace lumo::ui::controls
