/*
 * Finds which digit group lies under a point and keeps the one selected index, plus a cursor for
 * walking the groups.
 */
#include "ui/controls/pickers/DigitSelectPaintMask.h"

namespace lumo::ui::controls {

PickerDigitSelectPaintMask::PickerDigitSelectPaintMask(std::vector<DigitSelectPaintMask> masks)
    : mMasks(std::move(masks))
{
}

const DigitSelectPaintMask* PickerDigitSelectPaintMask::GetMask(qint64 index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return &mMasks[std::size_t(index)];
}

qint64 PickerDigitSelectPaintMask::LookupMaskByXpt(qint64 x) const
{
    for (qint64 i = 0; i < Count(); ++i) {
        if (mMasks[std::size_t(i)].ContainsXPt(x))
            return i;
    }
    return -1;
}

void PickerDigitSelectPaintMask::ToggleSelectedMask(qint64 x)
{
    const qint64 hit = LookupMaskByXpt(x);
    if (hit < 0)
        return;
    SelectedMaskIdx = hit == SelectedMaskIdx ? -1 : hit;
}

PickerDigitSelectPaintMask& PickerDigitSelectPaintMask::Iterator()
{
    // The cursor stands before the first group, so MoveNext has to return true before Value may be
    // read.
    mIteratorState = -1;
    return *this;
}

bool PickerDigitSelectPaintMask::MoveNext()
{
    if (mIteratorState + 1 < Count()) {
        ++mIteratorState;
        return true;
    }
    // Running off the end rewinds, so a further MoveNext starts again at the first group.
    mIteratorState = -1;
    return false;
}

}  // namespace lumo::ui::controls
