#pragma once

namespace lumo::ui::controls::AccessibleControls {

// Makes the painted controls readable on the accessibility bus as the toolkit's own controls
// are: the tab header as a page tab list whose tabs carry the headings (selected, unavailable,
// pressable), the painted group box as a grouping named by its caption, and a tool button that
// pops up a menu as a menu button whose open menu is its child. Installs the
// interface factory once; every painted control calls it from its constructor, before anything
// can ask for its interface. Main thread.
void Install();

}  // namespace lumo::ui::controls::AccessibleControls
