#pragma once

#include <Qt>

class QAbstractButton;

namespace lumo::test {

// The ways a user makes a choice in a check box, a radio button or a checkable segment: a mouse
// click, Space on the focused control, an arrow key that moves the focus onto it (a radio group's
// way: the button reached is chosen), and a screen reader's "Toggle" through the control's
// accessibility interface, which changes its state without clicking it.
enum class Road { Mouse, Space, Arrow, Toggle };
inline constexpr Road kEveryRoad[] = {Road::Mouse, Road::Space, Road::Arrow, Road::Toggle};
const char* RoadName(Road road);

// Chooses `target` by `road`, as the user does. Space and Arrow activate the target's window and
// give the focus first to the target (Space) or to `from` (Arrow), from which `arrow` moves it.
// A failure to reach the control (no accessible toggle, no focus) fails the running test.
void ChooseBy(Road road, QAbstractButton* target, QAbstractButton* from = nullptr,
              Qt::Key arrow = Qt::Key_Down);

}  // namespace lumo::test
