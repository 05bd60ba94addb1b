#pragma once

#include <QtGlobal>

#include <vector>

namespace lumo::ui::controls {

// One clickable digit group of a painted picker field: the canvas pixels from MinX (included) to
// MaxX (excluded), over the whole height. Immutable. Main thread.
class DigitSelectPaintMask {
public:
    DigitSelectPaintMask(qint64 minX, qint64 maxX) : mMinX(minX), mMaxX(maxX) {}
    qint64 MinX() const { return mMinX; }
    qint64 MaxX() const { return mMaxX; }
    bool ContainsXPt(qint64 x) const { return mMinX <= x && x < mMaxX; }

private:
    qint64 mMinX;
    qint64 mMaxX;
};

// The digit groups of one field in display order, and the one selected (-1: none). Lookups take
// the first group in list order that holds the point. Main thread.
class PickerDigitSelectPaintMask {
public:
    explicit PickerDigitSelectPaintMask(std::vector<DigitSelectPaintMask> masks = {});

    qint64 Count() const { return qint64(mMasks.size()); }
    // The group at index, or null outside 0..Count-1.
    const DigitSelectPaintMask* GetMask(qint64 index) const;
    // The index of the first group holding x; -1 when none does.
    qint64 LookupMaskByXpt(qint64 x) const;
    // Selects the group under x, or deselects it when it is the selected one; a point in no group
    // leaves the selection as it is.
    void ToggleSelectedMask(qint64 x);

    // Iteration: Iterator() restarts, MoveNext() steps (false past the end), Value() is current.
    PickerDigitSelectPaintMask& Iterator();
    bool MoveNext();
    const DigitSelectPaintMask& Value() const { return mMasks[std::size_t(mIteratorState)]; }

    qint64 SelectedMaskIdx = -1;

private:
    std::vector<DigitSelectPaintMask> mMasks;
    qint64 mIteratorState = -1;
};

}  // namespace lumo::ui::controls
