#pragma once

#include <initializer_list>

class QWidget;

namespace lumo::ui::eventmanager {

// Sets the keyboard order of a sheet's or page's controls: each after the one before it.
void ChainTabOrder(std::initializer_list<QWidget*> controls);

} // namespace lumo::ui::eventmanager
