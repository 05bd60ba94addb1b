#pragma once

#include "ui/controls/pickers/DigitSelectPaintMask.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace lumo::ui::controls {

// The rules of the painted date field: month, day and year digit groups ("02/29/2024"), their hit
// areas measured once from the field's font, the selected group and its one-step moves by whole
// months, days or years (calendar arithmetic, no wrap within a group). The widget paints from it
// and forwards presses and steps. Main thread.
class DatePickerModel {
public:
    enum class DateFieldType { Year = 0, Month = 1, Day = 2 };

    // Lays the three groups out from text widths measured in the field's font; the groups start
    // at Indent - 1 and each is 0.9 of its digits' measured width, 3 + 0.45 × width("00") apart.
    void Open(const std::function<double(const QString&)>& textWidth);

    const std::optional<QDateTime>& DateOnDisplay() const { return mDateOnDisplay; }
    void SetDateOnDisplay(std::optional<QDateTime> value) { mDateOnDisplay = std::move(value); }

    // "MM/DD/YYYY" (the year at least four digits), or empty when no date is shown.
    QString createDateDigitsString() const;

    // Step the selected group by one; false (and no change) when no group is selected or no date
    // is shown. A step replaces the shown value with a new one.
    bool IncDisplay() { return Step(+1); }
    bool DecDisplay() { return Step(-1); }
    void ApplyInterval(DateFieldType field, qint64 amount);

    // A press at x toggles the group there; true when the selection changed.
    bool HandleMouseDown(qint64 x);
    // Keyboard: selects the group `delta` places left or right of the selected one (the month
    // group when none is selected), wrapping around.
    void MoveSelection(int delta);

    PickerDigitSelectPaintMask& Masks() { return mDigitSelectPaintMasks; }
    const PickerDigitSelectPaintMask& Masks() const { return mDigitSelectPaintMasks; }
    qint64 Indent = 10;

private:
    bool Step(qint64 amount);
    static DateFieldType FieldOfGroup(qint64 group);

    std::optional<QDateTime> mDateOnDisplay;
    PickerDigitSelectPaintMask mDigitSelectPaintMasks;
};

}  // namespace lumo::ui::controls
