#pragma once

#include <initializer_list>
#include <span>

class QWidget;

namespace lumo::ui::controls {

// Sets the keyboard order of a window's, sheet's or panel's controls: each after the one before
// it (QWidget::setTabOrder for each neighbouring pair, in the given order). A control that takes
// no focus when the order is set is passed over.
void ChainTabOrder(std::initializer_list<QWidget*> controls);
void ChainTabOrder(std::span<QWidget* const> controls);

} // namespace lumo::ui::controls
