/*
 * Places a time field beside its arrows and lets both work on the one time model held by the base
 * class. Arrow presses go to the model, not to the field, while the Invalidate hook passes refresh
 * requests on to the field. Enabling, height and mouse presses are forwarded to the child widgets.
 */
#include "ui/controls/pickers/TimeDigitPicker_Container.h"

#include "ui/controls/pickers/TimePicker.h"
#include "ui/controls/pickers/UpDownArrows.h"

namespace lumo::ui::controls {

TimeDigitPicker_Container::TimeDigitPicker_Container(QWidget* parent)
    : TimeContainerBase(parent), mPicker(new TimePicker(*this, 0, 1, 75, 23, 9, 19)), mArrows(new UpDownArrows(this))
{
    // The arrows reach a pixel above the field and two below it, as the field's look has them.
    setFixedSize(87, 23);
    mArrows->setGeometry(75, -1, 12, 26);
    setFocusProxy(mPicker);
    connect(mArrows, &UpDownArrows::UpPressed, this, [this] { HandleArrowsUpPressed(); });
    connect(mArrows, &UpDownArrows::DownPressed, this, [this] { HandleArrowsDownPressed(); });
    // Describes the initial text for accessibility and queues the first painting.
    mPicker->DoRefresh(false);
}

void TimeDigitPicker_Container::SetTime(const QDateTime& value)
{
    mTime.SetTime(value);
}

bool TimeDigitPicker_Container::Enable() const
{
    // The field alone answers for both, as SetEnable switches the arrows along with it.
    return mPicker->isEnabled();
}

void TimeDigitPicker_Container::SetEnable(bool enabled)
{
    mPicker->setEnabled(enabled);
    mArrows->setEnabled(enabled);
}

int TimeDigitPicker_Container::PickerHeight() const
{
    return mPicker->height();
}

void TimeDigitPicker_Container::SetPickerHeight(int height)
{
    mPicker->resize(mPicker->width(), height);
}

void TimeDigitPicker_Container::ClearSelectedGraphics()
{
    mPicker->UpdateSelectedGraphics(true);
}

bool TimeDigitPicker_Container::HandleMouseDown(qint64 x, qint64 y)
{
    return mPicker->HandleMouseDown(x, y);
}

void TimeDigitPicker_Container::Invalidate(bool immediately)
{
    mPicker->DoRefresh(immediately);
}

}  // namespace lumo::ui::controls
