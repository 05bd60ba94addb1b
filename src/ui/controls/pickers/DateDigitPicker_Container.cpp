/*
 * Joins a painted date field and a pair of arrows into one control. Arrow presses and the field's
 * Up and Down keys all end in ArrowPressed, which steps the field, reports the date then shown and
 * asks for a later repaint. The date lives in the field alone, so reads and writes pass straight
 * through.
 */
#include "ui/controls/pickers/DateDigitPicker_Container.h"

#include "ui/controls/pickers/DatePicker.h"
#include "ui/controls/pickers/UpDownArrows.h"

namespace lumo::ui::controls {

DateDigitPicker_Container::DateDigitPicker_Container(QWidget* parent)
    : OpensOnce(parent), mPicker(new DatePicker(this)), mArrows(new UpDownArrows(this))
{
    resize(115, 24);
    setFocusPolicy(Qt::NoFocus);
    // The container refuses focus itself and hands it to the field, which handles the keys.
    setFocusProxy(mPicker);
    mPicker->setGeometry(0, 0, 100, 25);
    mPicker->setAccessibleName(QStringLiteral("Date"));
    mArrows->setGeometry(100, 0, 15, 23);
    connect(mArrows, &UpDownArrows::UpPressed, this, [this] { ArrowPressed(true); });
    connect(mArrows, &UpDownArrows::DownPressed, this, [this] { ArrowPressed(false); });
    connect(mPicker, &DatePicker::ArrowKey, this, [this](bool up) { ArrowPressed(up); });
}

const std::optional<QDateTime>& DateDigitPicker_Container::DateOnDisplay() const
{
    return mPicker->DateOnDisplay();
}

void DateDigitPicker_Container::SetDateOnDisplay(std::optional<QDateTime> value)
{
    mPicker->SetDateOnDisplay(std::move(value));
}

void DateDigitPicker_Container::ArrowPressed(bool up)
{
    up ? mPicker->IncDisplay() : mPicker->DecDisplay();
    if (const auto& shown = mPicker->DateOnDisplay())
        emit SelectedDate(*shown);
    mPicker->DoRefresh(false);
}

}  // namespace lumo::ui::controls
