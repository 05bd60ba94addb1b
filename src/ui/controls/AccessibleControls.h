#pragma once

class QString;
class QToolBar;
class QWidget;

namespace lumo::ui::controls::AccessibleControls {

// Makes the painted controls readable on the accessibility bus as the toolkit's own controls
// are: the tab header as a page tab list whose tabs carry the headings (selected, unavailable,
// pressable), the painted group box as a grouping named by its caption, and a tool button that
// pops up a menu as a menu button whose open menu is its child, and the painted date and time
// fields as spin boxes whose value and text are the digits they show, the calendar with its
// selected day as its value, a list the user types into by its name with the typed text as its
// value, a page viewer's text as plain lines, without the document's frame markers, and a list box
// as a tree view whose check-box cells a screen reader's "Toggle" switches (`ListboxAccessible`).
// Installs the interface factory once; every painted control and every list box calls it from its
// constructor, before anything can ask for its interface. Main thread.
void Install();
// On Linux a screen reader reads a list (combo box) by the row it shows and takes its caption from
// the label that names it. Gives each list in `panel` that no label names yet the caption left of it
// on its row (the nearest label whose height overlaps the list's middle); a list with none there
// (under a group's title or a column heading) is labelled by an unshown label carrying its own
// accessible name, else its group's title. Call once the panel's controls are placed. Main thread.
void LabelListsByTheirCaptions(QWidget& panel);
// A text field is read by its name, else by the label that names it. Gives each text field in
// `panel` with neither the caption left of it on its row, as lists get theirs. Main thread.
void LabelFieldsByTheirCaptions(QWidget& panel);

// A toolbar too narrow for its items shows them behind the toolkit's own overflow button, which
// has no name: names it "More Toolbar Items". Main thread.
void NameToolbarOverflowButton(QToolBar& toolbar);

// Tells assistive technology that a painted digit field now shows `shown`; `announced` keeps what
// it was last told. Main thread.
void TellShownText(QWidget* field, QString& announced, const QString& shown);

}  // namespace lumo::ui::controls::AccessibleControls
