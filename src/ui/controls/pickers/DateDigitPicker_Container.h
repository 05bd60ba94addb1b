#pragma once

#include "ui/controls/OpensOnce.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

namespace lumo::ui::controls {

class DatePicker;
class UpDownArrows;

// A date field with up/down arrows (115 × 24): every arrow press (or Up/Down key in the field)
// steps the selected digit group and, while a date is shown, reports the shown date as
// SelectedDate, also when nothing was selected and so nothing changed. Writing DateOnDisplay
// raises nothing. Main thread.
class DateDigitPicker_Container final : public OpensOnce<QWidget> {
    Q_OBJECT
public:
    explicit DateDigitPicker_Container(QWidget* parent = nullptr);

    const std::optional<QDateTime>& DateOnDisplay() const;
    void SetDateOnDisplay(std::optional<QDateTime> value);

    DatePicker* DatePicker1() const { return mPicker; }
    UpDownArrows* Date_Nav() const { return mArrows; }

    void Date_Nav_UpPressed() { ArrowPressed(true); }
    void Date_Nav_DownPressed() { ArrowPressed(false); }

signals:
    void Opening();
    void SelectedDate(const QDateTime& value);

protected:
    void OnFirstShow() override { emit Opening(); }

private:
    void ArrowPressed(bool up);

    DatePicker* mPicker;
    UpDownArrows* mArrows;
};

}  // namespace lumo::ui::controls
